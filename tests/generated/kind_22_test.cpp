// Object kind 22 and the group units' state routines: the update (state routine only outside
// scenes, removal on a non-zero v0, scene time never counted), the attack cycle over real
// enemy units (strict firing distance, exact heading, sound 59 and the firing state; search
// installed unless in place), the firing routine's wait and damage, the patrol, the ground path
// routines with their yaw factors and the contact destruction by a player's unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "music_player_watch.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace kind_22_test {

namespace {

using namespace generated_test;
using namespace recomp;

// Cartridge constants and game words.
constexpr uint32_t eye_offset = 0x8009A69C;
// Read as a 32-bit float, while the yaw factors below are doubles. A plant that mixes up the two
// widths leaves the game reading a meaningless number.
constexpr uint32_t firing_distance = 0x8009A6A8;
constexpr uint32_t attack_yaw_factor = 0x8009A6B0;
// One double per ground path routine, in the order func_800620FC, func_800621F4, func_800622EC.
constexpr uint32_t path_yaw_factors[] = {0x8009A6B8, 0x8009A6C0, 0x8009A6C8};
constexpr uint32_t kinds_always_see = 0x800B04A0;
constexpr uint32_t full_volume_factor = 0x80095FD8;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t scene_active = 0x80163BA8;
constexpr uint32_t group_object_list = 0x8016A100;
constexpr uint32_t group_object_count = 0x8016A1B4;
constexpr uint32_t group_entry_table = 0x8010148C;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t player_objects = 0x801643D0;

constexpr uint32_t search = 0x80062084, attack = 0x80061EB4, firing = 0x80061E08, pursuit = 0x800634FC;
constexpr uint32_t first_timer = 0x80062490;

namespace kind {
// Byte offsets inside the object. The position is three floats, so its height is at +4. The
// heading is an unsigned 16-bit angle that wraps, and the yaw is a float derived from it. The
// ticks that pass in an update are clock minus previous_clock.
constexpr uint32_t position = 0x0C, yaw = 0x1C, heading = 0x24, previous_clock = 0x28, clock = 0x2C,
                   state_routine = 0x3C, state_time = 0x40, record = 0x4C, bearing = 0x50, target = 0x58, flags = 0x60,
                   side = 0x64, id = 0x68, hit_points = 0x6A, shot_signal = 0x70, state = 0x72;
}
namespace unit {
// The same names as in the object stand for other offsets here, so an address has to be paired
// with the namespace of its own record.
constexpr uint32_t flags = 0x38, team = 0x78, hit_points = 0x8A, side = 0x8C;
}
constexpr uint32_t active = 0x10000000;
constexpr uint32_t turning = 0x800;
constexpr uint32_t link_in_use = 0x400;

constexpr uint32_t object = 0x80520000;
constexpr uint32_t descriptor = 0x80521000;
constexpr uint32_t enemy = 0x80530000;
constexpr uint32_t world = 0x80540000;
constexpr uint32_t entries = 0x80541000;
constexpr uint32_t result_word = 0x80542000;
constexpr uint32_t path = 0x80543000;
constexpr uint32_t path_points = 0x80543100;
constexpr uint32_t player_object = 0x80544000;
constexpr uint32_t type = 3;
// Differs from the height of 9 at which the object is placed, so a routine that takes the ground
// height is told apart from one that leaves the height alone.
constexpr float ground = 4.5f;
constexpr int16_t shot_damage = 5;

// The test's state routines, reached through the function lookup.
constexpr uint32_t keeping_routine = test_routine_base + 0x100;
constexpr uint32_t ending_routine = test_routine_base + 0x110;
// Global because the state routines are plain functions with a fixed signature and cannot reach
// the fixture. SetUp empties it, so calls from one test do not leak into the next.
std::vector<uint32_t> state_calls;
void keep_object(uint8_t*, recomp_context* ctx) {
    state_calls.push_back(static_cast<uint32_t>(ctx->r4));
    ctx->r2 = 0;
}
// Returns 7 rather than 1 or 2. The update still answers 2, which shows that it tests for non-zero
// and writes a result of its own instead of passing v0 on.
void end_object(uint8_t*, recomp_context* ctx) {
    state_calls.push_back(static_cast<uint32_t>(ctx->r4));
    ctx->r2 = 7;
}

class Kind22 : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The update finds a state routine by the address stored in the object, so both test
        // routines have to be registered before an update runs.
        install_function_map({{keeping_routine, keep_object}, {ending_routine, end_object}});
        state_calls.clear();
        math_data::plant(rdram);
        for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
            store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
            store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
        }
        plant_watched_music_player(log, rdram, &ctx);
        store_f64(rdram, full_volume_factor, 1.0);
        units::plant_level_without_floor(rdram, world, ground);
        store_u32(rdram, kinds_always_see, 1);
        store_f32(rdram, firing_distance, 100.0f);
        store_f64(rdram, attack_yaw_factor, 0.25);
        // Gives 0.5, 1.5 and 2.5. The factors differ from one another and from the attack's 0.25,
        // so a routine that reads its neighbour's factor yields a wrong yaw.
        for (uint32_t k = 0; k < 3; ++k) {
            store_f64(rdram, path_yaw_factors[k], 0.5 + k);
        }
        store_u32(rdram, level_clock, 2000);
        store_u32(rdram, group_entry_table, entries);
        store_u32(rdram, entries, 0);
        // A turn step of 0 holds the heading where a test puts it. Tests about turning write the
        // type again with a step.
        write_type(0);
        units::write_kind_object(rdram, {.address = object,
                                         .kind = 22,
                                         .type = type,
                                         .position = {0.0f, 9.0f, 0.0f},
                                         .hit_points = 10,
                                         .link = link});
        store_u32(rdram, object + kind::side, 5);
        // Both clocks start equal, so a routine called directly sees 0 ticks elapsed unless the
        // test moves them apart.
        store_u32(rdram, object + kind::clock, 2000);
        store_u32(rdram, object + kind::previous_clock, 2000);
        store_u32(rdram, link + 0x9C, link_in_use);
    }

    // Different type numbers can share the one descriptor. The patrol test relies on this: it
    // registers type 16 and later returns to type 3 without writing the type again.
    void write_type(uint16_t turn_step, uint32_t type_number = type) {
        units::write_object_type(rdram, type_number, descriptor, {.kind = 22, .speed = 2.0f, .turn_step = turn_step});
        store_u16(rdram, descriptor + 0x3E, static_cast<uint16_t>(shot_damage));
    }
    // An enemy unit `distance` straight ahead of the object (heading 0 looks along -z).
    void place_enemy(float distance, int16_t health = 20) {
        // A negative distance puts the unit behind the object: -50 gives z = +50.
        units::write_unit(
            rdram,
            {.address = enemy, .slot = 2, .position = {0.0f, 9.0f, -distance}, .flags = active, .hit_points = health});
        store_u32(rdram, enemy + unit::team, 9);
        store_u8(rdram, enemy + unit::side, 0xFF);
        // The list has to be written again on every placement, because no_enemy() empties it while
        // the unit's record stays in memory.
        units::list_active_units(rdram, {enemy});
    }
    void no_enemy() {
        units::list_active_units(rdram, {});
    }
    // Sets the state and its routine and nothing else. The state time, heading, height and target
    // keep their values from earlier calls, so a test that loops over cases resets the ones it
    // checks.
    void in_state(uint32_t state, uint32_t routine) {
        store_u16(rdram, object + kind::state, static_cast<uint16_t>(state));
        store_u32(rdram, object + kind::state_routine, routine);
    }
    uint32_t state() const {
        return load_u16(rdram, object + kind::state);
    }
    uint32_t routine() const {
        return load_u32(rdram, object + kind::state_routine);
    }
    float yaw() const {
        return load_f32(rdram, object + kind::yaw);
    }
    float height() const {
        return load_f32(rdram, object + kind::position + 4);
    }
    std::vector<uint32_t> sounds() const {
        return effects_started(log.lines());
    }

    // One update through the kind's slot routine at `clock`: the result word.
    uint32_t update(uint32_t clock) {
        store_u32(rdram, level_clock, clock);
        // A marker that no expected result equals. If the update failed to write the word, a
        // result of 0 could not be mistaken for success.
        store_u32(rdram, result_word, 0x5151);
        call(func_80061CC8, {object, result_word});
        return load_u32(rdram, result_word);
    }

    const uint32_t link = units::link_record(6);
    CallLog log;
};

