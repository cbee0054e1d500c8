// The display processor's colour combiner in 8-bit integer arithmetic, as it computes:
// per channel clamp(((A - B) x C + D x 256 + 128) >> 8, 0, 255), colour and alpha alike.
//
// The operands' selectors come from the combine words (ccL the command's first word, its fields
// in the low 24 bits; ccH the second) and name the unified input ids: colour 0 combined,
// 1 texel 0, 2 texel 1, 3 primitive, 4 shade, 5 environment, 6 key centre, 7 key scale,
// 8 combined alpha, 9 texel 0 alpha, 10 texel 1 alpha, 11 primitive alpha, 12 shade alpha,
// 13 environment alpha, 14 LOD fraction, 15 primitive LOD fraction, 16 noise, 17 k4, 18 k5,
// 19 one, 20 zero; alpha 0 combined, 1 texel 0, 2 texel 1, 3 primitive, 4 shade,
// 5 environment, 6 LOD fraction, 7 primitive LOD fraction, 8 one, 9 zero. One is 256.
// The first cycle reads the first-cycle fields; one-cycle mode and the second cycle read the
// second-cycle fields.

// The values the inputs name, in 8-bit units (k4 and k5 are the signed 9-bit coefficients).
struct CombinerValues {
    ivec4 texel0;
    ivec4 texel1;
    ivec4 prim;
    ivec4 shade;
    ivec4 env;
    ivec3 keyCenter;
    ivec3 keyScale;
    int lodFraction;
    int primLodFraction;
    int noise;
    int k4;
    int k5;
};

const int COMBINER_ONE = 256;

uint combinerField(uint word, uint first, uint count) {
    return (word >> first) & ((1u << count) - 1u);
}

// Operand 0 sub A, 1 sub B, 2 multiply, 3 add.
uint colourInputId(RenderParams rp, uint operand, bool secondCycle) {
    uint selector;
    if (operand == 0u) {
        selector = secondCycle ? combinerField(rp.ccL, 5u, 4u) : combinerField(rp.ccL, 20u, 4u);
    } else if (operand == 1u) {
        selector = secondCycle ? combinerField(rp.ccH, 24u, 4u) : combinerField(rp.ccH, 28u, 4u);
    } else if (operand == 2u) {
        selector = secondCycle ? combinerField(rp.ccL, 0u, 5u) : combinerField(rp.ccL, 15u, 5u);
    } else {
        selector = secondCycle ? combinerField(rp.ccH, 6u, 3u) : combinerField(rp.ccH, 15u, 3u);
    }
    if (selector <= 5u) {
        return selector;
    }
    if (operand == 0u) {
        return selector == 6u ? 19u : (selector == 7u ? 16u : 20u);
    }
    if (operand == 1u) {
        return selector == 6u ? 6u : (selector == 7u ? 17u : 20u);
    }
    if (operand == 2u) {
        if (selector <= 14u) {
            return selector + 1u;  // 6 key scale, 7 combined alpha, 8-14 texel 0 alpha .. primitive LOD fraction
        }
        return selector == 15u ? 18u : 20u;
    }
    return selector == 6u ? 19u : 20u;
}

uint alphaInputId(RenderParams rp, uint operand, bool secondCycle) {
    uint selector;
    if (operand == 0u) {
        selector = secondCycle ? combinerField(rp.ccH, 21u, 3u) : combinerField(rp.ccL, 12u, 3u);
    } else if (operand == 1u) {
        selector = secondCycle ? combinerField(rp.ccH, 3u, 3u) : combinerField(rp.ccH, 12u, 3u);
    } else if (operand == 2u) {
        selector = secondCycle ? combinerField(rp.ccH, 18u, 3u) : combinerField(rp.ccL, 9u, 3u);
    } else {
        selector = secondCycle ? combinerField(rp.ccH, 0u, 3u) : combinerField(rp.ccH, 9u, 3u);
    }
    if (operand == 2u) {
        return selector == 0u ? 6u : (selector == 6u ? 7u : (selector == 7u ? 9u : selector));
    }
    return selector == 6u ? 8u : (selector == 7u ? 9u : selector);
}

ivec3 colourInput(uint id, ivec4 combined, CombinerValues v) {
    switch (id) {
        case 0u: return combined.rgb;
        case 1u: return v.texel0.rgb;
        case 2u: return v.texel1.rgb;
        case 3u: return v.prim.rgb;
        case 4u: return v.shade.rgb;
        case 5u: return v.env.rgb;
        case 6u: return v.keyCenter;
        case 7u: return v.keyScale;
        case 8u: return ivec3(combined.a);
        case 9u: return ivec3(v.texel0.a);
        case 10u: return ivec3(v.texel1.a);
        case 11u: return ivec3(v.prim.a);
        case 12u: return ivec3(v.shade.a);
        case 13u: return ivec3(v.env.a);
        case 14u: return ivec3(v.lodFraction);
        case 15u: return ivec3(v.primLodFraction);
        case 16u: return ivec3(v.noise);
        case 17u: return ivec3(v.k4);
        case 18u: return ivec3(v.k5);
        case 19u: return ivec3(COMBINER_ONE);
        default: return ivec3(0);
    }
}

int alphaInput(uint id, int combinedAlpha, CombinerValues v) {
    switch (id) {
        case 0u: return combinedAlpha;
        case 1u: return v.texel0.a;
        case 2u: return v.texel1.a;
        case 3u: return v.prim.a;
        case 4u: return v.shade.a;
        case 5u: return v.env.a;
        case 6u: return v.lodFraction;
        case 7u: return v.primLodFraction;
        case 8u: return COMBINER_ONE;
        default: return 0;
    }
}

// One cycle of the combiner over the fields of the first or the second cycle.
ivec4 combineCycle(RenderParams rp, bool secondCycle, ivec4 combined, CombinerValues v) {
    ivec3 a = colourInput(colourInputId(rp, 0u, secondCycle), combined, v);
    ivec3 b = colourInput(colourInputId(rp, 1u, secondCycle), combined, v);
    ivec3 c = colourInput(colourInputId(rp, 2u, secondCycle), combined, v);
    ivec3 d = colourInput(colourInputId(rp, 3u, secondCycle), combined, v);
    int alphaA = alphaInput(alphaInputId(rp, 0u, secondCycle), combined.a, v);
    int alphaB = alphaInput(alphaInputId(rp, 1u, secondCycle), combined.a, v);
    int alphaC = alphaInput(alphaInputId(rp, 2u, secondCycle), combined.a, v);
    int alphaD = alphaInput(alphaInputId(rp, 3u, secondCycle), combined.a, v);
    ivec3 colour = clamp(((a - b) * c + d * 256 + 128) >> 8, 0, 255);
    int alpha = clamp(((alphaA - alphaB) * alphaC + alphaD * 256 + 128) >> 8, 0, 255);
    return ivec4(colour, alpha);
}
