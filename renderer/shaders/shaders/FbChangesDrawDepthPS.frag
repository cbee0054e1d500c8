#version 450
#extension GL_GOOGLE_include_directive : require
// Writes the changed depths of a framebuffer into its depth target; colour output 0.
#include "common/fb_changes_draw.glsl"

layout(set = 0, binding = 2) uniform texture2D gDepth;

void main() {
    gl_FragDepth = texelFetch(gDepth, changedTexel(), 0).r;
    PSOutput = vec4(0.0);
}
