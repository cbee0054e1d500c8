// Effect script steps that set the emitter settings the next shape emitters read: the heading,
// pitch and motion, a random tail, the tail from the effect's extent, the spin angles, and a
// random jitter of the heading, pitch and speed. Each is reached only through a script step:
// a0 the effect object, a1..a3 the step's three words; every one advances (v0 = 1). hi(word)
// is its upper halfword, lo(word) its lower one.
#include <cstdint>

#include "generated/routines.h"
#include "math/random_calls.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "triggers/effect_layout.h"
#include "triggers/emitter_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::random_float;
using generated::oslib::unsigned_word_to_float;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t motion_divisor = 0x800972D0;        // float
constexpr uint32_t gravity_divisor = 0x800972E0;       // float
constexpr uint32_t tail_random_limit = 0x800972E4;     // float
constexpr uint32_t tail_factor = 0x800972F0;           // float
constexpr uint32_t tail_random_base = 0x800972F8;      // double
constexpr uint32_t spin_factor = 0x80097338;           // double
constexpr uint32_t speed_jitter_divisor = 0x80097348;  // float

constexpr uint32_t advance = 1;

uint32_t hi(uint32_t word) {
    return word >> 16;
}
uint32_t lo(uint32_t word) {
    return word & 0xFFFF;
}

// A tail length: word × C × param_a × (W − a random float below the game's limit).
float random_tail(uint8_t* rdram, recomp_context* ctx, uint32_t word, float param_a) {
    float r = random_float(rdram, ctx, load_f32(rdram, tail_random_limit));
    float length = unsigned_word_to_float(word) * load_f32(rdram, tail_factor) * param_a;
    return static_cast<float>(static_cast<double>(length) * (load_f64(rdram, tail_random_base) - r));
}

float spin_angle(const uint8_t* rdram, uint32_t halfword) {
    return static_cast<float>(static_cast<double>(cvt_s_w(static_cast<int32_t>(halfword))) *
                              load_f64(rdram, spin_factor));
}

void add_to_angle(uint8_t* rdram, uint32_t angle, uint32_t delta) {
    store_u16(rdram, angle, static_cast<uint16_t>(load_u16(rdram, angle) + delta));
}

}  // namespace

// Set emitter: heading hi(word1), pitch lo(word1); speed hi(word2) and acceleration lo(word2)
// (signed halfwords) over K1; gravity lo(word3) over K2.
extern "C" void func_8001B0EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t word1 = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    uint32_t word3 = argument(rdram, ctx, 3);
    float k1 = load_f32(rdram, motion_divisor);
    store_u16(rdram, emitter_heading, static_cast<uint16_t>(hi(word1)));
    store_u16(rdram, emitter_pitch, static_cast<uint16_t>(lo(word1)));
    store_f32(rdram, emitter_motion, cvt_s_w(static_cast<int16_t>(hi(word2))) / k1);
    store_f32(rdram, emitter_motion + 4, cvt_s_w(static_cast<int16_t>(lo(word2))) / k1);
    store_f32(rdram, emitter_motion + 8, cvt_s_w(static_cast<int32_t>(lo(word3))) / load_f32(rdram, gravity_divisor));
    set_result(ctx, advance);
}

// Random tail: tail x from word1 and tail y from word2, each a random share of word × C ×
// param_a; speed = word3 × C (unsigned words).
extern "C" void func_8001B16C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t word1 = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    uint32_t word3 = argument(rdram, ctx, 3);
    float param_a = load_f32(rdram, object + effect::param_a);
    store_f32(rdram, emitter_tail_x, random_tail(rdram, ctx, word1, param_a));
    store_f32(rdram, emitter_tail_y, random_tail(rdram, ctx, word2, param_a));
    store_f32(rdram, emitter_speed, unsigned_word_to_float(word3) * load_f32(rdram, tail_factor));
    set_result(ctx, advance);
}

// Tail from extent: tail x and y = the effect's extent x and y.
extern "C" void func_8001B2B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    store_u32(rdram, emitter_tail_x, load_u32(rdram, object + effect::extent));
    store_u32(rdram, emitter_tail_y, load_u32(rdram, object + effect::extent + 4));
    set_result(ctx, advance);
}

// Set spin: the three spin angles lo(word1), hi(word1), lo(word2) (unsigned) times S.
extern "C" void func_8001B3B8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t word1 = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    store_f32(rdram, emitter_spin, spin_angle(rdram, lo(word1)));
    store_f32(rdram, emitter_spin + 4, spin_angle(rdram, hi(word1)));
    store_f32(rdram, emitter_spin + 8, spin_angle(rdram, lo(word2)));
    set_result(ctx, advance);
}

// Jitter emitter: heading += a random integer below hi(word1), pitch += one below lo(word1),
// speed += a random float below word2 (unsigned) / K.
extern "C" void func_8001B450(uint8_t* rdram, recomp_context* ctx) {
    uint32_t word1 = argument(rdram, ctx, 1);
    uint32_t word2 = argument(rdram, ctx, 2);
    add_to_angle(rdram, emitter_heading, call_routine(rdram, ctx, func_800417D4, hi(word1)));
    add_to_angle(rdram, emitter_pitch, call_routine(rdram, ctx, func_800417D4, lo(word1)));
    float extra = random_float(rdram, ctx, unsigned_word_to_float(word2) / load_f32(rdram, speed_jitter_divisor));
    store_f32(rdram, emitter_speed, load_f32(rdram, emitter_speed) + extra);
    set_result(ctx, advance);
}
