// Object kind 10 (a body, a turret that turns and a gun that pitches, with a mounted weapon) over
// the real object pool, sound layer, random numbers, node trees, damage and steering helpers:
// the hit table by projectile class, the death that throws the turret and the wreck's timeline
// (motion after 1000, smoke each 501 on the link's countdown, removal above 15000, the remains
// hook), the draw's gates and fade, the aiming, firing and driving state routines, the waypoint
// switch and the muzzle the gunner is placed at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "display_list_fixture.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "music_player_watch.h"
#include "recomp/calls.h"
#include "recomp/overlays.h"
#include "support/trigonometry_data.h"
#include "team_colours.h"
#include "unit_builders.h"

namespace kind10_turret_test {

namespace {

using namespace generated_test;
using matrix_support::console_bytes;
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

// The game's words and tables.
constexpr uint32_t level_clock = 0x80141CAC;
// Holds the address of the object pool. The fixtures write it before they call func_80047ABC,
// which sets the pool up from it, so that order must stay.
constexpr uint32_t pool_word = 0x801642F8;
// A signed 16-bit index into the pool, not an address; a negative value ends the list. The list
// runs from the newest object to the oldest.
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t full_volume_factor = 0x80095FD8;
// The float and the word generator each keep a state of their own, so a test that wants to predict
// draws from both has to save and restore both words.
constexpr uint32_t random_float_state = 0x800A8658;
constexpr uint32_t random_float_scale = 0x80098FE8;
constexpr uint32_t random_word_state = 0x8016B274;
constexpr uint32_t projectile_classes = 0x800AA994;
// One routine address per object type, four bytes apart. A hit that uses up the hit points reaches
// the death routine through this table, so the entry for object_type has to be planted.
constexpr uint32_t type_death_routines = 0x800AF970;
constexpr uint32_t group_object_list = 0x8016A100;
constexpr uint32_t group_object_count = 0x8016A1B4;
constexpr uint32_t world_cell_table = 0x8010149C;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t skill_setting = 0x800A7294;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
// Indexed by the fire type, which is the word at +0x08 of the weapon's descriptor, and not by the
// weapon type itself.
constexpr uint32_t weapon_fire_routines = 0x800B0C38;
// Rows of 20 bytes with four bytes per column, so row 2, column 3 lies 2 x 20 + 3 x 4 = 52 bytes
// in. The row and column come from the link record's selectors.
constexpr uint32_t type_3_routine_table = 0x800B00F0;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t menu_page_table = 0x800AA688;       // the current page's record: word 0 set while open
constexpr uint32_t node_builder_lookups = 0x800990E8;  // six pairs of doubles
constexpr uint32_t node_builder_corner = 0x80099148;
// The steering helpers' arrival and reach distances, their time-step biases and heading scale.
constexpr uint32_t move_arrival = 0x8009AB10;
constexpr uint32_t point_reached = 0x8009AB30;
// Doubles, each planted with 2 to the 32: the amount by which a word with its top bit set falls
// short when it is read as signed instead of unsigned.
constexpr uint32_t steering_biases[] = {0x8009AB08, 0x8009AB18, 0x8009AB20, 0x8009AB28};
constexpr uint32_t target_lift = 0x8009AB38;

// The kind's constants, each given a value of its own.
struct Constant {
    uint32_t address;
    double value;
    // Chooses an eight-byte or a four-byte store. The width matters because neighbours lie close
    // together: look_raise and look_lowering are four bytes apart, so a double written to the
    // first would overwrite the second.
    bool is_double;
};
// The addresses only; their values and widths are in kind_constants. The exception is eye_offset,
// a vector that plant_kind_10 fills by itself.
constexpr uint32_t body_gravity = 0x8009A860, body_spin_x = 0x8009A870, body_full_turn = 0x8009A874,
                   body_spin_y = 0x8009A880, drift_minus_x = 0x8009A890, drift_plus_x = 0x8009A8A0,
                   drift_minus_z = 0x8009A8B0, drift_plus_z = 0x8009A8C0, turret_gravity = 0x8009A8D8,
                   turret_spin_x = 0x8009A8E8, turret_full_turn = 0x8009A8EC, turret_spin_y = 0x8009A8F8,
                   turret_spin_z = 0x8009A908, heading_to_yaw = 0x8009A910, jump_range = 0x8009A800,
                   body_base_rise = 0x8009A808, turret_base_rise = 0x8009A810, draw_angle_factor = 0x8009A918,
                   eye_offset = 0x8009A7E4, fire_angle_factor = 0x8009A7F0, look_raise = 0x8009A7F8,
                   look_lowering = 0x8009A7FC;
// The values are small whole numbers and fractions over powers of two, which floats hold exactly.
// That is why the wreck step's results can be compared with EXPECT_EQ instead of a tolerance; keep
// new values exact too.
const Constant kind_constants[] = {
    {body_gravity, 0.5, false},
    {body_spin_x, 0.25, false},
    {body_full_turn, 6.0, false},
    {body_spin_y, 0.125, false},
    {drift_minus_x, 0.75, true},
    {drift_plus_x, 1.5, true},
    {drift_minus_z, 0.375, true},
    {drift_plus_z, 2.25, true},
    {turret_gravity, 0.0625, false},
    {turret_spin_x, 0.5, false},
    {turret_full_turn, 7.0, false},
    {turret_spin_y, 0.03125, false},
    {turret_spin_z, 0.1875, false},
    {heading_to_yaw, 1.0 / 16384.0, true},
    {jump_range, 0.5, false},
    {body_base_rise, 3.0, true},
    {turret_base_rise, 5.0, true},
    {draw_angle_factor, 1.0 / 16384.0, true},
    {fire_angle_factor, 1.0 / 16384.0, true},
    {look_raise, 40.0, false},
    {look_lowering, 40.0, false},
};

// Test data.
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t object = 0x80500000;
// The object's own three part records of 32 bytes, 96 bytes in all. They start as a copy of
// default_parts, so comparing the two blocks shows whether a routine changed the object's parts.
constexpr uint32_t parts = 0x80500200;
constexpr uint32_t mesh = 0x80500400;  // the type's near mesh: part count +0x0C, default parts +0x10
constexpr uint32_t default_parts = 0x80500500;
constexpr uint32_t descriptor = 0x80500700;
constexpr uint32_t hitter = 0x80500800;
// Sixteen records of 0x40 bytes end at 0x80500D00, short of result_word at 0x80501000. Adding
// classes or enlarging the records must keep that gap.
constexpr uint32_t classes = 0x80500900;  // 0x40 bytes per projectile class
constexpr uint32_t result_word = 0x80501000;
constexpr uint32_t gunner = 0x80501100;
constexpr uint32_t weapon_descriptor = 0x80501200;
constexpr uint32_t target = 0x80501400;
constexpr uint32_t path = 0x80501600;
constexpr uint32_t path_points = 0x80501700;
constexpr uint32_t closed_menu_page = 0x80501F00;
// Tied to type_3_routine_table and to the planted entry of type_death_routines; changing the type
// means changing the table address as well.
constexpr uint32_t object_type = 3;
constexpr uint32_t weapon_type = 5;
constexpr uint32_t link_index = 6;
// The routine a death installs as the wreck's state routine. It counts the state time, makes the
// smoke and answers 1 when the wreck is to go.
constexpr uint32_t expiry_routine = 0x80064428;
// These three addresses stand for host functions: plant_kind_10 maps them to fire, behaviour and
// answering_state, so game code that looks up a routine by address ends in the test's own code.
constexpr uint32_t fire_routine = test_routine_base + 0x7100;
constexpr uint32_t next_behaviour = test_routine_base + 0x7110;
constexpr uint32_t state_routine = test_routine_base + 0x7120;

namespace field {
// Offsets into the object record. Elapsed time is clock less previous_clock, turret_yaw and
// gun_pitch are 16-bit angles with 0x4000 to a quarter turn, and dead is 0 while alive, 1 for a
// wreck that moves and fades, and 2 for one that does neither.
constexpr uint32_t position = 0x0C, rotation = 0x18, yaw = 0x1C, heading = 0x24, previous_clock = 0x28, clock = 0x2C,
                   speed = 0x30, acceleration = 0x34, routine = 0x3C, state_time = 0x40, record = 0x4C, bearing = 0x50,
                   elevation = 0x52, flags = 0x60, colour = 0x66, hit_points = 0x6A, dead = 0x6C, loop_sound = 0x48,
                   turret_yaw = 0x70, gun_pitch = 0x72, gunner = 0x74, parts = 0x78, body_rise = 0x7C,
                   turret_rise = 0x80, wreck = 0x84;
}
namespace link {
// Offsets into the link record. Bit 0x400 of flags is set while the record is in use and cleared
// when the object is removed; countdown gathers elapsed time toward the wreck's next smoke.
constexpr uint32_t selectors = 0x00, path = 0x08, blocked_by = 0x10, patrol_point = 0x70, countdown = 0x94,
                   path_byte = 0x9F, flags = 0x9C;
}
namespace weapon {
// Offsets into the gunner's weapon object. Bits 22 and 23 of flags hold the trigger state, and the
// top bit of discard is set when the object lets its gunner go.
constexpr uint32_t position = 0x0C, rotation = 0x18, aim_yaw = 0x2C, aim_pitch = 0x2E, type = 0x38, last_shot = 0x48,
                   flags = 0x50, discard = 0x58;
}
// Set by an update that runs to its end; the draw skips an object without it, so the drawing
// fixture sets it by hand.
constexpr uint32_t updated = 0x1000;

uint32_t link_record() {
    return units::link_record(link_index);
}
// Each record has its position at +0x00, its rotation at +0x0C and its parent's index at +0x1C, so
// part(1) + 0x10 is the turret's rotation about y.
uint32_t part(uint32_t index) {
    return parts + 32 * index;
}

// The test routines reached through the lookup: the gunner's fire routine, a next behaviour and
// a state routine that answers what the test asks.
std::vector<std::string> routine_calls;
// A nonzero answer makes the update end the object and leave 2 in the result word. It is global,
// so plant_kind_10 sets it back to 0.
uint32_t state_routine_answer = 0;
void fire(uint8_t*, recomp_context* ctx) {
    // Register r4 carries the first argument, here the gunner's address, so the log also shows
    // which weapon was fired.
    routine_calls.push_back("fire " + hex(static_cast<uint32_t>(ctx->r4)));
}
void behaviour(uint8_t*, recomp_context*) {
    routine_calls.push_back("next behaviour");
}
void answering_state(uint8_t*, recomp_context* ctx) {
    routine_calls.push_back("state " + hex(static_cast<uint32_t>(ctx->r4)));
    // Register r2 carries the return value, which the update reads to decide whether the object
    // ends.
    ctx->r2 = state_routine_answer;
}

// The position is relative to the parent part. A parent of -1 marks a root, placed without any
// part above it; a death turns the turret into one.
struct Part {
    float position[3];
    float rotation[3];
    int16_t parent;
};
// Body at the model's origin, the turret 10 above it, the gun 2 above the turret and 5 ahead.
constexpr Part model_parts[3] = {
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, -1},
    {{0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0},
    {{0.0f, 2.0f, -5.0f}, {0.0f, 0.0f, 0.0f}, 1},
};

void write_parts(uint8_t* rdram, uint32_t at) {
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t p = at + 32 * i;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, p + 4 * axis, model_parts[i].position[axis]);
            store_f32(rdram, p + 0x0C + 4 * axis, model_parts[i].rotation[axis]);
        }
        store_f32(rdram, p + 0x18, 1.0f);
        // The parent is a signed half-word, so -1 is stored as 0xFFFF. The tests write that same
        // pattern when they detach the turret themselves.
        store_u16(rdram, p + 0x1C, static_cast<uint16_t>(model_parts[i].parent));
    }
}

