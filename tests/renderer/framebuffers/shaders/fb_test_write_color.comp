#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Test stand-in of the colour write-back for 16-bit RGBA without dither: a render target's
// texels as RGBA5551 RAM words.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_test_common.glsl"
layout(set = 0, binding = 1, r16ui) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, cb.resolution))) {
        return;
    }
    uvec2 p = cb.offset + xy;
    vec4 colour = texelFetch(gInput, ivec2(p), 0);
    uvec3 channels = uvec3(roundEven(clamp(colour.rgb * 255.0, 0.0, 255.0))) >> 3;
    uint coverage = uint(roundEven(colour.a * 255.0));
    uint word = (channels.r << 11) | (channels.g << 6) | (channels.b << 1) | ((coverage & 7u) >> 2);
    imageStore(gOutput, int(p.y * cb.resolution.x + p.x), uvec4(swapBytes(word)));
}
