// What the framebuffer passes share: the console byte order of RAM elements, the dither
// values of the 16-bit write, and colour <-> RAM word conversions. Needs
// common/depth_encoding.glsl.

// A RAM element in the console's byte order to the pixel value and back (the swap is its own
// inverse): 16-bit elements swap their two bytes, 32-bit elements all four, 4- and 8-bit
// elements stay; any other size gives 0.
uint swapForSize(uint value, uint siz) {
    switch (siz) {
        case 0u:
        case 1u:
            return value;
        case 2u:
            return ((value << 8u) & 0xFF00u) | ((value >> 8u) & 0xFFu);
        case 3u:
            return (value << 24u) | ((value << 8u) & 0xFF0000u) | ((value >> 8u) & 0xFF00u) | (value >> 24u);
        default:
            return 0u;
    }
}

// Noise from a pair of words: sixteen rounds of the Tiny Encryption Algorithm used as a hash.
uint randomDitherSeed(uint first, uint second) {
    uint sum = 0u;
    for (int i = 0; i < 16; i++) {
        sum += 0x9E3779B9u;
        first += ((second << 4u) + 0xA341316Cu) ^ (second + sum) ^ ((second >> 5u) + 0xC8013EA4u);
        second += ((first << 4u) + 0xAD90777Du) ^ (first + sum) ^ ((first >> 5u) + 0x7E95761Eu);
    }
    return first;
}

const uint magicSquareDither[16] = uint[16](0u, 6u, 1u, 7u, 4u, 2u, 5u, 3u, 3u, 5u, 2u, 4u, 7u, 1u, 6u, 0u);
const uint bayerDither[16] = uint[16](0u, 4u, 1u, 5u, 4u, 0u, 5u, 1u, 3u, 7u, 2u, 6u, 7u, 3u, 6u, 2u);

// The value added to each 8-bit channel of pixel p before a 16-bit write: pattern 0 the magic
// square, 1 the Bayer matrix, 2 noise from (seed, the pixel's buffer index), anything else 0.
uint ditherValue(uint pattern, uvec2 p, uint seed, uint bufferIndex) {
    uint cell = (p.y & 3u) * 4u + (p.x & 3u);
    switch (pattern) {
        case 0u: return magicSquareDither[cell];
        case 1u: return bayerDither[cell];
        case 2u: return randomDitherSeed(seed, bufferIndex) & 7u;
        default: return 0u;
    }
}

float coverageScaleOf(uint usesHDR) {
    return usesHDR != 0u ? 65535.0 : 255.0;
}

// A channel quantized to 8 bits.
uint channelByte(float channel) {
    return uint(roundEven(clamp(channel, 0.0, 1.0) * 255.0));
}

uint colorToRGBA8888(vec4 color) {
    return (channelByte(color.r) << 24u) | (channelByte(color.g) << 16u) | (channelByte(color.b) << 8u) |
           channelByte(color.a);
}

vec4 rgba8888ToColor(uint word) {
    return vec4(uvec4(word >> 24u, word >> 16u, word >> 8u, word) & 0xFFu) / 255.0;
}

// The 8-bit value of a colour for column x: the red channel on even, the green on odd columns.
uint columnByte(vec4 color, uint x) {
    return channelByte((x & 1u) != 0u ? color.g : color.r);
}
