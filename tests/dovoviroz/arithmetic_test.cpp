/*
 * Runs the 32-bit integer and floating-point helpers on fixed inputs and compares complete
 * results, including the upper half of each 64-bit register value. Most tests walk a table of
 * inputs and expected results, and a failing row prints its input. Integer operands and results go
 * through one helper that puts a word into sign-extended register form, so an operation that
 * leaves stale upper bits fails. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recomp/arithmetic.h"

namespace arithmetic_test {

namespace {

using namespace recomp;

// Gives a word the form a register holds: 0x80000001 becomes 0xFFFFFFFF80000001, while 0x7FFFFFFF
// keeps a zero upper half.
constexpr gpr sx(uint32_t v) {
    return sign_extend(v);
}

TEST(Arithmetic, AdditionWrapsAt32BitsAndSignExtends) {
    EXPECT_EQ(addu(sx(0x7FFFFFFF), 1), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(addu(sx(0xFFFFFFFF), 1), 0ull);
    EXPECT_EQ(subu(0, 1), 0xFFFFFFFFFFFFFFFFull);
    // The result is cut to 32 bits before it is extended: a plain 64-bit subtraction would leave
    // 0xFFFFFFFF7FFFFFFF here.
    EXPECT_EQ(subu(sx(0x80000000), 1), 0x7FFFFFFFull);
}

TEST(Arithmetic, ShiftsUseTheLowFiveBitsOfTheAmount) {
    struct Case {
        gpr value;
        uint32_t amount;
        gpr sll, srl, sra;
    };
    // In the last row 36 & 31 is 4, so the left shift drops the leading digit of 0x12345678 and
    // gives 0x23456780.
    const Case cases[] = {
        {sx(0x80000001), 0, sx(0x80000001), sx(0x80000001), sx(0x80000001)},
        {sx(0x80000001), 1, 2, 0x40000000, sx(0xC0000000)},
        {sx(0x80000001), 31, sx(0x80000000), 1, sx(0xFFFFFFFF)},
        {sx(0x80000001), 32, sx(0x80000001), sx(0x80000001), sx(0x80000001)},  // 32 & 31 = 0
        {sx(0x80000001), 33, 2, 0x40000000, sx(0xC0000000)},
        {0x12345678, 36, sx(0x23456780), 0x01234567, 0x01234567},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sll(c.value, c.amount), c.sll) << c.amount;
        EXPECT_EQ(srl(c.value, c.amount), c.srl) << c.amount;
        EXPECT_EQ(sra(c.value, c.amount), c.sra) << c.amount;
    }
}

TEST(Arithmetic, MultiplyGivesSignExtendedHiAndLo) {
    HiLo signed_result = mult(sx(0xFFFFFFFF), 2);  // -1 * 2
    EXPECT_EQ(signed_result.hi, sx(0xFFFFFFFF));
    EXPECT_EQ(signed_result.lo, sx(0xFFFFFFFE));
    // The unsigned product is 0x1FFFFFFFE. Its low word equals the signed one, so only hi tells
    // the two multiplications apart.
    HiLo unsigned_result = multu(sx(0xFFFFFFFF), 2);
    EXPECT_EQ(unsigned_result.hi, 1u);
    EXPECT_EQ(unsigned_result.lo, sx(0xFFFFFFFE));
    HiLo big = mult(0x40000000, 4);
    EXPECT_EQ(big.hi, 1u);
    EXPECT_EQ(big.lo, 0u);
}

TEST(Arithmetic, DivisionMatchesTheProcessorIncludingItsSpecialCases) {
    struct Case {
        uint32_t dividend, divisor;
        uint32_t quotient, remainder;  // LO, HI
    };
    // Division by zero and INT_MIN / -1 are undefined in C++, so div has to settle them itself.
    // Ordinary quotients truncate toward zero: -7 / 2 is -3 with remainder -1.
    const Case signed_cases[] = {
        {7, 2, 3, 1},
        {static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-3), static_cast<uint32_t>(-1)},
        {7, 0, 0xFFFFFFFF, 7},  // non-negative / 0 -> -1
        {0, 0, 0xFFFFFFFF, 0},
        {static_cast<uint32_t>(-7), 0, 1, static_cast<uint32_t>(-7)},  // negative / 0 -> 1
        {0x80000000, 0xFFFFFFFF, 0x80000000, 0},                       // INT_MIN / -1
    };
    for (const Case& c : signed_cases) {
        HiLo r = div(sx(c.dividend), sx(c.divisor));
        EXPECT_EQ(r.lo, sx(c.quotient)) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(r.hi, sx(c.remainder)) << c.dividend << " / " << c.divisor;
    }
    const Case unsigned_cases[] = {
        {0xFFFFFFFF, 2, 0x7FFFFFFF, 1},
        {0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {1234, 0, 0xFFFFFFFF, 1234},
    };
    for (const Case& c : unsigned_cases) {
        // The operands arrive sign-extended although the division is unsigned, so divu must use
        // their low words: 64-bit division of the first row would give 0x7FFFFFFFFFFFFFFF.
        HiLo r = divu(sx(c.dividend), sx(c.divisor));
        EXPECT_EQ(r.lo, sx(c.quotient)) << c.dividend << " /u " << c.divisor;
        EXPECT_EQ(r.hi, sx(c.remainder)) << c.dividend << " /u " << c.divisor;
    }
}

TEST(Arithmetic, FloatToIntegerConversionsHaveDefinedResults) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int32_t cvt, trunc, floor, ceil, round;
    };
    // Out-of-range, infinite and NaN inputs all give 0x7FFFFFFF, even negative ones such as
    // -3.0e9. 2147483520 is the largest float below 2^31.
    const Case cases[] = {
        {2.5f, 2, 2, 2, 3, 2},  // ties to even
        {3.5f, 4, 3, 3, 4, 4},
        {-2.5f, -2, -2, -3, -2, -2},
        {-0.75f, -1, 0, -1, 0, -1},
        {2147483520.0f, 2147483520, 2147483520, 2147483520, 2147483520, 2147483520},
        {-2147483648.0f, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
        {2147483648.0f, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {-3.0e9f, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {inf, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {-inf, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {nan, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cvt_w_s(c.value), c.cvt) << c.value;
        EXPECT_EQ(trunc_w_s(c.value), c.trunc) << c.value;
        EXPECT_EQ(floor_w_s(c.value), c.floor) << c.value;
        EXPECT_EQ(ceil_w_s(c.value), c.ceil) << c.value;
        EXPECT_EQ(round_w_s(c.value), c.round) << c.value;
        // Widening a float to double is exact, so the same expected values serve both sets of
        // functions.
        double d = c.value;
        EXPECT_EQ(cvt_w_d(d), c.cvt) << d;
        EXPECT_EQ(trunc_w_d(d), c.trunc) << d;
        EXPECT_EQ(floor_w_d(d), c.floor) << d;
        EXPECT_EQ(ceil_w_d(d), c.ceil) << d;
        EXPECT_EQ(round_w_d(d), c.round) << d;
    }
    // Doubles just inside and outside the 32-bit range.
    EXPECT_EQ(trunc_w_d(2147483647.9), 2147483647);
    EXPECT_EQ(cvt_w_d(2147483647.9), 0x7FFFFFFF);  // rounds to 2^31: out of range
    // Truncation brings this back to -2147483648, which fits. Floor takes the next value down to
    // -2147483649, which doesn't.
    EXPECT_EQ(trunc_w_d(-2147483648.9), INT32_MIN);
    EXPECT_EQ(floor_w_d(-2147483648.1), 0x7FFFFFFF);
}

TEST(Arithmetic, UnsignedTruncationSetsBit31FromTheThreshold) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        uint32_t expected;
    };
    // From the threshold up, the threshold is subtracted and bit 31 set: 3000000000.7 leaves
    // 852516352, and with bit 31 that is 3000000000.
    const Case cases[] = {
        {0.0, 0},
        {2147483647.5, 0x7FFFFFFF},  // just below the threshold: a plain truncation
        {2147483648.0, 0x80000000},  // at the threshold: bit 31 with nothing below it
        {3000000000.7, 3000000000u},
        {4294967295.0, 0xFFFFFFFF},
        {4294967296.0, 0xFFFFFFFF},  // past the word: the invalid result with bit 31 set
        {-1.9, 0xFFFFFFFF},          // negative values truncate as signed words
        {nan, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unsigned_truncation(c.value, 2147483648.0), c.expected) << c.value;
        // Limits the float check to values whose narrowing keeps the expected result. 2147483647.5
        // would round up to 2^31 as a float and cross the threshold.
        if (std::isnan(c.value) || std::fabs(c.value) < 16777216.0 || c.value == 2147483648.0 ||
            c.value >= 4294967295.0) {
            EXPECT_EQ(unsigned_truncation(static_cast<float>(c.value), 2147483648.0f), c.expected) << c.value;
        }
    }
    // The threshold is the game's own constant, not always 2^31.
    EXPECT_EQ(unsigned_truncation(10.0f, 8.0f), 0x80000002u);
    EXPECT_EQ(unsigned_truncation(7.9, 8.0), 7u);
}

TEST(Arithmetic, SinglePrecisionStaysSingle) {
    // (1 + 2^-24) is not representable in single precision: the sum rounds back to 1.
    volatile float one = 1.0f;
    // The volatile operands keep the compiler from folding the sum ahead of time.
    volatile float tiny = 5.9604645e-08f;
    EXPECT_EQ(one + tiny, 1.0f);
    EXPECT_EQ(cvt_s_w(16777217), 16777216.0f);
    EXPECT_EQ(cvt_d_s(cvt_s_d(0.1)), static_cast<double>(0.1f));
}

}  // namespace

}  // namespace arithmetic_test