TEST_F(Kind22, TheUpdateRunsTheStateRoutineOutsideScenesAndFreesOnNonZero) {
    // The first list entry is another object's address. It must survive as entry 0 when this
    // object, the second entry, is removed.
    store_u32(rdram, group_object_list, 0x80600000);
    store_u32(rdram, group_object_list + 4, object);
    store_u32(rdram, group_object_count, 2);
    struct Case {
        const char* name;
        uint32_t routine, scene;
        uint32_t calls, result;
    };
    for (Case c : {Case{"no routine", 0, 0, 0, 0}, Case{"a routine keeping it", keeping_routine, 0, 1, 0},
                   Case{"during a scene nothing runs", ending_routine, 1, 0, 0}}) {
        state_calls.clear();
        in_state(1, c.routine);
        store_u32(rdram, scene_active, c.scene);
        // Set back for every case. Otherwise the second case would find 2500 left by the first,
        // and the check below would pass even if the update no longer wrote the word.
        store_u32(rdram, object + kind::previous_clock, 1000);
        EXPECT_EQ(update(2500), c.result) << c.name;
        EXPECT_EQ(state_calls.size(), c.calls) << c.name;
        EXPECT_EQ(load_u32(rdram, object + kind::clock), 2500u) << c.name;
        EXPECT_EQ(load_u32(rdram, object + kind::previous_clock), 2500u) << c.name;
    }
    EXPECT_EQ(load_u32(rdram, group_object_count), 2u);
    EXPECT_EQ(load_u32(rdram, link + 0x9C) & link_in_use, link_in_use);

    store_u32(rdram, scene_active, 0);
    in_state(3, ending_routine);
    // The routine's 7 becomes a result of 2, and the list and the link record are released in the
    // same call.
    EXPECT_EQ(update(2600), 2u);
    EXPECT_EQ(state_calls.back(), object);
    EXPECT_EQ(load_u32(rdram, group_object_count), 1u) << "one list removal";
    EXPECT_EQ(load_u32(rdram, group_object_list), 0x80600000u);
    EXPECT_EQ(load_u32(rdram, link + 0x9C) & link_in_use, 0u) << "its link record freed";
    EXPECT_EQ(load_u32(rdram, object + kind::previous_clock), 2600u);
}

