// Ordnance objects (kind 7) and their fragments (kind 8) over the real object pool and the real
// model draws: creation from the arguments and the type, the one fragment thrown behind, the
// full pool, the update that hands the flight to the type's routine, the draw's gates (two
// updates, hidden flags), the stream and shape drawers of types 9 and 5, the tinted draw and the
// draw facing the flight with the fading model; the fragment's flight and bounces over a
// level without a floor, whose default height each test sets.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "game_runtime.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/calls.h"
#include "team_colours.h"
#include "unit_builders.h"

namespace ordnance_objects_test {

namespace {

using namespace generated_test;
using namespace matrix_support;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t ordnance_types = 0x800AA994;
constexpr uint32_t fragment_types = 0x800AAA24;
constexpr uint32_t fragment_pitch_offset = 0x80099730;  // float
constexpr uint32_t fragment_pitch_scale = 0x80099738;   // double
constexpr uint32_t fragment_speed_spread = 0x8009976C;
constexpr uint32_t fragment_speed_base = 0x80099770;
constexpr uint32_t fade_model = 0x80178048;
constexpr uint32_t fade_travel = 0x80099720;
constexpr uint32_t fade_alpha_scale = 0x8009972C;
constexpr uint32_t frustum_margin = 0x80099728;
constexpr uint32_t facing_axis_scale = 0x80099718;
constexpr uint32_t visibility_scale = 0x80097B0C;
constexpr uint32_t builder_conversions = 0x80099150;
constexpr uint32_t builder_homogeneous = 0x800991B0;
constexpr uint32_t scene_light_count = 0x80164164;
constexpr uint32_t light_block_pool = 0x80164160;
constexpr uint32_t dynamic_light_table = 0x801640B0;

// Routines not built yet that the draws call.
// A level without a floor for the world height query.
constexpr uint32_t level_without_floor = 0x80680000;
// What the stream and type-5 shape draws read: the shape descriptors and their models, the
// shapes' default scale, and the type-5 shape's descriptor word.
constexpr uint32_t shape_descriptors = 0x800A0648;
constexpr uint32_t effect_models = 0x800A8A70;
constexpr uint32_t shape_default_scale = 0x80097464;
constexpr uint32_t colour_pointers = 0x800A5338;

constexpr uint32_t pool = 0x80200000;
// The second view sits 0x3C0 bytes after the first. Draws are called with views[0], and
// chain_two_views links the other one behind it.
constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
constexpr uint32_t meshes = 0x80260000;
constexpr uint32_t material = 0x80260100;
constexpr uint32_t part_lists[2] = {0x80350000, 0x80350100};
// This address shows up in the drawn lines as "list 290000", without its top byte, whereas the
// part lists keep theirs.
constexpr uint32_t model_list = 0x80290000;   // a display list drawn at the rotation
constexpr uint32_t descriptors = 0x80270000;  // 0x40 bytes per type
constexpr uint32_t fragment_descriptors = 0x80271000;
constexpr uint32_t start_point = 0x80272000;
constexpr uint32_t rotation = 0x80272010;
constexpr uint32_t angle_pair = 0x80272020;  // + 2: a pair at an address 2 mod 4
constexpr uint32_t result_word = 0x80272030;
constexpr uint32_t owner = 0x80272100;
constexpr uint32_t light_pool = 0x80280000;
constexpr uint32_t dynamic_lights = 0x80281000;
constexpr uint32_t shape_descriptor = 0x80282000;  // the shape of descriptors 4 and 102
constexpr uint32_t shape_colour = 0x80282100;
constexpr uint32_t stream_record = 0x80282200;
constexpr uint32_t slot_block = 0x80282300;
constexpr uint32_t puff = 0x80282400;

constexpr uint32_t start_clock = 5000;
// These addresses hold no console code. SetUp maps them to the two C++ routines below, and
// set_type writes one of them into a type's descriptor, so the update reaches the test through the
// type.
constexpr uint32_t flight_routine = test_routine_base + 0x6000;
constexpr uint32_t freeing_flight_routine = test_routine_base + 0x6010;

// OrdnanceObject fields.
namespace ordnance {
// Byte offsets from the start of a pool record. The angles field is two halfwords, heading at 0x58
// and pitch at 0x5A. Tests also use the word at 0x7C, which holds the address of a stream record.
constexpr uint32_t previous_clock = 0x0C, clock = 0x10, age = 0x14, position = 0x18, previous_position = 0x24,
                   rotation = 0x30, trail_point = 0x3C, launch_point = 0x48, spin_rate = 0x54, angles = 0x58,
                   speed = 0x5C, acceleration = 0x60, cleared = 0x64, fall_speed = 0x68, travel = 0x6C, type = 0x70,
                   flags = 0x78, owner = 0x84, tint = 0x88;
}
// FragmentObject fields.
namespace fragment {
// The same ideas sit at other offsets here: position is at 0x14, not 0x18, and type is at 0x3C,
// not 0x70. Reading a fragment through the ordnance offsets gives wrong fields without any error.
constexpr uint32_t previous_clock = 0x0C, clock = 0x10, position = 0x14, rotation = 0x20, cleared = 0x2C,
                   fall_speed = 0x30, angles = 0x34, speed = 0x38, type = 0x3C, tint = 0x40;
}

// Eight digits and the terminator fill the buffer exactly. There is no padding, so an alpha of
// 0xFE with no colour prints as "FE" and not as "000000FE".
std::string hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// What the test flight routines saw: the object, the result word's address and the object's
// two clocks at the call.
struct FlightCall {
    // The clocks are copied during the call because the update overwrites previous_clock once the
    // routine returns.
    uint32_t object, result_word, previous_clock, clock;
};
// The routines are plain functions that cannot reach the fixture, so the calls are collected here.
// SetUp empties the list.
std::vector<FlightCall> flights;

// The object arrives in r4 and the address of the result word in r5, the first two argument
// registers.
void note_flight(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = static_cast<uint32_t>(ctx->r4);
    flights.push_back({object, static_cast<uint32_t>(ctx->r5), load_u32(rdram, object + ordnance::previous_clock),
                       load_u32(rdram, object + ordnance::clock)});
}
// Leaves the result word alone, so update returns the 0 it stored beforehand.
void flight(uint8_t* rdram, recomp_context* ctx) {
    note_flight(rdram, ctx);
}
// Writes 2 through the second argument, after noting the call, to show that the update passes the
// value on unchanged.
void freeing_flight(uint8_t* rdram, recomp_context* ctx) {
    note_flight(rdram, ctx);
    store_u32(rdram, static_cast<uint32_t>(ctx->r5), 2);
}

// The descriptor fields that tests vary. The defaults give a type with no model, no fragment and
// no flags at scale 1, so a test names only what it needs; set_type gives each field its offset.
struct OrdnanceType {
    uint32_t model = 0, second_model = 0;
    float scale = 1.0f;
    uint32_t fragment_type = 0, flags = 0;
};

// Fixture that plants the console data the creators, updates and draws read, then offers short
// helpers around the real routines. Tests that loop over cases call SetUp again for each one, so
// anything a case changes has to be set after that call.
class OrdnanceObjects : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        flights.clear();
        install_function_map({{flight_routine, flight}, {freeing_flight_routine, freeing_flight}});
        math_data::plant(rdram);
        // The pool's address is stored before the call that follows, and the list helpers below
        // walk records from this same address.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        plant_team_colours(rdram);
        plant_shapes();
        store_u16(rdram, scene_light_count, 0xFFFF);  // lighting off: no light commands
        store_u32(rdram, light_block_pool, light_pool);
        store_u32(rdram, dynamic_light_table, dynamic_lights);
        start_frame(0, 0);
        // Two views chained, identity view matrices, the second moved 50 forward: at z = -30
        // only the first sees the object.
        matrix_support::chain_two_views(rdram, views);
        store_f32(rdram, visibility_scale, 1.0f);
        store_f32(rdram, frustum_margin, 1.0f);
        store_f64(rdram, facing_axis_scale, 1.0);
        // Six pairs of doubles, 16 bytes apart, fill 0x80099150 up to 0x800991AF. The next address
        // is builder_homogeneous, so a seventh pass would overwrite it.
        for (uint32_t lookup = 0; lookup < 6; ++lookup) {
            store_f64(rdram, builder_conversions + 16 * lookup, 16384.0);
            store_f64(rdram, builder_conversions + 16 * lookup + 8, math_data::two_to_the_31);
        }
        store_f32(rdram, builder_homogeneous, 1.0f);
        // Both lists get the same parts, so a draw of fade_model differs from a draw of meshes
        // only through the address the routine compares, which shows in the primitive alpha.
        for (uint32_t list : {meshes, fade_model}) {  // a MeshList of two parts, untextured and lit
            store_u16(rdram, list, 2);
            store_u32(rdram, list + 4, 0x80260040);
            store_u32(rdram, list + 8, 0x80260060);
        }
        // Two parallel arrays: the material of part i is at 0x80260040 + 4i and its display list
        // at 0x80260060 + 4i. Both parts point to the one material.
        for (uint32_t i = 0; i < 2; ++i) {
            store_u32(rdram, 0x80260040 + 4 * i, material);
            store_u32(rdram, 0x80260060 + 4 * i, part_lists[i]);
        }
        store_u32(rdram, material, 0);
        store_u32(rdram, material + 0x14, 0x10203080);
        store_f32(rdram, fragment_pitch_offset, 0.5f);
        store_f64(rdram, fragment_pitch_scale, 100.0);
        // With the spread at 0 a thrown fragment's speed is exactly the base, 3.25, whatever the
        // random source gives.
        store_f32(rdram, fragment_speed_spread, 0.0f);  // the random part is then 0
        store_f32(rdram, fragment_speed_base, 3.25f);
        store_u32(rdram, level_clock, start_clock);
        place({0.0f, 0.0f, -30.0f});
        // The rotation becomes 4, 5, 6: three different values, so swapped components would be
        // noticed. The 4 also enters the fragment's pitch.
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, rotation + 4 * i, 4.0f + static_cast<float>(i));
        }
        // Only entry 2 of the fragment type table is planted, so tests use fragment type 2, or 0
        // for no fragment.
        store_u32(rdram, fragment_types + 4 * 2, fragment_descriptors);
    }

    // Shape descriptors 4 (the stream's puffs) and 102 (the type-5 shape) draw the two-part
    // model placed and lit; the type-5 shape (its descriptor's duration) lasts 0 clock units
    // until a test gives it a duration. A stream head's record holds no puff until a test
    // appends one.
    void plant_shapes() {
        // The clearing comes first because the stores after it write into the same block. It also
        // leaves the duration at + 4 as 0.
        recomp::fill_console(rdram, shape_descriptor, 0, 0x30);
        // The 1 picks entry 1 of the effect models, which is why the model is planted at
        // effect_models + 4.
        store_u32(rdram, shape_descriptor, 1);
        store_u32(rdram, effect_models + 4, meshes);
        // Both indexes share one descriptor, so a duration given to the type-5 shape applies to
        // the stream's puffs as well.
        for (uint32_t index : {4u, 102u}) {
            store_u32(rdram, shape_descriptors + 4 * index, shape_descriptor);
        }
        store_f32(rdram, shape_default_scale, 1.0f);
        store_u32(rdram, shape_colour, 0xFFFFFFFF);  // both its colours white from start to end
        store_u32(rdram, colour_pointers + 4 * 20, shape_colour);
        // Four bytes of 20 each select entry 20 of the colour pointers, the word at + 80 planted
        // just above.
        for (uint32_t k = 0; k < 4; ++k) {
            store_u8(rdram, shape_descriptor + 0x2C + k, 20);
        }
        recomp::fill_console(rdram, stream_record, 0, 0x20);
        // The record's first word leads to the block of slots, whose first slot append_puff fills.
        store_u32(rdram, stream_record, slot_block);
    }
    // One puff, updated once, in the head's ring, where the object is placed.
    void append_puff() {
        // 0x94 is 148, the size of one pool record. Clearing it puts x and y at 0, so only z has
        // to be stored.
        recomp::fill_console(rdram, puff, 0, 0x94);
        // 0x40 is the mark an update leaves in the flags, so the puff counts as already updated.
        store_u32(rdram, puff + ordnance::flags, 0x40);
        store_f32(rdram, puff + ordnance::position + 8, -30.0f);
        store_u32(rdram, puff + 0x7C, stream_record);
        store_u32(rdram, slot_block, puff);
        // Raises the count from the 0 that plant_shapes left to 1, which is the difference between
        // an empty stream and a stream of one puff.
        store_u16(rdram, stream_record + 0x1A, 1);
    }

    // Writes the creator's argument, not an object, so it affects only what is created afterwards.
    void place(std::array<float, 3> p) {
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, start_point + 4 * i, p[i]);
        }
    }
    // Descriptors are 0x40 bytes apart and the fragment descriptors begin 0x1000 further on, so
    // numbers up to 63 fit. Creation, update and draw all find the type through the table entry
    // stored here.
    void set_type(uint32_t number, const OrdnanceType& t, uint32_t routine = flight_routine) {
        uint32_t d = descriptors + 0x40 * number;
        store_u32(rdram, ordnance_types + 4 * number, d);
        store_u32(rdram, d + 0x04, t.model);
        store_u32(rdram, d + 0x08, t.second_model);
        store_f32(rdram, d + 0x0C, t.scale);
        store_u32(rdram, d + 0x10, t.fragment_type);
        store_u32(rdram, d + 0x14, t.flags);
        store_u32(rdram, d + 0x20, routine);
    }
    // The creator with the start point, rotation and the angle pair at `pair`.
    uint32_t create(uint32_t type, uint32_t pair = angle_pair, float speed = 7.5f, uint32_t tint = 0x00010003) {
        // Returns the new record's address, or 0 when the pool is full. The default tint has 1 in
        // its high halfword and 3 in its low one.
        return call_with(func_8004BA3C, start_point, rotation, pair, type, owner, speed, tint);
    }
    // Stores the high byte of each halfword first, the console's order, so 0x1234 becomes 0x12,
    // 0x34. Going byte by byte lets the pair start at an address that is not a multiple of four.
    void write_pair(uint32_t address, uint16_t heading, uint16_t pitch) {
        store_u8(rdram, address, static_cast<uint8_t>(heading >> 8));
        store_u8(rdram, address + 1, static_cast<uint8_t>(heading));
        store_u8(rdram, address + 2, static_cast<uint8_t>(pitch >> 8));
        store_u8(rdram, address + 3, static_cast<uint8_t>(pitch));
    }
    // The records of new list A, newest first, with their kinds.
    std::vector<uint32_t> kinds_on_list_a() const {
        // The list head and the first halfword of each record hold the index of the next record,
        // and a negative index ends the list. The limit of 600 lies above the 500 records of the
        // pool, so a list that loops back on itself still ends.
        std::vector<uint32_t> kinds;
        for (int16_t i = recomp::load_s16(rdram, new_list_a); i >= 0 && kinds.size() < 600;
             i = recomp::load_s16(rdram, pool + 148 * static_cast<uint32_t>(i))) {
            kinds.push_back(load_u32(rdram, pool + 148 * static_cast<uint32_t>(i) + 8));
        }
        return kinds;
    }
    // The list runs newest first, so the first match is the latest record of that kind. Returns 0
    // if there is none, which cannot be mistaken for a record address.
    uint32_t newest_of_kind(uint32_t kind) const {
        for (int16_t i = recomp::load_s16(rdram, new_list_a); i >= 0;
             i = recomp::load_s16(rdram, pool + 148 * static_cast<uint32_t>(i))) {
            uint32_t record = pool + 148 * static_cast<uint32_t>(i);
            if (load_u32(rdram, record + 8) == kind) {
                return record;
            }
        }
        return 0;
    }
    // The word is zeroed first, so a nonzero return was written during this update. Nothing here
    // acts on a 2: the object stays in the pool and can still be read.
    uint32_t update(uint32_t object) {
        store_u32(rdram, result_word, 0);
        call(func_8004B5D8, {object, result_word});
        return load_u32(rdram, result_word);
    }
    // One draw of the object: the display-list calls and primitive colours it wrote, main list
    // then alternate list.
    Lines draw(uint32_t object) {
        // Both write positions are noted before the call, because a draw may add to either list
        // and only the new commands count.
        uint32_t main_start = head();
        uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        call(func_8004B648, {views[0], object});
        Commands written = written_since(main_start);
        Commands alternate =
            test_support::commands_between(rdram, alternate_start, load_u32(rdram, frame_globals::alt_list_parked));
        written.insert(written.end(), alternate.begin(), alternate.end());
        Lines lines;
        for (const Command& c : written) {
            // This geometry mode command has a full mask, so it clears nothing, and its second
            // word turns lighting on. Other mode changes are left out of the lines.
            if (c.w0 == 0xD9FFFFFF && c.w1 == 0x00020000) {
                lines.push_back("lighting");  // draw flag 16
            }
            // A call into another display list. The second word is the list's address just as the
            // draw wrote it.
            if (c.w0 == 0xDE000000) {
                lines.push_back("list " + hex(c.w1));
            }
            if (c.w0 == 0xFA000000) {
                lines.push_back("primitive " + hex(c.w1));
            }
        }
        return lines;
    }
    float f(uint32_t address) const {
        return load_f32(rdram, address);
    }
};

