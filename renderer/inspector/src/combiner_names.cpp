// The display processor's value names, combiner equations and blender analysis.
#include "ulvo/combiner_names.h"

#include <array>

namespace Ulvo {

namespace {

// Indexed by the enumerator's value, so the order here has to follow CombinerColorInput. The first
// six entries also line up with selectors 0 to 5, which the selector functions below cast straight
// to an input, and entries 7 to 15 with multiply selectors 6 to 14. Moving one entry would print
// wrong names without any error.
constexpr std::array<std::string_view, 21> colorInputNames = {
    "C_COMBINED",    "C_TEXEL0",    "C_TEXEL1",         "C_PRIMITIVE",     "C_SHADE",        "C_ENVIRONMENT",
    "C_KEY_CENTER",  "C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA",  "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA",
    "C_SHADE_ALPHA", "C_ENV_ALPHA", "C_LOD_FRACTION",   "C_PRIM_LOD_FRAC", "C_NOISE",        "C_K4",
    "C_K5",          "C_ONE",       "C_ZERO",
};

// Same rule as the colour table: the position is the enumerator's value, and entries 0 to 5 double
// as the meaning of selectors 0 to 5 in the subtract and add slots.
constexpr std::array<std::string_view, 10> alphaInputNames = {
    "A_COMBINED",    "A_TEXEL0",       "A_TEXEL1",        "A_PRIMITIVE", "A_SHADE",
    "A_ENVIRONMENT", "A_LOD_FRACTION", "A_PRIM_LOD_FRAC", "A_ONE",       "A_ZERO",
};

// Takes `count` bits starting at bit `first`. `count` must stay below 32, since shifting a 32-bit
// one by 32 is undefined; the callers here ask for 5 at most. Example: bits(0x00A00000, 20, 4) is
// 0xA.
uint32_t bits(uint32_t word, uint32_t first, uint32_t count) {
    return (word >> first) & ((1u << count) - 1);
}

// Unchecked cast: callers pass only values that they have already limited to the range in which
// selector and enumerator agree.
CombinerColorInput colorInput(uint32_t value) {
    return static_cast<CombinerColorInput>(value);
}
CombinerAlphaInput alphaInput(uint32_t value) {
    return static_cast<CombinerAlphaInput>(value);
}

// The four selectors (subtract A, subtract B, multiply, add) of one combiner cycle.
struct Selectors {
    // Raw field values, kept because the formula prints them beside the names they decode to.
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
};

// The fields of one cycle are scattered over both command words, and the slots differ in width: A
// and B have 4 bits, the multiplier 5, the addend 3. A slot's width bounds the selectors that its
// decoder can meet, so an addend never exceeds 7. Any cycle other than 0 reads the second layout.
Selectors colorSelectors(uint32_t combineL, uint32_t combineH, uint32_t cycle) {
    if (cycle == 0) {
        return {bits(combineL, 20, 4), bits(combineH, 28, 4), bits(combineL, 15, 5), bits(combineH, 15, 3)};
    }
    return {bits(combineL, 5, 4), bits(combineH, 24, 4), bits(combineL, 0, 5), bits(combineH, 6, 3)};
}

// All alpha selectors are 3 bits wide. For cycle 0 they come from both words, for the second cycle
// all four come from `combineH`.
Selectors alphaSelectors(uint32_t combineL, uint32_t combineH, uint32_t cycle) {
    if (cycle == 0) {
        return {bits(combineL, 12, 3), bits(combineH, 12, 3), bits(combineL, 9, 3), bits(combineH, 9, 3)};
    }
    return {bits(combineH, 21, 3), bits(combineH, 3, 3), bits(combineH, 18, 3), bits(combineH, 0, 3)};
}

// The number in brackets tells apart selectors that share a name: colour A selectors 8 and 15 both
// decode to C_ZERO but print as C_ZERO(8) and C_ZERO(15).
std::string term(std::string_view name, uint32_t selector) {
    return std::string(name) + "(" + std::to_string(selector) + ")";
}

// Appended piece by piece: from "(" + std::string, GCC 12 at -O3 inlines an insert at the front
// in which it sees a false overlap (-Wrestrict).
std::string formula(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                    const Selectors& selectors) {
    // Result for colour selectors 1, 15, 4 and 7: "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) +
    // C_ZERO(7)".
    std::string text = "(";
    text += term(a, selectors.a);
    text += " - ";
    text += term(b, selectors.b);
    text += ") * ";
    text += term(c, selectors.c);
    text += " + ";
    text += term(d, selectors.d);
    return text;
}

std::string unknownName(uint32_t value) {
    return "Unknown (" + std::to_string(value) + ")";
}

// Judges one cycle of the blend P * A + M * B. It passes one colour through when either weight is
// ZERO (value 3), or when both colours are the same and B is one minus A, so that the weights add
// up to one. With any B other than one minus A the weights can add up to more than one, hence the
// overflow flag. Value 1 in P or M is the framebuffer colour.
BlenderCycleAnalysis analyzeBlenderCycle(const BlenderInputs& inputs) {
    BlenderCycleAnalysis cycle;
    cycle.passthrough = inputs.a == 3 || inputs.b == 3 || (inputs.p == inputs.m && inputs.b == 0);
    cycle.numeratorCanOverflow = !cycle.passthrough && inputs.b != 0;
    cycle.usesFramebufferColor = inputs.p == 1 || inputs.m == 1;
    return cycle;
}

// The two-cycle blends that are drawn approximately when plain blending cannot express them: 1
// blends the framebuffer colour by the combiner alpha in both cycles, 2 mixes the framebuffer
// colour with a fixed colour or by two different alphas.
uint32_t blenderApproximation(const BlenderInputs& first, const BlenderInputs& second) {
    if (first.p == 0 && first.m == 1 && first.a == 0 && first.b == 0 && second.p == 0 && second.m == 1 &&
        second.a == 0 && second.b == 0) {
        return 1;
    }
    // Both cycles must blend onto the framebuffer colour with one minus A as its weight. What is
    // left to tell is the first cycle's source: a fixed colour (2 or 3), or the combiner colour
    // when the two cycles do not both use the combiner alpha. Example: p 3, a 1, m 1, b 0,
    // followed by p 0, m 1, b 0, gives 2.
    const bool shape = first.m == 1 && first.b == 0 && second.p == 0 && second.m == 1 && second.b == 0;
    const bool mixes = first.p == 2 || first.p == 3 || (first.p == 0 && first.a != 0) ||
                       (first.p == 0 && first.a == 0 && second.a != 0);
    return shape && mixes ? 2 : 0;
}

}  // namespace

// A value past the end of the table yields a fixed text instead of an out-of-range read.
std::string_view combinerColorInputName(CombinerColorInput input) {
    const auto value = static_cast<uint32_t>(input);
    return value < colorInputNames.size() ? colorInputNames[value] : "C_UNKNOWN";
}

std::string_view combinerAlphaInputName(CombinerAlphaInput input) {
    const auto value = static_cast<uint32_t>(input);
    return value < alphaInputNames.size() ? alphaInputNames[value] : "A_UNKNOWN";
}

// The four colour decoders agree on selectors 0 to 5 and differ above them, so a selector means
// nothing without its slot: 6 is One here, the key centre for subtract B and the key scale for the
// multiplier.
CombinerColorInput colorSubAInput(uint32_t selector) {
    if (selector <= 5) {
        return colorInput(selector);
    }
    switch (selector) {
        case 6:
            return CombinerColorInput::One;
        case 7:
            return CombinerColorInput::Noise;
        default:
            return CombinerColorInput::Zero;
    }
}

CombinerColorInput colorSubBInput(uint32_t selector) {
    if (selector <= 5) {
        return colorInput(selector);
    }
    switch (selector) {
        case 6:
            return CombinerColorInput::KeyCenter;
        case 7:
            return CombinerColorInput::K4;
        default:
            return CombinerColorInput::Zero;
    }
}

CombinerColorInput colorMulInput(uint32_t selector) {
    if (selector <= 5) {
        return colorInput(selector);
    }
    // The enumeration has the key centre at 6, which the multiplier cannot select, so selectors 6
    // to 14 map one higher: 6 to C_KEY_SCALE (7), 14 to C_PRIM_LOD_FRAC (15).
    if (selector <= 14) {
        // Key scale, combined alpha, then the alphas and LOD fractions in the enumeration's order.
        return colorInput(selector + 1);
    }
    return selector == 15 ? CombinerColorInput::K5 : CombinerColorInput::Zero;
}

CombinerColorInput colorAddInput(uint32_t selector) {
    if (selector <= 5) {
        return colorInput(selector);
    }
    return selector == 6 ? CombinerColorInput::One : CombinerColorInput::Zero;
}

CombinerAlphaInput alphaSubAInput(uint32_t selector) {
    if (selector <= 5) {
        return alphaInput(selector);
    }
    return selector == 6 ? CombinerAlphaInput::One : CombinerAlphaInput::Zero;
}

CombinerAlphaInput alphaSubBInput(uint32_t selector) {
    return alphaSubAInput(selector);
}

// Differs from the other alpha slots at both ends: 0 selects the LOD fraction instead of the
// combined alpha, and 6 the primitive LOD fraction instead of One.
CombinerAlphaInput alphaMulInput(uint32_t selector) {
    switch (selector) {
        case 0:
            return CombinerAlphaInput::LodFraction;
        case 6:
            return CombinerAlphaInput::PrimLodFrac;
        default:
            return selector <= 5 ? alphaInput(selector) : CombinerAlphaInput::Zero;
    }
}

CombinerAlphaInput alphaAddInput(uint32_t selector) {
    return alphaSubAInput(selector);
}

std::string combinerColorFormula(uint32_t combineL, uint32_t combineH, uint32_t cycle) {
    const Selectors s = colorSelectors(combineL, combineH, cycle);
    return formula(combinerColorInputName(colorSubAInput(s.a)), combinerColorInputName(colorSubBInput(s.b)),
                   combinerColorInputName(colorMulInput(s.c)), combinerColorInputName(colorAddInput(s.d)), s);
}

std::string combinerAlphaFormula(uint32_t combineL, uint32_t combineH, uint32_t cycle) {
    const Selectors s = alphaSelectors(combineL, combineH, cycle);
    return formula(combinerAlphaInputName(alphaSubAInput(s.a)), combinerAlphaInputName(alphaSubBInput(s.b)),
                   combinerAlphaInputName(alphaMulInput(s.c)), combinerAlphaInputName(alphaAddInput(s.d)), s);
}

BlenderInputs blenderInputs(uint32_t otherModeL, uint32_t cycle) {
    // Each field of cycle 0 lies two bits above the same field of cycle 1, for instance bits 30
    // and 31 against 28 and 29.
    const uint32_t shift = cycle == 0 ? 2 : 0;
    return {bits(otherModeL, 28 + shift, 2), bits(otherModeL, 24 + shift, 2), bits(otherModeL, 20 + shift, 2),
            bits(otherModeL, 16 + shift, 2)};
}

std::string_view blenderColorInputName(uint32_t value) {
    constexpr std::array<std::string_view, 4> names = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR",
                                                       "FOG_COLOR"};
    // The mask keeps the index inside the four names for whatever value is passed.
    return names[value & 3];
}

