#version 450
#extension GL_GOOGLE_include_directive : require
// Decodes a tile of the display processor's texture memory (TMEM, 4096 bytes) into RGBA: 4-,
// 8-, 16- and 32-bit texels, the swapped 32-bit words of odd rows, RGBA32 texels split across
// both halves of TMEM, and palette lookups in the upper half. Invocations outside Resolution
// write nothing.
#extension GL_EXT_samplerless_texture_functions : require
#include "common/depth_encoding.glsl"
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
} gConstants;

layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2) uniform writeonly image2D RGBA32;

const uint upperHalf = 2048u;

uint tmemByte(uint address) {
    return texelFetch(TMEM, int(address & 4095u), 0).r;
}

// The TMEM address of byte k of the tile. On odd rows the two 32-bit words of every 64-bit
// pair are swapped; `mask` keeps the texels of palettized and RGBA32 tiles in the lower half and
// `upper` then moves the address into the upper half.
uint tileAddress(uint k, bool oddRow, uint mask, bool upper) {
    uint a = gConstants.address + k;
    if (oddRow) {
        // A stride of 0 puts every byte in one row (the row start is 0).
        uint rowStart = gConstants.stride == 0u ? 0u : (k / gConstants.stride) * gConstants.stride;
        uint inRow = k - rowStart;
        a = gConstants.address + rowStart + ((inRow / 4u) ^ 1u) * 4u + (k & 3u);
    }
    return ((a & mask) | (upper ? upperHalf : 0u)) & 4095u;
}

vec4 bytesToColor(uvec4 bytes) {
    return vec4(bytes) / 255.0;
}

vec4 paletteEntry(uint nibble, uint b0) {
    uint entry = gConstants.siz == 0u ? upperHalf + (gConstants.palette << 7u) + (nibble << 3u) : upperHalf + (b0 << 3u);
    uint value = (tmemByte(entry) << 8u) | tmemByte(entry + 1u);
    if (gConstants.tlut == 0x8000u) {
        return rgba5551ToColor(value);
    }
    if (gConstants.tlut == 0xC000u) {
        return bytesToColor(uvec4(value >> 8u, value >> 8u, value >> 8u, value & 0xFFu));
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

// A texel that is not palettized, from its nibble and bytes b0 to b3. A format outside 0..4
// decodes as I.
vec4 directTexel(uint nibble, uvec4 b, bool oddColumn) {
    uint fmt = gConstants.fmt;
    if (fmt == 1u) {
        return vec4(0.0, 0.0, 0.0, 1.0);  // YUV is not decoded
    }
    switch (gConstants.siz) {
        case 0u:
            if (fmt == 2u) {
                return vec4(float((gConstants.palette << 4u) | nibble) / 255.0);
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

void main() {
    uvec2 texel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(texel, gConstants.Resolution))) {
        return;
    }
    bool oddRow = (texel.y & 1u) != 0u;
    bool oddColumn = (texel.x & 1u) != 0u;
    bool rgba32 = gConstants.fmt == 0u && gConstants.siz == 3u;
    bool palettized = gConstants.tlut > 0u;
    uint texelSiz = rgba32 ? 2u : gConstants.siz;
    uint mask = rgba32 || palettized ? 2047u : 4095u;
    // Shift counts wrap at 32, so a size outside 0..3 still gives a defined offset.
    uint i = texel.y * gConstants.stride + ((texel.x << (texelSiz & 31u)) >> 1u);
    uint b0 = tmemByte(tileAddress(i, oddRow, mask, false));
    uint b1 = tmemByte(tileAddress(i + 1u, oddRow, mask, false));
    uint nibble = oddColumn ? (b0 & 15u) : (b0 >> 4u);

    vec4 color;
    if (palettized) {
        color = paletteEntry(nibble, b0);
    } else {
        uint j = rgba32 ? i : i + 2u;
        uint b2 = tmemByte(tileAddress(j, oddRow, mask, rgba32));
        uint b3 = tmemByte(tileAddress(j + 1u, oddRow, mask, rgba32));
        color = directTexel(nibble, uvec4(b0, b1, b2, b3), oddColumn);
    }
    imageStore(RGBA32, ivec2(texel), color);
}
