#version 450
// Test stand-in of the change-count clear.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(set = 0, binding = 0) buffer Count { uint gOutputCount[]; };

void main() { gOutputCount[0] = 0u; }
