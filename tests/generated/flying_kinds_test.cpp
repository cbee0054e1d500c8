// The rotorcraft (kind 11) and the flyers (kind 12) over the real pool, link records, group
// object list, ground query, targeting, fire gate, effects and sound player: the rotors' spin,
// the patrol (turning first), the engagement of the nearest enemy within 300, the death and the
// crash with its smoke, fall and explosion, the hit routine, both updates with their removal
// (a unit without a weapon object included), the rule that lifts 0 hit points in the air, and
// the three path flights with the firing and the single drop. Routines the game reaches only
// through its tables are called through the function lookup. The draws: the rotorcraft's three
// parts placed (body at the object, rotors turned by the raw spin angle), a larger part count
// clipped, no mesh drawing nothing, and the flyer drawn whole at its scale; their matrices are
// checked against the game's own builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "display_list_fixture.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "music_player_watch.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "team_colours.h"
#include "unit_builders.h"

namespace flying_kinds_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;

// The game's words.
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t pool_word = 0x801642F8;
// Holds a signed 16-bit record index, not an address: spawned() takes it as the newest record,
// follows the index at offset 0 of each record and stops at a negative one.
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t group_list = 0x8016A100;
constexpr uint32_t group_count = 0x8016A1B4;
constexpr uint32_t skill_setting = 0x800A7294;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t weapon_fire_routines = 0x800B0C38;
constexpr uint32_t projectile_classes = 0x800AA994;
constexpr uint32_t type_death_routines = 0x800AF970;
constexpr uint32_t point_reached_distance = 0x8009AB30;
// The sound attenuation's full volume and its conversion limit; the in-game menu's page table,
// whose current page's record (its first word 0: closed) lets looping sounds play.
constexpr uint32_t full_volume_factor = 0x80095FD8;
constexpr uint32_t volume_limit = 0x80095FE0;
constexpr uint32_t menu_page_table = 0x800AA688;

// The game data these routines read, with the values planted.
constexpr uint32_t smoke_height = 0x8009A938;
constexpr float smoke_height_value = 6.5f;
constexpr uint32_t fall_acceleration = 0x8009A950;
// A power of two, like the other factors the crash tests multiply, so the sums stay exact in
// single precision and can be compared with EXPECT_EQ: 0.25 + 8 × 0.0625 is exactly 0.75.
constexpr double fall_acceleration_value = 0.0625;
constexpr uint32_t rotorcraft_yaw_scale = 0x8009A958;
constexpr uint32_t dropper_yaw_scale = 0x8009A960;
constexpr uint32_t drop_divisor = 0x8009A968;
constexpr uint32_t drop_fall_factor = 0x8009A96C;
constexpr uint32_t drop_reach_factor = 0x8009A970;
constexpr uint32_t gunner_yaw_scale = 0x8009A978;
constexpr uint32_t gunner_pitch = 0x8009A980;
// Three different values, so a routine that read another routine's scale would be noticed: for
// heading 0x4000 (16384) the yaws are -8192, -4096 and -2048, all exact as floats.
constexpr double rotorcraft_yaw_value = 0.5, dropper_yaw_value = 0.25, gunner_yaw_value = 0.125;
constexpr float gunner_pitch_value = -0.75f;

// The routines' addresses.
constexpr uint32_t spin_only = 0x800650F8;
constexpr uint32_t patrols[] = {0x8006513C, 0x800651DC, 0x8006527C};
constexpr uint32_t engage = 0x8006531C;
constexpr uint32_t death = 0x8006540C;
constexpr uint32_t crash = 0x80065450;
constexpr uint32_t hit = 0x80065650;
constexpr uint32_t drop_flight = 0x80065988;
constexpr uint32_t firing_flight = 0x80065B1C;
constexpr uint32_t plain_flight = 0x80065C38;

// KindObject and weapon fields.
namespace field {
// The fields from 0x70 on overlap, because the two kinds use the same bytes differently. Storing
// flyer_weapon (the word at 0x74) also overwrites spin and spin_rate, the byte drop_flags is the
// top byte of the rotor_weapon word, and the second float of drop_point covers death_heading. A
// test should plant only the fields of the kind it drives, or plant the overlapping ones in a
// deliberate order.
constexpr uint32_t kind = 0x08, position = 0x0C, pitch = 0x18, yaw = 0x1C, heading = 0x24, second_side = 0x26,
                   previous_clock = 0x28, clock = 0x2C, speed = 0x30, acceleration = 0x34, state_routine = 0x3C,
                   state_time = 0x40, engine_sound = 0x48, bearing = 0x50, elevation = 0x52, target = 0x58, side = 0x64,
                   hit_points = 0x6A, dead = 0x6C, rotor_weapon = 0x70, drop_flags = 0x70, spin = 0x74,
                   flyer_weapon = 0x74, spin_rate = 0x76, fall_speed = 0x78, drop_point = 0x78, death_heading = 0x7C;
}
namespace weapon_field {
// A removal sets only the top bit of the discard word: the planted 0x1234 becomes 0x80001234. The
// two trigger bits are bits 22 and 23 of the flags, where 3 is released and 1 is pressed.
constexpr uint32_t position = 0x0C, clock = 0x28, aim_yaw = 0x2C, aim_pitch = 0x2E, type = 0x38, last_shot = 0x48,
                   flags = 0x50, discard = 0x58;
}
constexpr uint32_t link_path = 0x08, link_flags = 0x9C, link_in_use = 0x400;

// Test data.
constexpr uint32_t pool = 0x80200000;
// The stride in bytes between pool records. An index i from the list stands for pool + 148 × i,
// and the same size bounds the snapshot that the empty-routine test compares.
constexpr uint32_t record_size = 148;
// The hand-made objects lie outside the pool, 0x100 apart, which leaves room for a record of 148
// (0x94) bytes. They are therefore never counted by spawned(), which walks only the pool's list.
constexpr uint32_t object = 0x80500000;
constexpr uint32_t weapon = 0x80500100;
constexpr uint32_t enemy = 0x80500200;
constexpr uint32_t hitter = 0x80500300;
constexpr uint32_t scratch = 0x80500400;
constexpr uint32_t closed_menu_page = 0x80500500;
constexpr uint32_t descriptor = 0x80510000;
constexpr uint32_t weapon_descriptor = 0x80510100;
constexpr uint32_t dropped_class = 0x80510200;
constexpr uint32_t hitting_class = 0x80510300;
constexpr uint32_t path = 0x80520000;
constexpr uint32_t path_points = 0x80520100;
constexpr uint32_t level_without_floor = 0x80600000;
constexpr uint32_t object_type = 3;
constexpr uint32_t weapon_type = 4;
constexpr uint32_t hitting_class_number = 6;
constexpr uint32_t start_clock = 1000;
constexpr float ground = 0.0f;
constexpr float type_speed = 4.0f;
// One step takes the starting heading 0x4000 to 0x3C00, far short of the path point's heading 0,
// so a patrol that turns first is still turning after a single call.
constexpr uint16_t turn_step = 0x400;
// Close to the top of the 16-bit range so that the spin wraps: 7 clock units at rate 500 give
// 65280 + 3500 = 68780, which is stored as 3244.
constexpr uint16_t start_spin = 0xFF00;
constexpr uint16_t spin_rate = 500;
constexpr uint32_t side = 5;
const uint32_t link = units::link_record(3);

