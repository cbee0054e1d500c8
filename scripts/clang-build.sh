# Sourced by the scripts that use the clang build (given $root, the checkout's folder): its
# folder and its configuration. Every library there is instrumented for libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer; it makes the fuzz targets (scripts/fuzz.sh)
# and the AddressSanitizer checks that scripts/test.sh runs before the suite, so the libraries
# of both compile once. scripts/test.sh also builds its target test_objects there: every test
# source compiled by clang, without instrumentation, and not linked.
clang_build="${KORVEL_FUZZ_BUILD_DIR:-$root/build-fuzz}"

# No precompiled headers of CMake's here: clang is given a precompiled header's path where the
# compiler cache cannot make it relative, and the header records absolute paths, so in a new
# checkout every object using one would compile again. Without them a clean clone finds these
# objects in the cache. (The test objects use a header of their own that names only system
# headers: test_code_clang_pch, tests/support/CMakeLists.txt.)

# The fuzz targets' names, one a line: <name> of each tests/fuzz/<name>_fuzz.cpp, built as
# fuzz_<name>.
fuzz_target_names() {
  local source
  for source in "$root"/tests/fuzz/*_fuzz.cpp; do
    basename "$source" _fuzz.cpp
  done
}

configure_clang_build() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVEL_FUZZ=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DKORVEL_BATCHED_LIBRARIES=ON >/dev/null
}
