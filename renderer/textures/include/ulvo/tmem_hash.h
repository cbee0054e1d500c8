#pragma once
// The 64-bit hash that identifies a texture: the texture cache's key and the key under which
// texture packs list their replacements. It covers the TMEM bytes the tile's texels (and its
// palette) occupy, then the tile's parameters.
//
// Packs made with earlier definitions of the hash must keep matching, so every version stays:
//   0, 1  texels as one span from the start address, wrapping at the end of TMEM; the whole
//         palette (identical results)
//   2     texels row by row, skipping the padding between rows, whenever the stride exceeds
//         the row bytes
//   3     textures with a palette keep their texels within the lower 2048 bytes
//   4     odd rows: whole 8-byte groups, then the tail with its two 4-byte halves exchanged
//   5     only the palette entries the hashed texels use (whole 64-entry blocks when all used)
// New textures are always hashed with the current version; the older ones serve only to match
// packs that declare them. Any change of a result breaks every pack that relies on it.
#include <cstdint>
#include <span>

#include "ulvo/texture.h"

namespace Ulvo {

constexpr uint32_t tmemBytes = 4096;
constexpr uint32_t currentTextureHashVersion = 5;

// XXH3-64 (seed 0) over the TMEM bytes of the tile's texels and palette, then width (16-bit),
// height (16-bit), TLUT (32-bit), line (16-bit), siz and fmt (8-bit each), all little-endian.
// Of the tile it reads fmt, siz, line, tmem and palette; any non-zero TLUT counts as a palette.
// Every read stays inside the 4096 TMEM bytes, whatever the tile holds.
uint64_t hashTMEM(std::span<const uint8_t, tmemBytes> tmem, const LoadTile& loadTile, uint16_t width, uint16_t height,
                  uint32_t tlut, uint32_t version);

}  // namespace Ulvo
