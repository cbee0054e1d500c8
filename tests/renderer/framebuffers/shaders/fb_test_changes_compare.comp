#version 450
#extension GL_GOOGLE_include_directive : require
// Test stand-in of the comparing change pass (16-bit and 32-bit RGBA, 8-bit values).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_test_common.glsl"
#include "fb_test_changes.glsl"
layout(set = 0, binding = 1) uniform usamplerBuffer gNewInput;
layout(set = 0, binding = 2) uniform usamplerBuffer gCurInput;
layout(set = 0, binding = 3) buffer Count { uint gOutputCount[]; };

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, cb.resolution))) {
        return;
    }
    int index = int(xy.y * cb.resolution.x + xy.x);
    ivec2 pixel = ivec2(cb.offset + xy);
    uint current = texelFetch(gNewInput, index).r;
    if (current != texelFetch(gCurInput, index).r) {
        writeChange(pixel, current);
        atomicAdd(gOutputCount[0], 1u);
    } else {
        imageStore(gOutputChangeBoolean, pixel, uvec4(0u));
    }
}
