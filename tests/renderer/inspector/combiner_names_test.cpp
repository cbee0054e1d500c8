// The display processor's value names, combiner equations and the blender analysis.
#include "ulvo/combiner_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace combiner_names_test {

namespace {

using Ulvo::CombinerAlphaInput;
using Ulvo::CombinerColorInput;

// Combine words with the given selectors in one cycle's fields, every other bit as given.
struct CombineWords {
    // Carries the a and c selectors of both colour cycles and of the first alpha cycle, in bits 0
    // to 23. The upper eight bits belong to no selector.
    uint32_t low = 0;
    // Carries the b and d selectors of both colour cycles and of the first alpha cycle, plus all
    // four selectors of the second alpha cycle. Together these fields fill the 32 bits without
    // overlapping.
    uint32_t high = 0;
};

// Replaces one bit field and leaves the rest of the word alone, so fields can be written in any
// order and rewritten. With word 0xFF, first 4, count 2 and value 1, the mask is 0x30 and the
// result is 0xDF. A value too wide for the field loses its upper bits instead of spilling into the
// neighbour. The count has to stay below 32, since shifting a 32-bit one by 32 is undefined.
void put(uint32_t& word, uint32_t first, uint32_t count, uint32_t value) {
    const uint32_t mask = ((1u << count) - 1) << first;
    word = (word & ~mask) | ((value << first) & mask);
}

// Writes the four colour selectors of one cycle on top of the words passed in. Because the two
// cycles use separate bits, calls can be nested to fill both, and an alphaSelectors result can be
// passed in just as well.
CombineWords colorSelectors(uint32_t cycle, uint32_t a, uint32_t b, uint32_t c, uint32_t d, CombineWords words = {}) {
    if (cycle == 0) {
        // Selectors 1, 15, 4, 7 in cycle 0 give low 0x120000 (1 << 20 and 4 << 15) and high
        // 0xF0038000 (15 << 28 and 7 << 15).
        put(words.low, 20, 4, a);
        put(words.high, 28, 4, b);
        put(words.low, 15, 5, c);
        put(words.high, 15, 3, d);
    } else {
        put(words.low, 5, 4, a);
        put(words.high, 24, 4, b);
        put(words.low, 0, 5, c);
        put(words.high, 6, 3, d);
    }
    return words;
}

// The alpha counterpart of colorSelectors. All its fields are three bits wide, so selectors run
// from 0 to 7.
CombineWords alphaSelectors(uint32_t cycle, uint32_t a, uint32_t b, uint32_t c, uint32_t d, CombineWords words = {}) {
    if (cycle == 0) {
        put(words.low, 12, 3, a);
        put(words.high, 12, 3, b);
        put(words.low, 9, 3, c);
        put(words.high, 9, 3, d);
    } else {
        // Unlike the first cycle, the second keeps all four alpha selectors in the high word. A
        // reader that looked for a or c in the low word would pick up colour bits.
        put(words.high, 21, 3, a);
        put(words.high, 3, 3, b);
        put(words.high, 18, 3, c);
        put(words.high, 0, 3, d);
    }
    return words;
}

TEST(CombinerNames, InputNamesAndUnknownValues) {
    // Each row casts one number to both enums, although they have different lengths: the alpha
    // names end at 9 and the colour names at 20. The rows for 10 and 21 sit just past those ends,
    // and 0xFFFFFFFF checks that a value far outside still gets the unknown name.
    const struct {
        uint32_t value;
        const char* color;
        const char* alpha;
    } cases[] = {
        {0, "C_COMBINED", "A_COMBINED"},
        {1, "C_TEXEL0", "A_TEXEL0"},
        {5, "C_ENVIRONMENT", "A_ENVIRONMENT"},
        {6, "C_KEY_CENTER", "A_LOD_FRACTION"},
        {7, "C_KEY_SCALE", "A_PRIM_LOD_FRAC"},
        {8, "C_COMBINED_ALPHA", "A_ONE"},
        {9, "C_TEXEL0_ALPHA", "A_ZERO"},
        {10, "C_TEXEL1_ALPHA", "A_UNKNOWN"},
        {13, "C_ENV_ALPHA", "A_UNKNOWN"},
        {15, "C_PRIM_LOD_FRAC", "A_UNKNOWN"},
        {16, "C_NOISE", "A_UNKNOWN"},
        {18, "C_K5", "A_UNKNOWN"},
        {19, "C_ONE", "A_UNKNOWN"},
        {20, "C_ZERO", "A_UNKNOWN"},
        {21, "C_UNKNOWN", "A_UNKNOWN"},
        {0xFFFFFFFF, "C_UNKNOWN", "A_UNKNOWN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ulvo::combinerColorInputName(static_cast<CombinerColorInput>(c.value)), c.color) << c.value;
        EXPECT_EQ(Ulvo::combinerAlphaInputName(static_cast<CombinerAlphaInput>(c.value)), c.alpha) << c.value;
    }
}

// Every selector of every colour slot against the selector table.
TEST(CombinerNames, ColorSelectorsPickTheirInputs) {
    using I = CombinerColorInput;
    // The multiply slot's inputs for selectors 6 to 15, looked up as selector - 6: selector 6 is
    // KeyScale, selector 15 is K5.
    const I mulHigh[] = {I::KeyScale,   I::CombinedAlpha, I::Texel0Alpha, I::Texel1Alpha, I::PrimitiveAlpha,
                         I::ShadeAlpha, I::EnvAlpha,      I::LodFraction, I::PrimLodFrac, I::K5};
    // The multiply slot is five bits wide and sets the loop's range. The narrower slots are
    // checked only for selectors that fit their fields: below 16 for the two subtraction slots and
    // below 8 for the add slot.
    for (uint32_t selector = 0; selector < 32; selector++) {
        SCOPED_TRACE(selector);
        // Selectors 0 to 5 equal the enum values of their inputs, so the cast is the expected
        // result there. From 6 on the numbering differs by slot, and the cast is no longer used.
        const I low = static_cast<I>(selector);
        if (selector <= 5) {
            EXPECT_EQ(Ulvo::colorSubAInput(selector), low);
            EXPECT_EQ(Ulvo::colorSubBInput(selector), low);
            EXPECT_EQ(Ulvo::colorMulInput(selector), low);
            EXPECT_EQ(Ulvo::colorAddInput(selector), low);
            continue;
        }
        if (selector < 16) {
            // The two subtraction slots differ only at 6 and 7: One and Noise for A, KeyCenter and
            // K4 for B. From 8 to 15 both give Zero.
            const I subA = selector == 6 ? I::One : selector == 7 ? I::Noise : I::Zero;
            const I subB = selector == 6 ? I::KeyCenter : selector == 7 ? I::K4 : I::Zero;
            EXPECT_EQ(Ulvo::colorSubAInput(selector), subA);
            EXPECT_EQ(Ulvo::colorSubBInput(selector), subB);
            EXPECT_EQ(Ulvo::colorMulInput(selector), mulHigh[selector - 6]);
        } else {
            EXPECT_EQ(Ulvo::colorMulInput(selector), I::Zero);
        }
        // Reached with selector 6 or 7 only, because smaller ones have left through the continue:
        // 6 adds One and 7 adds Zero.
        if (selector < 8) {
            EXPECT_EQ(Ulvo::colorAddInput(selector), selector == 6 ? I::One : I::Zero);
        }
    }
}

TEST(CombinerNames, AlphaSelectorsPickTheirInputs) {
    using I = CombinerAlphaInput;
    // Shared by both subtraction slots and the add slot, with the selector as the index.
    const I others[] = {I::Combined, I::Texel0, I::Texel1, I::Primitive, I::Shade, I::Environment, I::One, I::Zero};
    // Differs from the table above at two places: selector 0 is LodFraction instead of Combined,
    // and selector 6 is PrimLodFrac instead of One.
    const I multiply[] = {I::LodFraction, I::Texel0,      I::Texel1,      I::Primitive,
                          I::Shade,       I::Environment, I::PrimLodFrac, I::Zero};
    for (uint32_t selector = 0; selector < 8; selector++) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(Ulvo::alphaSubAInput(selector), others[selector]);
        EXPECT_EQ(Ulvo::alphaSubBInput(selector), others[selector]);
        EXPECT_EQ(Ulvo::alphaAddInput(selector), others[selector]);
        EXPECT_EQ(Ulvo::alphaMulInput(selector), multiply[selector]);
    }
}

// Each cycle reads only its own fields: the other cycle's selectors are set to something else.
TEST(CombinerNames, FormulasOfBothCycles) {
    // The number in brackets is the raw selector, not the enum value: C_ONE(6) has selector 6
    // although One is value 19. This keeps selectors with the same input apart, as in C_ZERO(15)
    // and C_ZERO(7). Rows that set only colour leave every alpha field 0, which reads as
    // A_COMBINED(0) in three slots but A_LOD_FRACTION(0) in the multiply slot.
    const struct {
        CombineWords words;
        uint32_t cycle;
        const char* color;
        const char* alpha;
    } cases[] = {
        {colorSelectors(0, 1, 15, 4, 7, colorSelectors(1, 3, 2, 9, 6)), 0,
         "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)",
         "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)"},
        {colorSelectors(1, 1, 15, 4, 7, colorSelectors(0, 3, 2, 9, 6)), 1,
         "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)",
         "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)"},
        {colorSelectors(0, 6, 6, 6, 6), 0, "(C_ONE(6) - C_KEY_CENTER(6)) * C_KEY_SCALE(6) + C_ONE(6)",
         "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)"},
        {colorSelectors(1, 7, 7, 15, 5), 1, "(C_NOISE(7) - C_K4(7)) * C_K5(15) + C_ENVIRONMENT(5)",
         "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)"},
        {alphaSelectors(0, 1, 7, 6, 3, alphaSelectors(1, 4, 4, 4, 4)), 0,
         "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)",
         "(A_TEXEL0(1) - A_ZERO(7)) * A_PRIM_LOD_FRAC(6) + A_PRIMITIVE(3)"},
        {alphaSelectors(1, 6, 5, 0, 7, alphaSelectors(0, 4, 4, 4, 4)), 1,
         "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED(0) + C_COMBINED(0)",
         "(A_ONE(6) - A_ENVIRONMENT(5)) * A_LOD_FRACTION(0) + A_ZERO(7)"},
        // Every bit set: the widest selector of each field.
        {{0xFFFFFFFF, 0xFFFFFFFF},
         0,
         "(C_ZERO(15) - C_ZERO(15)) * C_ZERO(31) + C_ZERO(7)",
         "(A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_ZERO(7)"},
        {{0xFFFFFFFF, 0xFFFFFFFF},
         1,
         "(C_ZERO(15) - C_ZERO(15)) * C_ZERO(31) + C_ZERO(7)",
         "(A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_ZERO(7)"},
    };
    // Both formulas are checked for every row, so a colour row also proves that colour bits do not
    // leak into the alpha formula, and the other way round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        EXPECT_EQ(Ulvo::combinerColorFormula(c.words.low, c.words.high, c.cycle), c.color);
        EXPECT_EQ(Ulvo::combinerAlphaFormula(c.words.low, c.words.high, c.cycle), c.alpha);
    }
}