TEST_F(Kind22, AWreckTimerDoesNotCountTheTimeAScenePlays) {
    in_state(3, first_timer);
    // Ten ticks short of 15000. The clocks stand at 2000 from SetUp, so the update at 2005 adds 5.
    store_u32(rdram, object + kind::state_time, 14990);
    EXPECT_EQ(update(2005), 0u) << "14995";
    store_u32(rdram, scene_active, 1);
    // The state time stands still here, but previous_clock moves along to 20000. If it stayed at
    // 2005, the first update after the scene would add 18000 ticks and free the object at once.
    for (uint32_t clock : {3000u, 9000u, 20000u}) {
        EXPECT_EQ(update(clock), 0u);
    }
    store_u32(rdram, scene_active, 0);
    EXPECT_EQ(update(20005), 0u) << "only the 5 ticks after the scene: 15000";
    EXPECT_EQ(load_u32(rdram, object + kind::state_time), 15000u);
    // The limit is exclusive: at exactly 15000 the object is kept, and one tick more ends it.
    EXPECT_EQ(update(20006), 2u) << "15001 frees";
}

TEST_F(Kind22, TheAttackFiresOnlyOnTheBearingAndStrictlyWithinTheFiringDistance) {
    place_enemy(60.0f);
    // The distance the record gets for this enemy, as the firing test sees it.
    call(func_80068440, {object, object + kind::record, 300});
    // Read back instead of assuming 60, because the equality case below needs the very float that
    // the routine compares.
    const float d = load_f32(rdram, object + kind::record);
    const uint16_t bearing = load_u16(rdram, object + kind::bearing);
    struct Case {
        const char* name;
        float firing;
        uint16_t heading, turn_step;
        bool fires;
    };
    // The next float above d fires and d itself does not, which pins the comparison to "less
    // than". The casts keep the headings in 16 bits, so one below a bearing of 0 becomes 0xFFFF.
    // In the last case bearing - 0x100 plus a step of 0x100 lands exactly on the bearing, so the
    // turn must come before the firing test.
    const Case cases[] = {
        {"on the bearing, nearer than the firing distance", std::nextafter(d, 1e9f), bearing, 0, true},
        {"exactly at the firing distance", d, bearing, 0, false},
        {"one unit off the bearing", 100.0f, static_cast<uint16_t>(bearing + 1), 0, false},
        {"one unit off the other way", 100.0f, static_cast<uint16_t>(bearing - 1), 0, false},
        {"turned onto the bearing by this step", 100.0f, static_cast<uint16_t>(bearing - 0x100), 0x100, true},
    };
    for (const Case& c : cases) {
        // Sounds are gathered from the whole log, so the 59 of an earlier case would otherwise
        // count for this one.
        log.clear();
        write_type(c.turn_step);
        store_f32(rdram, firing_distance, c.firing);
        store_u16(rdram, object + kind::heading, c.heading);
        store_f32(rdram, object + kind::position + 4, 9.0f);
        in_state(0, attack);
        EXPECT_EQ(call(func_80061EB4, {object}), 0u);
        // Read after the call, since the yaw must come from the turned heading and not from the
        // one the case put in.
        uint16_t heading = load_u16(rdram, object + kind::heading);
        EXPECT_EQ(state(), c.fires ? 4u : 1u) << c.name;
        EXPECT_EQ(routine(), c.fires ? firing : attack) << c.name;
        EXPECT_EQ(sounds(), c.fires ? std::vector<uint32_t>{59} : std::vector<uint32_t>{}) << c.name;
        EXPECT_EQ(yaw(), static_cast<float>(-(heading * 0.25))) << c.name;
        EXPECT_EQ(height(), ground) << c.name;
    }
}

