// Object kinds 21 and 23 (and the one-model draw of kind 22): the updates run the state routine
// and then put the object on the ground (kind 23 hovering, its yaw from its heading), a
// non-zero v0 frees the object; the draws go through the built model drawing, whose display list
// shows the list each mesh went to, its alpha and where part 0 was placed. The skeleton draws of
// kinds 13, 24, 25 and 27 go through the same fixture: their bones, their fade while dead.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "team_colours.h"
#include "unit_builders.h"

namespace kinds_21_and_23_test {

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

// SetUp plants a float here and a double at the yaw factor below. Kind 23 reads both from memory,
// so the expected height and yaw follow from the planted 6 and 0.125.
constexpr uint32_t hover_height = 0x8009A928;
constexpr uint32_t hover_yaw_factor = 0x8009A920;
constexpr uint32_t model_scale = 0x8009A690;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t group_object_list = 0x8016A100;
constexpr uint32_t group_object_count = 0x8016A1B4;
constexpr uint32_t player_count = 0x800AADAC;

namespace kind {
// Byte offsets into an object record. Position and rotation are three floats each, so the y part
// of either is at its offset plus 4.
constexpr uint32_t position = 0x0C, rotation = 0x18, heading = 0x24, previous_clock = 0x28, clock = 0x2C, type = 0x38,
                   state_routine = 0x3C, colour_index = 0x66;
}
// Bit of the word at offset 0x9C of the link record. SetUp sets it, and freeing the object must
// clear it.
constexpr uint32_t link_in_use = 0x400;

constexpr uint32_t object = 0x80520000;
constexpr uint32_t descriptor = 0x80521000;
constexpr uint32_t world = 0x80540000;
constexpr uint32_t result_word = 0x80542000;
constexpr uint32_t type = 3;
// Exactly representable, like the other planted numbers, so heights can be compared with EXPECT_EQ
// and need no tolerance.
constexpr float ground = -2.5f;

// The test's state routines: one lifts the object by 40 and keeps it, one ends it.
constexpr uint32_t lifting_routine = test_routine_base + 0x200;
constexpr uint32_t ending_routine = test_routine_base + 0x210;
// Global because the state routines are plain functions without access to the fixture. SetUp sets
// it back to 0, and a test that runs several cases on one setup must do that itself.
int state_calls = 0;
// r4 holds the first argument, the object's address, and r2 is the return value v0. Returning 0
// keeps the object, so the update goes on to its own placing.
void lift_object(uint8_t* rdram, recomp_context* ctx) {
    uint32_t o = static_cast<uint32_t>(ctx->r4);
    store_f32(rdram, o + kind::position + 4, load_f32(rdram, o + kind::position + 4) + 40.0f);
    ++state_calls;
    ctx->r2 = 0;
}
void end_object(uint8_t*, recomp_context* ctx) {
    ++state_calls;
    ctx->r2 = 1;
}

// Plants one object of kind 21 at height 50, well above the ground at -2.5, and lists it as the
// group's only member. A test can then tell an object that was put on the ground from one left
// where it was, and a freed one by the count falling to 0.
class GroundKinds : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The object record holds a state routine only as an address. This map leads the call to
        // the host functions above, so it must be in place before an update runs with either
        // address.
        install_function_map({{lifting_routine, lift_object}, {ending_routine, end_object}});
        state_calls = 0;
        units::plant_level_without_floor(rdram, world, ground);
        store_f32(rdram, hover_height, 6.0f);
        store_f64(rdram, hover_yaw_factor, 0.125);
        units::write_object_type(rdram, type, descriptor, {.kind = 21});
        units::write_kind_object(rdram, {.address = object,
                                         .kind = 21,
                                         .type = type,
                                         .position = {3.0f, 50.0f, 4.0f},
                                         .heading = 0x0400,
                                         .link = link});
        store_u32(rdram, link + 0x9C, link_in_use);
        // A marker in the yaw: kind 21 must leave the 77 alone, while kind 23 overwrites it with
        // 0x0400 * 0.125 = 128.
        store_f32(rdram, object + kind::rotation + 4, 77.0f);
        // Differs from the level clock of 1000 that update() sets, so a previous clock still at
        // 900 shows that an update ended early.
        store_u32(rdram, object + kind::previous_clock, 900);
        store_u32(rdram, group_object_list, object);
        store_u32(rdram, group_object_count, 1);
    }
    // Runs one update at clock 1000 and returns what it left in the result word, whose address is
    // the second argument. The word is 0x5151 beforehand, so an update that never writes it cannot
    // pass for one that reported 0.
    uint32_t update(recomp_func_t* routine, uint32_t state_routine) {
        store_u32(rdram, object + kind::state_routine, state_routine);
        store_u32(rdram, level_clock, 1000);
        store_u32(rdram, result_word, 0x5151);
        call(routine, {object, result_word});
        return load_u32(rdram, result_word);
    }
    float height() const {
        return load_f32(rdram, object + kind::position + 4);
    }
    float yaw() const {
        return load_f32(rdram, object + kind::rotation + 4);
    }

    // Set by its initializer when the fixture is constructed, before SetUp runs, so SetUp can
    // already use it.
    const uint32_t link = units::link_record(9);
};

