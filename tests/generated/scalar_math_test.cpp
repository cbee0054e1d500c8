// The game's scalar math routines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "generated/routines.h"
#include "support/console_fixture.h"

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
        {2.0f, 0x3FB504F3},   // 1.41421354: rounded up from 1.414213538...
        {3.0f, 0x3FDDB3D7},
        {0.1f, 0x3EA1E89B},
        {std::numeric_limits<float>::infinity(), 0x7F800000},
        {-1.0f, 0x7FBFFFFF},  // the processor's default not-a-number
        {-std::numeric_limits<float>::infinity(), 0x7FBFFFFF},
        {std::numeric_limits<float>::quiet_NaN(), 0x7FBFFFFF},
    };
    for (const Case& c : cases) {
        call_with(func_80084640, c.x);
        EXPECT_EQ(std::bit_cast<uint32_t>(f0()), c.root_bits) << c.x;
    }

    std::mt19937 random(1234);
    std::uniform_int_distribution<uint32_t> positive_bits(1, 0x7F7FFFFF);  // denormals to the largest float
    for (int i = 0; i < 20000; ++i) {
        float x = std::bit_cast<float>(positive_bits(random));
        call_with(func_80084640, x);
        ASSERT_EQ(std::bit_cast<uint32_t>(f0()), correctly_rounded_root_bits(x)) << x;
    }
}

}  // namespace