TEST_F(Kind22, WithoutATargetInSightTheSearchIsInstalledUnlessInPlace) {
    struct Case {
        const char* name;
        bool enemy_behind;
        uint32_t state, routine;
        uint32_t state_after, routine_after;
    };
    // Installing the search sets state 0 and clears the state time. When it is already in place
    // nothing is written, so both state 5 and the time of 33 remain; a repeated install would
    // restart the search on each call.
    const Case cases[] = {
        {"no enemy: search in state 0", false, 1, attack, 0, search},
        {"an enemy outside the sight arc", true, 1, attack, 0, search},
        {"the search already in place keeps its state", false, 5, search, 5, search},
    };
    for (const Case& c : cases) {
        if (c.enemy_behind) {
            // At 50 units the enemy is well inside the firing distance of 100, so its direction is
            // what rules it out.
            place_enemy(-50.0f);
        } else {
            no_enemy();
        }
        in_state(c.state, c.routine);
        store_u32(rdram, object + kind::state_time, 33);
        store_f32(rdram, object + kind::position + 4, 9.0f);
        EXPECT_EQ(call(func_80061EB4, {object}), 0u);
        EXPECT_EQ(state(), c.state_after) << c.name;
        EXPECT_EQ(routine(), c.routine_after) << c.name;
        EXPECT_EQ(load_u32(rdram, object + kind::state_time), c.routine == search ? 33u : 0u) << c.name;
        EXPECT_EQ(height(), 9.0f) << c.name << ": the ground is only taken while aiming";
    }
}

