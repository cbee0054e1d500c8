#version 450
// Downsampling: each output pixel p is the average of the ResolutionScale block of input
// pixels at p x ResolutionScale + Misalignment, every coordinate clamped into the input
// (Resolution pixels). Invocations outside Resolution or outside the output write nothing.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BoxFilterCB {
    ivec2 Resolution;
    ivec2 ResolutionScale;
    ivec2 Misalignment;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform writeonly image2D gOutput;

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(pixel, gConstants.Resolution)) || any(greaterThanEqual(pixel, imageSize(gOutput)))) {
        return;
    }
    ivec2 scale = gConstants.ResolutionScale;
    ivec2 origin = pixel * scale + gConstants.Misalignment;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < scale.y; j++) {
        for (int i = 0; i < scale.x; i++) {
            ivec2 texel = clamp(origin + ivec2(i, j), ivec2(0), gConstants.Resolution - 1);
            sum += texelFetch(gInput, texel, 0);
        }
    }
    imageStore(gOutput, pixel, sum / float(scale.x * scale.y));
}
