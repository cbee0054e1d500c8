#!/usr/bin/env bash
# Prints the two digests the build needs for your edition of the cartridge, taken from your own
# dump (any of the three byte orders): the XXH3-64 and the SHA-1 of its big-endian image, padded
# with zero bytes to a whole number of 32-bit words. Builds nothing: Debian's xxhsum, sha1sum and
# objcopy do the work (scripts/install-deps.sh installs them).
# Compare the SHA-1 with the one your edition is known by before you trust the dump.
#   scripts/cartridge-digests.sh <dump>
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: scripts/cartridge-digests.sh <dump>" >&2
  exit 2
fi
dump="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! cp -- "$dump" "$work/dump" 2>/dev/null || [[ ! -s "$work/dump" ]]; then
  echo "$dump cannot be read or is empty" >&2
  exit 1
fi
size="$(stat -c %s "$work/dump")"
truncate -s $(((size + 3) / 4 * 4)) "$work/dump"
# The first word tells the byte order: .z64 is big-endian already, .v64 has each 16-bit half
# swapped, .n64 each 32-bit word reversed.
case "$(od -An -tx1 -N4 "$work/dump" | tr -d ' \n')" in
  80371240) mv "$work/dump" "$work/image" ;;
  37804012) dd if="$work/dump" of="$work/image" conv=swab status=none ;;
  40123780) objcopy -I binary -O binary --reverse-bytes=4 "$work/dump" "$work/image" ;;
  *)
    echo "$dump has no .z64, .v64 or .n64 byte-order mark" >&2
    exit 1
    ;;
esac
xxh3="$(xxhsum -H3 <"$work/image" | sed -n 's/^XXH3 (stdin) = \([0-9a-f]\{16\}\)$/\1/p' | tr 'a-f' 'A-F')"
sha1="$(sha1sum <"$work/image" | cut -d' ' -f1 | tr 'a-f' 'A-F')"
if [[ -z "$xxh3" || -z "$sha1" ]]; then
  echo "the digests of $dump could not be taken" >&2
  exit 1
fi
echo "KORVEL_CARTRIDGE_XXH3=$xxh3"
echo "KORVEL_CARTRIDGE_SHA1=$sha1"
echo "Build with: scripts/build.sh -DKORVEL_CARTRIDGE_XXH3=$xxh3 -DKORVEL_CARTRIDGE_SHA1=$sha1"
