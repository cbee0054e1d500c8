// The swirling surface's animation: the ring rotation by stride, the wobble's swing and turn,
// the angle running back with the capped clock difference, the coordinate rewrite of even and
// odd vertices (the sum rounded to single before the scale), and the swirl step as a whole
// with and without a clock advance. The game's table trigonometry is planted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"

namespace swirl_animation_test {

namespace {

using recomp::load_s32;
using recomp::load_u16;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;

constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t previous_clock = 0x80141CA8;
constexpr uint32_t model_ring = 0x801CC3D8;
constexpr uint32_t model_vertices = 0x801CC3F8;
constexpr uint32_t swirl_angle = 0x800A32E4;
constexpr uint32_t wobble = 0x800A32DC;
constexpr uint32_t wobble_step = 0x800A32E0;
constexpr uint32_t base_coords = 0x800A3294;
constexpr uint32_t even_offset = 0x80097810, even_scale = 0x80097818, odd_offset = 0x80097820, odd_scale = 0x80097828;

constexpr uint32_t ring = 0x80300000;
constexpr uint32_t vertices = 0x80301000;
constexpr uint32_t bases = 0x80302000;
constexpr uint16_t untouched = 0x7777;

struct Pair {
    float s, t;
};

class SwirlAnimation : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        // Even vertices: an offset just below 1 that only rounding to single makes 1, scale 16;
        // odd vertices: offset 0.5, scale 4.
        store_f64(rdram, even_offset, 1.0 - std::ldexp(1.0, -30));
        store_f32(rdram, even_scale, 16.0f);
        store_f64(rdram, odd_offset, 0.5);
        store_f32(rdram, odd_scale, 4.0f);
        set_clocks(500, 500);
    }
    void set_clocks(uint32_t previous, uint32_t now) {
        store_u32(rdram, previous_clock, previous);
        store_u32(rdram, level_clock, now);
    }
    void fill_ring(uint32_t address) {
        for (uint32_t k = 0; k < 16; ++k) {
            store_u16(rdram, address + 2 * k, static_cast<uint16_t>(100 + k));
        }
    }
    std::vector<uint32_t> ring_at(uint32_t address) const {
        std::vector<uint32_t> entries;
        for (uint32_t k = 0; k < 16; ++k) {
            entries.push_back(load_u16(rdram, address + 2 * k));
        }
        return entries;
    }
    void plant_bases(uint32_t address, const std::vector<Pair>& pairs) {
        for (uint32_t v = 0; v < pairs.size(); ++v) {
            store_f32(rdram, address + 8 * v, pairs[v].s);
            store_f32(rdram, address + 8 * v + 4, pairs[v].t);
        }
    }
    void spoil_vertices(uint32_t address, uint32_t count) {
        for (uint32_t v = 0; v < count; ++v) {
            store_u16(rdram, address + 16 * v + 8, untouched);
            store_u16(rdram, address + 16 * v + 10, untouched);
        }
    }
    // Vertex v's s and t.
    std::vector<uint32_t> coordinates(uint32_t address, uint32_t v) const {
        return {load_u16(rdram, address + 16 * v + 8), load_u16(rdram, address + 16 * v + 10)};
    }
    void set_wobble(uint16_t value, int32_t step) {
        store_u16(rdram, wobble, value);
        store_u32(rdram, wobble_step, static_cast<uint32_t>(step));
    }
};

