// The doors over the real object pool, display-list walks, box overlap, matrix build and move
// along a heading: sliding doors (kind 17) obeying their record's commands or their trigger box,
// sliding their world record's box and matrix, crushing the units in their box; doors (kind 28)
// swinging or sliding on their record's commands, closing by their open timer, passing their
// commands on to linked sliding doors and drawing their model. The sound player is stood in.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "music_player_watch.h"
#include "object_scene.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "support/geometry_lists.h"
#include "support/trigonometry_data.h"

namespace doors_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using test_support::GeometryList;
using Box = std::array<float, 6>;
using Vector = std::array<float, 3>;

// The game's words.
constexpr uint32_t level_clock = 0x80141CAC;
// This word and the table words below hold a pointer to the data, not the data itself. The tests
// put the data at the 0x803xxxxx addresses further down and store those addresses here.
constexpr uint32_t sliding_door_list = 0x80101494;
constexpr uint32_t world_cell_table = 0x8010149C;
constexpr uint32_t trigger_box_table = 0x801014A4;
constexpr uint32_t door_list = 0x801014EC;
constexpr uint32_t active_units = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
// Records of 236 bytes, one per animation slot. A unit names its slot in the byte at 0x88, and its
// box lies at 0x2C in the record.
constexpr uint32_t unit_anim_records = 0x80167190;
constexpr uint32_t placed_bounds_minimum = 0x80096158;
constexpr uint32_t placed_bounds_maximum = 0x8009615C;
// The sound player's routines the sound effect reaches.

// The doors' data: rotation factors, travel factors, fixed and swing travel, speeds, scale.
constexpr uint32_t sliding_rotation_factor = 0x800994D0, sliding_factors = 0x800994D8, fixed_travel = 0x800994E0;
// Progress gained or lost per clock tick. SetUp plants 0.5 for opening and 0.25 for closing, so 4
// ticks open a sliding door by 2.0 and close it by 1.0.
constexpr uint32_t sliding_opening_speed = 0x800AA6F0, sliding_closing_speed = 0x800AA6F4, matrix_scale = 0x800994B8;
constexpr uint32_t door_rotation_factor = 0x80099518, door_factors = 0x80099520, swing_travel = 0x80099528;
constexpr uint32_t swing_speeds = 0x800AA6F8, slide_opening_speed = 0x800994F8, slide_closing_speed = 0x80099510;

// Test data.
constexpr uint32_t pool = 0x80200000;
// Cells are 44 bytes long, so cell 1, the one the doors use, starts at world_cells + 44. Its box
// lies at offset 8 of the cell.
constexpr uint32_t world_cells = 0x80300000;
constexpr uint32_t world_list = 0x80310000;
constexpr uint32_t world_matrix = 0x80318000;
constexpr uint32_t model_list = 0x80320000;
constexpr uint32_t model_vertices = 0x80328000;
constexpr uint32_t sliding_records = 0x80330000;
constexpr uint32_t door_records = 0x80334000;
constexpr uint32_t trigger_boxes = 0x80340000;
constexpr uint32_t unit_objects = 0x80350000;
constexpr uint32_t scratch = 0x80360000;
constexpr uint32_t result_word = 0x80360400;
constexpr uint32_t start_clock = 5000;

// Kind-17 fields.
namespace slider {
// Byte offsets into the object. The state sits in the flags word as 0 closed, 1 open, 2 closing, 3
// opening, and progress runs from 0 (closed) to travel (open).
constexpr uint32_t matrix = 0x20, record = 0x24, world_record = 0x28, flags = 0x2C, position = 0x30, rotation = 0x3C,
                   travel = 0x54, progress = 0x58, trigger_box = 0x78;
}
// Kind-28 fields.
namespace door {
// These offsets differ from the sliding door's, so the two sets must not be mixed: 0x28 is the
// flags word here but the world record's address there.
constexpr uint32_t time_left = 0x14, flags = 0x28, position = 0x2C, rotation = 0x38, travel = 0x68, progress = 0x6C,
                   latch = 0x8C;
}

// An object keeps its state in bits 26 to 30, one bit lower than a record does. Bit 31 is a
// separate flag and has to be masked off: 0x8A000000 shifted right by 26 gives 0x22, and the mask
// leaves state 2.
uint32_t state_of_flags(uint32_t flags) {
    return flags >> 26 & 0x1F;
}
// In a record the state fills the top five bits, so the shift alone isolates it. The same field
// carries commands in (2 close, 3 open) and the door's reported state out.
uint32_t state_field(const uint8_t* rdram, uint32_t record) {
    return load_u32(rdram, record + 8) >> 27;
}