// These addresses belong to no game routine; SetUp maps them to the host functions below, so game
// code that calls through a planted address ends up in the test.
constexpr uint32_t fire_routine = generated_test::test_routine_base + 0x7000;
constexpr uint32_t staying_routine = generated_test::test_routine_base + 0x7010;
constexpr uint32_t finishing_routine = generated_test::test_routine_base + 0x7020;

// What the weapon's fire routine saw of it.
struct Shot {
    uint32_t weapon;
    uint16_t aim_yaw, aim_pitch;
    float x, y, z;
    uint32_t trigger;
    bool operator==(const Shot&) const = default;
};
// These are globals because the mapped routines are plain functions with a fixed signature and
// cannot reach the fixture. SetUp clears them, or shots of an earlier case would be compared with
// the next one's.
std::vector<Shot> shots;
uint32_t state_routine_calls = 0;

// Called by the game code in place of a real fire routine, with the weapon's address in r4, the
// first argument register. It copies the aim, position and trigger at the moment of the call, so a
// later change to the weapon cannot alter what is compared.
void record_shot(uint8_t* rdram, recomp_context* ctx) {
    uint32_t w = static_cast<uint32_t>(ctx->r4);
    shots.push_back({w, load_u16(rdram, w + weapon_field::aim_yaw), load_u16(rdram, w + weapon_field::aim_pitch),
                     load_f32(rdram, w + weapon_field::position), load_f32(rdram, w + weapon_field::position + 4),
                     load_f32(rdram, w + weapon_field::position + 8),
                     (load_u32(rdram, w + weapon_field::flags) >> 22) & 3});
}
// A result of 0 tells the update that the object goes on; finish() below returns 1, on which the
// update removes the object and writes 2 as its own result.
void stay(uint8_t*, recomp_context* ctx) {
    ++state_routine_calls;
    set_result(ctx, 0);
}
void finish(uint8_t*, recomp_context* ctx) {
    ++state_routine_calls;
    set_result(ctx, 1);
}

// An object spawned into list A: its kind, its effect or ordnance type, where it was made.
struct Spawned {
    uint32_t kind;
    uint32_t type;
    float x, y, z;
    bool operator==(const Spawned&) const = default;
};

// Places one craft at (10, 100, 20) facing +x, with a weapon, a link record, a path and an entry
// in the group list, and offers readers for what the game routines leave behind. Tests with
// several cases call SetUp() again for each, so it must reset everything a case can change,
// including the globals and the log.
class FlyingKinds : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        shots.clear();
        state_routine_calls = 0;
        generated_test::install_function_map(
            {{fire_routine, record_shot}, {staying_routine, stay}, {finishing_routine, finish}});
        math_data::plant(rdram);
        // Must come after math_data::plant, whose weights it replaces: each pair becomes (0.5,
        // 0.5).
        for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
            store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
            store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
        }
        // The pool's address has to be in place before the set-up routine below is called, since
        // spawned() later reads the records from that same address.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        log.reset();
        log.emplace();
        // Takes the log itself, so it can run only once the new log has been made; sounds() later
        // reads the effects out of that log's lines.
        generated_test::plant_watched_music_player(*log, rdram, &ctx);
        store_f64(rdram, full_volume_factor, 1.0);
        store_f32(rdram, volume_limit, 2147483648.0f);
        store_u32(rdram, menu_page_table, closed_menu_page);
        units::plant_level_without_floor(rdram, level_without_floor, ground);
        store_f32(rdram, point_reached_distance, 1.0f);
        plant_game_data();

        units::write_object_type(rdram, object_type, descriptor,
                                 {.kind = 11, .speed = type_speed, .turn_step = turn_step});
        units::write_kind_object(rdram, {.address = object,
                                         .kind = 11,
                                         .type = object_type,
                                         .position = {10.0f, 100.0f, 20.0f},
                                         .heading = 0x4000,
                                         .hit_points = 5,
                                         .link = link});
        store_u32(rdram, object + field::side, side);
        store_u8(rdram, object + field::second_side, 6);
        store_u16(rdram, object + field::spin, start_spin);
        store_u16(rdram, object + field::spin_rate, spin_rate);
        store_f32(rdram, object + field::acceleration, 0.25f);
        store_u32(rdram, object + field::rotor_weapon, weapon);
        store_u32(rdram, link + link_flags, link_in_use);
        store_u32(rdram, link + link_path, path);
        // The craft is the only entry of the group's list, so a removal shows as a count of 0. The
        // in-use bit set in its link record above is the other trace a removal must clear.
        store_u32(rdram, group_list, object);
        store_u32(rdram, group_count, 1);
        write_weapon(weapon);
        // Both clocks are equal, so the elapsed time is 0 until a test sets them apart. A test
        // that forgets set_clocks sees a patrol that neither turns nor gains speed.
        set_clocks(start_clock, start_clock);
        // The path: one point 100 ahead along -z of the object (heading 0; the object faces +x).
        store_u32(rdram, path, path_points);
        store_u32(rdram, path + 4, 1);
        store_f32(rdram, path_points, 10.0f);
        store_f32(rdram, path_points + 4, 100.0f);
        store_f32(rdram, path_points + 8, -80.0f);
    }

    void plant_game_data() {
        store_f32(rdram, smoke_height, smoke_height_value);
        store_f64(rdram, fall_acceleration, fall_acceleration_value);
        store_f64(rdram, rotorcraft_yaw_scale, rotorcraft_yaw_value);
        store_f64(rdram, dropper_yaw_scale, dropper_yaw_value);
        store_f64(rdram, gunner_yaw_scale, gunner_yaw_value);
        store_f32(rdram, gunner_pitch, gunner_pitch_value);
        // Chosen so that the reach of a falling drop comes out exactly: at a height of 8 the root
        // is taken of (8 × 2 / 4) × 9 = 36. Another divisor or factor would move the boundary
        // cases of the drop test.
        store_f32(rdram, drop_divisor, 4.0f);
        store_f32(rdram, drop_fall_factor, 9.0f);
        store_f32(rdram, drop_reach_factor, 0.5f);
        store_u32(rdram, skill_setting, 2);
        // Weapon type 4 fires through the test's routine at once for shooter class 2 only.
        store_u32(rdram, weapon_descriptors + 4 * weapon_type, weapon_descriptor);
        store_u32(rdram, weapon_descriptor + 0x08, 1);
        for (uint32_t shooter = 0; shooter < 4; ++shooter) {
            // The three other shooter classes get the largest 32-bit value, so a recorded shot
            // also shows that the routine fired as class 2.
            store_u32(rdram, weapon_descriptor + 0x24 + 4 * shooter, shooter == 2 ? 0 : 0xFFFFFFFF);
        }
        // Entry 1 of the table, matching the 1 stored at offset 0x08 of the weapon's descriptor
        // above; the two must be changed together or the shots would not reach record_shot.
        store_u32(rdram, weapon_fire_routines + 4, fire_routine);
        store_u32(rdram, projectile_classes + 4 * 13, dropped_class);
        store_u32(rdram, projectile_classes + 4 * hitting_class_number, hitting_class);
        // The damage of one hit. The hit test counts on it: 5 hit points become 2, and 1 becomes 0
        // rather than -2.
        store_u16(rdram, hitting_class + 0x2A, 3);
        store_u32(rdram, type_death_routines + 4 * object_type, death);
    }

    void write_weapon(uint32_t w) {
        store_u32(rdram, w + field::kind, 3);
        store_u32(rdram, w + weapon_field::type, weapon_type);
        store_u32(rdram, w + weapon_field::flags, 0x00C00000);  // trigger released
        // A pattern in the low bits, so a test can tell three outcomes apart: 0x1234 is untouched,
        // 0x80001234 is discarded with the rest kept, and another value means the word was
        // overwritten.
        store_u32(rdram, w + weapon_field::discard, 0x1234);
    }

    // State routines work from the difference of the two clocks, so a test drives them by choosing
    // both. The updates instead take the present time from level_clock, which update() sets.
    void set_clocks(uint32_t previous, uint32_t now) {
        store_u32(rdram, object + field::previous_clock, previous);
        store_u32(rdram, object + field::clock, now);
    }
    uint32_t state_routine(uint32_t address) {
        // Goes through the lookup by address, as these routines are reached in the game through
        // stored addresses; the value returned is the routine's result, 0 to go on and 1 when it
        // is done.
        return call(overlays::get_function(address), {object});
    }
    // The update `routine` at `now`; the result word it leaves (0x5151 before).
    uint32_t update(recomp_func_t* routine, uint32_t now) {
        store_u32(rdram, level_clock, now);
        // The filler 0x5151 is neither 0 nor 2, so an update that failed to write its result word
        // could not pass for one that returned either.
        store_u32(rdram, scratch, 0x5151);
        call(routine, {object, scratch});
        return load_u32(rdram, scratch);
    }

    float x() const {
        return load_f32(rdram, object + field::position);
    }
    float y() const {
        return load_f32(rdram, object + field::position + 4);
    }
    float z() const {
        return load_f32(rdram, object + field::position + 8);
    }
    void set_y(float value) {
        store_f32(rdram, object + field::position + 4, value);
    }
    uint16_t u16(uint32_t offset) const {
        return load_u16(rdram, object + offset);
    }
    int16_t hit_points() const {
        return load_s16(rdram, object + field::hit_points);
    }

    // The objects made in list A since the pool was set up, oldest first.
    std::vector<Spawned> spawned() const {
        // The list runs from the newest record to the oldest, and inserting each at the front
        // turns it round. The limit of 100 ends the walk should the links form a circle, so a
        // damaged list fails a comparison instead of hanging the run.
        std::vector<Spawned> made;
        for (int16_t i = load_s16(rdram, new_list_a); i >= 0 && made.size() < 100;
             i = load_s16(rdram, pool + record_size * static_cast<uint32_t>(i))) {
            uint32_t r = pool + record_size * static_cast<uint32_t>(i);
            uint32_t kind = load_u32(rdram, r + 8);
            // The record layout depends on the kind: kind 5 (effects) has its position at 0x24 and
            // its type in the byte at 0x65, while the others read here have the position at 0x18
            // and the type in the word at 0x70. Another kind with its own layout would need a
            // further case.
            uint32_t at = kind == 5 ? 0x24 : 0x18;
            uint32_t type = kind == 5 ? load_u8(rdram, r + 0x65) : load_u32(rdram, r + 0x70);
            made.insert(made.begin(), {kind, type, load_f32(rdram, r + at), load_f32(rdram, r + at + 4),
                                       load_f32(rdram, r + at + 8)});
        }
        return made;
    }
    std::vector<uint32_t> sounds() const {
        return generated_test::effects_started(log->lines());
    }

    std::optional<generated_test::CallLog> log;  // made again with the console memory it watches
};

