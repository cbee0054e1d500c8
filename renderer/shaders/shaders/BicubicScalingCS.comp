#version 450
// Bicubic upscaling approximated by four bilinear taps around each output pixel, blended
// pairwise.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BicubicCB {
    uvec2 InputResolution;
    uvec2 OutputResolution;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

const float nearOffset = -0.5 + 0.3863636;
const float farOffset = 1.5 - 0.25;
const float nearWeight = 0.9166667;

vec4 tap(float x, float y) {
    return textureLod(sampler2D(gInput, gSampler), vec2(x, y) / vec2(gConstants.OutputResolution), 0.0);
}

void main() {
    uvec2 pixel = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(pixel, gConstants.OutputResolution))) {
        return;
    }
    vec2 nearTap = vec2(pixel) + nearOffset;
    vec2 farTap = vec2(pixel) + farOffset;
    vec4 nearRow = mix(tap(farTap.x, nearTap.y), tap(nearTap.x, nearTap.y), nearWeight);
    vec4 farRow = mix(tap(farTap.x, farTap.y), tap(nearTap.x, farTap.y), nearWeight);
    imageStore(gOutput, ivec2(pixel), mix(farRow, nearRow, nearWeight));
}
