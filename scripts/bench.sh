#!/usr/bin/env bash
# Builds the benchmark program in release mode (build-release/, or $KORVEL_BENCH_BUILD_DIR) and
# runs it: every hot path measured beside its floor in the same run, with a headless run of the
# test host on the synthetic cartridge and a windowed one (on the X display in DISPLAY, or on a
# virtual one through xvfb-run when there is none). Extra arguments go to the benchmark program
# (Google Benchmark flags, --seconds N for the headless run). Benchmarks are never part of the
# tests.
#   scripts/bench.sh [--seconds N] [--benchmark_filter=...]
# To measure on two cores: taskset -c 0,1 scripts/bench.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVEL_BENCH_BUILD_DIR:-$root/build-release}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# KORVEL_JOBS caps the build jobs.
cmake --build "$build" --parallel "${KORVEL_JOBS:-$(nproc)}" --target korvel_benchmarks test_host make_synthetic_cartridge

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tests/host/make_synthetic_cartridge" "$work/synthetic.z64"
display=()
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null; then
  display=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")
fi
"${display[@]}" "$build/benchmarks/korvel_benchmarks" --test-host "$build/tests/host/test_host" \
  --cartridge "$work/synthetic.z64" "$@"
