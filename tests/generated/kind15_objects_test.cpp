// Kind-15 objects: creation from a placement record, placement of a level's list into the
// kind's table (at most 100), and the update's states: waiting for a strong enough trigger, the
// one-update triggered state, turning away by one of four directions up to an exact limit with
// the matrix rebuilt by the game's builders, turning back, and the trap for a state past 4.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/geometry_lists.h"

namespace kind15_objects_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

// The impact sound: the game's random word (state 0 stays 0, so every impact sound plays, the
// first of its table) and the table's first sound.
constexpr uint32_t random_state = 0x8016B274;
constexpr uint32_t impact_sound_table = 0x800AAA38;
constexpr uint32_t impact_sound = 21;
// The start values of a placed list's bounds walk, which the walk leaves in the object's box
// when the list holds no vertices.
constexpr uint32_t placed_bounds_minimum = 0x80096158;
constexpr uint32_t placed_bounds_maximum = 0x8009615C;
constexpr float walked_minimum = 7777.0f;
constexpr float walked_maximum = -7777.0f;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t free_list = 0x80164180;
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t active_list_a = 0x801642F0;
constexpr uint32_t table = 0x80169F20;
constexpr uint32_t frame_clock = 0x80141CAC;
constexpr uint32_t display_entries = 0x8010149C;
constexpr uint32_t parameter_records = 0x800AF650;
constexpr uint32_t trigger_records = 0x800AA994;

constexpr uint32_t records = 0x80300000;
constexpr uint32_t entries = 0x80310000;
constexpr uint32_t matrix = 0x80320000;
constexpr uint32_t expected_matrix = 0x80320100;
constexpr uint32_t scratch_angles = 0x80320200;
constexpr uint32_t result_word = 0x80320300;
constexpr uint32_t parameters = 0x80330000;
constexpr uint32_t placed_list = 0x80340000;

class Kind15Objects : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        store_u32(rdram, display_entries, entries);
        plant_watched_music_player(log, rdram, &ctx);
        store_u32(rdram, random_state, 0);
        store_u16(rdram, impact_sound_table, impact_sound);
        store_f32(rdram, placed_bounds_minimum, walked_minimum);
        store_f32(rdram, placed_bounds_maximum, walked_maximum);
    }

    // Placement record `n`: parameter index n + 1, its own display list (no vertices), position
    // (n, 2n, 3n), angle 0x100 n, display entry n (whose list names the matrix).
    uint32_t record(uint32_t n) const {
        return records + 28 * n;
    }
    void write_record(uint32_t n) {
        store_u32(rdram, record(n), n + 1);
        store_u32(rdram, record(n) + 0x04, placed_list + 0x100 * n);
        store_f32(rdram, record(n) + 0x08, static_cast<float>(n));
        store_f32(rdram, record(n) + 0x0C, static_cast<float>(2 * n));
        store_f32(rdram, record(n) + 0x10, static_cast<float>(3 * n));
        store_u16(rdram, record(n) + 0x14, static_cast<uint16_t>(0x100 * n));
        store_u32(rdram, record(n) + 0x18, n);
        store_u32(rdram, entries + 44 * n + 4, 0x80350000 + 0x100 * n);
        test_support::GeometryList(rdram, placed_list + 0x100 * n).end();
        test_support::GeometryList(rdram, 0x80350000 + 0x100 * n).command(0xE7000000, 0).matrix(matrix).end();
    }

    // A kind-15 object made by the game's creation from record 0 (with angle `angle`).
    uint32_t create(uint16_t angle = 0) {
        write_record(0);
        store_u16(rdram, record(0) + 0x14, angle);
        uint32_t object = call(func_8005D488, {record(0)});
        log.clear();
        return object;
    }
    uint32_t update(uint32_t object, uint32_t now) {
        store_u32(rdram, frame_clock, now);
        store_u32(rdram, result_word, 0x5151);
        call(func_8005CFC0, {object, result_word});
        return load_u32(rdram, result_word);
    }
    // Whether the bounds walk of the object's placed list ran since `forget_bounds`: it leaves
    // its start values in the object's box (minimum +0x48, maximum +0x54).
    void forget_bounds(uint32_t object) {
        recomp::fill_console(rdram, object + 0x48, 0, 24);
    }
    bool bounds_walked(uint32_t object) const {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            if (load_f32(rdram, object + 0x48 + 4 * axis) != walked_minimum ||
                load_f32(rdram, object + 0x54 + 4 * axis) != walked_maximum) {
                return false;
            }
        }
        return true;
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t size) const {
        std::vector<uint8_t> out(size);
        recomp::copy_from_console(out.data(), rdram, address, size);
        return out;
    }

    CallLog log;
};

