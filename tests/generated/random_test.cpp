/*
 * Checks a generator that keeps a seed word and a separate state word. Seeding fills both; each
 * draw then advances the state and returns it, leaving the seed alone.
 */
#include <gtest/gtest.h>

#include "generated/routines.h"
#include "support/console_fixture.h"

namespace random_test {

namespace {

using RandomNumbers = test_support::ConsoleTest;

constexpr uint32_t random_seed = 0x8016B270;
constexpr uint32_t random_state = 0x8016B274;

TEST_F(RandomNumbers, TheMainLoopSeedGivesTheGamesSequence) {
    call(func_8007A3D0, {12345678});
    EXPECT_EQ(recomp::load_u32(rdram, random_seed), 12345678u);
    EXPECT_EQ(recomp::load_u32(rdram, random_state), 12345678u);
    for (uint32_t expected : {0xFFDA0F65u, 0xFFA3068Eu, 0x7F3080C5u, 0xBE87C01Eu}) {
        EXPECT_EQ(call(func_8007A408, {}), expected);
        EXPECT_EQ(ctx.r2, recomp::sign_extend(expected));  // a signed word in v0
        EXPECT_EQ(recomp::load_u32(rdram, random_state), expected);
    }
    EXPECT_EQ(recomp::load_u32(rdram, random_seed), 12345678u);
}

// Zero maps to itself, so a seed of 0 yields only zeros until the generator is seeded again.
TEST_F(RandomNumbers, StateZeroStaysZero) {
    call(func_8007A3D0, {0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call(func_8007A408, {}), 0u);
    }
}

}  // namespace

}  // namespace random_test
