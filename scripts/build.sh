#!/usr/bin/env bash
# Configures build/ (or $KORVEL_BUILD_DIR) with Ninja and builds the program alone, not the
# tests. Extra arguments are passed to the CMake configure step (the cartridge digests, say).
# $KORVEL_BUILD_TARGETS (targets separated by spaces) builds those and what they need instead;
# KORVEL_BUILD_TARGETS=all builds everything, every test included.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVEL_BUILD_DIR:-$root/build}"
# shellcheck source=compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KORVEL_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for target in ${KORVEL_BUILD_TARGETS:-KorvelDunmereRecompiled}; do
  targets+=(--target "$target")
done
cmake --build "$build" --parallel "${KORVEL_JOBS:-$(nproc)}" "${targets[@]}"  # KORVEL_JOBS caps the jobs
