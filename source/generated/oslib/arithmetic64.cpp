// The library's 64-bit integer arithmetic: values travel as register pairs (high word first), so
// division, remainder, comparison and the conversions to and from floating point are routines of
// their own. Every division tests its divisor before dividing: a zero divisor (and, for the
// 32-bit record, the most negative value divided by -1) ends the program through the break trap
// at the address of the game's trap instruction, never through a host signal.
#include <cstdint>
#include <limits>

#include "generated/routines.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"

using namespace recomp;
using generated::oslib::unsigned_word_to_double;

namespace {

// The break instructions of the divisions.
constexpr uint32_t zero_divisor_break = 0x80095564;
constexpr uint32_t record_zero_divisor_break = 0x800941DC;
constexpr uint32_t record_overflow_break = 0x800941F4;

// Conversion constants of the game's data (doubles).
constexpr uint32_t unsigned_word_scale = 0x8009AF80;         // 2^32: one high word, and an unsigned word's correction
constexpr uint32_t high_word_truncation_bound = 0x8009AF88;  // 2^31
constexpr uint32_t low_word_truncation_bound = 0x8009AF90;   // 2^31
struct PairToFloatConstants {
    uint32_t unsigned_correction;  // 2^32, added to a word with bit 31 set read as signed
    uint32_t halfword_factor;      // 2^16, applied twice to the high word
};
constexpr PairToFloatConstants to_double_constants{0x8009AFA0, 0x8009AFA8};
constexpr PairToFloatConstants to_float_constants{0x8009AFC0, 0x8009AFC8};

// The frame of the routines calling the division: its stack argument (the remainder's address)
// at 0x10, then the remainder. The quotient routines open the same frame and leave the remainder
// unused.
namespace division_frame {
constexpr uint32_t remainder = 0x18;  // 64 bits
constexpr uint32_t size = remainder + 8;
}  // namespace division_frame

// Records of quotient and remainder.
constexpr uint32_t record64_remainder = 8;
constexpr uint32_t record32_remainder = 4;

// Sign-magnitude helpers on 64-bit two's complement values (the most negative value is its
// own negation, which the unsigned division then treats as 2^63).
bool is_negative(uint64_t value) {
    return static_cast<int64_t>(value) < 0;
}
uint64_t negate(uint64_t value) {
    return 0 - value;
}
uint64_t magnitude(uint64_t value) {
    return is_negative(value) ? negate(value) : value;
}

// The sum high x 2^16 x 2^16 + low for the magnitude of `value`, with its sign restored; the
// high word of the magnitude is below 2^31 except for the most negative value.
double pair_to_double(const uint8_t* rdram, uint64_t value, const PairToFloatConstants& constants) {
    uint64_t unsigned_magnitude = magnitude(value);
    double factor = load_f64(rdram, constants.halfword_factor);
    double sum =
        unsigned_word_to_double(rdram, static_cast<uint32_t>(unsigned_magnitude >> 32), constants.unsigned_correction);
    sum *= factor;
    sum *= factor;
    sum += unsigned_word_to_double(rdram, static_cast<uint32_t>(unsigned_magnitude), constants.unsigned_correction);
    return is_negative(value) ? -sum : sum;
}

}  // namespace

// 32-bit record division: a0 = record, a1 = dividend, a2 = divisor (signed words).
// Stores the quotient truncated toward zero and the remainder; a negative quotient with a
// positive remainder is moved one step up. A zero divisor and the most negative value divided
// by -1 end the program through their break traps.
extern "C" void func_800941D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    int32_t dividend = static_cast<int32_t>(argument(rdram, ctx, 1));
    int32_t divisor = static_cast<int32_t>(argument(rdram, ctx, 2));
    if (divisor == 0) {
        do_break(record_zero_divisor_break);
    }
    if (divisor == -1 && dividend == std::numeric_limits<int32_t>::min()) {
        do_break(record_overflow_break);
    }
    int32_t quotient = dividend / divisor;
    int32_t remainder = dividend - quotient * divisor;
    if (quotient < 0 && remainder > 0) {
        ++quotient;
        remainder -= divisor;
    }
    store_u32(rdram, record, static_cast<uint32_t>(quotient));
    store_u32(rdram, record + record32_remainder, static_cast<uint32_t>(remainder));
    set_result(ctx, record);
}

