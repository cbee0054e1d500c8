// FbCommonCB, the push constants of the change and write-back passes (36 bytes).
layout(push_constant) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
} gConstants;

// The invocation's (x, y), or false when it lies outside `resolution`.
bool insideResolution(out uvec2 xy) {
    xy = gl_GlobalInvocationID.xy;
    return all(lessThan(xy, gConstants.resolution));
}