TEST_F(Kind15Objects, CreationSetsTheObjectFromItsPlacementRecord) {
    write_record(2);
    store_u32(rdram, frame_clock, 4321);
    store_f64(rdram, 0x8009A320, 0.5);
    store_u16(rdram, record(2) + 0x14, 0xFFFE);  // the angle is a signed halfword
    uint32_t object = call(func_8005D488, {record(2)});
    ASSERT_NE(object, 0u);
    EXPECT_EQ(load_u32(rdram, object + 0x08), 15u);
    EXPECT_EQ(load_u32(rdram, object + 0x0C), 3u);
    EXPECT_EQ(load_u32(rdram, object + 0x10), 0u);
    EXPECT_EQ(load_u32(rdram, object + 0x14), 4321u);
    EXPECT_EQ(load_u32(rdram, object + 0x18), 4321u);
    EXPECT_EQ(load_u32(rdram, object + 0x1C), record(2));
    EXPECT_EQ(load_u32(rdram, object + 0x20), entries + 88);
    EXPECT_EQ(load_u32(rdram, entries + 88 + 4), 0x80350200u) << "the matrix search moves a cursor of its own";
    EXPECT_EQ(load_u32(rdram, object + 0x24), matrix);
    EXPECT_EQ(load_f32(rdram, object + 0x28), 2.0f);
    EXPECT_EQ(load_f32(rdram, object + 0x2C), 4.0f);
    EXPECT_EQ(load_f32(rdram, object + 0x30), 6.0f);
    EXPECT_EQ(load_f32(rdram, object + 0x34), 0.0f);
    EXPECT_EQ(load_f32(rdram, object + 0x38), -1.0f);
    EXPECT_EQ(load_f32(rdram, object + 0x3C), 0.0f);
    EXPECT_EQ(load_u16(rdram, object + 0x40), 0xFFFEu);
    EXPECT_EQ(load_u16(rdram, object + 0x42), 0u);
    EXPECT_EQ(load_u8(rdram, object + 0x60), 0u);
    EXPECT_TRUE(bounds_walked(object)) << "the matrix search, then the walk";
}

TEST_F(Kind15Objects, PlacementFillsAtMostAHundredTableWordsThenAZeroAndActivatesTheObjects) {
    struct Case {
        const char* name;
        uint32_t records;  // before the end record
        bool empty_pool;
        uint32_t placed;
    };
    for (Case c : {Case{"two records", 2, false, 2}, Case{"102 records", 102, false, 100},
                   Case{"an empty list", 0, false, 0}, Case{"an exhausted pool", 3, true, 3}}) {
        SCOPED_TRACE(c.name);
        call(func_80047ABC);
        if (c.empty_pool) {
            store_u16(rdram, free_list, 0xFFFF);
        }
        recomp::fill_console(rdram, table, 0x77, 4 * 102);
        for (uint32_t n = 0; n < c.records; ++n) {
            write_record(n);
        }
        store_u32(rdram, record(c.records), 0);
        call(func_8005D5A4, {records});
        for (uint32_t n = 0; n < c.placed; ++n) {
            uint32_t object = load_u32(rdram, table + 4 * n);
            if (c.empty_pool) {
                EXPECT_EQ(object, 0u);
                continue;
            }
            ASSERT_NE(object, 0u) << n;
            EXPECT_EQ(load_u32(rdram, object + 0x1C), record(n));
        }
        EXPECT_EQ(load_u32(rdram, table + 4 * c.placed), 0u);
        EXPECT_EQ(load_u32(rdram, table + 4 * c.placed + 4), 0x77777777u);
        EXPECT_EQ(load_s16(rdram, new_list_a), -1) << "the new objects are moved to the active list";
        EXPECT_EQ(load_s16(rdram, active_list_a) != -1, c.placed > 0 && !c.empty_pool);
    }
}

