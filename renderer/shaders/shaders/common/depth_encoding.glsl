// The console's 16-bit depth word (3-bit exponent, 11-bit mantissa, 2-bit delta) and the
// RGBA5551 packing that carries such a word through a colour target. The CPU side of the same
// rules is tests/support/depth_word_codec.h.

// d in [0, 1] (clamped) to the depth word; the two delta bits are 0.
uint depthToWord(float depth) {
    uint z18 = uint(roundEven(clamp(depth, 0.0, 1.0) * 262143.0));
    // The exponent is the number of leading one bits of the 18-bit value, at most 7.
    uint exponent = uint(clamp(31 - findMSB(~(z18 << 14u)), 0, 7));
    uint mantissa = z18 >> (6u - min(6u, exponent));
    return (exponent << 13u) | ((mantissa << 2u) & 0x1FFCu);
}

float wordToDepth(uint word) {
    uint exponent = (word & 0xE000u) >> 13u;
    uint mantissa = (word & 0x1FFCu) >> 2u;
    uint z18 = (mantissa << (6u - min(6u, exponent))) + (0x40000u - (0x40000u >> exponent));
    return float(z18) * 3.8147118e-6;
}

// A 16-bit RGBA5551 word as a colour: each 5-bit channel x becomes ((x << 3) | (x >> 2)) / 255,
// alpha 1.0 when the low bit is set.
vec4 rgba5551ToColor(uint word) {
    uvec3 channels = uvec3(word >> 11u, word >> 6u, word >> 1u) & 31u;
    vec3 expanded = vec3((channels << 3u) | (channels >> 2u));
    return vec4(expanded / 255.0, (word & 1u) != 0u ? 1.0 : 0.0);
}

// A colour as a 16-bit RGBA5551 word, with `dither` added to each 8-bit channel (saturating
// at 255) before it is cut to five bits. The 1-bit alpha is bit 2 of the coverage value
// roundEven(alpha x coverageScale) modulo 8 (coverageScale 65535 for 16-bit targets, else 255).
uint ditheredRGBA5551(vec4 color, float coverageScale, uint dither) {
    uvec3 channels = uvec3(roundEven(clamp(color.rgb * 255.0, 0.0, 255.0)));
    uint coverage = uint(roundEven(clamp(color.a, 0.0, 1.0) * coverageScale));
    uint alphaBit = ((coverage % 8u) >> 2u) & 1u;
    uvec3 fiveBits = min(channels + dither, uvec3(255u)) >> 3u;
    return (fiveBits.r << 11u) | (fiveBits.g << 6u) | (fiveBits.b << 1u) | alphaBit;
}

uint colorToRGBA5551(vec4 color, float coverageScale) {
    return ditheredRGBA5551(color, coverageScale, 0u);
}
