#ifndef TMEM_TEXEL_GLSL
#define TMEM_TEXEL_GLSL
// One texel of a tile of the display processor's texture memory (TMEM, 4096 bytes) as RGBA:
// 4-, 8-, 16- and 32-bit texels, the swapped 32-bit words of odd rows, RGBA32 texels split
// across both halves of TMEM, and palette lookups in the upper half. The TMEM decode pass and
// the raster programs' raw-TMEM sampling share it, so both read a tile the same way.
//
// 16-bit YUV texels are not converted here: each pair of texels is the four bytes U, Y0, V, Y1,
// and a texel reads as (U, V, Y, Y) with its own Y, so that the raster programs convert it with
// the draw's coefficients whether they read it from TMEM or from the decoded texture. YUV at
// other sizes decodes as opaque black.
//
// The includer defines tmemByte(slot, address): the byte at a TMEM address (0..4095) of the
// TMEM image `slot` (the decode pass has a single image and ignores it).
#include "common/depth_encoding.glsl"

uint tmemByte(uint slot, uint address);

// What locates and formats a tile's texels (the decode pass's push constants without its size).
struct TmemTile {
    uint fmt;      // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint siz;      // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint address;  // byte address of the tile in TMEM
    uint stride;   // bytes per TMEM row
    uint tlut;     // 0 no palette, 0x8000 RGBA16 entries, 0xC000 IA16 entries; others decode black
    uint palette;  // palette number of 4-bit colour-indexed texels
    uint slot;     // which TMEM image
};

const uint upperHalf = 2048u;

// The TMEM address of byte k of the tile. On odd rows the two 32-bit words of every 64-bit
// pair are swapped; `mask` keeps the texels of palettized and RGBA32 tiles in the lower half and
// `upper` then moves the address into the upper half.
uint tileAddress(TmemTile tile, uint k, bool oddRow, uint mask, bool upper) {
    uint a = tile.address + k;
    if (oddRow) {
        // A stride of 0 puts every byte in one row (the row start is 0).
        uint rowStart = tile.stride == 0u ? 0u : (k / tile.stride) * tile.stride;
        uint inRow = k - rowStart;
        a = tile.address + rowStart + ((inRow / 4u) ^ 1u) * 4u + (k & 3u);
    }
    return ((a & mask) | (upper ? upperHalf : 0u)) & 4095u;
}

vec4 bytesToColor(uvec4 bytes) {
    return vec4(bytes) / 255.0;
}

vec4 paletteEntry(TmemTile tile, uint nibble, uint b0) {
    uint entry = tile.siz == 0u ? upperHalf + (tile.palette << 7u) + (nibble << 3u) : upperHalf + (b0 << 3u);
    uint value = (tmemByte(tile.slot, entry) << 8u) | tmemByte(tile.slot, entry + 1u);
    if (tile.tlut == 0x8000u) {
        return rgba5551ToColor(value);
    }
    if (tile.tlut == 0xC000u) {
        return bytesToColor(uvec4(value >> 8u, value >> 8u, value >> 8u, value & 0xFFu));
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

// A texel that is not palettized, from its nibble and bytes b0 to b3. A format outside 0..4
// decodes as I.
vec4 directTexel(TmemTile tile, uint nibble, uvec4 b, bool oddColumn) {
    uint fmt = tile.fmt;
    if (fmt == 1u) {
        return vec4(0.0, 0.0, 0.0, 1.0);  // YUV other than 16-bit
    }
    switch (tile.siz) {
        case 0u:
            if (fmt == 2u) {
                return vec4(float((tile.palette << 4u) | nibble) / 255.0);
            }
            if (fmt == 3u) {
                uint i3 = nibble & 14u;
                float intensity = float((i3 << 4u) | (i3 << 1u) | (i3 >> 2u)) / 255.0;
                return vec4(vec3(intensity), (nibble & 1u) != 0u ? 1.0 : 0.0);
            }
            return vec4(float((nibble << 4u) | nibble) / 255.0);
        case 1u:
            if (fmt == 3u) {
                return bytesToColor(uvec4(uvec3((b.x >> 4u) * 17u), (b.x & 15u) * 17u));
            }
            return vec4(float(b.x) / 255.0);
        case 2u:
            if (fmt == 0u) {
                return rgba5551ToColor((b.x << 8u) | b.y);
            }
            if (fmt == 3u) {
                return bytesToColor(uvec4(b.x, b.x, b.x, b.y));
            }
            return bytesToColor(b.xyxy);
        case 3u:
            if (fmt == 0u) {
                return bytesToColor(b);
            }
            return bytesToColor(oddColumn ? b.xyxy : b.zwzw);
        default:
            return vec4(0.0, 0.0, 0.0, 1.0);
    }
}

// A 16-bit YUV texel as (U, V, Y, Y); a palette does not apply to it.
vec4 yuvTexel(TmemTile tile, uvec2 texel, bool oddRow) {
    uint pair = texel.y * tile.stride + (texel.x & ~1u) * 2u;
    uint u = tmemByte(tile.slot, tileAddress(tile, pair, oddRow, 4095u, false));
    uint v = tmemByte(tile.slot, tileAddress(tile, pair + 2u, oddRow, 4095u, false));
    uint lumaByte = (texel.x & 1u) != 0u ? 3u : 1u;
    uint luma = tmemByte(tile.slot, tileAddress(tile, pair + lumaByte, oddRow, 4095u, false));
    return bytesToColor(uvec4(u, v, luma, luma));
}

// Texel (x, y) of the tile; channels are multiples of 1/255 (a 4-bit colour index with a
// palette number above 15 goes past 1).
vec4 decodeTmemTexel(TmemTile tile, uvec2 texel) {
    bool oddRow = (texel.y & 1u) != 0u;
    if (tile.fmt == 1u && tile.siz == 2u) {
        return yuvTexel(tile, texel, oddRow);
    }
    bool oddColumn = (texel.x & 1u) != 0u;
    bool rgba32 = tile.fmt == 0u && tile.siz == 3u;
    bool palettized = tile.tlut > 0u;
    uint texelSiz = rgba32 ? 2u : tile.siz;
    uint mask = rgba32 || palettized ? 2047u : 4095u;
    // Shift counts wrap at 32, so a size outside 0..3 still gives a defined offset.
    uint i = texel.y * tile.stride + ((texel.x << (texelSiz & 31u)) >> 1u);
    uint b0 = tmemByte(tile.slot, tileAddress(tile, i, oddRow, mask, false));
    uint b1 = tmemByte(tile.slot, tileAddress(tile, i + 1u, oddRow, mask, false));
    uint nibble = oddColumn ? (b0 & 15u) : (b0 >> 4u);
    if (palettized) {
        return paletteEntry(tile, nibble, b0);
    }
    uint j = rgba32 ? i : i + 2u;
    uint b2 = tmemByte(tile.slot, tileAddress(tile, j, oddRow, mask, rgba32));
    uint b3 = tmemByte(tile.slot, tileAddress(tile, j + 1u, oddRow, mask, rgba32));
    return directTexel(tile, nibble, uvec4(b0, b1, b2, b3), oddColumn);
}

#endif