// Creates one object for each alignment of the angle pair, 0 and 2 mod 4, and checks its fields
// against the arguments and the type.
TEST_F(OrdnanceObjects, TheCreatorFillsTheObjectFromItsArgumentsAndItsType) {
    set_type(3, {.model = model_list, .flags = 0x00000805});
    for (uint32_t pair : {angle_pair, angle_pair + 2}) {
        SCOPED_TRACE(pair % 4);
        SetUp();
        set_type(3, {.model = model_list, .flags = 0x00000805});
        write_pair(pair, 0x1234, 0xFEDC);
        // Has to follow SetUp, which puts the start point back at z = -30. Three different
        // coordinates show up a swapped axis.
        place({1.0f, 2.0f, 3.0f});
        uint32_t object = create(3, pair);
        ASSERT_NE(object, 0u);
        EXPECT_EQ(load_u32(rdram, object + 8), 7u);
        EXPECT_EQ(kinds_on_list_a(), std::vector<uint32_t>{7}) << "fragment type 0: no fragment";
        EXPECT_EQ(load_u16(rdram, object + ordnance::angles), 0x1234u) << "the pair copied exactly";
        // The top bit is set here, so a copy that treated the halfword as a signed number and
        // clamped it would be caught.
        EXPECT_EQ(load_u16(rdram, object + ordnance::angles + 2), 0xFEDCu);
        for (uint32_t field :
             {ordnance::position, ordnance::previous_position, ordnance::trail_point, ordnance::launch_point}) {
            EXPECT_EQ(f(object + field), 1.0f);
            EXPECT_EQ(f(object + field + 4), 2.0f);
            EXPECT_EQ(f(object + field + 8), 3.0f);
        }
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f(object + ordnance::rotation + 4 * i), 4.0f + i);
        }
        EXPECT_EQ(load_u32(rdram, object + ordnance::previous_clock), start_clock);
        EXPECT_EQ(load_u32(rdram, object + ordnance::clock), start_clock);
        // These are compared as raw words, so a float field must be positive zero; negative zero
        // would read 0x80000000.
        for (uint32_t zero : {ordnance::age, ordnance::spin_rate, ordnance::acceleration, ordnance::cleared,
                              ordnance::fall_speed, ordnance::travel}) {
            EXPECT_EQ(load_u32(rdram, object + zero), 0u) << zero;
        }
        EXPECT_EQ(load_u32(rdram, object + ordnance::type), 3u);
        EXPECT_EQ(load_u32(rdram, object + ordnance::flags), 0x805u);
        EXPECT_EQ(load_u32(rdram, object + ordnance::owner), owner);
        EXPECT_EQ(f(object + ordnance::speed), 7.5f);
        EXPECT_EQ(load_u32(rdram, object + ordnance::tint), 0x00010003u);
    }
}