// Shared ground for both door kinds. SetUp plants the tables, speeds, model and world cell, the
// helpers write records and place doors from them, and the update helpers move the clock before
// running a door. Tests that loop over cases call SetUp again for each one, so whatever a case
// must not inherit has to be planted there.
class Doors : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // On a repeated SetUp, emplace destroys the scene of the previous case before it builds
        // the new one.
        scene.emplace(rdram, &ctx);
        scene->initialise(pool);
        math_data::plant(rdram);
        trigonometry_data::plant(rdram);
        store_f64(rdram, 0x80097B20, 1.0);  // the placed walk's angle conversion
        store_f64(rdram, 0x80097B28, 1.0);
        // The bounds start inverted, so that an ordinary coordinate lies below the minimum and
        // above the maximum.
        store_f32(rdram, placed_bounds_minimum, 1.0e9f);
        store_f32(rdram, placed_bounds_maximum, -1.0e9f);
        // Turns a 16-bit heading into degrees: 0x4000 is 16384, and 16384 × 360 / 65536 gives 90.
        store_f64(rdram, sliding_rotation_factor, 360.0 / 65536.0);
        store_f64(rdram, door_rotation_factor, 360.0 / 65536.0);
        // The first factor is the one the tests expect to be used: 20 × 0.5 gives a travel of 10,
        // and for the other kind 20 × 0.75 gives 15. The second factor of each pair has a
        // different value, so taking the wrong one would change the travel.
        store_f32(rdram, sliding_factors, 0.5f);
        store_f32(rdram, sliding_factors + 4, 0.25f);
        store_f32(rdram, door_factors, 0.75f);
        store_f32(rdram, door_factors + 4, 0.125f);
        store_f32(rdram, fixed_travel, 7.0f);
        store_f32(rdram, swing_travel, 90.0f);
        // Opening and closing speeds differ for each kind of motion, so a door that used the wrong
        // one would miss the expected progress.
        store_f32(rdram, sliding_opening_speed, 0.5f);
        store_f32(rdram, sliding_closing_speed, 0.25f);
        store_f32(rdram, swing_speeds, 10.0f);
        store_f32(rdram, swing_speeds + 4, 5.0f);
        store_f32(rdram, slide_opening_speed, 1.0f);
        store_f32(rdram, slide_closing_speed, 0.5f);
        store_f32(rdram, matrix_scale, 1.0f);
        store_u32(rdram, level_clock, start_clock);
        // The model: a slab 20 wide (x), 20 high and 4 deep (z), placed without a matrix.
        test_support::write_list_vertices(rdram, model_vertices, {{-10, 0, -2}, {10, 20, 2}});
        GeometryList(rdram, model_list).vertices(model_vertices, 2).end();
        // World cell 1 is the door's: a list with its matrix after another command.
        test_support::write_world_cells(rdram, world_cells, {{}, {.display_list = world_list}});
        // The word receives the address of cell 0. That cell is left empty, and only cell 1 has a
        // display list.
        store_u32(rdram, world_cell_table, world_cells);
        // The command in front of the matrix means the matrix is not the first thing in the list,
        // so a door has to search for it.
        GeometryList(rdram, world_list).command(0xE7000000, 0).matrix(world_matrix).end();
        generated_test::plant_watched_music_player(log, rdram, &ctx);
        // No units at the start, so nothing can trigger or block a door until a test calls
        // add_unit.
        store_u32(rdram, active_unit_count, 0);
    }

    // A 52-byte sliding-door record at slot n of the list (the list ends after the last one).
    struct SlidingRecord {
        // Type 1 travels by the model's width, while type 2 has the fixed travel and never moves.
        uint32_t type = 1;
        uint32_t state = 0;
        bool along = true;  // the direction bit
        Vector closed{100.0f, 0.0f, 50.0f};
        // Zero means no trigger box, and the door then follows its record's commands. Any other
        // value counts 24-byte boxes from the start of the table, so 2 means trigger_boxes + 48.
        uint32_t trigger_box = 0;
        uint16_t heading = 0;
        uint32_t id = 0;
    };
    uint32_t write_sliding(uint32_t n, const SlidingRecord& r) {
        const uint32_t record = sliding_records + 52 * n;
        // Clears this slot and the next one. The zero first word of the next slot ends the list,
        // which is why slots must be written in ascending order: writing slot 0 after slot 1 would
        // wipe slot 1.
        recomp::fill_console(rdram, record, 0, 2 * 52);
        store_u32(rdram, record, r.type);
        store_u32(rdram, record + 4, model_list);
        // State in bits 27 to 31, direction in bit 26, and a filler below that shows whether an
        // update keeps the bits it does not own. State 2 along the heading gives 0x14ABCDEF.
        store_u32(rdram, record + 8, r.state << 27 | (r.along ? 1u << 26 : 0) | 0x00ABCDEF);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, record + 0x0C + 4 * axis, r.closed[axis]);
        }
        store_u32(rdram, record + 0x24, r.trigger_box);
        store_u16(rdram, record + 0x28, r.heading);
        store_u32(rdram, record + 0x2C, r.id);
        // The world cell's number, matching the one cell to which SetUp gives a display list.
        store_u32(rdram, record + 0x30, 1);
        // The list starts at slot 0 whichever slot was just written, so slot 0 must be filled for
        // later slots to be reached.
        store_u32(rdram, sliding_door_list, sliding_records);
        return record;
    }
    // Expects exactly one new object and returns its address. A failed expectation does not stop
    // the test, so an empty list returns 0 instead of reading a missing element.
    uint32_t place_sliding(const SlidingRecord& r) {
        write_sliding(0, r);
        call(func_800485F8, {sliding_records});
        std::vector<int> made = scene->list(objects::new_list_a);
        EXPECT_EQ(made.size(), 1u);
        return made.empty() ? 0 : scene->record(made.front());
    }

    // Moves the clock forward from its present value. An update's step follows from how far the
    // clock has moved, so each call stands for that many ticks of one frame.
    void advance(uint32_t ticks) {
        store_u32(rdram, level_clock, load_u32(rdram, level_clock) + ticks);
    }
    // The second argument points at a word that tests read at the end: it must still be 0, since a
    // door is never freed.
    void update_sliding(uint32_t object, uint32_t ticks) {
        advance(ticks);
        call(func_800481F8, {object, result_word});
    }
    void update_door(uint32_t object, uint32_t ticks) {
        advance(ticks);
        call(func_800489F8, {object, result_word});
    }

    Vector vector_at(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    // The layout is the three minimum coordinates followed by the three maximum ones.
    Box box_at(uint32_t address) const {
        Box box;
        for (uint32_t k = 0; k < 6; ++k) {
            box[k] = load_f32(rdram, address + 4 * k);
        }
        return box;
    }
    // Comparing raw bytes is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
    // differ here.
    std::vector<uint8_t> bytes(uint32_t address, uint32_t length) const {
        std::vector<uint8_t> all(length);
        recomp::copy_from_console(all.data(), rdram, address, length);
        return all;
    }
    // The sounds started, in order.
    std::vector<uint32_t> sounds() const {
        // Reads the whole log, so a test that wants the sounds of a single update notes the size
        // before it and compares only what was added.
        return generated_test::effects_started(log.lines());
    }

    // The sliding door at its progress: its position moved from the closed one along its
    // heading, the world record's box the model walked there and the matrix built there.
    void expect_slid_to(uint32_t object, const Vector& closed, uint16_t heading, float progress) {
        // The scratch areas must not overlap: 12 bytes of position, 12 of rotation from 0x10, 24
        // of box from 0x20 and 64 of matrix from 0x40.
        const uint32_t position = scratch, rotation = scratch + 0x10, minimum = scratch + 0x20, matrix = scratch + 0x40;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, position + 4 * axis, closed[axis]);
        }
        // The expected position comes from the game's own move routine, so it carries the same
        // rounding as the door's and can be compared exactly.
        call_with(func_80040600, position, progress, static_cast<uint32_t>(heading));
        EXPECT_EQ(vector_at(object + slider::position), vector_at(position));
        // The rotation is taken from the door itself, so this helper checks the box and matrix
        // that follow from it, not the rotation.
        recomp::copy_within_console(rdram, rotation, object + slider::rotation, 12);
        call(func_80008CE4, {model_list, rotation, position, minimum, minimum + 12});
        const uint32_t world_record = world_cells + 44;
        EXPECT_EQ(box_at(world_record + 8), box_at(minimum)) << "the world record's box";
        const Vector r = vector_at(rotation), p = vector_at(position);
        // The scale of 1 must match the matrix_scale that SetUp plants, or the matrices would
        // differ.
        call_with(func_80087228, matrix, r[0], r[1], r[2], 1.0f, p[0], p[1], p[2]);
        EXPECT_EQ(bytes(world_matrix, 64), bytes(matrix, 64)) << "the matrix in the world record's list";
    }

    // A unit object n of the active list: its position, flags, type and animation slot n.
    uint32_t add_unit(uint32_t n, const Vector& position, uint32_t flags, uint32_t type = 0) {
        // Units are 0x100 bytes apart. Add them in order from 0, because the count becomes n + 1
        // and the pointers below n must already be valid.
        const uint32_t unit = unit_objects + 0x100 * n;
        recomp::fill_console(rdram, unit, 0, 0x100);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, unit + 0x0C + 4 * axis, position[axis]);
        }
        store_u32(rdram, unit + 0x24, type);
        store_u32(rdram, unit + 0x38, flags);
        store_u8(rdram, unit + 0x88, static_cast<uint8_t>(n));
        // The value the crushing test watches: it stays at 100 for a unit that is spared and drops
        // to 0 for one that is crushed.
        store_u16(rdram, unit + 0x8A, 100);
        store_u32(rdram, active_units + 4 * n, unit);
        store_u32(rdram, active_unit_count, n + 1);
        return unit;
    }
    // Relies on add_unit having given unit n the animation slot n, so the same number picks both.
    void set_unit_box(uint32_t n, const Box& box) {
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, unit_anim_records + 236 * n + 0x2C + 4 * k, box[k]);
        }
    }

    // Optional because the scene takes rdram and the context, so it is built in SetUp rather than
    // together with the fixture.
    std::optional<ObjectScene> scene;
    generated_test::CallLog log;  // the music player's effect starts
};

