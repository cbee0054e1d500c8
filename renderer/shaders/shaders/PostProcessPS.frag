#version 450
#extension GL_GOOGLE_include_directive : require
// Post-processing: motion blur along the flow vectors, then exposure from the average
// luminance and tone mapping to the white and black points.
#define RT_PARAMS_BINDING 0
#include "common/raytracing_params.glsl"

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

vec3 motionBlurred(vec2 uv) {
    uint sampleCount = max(RtParams.motionBlurSamples, 1u);
    vec2 flow = textureLod(sampler2D(gFlow, gSampler), uv, 0.0).xy * RtParams.motionBlurStrength;
    vec3 sum = vec3(0.0);
    for (uint i = 0u; i < sampleCount; i++) {
        float along = sampleCount > 1u ? float(i) / float(sampleCount - 1u) - 0.5 : 0.0;
        sum += textureLod(sampler2D(gInput, gSampler), uv + flow * along, 0.0).rgb;
    }
    return sum / float(sampleCount);
}

vec3 toneMapped(vec3 color) {
    float averageLuminance = textureLod(sampler2D(gLumaAvg, gSampler), vec2(0.5), 0.0).r;
    vec3 exposed = color * (RtParams.tonemapExposure / max(averageLuminance, 1e-4));
    float white = max(RtParams.tonemapWhite, 1e-4);
    vec3 mapped = exposed * (1.0 + exposed / (white * white)) / (1.0 + exposed);
    float black = RtParams.tonemapBlack;
    return max(mapped - black, vec3(0.0)) / max(1.0 - black, 1e-4);
}

void main() {
    PSOutput = vec4(toneMapped(motionBlurred(TEXCOORD0)), 1.0);
}