TEST(CombinerNames, MultiplySelectorsBeyondTheInputsShowZeroWithTheirNumber) {
    // Selectors 16 to 31 need the fifth bit of the multiply field. A reader taking four bits would
    // turn 16 into 0 and print C_COMBINED(0) here.
    for (uint32_t cycle = 0; cycle < 2; cycle++) {
        for (uint32_t selector = 16; selector < 32; selector++) {
            const CombineWords words = colorSelectors(cycle, 1, 1, selector, 1);
            const std::string expected =
                "(C_TEXEL0(1) - C_TEXEL0(1)) * C_ZERO(" + std::to_string(selector) + ") + C_TEXEL0(1)";
            EXPECT_EQ(Ulvo::combinerColorFormula(words.low, words.high, cycle), expected);
        }
    }
}

// Other mode with the blender inputs of both cycles, the cycle type and force blend.
uint64_t otherMode(uint32_t cycleType, bool forceBlend, Ulvo::BlenderInputs first, Ulvo::BlenderInputs second) {
    // Force blend is bit 14 of the low word, clear of the blender selectors, which occupy bits 16
    // to 31.
    uint32_t low = forceBlend ? 1u << 14 : 0;
    // Each first-cycle selector sits two bits above the same selector of the second cycle: P at 30
    // and 28, A at 26 and 24, M at 22 and 20, B at 18 and 16.
    put(low, 30, 2, first.p);
    put(low, 26, 2, first.a);
    put(low, 22, 2, first.m);
    put(low, 18, 2, first.b);
    put(low, 28, 2, second.p);
    put(low, 24, 2, second.a);
    put(low, 20, 2, second.m);
    put(low, 16, 2, second.b);
    // The cycle type takes bits 20 and 21 of the high word. It is shifted there as 32 bits and
    // widened before the move by 32, which would be undefined on a 32-bit value. Type 1 gives a
    // high word of 0x100000.
    return (uint64_t{cycleType << 20} << 32) | low;
}