// The kind-10 world shared by the fixtures: the constants, the random generators, the type and
// its mesh, the object at (100, 5, 200) facing 0 with 3000 hit points, its parts and link
// record, in the group object list, a gunner of a weapon type whose fire routine is the test's.
void plant_kind_10(uint8_t* rdram) {
    // The log and the answer are globals and would otherwise carry over, both between tests and
    // between the cases of one test, which call SetUp again.
    routine_calls.clear();
    state_routine_answer = 0;
    install_function_map({{fire_routine, fire}, {next_behaviour, behaviour}, {state_routine, answering_state}});
    math_data::plant(rdram);
    trigonometry_data::plant(rdram);
    for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
        // Equal weights suit targets straight ahead, where the smaller axes add little or nothing.
        // The sight test replaces the first of each pair by 0 to set this fast distance apart from
        // the true one.
        store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
        store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
    }
    // The angles-scale-position builder: an angle of 1.0 is a quarter turn.
    for (uint32_t lookup = 0; lookup < 6; ++lookup) {
        // An angle times 16384 gives the 16-bit angle the trigonometry works with, so 1.0 becomes
        // 0x4000.
        store_f64(rdram, node_builder_lookups + 16 * lookup, 16384.0);
        store_f64(rdram, node_builder_lookups + 16 * lookup + 8, math_data::two_to_the_31);
    }
    store_f32(rdram, node_builder_corner, 1.0f);
    for (const Constant& c : kind_constants) {
        if (c.is_double) {
            store_f64(rdram, c.address, c.value);
        } else {
            store_f32(rdram, c.address, static_cast<float>(c.value));
        }
    }
    // Only the y component is planted here; the x and z words of the vector are left alone.
    store_f32(rdram, eye_offset + 4, 6.0f);
    for (uint32_t bias : steering_biases) {
        store_f64(rdram, bias, 4294967296.0);
    }
    store_f32(rdram, move_arrival, 5.0f);
    store_f32(rdram, point_reached, 1.0f);
    store_f64(rdram, target_lift, 0.0);
    store_f32(rdram, random_float_scale, 1.0f / 1073741824.0f);
    // Fixed seeds make the draws the same in each run. The tests still don't write the drawn
    // values down: the death test works them out from the same states.
    store_u32(rdram, random_float_state, 12345);
    store_u32(rdram, random_word_state, 0x6B2C91F5);
    // Equal to the object's clock and previous clock below, so the first update's elapsed time is
    // simply its clock less 20000: an update at 20120 counts 120.
    store_u32(rdram, level_clock, 20000);
    store_u32(rdram, menu_page_table, closed_menu_page);  // no menu silences the loops

    units::write_object_type(rdram, object_type, descriptor,
                             {.kind = 10,
                              .near_mesh = mesh,
                              .far_distance = 1.0e9f,
                              .speed = 50.0f,
                              .turn_step = 0x400,
                              .max_hit_points = 3000});
    store_u16(rdram, mesh + 0x0C, 3);
    store_u32(rdram, mesh + 0x10, default_parts);
    // The type's defaults and the object's own parts start out identical, which the tests rely on
    // when they compare the two blocks byte by byte.
    write_parts(rdram, default_parts);
    write_parts(rdram, parts);
    units::write_kind_object(rdram, {.address = object,
                                     .kind = 10,
                                     .type = object_type,
                                     .position = {100.0f, 5.0f, 200.0f},
                                     .hit_points = 3000,
                                     .link = link_record()});
    store_u32(rdram, object + field::parts, parts);
    store_u32(rdram, object + field::clock, 20000);
    store_u32(rdram, object + field::previous_clock, 20000);
    // Console memory is big-endian, so the low half of this word is the half-word at +0x66, the
    // colour field.
    store_u32(rdram, object + 0x64, 0x00050003);  // side word; its low half the colour entry 3
    // Marks the link record as in use. Without it the test that the record is freed with its
    // object would pass without showing anything.
    store_u32(rdram, link_record() + link::flags, 0x400);
    // The object has to be listed for its removal to show: the tests see the end of an object as
    // this count going from 1 to 0.
    store_u32(rdram, group_object_list, object);
    store_u32(rdram, group_object_count, 1);
    store_u32(rdram, type_death_routines + 4 * object_type, 0x8006430C);

    // The path from object to shot is the gunner, its weapon type 5, that type's descriptor, fire
    // type 1 and entry 1 of the fire routine table. A break anywhere in it means no call reaches
    // fire.
    store_u32(rdram, object + field::gunner, gunner);
    store_u32(rdram, gunner + 0x08, 3);
    store_u32(rdram, gunner + weapon::type, weapon_type);
    store_u32(rdram, weapon_descriptors + 4 * weapon_type, weapon_descriptor);
    store_u32(rdram, weapon_descriptor + 0x08, 1);  // fire type 1: the test's routine
    store_u32(rdram, weapon_fire_routines + 4, fire_routine);
    store_u32(rdram, skill_setting, 2);
}

