#version 450
#extension GL_GOOGLE_include_directive : require
// Colour write-back: pixel offset + (x, y) of a colour target becomes a RAM element in the
// console's byte order: RGBA5551 with dither (16-bit RGBA), RGBA8888 (32-bit RGBA), the red or
// green channel by column parity (8-bit CI or I), 0 for every other format and size.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "common/fb_common_constants.glsl"
#include "common/depth_encoding.glsl"
#include "common/framebuffer_words.glsl"

layout(set = 0, binding = 1) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

uint wordOf(vec4 color, uvec2 p, uint index) {
    uint fmt = gConstants.fmt;
    switch (gConstants.siz) {
        case 1u:
            return fmt == 4u || fmt == 2u ? columnByte(color, p.x) : 0u;
        case 2u: {
            if (fmt != 0u) {
                return 0u;
            }
            uint dither = ditherValue(gConstants.ditherPattern, p, gConstants.ditherRandomSeed, index);
            return ditheredRGBA5551(color, coverageScaleOf(gConstants.usesHDR), dither);
        }
        case 3u:
            return fmt == 0u ? colorToRGBA8888(color) : 0u;
        default:
            return 0u;
    }
}

void main() {
    uvec2 xy;
    if (!insideResolution(xy)) {
        return;
    }
    uvec2 p = gConstants.offset + xy;
    uint index = p.y * gConstants.resolution.x + p.x;
    vec4 color = texelFetch(gInput, ivec2(p), 0);
    imageStore(gOutput, int(index), uvec4(swapForSize(wordOf(color, p, index), gConstants.siz)));
}