// --- spin and patrol ---------------------------------------------------------------------------

TEST_F(FlyingKinds, TheRotorsSpinByTheElapsedClockAndThePatrolTurnsTowardItsPointFirst) {
    // The flag `patrols` says whether a turn and a gain in speed are expected, not which routine
    // runs: the patrol routines with no elapsed time have it false, because they then change
    // nothing.
    struct Case {
        const char* name;
        uint32_t routine;
        uint32_t elapsed;
        bool patrols;
    };
    std::vector<Case> cases = {{"spin only, 7 units", spin_only, 7, false},
                               {"spin only, no time", spin_only, 0, false}};
    for (uint32_t routine : patrols) {
        cases.push_back({"patrol, 7 units", routine, 7, true});
        cases.push_back({"patrol, no time", routine, 0, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.routine));
        SetUp();
        set_clocks(start_clock, start_clock + c.elapsed);
        EXPECT_EQ(state_routine(c.routine), 0u);
        // The expected value is cut to 16 bits just as the field is, so 7 units give 3244 and 0
        // units leave 0xFF00.
        EXPECT_EQ(u16(field::spin), static_cast<uint16_t>(start_spin + c.elapsed * spin_rate)) << "wraps at 65536";
        // The point lies along -z (heading 0): the patrol turns by the type's step and does
        // not move yet, while its speed grows by 7 × 0.25.
        EXPECT_EQ(u16(field::heading), c.patrols ? 0x4000 - turn_step : 0x4000);
        // Below the type's speed of 4, so the limit plays no part here; the spin-only routine must
        // leave the speed at 0.
        EXPECT_EQ(load_f32(rdram, object + field::speed), c.patrols ? 1.75f : 0.0f);
        EXPECT_EQ(x(), 10.0f);
        EXPECT_EQ(z(), 20.0f);
    }
}

TEST_F(FlyingKinds, ThePatrolFliesTowardItsPointOnceItFacesIt) {
    store_u16(rdram, object + field::heading, 0);
    set_clocks(start_clock, start_clock + 8);
    state_routine(patrols[2]);
    // The speed grows first, by 8 × 0.25, and the move below already uses the new value: 8 × 2 =
    // 16 units, from z 20 to 4. Moving with the old speed 0 would leave the craft at 20.
    EXPECT_EQ(load_f32(rdram, object + field::speed), 2.0f);
    EXPECT_NEAR(z(), 20.0f - 16.0f, 1e-3f) << "8 units at speed 2 along -z";
    EXPECT_NEAR(x(), 10.0f, 1e-3f);
}

TEST_F(FlyingKinds, TheSpinOnlyRoutineHandsOverToTheCrashBelowZeroHitPointsKeepingTheStateTime) {
    for (int16_t points : {-1, 0, 1}) {
        SCOPED_TRACE(points);
        SetUp();
        store_u16(rdram, object + field::hit_points, static_cast<uint16_t>(points));
        store_u32(rdram, object + field::state_routine, spin_only);
        store_u32(rdram, object + field::state_time, 77);
        state_routine(spin_only);
        // Only a negative count starts the crash; 0 does not. The state time stays at 77, unlike
        // in the death routine, which sets it to 0 when it starts the crash.
        EXPECT_EQ(load_u32(rdram, object + field::state_routine), points < 0 ? crash : spin_only);
        EXPECT_EQ(load_u32(rdram, object + field::state_time), 77u);
    }
}

// --- engaging ----------------------------------------------------------------------------------