// --- sliding doors --------------------------------------------------------------------------

TEST_F(Doors, ASlidingDoorIsCreatedClosingAtProgressZeroWithItsBoxMatrixAndTravel) {
    struct Case {
        const char* name;
        uint32_t type;
        uint16_t heading;
        float travel;
        float rotation;
    };
    // The slab is wider in x (20) than deep in z (4): type 1 travels 20 × the positive factor.
    for (Case c : {Case{"slides", 1, 0, 10.0f, 0.0f}, Case{"fixed travel", 2, 0x4000, 7.0f, 90.0f}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Must be set before placing, because creation turns the box number into an address and
        // keeps that in the object.
        store_u32(rdram, trigger_box_table, trigger_boxes);
        const uint32_t object = place_sliding({.type = c.type, .trigger_box = 2, .heading = c.heading});
        EXPECT_EQ(load_u32(rdram, object + 8), 17u);
        // The record's state is 0 here, yet the door starts as closing: a new sliding door does
        // not take its state from the record. The first update then settles it.
        EXPECT_EQ(load_u32(rdram, object + slider::flags), 0x80000000u | 2u << 26 | 1u << 25) << "closing, along";
        EXPECT_EQ(load_f32(rdram, object + slider::progress), 0.0f);
        // Compared with a tolerance because the width comes from walking the model, which rounds.
        EXPECT_NEAR(load_f32(rdram, object + slider::travel), c.travel, 1e-3);
        EXPECT_EQ(load_u32(rdram, object + slider::matrix), world_matrix) << "the first matrix of the world list";
        EXPECT_EQ(load_u32(rdram, object + slider::world_record), world_cells + 44);
        EXPECT_EQ(load_u32(rdram, object + slider::record), sliding_records);
        EXPECT_EQ(load_u32(rdram, object + slider::trigger_box), trigger_boxes + 48);
        EXPECT_EQ(vector_at(object + slider::rotation), (Vector{0.0f, c.rotation, 0.0f}));
        EXPECT_EQ(vector_at(object + slider::position), (Vector{100.0f, 0.0f, 50.0f}));
    }
}

// Runs one door through a chain of updates, each starting from the progress the previous one left,
// so the steps depend on their order.
TEST_F(Doors, ACommandDoorOpensAndClosesOnItsRecordsCommandsAndReportsItsState) {
    const SlidingRecord r{.state = 2};
    const uint32_t object = place_sliding(r);
    const uint32_t record = sliding_records;
    // Settles closed at its first update, without a sound.
    update_sliding(object, 4);
    // The door was created closing at progress 0, so closing has nothing left to do and the state
    // becomes closed at once.
    EXPECT_EQ(state_of_flags(load_u32(rdram, object + slider::flags)), 0u);
    EXPECT_EQ(state_field(rdram, record), 0u);
    // The mask drops the five state bits and keeps the direction bit, 0x04000000, together with
    // the filler.
    EXPECT_EQ(load_u32(rdram, record + 8) & 0x07FFFFFF, 0x04ABCDEFu) << "the other bits are kept";
    expect_slid_to(object, r.closed, 0, 0.0f);

    // The travel is 10 within the walk's rounding.
    const float travel = load_f32(rdram, object + slider::travel);
    ASSERT_NEAR(travel, 10.0f, 1e-3);
    struct Step {
        const char* name;
        std::optional<uint32_t> command;  // written into the record before the update
        uint32_t ticks;
        uint32_t state;                // the door's state, and the one reported in the record
        float progress;                // within the travel's rounding
        std::vector<uint32_t> sounds;  // started by this update
    };
    // Worked through with 0.5 a tick opening and 0.25 closing: 4 ticks reach 2, 8 more reach 6,
    // and 20 more would reach 16 but stop at 10. Closing for 8 ticks gives 8, opening for 2 gives
    // 9, closing for 4 gives 8, and 40 more would give -2 but stop at 0. A sound starts only when
    // the door leaves the fully closed or fully open place, not when it turns back midway.
    const Step steps[] = {
        {"open command: opening with sound 12", 3, 4, 3, 2.0f, {12}},
        {"still opening, no sound", std::nullopt, 8, 3, 6.0f, {}},
        {"past the travel: open", std::nullopt, 20, 1, 10.0f, {}},
        {"open stays open", std::nullopt, 4, 1, 10.0f, {}},
        {"close command: closing with sound 11", 2, 8, 2, 8.0f, {11}},
        {"reversed mid-way: opening on from there, no sound", 3, 2, 3, 9.0f, {}},
        {"reversed again", 2, 4, 2, 8.0f, {}},
        {"back at 0: closed", std::nullopt, 40, 0, 0.0f, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.command) {
            // Replaces only the state bits. Overwriting the whole word would also clear the
            // direction bit and send the door the other way.
            recomp::store_u32(rdram, record + 8, (load_u32(rdram, record + 8) & 0x07FFFFFF) | *step.command << 27);
        }
        const size_t sounds_before = sounds().size();
        update_sliding(object, step.ticks);
        EXPECT_EQ(state_of_flags(load_u32(rdram, object + slider::flags)), step.state);
        EXPECT_EQ(state_field(rdram, record), step.state);
        const float progress = load_f32(rdram, object + slider::progress);
        EXPECT_NEAR(progress, step.progress, 1e-3);
        if (step.state == 1) {
            // Exact on purpose: an open door holds the travel itself, not a sum that happens to
            // come close to it.
            EXPECT_EQ(progress, travel);
        }
        const std::vector<uint32_t> all = sounds();
        EXPECT_EQ(std::vector<uint32_t>(all.begin() + static_cast<long>(sounds_before), all.end()), step.sounds);
        expect_slid_to(object, r.closed, 0, progress);
    }
    EXPECT_NEAR(load_f32(rdram, object + slider::position + 8), 50.0f, 1e-3) << "back at the closed position";
    EXPECT_EQ(load_u32(rdram, result_word), 0u) << "never freed";
}

TEST_F(Doors, TheDirectionBitChoosesWhichWayASlidingDoorMoves) {
    for (bool along : {true, false}) {
        SCOPED_TRACE(along ? "along the heading" : "against it");
        SetUp();
        // The open command is already in the record at the first update, so the door goes from its
        // initial closing state straight to opening, without a frame spent closed.
        const SlidingRecord r{.state = 3, .along = along};
        const uint32_t object = place_sliding(r);
        update_sliding(object, 8);
        EXPECT_EQ(load_f32(rdram, object + slider::progress), 4.0f);
        const float z = load_f32(rdram, object + slider::position + 8);
        // Heading 0 moves toward smaller z. After 8 ticks at 0.5 the progress is 4, so the door
        // stands at 50 - 4 or 50 + 4.
        EXPECT_NEAR(z, along ? 46.0f : 54.0f, 1e-3);
        // Moving against the heading equals moving along the heading turned by 0x8000, half a
        // turn.
        expect_slid_to(object, r.closed, along ? 0 : 0x8000, 4.0f);
    }
}

TEST_F(Doors, AFixedTravelDoorSwitchesStateButNeverMovesNorEnds) {
    const uint32_t object = place_sliding({.type = 2, .state = 3});
    const Box world_box_before = box_at(world_cells + 44 + 8);
    const std::vector<uint8_t> matrix_before = bytes(world_matrix, 64);
    // Each command is repeated so that a door that finished its motion would show up as state 1 or
    // 0. At 0.5 a tick, 100 ticks would be 50 units, far past the fixed travel of 7.
    for (uint32_t command : {3u, 3u, 3u, 2u, 2u, 2u, 3u}) {
        // Writes the whole word, direction bit included, which does no harm because this door does
        // not move.
        recomp::store_u32(rdram, sliding_records + 8, command << 27);
        update_sliding(object, 100);
        EXPECT_EQ(state_of_flags(load_u32(rdram, object + slider::flags)), command);
        EXPECT_EQ(state_field(rdram, sliding_records), command);
        EXPECT_EQ(load_f32(rdram, object + slider::progress), 0.0f);
    }
    EXPECT_EQ(vector_at(object + slider::position), (Vector{100.0f, 0.0f, 50.0f}));
    EXPECT_EQ(box_at(world_cells + 44 + 8), world_box_before);
    EXPECT_EQ(bytes(world_matrix, 64), matrix_before);
    EXPECT_TRUE(sounds().empty()) << "it never was open or closed";
}

// The trigger box 1 spans x 0..10, y 0..5, z 0..10.
TEST_F(Doors, ATriggerBoxDoorOpensForAHittableUnitInItsBoxAndIgnoresItsRecord) {
    constexpr uint32_t hittable = 0x10000000;
    struct Case {
        const char* name;
        Vector position;
        uint32_t flags;
        bool opens;
    };
    // The box includes its boundary, so both corners open the door. The last case sets every flag
    // except bit 28, showing that no other bit can stand in for it; the minimum corner case shows
    // that bit 31 does not get in the way.
    const Case cases[] = {
        {"inside", {5, 2, 5}, hittable, true},
        {"on the maximum corner", {10, 5, 10}, hittable, true},
        {"on the minimum corner", {0, 0, 0}, hittable | 0x80000000, true},
        {"just outside in z", {5, 2, 10.001f}, hittable, false},
        {"inside without bit 28", {5, 2, 5}, 0xEFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const Box box{0, 0, 0, 10, 5, 10};
        // Box 1 lies 24 bytes into the table, as each box is six floats.
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, trigger_boxes + 24 + 4 * k, box[k]);
        }
        store_u32(rdram, trigger_box_table, trigger_boxes);
        // The record holds the close command and other bits: neither is read nor written.
        const uint32_t object = place_sliding({.state = 2, .trigger_box = 1});
        const uint32_t record_word = load_u32(rdram, sliding_records + 8);
        update_sliding(object, 2);  // settles closed
        // A first unit far outside the box, so the door has to look past it to find the second.
        add_unit(0, {-50, 0, -50}, hittable);
        add_unit(1, c.position, c.flags);
        // 4 ticks at 0.5 open the door to 2.0 in the same update that first sees the unit.
        update_sliding(object, 4);
        EXPECT_EQ(state_of_flags(load_u32(rdram, object + slider::flags)), c.opens ? 3u : 0u);
        EXPECT_EQ((load_u32(rdram, object + slider::flags) & 0x01000000) != 0, c.opens) << "bit 24";
        EXPECT_EQ(load_f32(rdram, object + slider::progress), c.opens ? 2.0f : 0.0f);
        EXPECT_EQ(load_u32(rdram, sliding_records + 8), record_word);
        if (c.opens) {
            // The unit leaves: the door closes, its record still untouched.
            store_f32(rdram, unit_objects + 0x100 + 0x0C, -50.0f);
            // Moving the unit away in x alone is enough. The door turns back in this update, and 4
            // ticks at 0.25 take it from 2.0 to 1.0.
            update_sliding(object, 4);
            EXPECT_EQ(state_of_flags(load_u32(rdram, object + slider::flags)), 2u);
            EXPECT_EQ(load_f32(rdram, object + slider::progress), 1.0f);
            EXPECT_EQ(load_u32(rdram, sliding_records + 8), record_word);
        }
    }
}