// 64-bit record division: a0 = record, a2:a3 = dividend, sp+0x10:sp+0x14 = divisor (signed).
// The quotient comes from the signed division; the remainder is dividend - quotient x divisor
// (low 64 bits), with the same step up as the 32-bit record.
extern "C" void func_80094254(uint8_t* rdram, recomp_context* ctx) {
    auto [record, dividend, divisor] = read_arguments<uint32_t, uint64_t, uint64_t>(rdram, ctx);
    call_routine(rdram, ctx, func_80094E80, Word64{dividend}, Word64{divisor});
    uint64_t quotient = result_u64(ctx);
    uint64_t remainder = dividend - quotient * divisor;
    if (is_negative(quotient) && static_cast<int64_t>(remainder) > 0) {
        ++quotient;
        remainder -= divisor;
    }
    store_u64(rdram, record, quotient);
    store_u64(rdram, record + record64_remainder, remainder);
    set_result(ctx, record);
}

// Signed 64-bit quotient, truncated toward zero: the magnitudes go through the unsigned
// division and the quotient is negated when exactly one operand was negative.
extern "C" void func_80094E80(uint8_t* rdram, recomp_context* ctx) {
    auto [dividend, divisor] = read_arguments<uint64_t, uint64_t>(rdram, ctx);
    StackFrame frame(rdram, ctx, division_frame::size);
    frame.call(func_800953D0, Word64{magnitude(dividend)}, Word64{magnitude(divisor)}, 0u);
    uint64_t quotient = result_u64(ctx);
    set_result_u64(ctx, is_negative(dividend) != is_negative(divisor) ? negate(quotient) : quotient);
}

// Signed 64-bit float to integer: a negative argument is converted as its negation and the
// result negated. Not-a-number gives 0x7FFFFFFF7FFFFFFF; magnitudes of 2^63 and above give the
// bits of the unsigned conversion (2^64 and above, and infinities: -1 for positive arguments,
// 1 for negative ones).
extern "C" void func_80094F20(uint8_t* rdram, recomp_context* ctx) {
    auto [value] = read_arguments<float>(rdram, ctx);
    if (value < 0.0f) {
        call_routine(rdram, ctx, func_80094F70, -value);
        set_result_u64(ctx, negate(result_u64(ctx)));
        return;
    }
    call_routine(rdram, ctx, func_80094F70, value);
}

// Unsigned 64-bit float to integer, truncated toward zero; 0 for a negative argument. In double
// precision the high word is the argument / 2^32 and the low word what remains, each truncated
// to an unsigned word. Not-a-number gives 0x7FFFFFFF7FFFFFFF; 2^64 and above, and infinity,
// give 0xFFFFFFFFFFFFFFFF (see recomp::unsigned_truncation).
extern "C" void func_80094F70(uint8_t* rdram, recomp_context* ctx) {
    auto [value] = read_arguments<float>(rdram, ctx);
    double argument_value = cvt_d_s(value);
    if (argument_value < 0.0) {
        set_result_u64(ctx, 0);
        return;
    }
    double scale = load_f64(rdram, unsigned_word_scale);
    uint32_t high = unsigned_truncation(argument_value / scale, load_f64(rdram, high_word_truncation_bound));
    double rest = argument_value - unsigned_word_to_double(rdram, high, unsigned_word_scale) * scale;
    uint32_t low = unsigned_truncation(rest, load_f64(rdram, low_word_truncation_bound));
    set_result_u64(ctx, static_cast<uint64_t>(high) << 32 | low);
}

// Signed 64-bit comparison: v0 = 0 when the first is smaller, 1 when equal, 2 when greater
// (high words compared signed, low words unsigned).
extern "C" void func_80095160(uint8_t* rdram, recomp_context* ctx) {
    auto [a, b] = read_arguments<int64_t, int64_t>(rdram, ctx);
    set_result(ctx, a < b ? 0u : (a == b ? 1u : 2u));
}

