// RtCopyDepthToColorPS: the depth at this pixel (with SAMPLE_COUNT above 1 the smallest of its
// samples) written as its console depth word, packed RGBA5551, into a colour target.
#extension GL_EXT_samplerless_texture_functions : require
#include "common/depth_encoding.glsl"

#if SAMPLE_COUNT == 1
layout(set = 0, binding = 1) uniform texture2D gInput;
#else
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#endif

layout(location = 0) out vec4 PSOutput;

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
#if SAMPLE_COUNT == 1
    float depth = texelFetch(gInput, texel, 0).r;
#else
    float depth = 1.0;
    for (int sampleIndex = 0; sampleIndex < SAMPLE_COUNT; sampleIndex++) {
        depth = min(depth, texelFetch(gInput, texel, sampleIndex).r);
    }
#endif
    PSOutput = rgba5551ToColor(depthToWord(depth));
}
