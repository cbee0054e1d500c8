// The library's 64-bit arithmetic: divisions over register pairs and their traps, the
// quotient-and-remainder records, the comparison and the conversions to and from floating point.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "conversion_constants.h"
#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace arithmetic64_test {

namespace {

using recomp::load_s32;
using recomp::load_u32;
using recomp::load_u64;
using recomp::Word64;

// Signed operands and results are kept as unsigned 64-bit patterns, since that is the form Word64
// takes and the results are read back in. This is the most negative one.
constexpr uint64_t int64_min = 0x8000000000000000;
// Unsigned subtraction wraps modulo 2^64, so this yields the two's complement pattern without
// signed overflow: minus(7) is 0xFFFFFFFFFFFFFFF9.
constexpr uint64_t minus(uint64_t magnitude) {
    return 0 - magnitude;
}

// Passes 64-bit operands to the routines and reads a 64-bit result back from the context that all
// calls share, so a result has to be read before the next call is made.
class Arithmetic64 : public test_support::ConsoleTest {
protected:
    // The constants go in after the base set-up, so nothing it does to the memory can overwrite
    // them.
    void SetUp() override {
        ConsoleTest::SetUp();
        generated_test::plant_conversion_constants(rdram);
    }
    uint64_t pair_result(recomp_func_t* routine, uint64_t a, uint64_t b) {
        call_with(routine, Word64{a}, Word64{b});
        return recomp::result_u64(&ctx);
    }
    uint64_t pair_result(recomp_func_t* routine, float value) {
        call_with(routine, value);
        return recomp::result_u64(&ctx);
    }
};

TEST_F(Arithmetic64, UnsignedDivisionGivesTheExactQuotientAndRemainder) {
    struct Case {
        uint64_t dividend, divisor, quotient, remainder;
    };
    // Several operands have the top bit set and would be negative if read as signed. In the sixth
    // case the dividend is 0xFEDCBA98 × 2^32 + 0x76543210, which equals 0xFEDCBA98 × 0xFFFFFFFF +
    // 0x17530ECA8. That rest holds the divisor once more, giving the quotient 0xFEDCBA99 and the
    // remainder 0x7530ECA9.
    const Case cases[] = {
        {0xFFFFFFFFFFFFFFFF, 10, 1844674407370955161, 5},
        {0xFFFFFFFF00000000, 0x100000001, 0xFFFFFFFE, 2},
        {int64_min, 3, 0x2AAAAAAAAAAAAAAA, 2},
        {5, 7, 0, 5},
        {0x123456789ABCDEF0, 0x123456789ABCDEF0, 1, 0},
        {0xFEDCBA9876543210, 0xFFFFFFFF, 0xFEDCBA99, 0x7530ECA9},
        {int64_min, int64_min + 1, 0, int64_min},
    };
    constexpr uint32_t remainder_slot = 0x80100000;
    for (const Case& c : cases) {
        EXPECT_EQ(pair_result(func_800953B0, c.dividend, c.divisor), c.quotient) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(pair_result(func_80095A10, c.dividend, c.divisor), c.remainder) << c.dividend << " % " << c.divisor;

        // The slot is refilled for each case because the previous one left its remainder there.
        // The pattern must survive the call whose slot argument is 0 and be replaced by the call
        // that names the slot.
        recomp::store_u64(rdram, remainder_slot, 0xABABABABABABABAB);
        call_with(func_800953D0, Word64{c.dividend}, Word64{c.divisor}, 0u);  // no remainder slot
        EXPECT_EQ(recomp::result_u64(&ctx), c.quotient);
        EXPECT_EQ(load_u64(rdram, remainder_slot), 0xABABABABABABABABu);
        call_with(func_800953D0, Word64{c.dividend}, Word64{c.divisor}, remainder_slot);
        EXPECT_EQ(recomp::result_u64(&ctx), c.quotient);
        EXPECT_EQ(load_u64(rdram, remainder_slot), c.remainder);
    }
}

TEST_F(Arithmetic64, SignedDivisionTruncatesTowardZeroAndTheRemainderTakesTheDividendsSign) {
    struct Case {
        uint64_t dividend, divisor, quotient, remainder;
    };
    // Quotient × divisor + remainder gives back the dividend modulo 2^64: for 7 / -2 that is -3 ×
    // -2 + 1. Failure messages print the unsigned patterns, so -7 shows as 18446744073709551609.
    const Case cases[] = {
        {minus(7), 2, minus(3), minus(1)},
        {7, minus(2), minus(3), 1},
        {minus(7), minus(2), 3, minus(1)},
        {7, 2, 3, 1},
        {minus(6), 3, minus(2), 0},
        {int64_min, 1, int64_min, 0},
        {int64_min, minus(1), int64_min, 0},  // the quotient 2^63 wraps
        {int64_min, 10, minus(922337203685477580), minus(8)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pair_result(func_80094E80, c.dividend, c.divisor), c.quotient) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(pair_result(func_80095300, c.dividend, c.divisor), c.remainder) << c.dividend << " % " << c.divisor;
    }
}

// Truncating division gives 7 / -2 = -3 with remainder 1. Since the quotient is negative and the
// remainder positive, the record gets -3 + 1 = -2 and 1 - (-2) = 3, which still satisfies -2 × -2
// + 3 = 7. For -7 / 2 the remainder is already negative, so -3 and -1 stay as they are.
TEST_F(Arithmetic64, TheRecordsHoldQuotientAndRemainderMovingANegativeQuotientUpOverAPositiveRemainder) {
    constexpr uint32_t record = 0x80100000;
    struct Case {
        int64_t dividend, divisor, quotient, remainder;
    };
    // Every value also fits in 32 signed bits, so the same table serves both record widths and the
    // casts to 32 bits below lose nothing.
    const Case cases[] = {{17, 5, 3, 2}, {0, 5, 0, 0}, {-7, 2, -3, -1}, {7, -2, -2, 3}, {123456789, 10, 12345678, 9}};
    for (const Case& c : cases) {
        // The routine returns the address of the record it filled, with the quotient at offset 0
        // and the remainder at offset 8.
        EXPECT_EQ(call_with(func_80094254, record, Word64{static_cast<uint64_t>(c.dividend)},
                            Word64{static_cast<uint64_t>(c.divisor)}),
                  record);
        EXPECT_EQ(static_cast<int64_t>(load_u64(rdram, record)), c.quotient) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(static_cast<int64_t>(load_u64(rdram, record + 8)), c.remainder) << c.dividend << " / " << c.divisor;

        // The 32-bit record has its remainder at offset 4 and overwrites the same memory, so the
        // 64-bit fields must be checked before this call.
        EXPECT_EQ(call(func_800941D0, {record, static_cast<uint32_t>(c.dividend), static_cast<uint32_t>(c.divisor)}),
                  record);
        EXPECT_EQ(load_s32(rdram, record), c.quotient) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(load_s32(rdram, record + 4), c.remainder) << c.dividend << " / " << c.divisor;
    }
}

TEST_F(Arithmetic64, AZeroDivisorEndsTheProgramAtTheDivisionsBreakTrap) {
    struct Case {
        const char* name;
        std::function<void()> divide;
        std::string report;
    };
    // The five 64-bit entries all stop at one break address, while the 32-bit record routine has
    // its own. It also has a second break for 0x80000000 / -1, whose quotient 2^31 does not fit in
    // 32 signed bits; the 64-bit division lets the matching case wrap instead.
    const Case cases[] = {
        {"unsigned quotient",
         [&] {
             call_with(func_800953B0, Word64{5}, Word64{0});
         },
         "Encountered break at original vram 0x80095564\n"},
        {"unsigned remainder",
         [&] {
             call_with(func_80095A10, Word64{5}, Word64{0});
         },
         "Encountered break at original vram 0x80095564\n"},
        {"signed quotient",
         [&] {
             call_with(func_80094E80, Word64{minus(5)}, Word64{0});
         },
         "Encountered break at original vram 0x80095564\n"},
        {"signed remainder",
         [&] {
             call_with(func_80095300, Word64{5}, Word64{0});
         },
         "Encountered break at original vram 0x80095564\n"},
        {"64-bit record",
         [&] {
             call_with(func_80094254, 0x80100000u, Word64{5}, Word64{0});
         },
         "Encountered break at original vram 0x80095564\n"},
        {"32-bit record",
         [&] {
             call(func_800941D0, {0x80100000, 5, 0});
         },
         "Encountered break at original vram 0x800941DC\n"},
        {"32-bit record, most negative by -1",
         [&] {
             call(func_800941D0, {0x80100000, 0x80000000, 0xFFFFFFFF});
         },
         "Encountered break at original vram 0x800941F4\n"},
    };
    for (const Case& c : cases) {
        // The trap ends the process that runs the division, so each one runs in a child and the
        // remaining cases can still be tried.
        test_support::ChildOutcome outcome = test_support::run_in_child([&] {
            c.divide();
        });
        // The trap must be an ordinary exit with status 1, not death by a signal, and the output
        // must match the report exactly.
        EXPECT_TRUE(outcome.exited) << c.name << ": signal " << outcome.signal;
        EXPECT_EQ(outcome.exit_status, 1) << c.name;
        EXPECT_EQ(outcome.out, c.report) << c.name;
    }
}

TEST_F(Arithmetic64, TheComparisonComparesHighWordsSignedAndLowWordsUnsigned) {
    struct Case {
        uint64_t a, b;
        uint32_t result;
    };
    // The result is 0 for less, 1 for equal and 2 for greater. Comparing 0x80000000 with 1 gives 2
    // only if the low words are unsigned; int64_min against int64_min - 1, which wraps to
    // 0x7FFFFFFFFFFFFFFF, gives 0 only if the high words are signed.
    const Case cases[] = {
        {minus(1), 0, 0},
        {0, minus(1), 2},
        {42, 42, 1},
        {0x100000000, 0xFFFFFFFF, 2},
        {0x80000000, 1, 2},
        {int64_min, int64_min - 1, 0},
        {minus(2), minus(1), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call_with(func_80095160, Word64{c.a}, Word64{c.b}), c.result) << c.a << " vs " << c.b;
    }
}

TEST_F(Arithmetic64, IntegersConvertToTheNearestDoubleAndFloat) {
    struct Case {
        uint64_t value;
        double as_double;
        // Compared as bits, because an equality of floats would accept negative zero for zero.
        uint32_t float_bits;
    };
    // Ties go to the even neighbour: 2^53 + 1 becomes 2^53 as a double, and 16777219, halfway
    // between 16777218 and 16777220, becomes the latter as a float. 0x1000001000000001 is 2^60 +
    // 2^36 + 1, where floats lie 2^37 apart. Going through a double would drop the 1, leave an
    // exact tie and round down to 0x5D800000.
    const Case cases[] = {
        {(uint64_t{1} << 53) + 1, 9007199254740992.0, 0x5A000000},
        {minus(1), -1.0, 0xBF800000},
        {0, 0.0, 0x00000000},
        {0xFFFFFFFF, 4294967295.0, 0x4F800000},
        {0x1FFFFFFFF, 8589934591.0, 0x50000000},
        {16777217, 16777217.0, 0x4B800000},  // a tie for the float: to even
        {16777219, 16777219.0, 0x4B800002},
        // Just above a tie for the float, by a bit the double drops: rounded once, upward.
        {0x1000001000000001, 1152921573326323712.0, 0x5D800001},
        {minus(0x1000001000000001), -1152921573326323712.0, 0xDD800001},
        {int64_min, -9223372036854775808.0, 0xDF000000},
        {0x7FFFFFFFFFFFFFFF, 9223372036854775808.0, 0x5F000000},
    };
    for (const Case& c : cases) {
        call_with(func_800951A0, Word64{c.value});
        EXPECT_EQ(f0_double(), c.as_double) << c.value;
        call_with(func_80095240, Word64{c.value});
        EXPECT_EQ(std::bit_cast<uint32_t>(f0()), c.float_bits) << c.value;
    }
}

TEST_F(Arithmetic64, FloatsTruncateTowardZeroToSignedAndUnsignedIntegers) {
    struct Case {
        float value;
        uint64_t as_signed;
        // Negative inputs give 0 here, whereas the signed conversion keeps their truncated value.
        uint64_t as_unsigned;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // The signed conversion does not clamp at 2^63 - 1: from 2^63 up to 2^64 it returns the same
    // pattern as the unsigned one, which reads as negative when taken as signed. Its result of 1
    // for negative infinity is the all-ones result for positive infinity negated modulo 2^64.
    const Case cases[] = {
        {-2.5f, minus(2), 0},
        {2.5f, 2, 2},
        {-0.0f, 0, 0},
        {0.75f, 0, 0},
        {4294967296.0f, 0x100000000, 0x100000000},
        {3e9f, 3000000000, 3000000000},  // the low word at and above 2^31
        {-1e10f, minus(10000000000), 0},
        {18446742974197923840.0f, 0xFFFFFF0000000000, 0xFFFFFF0000000000},  // the largest float below 2^64
        // Outside the 64-bit range and not-a-number, the documented results.
        {9223372036854775808.0f, int64_min, int64_min},
        {18446744073709551616.0f, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
        {infinity, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
        {-infinity, 1, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0x7FFFFFFF7FFFFFFF, 0x7FFFFFFF7FFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pair_result(func_80094F20, c.value), c.as_signed) << c.value;
        EXPECT_EQ(pair_result(func_80094F70, c.value), c.as_unsigned) << c.value;
    }
}

}  // namespace

}  // namespace arithmetic64_test