TEST_F(SwirlAnimation, TheRingRotatesByItsStrideOnlyWhenTheClockMoved) {
    using Entries = std::vector<uint32_t>;
    struct Case {
        uint32_t stride;
        uint32_t now;
        Entries expected;
    };
    const Case cases[] = {
        // Entry 0 receives the old entry 1, entry 15 the old entry 0.
        {1, 501, {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 100}},
        // Every entry j receives the old entry j + 3.
        {3, 501, {103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 100, 101, 102}},
        // The even entries move by two places; the odd ones stay.
        {2, 501, {102, 101, 104, 103, 106, 105, 108, 107, 110, 109, 112, 111, 114, 113, 100, 115}},
        // The clock stands still.
        {1, 500, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stride " + std::to_string(c.stride) + " clock " + std::to_string(c.now));
        fill_ring(ring);
        set_clocks(500, c.now);
        call(func_800219C8, {ring, c.stride});
        EXPECT_EQ(ring_at(ring), c.expected);
    }
}

TEST_F(SwirlAnimation, EvenAndOddVerticesTurnOppositeWaysRoundedToSingleBeforeTheScale) {
    // Angle 0x2000 with wobble 0x2000: even vertices turn a quarter turn, odd ones not at all.
    // No clock advance, so the wobble stays.
    set_wobble(0x2000, 1);
    plant_bases(bases, {{0.0f, 0.0f}, {1.5f, -2.0f}, {3.0f, 5.0f}, {-1.2f, 0.1f}, {9.0f, 9.0f}});
    struct Case {
        uint32_t count;
        std::vector<std::vector<uint32_t>> expected;  // vertices 0 to 4
    };
    const std::vector<uint32_t> none = {untouched, untouched};
    const Case cases[] = {
        // (s, t) → even: (−t + K1, s + K1) × 16; odd: (s + K2, t + K2) × 4, the integer parts.
        {4, {{16, 16}, {8, 0xFFFA}, {0xFFC0, 64}, {0xFFFE, 2}, none}},
        {1, {{16, 16}, none, none, none, none}},
        {0, {none, none, none, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        spoil_vertices(vertices, 5);
        call(func_80021A3C, {vertices, bases, 0x2000, c.count});
        for (uint32_t v = 0; v < 5; ++v) {
            EXPECT_EQ(coordinates(vertices, v), c.expected[v]) << v;
        }
    }
    EXPECT_EQ(load_u16(rdram, wobble), 0x2000u);
    EXPECT_EQ(load_s32(rdram, wobble_step), -1);  // above 2048: turns even without a move
}

TEST_F(SwirlAnimation, TheWobbleMovesWhenTheClockMovedAndTurnsOnlyAfterTheStepThatCrossed) {
    struct Case {
        uint16_t wobble;
        int32_t step;
        uint32_t elapsed;
        uint16_t wobble_after;
        int32_t step_after;
    };
    for (Case c : {Case{1000, 1, 0, 1000, 1}, Case{1000, 1, 5, 1182, 1}, Case{1000, 1, 500, 1182, 1},
                   Case{1900, 1, 1, 2082, -1}, Case{2082, -1, 1, 1900, -1}, Case{300, -1, 1, 118, 1},
                   Case{2048, 1, 0, 2048, 1}, Case{182, -1, 0, 182, -1}}) {
        SCOPED_TRACE(std::to_string(c.wobble) + " " + std::to_string(c.step) + " " + std::to_string(c.elapsed));
        set_wobble(c.wobble, c.step);
        set_clocks(0xFFFFFFFF, 0xFFFFFFFF + c.elapsed);  // the difference across the wrap
        call(func_80021A3C, {vertices, bases, 0, 1});
        EXPECT_EQ(load_u16(rdram, wobble), c.wobble_after);
        EXPECT_EQ(load_s32(rdram, wobble_step), c.step_after);
    }
}

TEST_F(SwirlAnimation, TheAngleRunsBackThreeUnitsPerTickAtMost66TicksAndRewritesTheNineVertices) {
    plant_bases(base_coords, std::vector<Pair>(9, Pair{0.0f, 0.0f}));
    struct Case {
        uint16_t angle;
        uint32_t elapsed;
        uint16_t angle_after;
    };
    for (Case c :
         {Case{1000, 0, 1000}, Case{1000, 10, 970}, Case{1000, 66, 802}, Case{1000, 500, 802}, Case{5, 10, 0xFFE7}}) {
        SCOPED_TRACE(std::to_string(c.angle) + " " + std::to_string(c.elapsed));
        store_u16(rdram, swirl_angle, c.angle);
        set_wobble(1000, 1);
        set_clocks(700, 700 + c.elapsed);
        spoil_vertices(model_vertices, 10);
        call(func_80021CC0);
        EXPECT_EQ(load_u16(rdram, swirl_angle), c.angle_after);
        EXPECT_EQ(coordinates(model_vertices, 8), (std::vector<uint32_t>{16, 16}));
        EXPECT_EQ(coordinates(model_vertices, 7), (std::vector<uint32_t>{2, 2}));
        EXPECT_EQ(coordinates(model_vertices, 9), (std::vector<uint32_t>{untouched, untouched}));
    }
}

TEST_F(SwirlAnimation, TheSwirlStepRotatesTheModelsRingAndTurnsItsTextureEvenWithoutAClockAdvance) {
    plant_bases(base_coords, std::vector<Pair>(9, Pair{0.0f, 0.0f}));
    struct Case {
        uint32_t elapsed;
        uint32_t ring_0;
        uint16_t angle_after, wobble_after;
    };
    for (Case c : {Case{0, 100, 1000, 1000}, Case{4, 101, 988, 1182}}) {
        SCOPED_TRACE(c.elapsed);
        fill_ring(model_ring);
        store_u16(rdram, swirl_angle, 1000);
        set_wobble(1000, 1);
        set_clocks(700, 700 + c.elapsed);
        spoil_vertices(model_vertices, 9);
        EXPECT_EQ(call(func_80021D34, {0x80200000, 1, 2, 3}), 1u);
        EXPECT_EQ(load_u16(rdram, model_ring), c.ring_0);
        EXPECT_EQ(load_u16(rdram, swirl_angle), c.angle_after);
        EXPECT_EQ(load_u16(rdram, wobble), c.wobble_after);
        EXPECT_EQ(coordinates(model_vertices, 0), (std::vector<uint32_t>{16, 16}));
    }
}

}  // namespace

}  // namespace swirl_animation_test
