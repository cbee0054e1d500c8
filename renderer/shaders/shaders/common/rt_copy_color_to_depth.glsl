// RtCopyColorToDepthPS: the colour at this pixel read as an RGBA5551 console depth word and
// written as depth (with SAMPLE_COUNT above 1 the smallest over its samples); colour output 0.
#extension GL_EXT_samplerless_texture_functions : require
#include "common/depth_encoding.glsl"

layout(push_constant) uniform RenderTargetCopyCB {
    uint usesHDR;
} gConstants;

#if SAMPLE_COUNT == 1
layout(set = 0, binding = 1) uniform texture2D gInput;
#else
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#endif

layout(location = 0) out vec4 PSOutput;

float depthOfColor(vec4 color) {
    float coverageScale = gConstants.usesHDR != 0u ? 65535.0 : 255.0;
    return wordToDepth(colorToRGBA5551(color, coverageScale));
}

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
#if SAMPLE_COUNT == 1
    float depth = depthOfColor(texelFetch(gInput, texel, 0));
#else
    float depth = 1.0;
    for (int sampleIndex = 0; sampleIndex < SAMPLE_COUNT; sampleIndex++) {
        depth = min(depth, depthOfColor(texelFetch(gInput, texel, sampleIndex)));
    }
#endif
    gl_FragDepth = depth;
    PSOutput = vec4(0.0);
}
