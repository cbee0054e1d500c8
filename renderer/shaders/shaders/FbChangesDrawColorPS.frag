#version 450
#extension GL_GOOGLE_include_directive : require
// Draws the changed colours of a framebuffer over its render target.
#include "common/fb_changes_draw.glsl"

layout(set = 0, binding = 1) uniform texture2D gColor;

void main() {
    PSOutput = texelFetch(gColor, changedTexel(), 0);
}
