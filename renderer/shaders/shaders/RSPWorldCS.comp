#version 450
#extension GL_GOOGLE_include_directive : require
// World-space positions, normals and velocities of the vertices, placed between frames: the
// current position by curFrameWeight through this frame's world matrix, the previous one by
// prevFrameWeight through the previous frame's. A zero normal stays (0, 0, 0, 1).
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
#define SRC_NORM_BINDING 3
#include "common/rsp_inputs.glsl"

layout(push_constant) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

layout(set = 0, binding = 4) uniform utextureBuffer srcIndices;
layout(std430, set = 0, binding = 5) readonly buffer WorldMats {
    mat4 elements[];
} worldMats;
layout(std430, set = 0, binding = 6) readonly buffer InvTWorldMats {
    mat4 elements[];
} invTWorldMats;
layout(std430, set = 0, binding = 7) readonly buffer PrevWorldMats {
    mat4 elements[];
} prevWorldMats;
layout(std430, set = 0, binding = 8) writeonly buffer DstPos {
    vec4 elements[];
} dstPos;
layout(std430, set = 0, binding = 9) writeonly buffer DstNorm {
    vec4 elements[];
} dstNorm;
layout(std430, set = 0, binding = 10) writeonly buffer DstVel {
    vec4 elements[];
} dstVel;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= gConstants.vertexCount) {
        return;
    }
    uint v = gConstants.vertexStart + i;
    uint m = texelFetch(srcIndices, int(v)).r;
    vec4 world = worldMats.elements[m] * vec4(placedPosition(v, gConstants.curFrameWeight), 1.0);
    vec4 previous = prevWorldMats.elements[m] * vec4(placedPosition(v, gConstants.prevFrameWeight), 1.0);
    ivec3 rawNormal = sourceNormal(v);
    vec4 normal = vec4(0.0, 0.0, 0.0, 1.0);
    if (rawNormal != ivec3(0)) {
        normal = vec4(normalize(invTWorldMats.elements[m] * vec4(vec3(rawNormal), 0.0)).xyz, 1.0);
    }
    dstPos.elements[v] = world;
    dstNorm.elements[v] = normal;
    dstVel.elements[v] = world - previous;
}
