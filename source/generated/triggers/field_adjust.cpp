// Field adjust steps: add a float amount to, or subtract it from, a variable of a given type.
// The game reaches them only through its two tables of routines indexed by type code, which the
// level flow's value steps call with a0 = the variable's address and a1 = the amount's bits.
// Integer variables are converted to float, combined with the amount, truncated toward zero and
// stored back with their width (so a byte 127 plus 1.0 stores -128).
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

namespace {

enum class Step {
    add,
    subtract
};

float combine(float value, float amount, Step step) {
    return step == Step::add ? value + amount : value - amount;
}

struct Adjustment {
    uint32_t variable;
    float amount;
};

Adjustment read_adjustment(uint8_t* rdram, recomp_context* ctx) {
    auto [variable, amount] = read_arguments<uint32_t, float>(rdram, ctx);
    return {variable, amount};
}

// The byte and halfword forms leave the old value, sign-extended, in v0.
void adjust_byte(uint8_t* rdram, recomp_context* ctx, Step step) {
    Adjustment a = read_adjustment(rdram, ctx);
    int8_t old = load_s8(rdram, a.variable);
    store_u8(rdram, a.variable, static_cast<uint8_t>(trunc_w_s(combine(static_cast<float>(old), a.amount, step))));
    set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(old)));
}

void adjust_halfword(uint8_t* rdram, recomp_context* ctx, Step step) {
    Adjustment a = read_adjustment(rdram, ctx);
    int16_t old = load_s16(rdram, a.variable);
    store_u16(rdram, a.variable, static_cast<uint16_t>(trunc_w_s(combine(static_cast<float>(old), a.amount, step))));
    set_result(ctx, static_cast<uint32_t>(static_cast<int32_t>(old)));
}

void adjust_word(uint8_t* rdram, recomp_context* ctx, Step step) {
    Adjustment a = read_adjustment(rdram, ctx);
    float value = static_cast<float>(load_s32(rdram, a.variable));
    store_u32(rdram, a.variable, static_cast<uint32_t>(trunc_w_s(combine(value, a.amount, step))));
}

// The 64-bit variable holds its high word at +0 and its low word at +4; it goes through the
// console library's conversions, so it keeps only a float's 24 bits of precision.
void adjust_doubleword(uint8_t* rdram, recomp_context* ctx, Step step) {
    Adjustment a = read_adjustment(rdram, ctx);
    uint64_t value = static_cast<uint64_t>(load_u32(rdram, a.variable)) << 32 | load_u32(rdram, a.variable + 4);
    call_routine(rdram, ctx, func_80095240, Word64{value});
    call_routine(rdram, ctx, func_80094F20, combine(result_f32(ctx), a.amount, step));
    uint64_t adjusted = result_u64(ctx);
    store_u32(rdram, a.variable, static_cast<uint32_t>(adjusted >> 32));
    store_u32(rdram, a.variable + 4, static_cast<uint32_t>(adjusted));
}

void adjust_float(uint8_t* rdram, recomp_context* ctx, Step step) {
    Adjustment a = read_adjustment(rdram, ctx);
    store_f32(rdram, a.variable, combine(load_f32(rdram, a.variable), a.amount, step));
}

}  // namespace

// a0 = signed byte, a1 = amount (float bits): adds.
extern "C" void func_8001AB60(uint8_t* rdram, recomp_context* ctx) {
    adjust_byte(rdram, ctx, Step::add);
}

// a0 = signed halfword: adds.
extern "C" void func_8001AB84(uint8_t* rdram, recomp_context* ctx) {
    adjust_halfword(rdram, ctx, Step::add);
}

// a0 = signed word: adds.
extern "C" void func_8001ABA8(uint8_t* rdram, recomp_context* ctx) {
    adjust_word(rdram, ctx, Step::add);
}

// a0 = signed 64-bit value: adds.
extern "C" void func_8001ABC8(uint8_t* rdram, recomp_context* ctx) {
    adjust_doubleword(rdram, ctx, Step::add);
}

// a0 = signed byte: subtracts.
extern "C" void func_8001AC1C(uint8_t* rdram, recomp_context* ctx) {
    adjust_byte(rdram, ctx, Step::subtract);
}

// a0 = signed halfword: subtracts.
extern "C" void func_8001AC40(uint8_t* rdram, recomp_context* ctx) {
    adjust_halfword(rdram, ctx, Step::subtract);
}

// a0 = signed word: subtracts.
extern "C" void func_8001AC64(uint8_t* rdram, recomp_context* ctx) {
    adjust_word(rdram, ctx, Step::subtract);
}

// a0 = signed 64-bit value: subtracts.
extern "C" void func_8001AC84(uint8_t* rdram, recomp_context* ctx) {
    adjust_doubleword(rdram, ctx, Step::subtract);
}

// The type with nothing to adjust: does nothing.
extern "C" void func_8001ACD8(uint8_t*, recomp_context*) {}

// a0 = float: adds.
extern "C" void func_8001ACE8(uint8_t* rdram, recomp_context* ctx) {
    adjust_float(rdram, ctx, Step::add);
}

// a0 = float: subtracts.
extern "C" void func_8001ACFC(uint8_t* rdram, recomp_context* ctx) {
    adjust_float(rdram, ctx, Step::subtract);
}
