// The RAM-to-texture change passes: each RAM element becomes a colour or depth texel at
// offset + (x, y). With COMPARE set only elements that differ from the current RAM image are
// converted, flagged and counted; otherwise every element is. Needs FbCommonCB.
#include "common/depth_encoding.glsl"
#include "common/framebuffer_words.glsl"

layout(set = 0, binding = 1) uniform utextureBuffer gNewInput;
#if COMPARE
layout(set = 0, binding = 2) uniform utextureBuffer gCurInput;
layout(std430, set = 0, binding = 3) buffer OutputCount {
    uint elements[];
} gOutputCount;
#endif

layout(set = 1, binding = 0) uniform writeonly image2D gOutputChangeColor;
layout(set = 1, binding = 1) uniform writeonly image2D gOutputChangeDepth;
layout(set = 1, binding = 2) uniform writeonly uimage2D gOutputChangeBoolean;

// The colour of a pixel value: 8-bit values in all four channels, RGBA5551 and RGBA8888 for the
// RGBA format, 0 for everything else.
vec4 colorOfWord(uint word) {
    if (gConstants.siz == 1u) {
        return vec4(float(word) / 255.0);
    }
    if (gConstants.siz == 2u && gConstants.fmt == 0u) {
        return rgba5551ToColor(word);
    }
    if (gConstants.siz == 3u && gConstants.fmt == 0u) {
        return rgba8888ToColor(word);
    }
    return vec4(0.0);
}

void main() {
    uvec2 xy;
    if (!insideResolution(xy)) {
        return;
    }
    uint bufferIndex = xy.y * gConstants.resolution.x + xy.x;
    ivec2 pixel = ivec2(gConstants.offset + xy);
    uint element = texelFetch(gNewInput, int(bufferIndex)).r;
#if COMPARE
    if (element == texelFetch(gCurInput, int(bufferIndex)).r) {
        imageStore(gOutputChangeBoolean, pixel, uvec4(0u));
        return;
    }
#endif
    uint word = swapForSize(element, gConstants.siz);
    if (gConstants.fmt == 5u) {
        imageStore(gOutputChangeDepth, pixel, vec4(wordToDepth(word)));
    } else {
        imageStore(gOutputChangeColor, pixel, colorOfWord(word));
    }
    imageStore(gOutputChangeBoolean, pixel, uvec4(1u));
#if COMPARE
    atomicAdd(gOutputCount.elements[0], 1u);
#endif
}
