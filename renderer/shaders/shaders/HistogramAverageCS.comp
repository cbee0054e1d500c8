#version 450
#extension GL_GOOGLE_include_directive : require
// Luminance adaptation: the histogram's weighted average luminance (dark pixels left out),
// approached from the previous value by 1 - exp(-timeDelta x tau) and stored at (0, 0). One
// group of 64 invocations does the work; any other group does nothing.
#include "common/luminance_histogram.glsl"
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
} gConstants;

layout(std430, set = 0, binding = 1) readonly buffer LuminanceHistogramWords {
    uint words[];
} LuminanceHistogram;
layout(r32f, set = 0, binding = 2) uniform image2D LuminanceOutput;

shared float weightedCounts[64];

void main() {
    if (gl_WorkGroupID != uvec3(0u)) {
        return;
    }
    const uint binsPerInvocation = histogramBinCount / 64u;
    uint first = gl_LocalInvocationIndex * binsPerInvocation;
    float weighted = 0.0;
    for (uint bin = first; bin < first + binsPerInvocation; bin++) {
        weighted += float(bin) * float(LuminanceHistogram.words[bin]);
    }
    weightedCounts[gl_LocalInvocationIndex] = weighted;
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1u) {
        if (gl_LocalInvocationIndex < stride) {
            weightedCounts[gl_LocalInvocationIndex] += weightedCounts[gl_LocalInvocationIndex + stride];
        }
        barrier();
    }
    if (gl_LocalInvocationIndex != 0u) {
        return;
    }
    float counted = max(float(gConstants.pixelCount) - float(LuminanceHistogram.words[0]), 1.0);
    float averageBin = weightedCounts[0] / counted - 1.0;
    float average = exp2(averageBin / 254.0 * gConstants.luminanceRange + gConstants.minLuminance);
    float previous = imageLoad(LuminanceOutput, ivec2(0, 0)).r;
    float adapted = previous + (average - previous) * (1.0 - exp(-gConstants.timeDelta * gConstants.tau));
    imageStore(LuminanceOutput, ivec2(0, 0), vec4(adapted));
}
