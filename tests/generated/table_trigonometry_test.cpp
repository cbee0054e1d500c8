// The game's table trigonometry of 16-bit angles: interpolated sine and cosine, whole
// degrees, the arc sine and the arc cosines that search the sine table backwards.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/memory.h"

namespace table_trigonometry_test {

namespace {

namespace data = math_data;

uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

class AngleTable : public MathTest {
protected:
    float sine(uint32_t angle) {
        call_with(func_80042610, angle);
        return f0();
    }
    float cosine(uint32_t angle) {
        call_with(func_80042670, angle);
        return f0();
    }
    float arc_sine(float x) {
        call_with(func_80041F80, x);
        return f0();
    }
    float arc_cosine(float x) {
        call_with(func_80042054, x);
        return f0();
    }
    uint32_t angle_of_cosine(float c) {
        return call_with(func_800420A8, c);
    }
    uint32_t angle_of(float s, float c) {
        return call_with(func_800421C4, s, c);
    }

    float entry(uint32_t i) {
        return recomp::load_f32(rdram, data::sine_table + 4 * i);
    }

    // Entry `low` moved toward entry `high` by `position` 256ths, as the game interpolates.
    float interpolated(uint32_t low, uint32_t high, uint32_t position) {
        float difference = (entry(high) - entry(low)) * static_cast<float>(position);
        return static_cast<float>(static_cast<double>(entry(low)) + static_cast<double>(difference) * data::step_scale);
    }

