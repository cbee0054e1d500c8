/*
 * Translates the packed colour combiner words into input numbers and answers whether a draw reads
 * a given texture. Selectors are cut from the two words per operand and cycle, then mapped to the
 * shared input numbering, because one selector value means different inputs for different
 * operands. combinerUsesTexture builds on that mapping, looking at the cycle type first, since it
 * decides which cycle's fields count and which texture a texel input stands for.
 */
#include "ulvo/combiner.h"

namespace Ulvo {
namespace {

enum CycleType : uint32_t {
    oneCycleType = 0,
    twoCycleType = 1,
    copyCycleType = 2,
    fillCycleType = 3
};

// count must stay below 32, or the shift that builds the mask is undefined.
uint32_t bits(uint32_t word, uint32_t first, uint32_t count) {
    return (word >> first) & ((1u << count) - 1u);
}

// The selector of a colour operand in the first or second cycle.
uint32_t colorSelector(const CombineWords& c, CombinerOperand operand, bool secondCycle) {
    // Field widths differ, four bits for SubA and SubB, five for Multiply and three for Add, so
    // the selectors for zero differ too: 15, 31 and 7 all end as Zero in combinerInputOf.
    switch (operand) {
        case CombinerOperand::SubA:
            return secondCycle ? bits(c[0], 5, 4) : bits(c[0], 20, 4);
        case CombinerOperand::SubB:
            return secondCycle ? bits(c[1], 24, 4) : bits(c[1], 28, 4);
        case CombinerOperand::Multiply:
            return secondCycle ? bits(c[0], 0, 5) : bits(c[0], 15, 5);
        case CombinerOperand::Add:
            return secondCycle ? bits(c[1], 6, 3) : bits(c[1], 15, 3);
    }
    return 0;
}

// The selector of an alpha operand in the first or second cycle.
uint32_t alphaSelector(const CombineWords& c, CombinerOperand operand, bool secondCycle) {
    // All alpha fields are three bits wide, but the first cycle's SubA and Multiply sit in word 0
    // while the second cycle's fields are all in word 1.
    switch (operand) {
        case CombinerOperand::SubA:
            return secondCycle ? bits(c[1], 21, 3) : bits(c[0], 12, 3);
        case CombinerOperand::SubB:
            return secondCycle ? bits(c[1], 3, 3) : bits(c[1], 12, 3);
        case CombinerOperand::Multiply:
            return secondCycle ? bits(c[1], 18, 3) : bits(c[0], 9, 3);
        case CombinerOperand::Add:
            return secondCycle ? bits(c[1], 0, 3) : bits(c[1], 9, 3);
    }
    return 0;
}

// The multiplier needs its own mapping: 0 and 6 select LOD fractions here, while for the other
// alpha operands 0 passes through and 6 is One.
uint32_t alphaMultiplyInputOf(uint32_t selector) {
    switch (selector) {
        case 0:
            return AlphaCombinerInput::LODFraction;
        case 6:
            return AlphaCombinerInput::PrimLODFraction;
        case 7:
            return AlphaCombinerInput::Zero;
        default:
            return selector;
    }
}

uint32_t alphaInputOf(const CombineWords& combine, CombinerOperand operand, bool secondCycle) {
    const uint32_t selector = alphaSelector(combine, operand, secondCycle);
    return operand == CombinerOperand::Multiply ? alphaMultiplyInputOf(selector) : alphaCombinerInputOf(selector);
}

constexpr CombinerOperand operands[] = {CombinerOperand::SubA, CombinerOperand::SubB, CombinerOperand::Multiply,
                                        CombinerOperand::Add};

// Whether one cycle's fields read texel x, as colour, as colour alpha or as alpha.
bool cycleReadsTexel(const CombineWords& combine, bool secondCycleFields, uint32_t x) {
    // x must be 0 or 1, and the sums rely on texel 1's inputs being numbered right after texel
    // 0's. A texel counts as read even where the rest of the equation would cancel it.
    for (CombinerOperand operand : operands) {
        const uint32_t input = combinerInputOf(combine, operand, secondCycleFields);
        if (input == CombinerInput::Texel0 + x || input == CombinerInput::Texel0Alpha + x) {
            return true;
        }
    }
    for (CombinerOperand operand : operands) {
        if (alphaInputOf(combine, operand, secondCycleFields) == AlphaCombinerInput::Texel0 + x) {
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t combinerInputOf(const CombineWords& combine, CombinerOperand operand, bool secondCycle) {
    const uint32_t selector = colorSelector(combine, operand, secondCycle);
    // Selectors 0 to 5 mean the same for all four operands, so only higher ones need the operand.
    if (selector <= 5) {
        return selector;
    }
    switch (operand) {
        case CombinerOperand::SubA:
            return selector == 6 ? CombinerInput::One : selector == 7 ? CombinerInput::Noise : CombinerInput::Zero;
        case CombinerOperand::SubB:
            return selector == 6 ? CombinerInput::KeyCenter : selector == 7 ? CombinerInput::K4 : CombinerInput::Zero;
        case CombinerOperand::Multiply:
            if (selector == 6) {
                return CombinerInput::KeyScale;
            }
            // These move up by one to fit the shared numbering, so selector 8 becomes input 9.
            // Selector 6 must be taken out before this test.
            if (selector <= 14) {
                return selector + 1;  // 7 combined alpha .. 14 primitive LOD fraction
            }
            return selector == 15 ? CombinerInput::K5 : CombinerInput::Zero;
        case CombinerOperand::Add:
            return selector == 6 ? CombinerInput::One : CombinerInput::Zero;
    }
    return CombinerInput::Zero;
}

uint32_t alphaCombinerInputOf(uint32_t selector) {
    switch (selector) {
        case 6:
            return AlphaCombinerInput::One;
        case 7:
            return AlphaCombinerInput::Zero;
        default:
            return selector;
    }
}

// t must be 0 or 1, as the two-cycle case computes 1 - t on an unsigned value.
bool combinerUsesTexture(const CombineWords& combine, const OtherMode& otherMode, uint32_t t, bool oneCycle) {
    switch ((otherMode.high >> 20) & 3u) {
        case copyCycleType:
            // Copy mode bypasses the combiner, so its words are not consulted.
            return t == 0;
        case fillCycleType:
            return false;
        case twoCycleType:
            // In the second cycle the texel inputs name the other texel.
            return cycleReadsTexel(combine, false, t) || cycleReadsTexel(combine, true, 1 - t);
        case oneCycleType:
        default:
            break;
    }
    if (oneCycle) {
        // One-cycle mode takes its settings from the second cycle's fields, hence the true here
        // and below.
        return cycleReadsTexel(combine, true, t);
    }
    // Either texel read in one-cycle mode is served from texture 0.
    return t == 0 && (cycleReadsTexel(combine, true, 0) || cycleReadsTexel(combine, true, 1));
}

}  // namespace Ulvo