class RotorcraftEngaging : public FlyingKinds {
protected:
    // The enemy unit `distance` ahead along +x of the object (the fast distance of one axis is
    // exact), in state `state`.
    void place_enemy(float distance, uint32_t state = 0) {
        units::write_unit(
            rdram, {.address = enemy, .slot = 2, .position = {10.0f + distance, 100.0f, 20.0f}, .flags = 0x10000000});
        // Stored after write_unit so that the helper cannot overwrite it. State 27 is the dead
        // state that the target search passes over.
        store_u32(rdram, enemy + 0x34, state);
        units::list_active_units(rdram, {enemy});
    }
};

TEST_F(RotorcraftEngaging, AnEnemyWithin300IsFiredAtFromTheCraftWhichNeitherMovesNorTurns) {
    place_enemy(299.0f);
    set_clocks(start_clock, start_clock + 7);
    EXPECT_EQ(state_routine(engage), 0u);
    // ASSERT because the bearing and elevation read next mean something only if the search filled
    // in a target. They are read back from the object, so the test checks that the weapon gets the
    // same angles, not how they are worked out.
    ASSERT_EQ(load_u32(rdram, object + field::target), enemy);
    uint16_t bearing = u16(field::bearing);
    uint16_t elevation = u16(field::elevation);
    // write_weapon sets no position, aim or pressed trigger, so each of these values must have
    // been put into the weapon by the engage routine before it fired.
    EXPECT_EQ(shots, (std::vector<Shot>{{weapon, bearing, elevation, 10.0f, 100.0f, 20.0f, 1}}))
        << "aimed at the record's bearing and elevation, at the craft's origin, trigger pressed";
    EXPECT_EQ(u16(field::spin), static_cast<uint16_t>(start_spin + 7 * spin_rate)) << "spun once";
    EXPECT_EQ(u16(field::heading), 0x4000);
    EXPECT_EQ(load_f32(rdram, object + field::speed), 0.0f);
}

TEST_F(RotorcraftEngaging, WithoutAnEnemyInRangeTheCraftPatrolsAndItsRotorsSpinTwice) {
    struct Case {
        const char* name;
        float distance;
        uint32_t state;
    };
    // The target search passes over dead units, so one within range leaves the craft patrolling.
    const Case cases[] = {{"at 300", 300.0f, 0}, {"beyond", 450.0f, 0}, {"dead, within range", 100.0f, 27}};
    // The limit is exclusive: 299 is engaged in the test above, 300 is not. The dead enemy at 100
    // shows that distance alone does not decide.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        place_enemy(c.distance, c.state);
        set_clocks(start_clock, start_clock + 7);
        state_routine(engage);
        EXPECT_EQ(shots, std::vector<Shot>{});
        EXPECT_EQ(load_u32(rdram, object + field::target), 0u);
        // The engage routine spins the rotors itself and then runs the patrol, which spins them
        // again: 65280 + 7000 = 72280, stored as 6744. A single spin would leave 3244.
        EXPECT_EQ(u16(field::spin), static_cast<uint16_t>(start_spin + 2 * 7 * spin_rate));
        EXPECT_EQ(u16(field::heading), 0x4000 - turn_step) << "the patrol turned";
    }
}

TEST_F(RotorcraftEngaging, ACraftWithoutAWeaponObjectOnlyHoldsStill) {
    store_u32(rdram, object + field::rotor_weapon, 0);
    place_enemy(50.0f);
    set_clocks(start_clock, start_clock + 7);
    state_routine(engage);
    // The target is still recorded, so the missing weapon is noticed only after the search; the
    // unchanged heading shows that the craft does not fall back to the patrol.
    EXPECT_EQ(load_u32(rdram, object + field::target), enemy);
    EXPECT_EQ(shots, std::vector<Shot>{});
    EXPECT_EQ(u16(field::heading), 0x4000);
}

// --- death, crash and hits ---------------------------------------------------------------------

TEST_F(FlyingKinds, TheDeathRoutineRunsOnceAndStartsTheCrashAlongTheHeadingOfDeath) {
    for (uint32_t marker : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(marker);
        SetUp();
        store_u32(rdram, object + field::dead, marker);
        store_u32(rdram, object + field::state_routine, spin_only);
        store_u32(rdram, object + field::state_time, 55);
        store_f32(rdram, object + field::fall_speed, 9.0f);
        store_u16(rdram, object + field::heading, 0x1234);
        call(overlays::get_function(death), {object});
        // Markers 1 and 2 hold the routine back, while 0 and 3 let it run. Since it writes 1
        // itself, a second call has no effect, and a craft already crashing does not have its
        // state time and fall speed reset.
        bool dies = marker != 1 && marker != 2;
        EXPECT_EQ(load_u32(rdram, object + field::state_routine), dies ? crash : spin_only);
        EXPECT_EQ(load_u32(rdram, object + field::state_time), dies ? 0u : 55u);
        EXPECT_EQ(load_u32(rdram, object + field::dead), dies ? 1u : marker);
        EXPECT_EQ(load_f32(rdram, object + field::fall_speed), dies ? 0.0f : 9.0f);
        EXPECT_EQ(u16(field::death_heading), dies ? 0x1234 : 0);
    }
}

TEST_F(FlyingKinds, TheCrashFliesOnAlongTheHeadingOfDeathTurningAndFallingFaster) {
    store_u16(rdram, object + field::death_heading, 0x8000);  // along +z
    store_f32(rdram, object + field::speed, 1.5f);
    store_f32(rdram, object + field::fall_speed, 0.25f);
    set_clocks(start_clock, start_clock + 8);
    // Where 12 units along the heading of death (elevation 0) take the craft.
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        store_f32(rdram, scratch + 0x10 + axis, load_f32(rdram, object + field::position + axis));
    }
    // The last argument packs both angles: the heading 0x8000 in the upper half and the elevation
    // 0 in the lower. The distance is 8 units at speed 1.5. Using the game's own move routine
    // makes x and z comparable exactly, without a tolerance for the sine table.
    call_with(func_80040668, scratch + 0x10, 12.0f, 0x80000000u);
    EXPECT_EQ(state_routine(crash), 0u);
    EXPECT_EQ(x(), load_f32(rdram, scratch + 0x10));
    EXPECT_EQ(z(), load_f32(rdram, scratch + 0x18));
    EXPECT_GT(z(), 20.0f) << "moved along +z, not along its present heading (+x)";
    // The fall uses the speed from before this call, 100 - 2 = 98, and only then does the fall
    // speed grow to 0.75. With the order reversed the craft would be at 94.
    EXPECT_EQ(y(), 100.0f - 8 * 0.25f);
    EXPECT_EQ(load_f32(rdram, object + field::fall_speed), 0.25f + 8 * 0.0625f);
    EXPECT_EQ(u16(field::heading), 0x4000 + 15 * 8);
    // Unlike in the spin-only routine, the elapsed 8 units do not count here: 65280 + 500 is
    // stored as 244. The next test shows the same with no elapsed time at all.
    EXPECT_EQ(u16(field::spin), static_cast<uint16_t>(start_spin + spin_rate)) << "one rate per call";
    EXPECT_EQ(load_u32(rdram, object + field::state_time), 8u);
}