TEST_F(Kind15Objects, AtRestATriggerStrongEnoughForTheThresholdSetsTheObjectOff) {
    struct Case {
        uint8_t code;
        int16_t strength;
        int32_t threshold;
        bool sounds;
        uint32_t state;
    };
    const Case cases[] = {
        {0, 100, 0, false, 0},                            // no trigger
        {1, 5, 6, true, 0},                               // too weak: the code stays, so the test repeats every frame
        {2, 6, 6, true, 1},                               // just strong enough
        {3, 10, 6, false, 1},                             // a code that makes no sound
        {4, 10, 6, true, 1},       {5, -1, 0, false, 0},  // the strength is a signed halfword
        {6, 0x7FFF, -5, false, 1},
    };
    uint32_t object = create();
    store_u32(rdram, object + 0x0C, 9);
    store_u32(rdram, parameter_records + 4 * 9, parameters);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        log.clear();
        store_u32(rdram, object + 0x10, 0);
        store_u8(rdram, object + 0x60, c.code);
        store_u32(rdram, parameters + 0x10, static_cast<uint32_t>(c.threshold));
        store_u32(rdram, trigger_records + 4 * c.code, 0x80360000 + 0x40 * c.code);
        store_u16(rdram, 0x80360000 + 0x40 * c.code + 0x2A, static_cast<uint16_t>(c.strength));
        store_u32(rdram, object + 0x14, 100);
        EXPECT_EQ(update(object, 130), 0u);
        EXPECT_EQ(load_u32(rdram, object + 0x10), c.state);
        EXPECT_EQ(load_u8(rdram, object + 0x60), c.code);
        EXPECT_EQ(load_u32(rdram, object + 0x14), 130u);
        EXPECT_EQ(load_u32(rdram, object + 0x18), 130u);
        EXPECT_EQ(effects_started(log.lines()),
                  c.sounds ? std::vector<uint32_t>{impact_sound} : std::vector<uint32_t>{});
    }
}

TEST_F(Kind15Objects, TheTriggeredStateLastsExactlyOneUpdate) {
    uint32_t object = create();
    store_u32(rdram, object + 0x10, 1);
    forget_bounds(object);
    update(object, 10);
    EXPECT_EQ(load_u32(rdram, object + 0x10), 2u);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(bounds_walked(object));
}

