#!/usr/bin/env bash
# Runs the game's own code on the project's game-data image, which needs no cartridge dump:
# installs what is missing, builds the test host and the image, and plays a controller script
# that goes from the title through the main menu into level 1. On a window by default;
# --headless runs it without one (it ends when the script does, at most 300 seconds).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVEL_BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
KORVEL_BUILD_TARGETS="test_host game_data_cartridge" "$root/scripts/build.sh"

# The README's level script (tests/host/controller_script.h gives its form).
script="$build/game_data_level.script"
cat >"$script" <<'EOF'
page 4 press START
frames 120 press B
page 5 press DDOWN
frames 10 press DRIGHT
frames 10 press START
frames 30 press A
frames 10 press A
frames 60 stick 0 100 30
frames 300 end
EOF

run=("$build/tests/host/test_host" --test-game-data)
if [[ "${1:-}" == "--headless" ]]; then
  run+=(--test-controller-script "$script" --headless --seconds 300)
else
  run+=(--test-renderer-knows-microcode --test-controller-script "$script")
fi
exec "${run[@]}" --rom "$build/game_data/game_data.z64"