TEST_F(Kind22, TheSearchSetsTheTurningFlagAndAttacksAtOnceWhenItFindsATarget) {
    no_enemy();
    in_state(0, search);
    EXPECT_EQ(call(func_80062084, {object}), 0u);
    EXPECT_EQ(load_u32(rdram, object + kind::flags) & turning, turning);
    EXPECT_EQ(routine(), search);

    // With a turn step of 0 the heading is still 0, so an enemy straight ahead is on the bearing
    // at once and, at 60, within the distance of 100.
    place_enemy(60.0f);
    EXPECT_EQ(call(func_80062084, {object}), 0u);
    EXPECT_EQ(state(), 4u) << "the attack ran in the same call and fired";
    EXPECT_EQ(routine(), firing);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{59});
}

TEST_F(Kind22, FiringWaitsForTheShotSignalAndHitsTheTargetOnce) {
    struct Case {
        const char* name;
        int16_t health, left;
        bool hit;
    };
    // Damage is 5: 20 becomes 15, while 3 would become -2 and is held at 0. A target already at 0
    // or below keeps both its health and its flags, so -4 is not raised to 0.
    const Case cases[] = {
        {"the type's damage", 20, 15, true},     {"damage above the health takes it to exactly 0", 3, 0, true},
        {"equal to the health", 5, 0, true},     {"a target at 0 is left alone", 0, 0, false},
        {"a target below 0 too", -4, -4, false},
    };
    for (const Case& c : cases) {
        place_enemy(60.0f, c.health);
        // A hit clears 0x04000000 and sets 0x08000000. The active bit and bit 0 are there to show
        // that the other flags are carried over.
        store_u32(rdram, enemy + unit::flags, active | 0x04000000 | 0x1);
        // Written by hand because the firing routine is called without the attack that precedes it
        // in play.
        store_u32(rdram, object + kind::target, enemy);
        in_state(4, firing);
        // Non-zero, yet it must not release the shot: a plain test for non-zero would fire here.
        store_u16(rdram, object + kind::shot_signal, 0xFFFE);
        EXPECT_EQ(call(func_80061E08, {object}), 0u);
        EXPECT_EQ(state(), 4u) << c.name << ": waiting";
        EXPECT_EQ(load_s16(rdram, enemy + unit::hit_points), c.health);

        store_u16(rdram, object + kind::shot_signal, 1);
        EXPECT_EQ(call(func_80061E08, {object}), 0u);
        // The object returns to aiming whether or not the shot did damage, so a dead target cannot
        // hold it in the firing state.
        EXPECT_EQ(state(), 1u) << c.name;
        EXPECT_EQ(routine(), attack) << c.name;
        EXPECT_EQ(load_s16(rdram, enemy + unit::hit_points), c.left) << c.name;
        EXPECT_EQ(load_u32(rdram, enemy + unit::flags), c.hit ? active | 0x08000000 | 0x1 : active | 0x04000000 | 0x1)
            << c.name;
    }
    // Without a target word the game would read address 0; here it only goes back to aiming.
    store_u32(rdram, object + kind::target, 0);
    in_state(4, firing);
    EXPECT_EQ(call(func_80061E08, {object}), 0u);
    EXPECT_EQ(state(), 1u);
}

TEST_F(Kind22, ThePatrolPursuesWithType16AttacksWithOthersAndElseFollowsItsPath) {
    place_enemy(60.0f);
    write_type(0, 16);
    // The patrol chooses by this type word in the object: with the same enemy in the same place,
    // 16 leads to pursuit and 3 to the attack.
    store_u32(rdram, object + 0x38, 16);
    in_state(2, 0x800623E4);
    EXPECT_EQ(call(func_800623E4, {object}), 0u);
    EXPECT_EQ(state(), 7u);
    EXPECT_EQ(routine(), pursuit);

    store_u32(rdram, object + 0x38, type);
    in_state(2, 0x800623E4);
    EXPECT_EQ(call(func_800623E4, {object}), 0u);
    EXPECT_EQ(state(), 4u) << "attacked at once, on the bearing and within the firing distance";

    no_enemy();
    in_state(2, 0x800623E4);
    // A heading other than 0 is needed, since 0 gives the same yaw with every factor. Here 4096 *
    // 2.5 gives -10240.
    store_u16(rdram, object + kind::heading, 0x1000);
    EXPECT_EQ(call(func_800623E4, {object}), 0u);
    EXPECT_EQ(state(), 2u);
    EXPECT_EQ(yaw(), static_cast<float>(-(0x1000 * 2.5))) << "the third path routine's yaw";
    EXPECT_EQ(height(), ground);
}

