#version 450
// Smooth world normals: one invocation per triangle of the range. Each corner's normal is the
// normalized sum of the unit face normals of every triangle in the range, once for each of its
// corners that lies within 1 unit of the corner and has the same packed colour. Triangles of no
// area add nothing, and a corner left with a zero sum gets a zero normal. The normals go to
// dstWorldNorm at the corners' vertex indices, with w = 1.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
} gConstants;

layout(std430, set = 0, binding = 1) readonly buffer SrcWorldPos {
    vec4 elements[];
} srcWorldPos;
layout(std430, set = 0, binding = 2) readonly buffer SrcCol {
    uint elements[];
} srcCol;
layout(std430, set = 0, binding = 3) readonly buffer SrcFaceIndices {
    uint elements[];
} srcFaceIndices;
layout(std430, set = 0, binding = 4) writeonly buffer DstWorldNorm {
    vec4 elements[];
} dstWorldNorm;

uint cornerVertex(uint triangle, uint corner) {
    return srcFaceIndices.elements[gConstants.indexStart + 3u * triangle + corner];
}

vec3 worldPosition(uint vertex) {
    return srcWorldPos.elements[vertex].xyz;
}

vec3 unitOrZero(vec3 v) {
    float size = length(v);
    return size > 0.0 ? v / size : vec3(0.0);
}

vec3 faceNormal(uint triangle) {
    vec3 p0 = worldPosition(cornerVertex(triangle, 0u));
    vec3 p1 = worldPosition(cornerVertex(triangle, 1u));
    vec3 p2 = worldPosition(cornerVertex(triangle, 2u));
    return unitOrZero(cross(p1 - p0, p2 - p0));
}

vec3 smoothNormal(uint vertex) {
    vec3 position = worldPosition(vertex);
    uint color = srcCol.elements[vertex];
    vec3 sum = vec3(0.0);
    for (uint u = 0u; u < gConstants.indexCount / 3u; u++) {
        vec3 face = faceNormal(u);
        for (uint corner = 0u; corner < 3u; corner++) {
            uint other = cornerVertex(u, corner);
            vec3 offset = worldPosition(other) - position;
            if (dot(offset, offset) <= 1.0 && srcCol.elements[other] == color) {
                sum += face;
            }
        }
    }
    return unitOrZero(sum);
}

void main() {
    uint triangle = gl_GlobalInvocationID.x;
    bool inRange = 3u * triangle < gConstants.indexCount;
    vec3 normals[3];
    if (inRange) {
        for (uint corner = 0u; corner < 3u; corner++) {
            normals[corner] = smoothNormal(cornerVertex(triangle, corner));
        }
    }
    barrier();
    if (inRange) {
        for (uint corner = 0u; corner < 3u; corner++) {
            dstWorldNorm.elements[cornerVertex(triangle, corner)] = vec4(normals[corner], 1.0);
        }
    }
}