// The door (slab x 90..110, y 0..20, z 48..52 when closed) closes from progress 1 onto units.
TEST_F(Doors, ClosingOntoUnitsKillsTheOnesInItsBoxAndKeepsThatFramesPlace) {
    const Box in_the_door{95, 0, 48, 105, 10, 55};  // a corner within the door's x and z ranges
    const Box elsewhere{0, 0, 0, 5, 5, 5};
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t type;
        Box box;
        bool crushed;
    };
    // Types 10 and 11 are spared even when their animation record holds a box in the door, unless
    // bit 31 of the flags is set. Bit 28 does not have that effect, as the type 11 case shows.
    const Case cases[] = {
        {"a unit in the box", 0, 0, in_the_door, true},
        {"a unit elsewhere", 0, 0, elsewhere, false},
        {"a unit of type 10 without a box of its own", 0, 10, in_the_door, false},
        {"a unit of type 11 without a box of its own", 0x10000000, 11, in_the_door, false},
        {"a player's unit of type 10 has its box", 0x80000000, 10, in_the_door, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const SlidingRecord r{.state = 3};
        const uint32_t object = place_sliding(r);
        // The unit is added only after this step, so the opening runs undisturbed: 2 ticks at 0.5
        // give progress 1.
        update_sliding(object, 2);  // opening: progress 1
        ASSERT_EQ(load_f32(rdram, object + slider::progress), 1.0f);
        const Vector position_before = vector_at(object + slider::position);
        const Box world_box_before = box_at(world_cells + 44 + 8);
        const std::vector<uint8_t> matrix_before = bytes(world_matrix, 64);
        const uint32_t unit = add_unit(0, {100, 0, 50}, c.flags, c.type);
        set_unit_box(0, c.box);
        recomp::store_u32(rdram, sliding_records + 8, 2u << 27);
        update_sliding(object, 8);  // progress 1 − 2 ≤ 0: closed
        // State and progress finish closing whether or not a unit was crushed. Only the position,
        // the world box and the matrix are held back in the crushing frame.
        EXPECT_EQ(state_of_flags(load_u32(rdram, object + slider::flags)), 0u);
        EXPECT_EQ(load_f32(rdram, object + slider::progress), 0.0f);
        EXPECT_EQ(load_s16(rdram, unit + 0x8A), c.crushed ? 0 : 100);
        if (c.crushed) {
            EXPECT_EQ(vector_at(object + slider::position), position_before) << "this frame's move is skipped";
            EXPECT_EQ(box_at(world_cells + 44 + 8), world_box_before);
            EXPECT_EQ(bytes(world_matrix, 64), matrix_before);
        } else {
            expect_slid_to(object, r.closed, 0, 0.0f);
        }
    }
}

