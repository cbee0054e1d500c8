// Which texels the colour combiner reads: the operand-to-input tables and the texture-use test
// per cycle type, on combine words packed the way G_SETCOMBINE lays out its fields.
#include <gtest/gtest.h>

#include "ulvo/combiner.h"

namespace combiner_test {

namespace {

using Ulvo::CombinerOperand;
using Ulvo::CombineWords;

// One cycle's selectors as the console names them: colour (a - b) * c + d, alpha likewise.
struct Cycle {
    // None of these is masked when packed, so a selector has to fit its field: 4 bits for a and b,
    // 5 for c, 3 for d and for the four alpha selectors.
    uint32_t a, b, c, d;
    uint32_t alphaA, alphaB, alphaC, alphaD;
};

// G_CCMUX and G_ACMUX values used below.
constexpr uint32_t texel0 = 1;
constexpr uint32_t texel1 = 2;
constexpr uint32_t shade = 4;
// Selector 8 stands for this input in the multiply field alone: the table below maps it to input 9
// there, but to the zero input 20 in sub A.
constexpr uint32_t texel0Alpha = 8;  // multiply only
constexpr uint32_t texel1Alpha = 9;  // multiply only

// Reads no texel anywhere: every operand zero.
constexpr Cycle nothing{15, 15, 31, 7, 7, 7, 7, 7};

// Takes the cycle by value and returns the changed copy, so the constant `nothing` stays as it is
// and calls can be nested to set several fields.
Cycle with(Cycle cycle, uint32_t Cycle::*field, uint32_t selector) {
    cycle.*field = selector;
    return cycle;
}

// The field layout of G_SETCOMBINE (first word with the opcode byte 0xFC).
CombineWords pack(const Cycle& first, const Cycle& second) {
    // The two cycles are interleaved over both words. For modulate, with a 1, c 4, alpha A 1 and
    // alpha C 4 in both cycles, the first cycle gives 0x100000 + 0x20000 + 0x1000 + 0x800 and the
    // second 0x20 + 4, which makes 0xFC121824.
    const uint32_t w0 = 0xFC000000u | (first.a << 20) | (first.c << 15) | (first.alphaA << 12) | (first.alphaC << 9) |
                        (second.a << 5) | second.c;
    // All the d, alpha B and alpha D fields lie in the low 18 bits, so a cycle pair that leaves
    // them at 7 ends in 0x3FFFF.
    const uint32_t w1 = (first.b << 28) | (second.b << 24) | (second.alphaA << 21) | (second.alphaC << 18) |
                        (first.d << 15) | (first.alphaB << 12) | (first.alphaD << 9) | (second.d << 6) |
                        (second.alphaB << 3) | second.alphaD;
    return {w0, w1};
}

// The cycle type sits in bits 20 and 21 of the second word: copy, 2, becomes 0x200000. The
// remaining mode bits stay zero.
Ulvo::OtherMode cycleType(uint32_t type) {
    return {0, type << 20};
}

constexpr uint32_t oneCycle = 0, twoCycle = 1, copyCycle = 2, fillCycle = 3;

// One selector number means different inputs in different operands: 7 becomes 16 in sub A, 17 in
// sub B, 8 in multiply and 20, the zero input, in add. A single shared table would therefore be
// wrong.
TEST(CombinerInputTest, SelectorsMapToUnifiedInputsPerOperand) {
    struct Case {
        CombinerOperand operand;
        uint32_t selector;
        uint32_t input;
    };
    const Case cases[] = {
        {CombinerOperand::SubA, 5, 5},       {CombinerOperand::SubA, 6, 19},      {CombinerOperand::SubA, 7, 16},
        {CombinerOperand::SubA, 8, 20},      {CombinerOperand::SubA, 15, 20},     {CombinerOperand::SubB, 0, 0},
        {CombinerOperand::SubB, 6, 6},       {CombinerOperand::SubB, 7, 17},      {CombinerOperand::SubB, 9, 20},
        {CombinerOperand::Multiply, 2, 2},   {CombinerOperand::Multiply, 6, 7},   {CombinerOperand::Multiply, 7, 8},
        {CombinerOperand::Multiply, 8, 9},   {CombinerOperand::Multiply, 14, 15}, {CombinerOperand::Multiply, 15, 18},
        {CombinerOperand::Multiply, 16, 20}, {CombinerOperand::Multiply, 31, 20}, {CombinerOperand::Add, 1, 1},
        {CombinerOperand::Add, 6, 19},       {CombinerOperand::Add, 7, 20},
    };
    // Indexed by the operand's numeric value, so the order must follow the enum: SubA, SubB,
    // Multiply, Add, counted from 0.
    uint32_t Cycle::*fields[] = {&Cycle::a, &Cycle::b, &Cycle::c, &Cycle::d};
    for (const Case& c : cases) {
        uint32_t Cycle::*field = fields[static_cast<uint32_t>(c.operand)];
        SCOPED_TRACE(testing::Message() << "operand " << static_cast<uint32_t>(c.operand) << " selector "
                                        << c.selector);
        // The same selector in either cycle's field, with the other cycle reading something else.
        const Cycle other = with(nothing, field, 3);
        // The last argument picks the cycle, false for the first and true for the second. No case
        // uses selector 3, so the two cycles' fields differ in each check.
        EXPECT_EQ(Ulvo::combinerInputOf(pack(with(nothing, field, c.selector), other), c.operand, false), c.input);
        EXPECT_EQ(Ulvo::combinerInputOf(pack(other, with(nothing, field, c.selector)), c.operand, true), c.input);
    }
}

TEST(CombinerInputTest, AlphaSelectorsOfSubtractAndAdd) {
    // Alpha inputs have their own numbering. Selectors 0 to 5 map to themselves, 6 and 7 jump to 8
    // and 9, so zero is 9 here, while 9 among the colour inputs is what multiply selector 8 gives.
    const uint32_t expected[8] = {0, 1, 2, 3, 4, 5, 8, 9};
    for (uint32_t selector = 0; selector < 8; ++selector) {
        EXPECT_EQ(Ulvo::alphaCombinerInputOf(selector), expected[selector]) << selector;
    }
}

TEST(CombinerUsesTextureTest, ByCycleType) {
    // G_CC_MODULATERGBA in both cycles, as games set it: 0xFC121824 0xFF33FFFF.
    const CombineWords modulate{0xFC121824u, 0xFF33FFFFu};
    // Ties pack() to a known pair of words before the cases rely on it; if the layout were wrong,
    // the ASSERT would end the test here instead of letting every case fail in a confusing way.
    ASSERT_EQ(pack(with(with(with(with(nothing, &Cycle::a, texel0), &Cycle::c, shade), &Cycle::alphaA, texel0),
                        &Cycle::alphaC, shade),
                   with(with(with(with(nothing, &Cycle::a, texel0), &Cycle::c, shade), &Cycle::alphaA, texel0),
                        &Cycle::alphaC, shade)),
              modulate);
    const CombineWords readsNothing = pack(nothing, nothing);
    const CombineWords secondReadsTexel1 = pack(nothing, with(nothing, &Cycle::a, texel1));
    const CombineWords firstReadsTexel1 = pack(with(nothing, &Cycle::c, texel1), nothing);
    const CombineWords firstReadsTexel0Alpha = pack(with(nothing, &Cycle::c, texel0Alpha), nothing);
    const CombineWords firstReadsTexel1AsAlpha = pack(with(nothing, &Cycle::alphaB, texel1), nothing);
    const CombineWords firstMultipliesTexel1Alpha = pack(with(nothing, &Cycle::c, texel1Alpha), nothing);
    // In sub A, selector 9 is zero, not texel 1 alpha; alpha multiply 0 is the LOD fraction.
    const CombineWords lookAlikes = pack(with(with(nothing, &Cycle::a, 9), &Cycle::alphaC, 0),
                                         with(with(nothing, &Cycle::a, 9), &Cycle::alphaC, 0));
    const CombineWords secondReadsTexel0AlphaAsAlpha = pack(nothing, with(nothing, &Cycle::alphaC, texel0));
    const CombineWords firstReadsTexel0 = pack(with(nothing, &Cycle::b, texel0), nothing);

    struct Case {
        const char* name;
        CombineWords combine;
        uint32_t cycle;
        // Decides which texture texel 1 belongs to in one-cycle mode. The two copy cases pass it
        // both ways and expect the same answer.
        bool oneCycleFlag;
        bool usesTexture0;
        bool usesTexture1;
    };
    // The same words give different answers by mode. secondReadsTexel1 uses texture 0 in two-cycle
    // mode, texture 0 in one-cycle mode with the flag false, and texture 1 with the flag true.
    // One-cycle mode looks at the second cycle's fields, so firstReadsTexel0 uses nothing there.
    const Case cases[] = {
        {"copy reads texel 0 only", modulate, copyCycle, false, true, false},
        {"copy whatever the words", readsNothing, copyCycle, true, true, false},
        {"fill reads none", modulate, fillCycle, true, false, false},
        {"two-cycle: texel 1 in the second cycle is texture 0", secondReadsTexel1, twoCycle, false, true, false},
        {"two-cycle: texel 1 in the first cycle", firstReadsTexel1, twoCycle, false, false, true},
        {"two-cycle: texel 0 alpha as colour", firstReadsTexel0Alpha, twoCycle, false, true, false},
        {"two-cycle: texel 1 in an alpha operand", firstReadsTexel1AsAlpha, twoCycle, false, false, true},
        {"two-cycle: texel 1 alpha by multiply", firstMultipliesTexel1Alpha, twoCycle, false, false, true},
        {"two-cycle: look-alike selectors", lookAlikes, twoCycle, false, false, false},
        {"one-cycle flag false: texel 1 counts as texture 0", secondReadsTexel1, oneCycle, false, true, false},
        {"one-cycle flag false: alpha texel 0", secondReadsTexel0AlphaAsAlpha, oneCycle, false, true, false},
        {"one-cycle flag true: texel 1 is texture 1", secondReadsTexel1, oneCycle, true, false, true},
        {"one-cycle reads the second cycle's fields", firstReadsTexel0, oneCycle, true, false, false},
        {"one-cycle flag false ignores the first cycle's fields", firstReadsTexel0, oneCycle, false, false, false},
        {"one-cycle modulate", modulate, oneCycle, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is the texture index. Both are asked for each case, so a texture
        // wrongly reported as used fails as surely as one that is missed.
        EXPECT_EQ(Ulvo::combinerUsesTexture(c.combine, cycleType(c.cycle), 0, c.oneCycleFlag), c.usesTexture0);
        EXPECT_EQ(Ulvo::combinerUsesTexture(c.combine, cycleType(c.cycle), 1, c.oneCycleFlag), c.usesTexture1);
    }
}

}  // namespace

}  // namespace combiner_test
