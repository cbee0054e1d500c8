// TextureCopyPS: copies the texel at TEXCOORD0 x uvScale + uvScroll (truncated), both in
// texels; with SAMPLE_COUNT above 1 the box resolve of that texel's samples.
#extension GL_EXT_samplerless_texture_functions : require

layout(push_constant) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
} gConstants;

#if SAMPLE_COUNT == 1
layout(set = 0, binding = 1) uniform texture2D gInput;
#else
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#endif

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

void main() {
    ivec2 texel = ivec2(TEXCOORD0 * gConstants.uvScale + gConstants.uvScroll);
#if SAMPLE_COUNT == 1
    PSOutput = texelFetch(gInput, texel, 0);
#else
    vec4 sum = vec4(0.0);
    for (int sampleIndex = 0; sampleIndex < SAMPLE_COUNT; sampleIndex++) {
        sum += texelFetch(gInput, texel, sampleIndex);
    }
    PSOutput = sum * (1.0 / float(SAMPLE_COUNT));
#endif
}