// A whole turn is 0x10000, so a quarter turn is 0x4000: heading 0xC000 gives 0x10000, which is
// kept as 0 in the halfword.
TEST_F(OrdnanceObjects, AFragmentTypeThrowsOneFragmentBehindAQuarterTurnOffTheHeading) {
    struct Case {
        uint16_t heading, pitch;
        float dx, dy, dz;           // the fragment's start less the object's position
        uint16_t fragment_heading;  // wraps
    };
    // Length -6.5 along heading and pitch: heading 0x4000 points along +x, 0xC000 along -x;
    // pitch 0x4000 points straight up.
    for (const Case& c : {Case{0x4000, 0, -6.5f, 0.0f, 0.0f, 0x8000}, Case{0xC000, 0, 6.5f, 0.0f, 0.0f, 0x0000},
                          Case{0x0000, 0x4000, 0.0f, -6.5f, 0.0f, 0x4000}}) {
        SCOPED_TRACE(c.heading);
        SetUp();
        set_type(4, {.fragment_type = 2});
        write_pair(angle_pair + 2, c.heading, c.pitch);
        place({10.0f, 20.0f, 30.0f});
        uint32_t object = create(4, angle_pair + 2, 7.5f, 0x00AA0005);
        ASSERT_NE(object, 0u);
        // Newest first, so this order shows that the ordnance took its record before the fragment
        // took one.
        EXPECT_EQ(kinds_on_list_a(), (std::vector<uint32_t>{8, 7}));
        uint32_t thrown = newest_of_kind(8);
        // For heading 0x4000 this expects x = 10 - 6.5 = 3.5. The tolerance leaves room for
        // rounding in the sine and cosine.
        EXPECT_NEAR(f(thrown + fragment::position), 10.0f + c.dx, 1e-4);
        EXPECT_NEAR(f(thrown + fragment::position + 4), 20.0f + c.dy, 1e-4);
        EXPECT_NEAR(f(thrown + fragment::position + 8), 30.0f + c.dz, 1e-4);
        EXPECT_EQ(load_u16(rdram, thrown + fragment::angles), c.fragment_heading);
        // (r + K1) × K2 with r = 4: (4 + 0.5) × 100.
        EXPECT_EQ(load_u16(rdram, thrown + fragment::angles + 2), 450u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f(thrown + fragment::rotation + 4 * i), 4.0f + i);
        }
        EXPECT_EQ(load_u32(rdram, thrown + fragment::type), 2u);
        EXPECT_EQ(load_u32(rdram, thrown + fragment::tint), 0x00AA0005u);
        EXPECT_EQ(f(thrown + fragment::speed), 3.25f) << "no random part below a limit of 0, plus the base";
        EXPECT_EQ(load_u32(rdram, thrown + fragment::previous_clock), start_clock);
        EXPECT_EQ(load_u32(rdram, thrown + fragment::clock), start_clock);
        EXPECT_EQ(load_u32(rdram, thrown + fragment::fall_speed), 0u);
        EXPECT_EQ(load_u32(rdram, thrown + fragment::cleared), 0u);
    }
}

