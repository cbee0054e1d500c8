// The pixel stage after the combiner: alpha compare and coverage (which may discard the pixel),
// the alpha the target receives, the display processor's blender, and the depth written.
// Every choice here is made by the CPU model of the tests as well
// (tests/support/raster_pixel_model.h).
//
// Coverage: the part of the pixel the primitive covers in eighths: with several samples a pixel
// (the multisample programs) the samples of gl_SampleMaskIn among the 2^(flags bits 30-31)
// the target has, times 8 over their count; with one sample eight eighths. With coverage times
// alpha (other mode L bit 12) it is multiplied by the combined alpha, rounded to the nearest
// ((coverage x alpha + 128) >> 8). A pixel whose coverage is 0 is discarded. A copied texel
// has full coverage.
// Alpha compare (bits 0-1): 1 discards a pixel whose combined alpha is below the blend colour's
// alpha, 3 one whose alpha is below the combiner's noise value (0-255); 0 and 2 compare nothing.
// The blender's input alpha is the coverage (as 8 eighths = 255) when alpha-coverage select
// (bit 13) is set, else the combined alpha.
// Target alpha, by the coverage destination (bits 8-9): clamp (0) writes the input alpha, full
// (2) writes 1; wrap (1) and save (3) are drawn by the pipelines that add the source alpha to
// the target's (cvgAdd): wrap adds the coverage (eighths / 8), save adds nothing.
//
// Blender: P, A, M and B of each cycle (other mode L bits 16-31: P and M 0 input colour,
// 1 memory colour, 2 blend colour, 3 fog colour; A 0 input alpha, 1 fog alpha, 2 shade alpha,
// 3 zero; B 0 one minus A, 1 memory alpha, 2 one, 3 zero). One cycle uses cycle 0, two cycles
// cycle 0 then cycle 1, whose input colour is cycle 0's result. Cycles computed: all of them
// with force blend (bit 14), else all but the last; a computed cycle gives P x A + M x B,
// divided by A + B on the last computed cycle (a zero sum leaves the numerator, 0); a cycle
// not computed passes P on. Memory alpha reads as 1 (full coverage: the target's alpha is not a
// coverage value the blend could read).
// The memory colour is what the target holds, which the program cannot read: every colour is
// carried as k + m x memory, and at the end the program returns colour k / (1 - m) for target
// 0 and weight 1 - m as the alpha of target 1, so that the pipeline's blend (colour x source-1
// alpha + memory x (1 - source-1 alpha), Ulvo::RasterShader::createPipeline) makes the sum. This
// covers every pairing of the two cycles, also those that the shader flags' blender fast-path
// modes (bits 5-6) name, so the programs need not read those bits.
//
// Depth: with depth source primitive (bit 2) the primitive depth of RDPParams (held to 0..1),
// else the interpolated depth; whether it is tested or written is the pipeline's state.

const uint OTHER_MODE_DEPTH_SOURCE_PRIM = 0x4u;
const uint OTHER_MODE_CVG_X_ALPHA = 0x1000u;
const uint OTHER_MODE_ALPHA_CVG_SELECT = 0x2000u;
const uint OTHER_MODE_FORCE_BLEND = 0x4000u;
const uint ALPHA_COMPARE_THRESHOLD = 1u;
const uint ALPHA_COMPARE_DITHER = 3u;
const uint COVERAGE_WRAP = 1u;
const uint COVERAGE_FULL = 2u;
const uint COVERAGE_SAVE = 3u;
const int FULL_COVERAGE = 8;

// A colour as k + m x memory colour.
struct BlendTerm {
    vec3 k;
    float m;
};

// What the blender reads besides the colours it carries (0..1 each).
struct BlenderInputs {
    float inputAlpha;
    float shadeAlpha;
    vec4 fogColor;
    vec3 blendColor;
};

// The coverage of a pixel in eighths.
int pixelCoverage(uint omL, int combinedAlpha, int edgeCoverage) {
    return (omL & OTHER_MODE_CVG_X_ALPHA) != 0u ? (edgeCoverage * combinedAlpha + 128) >> 8 : edgeCoverage;
}

// The eighths of the pixel the primitive covers, from the samples it covers among the
// target's 2^(flags bits 30-31).
int edgeCoverage(uint flags, uint sampleMask) {
    uint samples = 1u << ((flags >> 30u) & 3u);
    int covered = bitCount(sampleMask & ((1u << samples) - 1u));
    return covered * FULL_COVERAGE / int(samples);
}