TEST_F(FlyingKinds, WithNoElapsedTimeTheCrashStillAdvancesTheSpinOnce) {
    store_f32(rdram, object + field::speed, 1.5f);
    store_f32(rdram, object + field::fall_speed, 0.25f);
    for (uint32_t n = 1; n <= 2; ++n) {
        EXPECT_EQ(state_routine(crash), 0u);
        EXPECT_EQ(u16(field::spin), static_cast<uint16_t>(start_spin + n * spin_rate));
    }
    EXPECT_EQ(y(), 100.0f);
    EXPECT_EQ(u16(field::heading), 0x4000);
    EXPECT_EQ(spawned(), std::vector<Spawned>{});
}

TEST_F(FlyingKinds, SmokeComesEachTimeTheStateTimePasses200AndTheTimeStartsAgainAtZero) {
    struct Case {
        uint32_t step;
        std::vector<uint32_t> smoky_updates;  // 1-based, of six
    };
    // The time must exceed 200, and reaching it is not enough. Steps of 100 give 100, 200, 300, so
    // smoke comes at the third update; steps of 40 stand at exactly 200 after five and smoke at
    // 240. A reset to 0, rather than a subtraction of 200, gives step 90 its second smoke at
    // update 6.
    const Case cases[] = {{90, {3, 6}}, {100, {3, 6}}, {201, {1, 2, 3, 4, 5, 6}}, {40, {6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SetUp();
        // Without the acceleration the fall speed stays 0, so the craft never reaches the ground
        // and no explosion can be counted as smoke.
        store_f64(rdram, fall_acceleration, 0.0);
        std::vector<uint32_t> smoky;
        uint32_t now = start_clock;
        for (uint32_t n = 1; n <= 6; ++n) {
            set_clocks(now, now + c.step);
            now += c.step;
            size_t before = spawned().size();
            state_routine(crash);
            if (spawned().size() != before) {
                smoky.push_back(n);
            }
            uint32_t time = load_u32(rdram, object + field::state_time);
            EXPECT_EQ(time == 0, std::find(smoky.begin(), smoky.end(), n) != smoky.end()) << n;
        }
        EXPECT_EQ(smoky, c.smoky_updates);
        // Speed and fall speed 0: the craft stays where it is and its smoke starts above it.
        ASSERT_FALSE(spawned().empty());
        // Kind 5, type 10, at a height of 100 + 6.5 = 106.5.
        EXPECT_EQ(spawned().back(), (Spawned{5, 10, 10.0f, 100.0f + smoke_height_value, 20.0f}));
    }
}

TEST_F(FlyingKinds, TheCrashExplodesAtOrBelowTheGroundStopsTheEngineAndReportsDone) {
    struct Case {
        const char* name;
        float start_y;
        uint32_t elapsed;
        uint32_t updates_until_done;  // 0: not within four updates
    };
    // From 10 at 10 units per update the fall speed goes 0, 0.625, 1.25: y 10, 3.75, -8.75.
    const Case cases[] = {{"below the ground already", -3.0f, 0, 1},
                          {"on the ground already", ground, 0, 1},
                          {"just above, no time", ground + 0.5f, 0, 0},
                          {"falling from 10", 10.0f, 10, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_y(c.start_y);
        store_u32(rdram, object + field::engine_sound, 0x4321);
        uint32_t done_at = 0;
        uint32_t now = start_clock;
        for (uint32_t n = 1; n <= 4 && done_at == 0; ++n) {
            set_clocks(now, now + c.elapsed);
            now += c.elapsed;
            if (state_routine(crash) == 1) {
                done_at = n;
            }
        }
        EXPECT_EQ(done_at, c.updates_until_done);
        std::vector<Spawned> made = spawned();
        if (c.updates_until_done == 0) {
            EXPECT_EQ(made, std::vector<Spawned>{});
            EXPECT_EQ(load_u32(rdram, object + field::engine_sound), 0x4321u);
        } else {
            EXPECT_EQ(made, (std::vector<Spawned>{{5, 46, x(), y(), z()}})) << "the explosion where it ended";
            // The planted 0x4321 is an arbitrary handle; it is cleared only on the update that
            // reports done, as the case without a landing above shows.
            EXPECT_EQ(load_u32(rdram, object + field::engine_sound), 0u) << "the engine sound stopped";
        }
    }
}

TEST_F(FlyingKinds, AHitOnALiveCraftShowsSmokeWhereTheOrdnanceIsAndTakesItsDamage) {
    struct Case {
        int16_t points;
        int16_t after;
        bool smoke;
        uint32_t routine_after;
    };
    // Damage 3: at 0 the type's death routine (the craft's own) starts the crash.
    const Case cases[] = {{5, 2, true, spin_only},
                          {3, 0, true, crash},
                          {1, 0, true, crash},
                          {0, 0, false, spin_only},
                          {-2, -2, false, spin_only}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        SetUp();
        store_u16(rdram, object + field::hit_points, static_cast<uint16_t>(c.points));
        store_u32(rdram, object + field::state_routine, spin_only);
        store_u32(rdram, hitter + 0x08, 7);
        store_f32(rdram, hitter + 0x18, -1.0f);
        store_f32(rdram, hitter + 0x1C, 2.0f);
        store_f32(rdram, hitter + 0x20, -3.0f);
        store_u32(rdram, hitter + 0x70, hitting_class_number);
        call(overlays::get_function(hit), {object, hitter});
        EXPECT_EQ(hit_points(), c.after);
        std::vector<Spawned> smoke;
        if (c.smoke)
            smoke.push_back({5, 10, -1.0f, 2.0f, -3.0f});
        EXPECT_EQ(spawned(), smoke);
        EXPECT_EQ(load_u32(rdram, object + field::state_routine), c.routine_after);
    }
}

// --- the kind-11 and kind-12 updates -----------------------------------------------------------

TEST_F(FlyingKinds, TheRotorcraftUpdateFacesItsHeadingKeepsItsEngineGoingAndItsClocks) {
    store_u32(rdram, object + field::state_routine, staying_routine);
    // Both clocks are stale and different from each other, so finding the present time in both
    // afterwards shows that the update wrote each of them.
    set_clocks(start_clock - 30, start_clock - 20);
    EXPECT_EQ(update(func_800656CC, start_clock), 0u);
    EXPECT_EQ(state_routine_calls, 1u);
    EXPECT_EQ(load_f32(rdram, object + field::yaw), -static_cast<float>(0x4000 * rotorcraft_yaw_value));
    EXPECT_EQ(sounds(), std::vector<uint32_t>{10}) << "the engine loop started";
    uint32_t handle = load_u32(rdram, object + field::engine_sound);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(load_u32(rdram, object + field::clock), start_clock);
    EXPECT_EQ(load_u32(rdram, object + field::previous_clock), start_clock);
    // Clearing the log separates the two updates: with the first start still in it, the empty list
    // expected below could not show that the loop was not started again.
    log->clear();
    store_u32(rdram, object + field::state_routine, 0);
    EXPECT_EQ(update(func_800656CC, start_clock + 5), 0u);
    EXPECT_EQ(state_routine_calls, 1u) << "no state routine: none called";
    EXPECT_EQ(sounds(), std::vector<uint32_t>{}) << "the running loop is only kept up";
    EXPECT_EQ(load_u32(rdram, object + field::engine_sound), handle);
    EXPECT_EQ(load_u32(rdram, object + field::previous_clock), start_clock + 5);
}

TEST_F(FlyingKinds, ZeroHitPointsBecomeOneOnlyAboveTheGround) {
    struct Case {
        int16_t points;
        float y;
        int16_t after;
    };
    // The smallest height above the ground is enough, and the ground itself does not count. A
    // negative count is left alone, which matters because the spin-only routine starts the crash
    // on a count below 0.
    const Case cases[] = {{0, ground, 0},
                          {0, ground + 0.001f, 1},
                          {0, ground - 5.0f, 0},
                          {3, ground + 50.0f, 3},
                          {-1, ground + 50.0f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.points) + " at " + std::to_string(c.y));
        SetUp();
        store_u16(rdram, object + field::hit_points, static_cast<uint16_t>(c.points));
        set_y(c.y);
        update(func_800656CC, start_clock);
        EXPECT_EQ(hit_points(), c.after);
    }
}

// Adds the check for a removal. It looks at both places that refer to the object, the group's
// count and the link record's in-use bit, since clearing only one would leave a dangling entry.
class FlyingKindRemoval : public FlyingKinds {
protected:
    void expect_removed() {
        EXPECT_EQ(load_u32(rdram, group_count), 0u);
        EXPECT_EQ(load_u32(rdram, link + link_flags) & link_in_use, 0u) << "the link record is free";
    }
};

TEST_F(FlyingKindRemoval, AFinishedRotorcraftIsRemovedBeforeTheGroundRuleAndTheSoundWithItsWeaponDiscarded) {
    store_u32(rdram, object + field::state_routine, finishing_routine);
    store_u16(rdram, object + field::hit_points, 0);
    set_clocks(start_clock - 30, start_clock - 20);
    EXPECT_EQ(update(func_800656CC, start_clock), 2u);
    expect_removed();
    EXPECT_EQ(load_u32(rdram, weapon + weapon_field::discard), 0x80001234u);
    EXPECT_EQ(load_u32(rdram, object + field::rotor_weapon), 0u);
    // The removal leaves the update early, after the clock is written but before the ground rule,
    // the yaw, the engine sound and the previous clock. The checks below pin down each of these
    // skipped steps.
    EXPECT_EQ(load_u32(rdram, object + field::previous_clock), start_clock - 30) << "the previous clock is kept";
    EXPECT_EQ(load_u32(rdram, object + field::clock), start_clock);
    EXPECT_EQ(hit_points(), 0) << "in the air, yet not lifted to 1";
    EXPECT_EQ(sounds(), std::vector<uint32_t>{});
    EXPECT_EQ(load_f32(rdram, object + field::yaw), 0.0f);
}

TEST_F(FlyingKindRemoval, ACrashThatReachesTheGroundEndsTheRotorcraft) {
    store_u32(rdram, object + field::state_routine, crash);
    // At the ground with no elapsed time the crash is done on its first call, so a single update
    // runs the real chain: state routine, explosion, result 1, removal, result 2.
    set_y(ground);
    EXPECT_EQ(update(func_800656CC, start_clock), 2u);
    expect_removed();
    EXPECT_EQ(spawned(), (std::vector<Spawned>{{5, 46, 10.0f, ground, 20.0f}}));
}

TEST_F(FlyingKindRemoval, AFinishedFlyerIsRemovedWithItsWeaponDiscardedAndItsClockKept) {
    store_u32(rdram, object + field::kind, 12);
    // A value in the other kind's weapon field: the flyer's removal must clear the word at 0x74
    // and leave the one at 0x70 alone, where flyers keep their drop flags.
    store_u32(rdram, object + field::rotor_weapon, 0x7777);
    store_u32(rdram, object + field::flyer_weapon, weapon);
    store_u32(rdram, object + field::state_routine, finishing_routine);
    store_u16(rdram, object + field::hit_points, 0);
    set_clocks(start_clock - 30, start_clock - 20);
    EXPECT_EQ(update(func_80065CC0, start_clock), 2u);
    expect_removed();
    EXPECT_EQ(load_u32(rdram, weapon + weapon_field::discard), 0x80001234u);
    EXPECT_EQ(load_u32(rdram, object + field::flyer_weapon), 0u);
    EXPECT_EQ(load_u32(rdram, object + field::rotor_weapon), 0x7777u);
    // This differs from the rotorcraft, which leaves its previous clock untouched when it is
    // removed.
    EXPECT_EQ(load_u32(rdram, object + field::previous_clock), start_clock) << "kept also after a removal";
}

TEST_F(FlyingKindRemoval, AFlyerThatStaysKeepsItsClocksWithoutGroundRuleOrSound) {
    store_u32(rdram, object + field::state_routine, staying_routine);
    store_u16(rdram, object + field::hit_points, 0);
    EXPECT_EQ(update(func_80065CC0, start_clock + 9), 0u);
    EXPECT_EQ(state_routine_calls, 1u);
    EXPECT_EQ(load_u32(rdram, group_count), 1u);
    EXPECT_EQ(load_u32(rdram, object + field::previous_clock), start_clock + 9);
    // The craft is at height 100, where the rotorcraft's update would have lifted the 0 to 1.
    EXPECT_EQ(hit_points(), 0);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{});
}

TEST_F(FlyingKindRemoval, AUnitWhoseWeaponFoundThePoolFullIsRemovedWithoutADiscard) {
    // Its weapon word is 0: the discard would write at address 0x58.
    struct Case {
        recomp_func_t* update;
        uint32_t weapon_field;
    };
    for (Case c : {Case{func_800656CC, field::rotor_weapon}, Case{func_80065CC0, field::flyer_weapon}}) {
        SetUp();
        store_u32(rdram, object + field::rotor_weapon, 0);
        store_u32(rdram, object + field::flyer_weapon, 0);
        store_u32(rdram, object + field::state_routine, finishing_routine);
        EXPECT_EQ(update(c.update, start_clock), 2u);
        expect_removed();
        // The weapon still exists in memory but nothing refers to it, so its untouched word shows
        // that the update did not discard it by some other way.
        EXPECT_EQ(load_u32(rdram, weapon + weapon_field::discard), 0x1234u);
    }
}

// --- the flight state routines -----------------------------------------------------------------

TEST_F(FlyingKinds, ThePathFlightsFaceThePointAtOnceAndFlyOnReturningZero) {
    for (uint32_t routine : {plain_flight, firing_flight, drop_flight}) {
        SCOPED_TRACE(routine);
        SetUp();
        store_u32(rdram, object + field::flyer_weapon, 0);
        // The drop point lies 900 above the flyer, so the height is negative, its square root is
        // not a number, and the comparison with the distance fails.
        store_f32(rdram, object + field::drop_point + 4, 1000.0f);  // no drop: the reach is not a number
        set_clocks(start_clock, start_clock + 8);
        EXPECT_EQ(state_routine(routine), 0u);
        // The patrols turn by at most one step of 0x400 per call and wait; these flights take the
        // point's heading at once and move in the same call, again with the speed already raised
        // to 2.
        EXPECT_EQ(u16(field::heading), 0) << "no turn-first";
        EXPECT_EQ(load_f32(rdram, object + field::speed), 2.0f);
        EXPECT_NEAR(z(), 20.0f - 16.0f, 1e-3f);
    }
}

TEST_F(FlyingKinds, TheFiringFlightKeepsItsWeaponAtTheFlyerAimedAlongItsHeading) {
    store_u32(rdram, link + link_path, 0);  // no path: the flyer stays put
    store_u32(rdram, object + field::flyer_weapon, weapon);
    // A pitch other than 0, so that the 0 in the recorded shot must have been written by the
    // routine; the aim's yaw is the flyer's heading 0x4000.
    store_u16(rdram, weapon + weapon_field::aim_pitch, 0x1111);
    EXPECT_EQ(state_routine(firing_flight), 0u);
    EXPECT_EQ(shots, (std::vector<Shot>{{weapon, 0x4000, 0, 10.0f, 100.0f, 20.0f, 1}}));
    EXPECT_EQ(load_f32(rdram, object + field::yaw), -static_cast<float>(0x4000 * gunner_yaw_value));
    EXPECT_EQ(load_f32(rdram, object + field::pitch), gunner_pitch_value);

    SetUp();
    store_u32(rdram, link + link_path, 0);
    store_u32(rdram, object + field::flyer_weapon, 0);
    EXPECT_EQ(state_routine(firing_flight), 0u) << "without a weapon object it only flies";
    EXPECT_EQ(shots, std::vector<Shot>{});
    EXPECT_EQ(load_f32(rdram, object + field::pitch), gunner_pitch_value);
}

TEST_F(FlyingKinds, TheDropFallsOnceWhenTheDropPointIsWithinTheFallsReach) {
    struct Case {
        const char* name;
        float height;    // above the drop point
        float distance;  // ahead of it along x
        bool already;
        bool drops;
    };
    // Speed 2: the reach is 2 × 0.5 × √((h × 2 / 4) × 9); 6 at a height of 8.
    const Case cases[] = {{"within reach", 8.0f, 5.0f, false, true},
                          {"at the reach", 8.0f, 6.0f, false, true},
                          {"beyond the reach", 8.0f, 6.5f, false, false},
                          {"already dropped", 8.0f, 0.0f, true, false},
                          {"below the drop point: no reach", -8.0f, 0.0f, false, false},
                          {"at its height, over it", 0.0f, 0.0f, false, true},
                          {"at its height, beside it", 0.0f, 0.25f, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, link + link_path, 0);  // no path: the flyer stays put
        store_f32(rdram, object + field::speed, 2.0f);
        store_f32(rdram, object + field::drop_point, 10.0f - c.distance);
        store_f32(rdram, object + field::drop_point + 4, 100.0f - c.height);
        store_f32(rdram, object + field::drop_point + 8, 20.0f);
        // The lowest bit marks the drop as made. The top bit is set as well, so the check for 0x81
        // shows that the routine adds its bit instead of storing a bare 1.
        store_u8(rdram, object + field::drop_flags, c.already ? 0x81 : 0x80);
        // Different values in the two halves, so the comparison with the dropped object's word
        // shows that the whole word is handed on, not just one half.
        store_u32(rdram, object + field::side, 0x00070002);
        EXPECT_EQ(state_routine(drop_flight), 0u);
        EXPECT_EQ(load_f32(rdram, object + field::yaw), -static_cast<float>(0x4000 * dropper_yaw_value));
        std::vector<Spawned> expected;
        if (c.drops)
            expected.push_back({7, 13, 10.0f, 100.0f, 20.0f});
        ASSERT_EQ(spawned(), expected);
        EXPECT_EQ(load_u8(rdram, object + field::drop_flags), c.drops || c.already ? 0x81 : 0x80);
        if (!c.drops) {
            continue;
        }
        // The list's head is the newest record, and the assertion above has shown that it is the
        // only one, so this is the dropped object.
        uint32_t dropped = pool + record_size * static_cast<uint32_t>(load_s16(rdram, new_list_a));
        EXPECT_EQ(load_u32(rdram, dropped + 0x84), object) << "the flyer owns it";
        EXPECT_EQ(load_f32(rdram, dropped + 0x5C), 2.0f);
        EXPECT_EQ(load_u32(rdram, dropped + 0x88), 0x00070002u) << "the side word";
        EXPECT_EQ(load_u16(rdram, dropped + 0x58), 0x4000) << "along the heading";
        EXPECT_EQ(load_u16(rdram, dropped + 0x5A), 0) << "level";
        SCOPED_TRACE("a second pass drops nothing more");
        // The flyer has not moved and is still within reach, so only the bit set by the first pass
        // can keep it from dropping again.
        state_routine(drop_flight);
        EXPECT_EQ(spawned().size(), 1u);
    }
}

TEST_F(FlyingKinds, TheModulesEmptyRoutinesAreFoundByTheLookupAndChangeNothing) {
    std::vector<uint8_t> before(record_size);
    // Compares all 148 bytes of the object, so a write to a field that no other test names would
    // be seen too.
    copy_from_console(before.data(), rdram, object, record_size);
    for (uint32_t empty : {0x80065978u, 0x80065CB8u}) {
        SCOPED_TRACE(empty);
        call(overlays::get_function(empty), {object, scratch, 0, 0});
        std::vector<uint8_t> after(record_size);
        copy_from_console(after.data(), rdram, object, record_size);
        EXPECT_EQ(after, before);
    }
}

// --- the draws ---------------------------------------------------------------------------------

constexpr uint32_t views = 0x80250000;
constexpr uint32_t mesh = 0x80250400;  // a MeshList of no parts with its pose template
constexpr uint32_t template_parts = 0x80250500;
// The builders write their matrix here, and fixed_form() puts its converted copy 0x800 further on,
// so the two never overlap.
constexpr uint32_t reference = 0x80270000;  // reference matrices, 64 bytes each
constexpr uint32_t flyer_scale = 0x8009A690;

// A part of a pose: position, angles, scale 1, a root.
struct Part {
    float position[3];
    float angles[3];
};

// Draws into a fresh frame and compares the matrix slots it fills with matrices built by the
// game's own routines from the expected poses. Because both sides run the same arithmetic, the 64
// bytes can be compared exactly.
class FlyingKindDraws : public generated_test::DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        math_data::plant(rdram);
        // The matrix builders' conversions (an angle of 1.0 a quarter turn) and element (3, 3).
        for (uint32_t table : {0x800990E8u, 0x80099150u}) {
            for (uint32_t lookup = 0; lookup < 6; ++lookup) {
                // Each of the six lookups has a pair of doubles, 16 bytes in all, so a table takes
                // 0x60 bytes. The float for element (3, 3) follows directly: 0x800990E8 + 0x60 =
                // 0x80099148, and likewise 0x800991B0 for the second table.
                store_f64(rdram, table + 16 * lookup, 16384.0);
                store_f64(rdram, table + 16 * lookup + 8, math_data::two_to_the_31);
            }
        }
        store_f32(rdram, 0x80099148, 1.0f);
        store_f32(rdram, 0x800991B0, 1.0f);
        start_frame(0, 0);
        store_u32(rdram, generated_test::frame_globals::player_count, 2);  // every object is visible
        generated_test::plant_team_colours(rdram);
        units::write_object_type(rdram, object_type, descriptor,
                                 {.kind = 11, .near_mesh = mesh, .near_distance = -1.0f, .far_distance = 1e9f});
        units::write_kind_object(
            rdram,
            {.address = object, .kind = 11, .type = object_type, .position = {10.0f, 100.0f, 20.0f}, .hit_points = 5});
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, object + field::pitch + 4 * axis, 0.125f * static_cast<float>(axis + 1));
        }
        // Only the low half picks the colours: the 9 in the upper half would show up as entry 9 if
        // the whole word or the wrong half were used.
        store_u32(rdram, object + field::side, 0x00090007);  // colour entry 7
        store_u16(rdram, object + field::spin, 3);
        // No parts in the mesh itself, so a draw leaves matrices to look at but no geometry; the
        // poses come from the template whose address is stored below.
        store_u16(rdram, mesh, 0);
        store_u32(rdram, mesh + 0x10, template_parts);
    }

    void write_template(const std::vector<Part>& parts) {
        // The count and the parts are written together, 32 bytes per part. The draw takes its
        // number of parts from this count, so it must agree with what is written.
        store_u16(rdram, mesh + 0x0C, static_cast<uint16_t>(parts.size()));
        for (uint32_t k = 0; k < parts.size(); ++k) {
            write_part(template_parts + 32 * k, parts[k]);
        }
    }
    void write_part(uint32_t at, const Part& p) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, at + 4 * axis, p.position[axis]);
            store_f32(rdram, at + 0x0C + 4 * axis, p.angles[axis]);
        }
        store_f32(rdram, at + 0x18, 1.0f);
        // 0xFFFF in place of a parent's number makes the part a root, placed by its own pose
        // alone; placed() relies on this.
        store_u16(rdram, at + 0x1C, 0xFFFF);
    }
    uint32_t slots_used() const {
        return load_u32(rdram, generated_test::frame_globals::matrix_slot_count);
    }
    std::vector<uint8_t> slot(uint32_t k) const {
        // Slots are 64 bytes each and begin 0x140 bytes into the frame's matrix area. Take
        // slots_used() before a draw and pass it here to reach the first matrix that the draw
        // added.
        return matrix_support::console_bytes(
            rdram, load_u32(rdram, generated_test::frame_globals::matrix_area) + 0x140 + 64 * k, 64);
    }
    std::vector<uint8_t> fixed_form(uint32_t matrix) {
        constexpr uint32_t fixed = reference + 0x800;
        // Overwrites the same buffer at each call, which is harmless because the bytes are
        // returned as a copy.
        call(func_80085F30, {matrix, fixed});
        return matrix_support::console_bytes(rdram, fixed, 64);
    }
    // The fixed-point world matrix of a root part `p`.
    std::vector<uint8_t> placed(const Part& p) {
        call_with(func_80042CF4, reference, p.angles[0], p.angles[1], p.angles[2], 1.0f, p.position[0], p.position[1],
                  p.position[2]);
        return fixed_form(reference);
    }
};

