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
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
jobs="${KORVEL_JOBS:-$(nproc)}"
# clang-format prints a warning per place it would change; one line per file is enough here.
unformatted="$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n 40 sh -c 'for f do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh)"
if [[ -n "$unformatted" ]]; then
  echo "[format] these files are not laid out as .clang-format says (clang-format -i <file> lays them out):"
  echo "$unformatted" | sort
  exit 1
fi
echo "[format] ${#files[@]} files laid out as .clang-format says"
