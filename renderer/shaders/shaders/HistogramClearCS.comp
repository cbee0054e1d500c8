#version 450
// Clears the luminance histogram word at index (x * y) / 4 of the invocation id.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) buffer LuminanceHistogramWords {
    uint words[];
} LuminanceHistogram;

void main() {
    uvec2 id = gl_GlobalInvocationID.xy;
    LuminanceHistogram.words[(id.x * id.y) / 4u] = 0u;
}
