#!/usr/bin/env bash
# Prints the two digests the build needs for your edition of the cartridge, taken from your own
# dump (any of the three byte orders): the XXH3-64 and the SHA-1 of its big-endian image.
# Compare the SHA-1 with the one your edition is known by before you trust the dump.
#   scripts/cartridge-digests.sh [--no-build] <dump>
# --no-build uses the tool already built in build/ (or $KORVEL_BUILD_DIR).
set -euo pipefail
build_first=1
if [[ "${1:-}" == "--no-build" ]]; then
  build_first=0
  shift
fi
if [[ $# -ne 1 ]]; then
  echo "usage: scripts/cartridge-digests.sh [--no-build] <dump>" >&2
  exit 2
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVEL_BUILD_DIR:-$root/build}"
if [[ $build_first == 1 ]]; then
  KORVEL_BUILD_TARGETS=korvel_cartridge_digests "$root/scripts/build.sh"
fi
image="$(mktemp)"
trap 'rm -f "$image"' EXIT
xxh3="$("$build/source/host/korvel_cartridge_digests" "$1" "$image")"
sha1="$(sha1sum "$image" | cut -d' ' -f1 | tr 'a-f' 'A-F')"
echo "KORVEL_CARTRIDGE_XXH3=$xxh3"
echo "KORVEL_CARTRIDGE_SHA1=$sha1"
echo "Build with: scripts/build.sh -DKORVEL_CARTRIDGE_XXH3=$xxh3 -DKORVEL_CARTRIDGE_SHA1=$sha1"