TEST_F(Doors, PlacingWithoutAListCreatesNothingAndTheListEndsAtAZeroFirstWord) {
    // A null list address must be accepted by both placing routines and create no object.
    call(func_800485F8, {0});
    call(func_80048E30, {0});
    EXPECT_TRUE(scene->list(objects::new_list_a).empty());
    write_sliding(0, {});
    // Writing slot 1 also clears slot 2, whose zero first word ends the list after two doors. Type
    // 3 is given an object as well.
    write_sliding(1, {.type = 3});
    call(func_800485F8, {sliding_records});
    EXPECT_EQ(scene->list(objects::new_list_a).size(), 2u);
}

// --- doors (kind 28) ---------------------------------------------------------------------

class KindTwentyEight : public Doors {
protected:
    // Type 1 swings by a fixed 90 degrees, while type 2 slides by the model's width times a
    // factor.
    struct DoorRecord {
        uint32_t type = 1;
        uint32_t state = 0;
        bool along = true;
        // Words that choose the swing's axis. In the tests {0, 0, 1} and {1, 0, 1} swing about z,
        // {1, 1, 0} about x, and {0, 1, 0} runs its progress without turning.
        std::array<uint32_t, 3> selectors{0, 0, 1};
        uint16_t heading = 0;
        // Clock ticks until the door closes itself, counted from the open command. Zero means no
        // timer.
        uint32_t open_time = 0;
        uint32_t id = 0;
        std::array<uint32_t, 4> links{};  // type and id of the first, then of the second
    };
    uint32_t write_door(uint32_t n, const DoorRecord& r) {
        const uint32_t record = door_records + 76 * n;
        // As with sliding records, this also clears the next slot to end the list, so slots must
        // be written in ascending order.
        recomp::fill_console(rdram, record, 0, 2 * 76);
        store_u32(rdram, record, r.type);
        store_u32(rdram, record + 4, model_list);
        store_u32(rdram, record + 8, r.state << 27 | (r.along ? 1u << 26 : 0) | 0x00123456);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, record + 0x0C + 4 * axis, 10.0f * (axis + 1));
            store_u32(rdram, record + 0x18 + 4 * axis, r.selectors[axis]);
        }
        store_u16(rdram, record + 0x24, r.heading);
        store_u32(rdram, record + 0x28, r.open_time);
        store_u32(rdram, record + 0x2C, r.id);
        store_u32(rdram, record + 0x30, r.links[0]);
        store_u32(rdram, record + 0x34, r.links[1]);
        // The second link starts 12 bytes after the first, and the word between them at 0x38 stays
        // zero.
        store_u32(rdram, record + 0x3C, r.links[2]);
        store_u32(rdram, record + 0x40, r.links[3]);
        store_u32(rdram, door_list, door_records);
        return record;
    }
    uint32_t place_door(const DoorRecord& r) {
        const uint32_t record = write_door(0, r);
        call(func_80048E30, {door_records});
        EXPECT_EQ(load_u32(rdram, record + 0x48), 1u) << "marked placed";
        std::vector<int> made = scene->list(objects::new_list_a);
        EXPECT_EQ(made.size(), 1u);
        return made.empty() ? 0 : scene->record(made.back());
    }
    // Goes through the game's own state setter, which keeps the record's other bits. The door acts
    // on the command at its next update, and only the record in slot 0 is addressed.
    void command(uint32_t state) {
        call(func_80048640, {door_records, state});
    }
    uint32_t door_state(uint32_t object) const {
        return state_of_flags(load_u32(rdram, object + door::flags));
    }
};

