#version 450
#extension GL_GOOGLE_include_directive : require
// Reinterpretation of a framebuffer that the game reads with another pixel format or size:
// texel (x, y) of gOutput comes from texel (floor(x x sampleScale), y) of gInputColor, turned
// into what the console would see in the other format. Invocations outside resolution write
// nothing.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "common/depth_encoding.glsl"
#include "common/framebuffer_words.glsl"

layout(push_constant) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture1D gInputTLUT;
layout(set = 0, binding = 3) uniform writeonly image2D gOutput;

uint tlutByte(uint address) {
    return texelFetch(gInputTLUT, int(address & 4095u), 0).r;
}

// A 16-bit colour read as two 8-bit colour indices: the high byte on even, the low byte on odd
// columns, looked up in the palette of the upper half of TMEM.
vec4 paletteColor(vec4 source, uvec2 xy) {
    uvec2 p = xy + gConstants.ditherOffset;
    uint index = p.y * gConstants.resolution.x + p.x;
    uint dither = ditherValue(gConstants.ditherPattern, p, gConstants.ditherRandomSeed, index);
    uint word = ditheredRGBA5551(source, coverageScaleOf(gConstants.usesHDR), dither);
    uint colorIndex = (xy.x & 1u) != 0u ? word & 0xFFu : word >> 8u;
    uint entry = (tlutByte(2048u + colorIndex * 8u) << 8u) | tlutByte(2049u + colorIndex * 8u);
    uint tlut = gConstants.tlutFormat - 1u;
    if (tlut == 0x8000u) {
        return rgba5551ToColor(entry);
    }
    if (tlut == 0xC000u) {
        return vec4(uvec4(entry >> 8u, entry >> 8u, entry >> 8u, entry & 0xFFu)) / 255.0;
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

// A 16-bit colour read as IA16: the channels at 10 bits packed into one word whose high half is
// the intensity and low half the alpha.
vec4 intensityAlpha16(vec4 source) {
    uvec4 q = uvec4(roundEven(clamp(source * 1023.0, 0.0, 1023.0)));
    uint packed = (q.r << 22u) | (q.g << 12u) | (q.b << 2u) | (q.a > 0u ? 3u : 0u);
    float intensity = float(packed >> 16u) / 65535.0;
    return vec4(vec3(intensity), float(packed & 0xFFFFu) / 65535.0);
}

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, gConstants.resolution))) {
        return;
    }
    uint sourceX = uint(floor(float(xy.x) * gConstants.sampleScale));
    vec4 source = texelFetch(gInputColor, ivec2(sourceX, xy.y), 0);
    bool srcRGBA16 = gConstants.srcFmt == 0u && gConstants.srcSiz == 2u;
    bool dst8 = gConstants.dstSiz == 1u;
    vec4 result = source;
    if (srcRGBA16 && dst8 && gConstants.tlutFormat > 0u) {
        result = paletteColor(source, xy);
    } else if (gConstants.srcSiz == 1u && dst8 && (gConstants.dstFmt == 2u || gConstants.dstFmt == 4u)) {
        result = vec4(float(columnByte(source, sourceX)) / 255.0);
    } else if (gConstants.srcSiz == 1u && dst8 && gConstants.dstFmt == 3u) {
        uint value = columnByte(source, sourceX);
        result = vec4(uvec4(uvec3((value >> 4u) * 17u), (value & 15u) * 17u)) / 255.0;
    } else if (srcRGBA16 && gConstants.dstFmt == 3u && gConstants.dstSiz == 2u) {
        result = intensityAlpha16(source);
    }
    imageStore(gOutput, ivec2(xy), result);
}
