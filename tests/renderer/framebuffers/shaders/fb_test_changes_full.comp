#version 450
#extension GL_GOOGLE_include_directive : require
// Test stand-in of the single-input change pass: every pixel converted and marked changed.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "fb_test_common.glsl"
#include "fb_test_changes.glsl"
layout(set = 0, binding = 1) uniform usamplerBuffer gNewInput;

void main() {
    uvec2 xy = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(xy, cb.resolution))) {
        return;
    }
    writeChange(ivec2(cb.offset + xy), texelFetch(gNewInput, int(xy.y * cb.resolution.x + xy.x)).r);
}
