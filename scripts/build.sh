#!/usr/bin/env bash
# Configures and builds the project in build/ (or $KORVEL_BUILD_DIR) with Ninja.
# Extra arguments are passed to the CMake configure step. $KORVEL_BUILD_TARGETS (targets
# separated by spaces) builds only those and what they need; everything otherwise.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVEL_BUILD_DIR:-$root/build}"
# shellcheck source=compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KORVEL_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for target in ${KORVEL_BUILD_TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$build" --parallel "${KORVEL_JOBS:-$(nproc)}" "${targets[@]}"  # KORVEL_JOBS caps the jobs
