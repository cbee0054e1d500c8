// The game's four random generators on their own state words: two congruential ones and two
// quadratic ones scaled to a float or an integer limit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace random_generators_test {

namespace {

// Each generator has its own state word, so drawing from one does not move the others. The tests
// store a starting state themselves, because `SetUp` plants only the two scales.
constexpr uint32_t first_congruential_state = 0x800A8650;
constexpr uint32_t second_congruential_state = 0x800A8654;
constexpr uint32_t float_state = 0x800A8658;
constexpr uint32_t integer_state = 0x800A865C;
constexpr uint32_t float_scale = 0x80098FE8;
constexpr uint32_t integer_scale = 0x80098FF8;

// The quadratic states stay below 2^30, so this scale turns a state into a fraction from 0 to 1.
// Being a power of two, it adds no rounding of its own.
const float two_to_the_minus_30 = std::ldexp(1.0f, -30);

class RandomGenerators : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        recomp::store_f32(rdram, float_scale, two_to_the_minus_30);
        recomp::store_f32(rdram, integer_scale, two_to_the_minus_30);
    }

    uint32_t state(uint32_t address) {
        return recomp::load_u32(rdram, address);
    }
    void set_state(uint32_t address, uint32_t value) {
        recomp::store_u32(rdram, address, value);
    }

    // The limit is passed as a float and the result is read from the floating-point return
    // register, not from v0.
    float random_float(float limit) {
        call_with(func_80041778, limit);
        return f0();
    }
    // The returned word is unsigned, so the cast is needed to see negative results when the limit
    // is negative.
    int32_t random_integer(int32_t limit) {
        return static_cast<int32_t>(call_with(func_800417D4, limit));
    }
};

TEST_F(RandomGenerators, CongruentialGeneratorsReturnAndKeepTheirOwnStates) {
    struct Case {
        recomp_func_t* routine;
        uint32_t state;
        uint32_t other_state;
        // A step is state * m + 1 modulo 2^32. From 0 it gives 1, and from 1 it gives m + 1, so
        // this value also reveals the multiplier as `second` - 1.
        uint32_t second;  // after 1
    };
    const Case cases[] = {{func_80041730, first_congruential_state, second_congruential_state, 0x3196D0BE},
                          {func_80041754, second_congruential_state, first_congruential_state, 0x2C2277A2}};
    for (const Case& c : cases) {
        set_state(c.state, 0);
        set_state(c.other_state, 0x55);
        EXPECT_EQ(call_with(c.routine), 1u);
        EXPECT_EQ(call_with(c.routine), c.second);
        EXPECT_EQ(state(c.state), c.second);
        EXPECT_EQ(state(c.other_state), 0x55u);
        set_state(c.state, 0xFFFFFFFF);  // wraps modulo 2^32; v0 holds the word sign-extended
        uint32_t next = call_with(c.routine);
        // 0xFFFFFFFF acts as -1, so the step gives -m + 1. For the first generator that is
        // 0xCE692F44, whose top bit is set, which makes the sign extension checked next visible.
        EXPECT_EQ(next, 0u - (c.second - 1) + 1);
        EXPECT_EQ(ctx.r2, recomp::sign_extend(next));
    }
}

TEST_F(RandomGenerators, QuadraticStepsFromZeroAndIgnoreTheTopTwoBits) {
    // These values fit 4x^2 + 5x + 1 modulo 2^30: 1 gives 4 + 5 + 1 = 10, and 10 gives 400 + 50 +
    // 1 = 451. The last entry is the first one that the modulus reduces.
    const uint32_t sequence[] = {1, 10, 451, 0xC72F4, 0x2A372105};
    for (uint32_t address : {float_state, integer_state}) {
        set_state(address, 0);
        for (uint32_t expected : sequence) {
            if (address == float_state) {
                random_float(1.0f);
            } else {
                random_integer(1000);
            }
            // Each step starts from the state left by the one before, so the test stops at the
            // first mismatch.
            ASSERT_EQ(state(address), expected);
        }
    }
    // The added bits are multiples of 2^30 and vanish from a result taken modulo 2^30, so 451
    // leads to the same next state each time.
    for (uint32_t top : {0x40000000u, 0x80000000u, 0xC0000000u}) {
        set_state(float_state, top | 451);
        random_float(1.0f);
        EXPECT_EQ(state(float_state), 0xC72F4u);
        set_state(integer_state, top | 451);
        random_integer(5);
        EXPECT_EQ(state(integer_state), 0xC72F4u);
    }
}

TEST_F(RandomGenerators, FloatIsTheStateFractionTimesTheLimitInThatOrder) {
    // A state, scale and limit for which (state scale) limit rounds apart from state (scale
    // limit) and (state limit) scale.
    const float scale = 1.1f * two_to_the_minus_30;
    recomp::store_f32(rdram, float_scale, scale);
    set_state(float_state, 0x2A372109);
    float limit = 3.3f;
    float result = random_float(limit);
    uint32_t s = state(float_state);
    float expected = (static_cast<float>(static_cast<int32_t>(s)) * scale) * limit;
    // Comparing bit patterns shows a difference in the last place, which is all that another order
    // of multiplication would change.
    EXPECT_EQ(std::bit_cast<uint32_t>(result), std::bit_cast<uint32_t>(expected));

    // The exact power of two has to be put back before the range check: with the 1.1 factor a
    // large state would give a fraction above 1 and exceed the limit.
    recomp::store_f32(rdram, float_scale, two_to_the_minus_30);
    for (int i = 0; i < 2000; ++i) {
        float value = random_float(50.0f);
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 50.0f);  // the 24-bit rounding of the state can reach the limit itself
    }
}

TEST_F(RandomGenerators, IntegerIsTheTruncatedProductAndFollowsTheLimitsSign) {
    // A limit with more bits than a float holds: single precision gives 43894320 here, where
    // double precision would give 43894317.
    set_state(integer_state, 0x2A372100);
    // As a float the limit becomes 100000008, since floats of this size are 8 apart.
    EXPECT_EQ(random_integer(100000007), 43894320);

    for (int i = 0; i < 2000; ++i) {
        int32_t positive = random_integer(7);
        ASSERT_GE(positive, 0);
        ASSERT_LE(positive, 7);
        int32_t negative = random_integer(-7);  // truncated toward zero: (limit, 0]
        ASSERT_LE(negative, 0);
        ASSERT_GE(negative, -7);
    }
}

TEST_F(RandomGenerators, ALimitOfZeroGivesZeroAndStillAdvances) {
    set_state(float_state, 10);
    set_state(integer_state, 10);
    // The bits are compared because a negative zero would also equal 0.0f.
    EXPECT_EQ(std::bit_cast<uint32_t>(random_float(0.0f)), 0u);
    EXPECT_EQ(random_integer(0), 0);
    // Both states move from 10 to 451, the same step as with any other limit.
    EXPECT_EQ(state(float_state), 451u);
    EXPECT_EQ(state(integer_state), 451u);
}

}  // namespace

}  // namespace random_generators_test
