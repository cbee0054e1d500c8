// What the test passes share: the push constants of the change and write passes, and the byte
// order of RAM words (console order in memory, so a 16-bit element reads byte-swapped).
layout(push_constant) uniform FbCommonCB {
    uvec2 offset;
    uvec2 resolution;
    uint fmt;
    uint siz;
    uint ditherPattern;
    uint ditherRandomSeed;
    uint usesHDR;
} cb;

uint swapBytes(uint value) {
    if (cb.siz == 2u) {
        return ((value << 8) & 0xFF00u) | ((value >> 8) & 0xFFu);
    }
    if (cb.siz == 3u) {
        return (value << 24) | ((value << 8) & 0xFF0000u) | ((value >> 8) & 0xFF00u) | (value >> 24);
    }
    return cb.siz < 2u ? value : 0u;
}

float expand5(uint value) { return float((value << 3) | (value >> 2)) / 255.0; }

// A console RAM word as a colour: RGBA5551 for 16-bit RGBA, RGBA8888 for 32-bit, an 8-bit
// value in every channel for 8-bit pixels.
vec4 colourOf(uint word) {
    if (cb.siz == 1u) {
        return vec4(float(word & 0xFFu) / 255.0);
    }
    if (cb.siz == 2u && cb.fmt == 0u) {
        return vec4(expand5((word >> 11) & 31u), expand5((word >> 6) & 31u), expand5((word >> 1) & 31u),
                    float(word & 1u));
    }
    if (cb.siz == 3u && cb.fmt == 0u) {
        return vec4((word >> 24) & 0xFFu, (word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu) / 255.0;
    }
    return vec4(0.0);
}
