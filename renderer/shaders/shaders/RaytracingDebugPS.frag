#version 450
#extension GL_GOOGLE_include_directive : require
// Shows one of the sixteen ray-tracing buffers of the common raster set, chosen by
// visualizationMode 1 to 16; any other mode draws nothing (transparent).
#define RT_PARAMS_BINDING 25
#include "common/raytracing_params.glsl"

layout(rgba32f, set = 0, binding = 46) uniform readonly image2D gShadingPosition;
layout(rgba32f, set = 0, binding = 47) uniform readonly image2D gShadingNormal;
layout(rgba32f, set = 0, binding = 48) uniform readonly image2D gShadingSpecular;
layout(rgba32f, set = 0, binding = 49) uniform readonly image2D gDiffuse;
layout(r32ui, set = 0, binding = 50) uniform readonly uimage2D gInstanceId;
layout(rgba32f, set = 0, binding = 51) uniform readonly image2D gDirectLightAccum;
layout(rgba32f, set = 0, binding = 52) uniform readonly image2D gIndirectLightAccum;
layout(rgba32f, set = 0, binding = 53) uniform readonly image2D gReflection;
layout(rgba32f, set = 0, binding = 54) uniform readonly image2D gRefraction;
layout(rgba32f, set = 0, binding = 55) uniform readonly image2D gTransparent;
layout(rg32f, set = 0, binding = 56) uniform readonly image2D gFlow;
layout(r32f, set = 0, binding = 57) uniform readonly image2D gReactiveMask;
layout(r32f, set = 0, binding = 58) uniform readonly image2D gLockMask;
layout(r32f, set = 0, binding = 60) uniform readonly image2D gDepth;
layout(rgba32f, set = 0, binding = 65) uniform readonly image2D gFilteredDirectLight;
layout(rgba32f, set = 0, binding = 66) uniform readonly image2D gFilteredIndirectLight;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

// Instance ids as distinct colours.
vec3 idColor(uint id) {
    uint hashed = id * 2654435761u;
    return vec3(uvec3(hashed, hashed >> 8u, hashed >> 16u) & 255u) / 255.0;
}

vec4 bufferColor(ivec2 texel) {
    switch (RtParams.visualizationMode) {
        case 1: return vec4(imageLoad(gShadingPosition, texel).rgb, 1.0);
        case 2: return vec4(imageLoad(gShadingNormal, texel).rgb * 0.5 + 0.5, 1.0);
        case 3: return vec4(imageLoad(gShadingSpecular, texel).rgb, 1.0);
        case 4: return vec4(imageLoad(gDiffuse, texel).rgb, 1.0);
        case 5: return vec4(idColor(imageLoad(gInstanceId, texel).r), 1.0);
        case 6: return vec4(imageLoad(gDirectLightAccum, texel).rgb, 1.0);
        case 7: return vec4(imageLoad(gIndirectLightAccum, texel).rgb, 1.0);
        case 8: return vec4(imageLoad(gReflection, texel).rgb, 1.0);
        case 9: return vec4(imageLoad(gRefraction, texel).rgb, 1.0);
        case 10: return vec4(imageLoad(gTransparent, texel).rgb, 1.0);
        case 11: return vec4(abs(imageLoad(gFlow, texel).xy), 0.0, 1.0);
        case 12: return vec4(vec3(imageLoad(gReactiveMask, texel).r), 1.0);
        case 13: return vec4(vec3(imageLoad(gLockMask, texel).r), 1.0);
        case 14: return vec4(vec3(imageLoad(gDepth, texel).r), 1.0);
        case 15: return vec4(imageLoad(gFilteredDirectLight, texel).rgb, 1.0);
        case 16: return vec4(imageLoad(gFilteredIndirectLight, texel).rgb, 1.0);
        default: return vec4(0.0);
    }
}

void main() {
    PSOutput = bufferColor(ivec2(TEXCOORD0 * RtParams.resolution.xy));
}