TEST_F(GroundKinds, AfterTheStateRoutineKind21StandsOnTheGroundAndKind23HoversAboveIt) {
    struct Case {
        const char* name;
        recomp_func_t* update;
        uint32_t routine;
        uint32_t scene;
        float height, yaw;
        int calls;
    };
    // The lift takes the object from 50 to 90 before the update places it. Kind 21 still ends at
    // -2.5 and kind 23 at -2.5 + 6 = 3.5, which shows that the placing comes after the routine and
    // ignores the height it left.
    const Case cases[] = {
        {"kind 21 without a routine", func_80064D7C, 0, 0, ground, 77.0f, 0},
        {"kind 21: the routine's lift is undone", func_80064D7C, lifting_routine, 0, ground, 77.0f, 1},
        {"kind 21 runs its routine during scenes too", func_80064D7C, lifting_routine, 1, ground, 77.0f, 1},
        {"kind 23 without a routine", func_80064F78, 0, 0, ground + 6.0f, 0x0400 * 0.125f, 0},
        {"kind 23 after a lift", func_80064F78, lifting_routine, 1, ground + 6.0f, 0x0400 * 0.125f, 1},
    };
    // All cases share one object and one SetUp, so the call count, height, yaw and previous clock
    // are put back by hand. Without that, a case could pass on values left by the one before.
    for (const Case& c : cases) {
        state_calls = 0;
        store_f32(rdram, object + kind::position + 4, 50.0f);
        store_f32(rdram, object + kind::rotation + 4, 77.0f);
        store_u32(rdram, scene_active, c.scene);
        EXPECT_EQ(update(c.update, c.routine), 0u) << c.name;
        EXPECT_EQ(state_calls, c.calls) << c.name;
        EXPECT_EQ(height(), c.height) << c.name;
        EXPECT_EQ(yaw(), c.yaw) << c.name << ": the yaw is the heading times the factor, not negated";
        EXPECT_EQ(load_u32(rdram, object + kind::clock), 1000u);
        EXPECT_EQ(load_u32(rdram, object + kind::previous_clock), 1000u);
        store_u32(rdram, object + kind::previous_clock, 900);
    }
    EXPECT_EQ(load_u32(rdram, group_object_count), 1u);
}