TEST_F(OrdnanceObjects, AFullPoolCreatesNothingAndTheLastRecordGoesToTheOrdnanceNotItsFragment) {
    set_type(4, {.fragment_type = 2});
    // Each call takes one record and returns 0 once none is left, so the loop ends with the pool
    // full.
    while (call(func_80046CF0, {1, 26}) != 0) {
    }
    size_t before = kinds_on_list_a().size();
    EXPECT_EQ(create(4), 0u);
    EXPECT_EQ(kinds_on_list_a().size(), before);

    SetUp();
    set_type(4, {.fragment_type = 2});
    // Takes 499 of the 500 records. The one left is enough for the ordnance, whose creation still
    // succeeds although its fragment cannot be made.
    for (int left = 499; left > 0; --left)
        call(func_80046CF0, {1, 26});
    uint32_t object = create(4);
    EXPECT_NE(object, 0u);
    EXPECT_EQ(newest_of_kind(8), 0u) << "no record left for the fragment";
    EXPECT_EQ(newest_of_kind(7), object);
}

TEST_F(OrdnanceObjects, TheUpdateHandsTheObjectAndResultWordToTheFlightRoutineThenMarksItUpdated) {
    set_type(1, {});
    set_type(2, {}, freeing_flight_routine);
    uint32_t keeps = create(1);
    uint32_t frees = create(2);
    // The clock moves after creation, so the step has a length: the routine must see 5000 as the
    // previous clock and 5040 as the current one.
    store_u32(rdram, level_clock, start_clock + 40);
    EXPECT_EQ(update(keeps), 0u);
    EXPECT_EQ(update(frees), 2u) << "the flight routine's 2 stays for the walker";
    // Stops the test if a call is missing, because the loop below indexes both entries.
    ASSERT_EQ(flights.size(), 2u);
    for (uint32_t n = 0; n < 2; ++n) {
        uint32_t object = n == 0 ? keeps : frees;
        EXPECT_EQ(flights[n].object, object);
        EXPECT_EQ(flights[n].result_word, result_word);
        EXPECT_EQ(flights[n].previous_clock, start_clock) << "the flight sees the step";
        EXPECT_EQ(flights[n].clock, start_clock + 40);
        EXPECT_EQ(load_u32(rdram, object + ordnance::previous_clock), start_clock + 40);
        // Both types have flags 0, so the 0x40 is entirely the update's mark.
        EXPECT_EQ(load_u32(rdram, object + ordnance::flags), 0x40u);
    }
}

