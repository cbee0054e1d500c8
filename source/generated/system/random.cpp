// The game's pseudo-random numbers: one 32-bit state word, seeded once by the main loop.
#include <bit>

#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

constexpr uint32_t random_seed = 0x8016B270;  // the last seed given
constexpr uint32_t random_state = 0x8016B274;

}  // namespace

// Seeds the generator with a0.
extern "C" void func_8007A3D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t seed = argument(rdram, ctx, 0);
    store_u32(rdram, random_seed, seed);
    store_u32(rdram, random_state, seed);
}

// The next pseudo-random word: state - (state rotated right by 1 XOR state). State 0 stays 0.
extern "C" void func_8007A408(uint8_t* rdram, recomp_context* ctx) {
    uint32_t state = load_u32(rdram, random_state);
    state -= std::rotr(state, 1) ^ state;
    store_u32(rdram, random_state, state);
    set_result(ctx, state);
}