// Signed 64-bit integer to the nearest double, in f0.
extern "C" void func_800951A0(uint8_t* rdram, recomp_context* ctx) {
    auto [value] = read_arguments<uint64_t>(rdram, ctx);
    set_result_f64(ctx, pair_to_double(rdram, value, to_double_constants));
}

// Signed 64-bit integer to the nearest float, in f0. A magnitude of 2^53 or more whose low 11
// bits are not all zero gets bit 11 set first, so the double sum keeps a trace of the bits the
// double drops and its rounding to single precision rounds the 64-bit value once.
extern "C" void func_80095240(uint8_t* rdram, recomp_context* ctx) {
    auto [value] = read_arguments<uint64_t>(rdram, ctx);
    constexpr uint32_t largest_high_word_below_2_53 = 0x1FFFFF;
    constexpr uint64_t dropped_bits = 0x7FF;
    constexpr uint64_t sticky_bit = 0x800;
    uint64_t unsigned_magnitude = magnitude(value);
    if (static_cast<uint32_t>(unsigned_magnitude >> 32) > largest_high_word_below_2_53 &&
        (unsigned_magnitude & dropped_bits) != 0) {
        unsigned_magnitude |= sticky_bit;
    }
    uint64_t adjusted = is_negative(value) ? negate(unsigned_magnitude) : unsigned_magnitude;
    set_result_f32(ctx, cvt_s_d(pair_to_double(rdram, adjusted, to_float_constants)));
}

// Signed 64-bit remainder, with the dividend's sign (or 0).
extern "C" void func_80095300(uint8_t* rdram, recomp_context* ctx) {
    auto [dividend, divisor] = read_arguments<uint64_t, uint64_t>(rdram, ctx);
    StackFrame frame(rdram, ctx, division_frame::size);
    uint32_t remainder_address = frame.address(division_frame::remainder);
    frame.call(func_800953D0, Word64{magnitude(dividend)}, Word64{magnitude(divisor)}, remainder_address);
    uint64_t remainder = load_u64(rdram, remainder_address);
    set_result_u64(ctx, is_negative(dividend) ? negate(remainder) : remainder);
}

// Unsigned 64-bit quotient.
extern "C" void func_800953B0(uint8_t* rdram, recomp_context* ctx) {
    auto [dividend, divisor] = read_arguments<uint64_t, uint64_t>(rdram, ctx);
    StackFrame frame(rdram, ctx, division_frame::size);
    frame.call(func_800953D0, Word64{dividend}, Word64{divisor}, 0u);
}

// Unsigned 64-bit division: a0:a1 = dividend, a2:a3 = divisor, sp+0x10 = address for the
// remainder (8 bytes) or 0; v0:v1 = the quotient. The game's long division (normalised with its
// table of significant bits) yields the exact quotient and remainder, which the host's division
// gives directly. A zero divisor ends the program through the break trap.
extern "C" void func_800953D0(uint8_t* rdram, recomp_context* ctx) {
    auto [dividend, divisor, remainder_address] = read_arguments<uint64_t, uint64_t, uint32_t>(rdram, ctx);
    if (divisor == 0) {
        do_break(zero_divisor_break);
    }
    if (remainder_address != 0) {
        store_u64(rdram, remainder_address, dividend % divisor);
    }
    set_result_u64(ctx, dividend / divisor);
}

// Unsigned 64-bit remainder.
extern "C" void func_80095A10(uint8_t* rdram, recomp_context* ctx) {
    auto [dividend, divisor] = read_arguments<uint64_t, uint64_t>(rdram, ctx);
    StackFrame frame(rdram, ctx, division_frame::size);
    uint32_t remainder_address = frame.address(division_frame::remainder);
    frame.call(func_800953D0, Word64{dividend}, Word64{divisor}, remainder_address);
    set_result_u64(ctx, load_u64(rdram, remainder_address));
}