// Sets up the pool, a log of sound calls and the kind-10 world. Many tests call SetUp again for
// each case, so whatever it plants must bear being planted over the last case's state.
class Kind10 : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC, {});
        log.reset();  // one stand-in set at a time
        // The assignment alone would build the new log before destroying the old one, and two
        // would exist for a moment; hence the reset just above.
        log = std::make_unique<CallLog>();
        plant_watched_music_player(*log, rdram, &ctx);
        store_f64(rdram, full_volume_factor, 1.0);
        plant_kind_10(rdram);
    }
    void TearDown() override {
        // The hook is global and would still be called in later tests. Removing it here covers a
        // test that stops early at a failed assertion as well.
        generated::install_frame_enhancement_hooks({});
        ConsoleTest::TearDown();
    }

    // The effect objects created, oldest first: their variants.
    std::vector<uint32_t> effect_variants() const {
        // Follows the pool's index list: a record is 148 bytes, so index 2 lies 296 bytes in, and
        // its first half-word is the next index. Records with 5 at +0x08 count as effects, and the
        // byte at +0x65 is the variant. The walk ends at a negative index or once 600 effects are
        // gathered.
        std::vector<uint32_t> variants;
        for (int16_t i = load_s16(rdram, new_list_a); i >= 0 && variants.size() < 600;
             i = load_s16(rdram, pool + 148 * static_cast<uint32_t>(i))) {
            uint32_t o = pool + 148 * static_cast<uint32_t>(i);
            if (load_u32(rdram, o + 0x08) == 5) {
                // Inserting at the front turns the newest-first list around, so that a test can
                // expect {47, 7} for a death followed by a puff of smoke.
                variants.insert(variants.begin(), load_u8(rdram, o + 0x65));
            }
        }
        return variants;
    }
    // One update at `clock`: the result word it leaves.
    uint32_t update_at(uint32_t clock) {
        store_u32(rdram, level_clock, clock);
        // A value the update does not leave in these tests, so that a result of 0 must have been
        // written by the update and isn't left over from before.
        store_u32(rdram, result_word, 0x55);
        call(func_800645E0, {object, result_word});
        return load_u32(rdram, result_word);
    }
    float at(uint32_t address) const {
        return load_f32(rdram, address);
    }
    void set_point(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) const {
        return console_bytes(rdram, address, count);
    }

    std::unique_ptr<CallLog> log;
};

// --- the lookup -----------------------------------------------------------------------------

TEST_F(Kind10, RoutinesReachedThroughTablesAreFoundByTheLookup) {
    // The behaviour table's update and draw, the per-type death and hit routines, the state
    // routines of the cartridge's routine tables and the expiry the death stores.
    const std::vector<std::pair<uint32_t, recomp_func_t*>> routines = {
        {0x800645E0, func_800645E0}, {0x80064AE8, func_80064AE8}, {0x8006430C, func_8006430C},
        {0x800644FC, func_800644FC}, {0x80063B0C, func_80063B0C}, {0x800640EC, func_800640EC},
        {0x80063CC0, func_80063CC0}, {0x80064428, func_80064428}};
    // The generated code calls these routines by address out of tables. One that is absent from
    // the lookup would show up only once a table entry led to it, so each is checked directly.
    for (const auto& [address, routine] : routines) {
        EXPECT_EQ(recomp::overlays::get_function(address), routine) << std::hex << address;
    }
}

// --- hits -------------------------------------------------------------------------------------

