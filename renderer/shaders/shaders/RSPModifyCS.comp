#version 450
// The display list's direct vertex modifications on the screen positions: each pair of words
// (vertex << 1 | kind, value) sets the vertex's depth to value / 65536 (kind 1) or its x and y
// to the signed high and low halves of value in quarter pixels (kind 0).
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPModifyCB {
    uint modifyCount;
} gConstants;

layout(set = 0, binding = 1) uniform utextureBuffer srcModifyPos;
layout(std430, set = 0, binding = 2) buffer ScreenPos {
    vec4 elements[];
} screenPos;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= gConstants.modifyCount) {
        return;
    }
    uint e0 = texelFetch(srcModifyPos, int(2u * i)).r;
    uint e1 = texelFetch(srcModifyPos, int(2u * i + 1u)).r;
    uint vertex = e0 >> 1u;
    if ((e0 & 1u) != 0u) {
        screenPos.elements[vertex].z = float(e1) / 65536.0;
    } else {
        screenPos.elements[vertex].x = float(int(e1) >> 16) * 0.25;
        screenPos.elements[vertex].y = float(int(e1 << 16u) >> 16) * 0.25;
    }
}