// Turning away: the trigger direction chooses one of four turns (the direction scale 1, so the
// direction is the halfword's value), each at its own rate to its own limit.
class Kind15Turning : public Kind15Objects {
protected:
    void SetUp() override {
        Kind15Objects::SetUp();
        store_f64(rdram, 0x8009A258, 1.0);
        // The ranges [0, 100], [200, 300 (a float)], [400, 500]; anything else the fourth.
        store_f64(rdram, 0x8009A260, 0.0);
        store_f64(rdram, 0x8009A268, 100.0);
        store_f64(rdram, 0x8009A290, 200.0);
        store_f32(rdram, 0x8009A298, 300.0f);
        store_f64(rdram, 0x8009A2C0, 400.0);
        store_f64(rdram, 0x8009A2C8, 500.0);
        // Rates, limits and the values taken at the limit.
        // Rates of 1/128, 1/64, 1/32 and 1/16 per millisecond keep the sums exact.
        store_f64(rdram, 0x8009A278, 0.0078125);
        store_f64(rdram, 0x8009A280, -1.0);
        store_f32(rdram, 0x8009A288, -1.25f);
        store_f64(rdram, 0x8009A2A8, 0.015625);
        store_f64(rdram, 0x8009A2B0, 1.0);
        store_f32(rdram, 0x8009A2B8, 1.25f);
        store_f64(rdram, 0x8009A2D8, 0.03125);
        store_f64(rdram, 0x8009A2E0, 1.5);
        store_f32(rdram, 0x8009A2E8, 1.75f);
        store_f64(rdram, 0x8009A2F8, 0.0625);
        store_f64(rdram, 0x8009A300, -1.5);
        store_f32(rdram, 0x8009A308, -1.75f);
        for (uint32_t correction : {0x8009A270u, 0x8009A2A0u, 0x8009A2D0u, 0x8009A2F0u, 0x8009A310u}) {
            store_f64(rdram, correction, 4294967296.0);
        }
        store_f32(rdram, 0x8009A2BC, 2.0f);  // the placement builder's scale
        store_f32(rdram, 0x8009A30C, 3.0f);  // the lift of the second angle
        store_f64(rdram, 0x8009A318, 0.0078125);
        object = create(0);
        store_f32(rdram, object + 0x38, 0.1f);
        store_f32(rdram, object + 0x28, 5.0f);
        store_f32(rdram, object + 0x2C, -6.0f);
        store_f32(rdram, object + 0x30, 7.0f);
    }
    void turn(uint16_t direction, uint32_t previous, uint32_t now) {
        store_u32(rdram, object + 0x10, 2);
        store_u16(rdram, object + 0x44, direction);
        store_f32(rdram, object + 0x34, 0.0f);
        store_f32(rdram, object + 0x3C, 0.0f);
        store_u32(rdram, object + 0x14, previous);
        EXPECT_EQ(update(object, now), 0u);
    }
    // The matrix the game's placement builder makes from the object's angles and position.
    std::vector<uint8_t> placement_matrix() {
        call_with(func_80087228, expected_matrix, load_f32(rdram, object + 0x34), load_f32(rdram, object + 0x38),
                  load_f32(rdram, object + 0x3C), 2.0f, 5.0f, -6.0f, 7.0f);
        return bytes(expected_matrix, 64);
    }
    // The matrix the game's angle builder makes from the angles with the second one given.
    std::vector<uint8_t> angle_matrix(float second_angle) {
        store_f32(rdram, scratch_angles, load_f32(rdram, object + 0x34));
        store_f32(rdram, scratch_angles + 4, second_angle);
        store_f32(rdram, scratch_angles + 8, load_f32(rdram, object + 0x3C));
        call(func_80027824, {expected_matrix, scratch_angles, object + 0x28});
        return bytes(expected_matrix, 64);
    }
    uint32_t object = 0;
};

TEST_F(Kind15Turning, EachDirectionTurnsItsAngleAndStopsExactlyAtItsLimit) {
    struct Case {
        uint16_t direction;
        uint32_t elapsed;
        uint32_t angle;  // the field that turns
        float turned;
        uint32_t state;
        bool placement_builder;
    };
    const Case cases[] = {
        {50, 16, 0x3C, -0.125f, 2, true},    {0, 16, 0x3C, -0.125f, 2, true},
        {100, 16, 0x3C, -0.125f, 2, true},   {50, 128, 0x3C, -1.25f, 3, true},  // exactly at the limit
        {50, 100000, 0x3C, -1.25f, 3, true},                                    // far past it
        {250, 16, 0x3C, 0.25f, 2, true},     {300, 16, 0x3C, 0.25f, 2, true},
        {250, 64, 0x3C, 1.25f, 3, true},     {450, 16, 0x34, 0.5f, 2, false},
        {450, 48, 0x34, 1.75f, 3, false},    {150, 16, 0x34, -1.0f, 2, false},  // between the ranges: the fourth turn
        {600, 16, 0x34, -1.0f, 2, false},    {600, 24, 0x34, -1.75f, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.direction) + " after " + std::to_string(c.elapsed));
        log.clear();
        recomp::fill_console(rdram, matrix, 0, 64);
        store_f32(rdram, object + 0x38, 0.1f);
        forget_bounds(object);
        turn(c.direction, 1000, 1000 + c.elapsed);
        EXPECT_EQ(load_f32(rdram, object + c.angle), c.turned);
        EXPECT_EQ(load_f32(rdram, object + (c.angle == 0x34 ? 0x3C : 0x34)), 0.0f);
        EXPECT_EQ(load_u32(rdram, object + 0x10), c.state);
        EXPECT_EQ(load_u32(rdram, object + 0x14), 1000 + c.elapsed);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_TRUE(bounds_walked(object));
        EXPECT_NE(bytes(matrix, 64), std::vector<uint8_t>(64, 0)) << "the matrix is rebuilt";
        if (c.placement_builder) {
            EXPECT_EQ(load_f32(rdram, object + 0x38), 0.1f);
            EXPECT_EQ(bytes(matrix, 64), placement_matrix());
        } else {
            // Built with the second angle lifted by 3, which is then lowered again in single
            // precision: (0.1 + 3) − 3.
            EXPECT_EQ(bytes(matrix, 64), angle_matrix(0.1f + 3.0f));
            EXPECT_EQ(load_f32(rdram, object + 0x38), (0.1f + 3.0f) - 3.0f);
        }
    }
}

