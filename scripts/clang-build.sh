# Sourced by the scripts that use the clang build (given $root, the checkout's folder): its
# folder and its configuration. Every library there is instrumented for libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer; it makes the fuzz targets (scripts/fuzz.sh)
# and the AddressSanitizer checks that scripts/test.sh runs before the suite, so the libraries
# of both compile once.
clang_build="${KORVEL_FUZZ_BUILD_DIR:-$root/build-fuzz}"

configure_clang_build() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$clang_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVEL_FUZZ=ON >/dev/null
}
