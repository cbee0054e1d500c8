#version 450
#extension GL_GOOGLE_include_directive : require
// The video-interface output with the set's sampler filtering the stretch.
#include "common/video_interface.glsl"

void main() {
    PSOutput = videoInterfaceColor(TEXCOORD0 * videoAreaLimit());
}