TEST_F(GroundKinds, ANonZeroStateRoutineFreesTheObjectAndEndsTheUpdate) {
    for (recomp_func_t* routine : {func_80064D7C, func_80064F78}) {
        // The first pass frees the object and clears the link's bit, so the second update needs
        // the whole setup again.
        SetUp();
        // The routine returned 1, but the update reports the freed object to its caller as 2.
        EXPECT_EQ(update(routine, ending_routine), 2u);
        EXPECT_EQ(load_u32(rdram, group_object_count), 0u);
        EXPECT_EQ(load_u32(rdram, link + 0x9C) & link_in_use, 0u);
        EXPECT_EQ(height(), 50.0f) << "not put on the ground";
        EXPECT_EQ(load_u32(rdram, object + kind::previous_clock), 900u) << "the update ended at once";
    }
}

// The kinds in the object pool, reached by the update walker through the behaviour table's slots.
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t pool = 0x80200000;
// Turns a record's address into its index in the pool: a record at pool + 296 has index 296 / 148
// = 2.
constexpr uint32_t pool_record_size = 148;
constexpr uint32_t free_list = 0x80164180;
constexpr uint32_t kind_enable = 0x800AA6B4;

// Uses a record taken from the real pool instead of the fixed object address, because the walker
// has to find the record by itself and give it back to the pool afterwards.
class KindWalkers : public GroundKinds {
protected:
    // Sets the pool's address first, then enables the kind and requests a record for it. The
    // record's fields are written after the pool calls, and the caller still has to store a state
    // routine.
    uint32_t place(uint32_t kind_number) {
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        store_u8(rdram, kind_enable + kind_number, 1);
        uint32_t record = call(func_80046CF0, {1, kind_number});
        call(func_80046E14);
        units::write_kind_object(
            rdram,
            {.address = record, .kind = kind_number, .type = type, .position = {3.0f, 50.0f, 4.0f}, .link = link});
        // Replaces the fixed object that SetUp listed, so the count can fall to 0 only through
        // this record.
        store_u32(rdram, group_object_list, record);
        store_u32(rdram, group_object_count, 1);
        return record;
    }
};

TEST_F(KindWalkers, TheUpdateWalkerRunsEachKindThroughItsSlotAndFreesWhatItsRoutineEnds) {
    struct Case {
        uint32_t kind;
        float height;
    };
    // Kind 22 keeps the lifted height, 50 + 40 = 90, since its update does not put it on the
    // ground. The other two end at -2.5 and 3.5 as in the direct calls.
    for (Case c : {Case{21, ground}, Case{22, 90.0f}, Case{23, ground + 6.0f}}) {
        // Each pass ends with its record freed and two routine calls counted, so the next kind
        // starts from a fresh setup.
        SetUp();
        uint32_t record = place(c.kind);
        store_u32(rdram, record + kind::state_routine, lifting_routine);
        store_u32(rdram, level_clock, 1000);
        call(func_80046ED4, {0});
        EXPECT_EQ(state_calls, 1) << c.kind;
        EXPECT_EQ(load_f32(rdram, record + kind::position + 4), c.height) << c.kind;
        EXPECT_EQ(load_u32(rdram, group_object_count), 1u);

        // The second walk uses the same record, which must have survived the first one. The call
        // count carries on, so 2 means exactly one more call.
        store_u32(rdram, record + kind::state_routine, ending_routine);
        call(func_80046ED4, {0});
        EXPECT_EQ(state_calls, 2) << c.kind;
        EXPECT_EQ(load_u32(rdram, group_object_count), 0u) << c.kind;
        EXPECT_EQ(load_u32(rdram, link + 0x9C) & link_in_use, 0u) << c.kind;
        // The free list's head holds a record index, not an address, so the record's distance from
        // the pool's start is divided by the record size.
        EXPECT_EQ(static_cast<uint32_t>(recomp::load_s16(rdram, free_list)), (record - pool) / pool_record_size)
            << c.kind << ": the walker freed the record";
    }
}

