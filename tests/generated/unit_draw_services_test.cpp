// The services of unit drawing: the shadow (its alpha by height, the fallback facing, its matrix
// slot) and the draw colours with their fog factors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/calls.h"

namespace unit_draw_services_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t anim_records = 0x80167190;
constexpr uint32_t shadow_model = 0x80170FA0;
constexpr uint32_t team_colours = 0x800AC2A0;
constexpr uint32_t draw_colour_words[4] = {0x80163D14, 0x80163D18, 0x80163CE0, 0x80163CE4};

// --- the shadow ---------------------------------------------------------------------------------

constexpr uint32_t view = 0x80250000;
constexpr uint32_t unit = 0x80260000;
constexpr uint32_t material = 0x80260600;
constexpr uint32_t slot = 4;
uint32_t record() {
    return anim_records + 236 * slot;
}

class UnitShadow : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        math_data::plant(rdram);               // normalised vectors come out of length 2
        store_u16(rdram, 0x80164164, 0xFFFF);  // lighting off
        start_frame(0, 0);
        store_f32(rdram, 0x80097B0C, 1.0f);
        store_f32(rdram, view + 0x3B0, -1.0f);
        store_f32(rdram, view + 0x3B4, -0.5f);
        matrix_support::store_matrix(rdram, view + 0x190, matrix_support::identity);
        store_f32(rdram, 0x8009A074, 16.0f);   // facing length and usual width
        store_f64(rdram, 0x8009A078, 0.99);    // dot limit
        store_f64(rdram, 0x8009A080, -100.0);  // lowest height offset
        store_f64(rdram, 0x8009A088, -50.0);   // narrow below it
        store_f32(rdram, 0x8009A090, 8.0f);    // narrow width
        store_f32(rdram, 0x8009A094, 1.0f);    // full shadow below
        store_f32(rdram, 0x8009A098, 101.0f);  // none from here
        store_f64(rdram, 0x8009A0A0, 1.0);
        store_f64(rdram, 0x8009A0A8, 1.0);
        store_f32(rdram, 0x8009A13C, 1.0f);
        store_u16(rdram, shadow_model, 1);
        store_u32(rdram, shadow_model + 4, 0x80260640);
        store_u32(rdram, shadow_model + 8, 0x80260644);
        store_u32(rdram, 0x80260640, material);
        store_u32(rdram, 0x80260644, 0x80350000);
        store_u32(rdram, 0x80350000, 0xDF000000);
        store_u8(rdram, unit + 0x88, slot);
        store_f32(rdram, unit + 0x0C, 5.0f);
        store_f32(rdram, unit + 0x14, -300.0f);  // far enough for the view to see it high above
        stand_on(0.0f, 0.0f, {0.0f, 1.0f, 0.0f});
    }

    void stand_on(float height_above, float offset, std::array<float, 3> normal) {
        store_f32(rdram, unit + 0x10, 7.0f + height_above - offset);
        store_f32(rdram, record() + 0xC0, 7.0f);
        store_f32(rdram, record() + 0x0C, offset);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, record() + 0xB0 + 4 * k, normal[k]);
        }
    }

    struct Shadow {
        uint32_t slots_used;
        int alpha;  // -1: nothing drawn
    };
    Shadow draw() {
        start_frame(0, 0);  // a fresh frame: the material is written again
        uint32_t slots = load_u32(rdram, frame_globals::matrix_slot_count);
        uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        call(func_8005A2CC, {unit, view, 0});
        int alpha = -1;
        for (const Command& c :
             test_support::commands_between(rdram, alternate_start, load_u32(rdram, frame_globals::alt_list_parked))) {
            if (c.w0 == 0xFA000000) {
                alpha = static_cast<int>(c.w1 & 0xFF);
            }
        }
        return {load_u32(rdram, frame_globals::matrix_slot_count) - slots, alpha};
    }

    // Element (row, column) of the matrix slot the last shadow took.
    double slot_element(unsigned row, unsigned column) {
        return matrix_support::frame_slot_element(rdram, load_u32(rdram, frame_globals::matrix_slot_count) - 1, row,
                                                  column);
    }
};