TEST_F(KindTwentyEight, TheStateSetterWritesBitsTwentySevenToThirtyOneAndKeepsTheRest) {
    struct Case {
        uint32_t before, state, after;
    };
    // The low 27 bits survive: 0x5C123456 keeps 0x04123456, and state 31 adds 0xF8000000 to make
    // 0xFC123456. State 31 also shows that the full five bits are written.
    for (Case c : {Case{0x00000000, 3, 0x18000000}, Case{0xFFFFFFFF, 0, 0x07FFFFFF}, Case{0x5C123456, 31, 0xFC123456},
                   Case{0x9ABCDEF0, 1, 0x0ABCDEF0}}) {
        store_u32(rdram, scratch, 0);
        store_u32(rdram, scratch + 8, c.before);
        call(func_80048640, {scratch, c.state});
        EXPECT_EQ(load_u32(rdram, scratch + 8), c.after) << std::hex << c.before << " " << c.state;
        EXPECT_EQ(load_u32(rdram, scratch), 0u);
    }
}

TEST_F(KindTwentyEight, ADoorIsCreatedInItsRecordsStateWithItsTravel) {
    struct Case {
        const char* name;
        DoorRecord record;
        float travel;
    };
    const Case cases[] = {
        {"swings", {.type = 1, .state = 1, .heading = 0x4000}, 90.0f},
        {"slides: 20 × the positive factor", {.type = 2, .along = false}, 15.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const uint32_t object = place_door(c.record);
        EXPECT_EQ(load_u32(rdram, object + 8), 28u);
        // Unlike a sliding door, this kind starts in the state its record holds, here open or
        // closed, although progress begins at 0 in both cases.
        EXPECT_EQ(load_u32(rdram, object + door::flags),
                  0x80000000u | c.record.state << 26 | (c.record.along ? 1u << 25 : 0));
        EXPECT_NEAR(load_f32(rdram, object + door::travel), c.travel, 1e-3);
        EXPECT_EQ(load_f32(rdram, object + door::progress), 0.0f);
        EXPECT_EQ(load_u32(rdram, object + door::latch), 0u);
        EXPECT_EQ(load_u32(rdram, object + door::time_left), 0u);
        EXPECT_EQ(vector_at(object + door::rotation), (Vector{0, c.record.heading == 0x4000 ? 90.0f : 0.0f, 0}));
        EXPECT_EQ(vector_at(object + door::position), (Vector{10, 20, 30}));
    }
}

TEST_F(KindTwentyEight, OpeningAndClosingTurnOrMoveTheDoorByItsTypesSpeeds) {
    struct Case {
        const char* name;
        DoorRecord record;
        // Where the opening's first step (4 ticks) and the full opening leave it.
        Vector rotation_after_step, rotation_open;
        float progress_after_step, progress_open;
        float z_after_step;
    };
    // The first step of 4 ticks swings 4 × 10 = 40 degrees or slides 4 × 1 = 4 units, which takes
    // z from 30 to 26. The direction bit changes the sign of the rotation, not of the progress.
    const Case cases[] = {
        {"swings about z", {.selectors = {1, 0, 1}}, {0, 0, 40}, {0, 0, 90}, 40, 90, 30},
        {"swings about x", {.selectors = {1, 1, 0}}, {40, 0, 0}, {90, 0, 0}, 40, 90, 30},
        {"swings against the direction", {.along = false}, {0, 0, -40}, {0, 0, -90}, 40, 90, 30},
        {"swings about no axis", {.selectors = {0, 1, 0}}, {0, 0, 0}, {0, 0, 0}, 40, 90, 30},
        {"slides", {.type = 2}, {0, 0, 0}, {0, 0, 0}, 4, 15, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const uint32_t object = place_door(c.record);
        command(3);
        update_door(object, 4);
        EXPECT_EQ(door_state(object), 3u);
        EXPECT_EQ(state_field(rdram, door_records), 3u);
        EXPECT_EQ(load_f32(rdram, object + door::progress), c.progress_after_step);
        EXPECT_EQ(vector_at(object + door::rotation), c.rotation_after_step);
        EXPECT_NEAR(load_f32(rdram, object + door::position + 8), c.z_after_step, 1e-3);
        // The frame limit ends the loop should the door never open. A swing needs two more updates
        // (80, then 120 held at 90) and a slide three (8, 12, then 16 held at 15).
        for (uint32_t frame = 0; frame < 10 && door_state(object) != 1; ++frame) {
            update_door(object, 4);
        }
        EXPECT_EQ(door_state(object), 1u);
        EXPECT_EQ(state_field(rdram, door_records), 1u);
        EXPECT_NEAR(load_f32(rdram, object + door::progress), c.progress_open, 1e-3);
        EXPECT_EQ(load_f32(rdram, object + door::progress), load_f32(rdram, object + door::travel));
        EXPECT_EQ(vector_at(object + door::rotation), c.rotation_open);
        command(2);
        // Closing takes 20 degrees or 2 units an update, so it needs five updates from 90 and
        // eight from 15, well inside the limit.
        for (uint32_t frame = 0; frame < 40 && door_state(object) != 0; ++frame) {
            update_door(object, 4);
        }
        EXPECT_EQ(door_state(object), 0u);
        EXPECT_EQ(state_field(rdram, door_records), 0u);
        EXPECT_EQ(load_f32(rdram, object + door::progress), 0.0f);
        // Exact zero is expected, with no rounding left over from the steps of the swing.
        EXPECT_EQ(vector_at(object + door::rotation), (Vector{0, 0, 0}));
        EXPECT_NEAR(load_f32(rdram, object + door::position + 8), 30.0f, 1e-3);
    }
    EXPECT_EQ(load_u32(rdram, result_word), 0u) << "never freed";
}

TEST_F(KindTwentyEight, WithOpenTimeZeroTheDoorStaysOpenUntilACloseIsWritten) {
    const uint32_t object = place_door({.open_time = 0});
    command(3);
    // 5000 ticks in all, after which the door must still be open because no timer was started.
    for (uint32_t frame = 0; frame < 50; ++frame) {
        update_door(object, 100);
    }
    EXPECT_EQ(door_state(object), 1u);
    EXPECT_EQ(state_field(rdram, door_records), 1u);
    EXPECT_EQ(load_u32(rdram, object + door::time_left), 0u);
    command(2);
    update_door(object, 4);
    EXPECT_EQ(door_state(object), 2u);
}

// The swing opens 10 degrees a tick up to 90: with 20 ticks of open time taken 4 at a time, the
// timer runs out while the door is still opening.
TEST_F(KindTwentyEight, TheOpenTimerKeepsRunningWhileTheDoorOpensAndThenClosesIt) {
    // At one degree a tick the full swing takes 90 ticks, so the 20-tick timer is certain to run
    // out first.
    store_f32(rdram, swing_speeds, 1.0f);
    store_f32(rdram, swing_speeds + 4, 0.5f);
    const uint32_t object = place_door({.open_time = 20});
    command(3);
    update_door(object, 4);
    // The update that accepts the command loads the full time and does not take its own 4 ticks
    // off it, so the count below starts at 16 one update later.
    EXPECT_EQ(load_u32(rdram, object + door::time_left), 20u) << "started by the open command";
    const uint32_t expected_left[] = {16, 12, 8, 4};
    for (uint32_t left : expected_left) {
        update_door(object, 4);
        EXPECT_EQ(load_u32(rdram, object + door::time_left), left);
        EXPECT_EQ(door_state(object), 3u);
    }
    // The remaining 4 less 5 ticks would be -1, but the stored time ends at 0. By then the door
    // has swung about 20 of its 90 degrees.
    update_door(object, 5);  // runs out (−1): the close command is written and acted on at once
    EXPECT_EQ(load_u32(rdram, object + door::time_left), 0u);
    EXPECT_EQ(door_state(object), 2u);
    EXPECT_EQ(state_field(rdram, door_records), 2u);
    EXPECT_LT(load_f32(rdram, object + door::progress), 90.0f) << "it never opened fully";
}

// The first link names sliding door 7; the second names a spawn point (type 3) with id 8, which
// is also a sliding door's id: it is ignored.
TEST_F(KindTwentyEight, TheLatchPassesOpenAndCloseToTheLinkedSlidingDoorsOncePerMotion) {
    // The sliding doors exist only as records here and no objects are placed for them, so nothing
    // consumes or overwrites a command passed on to them.
    const uint32_t linked = write_sliding(0, {.id = 7});
    write_sliding(1, {.id = 8});
    const uint32_t other = sliding_records + 52;
    const uint32_t other_word = load_u32(rdram, other + 8);
    // The links are pairs of type and id. Type 2 refers to a sliding door's id, and the second
    // pair has another type.
    const uint32_t object = place_door({.links = {2, 7, 3, 8}});
    command(3);
    update_door(object, 1);
    EXPECT_EQ(state_field(rdram, linked), 3u);
    EXPECT_EQ(load_u32(rdram, object + door::latch), 1u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{12}));
    // The linked record is cleared: further frames of the opening do not send it again.
    recomp::store_u32(rdram, linked + 8, 0);
    // One tick swings 10 degrees, so 20 frames cover the rest of the opening and leave some frames
    // with the door fully open.
    for (uint32_t frame = 0; frame < 20; ++frame) {
        update_door(object, 1);
    }
    EXPECT_EQ(door_state(object), 1u);
    EXPECT_EQ(load_u32(rdram, linked + 8), 0u);
    command(2);
    update_door(object, 1);
    EXPECT_EQ(state_field(rdram, linked), 2u);
    // The latch is 1 once the open command has been passed on and returns to 0 with the close
    // command, so each is sent once per motion.
    EXPECT_EQ(load_u32(rdram, object + door::latch), 0u);
    recomp::store_u32(rdram, linked + 8, 0);
    // At 5 degrees a tick the remaining 85 degrees take 17 frames, and the rest run with the door
    // closed to show that nothing is sent again.
    for (uint32_t frame = 0; frame < 30; ++frame) {
        update_door(object, 1);
    }
    EXPECT_EQ(door_state(object), 0u);
    EXPECT_EQ(load_u32(rdram, linked + 8), 0u);
    // One sound for each command passed on over the whole opening and closing.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{12, 11}));
    EXPECT_EQ(load_u32(rdram, other + 8), other_word) << "the link of another type";
}

TEST_F(KindTwentyEight, TheLinkedDoorCommandsWithoutARecordDoNothing) {
    // Kept for comparison after the two calls with a null record, which must leave these bytes
    // unchanged.
    const std::vector<uint8_t> low_memory = bytes(0x80000000, 0x100);
    call(func_80048020, {0});
    call(func_8004809C, {0});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(bytes(0x80000000, 0x100), low_memory);
    const uint32_t record = write_sliding(0, {.state = 0});
    // Given a record, the first routine writes the open state and starts sound 12. The second
    // writes the close state and starts sound 11.
    call(func_80048020, {record});
    EXPECT_EQ(state_field(rdram, record), 3u);
    call(func_8004809C, {record});
    EXPECT_EQ(state_field(rdram, record), 2u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{12, 11}));
}

