// The game's scalar math routines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"

namespace scalar_math_test {

namespace {

using ScalarMath = test_support::ConsoleTest;

// The correctly rounded single-precision root: the double root is correctly rounded and has
// more than twice the float's precision, so rounding it to float gives the float's root.
uint32_t correctly_rounded_root_bits(float x) {
    return std::bit_cast<uint32_t>(static_cast<float>(std::sqrt(static_cast<double>(x))));
}

TEST_F(ScalarMath, SquareRootIsCorrectlyRoundedAndNotANumberBelowZero) {
    struct Case {
        float x;
        uint32_t root_bits;
    };
    const Case cases[] = {
        {0.0f, 0x00000000},
        {-0.0f, 0x80000000},  // the root of -0 is -0
        {4.0f, 0x40000000},
        {2.0f, 0x3FB504F3},  // 1.41421354: rounded up from 1.414213538...
        {3.0f, 0x3FDDB3D7},
        {0.1f, 0x3EA1E89B},
        {std::numeric_limits<float>::infinity(), 0x7F800000},
        {-1.0f, 0x7FBFFFFF},  // the processor's default not-a-number
        {-std::numeric_limits<float>::infinity(), 0x7FBFFFFF},
        {std::numeric_limits<float>::quiet_NaN(), 0x7FBFFFFF},
    };
    for (const Case& c : cases) {
        call_with(func_80084640, c.x);
        // Compared as bits, because a float comparison treats -0 and 0 as equal and a not-a-number
        // as unequal to itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(f0()), c.root_bits) << c.x;
    }

    // The fixed seed repeats the same arguments in every run. Drawing bit patterns instead of
    // values gives small and large exponents the same weight.
    std::mt19937 random(1234);
    std::uniform_int_distribution<uint32_t> positive_bits(1, 0x7F7FFFFF);  // denormals to the largest float
    for (int i = 0; i < 20000; ++i) {
        float x = std::bit_cast<float>(positive_bits(random));
        call_with(func_80084640, x);
        ASSERT_EQ(std::bit_cast<uint32_t>(f0()), correctly_rounded_root_bits(x)) << x;
    }
}

}  // namespace

namespace {

namespace data = trigonometry_data;

// The routines take their coefficients and their special results from console memory, so SetUp
// plants that data before any of them is called. Results are handed on as bits, which tells -0
// from 0 and lets not-a-number results be compared.
class FloatTrigonometry : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        data::plant(rdram);
    }

    uint32_t sine_bits(float x) {
        call_with(func_80086E50, x);
        return std::bit_cast<uint32_t>(f0());
    }
    uint32_t cosine_bits(float x) {
        call_with(func_80084650, x);
        return std::bit_cast<uint32_t>(f0());
    }
};

// The processor's evaluation that the routines must match bit for bit: the reduction and the
// polynomial in double, one rounding to float, the sign of the count of half-turns.
float console_polynomial(double r, int32_t turns) {
    const double* c = data::coefficients;
    double rsq = r * r;
    // The series r + c0 r^3 + c1 r^5 + c2 r^7 + c3 r^9. The grouping is part of the expected
    // result: another order of the same operations can round differently and change the last bit.
    auto value = static_cast<float>(r + (r * rsq) * (((c[3] * rsq + c[2]) * rsq + c[1]) * rsq + c[0]));
    // Each half-turn flips the sign of the sine. The lowest bit tells odd from even for negative
    // counts too: -1 & 1 is 1.
    return (turns & 1) != 0 ? -value : value;
}

float console_sine(float x) {
    double dx = x;
    // Below 1.5 the argument is already within a quarter turn of zero and is used unreduced.
    if (std::fabs(x) < 1.5f) {
        return console_polynomial(dx, 0);
    }
    double quotient = dx * data::reciprocal_pi;
    // The cast cuts toward zero, so adding or subtracting a half first rounds to the nearest
    // count. For 3.0 the quotient is about 0.955, which gives one half-turn and a remainder of
    // about -0.1416; its sine, negated, is about 0.1411.
    auto turns = static_cast<int32_t>(quotient >= 0.0 ? quotient + 0.5 : quotient - 0.5);
    // Pi is subtracted in two parts, the large one first, to keep digits that a single double
    // would lose.
    return console_polynomial((dx - turns * data::pi_high) - turns * data::pi_low, turns);
}