// Drives one object through create, update and draw in turn, then hides it with each of two flags.
TEST_F(OrdnanceObjects, NothingIsDrawnUntilTwoUpdatesHavePassedNorWhileHidden) {
    set_type(1, {.model = model_list});
    uint32_t object = create(1);
    EXPECT_EQ(draw(object), Lines{}) << "before the first update";
    update(object);
    EXPECT_EQ(draw(object), Lines{}) << "the first drawable frame";
    // 0x40 comes from the update and 0x80 from the draw just made. That draw wrote nothing but
    // left its mark, which the next one relies on.
    EXPECT_EQ(load_u32(rdram, object + ordnance::flags), 0xC0u);
    update(object);
    EXPECT_EQ(draw(object), (Lines{"list 290000", "primitive FFFFFFFF"}));

    for (uint32_t hidden : {0x8u, 0x10u}) {
        SCOPED_TRACE(hidden);
        // The flag is added to an object that was just drawn, so it alone explains the empty
        // result. It is removed at the end of the pass to keep the two flags apart.
        store_u32(rdram, object + ordnance::flags, load_u32(rdram, object + ordnance::flags) | hidden);
        update(object);
        EXPECT_EQ(draw(object), Lines{});
        store_u32(rdram, object + ordnance::flags, load_u32(rdram, object + ordnance::flags) & ~hidden);
    }
    // Two updates before the loop and one for each of the two flags make four.
    EXPECT_EQ(flights.size(), 4u) << "hidden objects are still updated";
}