// The draws, over the model drawing of the frame: two chained views, the object 30 ahead of the
// first (seen by it only), its type's near mesh (one part, untextured) picked at any distance.
constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
constexpr uint32_t meshes = 0x80260000;
constexpr uint32_t material = 0x80260100;
constexpr uint32_t part_list = 0x80350000;
constexpr uint32_t template_parts = 0x80260200;
constexpr uint32_t scene_light_count = 0x80164164;
constexpr uint32_t light_block_pool = 0x80164160;
constexpr uint32_t dynamic_light_table = 0x801640B0;

// Plants the least a kind's draw needs: a view pair, one mesh with one part, a type that picks it
// and an object. Tests call draw() and judge the display lists and matrix slots it produced,
// changing only the data their case is about.
class KindDraws : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        install_function_map({});
        math_data::plant(rdram);
        plant_team_colours(rdram);
        store_u16(rdram, scene_light_count, 0xFFFF);
        store_u32(rdram, light_block_pool, 0x80280000);
        store_u32(rdram, dynamic_light_table, 0x80281000);
        start_frame(0, 0);
        matrix_support::chain_two_views(rdram, views);
        store_f32(rdram, 0x80097B0C, 1.0f);  // the model drawing's visibility scale
        store_u32(rdram, player_count, 2);   // the visibility gate passes without its world test
        // The mesh header: a count of 1, then pointers to two one-entry arrays. The one at +0x40
        // holds the material, the one at +0x50 the display list that draw() looks for.
        store_u16(rdram, meshes, 1);
        store_u32(rdram, meshes + 4, meshes + 0x40);
        store_u32(rdram, meshes + 8, meshes + 0x50);
        store_u32(rdram, meshes + 0x40, material);
        store_u32(rdram, meshes + 0x50, part_list);
        store_u32(rdram, material, 0);
        store_u32(rdram, part_list, 0xDF000000);
        // One part record: at (1, 2, 3) from the model's origin, turned 0.5 about y, scale 1.
        store_u16(rdram, meshes + 0x0C, 1);
        store_u32(rdram, meshes + 0x10, template_parts);
        const float part[7] = {1.0f, 2.0f, 3.0f, 0.0f, 0.5f, 0.0f, 1.0f};
        for (uint32_t k = 0; k < 7; ++k) {
            store_f32(rdram, template_parts + 4 * k, part[k]);
        }
        store_u16(rdram, template_parts + 0x1C, 0xFFFF);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, model_scale + 4 * k, 1.0f);
        }
        // An entry is picked when the distance exceeds its own. At 30 the near entry counts, as 30
        // > -1, and the far one does not, as 30 < 1e9.
        units::write_object_type(rdram, type, descriptor,
                                 {.kind = 21, .near_mesh = meshes, .near_distance = -1.0f, .far_distance = 1e9f});
        units::write_kind_object(
            rdram, {.address = object, .kind = 21, .type = type, .position = {0.0f, 0.0f, -30.0f}, .hit_points = 5});
        // With no rotation the object's matrix is plain scale and translation, so tests can read
        // the scale from element (0, 0) and the position from row 3.
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, object + kind::rotation + 4 * k, 0.0f);
        }
    }

    // One draw: which list the part went to, the alpha of the primitive colour written before it
    // (none for an opaque draw), and the matrix slot the draw took first.
    struct Drawn {
        std::string list;  // "main", "alternate" or "none"
        // Optional because an alpha of 0 is a real result, as for an object dead for exactly
        // 15000, and must differ from no colour command at all.
        std::optional<uint32_t> alpha;
        uint32_t first_slot;
    };
    // Starts a fresh frame, notes where both lists and the slot count stand, and only then calls
    // the draw. The commands between those marks and the new ends are this draw's alone, so a test
    // may draw repeatedly.
    Drawn draw(recomp_func_t* routine) {
        start_frame(0, 0);
        uint32_t main_start = head();
        uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        uint32_t first_slot = load_u32(rdram, frame_globals::matrix_slot_count);
        call(routine, {views[0], object});
        Commands main = written_since(main_start);
        Commands alternate =
            test_support::commands_between(rdram, alternate_start, load_u32(rdram, frame_globals::alt_list_parked));
        Drawn d{"none", std::nullopt, first_slot};
        // The alternate list is scanned second, so its finds replace those from the main list. A
        // part sent to both would be reported as "alternate".
        for (const auto& [name, commands] : {std::pair{"main", &main}, std::pair{"alternate", &alternate}}) {
            for (const Command& c : *commands) {
                if (c.w0 == 0xFA000000) {
                    // Alpha is the lowest byte of the colour word: 0x11223380 gives 0x80 = 128.
                    d.alpha = c.w1 & 0xFF;
                }
                // Only a call of the planted part list counts as drawing the part. Other calls are
                // passed over, and without a match the list stays "none" even if a colour was
                // written.
                if (c.w0 == 0xDE000000 && c.w1 == part_list) {
                    d.list = name;
                }
            }
        }
        return d;
    }
    std::vector<double> translation(uint32_t slot) const {
        return {matrix_support::frame_slot_element(rdram, slot, 3, 0),
                matrix_support::frame_slot_element(rdram, slot, 3, 1),
                matrix_support::frame_slot_element(rdram, slot, 3, 2)};
    }
};