TEST_F(UnitShadow, TheAlphaFadesWithTheHeightAboveTheGroundAndNoAlphaTakesNoSlot) {
    struct Case {
        const char* name;
        float height;
        float offset;
        Shadow expected;
    };
    const Case cases[] = {
        {"on the ground", 0.0f, 0.0f, {1, 180}},
        {"just below the full-shadow height", 0.5f, 0.0f, {1, 180}},
        {"half way: (101 - 50.5) truncated", 50.5f, 0.0f, {1, 50}},
        {"at the no-shadow height", 101.0f, 0.0f, {0, -1}},
        {"high above", 300.0f, 0.0f, {0, -1}},
        {"a height offset below the lowest", 0.0f, -200.0f, {0, -1}},
        {"a height offset counts in the height", 20.0f, -30.0f, {1, 81}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stand_on(c.height, c.offset, {0.0f, 1.0f, 0.0f});
        Shadow s = draw();
        EXPECT_EQ(s.slots_used, c.expected.slots_used);
        EXPECT_EQ(s.alpha, c.expected.alpha);
    }
}

TEST_F(UnitShadow, TheShadowLiesOnTheGroundTurnedToTheFacingUnlessTheFacingIsAlongTheNormal) {
    struct Case {
        const char* name;
        std::array<float, 3> normal;
        float offset;
        double rows[3][3];
    };
    // Heading 0 faces (0, 0, -2); rows: side/16, (side x up) x width/16, up.
    const Case cases[] = {
        {"flat ground", {0.0f, 1.0f, 0.0f}, 0.0f, {{0.125, 0, 0}, {0, 0, 2}, {0, 1, 0}}},
        {"a narrow shadow below the narrow offset", {0.0f, 1.0f, 0.0f}, -60.0f, {{0.125, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        // f . n = 1.6 > 0.99: the facing becomes (n y, n x, n y) = (0, 0.6, 0), the side
        // normalise((0, 0.6, 0) x n) = (-1.6, 0, -1.2).
        {"a facing along the normal", {0.6f, 0.0f, -0.8f}, 0.0f, {{-0.1, 0, -0.075}, {0, -2, 0}, {0.6, 0, -0.8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stand_on(0.0f, c.offset, c.normal);
        ASSERT_EQ(draw().slots_used, 1u);
        for (unsigned row = 0; row < 3; ++row) {
            for (unsigned column = 0; column < 3; ++column) {
                EXPECT_NEAR(slot_element(row, column), c.rows[row][column], 1.0 / 4096) << row << "," << column;
            }
        }
        EXPECT_NEAR(slot_element(3, 0), 5.0, 1.0 / 4096) << "at the unit's x";
        EXPECT_NEAR(slot_element(3, 1), 7.0, 1.0 / 4096) << "on the ground height";
        EXPECT_NEAR(slot_element(3, 2), -300.0, 1.0 / 4096) << "at the unit's z";
    }
}

// --- the draw colours ---------------------------------------------------------------------------

class DrawColours : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        for (uint32_t t = 0; t < 4; ++t) {
            for (uint32_t e = 0; e < 4; ++e) {
                store_u32(rdram, team_colours + 16 * t + 4 * e, 0x40404040u + 0x100 * e + t);
            }
        }
        store_u32(rdram, 0x80141E1C, 0xC0C0C0C0);  // fog colour
        store_u16(rdram, 0x80141E22, 1000);        // fog far value
        store_f32(rdram, 0x80141E10, 5000.0f);     // the fog's scale
        store_f64(rdram, 0x80099CC0, 1000.0);      // k: the end distance is 1000 / k x 5000
        store_f64(rdram, 0x80099CC8, 500.0);       // L
        store_f64(rdram, 0x80099CD0, 10.0);        // (near - L) x 10 is the start distance
        store_f32(rdram, 0x80099CD8, 0.75f);       // both factors beyond the end
        store_f64(rdram, 0x80099CE0, 0.5);         // the colour factor over the alpha factor
    }

    void fog(bool on, uint16_t near) {
        store_u32(rdram, 0x80141E24, on ? 1 : 0);
        store_u16(rdram, 0x80141E20, near);
    }

    std::vector<uint32_t> colours_at(uint32_t entry, float distance) {
        call_with(func_8005A6E8, entry, distance);
        std::vector<uint32_t> words;
        for (uint32_t w : draw_colour_words) {
            words.push_back(load_u32(rdram, w));
        }
        return words;
    }

    std::pair<float, float> factors_at(float distance) {
        call_with(func_8005419C, distance, 0x80200000u, 0x80200004u);
        return {load_f32(rdram, 0x80200000), load_f32(rdram, 0x80200004)};
    }
};

TEST_F(DrawColours, WithFogOffTheTableColoursAreTakenWhateverTheDistance) {
    fog(false, 600);
    const std::vector<uint32_t> entry_2 = {0x40404240, 0x40404241, 0x40404242, 0x40404243};
    for (float distance : {0.0f, 3000.0f, 1.0e9f}) {
        EXPECT_EQ(colours_at(0x10002, distance), entry_2) << distance << " (the entry's low 16 bits)";
    }
}

TEST_F(DrawColours, TheFogFactorsRiseFromTheStartToTheEndDistance) {
    struct Case {
        const char* name;
        uint16_t near;
        float distance;
        float colour_factor;
        float alpha_factor;
    };
    // near 600 > L: start 1000, base 0; near 300: start 0, base (500 - 300) / 500. End 5000,
    // the end ratio k / far = 1.
    const Case cases[] = {
        {"below the start", 600, 999.0f, 0.0f, 0.0f},
        {"at the start", 600, 1000.0f, 0.0f, 0.0f},
        {"half way", 600, 3000.0f, 0.25f, 0.5f},
        {"at the end", 600, 5000.0f, 0.5f, 1.0f},
        {"beyond the end", 600, 5001.0f, 0.75f, 0.75f},
        {"near below L: the base factor at 0", 300, 0.0f, 0.2f, 0.4f},
        {"near below L, half way", 300, 2500.0f, 0.35f, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fog(true, c.near);
        auto [colour, alpha] = factors_at(c.distance);
        EXPECT_FLOAT_EQ(colour, c.colour_factor);
        EXPECT_FLOAT_EQ(alpha, c.alpha_factor);
    }
}

TEST_F(DrawColours, EachColourIsBlendedTowardTheFogColourByTheFactors) {
    fog(true, 600);
    EXPECT_EQ(colours_at(0, 500.0f), (std::vector<uint32_t>{0x40404040, 0x40404041, 0x40404042, 0x40404043}))
        << "below the start: unchanged";
    // 0x40 + (0xC0 - 0x40) x 0.75 = 0xA0 in every channel; the alphas 0x41..0x43 truncate there too.
    EXPECT_EQ(colours_at(0, 6000.0f), (std::vector<uint32_t>{0xA0A0A0A0, 0xA0A0A0A0, 0xA0A0A0A0, 0xA0A0A0A0}));
    // Half way: the colour channels by 0.25 (0x60), the alpha by 0.5 (0x80).
    EXPECT_EQ(colours_at(0, 3000.0f)[0], 0x60606080u);
    // A factor above 1 takes a channel past 255, which carries into the channel above it.
    store_f32(rdram, 0x80099CD8, 2.0f);
    EXPECT_EQ(colours_at(0, 6000.0f)[0], 0x40404040u + 0x80808080u * 2);
}

}  // namespace

}  // namespace unit_draw_services_test
