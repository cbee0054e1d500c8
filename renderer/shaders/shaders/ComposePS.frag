#version 450
// Composition of the lighting buffers: the diffuse colour lit by the direct and indirect light
// (gamma 1/2.2), mixed with the unlit diffuse colour by its alpha, plus reflection, refraction
// and transparency; opaque.
layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

vec4 sampleAt(texture2D image) {
    return textureLod(sampler2D(image, gSampler), TEXCOORD0, 0.0);
}

void main() {
    vec4 diffuse = sampleAt(gDiffuse);
    vec3 light = sampleAt(gDirectLight).rgb + sampleAt(gIndirectLight).rgb;
    vec3 lit = pow(max(diffuse.rgb * light, vec3(0.0)), vec3(1.0 / 2.2));
    vec3 color = mix(diffuse.rgb, lit, diffuse.a);
    color += sampleAt(gReflection).rgb + sampleAt(gRefraction).rgb + sampleAt(gTransparent).rgb;
    PSOutput = vec4(color, 1.0);
}
