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

// Noise from a pair of words: `rounds` rounds of the Tiny Encryption Algorithm used as a hash
// (the noise dither takes sixteen).
uint randomDitherSeed(uint first, uint second, uint rounds) {
    uint sum = 0u;
    for (uint i = 0u; i < rounds; i++) {
        sum += 0x9E3779B9u;
        first += ((second << 4u) + 0xA341316Cu) ^ (second + sum) ^ ((second >> 5u) + 0xC8013EA4u);
        second += ((first << 4u) + 0xAD90777Du) ^ (first + sum) ^ ((first >> 5u) + 0x7E95761Eu);
    }
    return first;
}

// The two ordered dithers of a 4 x 4 cell, (0, 6, 1, 7 / 4, 2, 5, 3 / 3, 5, 2, 4 / 7, 1, 6, 0)
// for the magic square and (0, 4, 1, 5 / 4, 0, 5, 1 / 3, 7, 2, 6 / 7, 3, 6, 2) for the Bayer
// matrix, packed four bits an entry: entry c (row x 4 + column) at bits 4 (c mod 8) of the first
// word for rows 0 and 1, of the second for rows 2 and 3. Packed words, not indexed constant
// arrays: the software driver copies such an array into every invocation's private memory
// before indexing it, which took most of the write-back's time.
const uvec2 magicSquareDither = uvec2(0x35247160u, 0x06174253u);
const uvec2 bayerDither = uvec2(0x15045140u, 0x26376273u);

uint ditherEntry(uvec2 table, uint cell) {
    return ((cell < 8u ? table.x : table.y) >> ((cell & 7u) * 4u)) & 0xFu;
}

// The value added to each 8-bit channel of pixel p before a 16-bit write: pattern 0 the magic
// square, 1 the Bayer matrix, 2 noise from (seed, the pixel's buffer index), anything else 0.
// The noise is hashed before the choice, over as many rounds as the pattern asks (none but for
// the noise): the software driver runs every case of a choice for every pixel, and the sixteen
// rounds unrolled inside their case took twice as long as the rest of the write-back.
uint ditherValue(uint pattern, uvec2 p, uint seed, uint bufferIndex) {
    uint cell = (p.y & 3u) * 4u + (p.x & 3u);
    uint noise = randomDitherSeed(seed, bufferIndex, pattern == 2u ? 16u : 0u) & 7u;
    switch (pattern) {
        case 0u: return ditherEntry(magicSquareDither, cell);
        case 1u: return ditherEntry(bayerDither, cell);
        case 2u: return noise;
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