TEST_F(KindDraws, EachKindDrawsWithItsOwnAlpha) {
    // The first draw colour of colour entry 2 (fog off: unblended) has alpha 128.
    store_u32(rdram, team_colour_tables + 4 * 2, 0x11223380);
    store_u16(rdram, object + kind::colour_index, 2);
    struct Case {
        const char* name;
        recomp_func_t* draw;
        uint32_t type;
        std::string list;
        std::optional<uint32_t> alpha;
    };
    // An alpha below 255 sends the part to the alternate list, even 254 for an ordinary kind 22.
    // Type 15 gets 196 from the same routine, so there the type alone decides.
    const Case cases[] = {
        {"kind 21 with the first draw colour's alpha", func_80064E30, type, "alternate", 128},
        {"kind 22 of type 15 see-through", func_80061D54, 15, "alternate", 196},
        {"kind 22 of another type", func_80061D54, type, "alternate", 254},
        {"kind 23 always opaque", func_8006505C, type, "main", std::nullopt},
    };
    for (const Case& c : cases) {
        // SetUp wrote only the one type, so type 15 needs its own entry, and it shares the
        // descriptor. The kind stays 21 because the draw routines are called directly, not chosen
        // by kind.
        units::write_object_type(rdram, c.type, descriptor,
                                 {.kind = 21, .near_mesh = meshes, .near_distance = -1.0f, .far_distance = 1e9f});
        store_u32(rdram, object + kind::type, c.type);
        Drawn d = draw(c.draw);
        EXPECT_EQ(d.list, c.list) << c.name;
        EXPECT_EQ(d.alpha, c.alpha) << c.name;
    }
    // An opaque first draw colour draws kind 21 on the main list.
    store_u32(rdram, team_colour_tables + 4 * 2, 0x112233FF);
    EXPECT_EQ(draw(func_80064E30).list, "main");
}

