#!/usr/bin/env bash
# Checks that the C++ files follow the project's layout (.clang-format at the top of the
# checkout): prints each file clang-format would change and exits 1 when there is one.
#
#   scripts/format-check.sh [files...]
#       With no files, every C++ file git tracks; else the files named.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
if (($# > 0)); then
  files=("$@")
else
  # Listed first, so that a failing git fails the check instead of leaving nothing to check.
  listed="$(git ls-files '*.cpp' '*.h')"
  mapfile -t files <<<"$listed"
fi
if [[ -z "${files[*]}" ]]; then
  echo "[format] no C++ files to check" >&2
  exit 1
fi
jobs="${KORVEL_JOBS:-$(nproc)}"
# One clang-format per batch of files: starting it costs more than checking a file. It names
# each place it would change as "<file>:<line>:<column>: error: ..."; one line per file is
# enough here. The files of a failing batch that it did not name are checked again, and one by
# one when it names none of them (a file it cannot read is reported without its name).
check_batch() {
  local report named
  if report="$(clang-format --dry-run -Werror "$@" 2>&1 >/dev/null)"; then
    return
  fi
  named="$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)"
  if [[ -z "$named" ]]; then
    for f in "$@"; do
      clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"
    done
    return
  fi
  echo "$named"
  local rest=()
  for f in "$@"; do
    grep -qxF -- "$f" <<<"$named" || rest+=("$f")
  done
  if ((${#rest[@]} > 0)); then
    check_batch "${rest[@]}"
  fi
}
export -f check_batch
unformatted="$(printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 100 bash -c 'check_batch "$@"' bash)"
if [[ -n "$unformatted" ]]; then
  echo "[format] these files are not laid out as .clang-format says (clang-format -i <file> lays them out):"
  echo "$unformatted" | sort
  exit 1
fi
echo "[format] ${#files[@]} files laid out as .clang-format says"
