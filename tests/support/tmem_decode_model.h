#pragma once
// A CPU model of the TMEM texture decoder, written from the console's texel layout: 4-, 8-,
// 16- and 32-bit texels at y x stride + texel offset from the tile's address, the two 32-bit
// words of every 64-bit pair swapped on odd rows, RGBA32 texels split between both halves of
// TMEM, palette entries of eight bytes in the upper half, and 16-bit YUV texels as (U, V, Y, Y)
// from the byte quads U, Y0, V, Y1 of each texel pair (other YUV sizes opaque black). Tests
// compare the GPU decoder with it.
#include <array>
#include <cstdint>
#include <vector>

#include "support/depth_word_codec.h"
#include "ulvo/texture_decode_pass.h"

namespace test_support {

using Tmem = std::array<uint8_t, 4096>;

// The colour of texel (x, y) of the tile the constants describe; channels are multiples of
// 1/255 (a 4-bit colour index with a palette number above 15 goes past 1).
Color decodeTmemTexel(const Tmem& tmem, const Ulvo::TextureDecodeCB& constants, uint32_t x, uint32_t y);

// The TMEM address that byte k of the tile reads: the odd-row word swap, then `mask` (2047
// keeps palettized and RGBA32 texels in the lower half, else 4095), then the upper half when
// `upper` is set.
uint32_t tmemTileAddress(const Ulvo::TextureDecodeCB& constants, uint32_t k, bool oddRow, uint32_t mask, bool upper);

// The whole decoded texture, Resolution[0] x Resolution[1] RGBA8 pixels (R in the low byte) as
// an R8G8B8A8_UNORM texture stores them: each channel clamped to [0, 1] and rounded.
std::vector<uint32_t> decodeTmemTexture(const Tmem& tmem, const Ulvo::TextureDecodeCB& constants);

// A colour stored in an R8G8B8A8_UNORM texel.
uint32_t unormPixel(const Color& color);

}  // namespace test_support