// With one player each draw first asks whether the cube of its kind's half size round the
// object may be seen: 25 for kind 21, 3 for kind 22, 20 for kind 23. The frustum here keeps only
// x >= -d (its other planes hold everything); the object stands at x = 0, so the cube is seen
// while its half size reaches -d.
TEST_F(KindDraws, WithOnePlayerEachKindIsDrawnOnlyWhenTheCubeOfItsHalfSizeMayBeSeen) {
    constexpr uint32_t frustum_flag = 0x80141CB8, frustum_planes = 0x80141DAC, box_half_factor = 0x8009614C;
    store_u32(rdram, player_count, 1);
    store_u32(rdram, frustum_flag, 1);
    store_f32(rdram, box_half_factor, 0.5f);
    // Planes with a zero normal and d = 1e6 give 1e6 at every point, so they never reject anything
    // and plane 0 alone decides.
    for (uint32_t plane = 1; plane < 6; ++plane) {
        const float everything[4] = {0.0f, 0.0f, 0.0f, 1e6f};
        for (uint32_t k = 0; k < 4; ++k) {
            store_f32(rdram, frustum_planes + 16 * plane + 4 * k, everything[k]);
        }
    }
    store_f32(rdram, frustum_planes, 1.0f);  // plane 0: x + d >= 0
    struct Case {
        const char* name;
        recomp_func_t* draw;
        float half_size;
    };
    // Two draws close each half size in from both sides. For kind 21, d = -24.5 leaves 25 - 24.5 =
    // 0.5 and the cube is seen; d = -25.5 leaves -0.5 and it is not. A half size off by more than
    // 0.5 fails one of them.
    for (const Case& c : {Case{"kind 21", func_80064E30, 25.0f}, Case{"kind 22", func_80061D54, 3.0f},
                          Case{"kind 23", func_8006505C, 20.0f}}) {
        store_f32(rdram, frustum_planes + 12, -(c.half_size - 0.5f));
        EXPECT_NE(draw(c.draw).list, "none") << c.name << ": the cube reaches the plane";
        store_f32(rdram, frustum_planes + 12, -(c.half_size + 0.5f));
        EXPECT_EQ(draw(c.draw).list, "none") << c.name << ": the cube stops short of it";
    }
}

TEST_F(KindDraws, Kind21PlacesPartZeroAtTheObjectAndWithoutAMeshDrawsNothing) {
    store_u32(rdram, team_colour_tables, 0x112233FF);
    Drawn d = draw(func_80064E30);
    ASSERT_EQ(d.list, "main");
    // The part's own turn of 0.5 about y does not show here, since it turns the part about its own
    // origin and leaves the translation a plain sum.
    std::vector<double> t = translation(d.first_slot);
    EXPECT_NEAR(t[0], 1.0, 1.0 / 256);
    EXPECT_NEAR(t[1], 2.0, 1.0 / 256);
    EXPECT_NEAR(t[2], -27.0, 1.0 / 256) << "the part's 3 plus the object's -30";
    // If the draw wrote the placed position back, the next one would add the object's position
    // again: -27 - 30 = -57 instead of -27.
    EXPECT_EQ(load_f32(rdram, template_parts + 8), 3.0f) << "the mesh's own records are left alone";

    // The distances stay as before, so the near entry is still the one picked, but it now has no
    // mesh to give.
    units::write_object_type(rdram, type, descriptor, {.kind = 21, .near_distance = -1.0f, .far_distance = 1e9f});
    Drawn none = draw(func_80064E30);
    EXPECT_EQ(none.list, "none");
    EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), none.first_slot) << "no mesh: nothing built";
}

TEST_F(KindDraws, TheOneModelDrawsPlaceTheMeshAtTheObjectWithTheDataScale) {
    for (uint32_t k = 0; k < 3; ++k) {
        store_f32(rdram, model_scale + 4 * k, 2.0f);
    }
    // Unlike kind 21, these draws leave the mesh's part record out of the first matrix: z is the
    // object's -30, not -27. The scale of 2 enlarges the model without moving it.
    for (recomp_func_t* routine : {func_80061D54, func_8006505C}) {
        Drawn d = draw(routine);
        ASSERT_NE(d.list, "none");
        std::vector<double> t = translation(d.first_slot);
        EXPECT_NEAR(t[2], -30.0, 1.0 / 256);
        EXPECT_NEAR(matrix_support::frame_slot_element(rdram, d.first_slot, 0, 0), 2.0, 1.0 / 256) << "scaled by 2";
        EXPECT_EQ(load_f32(rdram, model_scale), 2.0f);
    }
}

