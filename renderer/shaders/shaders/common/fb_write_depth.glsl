// Depth write-back: pixel offset + (x, y) of a depth target (sample 0 when MULTISAMPLED) becomes
// its 16-bit console depth word, stored with its two bytes swapped. Needs FbCommonCB.
#include "common/depth_encoding.glsl"

layout(set = 0, binding = 1) uniform writeonly uimageBuffer gOutput;
#if MULTISAMPLED
layout(set = 1, binding = 0) uniform texture2DMS gInput;
#else
layout(set = 1, binding = 0) uniform texture2D gInput;
#endif

void main() {
    uvec2 xy;
    if (!insideResolution(xy)) {
        return;
    }
    uvec2 p = gConstants.offset + xy;
    uint index = p.y * gConstants.resolution.x + p.x;
    // texelFetch's last argument is the level, or the sample of a multisampled input.
    float depth = clamp(texelFetch(gInput, ivec2(p), 0).r, 0.0, 1.0);
    uint word = depthToWord(depth);
    imageStore(gOutput, int(index), uvec4(((word << 8u) & 0xFF00u) | ((word >> 8u) & 0xFFu)));
}