// A path of two points to the object's right (+x): heading 0x4000 from the origin looks at them.
class Kind22Paths : public Kind22 {
protected:
    void SetUp() override {
        Kind22::SetUp();
        // The path record holds the address of its points and then their number. Each point is
        // three floats, 12 bytes, which gives (50, 0, 0) and (100, 0, 0).
        store_u32(rdram, path, path_points);
        store_u32(rdram, path + 4, 2);
        for (uint32_t k = 0; k < 2; ++k) {
            store_f32(rdram, path_points + 12 * k, 50.0f + 50.0f * k);
            store_f32(rdram, path_points + 12 * k + 4, 0.0f);
            store_f32(rdram, path_points + 12 * k + 8, 0.0f);
        }
        store_u32(rdram, link + 0x08, path);
        store_u8(rdram, link + 0x9F, 0);
        write_type(0x100);
        store_u16(rdram, object + kind::heading, 0);
        store_f32(rdram, object + 0x30, 1.0f);  // speed
        store_f32(rdram, object + 0x34, 0.5f);  // acceleration
        // Four ticks pass per call. At the type's speed of 2.0 that is a step of 8 units.
        store_u32(rdram, object + kind::previous_clock, 2000);
        store_u32(rdram, object + kind::clock, 2004);
    }
};

TEST_F(Kind22Paths, TheGroundPathRoutinesTurnFirstStandOnTheGroundAndTakeTheirOwnYaw) {
    struct Case {
        recomp_func_t* routine;
        double factor;
    };
    for (Case c : {Case{func_800620FC, 0.5}, Case{func_800621F4, 1.5}, Case{func_800622EC, 2.5}}) {
        // Heading and position are reset because the routine before has turned and moved the
        // object. From heading 0 one step gives 256, so the expected yaws are -128, -384 and -640.
        store_u16(rdram, object + kind::heading, 0);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, object + kind::position + 4 * axis, 0.0f);
        }
        EXPECT_EQ(call(c.routine, {object}), 0u);
        uint16_t heading = load_u16(rdram, object + kind::heading);
        EXPECT_EQ(heading, 0x100u) << "turned by the type's step first";
        EXPECT_EQ(yaw(), static_cast<float>(-(heading * c.factor)));
        EXPECT_EQ(height(), ground);
    }
}