// The poses differ from part to part and from axis to axis, so a part drawn with another's pose,
// or with two axes exchanged, would not match.
const std::vector<Part> rotorcraft_template = {{{1.0f, 2.0f, 3.0f}, {0.5f, 0.25f, 0.75f}},
                                               {{4.0f, 5.0f, 6.0f}, {0.1f, 0.2f, 0.3f}},
                                               {{7.0f, 8.0f, 9.0f}, {0.4f, 0.6f, 0.8f}}};

TEST_F(FlyingKindDraws, TheRotorcraftsBodyStandsAtTheObjectAndItsRotorsTurnByTheRawSpinAngle) {
    // Three is the exact number of parts the rotorcraft moves; with five in the template the two
    // extra ones must be left out, not written past the three poses.
    for (size_t parts : {3u, 5u}) {
        SCOPED_TRACE(parts);
        SetUp();
        std::vector<Part> mesh_parts = rotorcraft_template;
        while (mesh_parts.size() < parts)
            mesh_parts.push_back({{9.0f, 9.0f, 9.0f}, {0.0f, 0.0f, 0.0f}});
        write_template(mesh_parts);
        uint32_t before = slots_used();
        call(func_80065800, {views, object});
        ASSERT_EQ(slots_used(), before + 3) << "three parts at most";
        std::vector<std::vector<uint8_t>> drawn = {slot(before), slot(before + 1), slot(before + 2)};
        Part body = rotorcraft_template[0];
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // The object's pose is added to the template's, not put in its place: position (1, 2,
            // 3) becomes (11, 102, 23) and angles (0.5, 0.25, 0.75) become (0.625, 0.5, 1.125).
            body.position[axis] += load_f32(rdram, object + field::position + 4 * axis);
            body.angles[axis] += load_f32(rdram, object + field::pitch + 4 * axis);
        }
        Part rotor_about_y = rotorcraft_template[1];
        // The spin field holds 3 and enters as the float 3.0, with no scaling, on top of the
        // template's own angle. The first rotor takes it on its second angle, the other on its
        // first; neither gets the object's position or angles.
        rotor_about_y.angles[1] += 3.0f;
        Part rotor_about_x = rotorcraft_template[2];
        rotor_about_x.angles[0] += 3.0f;
        EXPECT_EQ(drawn[0], placed(body));
        EXPECT_EQ(drawn[1], placed(rotor_about_y));
        EXPECT_EQ(drawn[2], placed(rotor_about_x));
        EXPECT_EQ(generated_test::colour_entry_set(rdram), 7u) << "the colours of its colour index";
    }
}