std::string_view blenderAlphaInputName(uint32_t value) {
    constexpr std::array<std::string_view, 4> names = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    return names[value & 3];
}

std::string_view blenderOneMinusInputName(uint32_t value) {
    constexpr std::array<std::string_view, 4> names = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    return names[value & 3];
}

uint32_t blenderCyclesUsed(uint32_t otherModeH) {
    switch (bits(otherModeH, 20, 2)) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 0;  // copy and fill do not blend
    }
}

// Without the force-blend bit (bit 14 of the low word) the last cycle is not counted: one-cycle
// mode gives 0 and two-cycle mode gives 1. Copy and fill return 0 early, which also keeps the
// subtraction from wrapping below zero.
uint32_t blenderCyclesComputed(uint64_t otherMode) {
    const uint32_t used = blenderCyclesUsed(static_cast<uint32_t>(otherMode >> 32));
    const bool forceBlend = (otherMode & (1u << 14)) != 0;
    if (used == 0 || forceBlend) {
        return used;
    }
    return used - 1;
}

BlenderAnalysis analyzeBlender(uint64_t otherMode) {
    const auto otherModeL = static_cast<uint32_t>(otherMode);
    const uint32_t computed = blenderCyclesComputed(otherMode);
    const BlenderInputs inputs[2] = {blenderInputs(otherModeL, 0), blenderInputs(otherModeL, 1)};
    BlenderAnalysis analysis;
    // Cycles that are not computed keep their default analysis, though the inputs of both are
    // decoded.
    for (uint32_t cycle = 0; cycle < computed; cycle++) {
        analysis.cycles[cycle] = analyzeBlenderCycle(inputs[cycle]);
    }
    const BlenderCycleAnalysis& first = analysis.cycles[0];
    const BlenderCycleAnalysis& second = analysis.cycles[1];
    if (first.numeratorCanOverflow && first.usesFramebufferColor) {
        analysis.simpleEmulation = false;
    }
    // With two cycles, a first cycle that really blends the framebuffer colour already rules out
    // simple emulation, because its result feeds the second cycle. The second cycle does so only
    // if its weights can also overflow.
    if (computed == 2 && ((first.usesFramebufferColor && !first.passthrough) ||
                          (second.numeratorCanOverflow && second.usesFramebufferColor))) {
        analysis.simpleEmulation = false;
    }
    // An approximation is looked for only after simple emulation has failed over two computed
    // cycles; in other cases the field keeps its default.
    if (!analysis.simpleEmulation && computed == 2) {
        analysis.approximation = blenderApproximation(inputs[0], inputs[1]);
    }
    return analysis;
}

std::string imageFormatName(uint8_t format) {
    switch (format) {
        case 0:
            return "G_IM_FMT_RGBA";
        case 2:
            return "G_IM_FMT_CI";
        case 3:
            return "G_IM_FMT_IA";
        case 4:
            return "G_IM_FMT_I";
        default:
            return unknownName(format);
    }
}

std::string imageSizeName(uint8_t size) {
    constexpr std::array<std::string_view, 4> names = {"G_IM_SIZ_4b", "G_IM_SIZ_8b", "G_IM_SIZ_16b", "G_IM_SIZ_32b"};
    // Unlike the blender names, a value outside the table is not masked but printed, for example
    // "Unknown (7)".
    return size < names.size() ? std::string(names[size]) : unknownName(size);
}

std::string tileAddressingName(uint32_t addressing) {
    constexpr std::array<std::string_view, 4> names = {"G_TX_WRAP", "G_TX_MIRROR", "G_TX_CLAMP",
                                                       "G_TX_MIRROR | G_TX_CLAMP"};
    return addressing < names.size() ? std::string(names[addressing]) : unknownName(addressing);
}

}  // namespace Ulvo
