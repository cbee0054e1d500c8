// The vertex depth test: when the background depth under the test vertex (sample 0 when
// MULTISAMPLED) is at or in front of the vertex's depth, the group's triangles collapse onto
// that vertex and draw nothing; otherwise their indices are copied.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
} gConstants;

layout(std430, set = 0, binding = 1) readonly buffer ScreenPos {
    vec4 elements[];
} screenPos;
layout(std430, set = 0, binding = 2) readonly buffer SrcFaceIndices {
    uint elements[];
} srcFaceIndices;
layout(std430, set = 0, binding = 3) writeonly buffer DstFaceIndices {
    uint elements[];
} dstFaceIndices;
#if MULTISAMPLED
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

void main() {
    vec4 s = screenPos.elements[gConstants.vertexIndex];
    // The screen position in whole pixels, scaled to the target and truncated again.
    ivec2 texel = ivec2(vec2(ivec2(s.xy)) * gConstants.resolutionScale);
    // texelFetch's last argument is the level, or the sample of a multisampled input.
    float background = texelFetch(gBackgroundDepth, texel, 0).r;
    bool hidden = background <= s.z;
    for (uint k = 0u; k < gConstants.indexCount; k++) {
        dstFaceIndices.elements[gConstants.dstIndexStart + k] =
            hidden ? gConstants.vertexIndex : srcFaceIndices.elements[gConstants.srcIndexStart + k];
    }
}