TEST_F(Kind15Turning, ANegativeElapsedWordIsTakenAsUnsignedWithTheGamesCorrection) {
    store_f64(rdram, 0x8009A278, 0x1p-32);
    turn(50, 0x10, 0x80000010);  // elapsed 0x80000000: 2^31 milliseconds, not −2^31
    EXPECT_EQ(load_f32(rdram, object + 0x3C), -0.5f);
    EXPECT_EQ(load_u32(rdram, object + 0x10), 2u);
}

TEST_F(Kind15Turning, TurningBackEndsAtRestWithTheTriggerCleared) {
    store_u32(rdram, object + 0x10, 4);
    store_f32(rdram, object + 0x3C, 0.5f);
    store_u8(rdram, object + 0x60, 3);
    store_u32(rdram, object + 0x14, 0);
    forget_bounds(object);
    update(object, 16);  // 0.5 − 16 / 128
    EXPECT_EQ(load_f32(rdram, object + 0x3C), 0.375f);
    EXPECT_EQ(load_u32(rdram, object + 0x10), 4u);
    EXPECT_EQ(load_u8(rdram, object + 0x60), 3u);
    EXPECT_EQ(bytes(matrix, 64), angle_matrix(0.1f)) << "the angle builder without the lift";
    EXPECT_EQ(load_f32(rdram, object + 0x38), 0.1f);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(bounds_walked(object));

    update(object, 1000);
    EXPECT_EQ(load_f32(rdram, object + 0x3C), 0.0f);
    EXPECT_EQ(load_u32(rdram, object + 0x10), 0u);
    EXPECT_EQ(load_u8(rdram, object + 0x60), 0u);
    EXPECT_EQ(bytes(matrix, 64), angle_matrix(0.1f));
}

TEST_F(Kind15Objects, AtTheLimitNothingHappensAndAStatePastFourEndsTheRunThroughTheSwitchTrap) {
    uint32_t object = create();
    store_u32(rdram, object + 0x10, 3);
    store_u32(rdram, object + 0x14, 5);
    forget_bounds(object);
    EXPECT_EQ(update(object, 50), 0u);
    EXPECT_EQ(load_u32(rdram, object + 0x10), 3u);
    EXPECT_EQ(load_u32(rdram, object + 0x14), 50u);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(bounds_walked(object));

    for (uint32_t state : {5u, 0xFFFFFFFFu}) {
        store_u32(rdram, object + 0x10, state);
        test_support::ChildOutcome outcome = test_support::run_in_child([&] {
            update(object, 60);
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.out.rfind("Switch-case out of bounds in func_8005CFC0 at 0x", 0), 0u) << outcome.out;
    }
}

}  // namespace

}  // namespace kind15_objects_test