// False when alpha compare or coverage discards the pixel.
bool alphaAndCoveragePass(uint omL, int combinedAlpha, int coverage, int blendAlpha, int noise) {
    if (coverage == 0) {
        return false;
    }
    uint compare = omL & 3u;
    if (compare == ALPHA_COMPARE_THRESHOLD) {
        return combinedAlpha >= blendAlpha;
    }
    if (compare == ALPHA_COMPARE_DITHER) {
        return combinedAlpha >= noise;
    }
    return true;
}

// The blender's input alpha (A = 0), 0..255.
int blenderInputAlpha(uint omL, int combinedAlpha, int coverage) {
    return (omL & OTHER_MODE_ALPHA_CVG_SELECT) != 0u ? min(coverage * 32, 255) : combinedAlpha;
}

// The alpha the pipeline writes (or adds, for wrap and save) to the target.
float targetAlpha(uint omL, float inputAlpha, int coverage) {
    uint destination = (omL >> 8u) & 3u;
    if (destination == COVERAGE_WRAP) {
        return float(coverage) / 8.0;
    }
    if (destination == COVERAGE_SAVE) {
        return 0.0;
    }
    return destination == COVERAGE_FULL ? 1.0 : inputAlpha;
}

BlendTerm blendColourInput(uint selector, BlendTerm inputColour, BlenderInputs b) {
    switch (selector) {
        case 0u: return inputColour;
        case 1u: return BlendTerm(vec3(0.0), 1.0);
        case 2u: return BlendTerm(b.blendColor, 0.0);
        default: return BlendTerm(b.fogColor.rgb, 0.0);
    }
}

float blendAlphaInput(uint selector, BlenderInputs b) {
    switch (selector) {
        case 0u: return b.inputAlpha;
        case 1u: return b.fogColor.a;
        case 2u: return b.shadeAlpha;
        default: return 0.0;
    }
}

float blendSecondWeight(uint selector, float a) {
    switch (selector) {
        case 0u: return 1.0 - a;
        case 1u: return 1.0;  // memory alpha: full coverage
        case 2u: return 1.0;
        default: return 0.0;
    }
}

// One blender cycle (0 or 1): computed or passing P on, divided or not.
BlendTerm blendCycle(uint omL, uint cycle, bool computed, bool divided, BlendTerm inputColour, BlenderInputs b) {
    uint shift = cycle == 0u ? 2u : 0u;
    uint p = (omL >> (28u + shift)) & 3u;
    uint a = (omL >> (24u + shift)) & 3u;
    uint m = (omL >> (20u + shift)) & 3u;
    uint bSelector = (omL >> (16u + shift)) & 3u;
    BlendTerm first = blendColourInput(p, inputColour, b);
    if (!computed) {
        return first;
    }
    BlendTerm second = blendColourInput(m, inputColour, b);
    float weightA = blendAlphaInput(a, b);
    float weightB = blendSecondWeight(bSelector, weightA);
    BlendTerm sum = BlendTerm(first.k * weightA + second.k * weightB, first.m * weightA + second.m * weightB);
    float total = weightA + weightB;
    if (divided && total > 0.0) {
        sum.k /= total;
        sum.m /= total;
    }
    return sum;
}

// The blended colour for target 0 and the weight of target 1's alpha, from the combined colour.
void blendPixel(uint omL, bool twoCycles, vec3 combined, BlenderInputs b, out vec3 colour, out float weight) {
    bool forceBlend = (omL & OTHER_MODE_FORCE_BLEND) != 0u;
    int cycles = twoCycles ? 2 : 1;
    int computed = forceBlend ? cycles : cycles - 1;
    BlendTerm result = BlendTerm(combined, 0.0);
    for (int cycle = 0; cycle < cycles; cycle++) {
        result = blendCycle(omL, uint(cycle), cycle < computed, cycle == computed - 1, result, b);
    }
    float memoryWeight = clamp(result.m, 0.0, 1.0);
    weight = 1.0 - memoryWeight;
    colour = weight > 0.0 ? clamp(result.k / weight, 0.0, 1.0) : vec3(0.0);
}

// The depth the pixel writes: the primitive depth when the other mode selects it.
float pixelDepth(uint omL, RDPParams p, float interpolated) {
    return (omL & OTHER_MODE_DEPTH_SOURCE_PRIM) != 0u ? clamp(p.primDepth.x, 0.0, 1.0) : interpolated;
}