// Shows that the extra drawers are chosen by type number: type 6 has the same planted shape and a
// duration of 100, yet draws only its model.
TEST_F(OrdnanceObjects, TypeNineDrawsItsStreamWithoutAModelAndTypeFiveItsShapeAndItsModel) {
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t model;
        bool puff;                // type 9: a puff in the stream
        uint32_t shape_duration;  // type 5
        Lines lines;
    };
    const Lines model = {"list 290000", "primitive FFFFFFFF"};
    const Lines shape = {"lighting", "list 80350000", "list 80350100"};
    Lines shape_and_model = shape;
    // The expected order is the shape first, then the type's own model.
    shape_and_model.insert(shape_and_model.end(), model.begin(), model.end());
    const Case cases[] = {
        {"a stream of one puff", 9, 0, true, 0, shape},
        {"an empty stream", 9, 0, false, 0, {}},
        {"a young shape", 5, model_list, false, 100, shape_and_model},
        {"a shape past its duration", 5, model_list, false, 0, model},
        {"another type", 6, model_list, false, 100, model},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The clock never moves in this test, so the shape's age is 0: below a duration of 100 it
        // is drawn, while a duration of 0 is already over.
        store_u32(rdram, shape_descriptor + 4, c.shape_duration);
        set_type(c.type, {.model = c.model});
        uint32_t object = create(c.type);
        // Links the object to the planted stream record, where the type 9 draw finds its puffs.
        // This comes after creation because the creator's arguments do not include it.
        store_u32(rdram, object + 0x7C, stream_record);
        if (c.puff) {
            append_puff();
        }
        // Update, draw, update opens the draw's gate. The first draw's lines are thrown away, and
        // only the next draw is compared.
        update(object);
        draw(object);
        update(object);
        EXPECT_EQ(draw(object), c.lines);
    }
}

