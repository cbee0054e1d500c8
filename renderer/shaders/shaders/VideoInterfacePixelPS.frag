#version 450
#extension GL_GOOGLE_include_directive : require
// The video-interface output with sharp pixels: within a source pixel the coordinate snaps to
// the pixel's centre, and only the band one screen pixel wide at its edge is blended.
#include "common/video_interface.glsl"

void main() {
    vec2 q = TEXCOORD0 * gConstants.videoResolution;
    vec2 centre = floor(q + 0.5);
    vec2 snapped = clamp(centre + (q - centre) / fwidth(q), centre - 0.5, centre + 0.5);
    PSOutput = videoInterfaceColor(snapped / gConstants.textureResolution);
}
