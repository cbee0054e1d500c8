#version 450
// values[i] = i * factor + ADDEND for the first `count` elements; the push range is 16 bytes.
layout(local_size_x = 64) in;

layout(constant_id = 0) const uint ADDEND = 0;

layout(push_constant) uniform Push {
    uint factor;
    uint count;
    uint unused0;
    uint unused1;
} push;

layout(set = 0, binding = 0, std430) buffer Output {
    uint values[];
} result;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) {
        result.values[i] = i * push.factor + ADDEND;
    }
}
