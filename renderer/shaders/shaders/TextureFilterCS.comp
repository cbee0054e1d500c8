#version 450
// A four-tap filter over the diagonal neighbours of each texel. Taps that fall outside the
// texture get no weight, so interior texels weigh four taps a quarter each, edge texels two
// taps a half each and corner texels one tap whole; a texture one texel wide or high keeps
// its texels.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureCB {
    uvec2 TextureSize;
    vec2 TexelSize;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 texelAt(ivec2 texel) {
    return textureLod(sampler2D(gInput, gSampler), (vec2(texel) + 0.5) * gConstants.TexelSize, 0.0);
}

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = ivec2(gConstants.TextureSize);
    if (any(greaterThanEqual(pixel, size))) {
        return;
    }
    const ivec2 taps[4] = ivec2[4](ivec2(-1, -1), ivec2(1, -1), ivec2(-1, 1), ivec2(1, 1));
    vec4 sum = vec4(0.0);
    float weight = 0.0;
    for (int i = 0; i < 4; i++) {
        ivec2 texel = pixel + taps[i];
        if (all(greaterThanEqual(texel, ivec2(0))) && all(lessThan(texel, size))) {
            sum += texelAt(texel);
            weight += 1.0;
        }
    }
    imageStore(gOutput, pixel, weight > 0.0 ? sum / weight : texelAt(pixel));
}
