#!/bin/sh
# The C++ compiler launcher of builds with the compiler cache (CMakeLists.txt): runs the compile
# it is given ("ccache c++ ..."), after removing the old output of a precompiled header's
# compile, in the cache's depend mode.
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
# Every compile is cached in depend mode: the cache keys it on the files its dependency file
# names (the build asks every compile for one) and runs no preprocessor of its own. In the
# cache's preprocessor mode, a compile the cache did not hold yet (every compile of a brand-new
# machine) ran the preprocessor first, about a quarter of the compile's own time; and that mode
# did not tell two versions of a clang precompiled header apart (after a change of the header
# every object using it came from the cache, compiled with the old one), where depend mode keys
# each such compile on the header too (-fmodule-file-deps). A compile that writes no dependency
# file is cached in the preprocessor mode still.
export CCACHE_DEPEND=true
header_compile=""
previous=""
for argument in "$@"; do
  case "$previous" in
    -x) [ "$argument" = c++-header ] && header_compile=1 ;;
    -o) output="$argument" ;;
  esac
  previous="$argument"
done
if [ -n "$header_compile" ] && [ -n "${output:-}" ]; then
  rm -f -- "$output"
fi
exec "$@"
