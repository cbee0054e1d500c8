// The game's four random generators, each on its own state word of the game's data (never
// seeded: every run starts from the data image's values): two linear congruential ones that
// return the raw state, and two quadratic ones scaled to a float or an integer limit.
#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

constexpr uint32_t first_congruential_state = 0x800A8650;
constexpr uint32_t second_congruential_state = 0x800A8654;
constexpr uint32_t float_quadratic_state = 0x800A8658;
constexpr uint32_t integer_quadratic_state = 0x800A865C;

constexpr uint32_t first_multiplier = 0x3196D0BD;
constexpr uint32_t second_multiplier = 0x2C2277A1;

constexpr uint32_t float_scale = 0x80098FE8;    // float: 30-bit state to a fraction
constexpr uint32_t integer_scale = 0x80098FF8;  // float

// state times the multiplier plus 1, modulo 2^32; stored back and returned.
uint32_t congruential_step(uint8_t* rdram, uint32_t state_address, uint32_t multiplier) {
    uint32_t state = load_u32(rdram, state_address) * multiplier + 1;
    store_u32(rdram, state_address, state);
    return state;
}

// ((4s + 2)(4s + 3) mod 2^32) >> 2, always below 2^30 (bits 30 and 31 of s drop out of 4s);
// stored back and returned.
uint32_t quadratic_step(uint8_t* rdram, uint32_t state_address) {
    uint32_t state = load_u32(rdram, state_address);
    state = ((4 * state + 2) * (4 * state + 3)) >> 2;
    store_u32(rdram, state_address, state);
    return state;
}

// The fraction of the new quadratic state, single precision.
float quadratic_fraction(uint8_t* rdram, uint32_t state_address, uint32_t scale) {
    uint32_t state = quadratic_step(rdram, state_address);
    return cvt_s_w(static_cast<int32_t>(state)) * load_f32(rdram, scale);
}

}  // namespace

// The next state of the first congruential generator, in v0.
extern "C" void func_80041730(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, congruential_step(rdram, first_congruential_state, first_multiplier));
}

// The next state of the second congruential generator, in v0.
extern "C" void func_80041754(uint8_t* rdram, recomp_context* ctx) {
    set_result(ctx, congruential_step(rdram, second_congruential_state, second_multiplier));
}

// A random float in [0, f12) in f0: the state's fraction times the limit.
extern "C" void func_80041778(uint8_t* rdram, recomp_context* ctx) {
    auto [limit] = read_arguments<float>(rdram, ctx);
    set_result_f32(ctx, quadratic_fraction(rdram, float_quadratic_state, float_scale) * limit);
}

// A random integer in [0, a0) in v0 (in (a0, 0] for a negative limit): the limit times the
// state's fraction, truncated toward zero.
extern "C" void func_800417D4(uint8_t* rdram, recomp_context* ctx) {
    int32_t limit = static_cast<int32_t>(argument(rdram, ctx, 0));
    float fraction = quadratic_fraction(rdram, integer_quadratic_state, integer_scale);
    set_result(ctx, static_cast<uint32_t>(trunc_w_s(cvt_s_w(limit) * fraction)));
}