// Type flag 0x20 chooses between the two ways: without it the model takes the tint's team colours,
// with it the model faces the flight and gets an alpha instead.
TEST_F(OrdnanceObjects, ASecondModelIsDrawnInTheTintsColoursOrFacingTheFlightWithTheFadingModelsAlpha) {
    store_f32(rdram, fade_travel, 100.0f);
    store_f32(rdram, fade_alpha_scale, 200.0f);
    struct Case {
        const char* name;
        uint32_t model, flags;
        float travel;
        Lines lines;
        // 1 where the draw must set a team colour entry and 0 where it must leave the entry unset.
        size_t colour_calls;
    };
    // Both parts share one material: its alpha is written once.
    const Case cases[] = {
        {"tinted", meshes, 0, 0.0f, {"list 80350000", "list 80350100"}, 1},
        {"tinted, with the extra draw flag", meshes, 0x800, 0.0f, {"lighting", "list 80350000", "list 80350100"}, 1},
        {"facing, opaque but one", meshes, 0x20, 0.0f, {"primitive FE", "list 80350000", "list 80350100"}, 0},
        {"the fading model at travel 25: 25 × 200 / 100",
         fade_model,
         0x20,
         25.0f,
         {"primitive 32", "list 80350000", "list 80350100"},
         0},
        {"the fading model at its full travel",
         fade_model,
         0x20,
         100.0f,
         {"primitive FE", "list 80350000", "list 80350100"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_f32(rdram, fade_travel, 100.0f);
        store_f32(rdram, fade_alpha_scale, 200.0f);
        set_type(1, {.second_model = c.model, .flags = c.flags});
        uint32_t object = create(1, angle_pair, 7.5f, 0x00AA0005);
        update(object);
        draw(object);
        update(object);
        // Stored after the last update, directly before the draw that reads it. The test flight
        // routine does not change the travel itself.
        store_f32(rdram, object + ordnance::travel, c.travel);
        uint32_t slots = load_u32(rdram, frame_globals::matrix_slot_count);
        // Forgets colours set by the earlier draw, so an entry found afterwards was set by the
        // draw under test.
        clear_draw_colours(rdram);
        EXPECT_EQ(draw(object), c.lines);
        EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), slots + 1) << "one matrix slot taken";
        std::optional<uint32_t> entry = colour_entry_set(rdram);
        ASSERT_EQ(entry.has_value(), c.colour_calls == 1);
        if (entry) {
            EXPECT_EQ(*entry, 5u) << "the tint's low halfword";
        }
    }
}

TEST_F(OrdnanceObjects, ADrawFacingTheFlightSkipsViewsThatDoNotSeeTheObject) {
    set_type(1, {.second_model = meshes, .flags = 0x20});
    place({0.0f, 0.0f, 10.0f});  // behind both views
    uint32_t object = create(1);
    update(object);
    draw(object);
    update(object);
    // Counted after the first draw, so an unchanged number shows that an object outside both views
    // costs no matrix slot either.
    uint32_t slots = load_u32(rdram, frame_globals::matrix_slot_count);
    EXPECT_EQ(draw(object), Lines{});
    EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), slots);
}

// Fragments over a level without a floor, where the world height query answers the level's
// default height, set by the test.
class Fragments : public OrdnanceObjects {
protected:
    // Runs the whole base setup first and then adds the fragment constants, so a test calling
    // SetUp again gets the ground back at -100, far below the start height of 10.
    void SetUp() override {
        OrdnanceObjects::SetUp();
        set_ground(-100.0f);
        store_f32(rdram, 0x80099750, 0.5f);      // gravity per clock unit
        // Both terminal values are far beyond the fall speeds in these tests, which reach about 1,
        // so gravity acts without a limit.
        store_f64(rdram, 0x80099758, -1000.0);   // terminal limit
        store_f32(rdram, 0x80099760, -1000.0f);  // terminal speed
        store_f32(rdram, 0x80099764, 0.5f);      // bounce damping
        store_f32(rdram, 0x80099768, 1.0f);      // resting speed
    }
    // A fragment at (0, 10, 0) flying along +x with pitch `pitch` and speed `speed`.
    uint32_t fragment_at(uint16_t pitch, float speed) {
        // Calls the fragment creator directly, with no ordnance and so no quarter turn: heading
        // 0x4000 stays along +x. The creator sets its own speed from the planted base, so the
        // wanted one is stored over it afterwards.
        write_pair(angle_pair, 0x4000, pitch);
        place({0.0f, 10.0f, 0.0f});
        call_with(func_8004BE90, start_point, rotation, angle_pair, 2u, 0x00AA0005u);
        uint32_t thrown = newest_of_kind(8);
        store_f32(rdram, thrown + fragment::speed, speed);
        return thrown;
    }
    // The word starts as 0x55, a value the flight does not write, so a step that writes 0 can be
    // told from one that writes nothing.
    uint32_t step(uint32_t thrown, uint32_t clock) {
        store_u32(rdram, level_clock, clock);
        store_u32(rdram, result_word, 0x55);
        call(func_8004BC74, {thrown, result_word});
        return load_u32(rdram, result_word);
    }
    void set_ground(float height) {
        generated_test::units::plant_level_without_floor(rdram, level_without_floor, height);
    }
};

