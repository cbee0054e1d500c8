#version 450
#extension GL_GOOGLE_include_directive : require
// Counts the pixels of the HDR image into the luminance histogram: one group histogram in
// shared memory per 8x8 block, added to the buffer's counters at the end.
#extension GL_EXT_samplerless_texture_functions : require
#include "common/luminance_histogram.glsl"
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(std430, set = 0, binding = 2) buffer LuminanceHistogramWords {
    uint words[];
} LuminanceHistogram;

shared uint groupBins[histogramBinCount];

uint binOf(vec3 color) {
    float luminance = luminanceOf(color);
    if (luminance < darkLuminance) {
        return 0u;
    }
    float position = clamp((log2(luminance) - gConstants.minLuminance) * gConstants.oneOverLuminanceRange, 0.0, 1.0);
    return uint(position * 254.0 + 1.0);
}

void main() {
    const uint binsPerInvocation = histogramBinCount / (gl_WorkGroupSize.x * gl_WorkGroupSize.y);
    uint first = gl_LocalInvocationIndex * binsPerInvocation;
    for (uint i = 0u; i < binsPerInvocation; i++) {
        groupBins[first + i] = 0u;
    }
    barrier();

    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x < gConstants.inputWidth && pixel.y < gConstants.inputHeight) {
        atomicAdd(groupBins[binOf(texelFetch(HDRTexture, ivec2(pixel), 0).rgb)], 1u);
    }
    barrier();

    for (uint i = 0u; i < binsPerInvocation; i++) {
        atomicAdd(LuminanceHistogram.words[first + i], groupBins[first + i]);
    }
}