float console_cosine(float x) {
    double magnitude = std::fabs(static_cast<double>(x));
    // The cosine is the sine a quarter turn on, hence the added half. For 0 the quotient is 0.5
    // and the count 1, so shifted is 0.5 and the remainder is minus half pi; its sine, -1, is
    // negated to 1. Taking the magnitude first makes the result even.
    double quotient = magnitude * data::reciprocal_pi + 0.5;
    auto turns = static_cast<int32_t>(quotient >= 0.0 ? quotient + 0.5 : quotient - 0.5);
    double shifted = turns - 0.5;
    return console_polynomial((magnitude - shifted * data::pi_high) - shifted * data::pi_low, turns);
}

// Arguments spread over every exponent the routines reduce: 2^-12 up to just below 2^28.
std::vector<float> reducible_arguments() {
    std::mt19937 random(77);
    std::uniform_real_distribution<float> exponent(-12.0f, 27.99f);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::vector<float> arguments;
    for (int i = 0; i < 20000; ++i) {
        // The cast limits the exponent to 27, and with a mantissa below 2 the value stays under
        // 2^28, where the routines stop reducing. Signs alternate so that both directions of
        // rounding are met.
        float x = std::ldexp(mantissa(random), static_cast<int>(exponent(random)));
        arguments.push_back(i % 2 == 0 ? x : -x);
    }
    return arguments;
}

TEST_F(FloatTrigonometry, SineAndCosineFollowTheDoublePrecisionEvaluationBitForBit) {
    for (float x : reducible_arguments()) {
        ASSERT_EQ(sine_bits(x), std::bit_cast<uint32_t>(console_sine(x))) << x;
        ASSERT_EQ(cosine_bits(x), std::bit_cast<uint32_t>(console_cosine(x))) << x;
    }
}

TEST_F(FloatTrigonometry, SineAndCosineAreTheCircleFunctionsInEveryQuadrant) {
    // The Taylor polynomial of degree 9 is within 4e-6 of the sine on the reduced half-turn.
    for (int step = -4000; step <= 4000; ++step) {
        // Covers -50 to 50, almost 16 half-turns on either side of zero.
        float x = static_cast<float>(step) * 0.0125f;
        call_with(func_80086E50, x);
        EXPECT_NEAR(f0(), std::sin(static_cast<double>(x)), 1e-5) << x;
        call_with(func_80084650, x);
        EXPECT_NEAR(f0(), std::cos(static_cast<double>(x)), 1e-5) << x;
    }
    // 1.0e6 is about 318310 half-turns, and an error in pi is multiplied by that count, so the
    // tolerance is ten times wider here.
    for (float x : {1000.0f, -12345.5f, 1.0e6f}) {
        call_with(func_80086E50, x);
        EXPECT_NEAR(f0(), std::sin(static_cast<double>(x)), 1e-4) << x;
        call_with(func_80084650, x);
        EXPECT_NEAR(f0(), std::cos(static_cast<double>(x)), 1e-4) << x;
    }
}

TEST_F(FloatTrigonometry, SineOfArgumentsBelowTwoToTheMinusTwelveIsTheArgumentItself) {
    // A huge x^3 coefficient would show at once if these went through the polynomial.
    recomp::store_f64(rdram, data::sine_coefficients, 1.0e30);
    const float small = std::ldexp(1.0f, -12);
    // Both zeros, the smallest and largest denormals, the smallest normal float, and the last
    // floats before the limit.
    for (float x : {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                    std::bit_cast<float>(0x007FFFFFu), std::numeric_limits<float>::min(), std::ldexp(1.0f, -13),
                    std::nextafter(small, 0.0f), -std::nextafter(small, 0.0f)}) {
        EXPECT_EQ(sine_bits(x), std::bit_cast<uint32_t>(x)) << x;
    }
    // 2^-12 itself is no longer returned as it is: its cube, about 1.5e-11, times the planted 1e30
    // swamps the argument.
    EXPECT_NE(sine_bits(small), std::bit_cast<uint32_t>(small));
}

