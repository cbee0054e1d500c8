#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs them.
#
#   scripts/fuzz.sh [--seconds N | --runs N] [target ...]
#       Runs each named target (fuzz_<name>, named by <name>; every target when none is named)
#       for N seconds (60 by default) or for N inputs, as many side by side as the build's jobs.
#       Each target keeps its corpus in fuzz-corpus/<name>/ of the checkout (or
#       $KORVEL_FUZZ_CORPUS/<name>/) and starts from it and from the seeds in
#       tests/fuzz/seeds/<name>/. An input that fails is written to build-fuzz/failures/ and
#       ends the script with status 1. Prints, per target, the inputs run and the time taken.
#       An input that takes more than $KORVEL_FUZZ_INPUT_SECONDS (5 by default) counts as a
#       failure (libFuzzer's own default of 20 minutes would hide slow inputs), and so does one
#       allocation of more than $KORVEL_FUZZ_MALLOC_MB MiB (128 by default): every reader of
#       outside data checks a claimed size against the ceiling of its kind before it allocates,
#       so one allocation of hundreds of MiB from a small input is a fault (libFuzzer's own
#       default reports only allocations above its 2 GiB memory limit).
#
# The build is in build-fuzz/ (or $KORVEL_FUZZ_BUILD_DIR); KORVEL_JOBS caps its jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
corpus_root="${KORVEL_FUZZ_CORPUS:-$root/fuzz-corpus}"
jobs="${KORVEL_JOBS:-$(nproc)}"
input_seconds="${KORVEL_FUZZ_INPUT_SECONDS:-5}"
malloc_mb="${KORVEL_FUZZ_MALLOC_MB:-128}"

usage() {
  echo "usage: scripts/fuzz.sh [--seconds N | --runs N] [target ...]" >&2
  exit 2
}

limit=(-max_total_time=60)
if [[ "${1:-}" == "--seconds" || "${1:-}" == "--runs" ]]; then
  [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage
  if [[ "$1" == "--seconds" ]]; then
    limit=(-max_total_time="$2")
  else
    limit=(-runs="$2")
  fi
  shift 2
fi
[[ "${1:-}" == -* ]] && usage

"$root/scripts/install-deps.sh"
# shellcheck source=compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
# shellcheck source=clang-build.sh
source "$root/scripts/clang-build.sh"
build="$clang_build"
configure_clang_build

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(fuzz_target_names)
fi
build_targets=()
for name in "${targets[@]}"; do
  build_targets+=("fuzz_$name")
done
cmake --build "$build" --parallel "$jobs" --target "${build_targets[@]}"

failures="$build/failures"
mkdir -p "$failures"

# fuzz_target <name>: runs one target and writes its summary line to its .result file; the
# status says whether it found a failing input.
fuzz_target() {
  local name="$1" corpus="$corpus_root/$1" log="$build/fuzz_$1.log" result="$build/fuzz_$1.result"
  mkdir -p "$corpus"
  local folders=("$corpus")
  [[ -d "$root/tests/fuzz/seeds/$name" ]] && folders+=("$root/tests/fuzz/seeds/$name")
  # The targets' own output is closed (-close_fd_mask=3): libFuzzer's report keeps its own.
  if "$build/tests/fuzz/fuzz_$name" "${limit[@]}" -timeout="$input_seconds" -malloc_limit_mb="$malloc_mb" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$failures/$name-" "${folders[@]}" >"$log" 2>&1; then
    # libFuzzer ends with "Done <runs> runs in <seconds> second(s)".
    echo "[fuzz] $name: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 |
      sed -E 's/Done ([0-9]+) runs in ([0-9]+) second/\1 inputs in \2 s/')" >"$result"
  else
    echo "[fuzz] $name: FAILED (input kept in $failures, log in $log)" >"$result"
    return 1
  fi
}

# The targets run side by side, as many at a time as the build's jobs: each is one process on
# one core, and its time limit is its own.
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n || true
  done
  echo "== fuzz_$name ${limit[*]}"
  rm -f "$build/fuzz_$name.result"
  fuzz_target "$name" &
done
wait || true

status=0
for name in "${targets[@]}"; do
  result="$build/fuzz_$name.result"
  if [[ ! -f "$result" ]]; then
    echo "[fuzz] $name: FAILED (no result; log in $build/fuzz_$name.log)" >"$result"
  fi
  if grep -q ': FAILED' "$result"; then
    tail -n 60 "$build/fuzz_$name.log" >&2
    status=1
  fi
done
for name in "${targets[@]}"; do
  cat "$build/fuzz_$name.result"
done
exit "$status"
