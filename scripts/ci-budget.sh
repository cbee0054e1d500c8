#!/usr/bin/env bash
# Measures what CI costs: `.ci/run` on a clean clone of the checked-out commit, as CI runs it.
#
#   scripts/ci-budget.sh [--cold] [--cores <N>]
#       Runs on the first N cores only (taskset; default 2, the smallest machine CI runs on) with
#       the shared compiler cache (the warm case: what this machine's own builds left in it), or
#       with --cold an empty cache of its own (a brand-new machine; a shared cache that is still
#       empty counts as cold too). Prints the wall time against
#       the budget (30 minutes warm, 75 cold) and the processor time it took.
#   scripts/ci-budget.sh --estimate
#       Runs cold on every core and prints the processor time, and from it the wall time two
#       cores would need: quicker than measuring on two cores, and enough to follow the trend.
#
# The clone and the cold cache are removed afterwards; the run's own output goes to
# ci-budget.log in the checkout.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cores=2
cache=warm
estimate=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --cold) cache=cold ;;
    --cores)
      [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/ci-budget.sh [--cold] [--cores <N>] | --estimate" >&2; exit 2; }
      cores="$2"
      shift ;;
    --estimate) estimate=1 cache=cold cores="$(nproc)" ;;
    *) echo "usage: scripts/ci-budget.sh [--cold] [--cores <N>] | --estimate" >&2; exit 2 ;;
  esac
  shift
done
if ((cores > $(nproc))); then
  echo "[budget] this machine has $(nproc) cores, fewer than $cores" >&2
  exit 2
fi

# A shared cache that holds nothing yet (a brand-new machine, where ccache may not even be
# installed) makes the run a cold one: it is judged against the cold budget, and it leaves the
# shared cache warm for the runs after it.
shared_cache_is_empty() {
  ! command -v ccache >/dev/null ||
    [[ "$(ccache --print-stats 2>/dev/null | awk '$1 == "files_in_cache" { print $2 }')" == 0 ]]
}
if [[ "$cache" == warm ]] && shared_cache_is_empty; then
  cache="cold (an empty shared cache)"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/korvel-ci-budget-XXXXXX")"
trap 'rm -rf "$work"' EXIT
commit="$(git -C "$root" rev-parse HEAD)"
git clone --quiet --no-checkout "$root" "$work/clone"
git -C "$work/clone" checkout --quiet "$commit"
if [[ "$cache" == cold ]]; then
  export CCACHE_DIR="$work/ccache"
fi
log="$root/ci-budget.log"

# The run's processor time: user and system time of every process it waited for.
start=$(date +%s)
status=0
TIMEFORMAT="%U %S"
{ time KORVEL_JOBS="$cores" taskset -c "0-$((cores - 1))" "$work/clone/.ci/run" >"$log" 2>&1 || status=$?; } 2>"$work/cpu"
wall=$(($(date +%s) - start))
read -r user system <"$work/cpu" || { user=0 system=0; }
cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", u + s }')

minutes() { printf "%d min %d s" $(($1 / 60)) $(($1 % 60)); }
grep '^\[timing\]' "$log" || true
if [[ -n "$estimate" ]]; then
  two_cores=$((cpu / 2))
  echo "[budget] cold run of $commit on $cores cores: $(minutes "$wall") wall, $cpu processor seconds;" \
       "about $(minutes "$two_cores") on two cores (budget 75 min)"
else
  limit=$([[ "$cache" == warm ]] && echo 30 || echo 75)
  verdict=$((wall <= limit * 60 ? 1 : 0))
  echo "[budget] $cache run of $commit on $cores cores: $(minutes "$wall") wall, $cpu processor seconds;" \
       "budget $limit min: $([[ $verdict == 1 ]] && echo within || echo over)"
fi
if ((status != 0)); then
  echo "[budget] .ci/run failed with status $status; see $log" >&2
fi
exit "$status"