TEST_F(FloatTrigonometry, NotANumberAndUnreducibleArgumentsGiveTheDataResults) {
    const float infinity = std::numeric_limits<float>::infinity();
    const float huge = std::ldexp(1.0f, 28);
    for (float x : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                    std::bit_cast<float>(0x7F800001u)}) {
        // Both routines share one result for not-a-number, but each has its own for arguments out
        // of range.
        EXPECT_EQ(sine_bits(x), std::bit_cast<uint32_t>(data::not_a_number_marker));
        EXPECT_EQ(cosine_bits(x), std::bit_cast<uint32_t>(data::not_a_number_marker));
    }
    for (float x : {infinity, -infinity, huge, -huge, 3.0e38f}) {
        EXPECT_EQ(sine_bits(x), std::bit_cast<uint32_t>(data::sine_out_of_range_marker)) << x;
        EXPECT_EQ(cosine_bits(x), std::bit_cast<uint32_t>(data::cosine_out_of_range_marker)) << x;
    }
    // The next float below 2^28 is 16 less, and it is still reduced, so the limit lies exactly at
    // 2^28.
    float below_huge = std::nextafter(huge, 0.0f);
    EXPECT_NE(sine_bits(below_huge), std::bit_cast<uint32_t>(data::sine_out_of_range_marker));
    EXPECT_NE(cosine_bits(below_huge), std::bit_cast<uint32_t>(data::cosine_out_of_range_marker));
}

TEST_F(FloatTrigonometry, CosineIsEvenBitForBit) {
    std::vector<float> arguments = reducible_arguments();
    arguments.insert(arguments.end(), {0.0f, std::numeric_limits<float>::denorm_min(), 1.0e-20f, 1.5f, 3.14159265f});
    for (float x : arguments) {
        ASSERT_EQ(cosine_bits(-x), cosine_bits(x)) << x;
    }
    EXPECT_EQ(cosine_bits(-0.0f), cosine_bits(0.0f));
}

// The routines look the sine up in 1024 halfwords that cover a quarter turn. Each test plants its
// own values, so that a result shows which entry was read and with what sign.
class TableTrigonometry : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t table = 0x800B3820;

    void plant_table(uint16_t (*entry)(uint32_t)) {
        for (uint32_t k = 0; k < 1024; ++k) {
            recomp::store_u16(rdram, table + 2 * k, entry(k));
        }
    }
};

TEST_F(TableTrigonometry, AngleBitsPickMirrorAndNegateTheEntry) {
    // A different, positive value for each entry, so a result identifies its entry and a minus
    // sign can only come from the negation.
    plant_table([](uint32_t k) {
        return static_cast<uint16_t>(3 * k + 5);
    });  // entry k = 3k + 5
    struct Case {
        uint32_t angle;
        int32_t sine;
    };
    // Bits 4 to 13 are the index, bit 14 mirrors it to 1023 minus the index, and bit 15 negates
    // the result. 0x4010 has index 1 and the mirror bit, so it reads entry 1022: 3 x 1022 + 5 =
    // 3071.
    const Case cases[] = {
        {0x0000, 5},               // entry 0
        {0x000F, 5},               // bits 0-3 are ignored
        {0x0010, 8},               // entry 1
        {0x3FF0, 3074},            // entry 1023
        {0x4000, 3074},            // the mirrored quadrant starts at entry 1023
        {0x4010, 3071},            // ... and runs down
        {0x7FF0, 5},               // entry 0 again at the end of the half-turn
        {0x8000, -5},              // the negative half: negated entry 0
        {0xC000, -3074},           // negated, mirrored: entry 1023
        {0x12340, 3 * 0x234 + 5},  // bits above 15 are ignored: as 0x2340, entry 0x234
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_80086FF0, {c.angle}), static_cast<uint32_t>(c.sine)) << std::hex << c.angle;
        EXPECT_EQ(ctx.r2, recomp::sign_extend(static_cast<uint32_t>(c.sine)));  // sign-extended to the register
    }
}

