// The change passes' output: one texel of colour (or depth, here always 0) and its change flag.
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D gOutputChangeColor;
layout(set = 1, binding = 1, r32f) uniform writeonly image2D gOutputChangeDepth;
layout(set = 1, binding = 2, r8ui) uniform writeonly uimage2D gOutputChangeBoolean;

void writeChange(ivec2 pixel, uint element) {
    uint word = swapBytes(element);
    if (cb.fmt == 5u) {
        imageStore(gOutputChangeDepth, pixel, vec4(0.0));
    } else {
        imageStore(gOutputChangeColor, pixel, colourOf(word));
    }
    imageStore(gOutputChangeBoolean, pixel, uvec4(1u));
}
