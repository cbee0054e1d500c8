// The change-drawing passes: the texel under TEXCOORD0 of a Resolution-sized change image, and
// the discard of every pixel whose change flag is 0.
#extension GL_EXT_samplerless_texture_functions : require

layout(push_constant) uniform FbChangesDrawCommonCB {
    uvec2 Resolution;
} gConstants;

layout(set = 0, binding = 3) uniform utexture2D gBoolean;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 PSOutput;

// The texel of this pixel; the pixel is discarded when the texel did not change.
ivec2 changedTexel() {
    ivec2 texel = ivec2(TEXCOORD0 * vec2(gConstants.Resolution));
    if (texelFetch(gBoolean, texel, 0).r == 0u) {
        discard;
    }
    return texel;
}
