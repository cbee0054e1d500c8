#pragma once
// The TMEM decode pass (TextureDecodeCS through the shader library's `textureDecode` record):
// turns a copy of the display processor's 4 KiB texture memory into an RGBA texture.
//
// Resources (Ulvo::TextureDecodeDescriptorSet, set 0):
//   TMEM    a one-dimensional R8_UINT texture of 4096 texels, one TMEM byte each, shader-read
//           layout;
//   RGBA32  the decoded 2-D texture (R8G8B8A8_UNORM in the texture cache, any float-readable
//           format with storage use works), general layout.
// Dispatch imagePassGroups(width) x imagePassGroups(height) x 1 groups; invocations outside
// `Resolution` write nothing. Texel formats and sizes are the console's (`fmt` 0 RGBA, 1 YUV,
// 2 CI, 3 IA, 4 I; `siz` 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit); 16-bit YUV texels come out
// unconverted as (U, V, Y, Y), for the raster programs to convert with the draw's coefficients,
// and YUV of other sizes as opaque black; every TMEM address is taken modulo 4096, so no
// parameter reads outside the texture.
#include <cstddef>
#include <cstdint>

#include "ulvo/fixed_pass_groups.h"

namespace Ulvo {

// The push constants of TextureDecodeCS, 32 bytes.
struct TextureDecodeCB {
    uint32_t Resolution[2] = {};  // width, height of the output
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t address = 0;  // byte address of the tile in TMEM (load tile's tmem x 8)
    uint32_t stride = 0;   // bytes per TMEM row (load tile's line x 8)
    uint32_t tlut = 0;     // 0 no palette, 0x8000 RGBA16 entries, 0xC000 IA16 entries; others decode black
    uint32_t palette = 0;  // palette number of 4-bit colour-indexed texels
};
static_assert(sizeof(TextureDecodeCB) == 32);
static_assert(offsetof(TextureDecodeCB, fmt) == 8 && offsetof(TextureDecodeCB, palette) == 28);

}  // namespace Ulvo
