#pragma once
// MIPS integer and float arithmetic with the processor's results, for recompiled routines.
// Every 32-bit result is returned sign-extended to a 64-bit register value, as the processor
// keeps it; the host never traps on any input.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "recomp/context.h"

namespace recomp {

// A 32-bit value as a register holds it: sign-extended to 64 bits.
inline constexpr gpr sign_extend(uint32_t value) {
    return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

inline constexpr gpr addu(gpr a, gpr b) {
    return sign_extend(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline constexpr gpr subu(gpr a, gpr b) {
    return sign_extend(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Shifts: the amount is taken modulo 32, as the processor reads only its low five bits.
inline constexpr gpr sll(gpr value, uint32_t amount) {
    return sign_extend(static_cast<uint32_t>(value) << (amount & 31));
}
inline constexpr gpr srl(gpr value, uint32_t amount) {
    return sign_extend(static_cast<uint32_t>(value) >> (amount & 31));
}
inline constexpr gpr sra(gpr value, uint32_t amount) {
    return sign_extend(static_cast<uint32_t>(static_cast<int32_t>(value) >> (amount & 31)));
}

inline constexpr bool slt(gpr a, gpr b) {
    return static_cast<int64_t>(a) < static_cast<int64_t>(b);
}
inline constexpr bool sltu(gpr a, gpr b) {
    return a < b;
}

// The HI and LO registers after a multiply or divide (each sign-extended).
struct HiLo {
    gpr hi;
    gpr lo;
};

inline constexpr HiLo mult(gpr a, gpr b) {
    int64_t product = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
    return {sign_extend(static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32)),
            sign_extend(static_cast<uint32_t>(product))};
}

inline constexpr HiLo multu(gpr a, gpr b) {
    uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(a)) * static_cast<uint32_t>(b);
    return {sign_extend(static_cast<uint32_t>(product >> 32)), sign_extend(static_cast<uint32_t>(product))};
}

// Signed division. A zero divisor gives LO = -1 for a non-negative dividend and 1 for a
// negative one, HI = the dividend; INT_MIN / -1 gives LO = INT_MIN, HI = 0.
inline constexpr HiLo div(gpr a, gpr b) {
    int32_t dividend = static_cast<int32_t>(a);
    int32_t divisor = static_cast<int32_t>(b);
    if (divisor == 0) {
        return {sign_extend(static_cast<uint32_t>(dividend)), dividend >= 0 ? sign_extend(0xFFFFFFFFu) : gpr{1}};
    }
    if (dividend == std::numeric_limits<int32_t>::min() && divisor == -1) {
        return {0, sign_extend(static_cast<uint32_t>(dividend))};
    }
    return {sign_extend(static_cast<uint32_t>(dividend % divisor)),
            sign_extend(static_cast<uint32_t>(dividend / divisor))};
}

// Unsigned division. A zero divisor gives LO = 0xFFFFFFFF and HI = the dividend.
inline constexpr HiLo divu(gpr a, gpr b) {
    uint32_t dividend = static_cast<uint32_t>(a);
    uint32_t divisor = static_cast<uint32_t>(b);
    if (divisor == 0) {
        return {sign_extend(dividend), sign_extend(0xFFFFFFFFu)};
    }
    return {sign_extend(dividend % divisor), sign_extend(dividend / divisor)};
}

// --- float to integer -------------------------------------------------------------------------
// NaN, infinities and values whose rounded result does not fit in 32 bits give 0x7FFFFFFF,
// the processor's default result for an invalid conversion.

inline constexpr int32_t invalid_conversion_result = 0x7FFFFFFF;

inline int32_t checked_to_w(double rounded) {
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {  // also false for NaN
        return invalid_conversion_result;
    }
    return static_cast<int32_t>(rounded);
}

// cvt.w uses the rounding mode the game runs with: to nearest, ties to even.
inline int32_t cvt_w_s(float value) {
    return checked_to_w(std::nearbyint(static_cast<double>(value)));
}
inline int32_t cvt_w_d(double value) {
    return checked_to_w(std::nearbyint(value));
}
inline int32_t trunc_w_s(float value) {
    return checked_to_w(std::trunc(static_cast<double>(value)));
}
inline int32_t trunc_w_d(double value) {
    return checked_to_w(std::trunc(value));
}
inline int32_t floor_w_s(float value) {
    return checked_to_w(std::floor(static_cast<double>(value)));
}
inline int32_t floor_w_d(double value) {
    return checked_to_w(std::floor(value));
}
inline int32_t ceil_w_s(float value) {
    return checked_to_w(std::ceil(static_cast<double>(value)));
}
inline int32_t ceil_w_d(double value) {
    return checked_to_w(std::ceil(value));
}
// round.w rounds to nearest with ties to even, whatever the current mode.
inline int32_t round_w_s(float value) {
    return checked_to_w(std::nearbyint(static_cast<double>(value)));
}
inline int32_t round_w_d(double value) {
    return checked_to_w(std::nearbyint(value));
}

// The compiler's conversion to an unsigned word (the processor has none): a value at or above the
// threshold (a float or double of the game's data, 2^31 in practice) is truncated after taking
// the threshold off and gets bit 31; anything else, negative values and not-a-number included,
// is truncated as a signed word.
inline uint32_t unsigned_truncation(float value, float threshold) {
    if (threshold <= value) {
        return static_cast<uint32_t>(trunc_w_s(value - threshold)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w_s(value));
}
inline uint32_t unsigned_truncation(double value, double threshold) {
    if (threshold <= value) {
        return static_cast<uint32_t>(trunc_w_d(value - threshold)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w_d(value));
}

// --- square roots -----------------------------------------------------------------------------
// The processor's quiet not-a-number: what an invalid operation (the root of a negative number,
// an operation on not-a-number) gives.
inline constexpr uint32_t default_nan_s_bits = 0x7FBFFFFF;
inline constexpr uint64_t default_nan_d_bits = 0x7FF7FFFFFFFFFFFF;

// sqrt.s / sqrt.d: correctly rounded; -0 stays -0; a negative number or not-a-number gives the
// processor's default not-a-number.
inline float sqrt_s(float value) {
    if (std::isnan(value) || value < 0.0f) {
        return std::bit_cast<float>(default_nan_s_bits);
    }
    return std::sqrt(value);
}
inline double sqrt_d(double value) {
    if (std::isnan(value) || value < 0.0) {
        return std::bit_cast<double>(default_nan_d_bits);
    }
    return std::sqrt(value);
}

// --- integer to float and between precisions (single precision stays single) ---------------
inline float cvt_s_w(int32_t value) {
    return static_cast<float>(value);
}
inline double cvt_d_w(int32_t value) {
    return static_cast<double>(value);
}
inline float cvt_s_d(double value) {
    return static_cast<float>(value);
}
inline double cvt_d_s(float value) {
    return static_cast<double>(value);
}

}  // namespace recomp
