#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests), and runs KorvelDunmereRecompiled
# with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${KORVEL_BUILD_DIR:-$root/build}/source/host/KorvelDunmereRecompiled" "$@"