TEST_F(Kind22Paths, ContactWithAPlayersUnitDestroysTheObjectWhichKeepsFollowingItsPath) {
    // Entry 4 of the level's group entries is the object's (state 1).
    store_u16(rdram, object + kind::id, 4);
    store_u32(rdram, entries + 0x00, 1);
    // Matches the id given to the object above, which ties this entry to it.
    store_u32(rdram, entries + 0x08, 4);
    store_u32(rdram, entries + 0x18, 0x40000000 | 0x123);
    // Entries are 60 bytes long, so this is the first word of the next one.
    store_u32(rdram, entries + 60, 0);
    // Player 1's unit's box, round (10, 0, 0) or far away.
    constexpr uint32_t second_player = 0x80545000;
    // The touching unit belongs to the second player while the first player's stays far away, so a
    // search that stopped at the first player would miss the contact.
    store_u32(rdram, player_count, 2);
    store_u32(rdram, player_objects, player_object);
    store_u32(rdram, player_objects + 4, second_player);
    units::write_unit(rdram, {.address = 0x80546000, .slot = 3});
    units::write_unit(rdram, {.address = enemy, .slot = 4});
    store_u32(rdram, player_object + 0x18, 0x80546000);
    store_u32(rdram, second_player + 0x18, enemy);
    // A box 40 wide: the object's next step (8) stays inside it.
    auto box = [&](uint32_t slot, float centre_x) {
        // Lowest corner first, then the highest. The height range of -5 to 10 takes in the ground
        // at 4.5, so x alone decides whether the object is touched.
        const float b[6] = {centre_x - 20.0f, -5.0f, -5.0f, centre_x + 20.0f, 10.0f, 5.0f};
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, units::anim_record(slot) + 0x2C + 4 * k, b[k]);
        }
    };
    box(3, 1000.0f);
    box(4, 1000.0f);

    EXPECT_EQ(call(func_80061B2C, {object}), 0u);
    uint16_t heading = load_u16(rdram, object + kind::heading);
    // Turned the full quarter in one call although the type's step is 0x100, unlike the ground
    // path routines tested above.
    EXPECT_EQ(heading, 0x4000u) << "snapped toward the next point";
    EXPECT_GT(load_f32(rdram, object + kind::position), 0.0f) << "and moved along it at once";
    EXPECT_EQ(height(), ground);
    EXPECT_EQ(load_s16(rdram, object + kind::hit_points), 10) << "no unit touches it";

    // Centred on the object after its first step: at x = 8 the box runs from -12 to 28, and the
    // next step to 16 is still inside. The contact is therefore found whether it is tested before
    // or after the move.
    box(4, load_f32(rdram, object + kind::position));
    EXPECT_EQ(call(func_80061B2C, {object}), 0u);
    EXPECT_EQ(load_s16(rdram, object + kind::hit_points), 0);
    // The top bits change from 0x40000000 to 0x80000000, and the low bits 0x123 must come through
    // untouched.
    EXPECT_EQ(load_u32(rdram, entries + 0x18), 0x80000000u | 0x123) << "its entry destroyed";

    float x = load_f32(rdram, object + kind::position);
    // The routine is called directly, so the test moves the clocks on itself, again by 4 ticks.
    store_u32(rdram, object + kind::clock, 2008);
    store_u32(rdram, object + kind::previous_clock, 2004);
    EXPECT_EQ(call(func_80061B2C, {object}), 0u);
    EXPECT_GT(load_f32(rdram, object + kind::position), x) << "a destroyed object follows its path on";
}

TEST_F(Kind22, RoutinesReachedThroughDataAreFoundByTheLookup) {
    // Objects hold these routines as plain addresses, as state_routine does, so an address absent
    // from the lookup would fail when the game jumps to it and not at build time. A routine newly
    // reached this way belongs in this list.
    const std::vector<std::pair<uint32_t, recomp_func_t*>> routines = {
        {0x80061B2C, func_80061B2C}, {0x80061CC8, func_80061CC8}, {0x80061D54, func_80061D54},
        {0x80061E08, func_80061E08}, {0x80061EB4, func_80061EB4}, {0x80062070, func_80062070},
        {0x80062084, func_80062084}, {0x800620FC, func_800620FC}, {0x800621F4, func_800621F4},
        {0x800622EC, func_800622EC}, {0x800623E4, func_800623E4}, {0x80062454, func_80062454},
        {0x80062490, func_80062490}, {0x800624B4, func_800624B4}, {0x800624D8, func_800624D8},
        {0x800624FC, func_800624FC}, {0x8006258C, func_8006258C}, {0x800625C8, func_800625C8},
        {0x80064D7C, func_80064D7C}, {0x80064E30, func_80064E30}, {0x80064F78, func_80064F78},
        {0x8006505C, func_8006505C}};
    for (const auto& [address, routine] : routines) {
        EXPECT_EQ(recomp::overlays::get_function(address), routine) << std::hex << address;
    }
}

}  // namespace

}  // namespace kind_22_test