TEST(CombinerNames, BlenderInputsOfEachCycle) {
    // The selectors differ within each cycle and between the cycles at every position, so a
    // swapped field or cycle shows. The low word comes out as 0x6BC10000.
    const uint64_t mode = otherMode(1, false, {1, 2, 3, 0}, {2, 3, 0, 1});
    // The cast drops the high word; blenderInputs needs only the selectors in the low one.
    const Ulvo::BlenderInputs first = Ulvo::blenderInputs(static_cast<uint32_t>(mode), 0);
    const Ulvo::BlenderInputs second = Ulvo::blenderInputs(static_cast<uint32_t>(mode), 1);
    EXPECT_EQ((std::array{first.p, first.a, first.m, first.b}), (std::array{1u, 2u, 3u, 0u}));
    EXPECT_EQ((std::array{second.p, second.a, second.m, second.b}), (std::array{2u, 3u, 0u, 1u}));
    // P and M share the colour names, while A and B have separate tables: value 0 is CC_ALPHA for
    // A but ONE_MINUS_A for B. Only value 3 means ZERO in both.
    const char* colors[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
    const char* alphas[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
    const char* oneMinus[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
    for (uint32_t value = 0; value < 4; value++) {
        EXPECT_EQ(Ulvo::blenderColorInputName(value), colors[value]);
        EXPECT_EQ(Ulvo::blenderAlphaInputName(value), alphas[value]);
        EXPECT_EQ(Ulvo::blenderOneMinusInputName(value), oneMinus[value]);
    }
}

TEST(CombinerNames, BlenderCycles) {
    // Type 0 uses one blender cycle, type 1 uses two, and types 2 and 3 use none. Without force
    // blend the last used cycle is not computed, so type 1 drops from 2 to 1 and type 0 from 1 to
    // 0. With no cycle used, the count stays at 0 and does not wrap below it.
    const struct {
        uint32_t cycleType;
        bool forceBlend;
        uint32_t used;
        uint32_t computed;
    } cases[] = {
        {0, false, 1, 0}, {0, true, 1, 1}, {1, false, 2, 1}, {1, true, 2, 2},
        {2, false, 0, 0}, {2, true, 0, 0}, {3, false, 0, 0}, {3, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cycleType << " force " << c.forceBlend);
        // The selectors are left at zero because the counts depend only on the cycle type and
        // force blend.
        const uint64_t mode = otherMode(c.cycleType, c.forceBlend, {}, {});
        // The cycle type alone decides how many cycles are used, so the high word is enough. The
        // computed count below needs the whole mode, as force blend is in the low word.
        EXPECT_EQ(Ulvo::blenderCyclesUsed(static_cast<uint32_t>(mode >> 32)), c.used);
        EXPECT_EQ(Ulvo::blenderCyclesComputed(mode), c.computed);
    }
}

struct BlenderCase {
    const char* name;
    uint64_t mode;
    // In this and the next two arrays, index 0 is the first cycle and index 1 the second. An empty
    // {} in a row means false for both.
    bool passthrough[2];
    bool overflow[2];
    bool framebuffer[2];
    // False in the rows where the framebuffer is read and a computed cycle can overflow, and in
    // those where both cycles blend with the framebuffer.
    bool simple;
    // 0 where no approximation applies; 1 and 2 occur only in rows whose two cycles both blend
    // over the framebuffer.
    uint32_t approximation;
};

TEST(CombinerNames, BlenderAnalysis) {
    // Selectors are in the order P, A, M, B, and the blend is P * A + M * B. {0, 0, 1, 0} is
    // therefore CC * CC_ALPHA + FB * (1 - CC_ALPHA). A cycle passes a colour through when A is
    // ZERO, B is ZERO, or P equals M with B as 1 - A. Framebuffer use goes by the selectors alone:
    // "B zero" still reports it although M is multiplied by zero. With B as ONE the factors can
    // add up to 2, which is the overflow. In the last row the read and the overflow are in
    // different cycles, and that is enough to rule out simple emulation.
    const BlenderCase cases[] = {
        // One cycle without force blend computes nothing: every flag stays false.
        {"one cycle", otherMode(0, false, {1, 0, 0, 1}, {1, 0, 0, 1}), {}, {}, {}, true, 0},
        {"copy", otherMode(2, true, {1, 0, 0, 1}, {1, 0, 0, 1}), {}, {}, {}, true, 0},
        {"fill", otherMode(3, true, {1, 0, 0, 1}, {1, 0, 0, 1}), {}, {}, {}, true, 0},
        // Usual alpha blending: CC * A + FB * (1 - A).
        {"alpha blend", otherMode(0, true, {0, 0, 1, 0}, {}), {false, false}, {}, {true, false}, true, 0},
        {"A zero", otherMode(0, true, {1, 3, 1, 1}, {}), {true, false}, {}, {true, false}, true, 0},
        {"B zero", otherMode(0, true, {2, 0, 1, 3}, {}), {true, false}, {}, {true, false}, true, 0},
        {"P equals M", otherMode(0, true, {2, 1, 2, 0}, {}), {true, false}, {}, {}, true, 0},
        // B is not 1 - A: the numerator can exceed one, and reading the framebuffer breaks it.
        {"overflow with framebuffer", otherMode(0, true, {0, 0, 1, 2}, {}), {}, {true, false}, {true, false}, false, 0},
        {"overflow without framebuffer", otherMode(0, true, {0, 0, 2, 2}, {}), {}, {true, false}, {}, true, 0},
        // The second cycle is not computed without force blend: its framebuffer use is not seen.
        {"two cycles, one computed", otherMode(1, false, {0, 0, 1, 0}, {0, 0, 1, 2}), {}, {}, {true, false}, true, 0},
        {"first cycle passthrough reads framebuffer",
         otherMode(1, true, {1, 3, 1, 0}, {0, 0, 0, 0}),
         {true, true},
         {},
         {true, false},
         true,
         0},
        {"second cycle overflows on framebuffer",
         otherMode(1, true, {0, 0, 0, 0}, {1, 1, 0, 1}),
         {true, false},
         {false, true},
         {false, true},
         false,
         0},
        {"approximation 1", otherMode(1, true, {0, 0, 1, 0}, {0, 0, 1, 0}), {}, {}, {true, true}, false, 1},
        {"approximation 2, blend colour",
         otherMode(1, true, {2, 1, 1, 0}, {0, 2, 1, 0}),
         {},
         {},
         {true, true},
         false,
         2},
        {"approximation 2, fog colour", otherMode(1, true, {3, 0, 1, 0}, {0, 0, 1, 0}), {}, {}, {true, true}, false, 2},
        {"approximation 2, first alpha",
         otherMode(1, true, {0, 2, 1, 0}, {0, 0, 1, 0}),
         {},
         {},
         {true, true},
         false,
         2},
        {"approximation 2, second alpha",
         otherMode(1, true, {0, 0, 1, 0}, {0, 1, 1, 0}),
         {},
         {},
         {true, true},
         false,
         2},
        {"no approximation for a framebuffer first P",
         otherMode(1, true, {1, 0, 1, 0}, {0, 0, 1, 0}),
         {true, false},
         {},
         {true, true},
         true,
         0},
        {"no approximation when the second M is not the framebuffer",
         otherMode(1, true, {0, 0, 1, 0}, {0, 0, 2, 2}),
         {},
         {false, true},
         {true, false},
         false,
         0},
    };
    for (const BlenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Ulvo::BlenderAnalysis analysis = Ulvo::analyzeBlender(c.mode);
        // Both cycles are checked even when only one is computed, so flags of an uncomputed cycle
        // have to be false and not merely ignored.
        for (int cycle = 0; cycle < 2; cycle++) {
            EXPECT_EQ(analysis.cycles[cycle].passthrough, c.passthrough[cycle]) << cycle;
            EXPECT_EQ(analysis.cycles[cycle].numeratorCanOverflow, c.overflow[cycle]) << cycle;
            EXPECT_EQ(analysis.cycles[cycle].usesFramebufferColor, c.framebuffer[cycle]) << cycle;
        }
        EXPECT_EQ(analysis.simpleEmulation, c.simple);
        EXPECT_EQ(analysis.approximation, c.approximation);
    }
}

TEST(CombinerNames, ImageAndTileNames) {
    // Format 1 is a gap inside the known range, so a plain upper bound would not be enough.
    // Addressing is a pair of flags: 1 mirrors, 2 clamps and 3 joins both names, with 0 shown as
    // wrap.
    const struct {
        // Eight bits wide, which makes 255 the largest input. The unknown names have to print it
        // as a number; streamed as a character it would not read "255".
        uint8_t value;
        const char* format;
        const char* size;
        const char* addressing;
    } cases[] = {
        {0, "G_IM_FMT_RGBA", "G_IM_SIZ_4b", "G_TX_WRAP"},
        {1, "Unknown (1)", "G_IM_SIZ_8b", "G_TX_MIRROR"},
        {2, "G_IM_FMT_CI", "G_IM_SIZ_16b", "G_TX_CLAMP"},
        {3, "G_IM_FMT_IA", "G_IM_SIZ_32b", "G_TX_MIRROR | G_TX_CLAMP"},
        {4, "G_IM_FMT_I", "Unknown (4)", "Unknown (4)"},
        {5, "Unknown (5)", "Unknown (5)", "Unknown (5)"},
        {255, "Unknown (255)", "Unknown (255)", "Unknown (255)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ulvo::imageFormatName(c.value), c.format);
        EXPECT_EQ(Ulvo::imageSizeName(c.value), c.size);
        EXPECT_EQ(Ulvo::tileAddressingName(c.value), c.addressing);
    }
}

}  // namespace

}  // namespace combiner_names_test