    // The arc sine's result from step `step` of the table (its offset for a negative x).
    float arc_sine_from_step(float x, int32_t step) {
        float fraction = (x - entry(step)) / (entry(step + 1) - entry(step));
        float steps = static_cast<float>(step) + fraction;
        double offset = x < 0.0f ? data::negative_offset_marker : 0.0;
        return static_cast<float>(offset + static_cast<double>(steps) * data::radians_per_step);
    }
};

TEST_F(AngleTable, WholeStepsGiveTableEntriesAndBitsAboveFifteenAreIgnored) {
    for (uint32_t step = 0; step < 256; ++step) {
        for (uint32_t high_bits : {0u, 0x10000u, 0xFFFF0000u}) {
            uint32_t angle = high_bits | step << 8;
            ASSERT_EQ(bits(sine(angle)), bits(entry(step))) << std::hex << angle;
            ASSERT_EQ(bits(cosine(angle)), bits(entry((step + 64) & 0xFF))) << std::hex << angle;
        }
    }
    EXPECT_EQ(bits(sine(0x12345)), bits(sine(0x2345)));
    EXPECT_EQ(bits(cosine(0x12345)), bits(cosine(0x2345)));
}

TEST_F(AngleTable, InterpolationRunsFromTheHighByteEntryToTheNext) {
    // A table of squares, so each pair of entries gives its own result.
    for (uint32_t i = 0; i < data::sine_table_entries; ++i) {
        recomp::store_f32(rdram, data::sine_table + 4 * i, static_cast<float>(i * i));
    }
    struct Case {
        recomp_func_t* routine;
        uint32_t angle;
        uint32_t low_entry;
        uint32_t high_entry;
    };
    const Case cases[] = {
        {func_80042610, 0xFFFF, 255, 256},  // the last step reads entry 256
        {func_80042610, 0x0180, 1, 2},     {func_80042610, 0x80FF, 128, 129},
        {func_80042670, 0xC000, 0, 1},  // a quarter turn ahead wraps to step 0
        {func_80042670, 0xBF80, 255, 256}, {func_80042670, 0x3F40, 127, 128},
        {func_80042670, 0x0001, 64, 65},
    };
    for (const Case& c : cases) {
        call_with(c.routine, c.angle);
        EXPECT_EQ(bits(f0()), bits(interpolated(c.low_entry, c.high_entry, c.angle & 0xFF))) << std::hex << c.angle;
    }
}

TEST_F(AngleTable, SineAndCosineFollowTheCircleClosely) {
    for (uint32_t angle = 0; angle < 0x10000; angle += 7) {
        double radians = data::two_pi * angle / 65536.0;
        ASSERT_NEAR(sine(angle), std::sin(radians), 1e-4) << angle;
        ASSERT_NEAR(cosine(angle), std::cos(radians), 1e-4) << angle;
    }
}

TEST_F(AngleTable, WholeDegreesAreRoundedDown) {
    const struct {
        uint32_t angle;
        float degrees;
    } cases[] = {{0, 0.0f},    {0x4000, 90.0f}, {0x8000, 180.0f}, {0xFFFF, 359.0f},
                 {0xB6, 0.0f}, {0xB7, 1.0f},    {0x14000, 90.0f}, {0xFFFF8000, 180.0f}};
    for (const auto& c : cases) {
        call_with(func_800426D8, c.angle);
        EXPECT_EQ(bits(f0()), bits(c.degrees)) << std::hex << c.angle;
    }
}

TEST_F(AngleTable, ArcSineSearchesTheFirstQuarterAndExtrapolatesAtItsEnds) {
    struct Case {
        float x;
        int32_t step;
    };
    const Case cases[] = {
        {0.0f, 1},                    // below entry 1: extrapolated from the interval 1-2
        {entry(10), 10},              // found on the way down from step 32
        {entry(64), 63},              // the top: interval 63-64, fraction 1
        {0.5f, 21},      {1.5f, 63},  // above the table
        {-0.5f, 1},                   // searched as it is; only the offset marks the sign
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(arc_sine(c.x)), bits(arc_sine_from_step(c.x, c.step))) << c.x;
    }
    EXPECT_EQ(bits(arc_sine(entry(64))), bits(static_cast<float>(64 * data::radians_per_step)));
    EXPECT_EQ(bits(arc_sine(entry(10))), bits(static_cast<float>(10 * data::radians_per_step)));
    for (float x = 0.0f; x <= 1.0f; x += 1.0f / 1024) {
        // Within a quarter of a step where the table is flattest, much closer elsewhere.
        ASSERT_NEAR(arc_sine(x), std::asin(x), data::radians_per_step / 4) << x;
    }
}

TEST_F(AngleTable, FloatArcCosineIsAQuarterTurnLessTheArcSineWrappedAboveZero) {
    for (float x : {0.0f, 0.25f, 0.7071f, 1.0f, 1.0001f, 1.5f, -0.5f}) {
        float quarter_less = static_cast<float>(data::two_pi / 4 - static_cast<double>(arc_sine(x)));
        float expected =
            quarter_less < 0.0f ? static_cast<float>(static_cast<double>(quarter_less) + data::two_pi) : quarter_less;
        EXPECT_EQ(bits(arc_cosine(x)), bits(expected)) << x;
    }
    // Just above the table the arc sine passes a quarter turn: the difference is moved up by a
    // turn. (So does 1.0 here, as the float of 64 steps lies just above the double quarter turn.)
    EXPECT_NEAR(arc_cosine(1.0001f), data::two_pi - 0.0081, 1e-3);
    EXPECT_NEAR(arc_cosine(1.0f), data::two_pi, 1e-6);
    for (float x = 0.0f; x < 1.0f; x += 1.0f / 1024) {
        ASSERT_NEAR(arc_cosine(x), std::acos(x), data::radians_per_step / 4) << x;
    }
}

TEST_F(AngleTable, AngleOfACosineLandsOnWholeStepsAtTableEntries) {
    for (uint32_t step = 0; step < 128; ++step) {
        ASSERT_EQ(angle_of_cosine(entry(64 + step)), step * 256) << step;
    }
    EXPECT_EQ(angle_of_cosine(entry(192)), 0x8000u);  // the half-turn constant, without a search
    for (uint32_t angle = 0; angle <= 0x8000; angle += 5) {
        uint32_t found = angle_of_cosine(static_cast<float>(std::cos(data::two_pi * angle / 65536.0)));
        // Linear interpolation of the cosine is off by up to a quarter step where it is flattest.
        ASSERT_LE(std::abs(static_cast<int32_t>(found) - static_cast<int32_t>(angle)), 64 + 2) << angle;
    }
}

TEST_F(AngleTable, AngleOfACosineAboveOneTruncatesTowardZeroAndWraps) {
    float first_step_width = entry(64) - entry(65);
    // Fractions of a step of -0.5 and -1.5 angle units.
    float just_above = 1.0f + 0.5f * first_step_width / 256;
    float further_above = 1.0f + 1.5f * first_step_width / 256;
    auto fraction = [&](float c) {
        return 256.0 * static_cast<double>(1.0f - c) / first_step_width;
    };
    ASSERT_GT(fraction(just_above), -1.0);
    ASSERT_LT(fraction(just_above), 0.0);
    ASSERT_GT(fraction(further_above), -2.0);
    ASSERT_LT(fraction(further_above), -1.0);
    EXPECT_EQ(angle_of_cosine(just_above), 0u);
    EXPECT_EQ(angle_of_cosine(further_above), 0xFFFFu);
}

TEST_F(AngleTable, AngleOfASineAndCosineTakesTheSineSign) {
    struct Case {
        float s;
        float c;
        uint32_t angle;
    };
    const Case cases[] = {
        {1.0f, entry(128), 0x4000},  {-1.0f, entry(128), 0xC000}, {0.0f, entry(64), 0},
        {-0.0f, entry(64), 0},       {-0.0f, entry(96), 0x2000},  {-1e-9f, entry(64), 0},  // not 0x10000
        {-0.5f, entry(160), 0xA000}, {0.5f, entry(160), 0x6000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(angle_of(c.s, c.c), c.angle) << c.s << " " << c.c;
    }
    EXPECT_EQ(angle_of(-0.0f, 0.3f), angle_of(0.0f, 0.3f));
}

}  // namespace

}  // namespace table_trigonometry_test