TEST_F(Kind10, EachProjectileClassHitsAsItsRowSays) {
    // The damage is the difference of the two hit point values: 2048 for classes 6 and 11, 409 for
    // 7 and 10, 1024 for 8, and 112 and 113 for 12 and 13, which take theirs from the class
    // record. Classes 1 and 4 do no damage and make one puff.
    struct Case {
        uint32_t hit_class;
        int16_t hit_points_before;
        int16_t hit_points_after;
        bool stops;
        uint32_t puffs;
    };
    // Class c's record gives damage 100 + c (classes 12 and 13 read it).
    const Case cases[] = {
        {0, 3000, 3000, false, 0},  {1, 3000, 3000, false, 1},
        {2, 3000, 3000, false, 0},  {3, 3000, 3000, false, 0},
        {4, 3000, 3000, false, 1},  {5, 3000, 3000, false, 0},
        {6, 3000, 952, false, 0},   {7, 3000, 2591, false, 0},
        {8, 3000, 1976, false, 0},  {9, 3000, 3000, false, 0},
        {10, 3000, 2591, false, 0}, {11, 3000, 952, false, 0},
        {12, 3000, 2888, true, 0},  {13, 3000, 2887, true, 0},
        {14, 3000, 3000, false, 0}, {0xFFFFFFFF, 3000, 3000, false, 0},
        {6, 0, 0, false, 0},  // no hit points: nothing
        {12, 0, 0, false, 0},       {1, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("class " + std::to_string(static_cast<int32_t>(c.hit_class)) + " on " +
                     std::to_string(c.hit_points_before));
        // Each case needs the full world again, since the one before it may have lowered the hit
        // points or left an effect in the pool's list.
        SetUp();
        for (uint32_t n = 0; n < 16; ++n) {
            store_u32(rdram, projectile_classes + 4 * n, classes + 0x40 * n);
            // A different damage for each class shows which record was read: class 12 takes 112
            // and class 13 takes 113, so mixing up the rows would show.
            store_u16(rdram, classes + 0x40 * n + 0x2A, static_cast<uint16_t>(100 + n));
        }
        store_u16(rdram, object + field::hit_points, static_cast<uint16_t>(c.hit_points_before));
        store_f32(rdram, object + field::speed, 7.0f);
        store_f32(rdram, object + field::acceleration, 2.0f);
        // Any nonzero value would do; it shows whether the hit cleared the state time or left it
        // alone.
        store_u32(rdram, object + field::state_time, 444);
        store_u32(rdram, hitter + 0x70, c.hit_class);
        set_point(hitter + 0x18, 1.0f, 2.0f, 3.0f);
        call(func_800644FC, {object, hitter});
        EXPECT_EQ(load_s16(rdram, object + field::hit_points), c.hit_points_after);
        EXPECT_EQ(at(object + field::speed), c.stops ? 0.0f : 7.0f);
        EXPECT_EQ(at(object + field::acceleration), c.stops ? 0.0f : 2.0f);
        // Builds a list of c.puffs entries, each 7, so both the number of effects and their
        // variant are checked.
        EXPECT_EQ(effect_variants(), std::vector<uint32_t>(c.puffs, 7));
        bool damaged = c.hit_points_after != c.hit_points_before;
        EXPECT_EQ(load_u32(rdram, object + field::state_time), damaged ? 0u : 444u) << "damage clears the state time";
        // This also holds for the cases that start with no hit points: a hit on such an object
        // does not run the death a second time.
        EXPECT_EQ(load_u32(rdram, object + field::dead), 0u);
    }
}

TEST_F(Kind10, AStoppingHitThatDestroysTheObjectRunsItsDeath) {
    for (uint32_t n = 0; n < 16; ++n) {
        store_u32(rdram, projectile_classes + 4 * n, classes + 0x40 * n);
    }
    // The damage exceeds the 400 hit points left. The result is 0 and not -100, so the count is
    // held at 0 before the death runs.
    store_u16(rdram, classes + 0x40 * 13 + 0x2A, 500);
    store_u16(rdram, object + field::hit_points, 400);
    store_f32(rdram, object + field::speed, 7.0f);
    store_u32(rdram, hitter + 0x70, 13);
    call(func_800644FC, {object, hitter});
    EXPECT_EQ(load_s16(rdram, object + field::hit_points), 0);
    EXPECT_EQ(load_u32(rdram, object + field::dead), 1u);
    EXPECT_EQ(load_u32(rdram, object + field::routine), expiry_routine);
    EXPECT_EQ(at(object + field::speed), 0.0f);
}

// --- death ------------------------------------------------------------------------------------

TEST_F(Kind10, DeathThrowsTheTurretFromWhereItStandsAndInstallsTheExpiry) {
    // The random draws the death takes, from copies of the generators.
    uint32_t saved_float = load_u32(rdram, random_float_state), saved_word = load_u32(rdram, random_word_state);
    // The two float draws are taken in the order the death uses them, the body's rise first and
    // the turret's second. Swapping them would swap the expected values below.
    call_with(func_80041778, 0.5f);
    float first = f0();
    call_with(func_80041778, 0.5f);
    float second = f0();
    uint32_t word = call(func_8007A408, {});
    // Putting both states back lets the death draw the very numbers just read; without this it
    // would take the next ones in each sequence.
    store_u32(rdram, random_float_state, saved_float);
    store_u32(rdram, random_word_state, saved_word);
    // An eighth of a turn, so that a turret placed with the object's rotation would end up
    // somewhere other than expected below.
    store_u16(rdram, object + field::heading, 0x2000);
    store_u32(rdram, object + field::state_time, 777);

    call(func_8006430C, {object});
    EXPECT_EQ(load_u32(rdram, object + field::dead), 1u);
    // The sum is formed in double and then rounded to float, as the base rise is a double
    // constant. Adding in float could differ in the last bit.
    EXPECT_EQ(at(object + field::body_rise), static_cast<float>(static_cast<double>(first) + 3.0));
    EXPECT_EQ(at(object + field::turret_rise), static_cast<float>(static_cast<double>(second) + 5.0));
    // Two random bits choose the way the turret will drift; the update later adds the landing bits
    // to the same byte.
    EXPECT_EQ(load_u8(rdram, object + field::wreck), (word >> 16) & 3);
    // Part 1 is a root now, at its place in the model's frame plus the object's position (the
    // object's rotation plays no part).
    EXPECT_EQ(load_s16(rdram, part(1) + 0x1C), -1);
    EXPECT_FLOAT_EQ(at(part(1)), 100.0f);
    // The object's height of 5 plus the turret's 10 above the body. The comparison allows for
    // rounding because the place comes out of the matrix chain.
    EXPECT_FLOAT_EQ(at(part(1) + 4), 15.0f);
    EXPECT_FLOAT_EQ(at(part(1) + 8), 200.0f);
    EXPECT_EQ(load_s16(rdram, part(2) + 0x1C), 1) << "the gun stays on the turret";
    EXPECT_EQ(load_u32(rdram, object + field::routine), expiry_routine);
    EXPECT_EQ(load_u32(rdram, object + field::state_time), 0u);
    EXPECT_EQ(effect_variants(), std::vector<uint32_t>{47});
}

TEST_F(Kind10, ADeathWhileAlreadyDeadChangesNothing) {
    for (uint32_t marker : {1u, 2u}) {
        SCOPED_TRACE(marker);
        SetUp();
        store_u32(rdram, object + field::dead, marker);
        store_u32(rdram, object + field::routine, state_routine);
        std::vector<uint8_t> before = bytes(object, 0x94), parts_before = bytes(parts, 96);
        // An unchanged state proves that no random word was drawn, which the object's bytes alone
        // would not show.
        uint32_t word_state = load_u32(rdram, random_word_state);
        call(func_8006430C, {object});
        EXPECT_EQ(bytes(object, 0x94), before);
        EXPECT_EQ(bytes(parts, 96), parts_before);
        EXPECT_EQ(load_u32(rdram, random_word_state), word_state);
        EXPECT_TRUE(effect_variants().empty());
    }
}

// --- the update and the wreck -------------------------------------------------------------------

TEST_F(Kind10, TheUpdateCountsTheStateTimeTurnsTheBodyKeepsTheLoopAndMarksTheObject) {
    // 0x2000 is 8192, and 8192 / 16384 is 0.5; the yaw is the negated heading, hence -0.5 below.
    store_u16(rdram, object + field::heading, 0x2000);
    store_u32(rdram, object + field::state_time, 50);
    store_u32(rdram, object + field::routine, state_routine);
    EXPECT_EQ(update_at(20120), 0u);
    EXPECT_EQ(routine_calls, std::vector<std::string>{"state " + hex(object)});
    // The 50 from before plus the 120 between the clocks 20000 and 20120.
    EXPECT_EQ(load_u32(rdram, object + field::state_time), 170u);
    EXPECT_EQ(load_u32(rdram, object + field::clock), 20120u);
    EXPECT_EQ(load_u32(rdram, object + field::previous_clock), 20120u);
    EXPECT_EQ(at(object + field::yaw), -0.5f);
    EXPECT_EQ(load_u32(rdram, object + field::flags) & updated, updated);
    // The update starts the object's sound loop as effect 54 and keeps its handle in loop_sound,
    // which is why the handle is then nonzero.
    EXPECT_EQ(effects_started(log->lines()), std::vector<uint32_t>{54});
    EXPECT_NE(load_u32(rdram, object + field::loop_sound), 0u);
    EXPECT_EQ(bytes(parts, 96), bytes(default_parts, 96)) << "a live object's parts stay";
}

TEST_F(Kind10, AStateRoutineThatEndsTheObjectFreesItAndDiscardsTheGunner) {
    store_u32(rdram, object + field::routine, state_routine);
    state_routine_answer = 1;
    // Some low bits are set beforehand to show that letting the gunner go adds the top bit and
    // keeps the rest: 0x123 becomes 0x80000123.
    store_u32(rdram, gunner + weapon::discard, 0x00000123);
    EXPECT_EQ(update_at(20100), 2u);
    EXPECT_EQ(load_u32(rdram, group_object_count), 0u);
    EXPECT_EQ(load_u32(rdram, link_record() + link::flags) & 0x400, 0u) << "the link record is freed";
    EXPECT_EQ(load_u32(rdram, gunner + weapon::discard), 0x80000123u);
    EXPECT_EQ(load_u32(rdram, object + field::gunner), 0u);
    EXPECT_EQ(load_u32(rdram, object + field::flags) & updated, 0u) << "the update ended at once";
    // The previous clock moves on at the end of a full update, so its old value shows that this
    // one stopped right after the state routine.
    EXPECT_EQ(load_u32(rdram, object + field::previous_clock), 20000u);
}

TEST_F(Kind10, OneWreckStepMovesTheBodyAndTheThrownTurret) {
    // With 4 ticks and both in the air, the body goes from 1 to 1 + 2 x 4 = 9 and its rise drops
    // to 2 - 0.5 x 4 = 0; the turret goes to x = 100 + 1.5 x 4 = 106, y = 15 + 3 x 4 = 27 and z =
    // 200 + 2.25 x 4 = 209.
    struct Case {
        const char* name;
        uint8_t wreck_before;
        float body_y, body_spin_x;
        float turret_y, turret_roll;
        // Values 0 and 3 of the low two bits drift toward plus and minus on both axes. Bit 4 is
        // added when the body lands: -9 + 8 is below 0, so it is put at height 0 with no spin.
        // With 12 set, neither part moves.
        uint8_t wreck_after;
        float body_y_after, body_spin_x_after, body_rise_after;
        float turret_x_after, turret_y_after, turret_z_after, turret_roll_after;
    };
    // E = 4; body rise 2, turret rise 3; turret at (100, 15, 200) before.
    const Case cases[] = {
        {"both in the air, drifting toward +x and +z", 0, 1.0f, 1.0f, 15.0f, 1.0f, 0, 9.0f, 2.0f, 0.0f, 106.0f, 27.0f,
         209.0f, 0.25f},
        {"toward -x and -z; the roll wraps below 0", 3, 1.0f, 1.0f, 15.0f, 0.5f, 3, 9.0f, 2.0f, 0.0f, 97.0f, 27.0f,
         198.5f, 6.75f},
        {"the body's spin wraps at its full turn", 0, 1.0f, 5.5f, 15.0f, 1.0f, 0, 9.0f, 0.5f, 0.0f, 106.0f, 27.0f,
         209.0f, 0.25f},
        {"the body lands level", 0, -9.0f, 1.0f, 15.0f, 1.0f, 4, 0.0f, 0.0f, 0.0f, 106.0f, 27.0f, 209.0f, 0.25f},
        {"landed parts stay", 12, 0.0f, 0.0f, 0.0f, 1.0f, 12, 0.0f, 0.0f, 2.0f, 100.0f, 0.0f, 200.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The step changes the wreck byte, the rises and the parts, so each case starts from the
        // planted world.
        SetUp();
        store_u32(rdram, object + field::dead, 1);
        store_u32(rdram, object + field::state_time, 2000);
        store_u8(rdram, object + field::wreck, c.wreck_before);
        store_f32(rdram, object + field::body_rise, 2.0f);
        store_f32(rdram, object + field::turret_rise, 3.0f);
        store_f32(rdram, part(0) + 4, c.body_y);
        store_f32(rdram, part(0) + 0x0C, c.body_spin_x);
        set_point(part(1), 100.0f, c.turret_y, 200.0f);
        store_f32(rdram, part(1) + 0x14, c.turret_roll);
        // A death makes the turret a root; these cases set up the wreck by hand and have to do the
        // same.
        store_u16(rdram, part(1) + 0x1C, 0xFFFF);
        EXPECT_EQ(update_at(20004), 0u);
        EXPECT_EQ(load_u8(rdram, object + field::wreck), c.wreck_after);
        EXPECT_EQ(at(part(0) + 4), c.body_y_after);
        EXPECT_EQ(at(part(0) + 0x0C), c.body_spin_x_after);
        EXPECT_EQ(at(object + field::body_rise), c.body_rise_after);
        EXPECT_EQ(at(part(1)), c.turret_x_after);
        EXPECT_EQ(at(part(1) + 4), c.turret_y_after);
        EXPECT_EQ(at(part(1) + 8), c.turret_z_after);
        // The roll loses 0.1875 x 4 = 0.75 in a step: 1.0 becomes 0.25, while 0.5 becomes -0.25
        // and wraps by the full turn of 7 to 6.75.
        EXPECT_EQ(at(part(1) + 0x14), c.turret_roll_after);
    }
}

TEST_F(Kind10, AWreckWaitsUntilItsStateTimePasses1000) {
    store_u32(rdram, object + field::dead, 1);
    store_f32(rdram, object + field::body_rise, 2.0f);
    // The step adds its 4 ticks before the test: 996 gives exactly 1000 and the wreck waits, 997
    // gives 1001 and it moves.
    for (auto [state_time, moves] : {std::pair{996u, false}, std::pair{997u, true}}) {
        SCOPED_TRACE(state_time);
        store_u32(rdram, object + field::state_time, state_time);
        store_f32(rdram, part(0) + 4, 1.0f);
        // The first round's update moved the previous clock to 20004. Unless it is put back, the
        // second round would have no elapsed time and nothing would move.
        store_u32(rdram, object + field::previous_clock, 20000);
        update_at(20004);
        EXPECT_EQ(at(part(0) + 4) != 1.0f, moves);
    }
    store_u32(rdram, object + field::dead, 2);
    store_u32(rdram, object + field::state_time, 5000);
    store_f32(rdram, part(0) + 4, 1.0f);
    update_at(20010);
    EXPECT_EQ(at(part(0) + 4), 1.0f) << "only dead marker 1 moves the parts";
}

TEST_F(Kind10, TheWreckSmokesEvery501OfTheLinksCountdownAndEndsAbove15000) {
    call(func_8006430C, {object});
    store_u32(rdram, object + field::routine, expiry_routine);
    // With no time elapsed this update only starts the sound loop, whose handle the end of the
    // wreck must clear.
    update_at(20000);
    ASSERT_NE(load_u32(rdram, object + field::loop_sound), 0u);
    // Starting from 0 makes the smoke fall on the third step: 167, 334, then 501.
    store_u32(rdram, link_record() + link::countdown, 0);
    std::vector<uint32_t> after_death = effect_variants();
    ASSERT_EQ(after_death, std::vector<uint32_t>{47});
    // 167 a step: 334 of state time each update (the update and the expiry both count it).
    uint32_t clock = 20000;
    for (uint32_t step = 1; step <= 2; ++step) {
        update_at(clock += 167);
    }
    EXPECT_EQ(load_u32(rdram, link_record() + link::countdown), 334u);
    EXPECT_EQ(effect_variants().size(), 1u);
    update_at(clock += 167);
    EXPECT_EQ(effect_variants(), (std::vector<uint32_t>{47, 7}));
    EXPECT_EQ(load_u32(rdram, link_record() + link::countdown), 0u);
    EXPECT_EQ(load_u32(rdram, object + field::state_time), 3u * 334u);
    // Up to 15000 the wreck stays; the update past it ends it and stops its sound.
    store_u32(rdram, object + field::state_time, 14000);
    // The 500 ticks count twice, once in the update and once in the expiry routine: 14000 + 1000
    // is exactly 15000, which does not yet end the wreck. One more tick makes it 15002.
    EXPECT_EQ(update_at(clock += 500), 0u);
    EXPECT_EQ(load_u32(rdram, object + field::state_time), 15000u);
    uint32_t handle = load_u32(rdram, object + field::loop_sound);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(update_at(clock += 1), 2u);
    EXPECT_EQ(load_u32(rdram, object + field::loop_sound), 0u);
    EXPECT_EQ(load_u32(rdram, group_object_count), 0u);
    EXPECT_EQ(load_u32(rdram, object + field::gunner), 0u);
}

// The remains hook as the host installs it: a log of its calls and an answer of the test's.
std::vector<uint32_t> hook_calls;
// True makes the hook claim the call, so that the expiry routine goes no further.
bool hook_holds = false;
bool hold_wreck(uint8_t*, recomp_context* ctx) {
    hook_calls.push_back(static_cast<uint32_t>(ctx->r4));
    if (hook_holds) {
        // A hook that holds must supply the return value itself, as the routine it cuts short will
        // not; 0 tells the update to keep the object.
        ctx->r2 = 0;
    }
    return hook_holds;
}

TEST_F(Kind10, TheRemainsHookRunsFirstAndAHoldLeavesTheWreckAsItIs) {
    for (bool holds : {false, true}) {
        SCOPED_TRACE(holds);
        SetUp();
        hook_calls.clear();
        hook_holds = holds;
        generated::install_frame_enhancement_hooks({.hold_wreck_counter = hold_wreck});
        store_u32(rdram, object + field::state_time, 20000);
        // 600 ticks after the previous clock, enough for a puff, while a state time of 20000 is
        // already beyond the wreck's limit. A call that isn't held therefore makes smoke and
        // answers 1.
        store_u32(rdram, object + field::clock, 20600);
        store_u32(rdram, link_record() + link::countdown, 0);
        // A leftover value other than 0 and 1, so the answer checked below has to come from this
        // call.
        ctx.r2 = 0x77;
        call(func_80064428, {object});
        EXPECT_EQ(hook_calls, std::vector<uint32_t>{object});
        EXPECT_EQ(ctx.r2, holds ? 0u : 1u);
        EXPECT_EQ(load_u32(rdram, object + field::state_time), holds ? 20000u : 20600u);
        // The countdown is 0 either way, but for different reasons: a held call never adds to it,
        // and one that runs adds 600 and then clears it with the puff.
        EXPECT_EQ(load_u32(rdram, link_record() + link::countdown), 0u);
        EXPECT_EQ(effect_variants().size(), holds ? 0u : 1u);
    }
}

// --- stationary aim and fire ----------------------------------------------------------------------

class Kind10Targets : public Kind10 {
protected:
    void SetUp() override {
        Kind10::SetUp();
        // Unlike the object's height of 5, so a routine that puts the object on the ground gives
        // itself away by the new height.
        units::set_default_ground(rdram, -30.0f);
        store_u32(rdram, world_cell_table, 0);  // no walls: sight needs only arc and range
    }
    // A target unit `distance` ahead of the object (-z), `rise` above it and `right` to its right.
    void place_target(float distance, float rise = 0.0f, uint32_t state = 0, float right = 0.0f) {
        units::write_unit(rdram, {.address = target,
                                  .slot = 1,
                                  .position = {100.0f + right, 5.0f + rise, 200.0f - distance},
                                  .flags = 0x10000000});
        store_u32(rdram, target + 0x78, 9);
        store_u8(rdram, target + 0x8C, 0xFF);
        store_u32(rdram, target + 0x34, state);
        units::list_active_units(rdram, {target});
    }
    std::vector<std::string> fired() const {
        return routine_calls;
    }
    // The expected log of a single shot: the fire routine called once, with the gunner as its
    // argument.
    const std::vector<std::string> one_shot{"fire " + hex(gunner)};
};

TEST_F(Kind10Targets, TheStationaryRoutineAimsAtATargetWithin600AndFiresUnlessItIsUnmanned) {
    struct Case {
        const char* name;
        float distance;
        uint16_t heading;
        uint32_t target_state;
        bool gunner;
        bool aims;
        bool fires;
    };
    const Case cases[] = {
        {"a target at 599.5", 599.5f, 0, 0, true, true, true},
        {"a target at 600 is not acquired", 600.0f, 0, 0, true, false, false},
        {"a dead unit (state 27) is not even acquired", 300.0f, 0, 27, true, false, false},
        {"a dying unit (state 26) is fired at", 300.0f, 0, 26, true, true, true},
        {"no gunner: nothing fires", 300.0f, 0, 0, false, true, false},
        {"a target outside the arc", 300.0f, 0x8000, 0, true, false, false},
        {"a target at the arc's edge", 300.0f, 0x3800, 0, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Aiming and ground following change the object, and the log gathers shots, so each case
        // starts anew.
        SetUp();
        place_target(c.distance, 0.0f, c.target_state);
        store_u16(rdram, object + field::heading, c.heading);
        // Two or more steps away from the aim, so one call shows the step and not the arrival:
        // 0x300 goes to 0x200 by 0x100, and 0x100 to 0xE0 by 0x20. The standing routine fires even
        // so, unlike the driving one.
        store_u16(rdram, object + field::turret_yaw, 0x0300);
        store_u16(rdram, object + field::gun_pitch, 0x0100);
        if (!c.gunner) {
            store_u32(rdram, object + field::gunner, 0);
        }
        EXPECT_EQ(call(func_80063B0C, {object}), 0u);
        // Toward bearing 0 and elevation 0 by 0x100 and 0x20.
        EXPECT_EQ(load_u16(rdram, object + field::turret_yaw), c.aims ? 0x0200u : 0x0300u);
        EXPECT_EQ(load_u16(rdram, object + field::gun_pitch), c.aims ? 0x00E0u : 0x0100u);
        EXPECT_EQ(fired(), c.fires ? one_shot : std::vector<std::string>{});
        EXPECT_EQ(at(object + field::position + 4), -30.0f) << "the object follows the ground";
    }
}

TEST_F(Kind10Targets, TheSightReachesOnly700StandingAnd1500Driving) {
    struct Case {
        float distance;  // true distance on the level, 45 degrees right of the heading
        bool stationary_aims;
    };
    for (Case c : {Case{690.0f, true}, Case{705.0f, false}}) {
        SCOPED_TRACE(c.distance);
        // With weights of 0 the search's fast distance is the largest axis: well within 600.
        const float axis = c.distance / std::sqrt(2.0f);
        for (bool driving : {false, true}) {
            SCOPED_TRACE(driving ? "driving" : "standing");
            SetUp();
            // 690 and 705 come to about 488 and 499 on each axis, so the search accepts both
            // targets and only the true distance can refuse the farther one.
            for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
                store_f32(rdram, math_data::weight_pair_address(pair), 0.0f);
            }
            place_target(axis, 0.0f, 0, axis);
            // From 0xF000 the three aims part ways: toward 0x2000 or back to rest at 0 the turret
            // steps up to 0xF100, toward 0xE000 it steps down to 0xEF00, and without an aim it
            // stays.
            store_u16(rdram, object + field::turret_yaw, 0xF000);
            call(driving ? func_800640EC : func_80063B0C, {object});
            // In sight, standing aims at the bearing 0x2000 and driving at the heading minus it,
            // 0xE000; out of sight, driving turns back to rest.
            uint32_t expected = driving ? 0xEF00 : (c.stationary_aims ? 0xF100 : 0xF000);
            EXPECT_EQ(load_u16(rdram, object + field::turret_yaw), expected);
        }
    }
}

// --- drive and fight --------------------------------------------------------------------------------

TEST_F(Kind10Targets, DriveAndFightHoldsTheGunBetweenItsPitchLimitsAndKeepsItsHeightWhileFighting) {
    struct Case {
        const char* name;
        float rise;  // of the target above the raised eye line
        // Each start lies within one step of 0x20 from its limit, so a single call reaches it:
        // 0x1540 + 0x20 would pass 0x1555, and 0xF840 - 0x20 would pass 0xF82D. The gun stops on
        // the limit.
        uint16_t gun_before;
        uint16_t gun_after;
    };
    const Case cases[] = {
        {"45 degrees up aims at 0x1555", 100.0f, 0x1540, 0x1555},
        {"steeply down aims at 0xF82D", -300.0f, 0xF840, 0xF82D},
        {"a level target", 0.0f, 0x0010, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The 40 matches look_raise, by which the routine lifts the object while it aims, so a
        // rise of 0 in the table is a level shot.
        place_target(100.0f, 40.0f + c.rise);
        store_u16(rdram, object + field::heading, 0x1000);
        store_u16(rdram, object + field::turret_yaw, 0x1000);
        store_u16(rdram, object + field::gun_pitch, c.gun_before);
        EXPECT_EQ(call(func_800640EC, {object}), 0u);
        EXPECT_EQ(load_u16(rdram, object + field::turret_yaw), 0x1000u) << "heading minus bearing";
        EXPECT_EQ(load_u16(rdram, object + field::gun_pitch), c.gun_after);
        EXPECT_EQ(at(object + field::position + 4), 5.0f) << "raised and lowered again, no ground query";
        EXPECT_EQ(fired(), one_shot);
    }
}

TEST_F(Kind10Targets, DriveAndFightFiresOnlyOnceTurretAndGunAreNearlyOnTarget) {
    // Nearness is judged after the turn. From 0x11FF the turret steps to 0x10FF, 0xFF from its
    // aim, and fires; from 0x1200 it stops 0x100 away and does not. The gun likewise may not be
    // left 0x10 away.
    struct Case {
        const char* name;
        uint16_t turret_before, gun_before;
        uint32_t target_state;
        bool gunner;
        bool fires;
    };
    // Aim: turret 0x1000 (heading 0x1000, bearing 0), gun 0.
    const Case cases[] = {
        {"on target", 0x1000, 0x0000, 0, true, true},
        {"the turret lands within its step", 0x10FF + 0x100, 0x0000, 0, true, true},
        {"the turret still 0x100 away", 0x1200, 0x0000, 0, true, false},
        {"the gun lands within its step", 0x1000, 0x0020, 0, true, true},
        {"the gun still 0x10 away", 0x1000, 0x0030, 0, true, false},
        {"a dead target", 0x1000, 0x0000, 27, true, false},
        {"no gunner", 0x1000, 0x0000, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        place_target(100.0f, 40.0f, c.target_state);
        store_u16(rdram, object + field::heading, 0x1000);
        store_u16(rdram, object + field::turret_yaw, c.turret_before);
        store_u16(rdram, object + field::gun_pitch, c.gun_before);
        if (!c.gunner) {
            store_u32(rdram, object + field::gunner, 0);
        }
        call(func_800640EC, {object});
        EXPECT_EQ(fired(), c.fires ? one_shot : std::vector<std::string>{});
    }
}

TEST_F(Kind10Targets, DriveAndFightWithNothingInSightRestsAndDrivesAndStopsDuringAScene) {
    // Nothing in range: lowered by the lowering value, then rest and drive puts it on the ground.
    place_target(900.0f);
    // Less than one step of 0x100 from rest, so a single call brings the turret to exactly 0
    // without passing it.
    store_u16(rdram, object + field::turret_yaw, 0x0050);
    call(func_800640EC, {object});
    EXPECT_EQ(load_u16(rdram, object + field::turret_yaw), 0u);
    EXPECT_EQ(at(object + field::position + 4), -30.0f);

    // The second half needs a target that would be fired at, so that the quiet result can be put
    // down to the scene alone.
    SetUp();
    place_target(100.0f, 40.0f);
    store_u32(rdram, scene_active, 1);
    std::vector<uint8_t> before = bytes(object, 0x94);
    ctx.r2 = 0x77;
    call(func_800640EC, {object});
    EXPECT_EQ(ctx.r2, 0u);
    EXPECT_EQ(bytes(object, 0x94), before);
    EXPECT_TRUE(fired().empty());
}

// --- rest and drive -----------------------------------------------------------------------------

TEST_F(Kind10Targets, RestAndDriveDrivesOnlyWithTurretAndGunAtRestAndSpeedAndAcceleration) {
    // The angles are judged before the step. A turret at 0x100 is at 0 after the call and still
    // doesn't drive in it; 0xFF does. They are compared unsigned, so 0xFFF0 counts as far although
    // it lies just 0x10 below 0.
    struct Case {
        const char* name;
        uint16_t turret, gun;
        float speed, acceleration;
        bool drives;
        uint16_t turret_after, gun_after;
    };
    const Case cases[] = {
        {"at rest", 0x00FF, 0x000F, 2.0f, 1.0f, true, 0x0000, 0x0000},
        {"the turret at 0x100", 0x0100, 0x0000, 2.0f, 1.0f, false, 0x0000, 0x0000},
        {"the turret just below 0 counts as far", 0xFFF0, 0x0000, 2.0f, 1.0f, false, 0x0000, 0x0000},
        {"the gun at 0x10", 0x0000, 0x0010, 2.0f, 1.0f, false, 0x0000, 0x0000},
        {"turning back by the steps", 0x0500, 0x0100, 2.0f, 1.0f, false, 0x0400, 0x00E0},
        {"speed 0", 0x0000, 0x0000, 0.0f, 1.0f, false, 0x0000, 0x0000},
        {"acceleration 0", 0x0000, 0x0000, 2.0f, 0.0f, false, 0x0000, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A path of two points straight ahead.
        store_u32(rdram, path, path_points);
        store_u32(rdram, path + 4, 2);
        store_u32(rdram, path + 8, 0);
        set_point(path_points, 100.0f, 5.0f, 0.0f);
        set_point(path_points + 12, 100.0f, 5.0f, -200.0f);
        store_u32(rdram, link_record() + link::path, path);
        // With the object's clock at 20000 this makes 10 ticks, so a driving object goes from
        // speed 2 to 2 + 10 x 1 = 12.
        store_u32(rdram, object + field::previous_clock, 19990);  // 10 ticks
        store_u16(rdram, object + field::turret_yaw, c.turret);
        store_u16(rdram, object + field::gun_pitch, c.gun);
        store_f32(rdram, object + field::speed, c.speed);
        store_f32(rdram, object + field::acceleration, c.acceleration);
        EXPECT_EQ(call(func_80063CDC, {object}), 0u);
        // Driving raises the speed by 10 ticks of acceleration and moves the object.
        EXPECT_EQ(at(object + field::speed), c.drives ? c.speed + 10.0f * c.acceleration : c.speed);
        // The path lies toward -z, so a smaller z than the starting 200 means the object has
        // moved.
        EXPECT_EQ(at(object + field::position + 8) < 200.0f, c.drives);
        EXPECT_EQ(load_u16(rdram, object + field::turret_yaw), c.turret_after);
        EXPECT_EQ(load_u16(rdram, object + field::gun_pitch), c.gun_after);
        EXPECT_EQ(at(object + field::position + 4), -30.0f);
    }
}

// --- the waypoint switch --------------------------------------------------------------------------

TEST_F(Kind10, TheWaypointSwitchInstallsMode1sRoutineKeepingTheStateTimeAndEndsTheObject) {
    // Mode 1's row 2 and column 3 in the link's selectors; type 3's table gives the routine.
    store_u32(rdram, link_record() + link::selectors, (2u << 10) | (3u << 6) | 0xFC00003F);
    // Row 2, column 3 of the table, matching the selectors above, whose bits outside those two
    // fields are all set to show that the routine masks them off.
    store_u32(rdram, type_3_routine_table + 2 * 20 + 3 * 4, next_behaviour);
    store_u32(rdram, object + field::state_time, 321);
    store_u32(rdram, object + field::previous_clock, 19990);
    // Far from the patrol point: it heads there and stays.
    set_point(link_record() + link::patrol_point, 100.0f, 5.0f, 0.0f);
    EXPECT_EQ(call(func_80063CC0, {object}), 0u);
    EXPECT_EQ(load_u32(rdram, object + field::routine), 0u);
    // At the point.
    set_point(link_record() + link::patrol_point, 100.0f, 5.0f, 200.0f);
    // The first call drove the object toward the far point, so its position has to be put back
    // before the arrival is tested.
    set_point(object + field::position, 100.0f, 5.0f, 200.0f);
    EXPECT_EQ(call(func_80063CC0, {object}), 1u);
    EXPECT_EQ(load_u32(rdram, object + field::routine), next_behaviour);
    EXPECT_EQ(load_u32(rdram, object + field::state_time), 321u);
    EXPECT_TRUE(routine_calls.empty()) << "the new routine is only installed";

    // Run as the state routine, the arrival ends the object in that update.
    SetUp();
    // After the fresh SetUp the selectors aren't written again, so here it is the entry at row 0,
    // column 0 that is picked.
    store_u32(rdram, type_3_routine_table, next_behaviour);
    store_u32(rdram, object + field::routine, 0x80063CC0);
    set_point(link_record() + link::patrol_point, 100.0f, 5.0f, 200.0f);
    // The switch answers 1 on arrival, and the update takes a nonzero answer as the end of the
    // object, even though a new routine has just been installed.
    EXPECT_EQ(update_at(20010), 2u);
    EXPECT_EQ(load_u32(rdram, object + field::routine), next_behaviour);
    EXPECT_EQ(load_u32(rdram, group_object_count), 0u);
}

// --- firing from the muzzle -------------------------------------------------------------------------

TEST_F(Kind10, TheGunnerIsPutAtTheMuzzleAimedAlongTheBarrelWithItsTriggerPressed) {
    struct Case {
        const char* name;
        uint16_t turret_yaw;
        float muzzle[3];
    };
    // The gun's origin in the world: (100, 17, 195); the muzzle 48.5 further along the barrel.
    const Case cases[] = {
        {"straight ahead", 0x0000, {100.0f, 17.0f, 146.5f}},
        {"turned a quarter", 0x4000, {0.0f, 17.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The trigger field starts at 0, so finding 1 there means the routine pressed it; bit 0
        // checks that the word is changed and not replaced.
        store_u32(rdram, gunner + weapon::flags, 0x00300001);
        store_u32(rdram, gunner + weapon::last_shot, 0);
        store_u16(rdram, object + field::turret_yaw, c.turret_yaw);
        store_u16(rdram, object + field::gun_pitch, 0);
        call(func_80063E50, {object, 0xDEAD});
        float x = at(gunner + weapon::position), y = at(gunner + weapon::position + 4),
              z = at(gunner + weapon::position + 8);
        uint32_t yaw = load_u16(rdram, gunner + weapon::aim_yaw);
        // The height adds up along the parts: the object's 5, the turret's 10 and the gun's 2. A
        // turn about y leaves it as it is.
        EXPECT_NEAR(y, 17.0f, 1e-3);
        if (c.turret_yaw == 0) {
            EXPECT_NEAR(x, c.muzzle[0], 1e-3);
            EXPECT_NEAR(z, c.muzzle[2], 1e-3);
            EXPECT_EQ(yaw, 0u);
        } else {
            // Turned a quarter: the barrel lies along x, the aim's heading with it.
            EXPECT_NEAR(std::fabs(x - 100.0f), 53.5f, 1e-2);
            EXPECT_NEAR(z, 200.0f, 1e-2);
            // Either side of the object is accepted, provided that the heading points to the side
            // the muzzle is on. The 8 units allow for rounding in the angle.
            EXPECT_NEAR(static_cast<double>(yaw), x > 100.0f ? 0x4000 : 0xC000, 8.0);
        }
        // The pitch is read unsigned, so a value just below 0 would read as nearly 65536 and fail.
        EXPECT_NEAR(load_u16(rdram, gunner + weapon::aim_pitch), 0.0, 8.0);
        EXPECT_EQ(at(gunner + weapon::rotation), 0.0f);
        // The weapon's rotation turns the opposite way to its heading. The mask keeps a heading of
        // 0 at 0.0 and not 4.0; a heading of 0x4000 gives 0xC000 / 16384 = 3.0.
        EXPECT_EQ(at(gunner + weapon::rotation + 4), static_cast<float>(((0x10000 - yaw) & 0xFFFF) / 16384.0));
        EXPECT_EQ(at(gunner + weapon::rotation + 8), 0.0f);
        uint32_t flags = load_u32(rdram, gunner + weapon::flags);
        EXPECT_EQ((flags >> 22) & 3, 1u) << "trigger pressed";
        EXPECT_EQ(flags & 1, 1u) << "the other bits are kept";
        EXPECT_EQ(routine_calls, std::vector<std::string>{"fire " + hex(gunner)});
        // The turret and the gun are turned to find the muzzle, yet the stored parts still equal
        // the defaults, so the turning is not written back to them.
        EXPECT_EQ(bytes(default_parts, 96), bytes(parts, 96)) << "the model's parts are not changed";
    }
}

// --- the draw -----------------------------------------------------------------------------------------

class Kind10Drawing : public DisplayListTest {
protected:
    // The same world as Kind10, over a fixture that records display lists. The pool is set up
    // first, and the object is marked as updated at the end because the draw would otherwise skip
    // it.
    void SetUp() override {
        DisplayListTest::SetUp();
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC, {});
        plant_kind_10(rdram);
        plant_team_colours(rdram);
        store_u32(rdram, player_count, 2);  // every object counts as visible
        start_frame(0, 0);
        store_u32(rdram, object + field::flags, updated);
    }
    void draw() {
        call(func_80064AE8, {view, object});
    }
    uint32_t slots_used() const {
        return load_u32(rdram, frame_globals::matrix_slot_count);
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) const {
        return console_bytes(rdram, address, count);
    }
    void set_point(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    // The view sees the object 30 ahead of it, and the mesh has one part of a lit untextured
    // material, whose writer puts a translucent draw's alpha in the primitive colour.
    void let_the_view_see_a_one_part_mesh() {
        constexpr uint32_t material = 0x80500480, material_list = 0x80500490, display_lists = 0x80500498;
        matrix_support::Matrix placed = matrix_support::identity;
        // The object's position (100, 5, 200) is taken away and a further 30 along z, which puts
        // it at (0, 0, -30) as seen from the view.
        placed[12] = -100.0f, placed[13] = -5.0f, placed[14] = -230.0f;
        matrix_support::store_matrix(rdram, view + 0x190, placed);
        store_f32(rdram, view + 0x3B0, -1.0f);
        store_f32(rdram, view + 0x3B4, -0.5f);
        store_u32(rdram, view + 0xC4, 0);      // no next view
        store_f32(rdram, 0x80097B0C, 1.0f);    // the visibility scale
        store_u16(rdram, 0x80164164, 0xFFFF);  // no scene lights
        store_u16(rdram, mesh, 1);
        store_u32(rdram, mesh + 4, material_list);
        store_u32(rdram, mesh + 8, display_lists);
        store_u32(rdram, material_list, material);
        store_u32(rdram, display_lists, 0x80350000);
        store_u32(rdram, material, 0);
    }
    static constexpr uint32_t view = 0x80501800;
};

TEST_F(Kind10Drawing, TheObjectIsDrawnOnlyOnceUpdatedAndWithAMesh) {
    struct Case {
        const char* name;
        uint32_t flags;
        float near_distance;
        bool drawn;
    };
    const Case cases[] = {
        {"updated, with its mesh", updated, 0.0f, true},
        {"before its first update", 0, 0.0f, false},
        {"the detail pick gives no mesh", updated, 1.0e9f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, object + field::flags, c.flags);
        // The type's near distance. Raising it to 1.0e9 puts the object nearer than that, and the
        // detail pick then yields no mesh.
        store_f32(rdram, descriptor + 0x0C, c.near_distance);
        uint32_t start = head(), slots = slots_used();
        draw();
        Commands written = written_since(start);
        if (c.drawn) {
            ASSERT_FALSE(written.empty());
            // The command points segment 14 (0x38 / 4) at the mesh, by its physical address:
            // 0x80500400 less 0x80000000.
            EXPECT_EQ(written.front(), (Command{0xDB060038, mesh - 0x80000000u}));
            EXPECT_EQ(slots_used(), slots + 3) << "a matrix per part";
            EXPECT_EQ(colour_entry_set(rdram), std::optional<uint32_t>{3});
        } else {
            EXPECT_TRUE(written.empty());
            EXPECT_EQ(slots_used(), slots);
            EXPECT_FALSE(colour_entry_set(rdram).has_value());
        }
    }
}

// The alpha is (15000 - state time) x 255 / 3000 while a dead wreck fades, then scaled by the
// first draw colour's alpha over 255; a translucent draw goes to the alternate list (which parks
// the main list's write pointer) behind a primitive colour of that alpha.
TEST_F(Kind10Drawing, TheWreckFadesBetweenStateTimes12000And15000AndTheDrawColoursAlphaScalesIt) {
    constexpr uint32_t marker = 0x80123450;
    struct Case {
        const char* name;
        uint32_t dead;
        uint32_t state_time;
        uint32_t colour_alpha;
        // No value means the object is drawn opaque on the main list. At 12001 the fade is 2999 x
        // 255 / 3000 = 254.9, cut to 254; at 13500 it is 127.5, cut to 127, and 127 x 128 / 255 is
        // cut to 63.
        std::optional<uint32_t> alpha;  // of a translucent draw
    };
    const Case cases[] = {
        {"alive", 0, 13500, 0xFF, std::nullopt},
        {"dead at 12000: not yet fading", 1, 12000, 0xFF, std::nullopt},
        {"dead at 12001: alpha 254", 1, 12001, 0xFF, 254},
        {"dead at 13500: alpha 127", 1, 13500, 0xFF, 127},
        {"dead at 13500 in colours of alpha 128: 127 x 128 / 255", 1, 13500, 0x80, 63},
        {"dead marker 2 does not fade", 2, 13500, 0xFF, std::nullopt},
        {"past 15000 the unsigned fade is large: opaque", 1, 15001, 0xFF, std::nullopt},
        {"an opaque object in colours of alpha 0", 0, 0, 0x00, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, object + field::dead, c.dead);
        store_u32(rdram, object + field::state_time, c.state_time);
        // The first colour word of entry 3 (table 0, entry 3) with the case's alpha byte.
        store_u32(rdram, team_colour_tables + 4 * 3, (team_colour_marker(3) & 0xFFFFFF00u) | c.colour_alpha);
        let_the_view_see_a_one_part_mesh();
        // The main list's pointer is parked only when output switches to the alternate list, so a
        // changed marker shows that a translucent draw took place.
        store_u32(rdram, frame_globals::main_list_parked, marker);
        const uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        draw();
        EXPECT_EQ(load_u32(rdram, frame_globals::main_list_parked) != marker, c.alpha.has_value());
        EXPECT_EQ(load_u16(rdram, frame_globals::alt_list_active), 0u) << "output is back on the main list";
        std::optional<uint32_t> alpha;
        for (const Command& command :
             test_support::commands_between(rdram, alternate_start, load_u32(rdram, frame_globals::alt_list_parked))) {
            // The command that sets the primitive colour. Its whole second word is taken as the
            // alpha, so the comparison also requires red, green and blue to be 0.
            if (command.w0 == 0xFA000000) {
                alpha = command.w1;
            }
        }
        EXPECT_EQ(alpha, c.alpha);
    }
}

TEST_F(Kind10Drawing, ThePartMatricesCarryThePlacementTheTurretYawAndTheGunPitch) {
    // Turret yaw and gun pitch of a quarter turn each; a thrown (root) turret takes no yaw.
    for (bool thrown : {false, true}) {
        SCOPED_TRACE(thrown);
        SetUp();
        store_u16(rdram, object + field::turret_yaw, 0x4000);
        store_u16(rdram, object + field::gun_pitch, 0x4000);
        if (thrown) {
            store_u16(rdram, part(1) + 0x1C, 0xFFFF);
        }
        std::vector<uint8_t> parts_before = bytes(parts, 96);
        uint32_t slots = slots_used();
        // The address of the next free matrix, 64 bytes each from 0x140 into the area. It must be
        // worked out before the draw, which moves the slot count on by three.
        uint32_t first = load_u32(rdram, frame_globals::matrix_area) + 0x140 + 64 * slots;
        draw();
        ASSERT_EQ(slots_used(), slots + 3);
        // The reference: the same parts placed by hand and drawn by the node-tree routine.
        constexpr uint32_t reference = 0x80502000;
        write_parts(rdram, reference);
        if (thrown) {
            store_u16(rdram, reference + 32 + 0x1C, 0xFFFF);
        }
        set_point(reference, 100.0f, 5.0f, 200.0f);
        if (!thrown) {
            // The y rotation of part 1: 0x4000 / 16384 is 1.0, a quarter turn. A thrown turret is
            // left without it, as its parent is no longer the body.
            store_f32(rdram, reference + 32 + 0x10, 1.0f);
        }
        // The gun's pitch is the x rotation of part 2, and it applies whether or not the turret
        // has been thrown.
        store_f32(rdram, reference + 64 + 0x0C, 1.0f);
        uint32_t second = load_u32(rdram, frame_globals::matrix_area) + 0x140 + 64 * slots_used();
        call(func_80026B3C, {view, mesh, reference, 3, 0, 255, 0x20, 0});
        // Both draws used the same routine and view, so equal bytes mean the object's draw placed
        // its parts just as the hand-made copy does.
        EXPECT_EQ(bytes(first, 3 * 64), bytes(second, 3 * 64));
        EXPECT_EQ(bytes(parts, 96), parts_before) << "the draw works on a copy";
    }
}

TEST_F(Kind10Drawing, AMeshWithMorePartsThanTheCopyHoldsStaysWithinTheFrame) {
    store_u16(rdram, mesh + 0x0C, 40);
    // Register r29 is the stack pointer. The draw's own frame grows downward from here, so the
    // bytes at and above this address belong to its caller.
    const uint32_t above = static_cast<uint32_t>(ctx.r29);
    // A pattern to recognise: any of these 0x100 bytes that no longer reads 0x5A was written by
    // the draw, whose mesh now claims 40 parts while the object has three.
    recomp::fill_console(rdram, above, 0x5A, 0x100);
    draw();
    for (uint32_t i = 0; i < 0x100; ++i) {
        ASSERT_EQ(load_u8(rdram, above + i), 0x5Au) << "byte " << i;
    }
}

}  // namespace

}  // namespace kind10_turret_test
