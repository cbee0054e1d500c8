/*
 * Decides from the low other-mode word and the cycle type whether a blender setup depends on the
 * colour in memory in ways that rule out the fast path. analyseBlender unpacks both cycles, clears
 * usable where memory is mixed in, then gives some of those refused two-cycle setups a mode
 * number. Fields it does not set keep their defaults.
 */
#include "ulvo/blender_fast_path.h"

namespace Ulvo {
namespace {

constexpr uint32_t forceBlendBit = 1u << 14;

// One cycle's blender inputs, with the console's codes.
struct BlenderCycle {
    uint32_t p = 0;  // 0 input colour, 1 memory colour, 2 blend colour, 3 fog colour
    uint32_t a = 0;  // 0 input alpha, 1 fog alpha, 2 shade alpha, 3 zero
    uint32_t m = 0;  // as p
    uint32_t b = 0;  // 0 one minus A, 1 memory alpha, 2 one, 3 zero

    bool passThrough() const {
        // With m equal to p and b as one minus A, the weights add up to one and p comes out
        // unchanged.
        return a == 3 || b == 3 || (m == p && b == 0);
    }
    bool memoryAlpha() const {
        // True for b of 1 and 2 alike; 3 already counts as a pass-through.
        return b != 0 && !passThrough();
    }
    bool memoryColor() const {
        return p == 1 || m == 1;
    }
};

BlenderCycle blenderCycle(uint32_t otherModeL, uint32_t cycle) {
    // First-cycle fields lie two bits above their second-cycle twins: p is at bit 30 against 28.
    const uint32_t shift = cycle == 0 ? 2 : 0;
    return {(otherModeL >> (28 + shift)) & 3, (otherModeL >> (24 + shift)) & 3, (otherModeL >> (20 + shift)) & 3,
            (otherModeL >> (16 + shift)) & 3};
}

uint32_t analysedCycles(uint32_t cycles, uint32_t otherModeL) {
    if ((otherModeL & forceBlendBit) != 0) {
        return cycles;
    }
    // Without force blend the last cycle is not counted: two become one, one becomes none.
    return cycles > 0 ? cycles - 1 : 0;
}

}  // namespace

BlenderFastPath analyseBlender(uint32_t otherModeL, uint32_t cycleType) {
    const uint32_t cycles = cycleType == 1 ? 2 : (cycleType == 0 ? 1 : 0);
    const uint32_t n = analysedCycles(cycles, otherModeL);
    const BlenderCycle first = blenderCycle(otherModeL, 0);
    const BlenderCycle second = blenderCycle(otherModeL, 1);
    BlenderFastPath result;
    if (first.memoryAlpha() && first.memoryColor()) {
        result.usable = false;
        if (n != 2) {
            return result;
        }
    } else if (n == 2 &&
               ((first.memoryColor() && !first.passThrough()) || (second.memoryAlpha() && second.memoryColor()))) {
        result.usable = false;
    } else {
        return result;
    }
    const bool secondBlendsMemory = second.p == 0 && second.m == 1 && second.b == 0;
    // Both tests need first.b to be 0. For example, 0x00504000 with cycle type 1 has m = 1 in both
    // cycles and all else 0, giving mode 1.
    if (first.p == 0 && first.m == 1 && first.a == 0 && first.b == 0 && secondBlendsMemory) {
        result.mode = second.a == 0 ? 1 : 2;
    } else if (first.m == 1 && (first.p == 2 || first.p == 3 || (first.p == 0 && first.a != 0)) && first.b == 0 &&
               secondBlendsMemory) {
        result.mode = 2;
    }
    return result;
}

}  // namespace Ulvo