TEST_F(Fragments, AFragmentWithPitchZeroStillFallsUntilItBouncesOnTheGround) {
    uint32_t thrown = fragment_at(0, 4.0f);
    EXPECT_EQ(step(thrown, start_clock + 2), 0u);
    // dt 2: x += 2 × 4 × cos 0; fall speed 1; y += (0 − 1) × 2.
    EXPECT_FLOAT_EQ(f(thrown + fragment::position), 8.0f);
    EXPECT_FLOAT_EQ(f(thrown + fragment::position + 4), 8.0f);
    EXPECT_FLOAT_EQ(f(thrown + fragment::fall_speed), 1.0f);
    EXPECT_EQ(load_u32(rdram, thrown + fragment::previous_clock), start_clock + 2);

    // From y = 8 the step of 1 raises the fall speed to 1.5 and would end at 6.5, below 7.
    set_ground(7.0f);  // the next step ends below it: a bounce
    EXPECT_EQ(step(thrown, start_clock + 3), 0x55u) << "a bounce that leaves it fast writes nothing";
    // The damping of 0.5 halves the speed from 4 to 2, still above the resting speed of 1, so the
    // fragment lives on.
    EXPECT_FLOAT_EQ(f(thrown + fragment::speed), 2.0f);
    EXPECT_EQ(f(thrown + fragment::fall_speed), 0.0f);
    EXPECT_EQ(load_u32(rdram, thrown + fragment::previous_clock), start_clock + 2) << "kept on a bounce";
    EXPECT_EQ(load_u32(rdram, thrown + fragment::clock), start_clock + 3);

    set_ground(-100.0f);
    // Read after the bounce, so the check below measures only the next step.
    float x = f(thrown + fragment::position);
    // The previous clock is still start + 2, so this step lasts 2 units and covers 2 × 2 = 4 along
    // x.
    EXPECT_EQ(step(thrown, start_clock + 4), 0u);
    EXPECT_FLOAT_EQ(f(thrown + fragment::position) - x, 2.0f * 2.0f) << "the step spans both frames";
}

TEST_F(Fragments, ABounceThatLeavesTheRestingSpeedOrLessFreesTheFragment) {
    struct Case {
        float speed;
        uint32_t result;
    };
    for (const Case& c : {Case{2.0f, 2}, Case{1.5f, 2}, Case{2.5f, 0x55}}) {
        SCOPED_TRACE(c.speed);
        SetUp();
        // The ground is above the start height of 10, so the very first step is a bounce. It must
        // be set after SetUp, which lowers it again.
        set_ground(50.0f);
        uint32_t thrown = fragment_at(0, c.speed);
        EXPECT_EQ(step(thrown, start_clock + 1), c.result);
    }
}

TEST_F(Fragments, AFragmentIsDrawnWithItsTypesModelAndScaleInTheTintsColours) {
    // The fragment descriptor holds its model at + 4 and three scales from + 8, here 1, 2 and 3,
    // unlike the single scale of an ordnance type.
    store_u32(rdram, fragment_descriptors + 4, meshes);
    for (uint32_t i = 0; i < 3; ++i) {
        store_f32(rdram, fragment_descriptors + 8 + 4 * i, 1.0f + i);
    }
    uint32_t thrown = fragment_at(0, 4.0f);
    // Moves the fragment from (0, 10, 0) to (0, 0, -30), where the first view sees it.
    store_f32(rdram, thrown + fragment::position + 4, 0.0f);
    store_f32(rdram, thrown + fragment::position + 8, -30.0f);
    uint32_t start = head();
    clear_draw_colours(rdram);
    // Drawn straight after creation with no update before it: fragments do not wait for two
    // updates as ordnance objects do.
    call(func_8004BE04, {views[0], thrown});
    Lines lines;
    for (const Command& c : written_since(start)) {
        if (c.w0 == 0xD9FFFFFF && c.w1 == 0x00020000) {
            lines.push_back("lighting");
        }
        if (c.w0 == 0xDE000000) {
            lines.push_back("list " + hex(c.w1));
        }
    }
    EXPECT_EQ(lines, (Lines{"lighting", "list 80350000", "list 80350100"})) << "drawn with draw flag 16";
    // The entry is the low halfword of the tint 0x00AA0005, as in the tinted ordnance draw.
    EXPECT_EQ(colour_entry_set(rdram), 5u);
}

}  // namespace

}  // namespace ordnance_objects_test
