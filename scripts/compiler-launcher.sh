#!/bin/sh
# The C++ compiler launcher of builds with the compiler cache (CMakeLists.txt): runs the compile
# it is given ("ccache c++ ..."), after removing the old output of a precompiled header's
# compile, and in the cache's depend mode when the compile uses a clang precompiled header.
#
# A precompiled header X.gch is made beside its header X, by a compile that includes X
# (`-x c++-header -include X -o X.gch`). When an earlier X.gch is still there (the header or the
# flags changed since), the cache takes it for a precompiled header that the compile uses and
# hashes its bytes in place of the text of X and of the headers X includes. The compile is then
# stored under a key that a fresh folder never asks for (there the same compile hashes the
# headers' text), so a clean clone makes the header again, with other bytes, and misses every
# object built on it; and two folders holding the same old X.gch share one key whatever X says,
# so one gets the other's precompiled header. Without the old file the key is the headers' text
# in every folder. (The compiler itself never reads the old file.)
#
# A compile that uses a clang precompiled header (-include-pch) is cached in depend mode: the
# cache's preprocessor mode did not tell two versions of that header apart (after a change of
# the header every such object came from the cache, compiled with the old one). Depend mode keys
# the compile on every file its dependency file names, the header among them
# (-fmodule-file-deps), and runs no preprocessor.
header_compile=""
previous=""
for argument in "$@"; do
  case "$previous" in
    -x) [ "$argument" = c++-header ] && header_compile=1 ;;
    -o) output="$argument" ;;
  esac
  [ "$argument" = -include-pch ] && export CCACHE_DEPEND=true
  previous="$argument"
done
if [ -n "$header_compile" ] && [ -n "${output:-}" ]; then
  rm -f -- "$output"
fi
exec "$@"
