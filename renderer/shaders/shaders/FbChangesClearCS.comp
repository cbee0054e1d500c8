#version 450
// Resets the changed-pixel counter of the framebuffer change check.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) buffer OutputCount {
    uint elements[];
} gOutputCount;

void main() {
    gOutputCount.elements[0] = 0u;
}