TEST_F(FlyingKindDraws, WithoutAMeshForItsDistanceTheRotorcraftIsNotDrawn) {
    write_template(rotorcraft_template);
    units::write_object_type(rdram, object_type, descriptor,
                             {.kind = 11, .near_mesh = 0, .near_distance = -1.0f, .far_distance = 1e9f});
    uint32_t before = slots_used();
    call(func_80065800, {views, object});
    EXPECT_EQ(slots_used(), before);
    // The colours are not set either, so the routine gives up before it writes any part of the
    // object's display list state.
    EXPECT_EQ(generated_test::colour_entry_set(rdram), std::nullopt);
}

TEST_F(FlyingKindDraws, TheFlyerIsDrawnWholeAtItsRotationPositionAndScale) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // Scales 2, 3 and 4, one for each axis, so an exchange of axes or a single scale used for
        // all three would change the matrix.
        store_f32(rdram, flyer_scale + 4 * axis, 2.0f + static_cast<float>(axis));
    }
    uint32_t before = slots_used();
    call(func_80065D58, {views, object});
    ASSERT_EQ(slots_used(), before + 1);
    std::vector<uint8_t> drawn = slot(before);
    // The arguments are the three angles planted from pitch on, the three scales and the position.
    // Unlike the rotorcraft, the flyer needs one matrix only, and no template is written for it.
    call_with(func_80043074, reference, 0.125f, 0.25f, 0.375f, 2.0f, 3.0f, 4.0f, 10.0f, 100.0f, 20.0f);
    EXPECT_EQ(drawn, fixed_form(reference));
}

}  // namespace

}  // namespace flying_kinds_test