TEST_F(KindTwentyEight, TheRecordLookupFindsTheFirstMatchingId) {
    write_door(0, {.id = 5});
    write_door(1, {.id = 9});
    // The same id twice: the lookup must return the earlier record, at door_records + 76.
    write_door(2, {.id = 9});
    struct Case {
        uint32_t id, found;
    };
    // Id 4 is in no record, so the search runs to the zero first word after slot 2 and returns 0.
    for (Case c : {Case{5, door_records}, Case{9, door_records + 76}, Case{4, 0}}) {
        EXPECT_EQ(call(func_80048E84, {c.id}), c.found) << c.id;
    }
    store_u32(rdram, door_list, 0);
    EXPECT_EQ(call(func_80048E84, {5}), 0u) << "no list";
}

// One view that sees everything ahead of it within 1..100 (as the model draw's own tests).
TEST_F(KindTwentyEight, TheDrawPutsTheModelAtTheDoorsRotationAndPosition) {
    constexpr uint32_t view = 0x80250000, matrix_area = 0x80380000, display_list = 0x80390000;
    constexpr uint32_t reference = scratch + 0x100;
    store_u32(rdram, 0x801013E0, matrix_area);
    // The number of the matrix slot the draw must use next. It is not 0, so a draw that ignored it
    // would write to the wrong slot.
    store_u32(rdram, 0x801013FC, 5);
    store_u32(rdram, 0x801013E8, display_list);
    store_f32(rdram, view + 0x3B0, -1.0f);
    store_f32(rdram, view + 0x3B4, -0.5f);
    // A step of 20 bytes goes down the diagonal of a four by four float matrix, setting its four
    // diagonal elements to 1.
    for (uint32_t k = 0; k < 4; ++k) {
        store_f32(rdram, view + 0x190 + 20 * k, 1.0f);
    }
    store_f32(rdram, 0x80141E0C, 1.0f);
    store_f32(rdram, 0x80141E10, 100.0f);
    for (uint32_t lookup = 0; lookup < 6; ++lookup) {
        store_f64(rdram, 0x80099150 + 16 * lookup, 16384.0);
        store_f64(rdram, 0x80099150 + 16 * lookup + 8, math_data::two_to_the_31);
    }
    store_f32(rdram, 0x800991B0, 1.0f);
    const uint32_t object = place_door({});
    // Set in the object after placing, so they differ from the record's values and the draw must
    // read the object. Each axis has its own value, which would expose swapped axes, and z of -10
    // puts the door ahead of the view and within its range.
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, object + door::rotation + 4 * axis, 0.25f * (axis + 1));
        store_f32(rdram, object + door::position + 4 * axis, axis == 2 ? -10.0f : 1.0f + axis);
    }
    call(func_80048BA8, {view, object});
    const std::vector<test_support::Command> written = test_support::commands_up_to_head(rdram, display_list);
    // The slots begin 0x140 bytes into the area and take 64 bytes each, so slot 5 is at
    // 0x80380280.
    const uint32_t slot_5 = matrix_area + 0x140 + 64 * 5;
    std::vector<test_support::Command> matrices, calls;
    for (const test_support::Command& c : written) {
        // Only the matrix and list call commands are picked out, so other commands the draw writes
        // do not affect the test.
        if (c.w0 == 0xDA380003) {
            matrices.push_back(c);
        }
        if (c.w0 == 0xDE000000) {
            calls.push_back(c);
        }
    }
    // Display lists hold addresses without the 0x80000000 base, so it is subtracted before
    // comparing.
    EXPECT_EQ(matrices, (std::vector<test_support::Command>{{0xDA380003, slot_5 - 0x80000000}}));
    EXPECT_EQ(calls, (std::vector<test_support::Command>{{0xDE000000, model_list - 0x80000000}}));
    // The expected matrix is built from the object's own rotation and position, then converted
    // into the 64-byte form at reference + 0x40, which is what the slot must hold byte for byte.
    call(func_8002766C, {reference, object + door::rotation, object + door::position});
    call(func_80085F30, {reference, reference + 0x40});
    EXPECT_EQ(bytes(slot_5, 64), bytes(reference + 0x40, 64));
}

}  // namespace

}  // namespace doors_test