TEST_F(TableTrigonometry, EntriesAreSixteenBitValuesSignExtended) {
    // The top bit must be set in an entry for sign extension to show; the small values of the
    // other tests would look the same without it.
    plant_table([](uint32_t k) {
        return static_cast<uint16_t>(k == 0 ? 0x8001 : 0);
    });
    EXPECT_EQ(call(func_80086FF0, {0x0000}), 0xFFFF8001u);  // 0x8001 read as a signed halfword
    EXPECT_EQ(call(func_80086FF0, {0x8000}), 0x00007FFFu);  // its negation reduced to 16 bits
}

TEST_F(TableTrigonometry, CosineIsTheSineAQuarterTurnOn) {
    plant_table([](uint32_t k) {
        return static_cast<uint16_t>(3 * k + 5);
    });
    // The edges of the four quadrants, and one angle with bit 16 set, which must make no
    // difference.
    for (uint32_t angle : {0x0000u, 0x0010u, 0x3FF0u, 0x4000u, 0x8000u, 0xBFF0u, 0xC000u, 0xFFF0u, 0x1C000u}) {
        uint32_t expected = call(func_80086FF0, {(angle + 0x4000) & 0xFFFF});
        EXPECT_EQ(call(func_800847A0, {angle}), expected) << std::hex << angle;
    }
    EXPECT_EQ(call(func_800847A0, {0xC000}), 5u);  // wraps to the sine of angle 0
}

TEST_F(TableTrigonometry, AQuarterWaveTableGivesTheWholeWave) {
    plant_table([](uint32_t k) {
        // Entry k is the sine of k/1024 of a quarter turn, so entry 0 is 0 and the peak itself
        // lies just past the last entry.
        return static_cast<uint16_t>(std::lround(32767.0 * std::sin(k * std::numbers::pi / 2048.0)));
    });
    // Radians for one unit of the angle, of which 65536 make a full turn.
    const double step = 2.0 * std::numbers::pi / 65536.0;
    // Steps of 16 reach every entry in every quadrant, since the lowest four bits are ignored.
    for (uint32_t angle = 0; angle < 0x10000; angle += 16) {
        auto sine = static_cast<int32_t>(call(func_80086FF0, {angle}));
        auto cosine = static_cast<int32_t>(call(func_800847A0, {angle}));
        // The mirrored quadrants read the entry one step away: within 32767 x 2 pi / 4096.
        EXPECT_NEAR(sine, 32767.0 * std::sin(angle * step), 52.0) << angle;
        EXPECT_NEAR(cosine, 32767.0 * std::cos(angle * step), 52.0) << angle;
    }
}

using RandomGenerator = test_support::ConsoleTest;

TEST_F(RandomGenerator, StepsTheStateWordAndReturnsIt) {
    constexpr uint32_t state = 0x800B4030;
    struct Case {
        uint32_t before, after;
    };
    // The pairs fit the low 32 bits of (4x + 2)(4x + 3), shifted right by 2: 1 gives 6 x 7 = 42
    // and then 10. The factor 4 pushes out the top two bits of the state, so 0xFFFFFFFF and
    // 0x3FFFFFFF have the same successor, as do 0x40000000 and 0.
    for (Case c : {Case{0, 1}, Case{1, 10}, Case{0x12345678, 0x12D91159}, Case{0xFFFFFFFF, 0}, Case{0x40000000, 1},
                   Case{0x3FFFFFFF, 0}}) {
        recomp::store_u32(rdram, state, c.before);
        EXPECT_EQ(call(func_80087410, {}), c.after) << std::hex << c.before;
        EXPECT_EQ(recomp::load_u32(rdram, state), c.after);
    }
    // The state is set once and each step then starts from the value the last one stored; results
    // stay below 2^30 throughout.
    recomp::store_u32(rdram, state, 0x2468ACE1);
    for (int i = 0; i < 1000; ++i) {
        uint32_t value = call(func_80087410, {});
        ASSERT_LT(value, 1u << 30);
        ASSERT_EQ(recomp::load_u32(rdram, state), value);
    }
}

}  // namespace

}  // namespace scalar_math_test