// The skeleton draws: one matrix slot per bone, the position raised by the clip's height offset,
// and a dead object's alpha from the time left of its 15000 (fade divisor 2, multiplier 3 here);
// kind 27 stays opaque.
TEST_F(KindDraws, SkeletonKindsDrawTheirBonesAndFadeWhileDeadButKind27) {
    constexpr uint32_t pose_block = 0x80270000;
    // Identity matrices for 35 bones, the most any of these kinds draws. Elements 0, 5, 10 and 15
    // are the diagonal, hence k % 5. With them a bone's matrix shows just the object's own
    // placement.
    for (uint32_t bone = 0; bone < 35; ++bone) {
        for (uint32_t k = 0; k < 16; ++k) {
            store_f32(rdram, pose_block + 64 * bone + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
        }
    }
    struct Kind {
        recomp_func_t* draw;
        uint32_t bones;
        // Addresses of the two floats, not their values. Each fading kind has its own pair.
        uint32_t fade_divisor, fade_multiplier;  // 0: the kind does not fade
    };
    const Kind kinds[] = {
        {func_800629A4, 32, 0x8009A730, 0x8009A734},
        {func_8006329C, 33, 0x8009A790, 0x8009A794},
        {func_80062E20, 34, 0x8009A760, 0x8009A764},
        {func_80063A20, 35, 0, 0},
    };
    struct Case {
        const char* name;
        uint32_t dead;
        uint32_t state_time;
        std::string list;
        std::optional<uint32_t> alpha;
    };
    // The alive case has the same state time as the fading one, so only the dead marker tells them
    // apart. At state time 0 the formula gives 15000 / 2 * 3 = 22500, far above 255, and the
    // object is drawn opaque. At 15000 it is still drawn, with alpha 0.
    const Case cases[] = {
        {"alive", 0, 14900, "main", std::nullopt},
        {"dead, 100 left: 100 / 2 * 3", 1, 14900, "alternate", 150},
        {"dead at exactly 15000", 1, 15000, "alternate", 0},
        {"dead with 255 or more to come is opaque", 1, 0, "main", std::nullopt},
        {"a dead marker other than 1 does not fade", 2, 15000, "main", std::nullopt},
    };
    store_u32(rdram, object + 0x84, pose_block);
    store_f32(rdram, object + 0x7C, 2.0f);
    for (const Kind& k : kinds) {
        // An address of 0 means the kind has no fade constants, so nothing may be stored through
        // it.
        if (k.fade_divisor != 0) {
            store_f32(rdram, k.fade_divisor, 2.0f);
            store_f32(rdram, k.fade_multiplier, 3.0f);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << k.bones << " bones, " << c.name);
            store_u32(rdram, object + 0x6C, c.dead);
            store_u32(rdram, object + 0x40, c.state_time);
            Drawn d = draw(k.draw);
            // Kind 27 runs through the same cases, dead ones included, and must come out opaque on
            // the main list each time.
            const bool opaque = k.fade_divisor == 0;
            EXPECT_EQ(d.list, opaque ? "main" : c.list);
            EXPECT_EQ(d.alpha, opaque ? std::nullopt : c.alpha);
            // The slot count grows by exactly the number of bones, so a draw that skipped a bone
            // or took an extra matrix would fail.
            EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count) - d.first_slot, k.bones);
            std::vector<double> t = translation(d.first_slot);
            EXPECT_NEAR(t[1], 2.0, 1.0 / 256) << "raised by the height offset";
            EXPECT_NEAR(t[2], -30.0, 1.0 / 256);
        }
    }
    // Without a mesh nothing is drawn.
    units::write_object_type(rdram, type, descriptor, {.kind = 13});
    // This type has no mesh at any distance, so the skeleton draw must leave the part out although
    // the poses are still planted.
    EXPECT_EQ(draw(func_800629A4).list, "none");
}

}  // namespace

}  // namespace kinds_21_and_23_test
