// The behaviour routines of the units over the real search, sight test, animation setter, turn,
// random numbers and fire gate: the sentry's pauses, the guard's and the path walkers' switch to
// attack, the notice of a noise, the attacker's stance table, the followers, the routine of a
// player's unit with its command handler and auto-targeting, and units without a link record.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/overlays.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace unit_behaviour_test {

namespace {

using namespace recomp;
namespace units = generated_test::units;
using generated_test::test_routine_base;

// Radians per heading unit, with 65536 units to a full turn. One turn step of 768 units is about
// 0.0736 radians.
constexpr double heading_scale = 2.0 * std::numbers::pi / 65536.0;

// Unit object fields.
namespace unit {
// record and distance are the same word, 0x60, so writing one replaces the other. The direction is
// kept twice: heading holds it as a 16-bit number and heading_float as radians.
constexpr uint32_t heading_float = 0x1C, clock = 0x2C, animation = 0x30, state = 0x34, flags = 0x38, heading = 0x3C,
                   weapon = 0x50, behaviour = 0x54, record = 0x60, distance = 0x60, bearing = 0x64, target = 0x6C,
                   team = 0x78, side = 0x8C, path = 0x7C, waypoint = 0x89;
}
// Link record fields.
namespace link {
// selectors packs a mode and two row and column pairs into one word; set_selectors below shows the
// layout. noticed_point is the x of three consecutive floats.
constexpr uint32_t selectors = 0x00, followed = 0x64, reference = 0x68, reference_kind = 0x6C, noticed_point = 0x88,
                   countdown = 0x94, notice_timer = 0x98, flags = 0x9C;
}
// This bit belongs to the link record's flags, while the three masks after it belong to the flags
// of the unit object. Both structures have a field called flags, at 0x9C and 0x38.
constexpr uint32_t notice_pending = 0x2000;
constexpr uint32_t active = 0x10000000;
constexpr uint32_t hit_request = 0x08000000;
constexpr uint32_t player_steered = 0x80000000;

// The game's words.
constexpr uint32_t level_clock = 0x80141CAC;
// Read as a float, unlike the level clock before it, which is a whole number.
constexpr uint32_t frame_elapsed = 0x80141CB0;
constexpr uint32_t world_cell_table = 0x8010149C;
// A table of routine addresses with 5 columns per row, so a row takes 20 bytes. A unit's behaviour
// is chosen from it by row and column.
constexpr uint32_t unit_kind_params = 0x800AF528;
constexpr uint32_t unit_command_table = 0x800ABE40;
constexpr uint32_t anim_def_table = 0x800AF11C;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t auto_targeting = 0x8015FCC4;
constexpr uint32_t menu_page_table = 0x800AA688, menu_page = 0x80159684;
constexpr uint32_t skill_setting = 0x800A7294;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t weapon_fire_routines = 0x800B0C38;
// The generator's state is two words long, so saving or restoring it has to cover both.
constexpr uint32_t random_state = 0x800A8658, integer_random_scale = 0x80098FF8;
// The real address of func_80057A7C. The attacker installs it directly, whereas the other switches
// install an address read from unit_kind_params, which holds test addresses here.
constexpr uint32_t guard_routine = 0x80057A7C;

// Test data.
constexpr uint32_t seeker = 0x80500000;
constexpr uint32_t enemy = 0x80500200;
constexpr uint32_t weapon = 0x80510000;
constexpr uint32_t descriptor = 0x80511000;
constexpr uint32_t animations = 0x80520000;
constexpr uint32_t type_record = 0x80521000;
constexpr uint32_t player_object = 0x80530000;
constexpr uint32_t control = player_object + 0x100;
constexpr uint32_t camera = player_object + 0x200;
constexpr uint32_t menu_record = player_object + 0x300;
// Has to be the record that belongs to slot 0, because the seeker is written with that slot and
// this link.
constexpr uint32_t seeker_link = 0x801609A8;  // link record 0

// Test routines, reached through the function lookup: every cell of unit_kind_params holds its
// own address (row r, column c at kind_cell(r, c)), the fire routine and the command handler
// record their calls.
constexpr uint32_t kind_cell(uint32_t row, uint32_t column) {
    // Gives each cell an address of its own, 0x10 apart, so the value found in a unit's behaviour
    // word tells which cell was read. Cell (4, 1) is number 21 and lies at the base + 0x1150.
    return test_routine_base + 0x1000 + 0x10 * (5 * row + column);
}
// Both recording routines lie below the base + 0x1000, where the cells begin, so no cell can share
// their address.
constexpr uint32_t fire_routine = test_routine_base + 0x100;
constexpr uint32_t command_handler = test_routine_base + 0x110;
// The recording routines are plain functions without access to the fixture, so their logs live at
// namespace scope. SetUp clears them because they outlive a test.
std::vector<uint32_t> fired;
std::vector<std::vector<uint32_t>> handled;
void record_fire(uint8_t* rdram, recomp_context* ctx) {
    fired.push_back(argument(rdram, ctx, 0));
}
void record_command(uint8_t* rdram, recomp_context* ctx) {
    handled.push_back({argument(rdram, ctx, 0), argument(rdram, ctx, 1)});
}
// Does nothing: the cells just have to be addresses that the lookup can resolve, and what is
// checked is which one was installed.
void kind_routine(uint8_t*, recomp_context*) {}

class UnitBehaviour : public test_support::ConsoleTest {
protected:
    // Several tests call this again for each case, so it has to put back whatever a run can
    // change: the unit, its link flags, the weapon and the logs. The enemy is not among the listed
    // units until place_enemy adds it.
    void SetUp() override {
        ConsoleTest::SetUp();
        std::vector<generated_test::TestRoutine> routines = {{fire_routine, record_fire},
                                                             {command_handler, record_command}};
        for (uint32_t row = 0; row < 16; ++row) {
            for (uint32_t column = 0; column < 5; ++column) {
                // All 16 rows of the table get an address, but just the first 8 rows, 40 cells,
                // are registered with the lookup.
                store_u32(rdram, unit_kind_params + 20 * row + 4 * column, kind_cell(row, column));
                if (row < 8)
                    routines.push_back({kind_cell(row, column), kind_routine});
            }
        }
        // Installed in one go, once the list holds the two recording routines and the registered
        // cells.
        generated_test::install_function_map(routines);
        fired.clear();
        handled.clear();
        math_data::plant(rdram);
        for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
            // Both weights of a pair are 0.5, so an interpolation gives the same mix whichever
            // pair its input selects.
            store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
            store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
        }
        plant_constants();
        // Covers the animations the tests expect to see set, besides 20, which the seeker starts
        // with. An expected animation has to be added here before a test can use it.
        units::plant_animations(rdram, animations, {6, 20, 47, 70, 84, 101, 102, 105, 121}, 0);
        // The enemy is placed 100 away, well inside this sight range.
        units::write_unit_type(rdram, 0, type_record, {.sight_range = 500});
        store_u32(rdram, level_clock, 12345);
        store_f32(rdram, frame_elapsed, 16.0f);
        store_u32(rdram, world_cell_table, 0);  // no level geometry blocks a sight

        // Animation 20 is the starting value, so a test that expects 20 states that the routine
        // set no other animation.
        units::write_unit(rdram, {.address = seeker, .slot = 0, .animation = 20, .flags = active, .link = seeker_link});
        store_u32(rdram, seeker + unit::team, 5);
        store_u8(rdram, seeker + unit::side, 7);
        // A starting address that marks an untouched behaviour word: tests expecting 0x8005FFF0
        // afterwards show that no other routine was installed.
        store_u32(rdram, seeker + unit::behaviour, 0x8005FFF0);
        // An unrelated bit that has to survive when the notice bit is set and cleared.
        store_u32(rdram, seeker_link + link::flags, 0x400);
        set_box(0, 0.0f, 0.0f);
        plant_weapon();
        units::list_active_units(rdram, {seeker});
        plant_player();
        plant_path();
    }

    // A path of two points ahead of the seeker; it heads for the first, 50 away.
    void plant_path() {
        // The path record holds the address of its points and their number. A point is three
        // floats, 12 bytes, so these stores give (0, 0, -50) and (50, 0, -50); the coordinates not
        // written rely on memory being 0.
        constexpr uint32_t path = 0x80540000, points = 0x80540100;
        store_u32(rdram, path, points);
        store_u32(rdram, path + 4, 2);
        store_f32(rdram, points + 8, -50.0f);
        store_f32(rdram, points + 12, 50.0f);
        store_f32(rdram, points + 20, -50.0f);
        store_f64(rdram, 0x80099E48, 1.0);
        store_f64(rdram, 0x80099E50, heading_scale);
        store_u32(rdram, seeker + unit::path, path);
    }

    // The routines load their numeric constants from fixed addresses, so the constants have to be
    // in memory before any routine runs. The distance limits among them decide the attacker cases
    // further down.
    void plant_constants() {
        store_f32(rdram, 0x80099E18, 2.0f);    // zero distance substitute
        store_f32(rdram, 0x80099E1C, 0.5f);    // eye fraction
        store_f32(rdram, 0x80099E20, 1.0f);    // eye drop
        // Far above any distance in these tests, so the first enemy that qualifies is nearer than
        // the starting best and gets chosen.
        store_f32(rdram, 0x80099ED8, 1.0e6f);  // the search's starting best distance
        store_f32(rdram, 0x80099EDC, 1.0e6f);
        store_f32(rdram, 0x80099F20, 0.25f);  // aim fraction
        store_f64(rdram, 0x80099EE0, 1.0);
        store_f64(rdram, 0x80099EE8, -1.0);
        // Two groups of three doubles that turn radians into heading units: first to degrees, then
        // to 65536ths of a turn. A right angle goes from pi/2 to 90 and then to 16384; the third
        // value is a whole turn.
        for (uint32_t base : {0x80099EF0u, 0x80099F08u}) {
            store_f64(rdram, base, 180.0 / std::numbers::pi);
            store_f64(rdram, base + 8, 65536.0 / 360.0);
            store_f64(rdram, base + 16, 65536.0);
        }
        for (uint32_t d : {0x80099E28u, 0x80099E38u, 0x80099E58u, 0x80099E68u, 0x8009A068u}) {
            store_f64(rdram, d, heading_scale);
        }
        for (uint32_t f : {0x80099E30u, 0x80099E40u, 0x80099E60u, 0x80099E64u}) {
            store_f32(rdram, f, 2147483648.0f);
        }
        // These five limits are what the distances in the attacker's table are chosen around, so
        // changing one here means changing the cases as well.
        store_f32(rdram, 0x80099EB8, 5.0f);   // state 9: stand within
        store_f32(rdram, 0x80099EBC, 50.0f);  // state 9: fire within
        store_f32(rdram, 0x80099EC0, 10.0f);  // state 8: stand within
        store_f32(rdram, 0x80099EC4, 40.0f);  // state 8: aim beyond
        store_f32(rdram, 0x80099EC8, 30.0f);  // state 5: approach beyond
        // This is 2^-30, a power of two that a float holds exactly, so the scale itself adds no
        // rounding.
        store_f32(rdram, integer_random_scale, 1.0f / 1073741824.0f);
    }

    // Six floats, lower corner first and then upper: a box 2 wide and 10 high, standing on y = 0.
    // For the enemy at z = -100 they are -1, 0, -101, 1, 10, -99.
    void set_box(uint32_t slot, float x, float z) {
        uint32_t box = units::anim_record(slot) + 0x2C;
        const float corners[6] = {x - 1.0f, 0.0f, z - 1.0f, x + 1.0f, 10.0f, z + 1.0f};
        for (uint32_t k = 0; k < 6; ++k) {
            store_f32(rdram, box + 4 * k, corners[k]);
        }
    }

    // An enemy 100 ahead of the seeker (heading 0 looks along -z).
    void place_enemy(uint32_t state = 0) {
        // The enemy's team and side both differ from the seeker's 5 and 7, which makes it a
        // target. It gets no link record.
        units::write_unit(rdram, {.address = enemy, .slot = 1, .position = {0.0f, 0.0f, -100.0f}, .flags = active});
        store_u32(rdram, enemy + unit::team, 9);
        store_u8(rdram, enemy + unit::side, 0xFF);
        store_u32(rdram, enemy + unit::state, state);
        // The box is stored separately from the position and has to be moved with it, or the two
        // would place the enemy differently.
        set_box(1, 0.0f, -100.0f);
        // SetUp listed the seeker alone. Without listing both again, a search would not come
        // across the enemy.
        units::list_active_units(rdram, {seeker, enemy});
    }

    // A weapon of type 4 whose fire gate runs the recording fire routine.
    void plant_weapon() {
        // The fire routine is reached in steps: the weapon's type 4 selects the descriptor, the
        // descriptor's word at 0x08 is 1, and entry 1 of weapon_fire_routines holds the recording
        // routine.
        store_u32(rdram, skill_setting, 2);
        store_u32(rdram, weapon + 0x38, 4);
        // Bits 22 and 23 hold the trigger state, here 2. The low bits 0x1234 are there to show
        // that a change of the state leaves the rest of the word alone.
        store_u32(rdram, weapon + 0x50, 0x00800000 | 0x1234);
        store_u32(rdram, weapon + 0x28, 1100);
        store_u32(rdram, weapon + 0x48, 1000);
        store_u32(rdram, weapon_descriptors + 4 * 4, descriptor);
        store_u32(rdram, descriptor + 0x08, 1);
        for (uint32_t shooter = 0; shooter < 4; ++shooter) {
            store_u32(rdram, descriptor + 0x24 + 4 * shooter, 50);
        }
        store_u32(rdram, weapon_fire_routines + 4, fire_routine);
    }
    void hold_weapon() {
        // plant_weapon prepares the weapon but gives it to nobody. Until this is called the seeker
        // is unarmed, which some cases rely on.
        store_u32(rdram, seeker + unit::weapon, weapon);
    }

    // Player 1's object, its control record (command 3), camera (mode 0) and the closed menu.
    void plant_player() {
        // Entry 1 of the table, since the entries are indexed by player number. The player object
        // then points to its control record and its camera.
        store_u32(rdram, player_objects + 4, player_object);
        store_u32(rdram, player_object + 0x1C, control);
        store_u32(rdram, player_object + 0x20, camera);
        store_u32(rdram, control + 0x20, 3);
        // Page 2 selects the third entry of the page table, at offset 8. The menu counts as closed
        // while the first word of that record is 0.
        store_u32(rdram, menu_page, 2);
        store_u32(rdram, menu_page_table + 8, menu_record);
        // Needs plant_animations to have run, because it loads the definition's address from the
        // table. The definition of animation 20 names command row 1, so with command 3 the handler
        // is found at 52 * 1 + 4 * 3 = 64 bytes into the command table.
        store_u32(rdram, load_u32(rdram, anim_def_table + 4 * 20) + 0x04, 1);  // the animations' command row
        store_u32(rdram, unit_command_table + 52 * 1 + 4 * 3, command_handler);
    }

    uint32_t run(recomp_func_t* routine) {
        return call(routine, {seeker});
    }
    uint32_t animation() const {
        return load_u32(rdram, seeker + unit::animation);
    }
    uint32_t behaviour() const {
        return load_u32(rdram, seeker + unit::behaviour);
    }
    uint32_t link_flags() const {
        return load_u32(rdram, seeker_link + link::flags);
    }
    // Packs a 2-bit mode at the top and four 4-bit numbers below it. (0, 2, 4, 2, 3) gives
    // 0x0908C000. Nothing is masked, so a row or column above 15 would spill into its neighbour.
    void set_selectors(uint32_t mode, uint32_t current_row, uint32_t current_column, uint32_t mode_0_row,
                       uint32_t mode_0_column) {
        store_u32(rdram, seeker_link + link::selectors,
                  mode << 30 | current_row << 26 | current_column << 22 | mode_0_row << 18 | mode_0_column << 14);
    }
    void set_notice() {
        // Adds the bit to the flags already there and leaves the notice timer as it is. y and z of
        // the point stay 0, level with the seeker.
        store_u32(rdram, seeker_link + link::flags, link_flags() | notice_pending);
        // A noise straight to the seeker's right (+x): the turn toward it is one step of 768.
        store_f32(rdram, seeker_link + link::noticed_point, 100.0f);
    }
};

// --- the sentries ----------------------------------------------------------------------------------

TEST_F(UnitBehaviour, AHitSentryPausesFor2000PlusARandomPartAndCrouchesByState) {
    struct Case {
        uint32_t state;
        uint32_t animation_after;
    };
    // States 17 and 25 lead to animation 102, 18 and 5 to 84. State 9 has no crouch: the unit
    // keeps animation 20 but pauses all the same.
    const Case cases[] = {{17, 102}, {18, 84}, {25, 102}, {5, 84}, {9, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SetUp();
        store_u32(rdram, seeker + unit::flags, active | hit_request);
        store_u32(rdram, seeker + unit::state, c.state);
        // The random part the generator gives next, from a state of the case's own.
        store_u32(rdram, random_state + 4, 0x12345678u * (c.state + 1));
        // Drawing the number in advance moves the generator on. Putting both words back lets the
        // sentry draw the same number, so the exact length of its pause can be predicted.
        uint32_t saved[2] = {load_u32(rdram, random_state), load_u32(rdram, random_state + 4)};
        uint32_t random_part = call(func_800417D4, {3000});
        store_u32(rdram, random_state, saved[0]);
        store_u32(rdram, random_state + 4, saved[1]);
        ASSERT_LT(random_part, 3000u);
        EXPECT_EQ(run(func_800577C4), 1u);
        // With a random part below 3000, the pause lasts between 2000 and 4999 ticks.
        EXPECT_EQ(load_u32(rdram, seeker_link + link::countdown), 2000 + random_part);
        EXPECT_EQ(animation(), c.animation_after);
    }
}

TEST_F(UnitBehaviour, ASentryWithoutAHitRequestNeverPausesAndAPausingSentryStillFires) {
    place_enemy();
    hold_weapon();
    for (int frame = 0; frame < 3; ++frame) {
        run(func_800577C4);
        // Without a hit request the countdown stays at 0 even though an enemy is in sight and
        // being fired at.
        EXPECT_EQ(load_u32(rdram, seeker_link + link::countdown), 0u);
    }
    EXPECT_EQ(fired.size(), 3u) << "it looks and fires every frame";
    fired.clear();
    store_u32(rdram, seeker + unit::flags, active | hit_request);
    // The pause is already running when the hit request is there, so the routine takes one frame
    // of 16 off, down to 984, and does not start a new pause of 2000 or more.
    store_u32(rdram, seeker_link + link::countdown, 1000);
    run(func_800577C4);
    EXPECT_EQ(load_u32(rdram, seeker_link + link::countdown), 1000u - 16u);
    EXPECT_EQ(fired, std::vector<uint32_t>{weapon}) << "during the pause";
}

TEST_F(UnitBehaviour, APauseEndingExactlyAtZeroPlaysNothingWhileAnOvershootRises) {
    struct Case {
        const char* name;
        uint32_t countdown;
        uint32_t state;
        uint32_t animation_after;
    };
    // A frame takes 16 ticks. From 16 the countdown lands on 0 and nothing is played; from 10 it
    // would reach -6, is held at 0, and the unit rises by animation 101 or 121 according to its
    // state. State 5 has no rising animation, and from 17 one tick remains.
    const Case cases[] = {
        {"exactly 0, state 17", 16, 17, 20},  {"exactly 0, state 22", 16, 22, 20}, {"overshoot, state 17", 10, 17, 101},
        {"overshoot, state 22", 10, 22, 121}, {"overshoot, state 5", 10, 5, 20},   {"still running", 17, 17, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u32(rdram, seeker_link + link::countdown, c.countdown);
        store_u32(rdram, seeker + unit::state, c.state);
        EXPECT_EQ(run(func_800577C4), 0u);
        EXPECT_EQ(load_u32(rdram, seeker_link + link::countdown), c.countdown > 16 ? c.countdown - 16 : 0u);
        EXPECT_EQ(animation(), c.animation_after);
    }
}

TEST_F(UnitBehaviour, TheSentryFiresAtWhatItSeesAndOnlyTurnsTowardANoise) {
    hold_weapon();
    set_notice();
    EXPECT_EQ(run(func_80057934), 0u);
    // The noise lies a quarter turn away, 16384 units, but one call turns by no more than 768.
    EXPECT_EQ(load_u16(rdram, seeker + unit::heading), 768u) << "one turn step toward the noise";
    EXPECT_EQ(animation(), 20u) << "no animation change";
    EXPECT_EQ(load_u32(rdram, seeker_link + link::notice_timer), 0u) << "no timer step";
    EXPECT_TRUE(fired.empty());
    place_enemy();
    // The first call turned the seeker away, so it is made to face the enemy again. The notice is
    // still pending, and the enemy in sight takes precedence over it.
    store_u16(rdram, seeker + unit::heading, 0);
    EXPECT_EQ(run(func_80057934), 1u);
    EXPECT_EQ(fired, std::vector<uint32_t>{weapon});
}

// --- switching to attack ------------------------------------------------------------------------------

TEST_F(UnitBehaviour, SeeingAnEnemyTheGuardAndTheEngagingWalkerSwitchToRowFour) {
    struct Case {
        const char* name;
        recomp_func_t* routine;
        uint32_t installed;
        uint32_t animation_after;
    };
    // Both routines install a cell of row 4 but choose the column differently: the guard uses
    // column 1 whatever its selectors say, the walker takes the mode-0 column, 3.
    const Case cases[] = {
        {"the guard: column 1, aiming", func_80057A7C, kind_cell(4, 1), 70},
        {"the engaging walker: its mode-0 column", func_80057D80, kind_cell(4, 3), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        place_enemy();
        // The mode-0 column 3 differs from the current column 4 and from the guard's 1, so the
        // installed address tells which of them was used.
        set_selectors(0, 2, 4, 2, 3);
        set_notice();
        EXPECT_EQ(run(c.routine), 1u);
        EXPECT_EQ(behaviour(), c.installed);
        EXPECT_EQ(animation(), c.animation_after);
        EXPECT_EQ(load_u32(rdram, seeker_link + link::followed), enemy);
        EXPECT_EQ(link_flags() & notice_pending, 0u) << "the notice ends";
        // The two are compared with each other because the search writes the bearing itself; the
        // seeker has to face exactly that way after a single call.
        EXPECT_EQ(load_u16(rdram, seeker + unit::heading), load_u16(rdram, seeker + unit::bearing)) << "turned onto it";
    }
}

TEST_F(UnitBehaviour, ADyingGuardNeitherLooksNorAnswersANotice) {
    // In state 26 the routine returns 0 before doing anything with the notice: its bit, its timer
    // of 100 and the heading all stay as they were.
    store_u32(rdram, seeker + unit::state, 26);
    set_notice();
    store_u32(rdram, seeker_link + link::notice_timer, 100);
    EXPECT_EQ(run(func_80057A7C), 0u);
    EXPECT_EQ(link_flags() & notice_pending, notice_pending);
    EXPECT_EQ(load_u32(rdram, seeker_link + link::notice_timer), 100u);
    EXPECT_EQ(load_u16(rdram, seeker + unit::heading), 0u);
}

TEST_F(UnitBehaviour, ANoticeLastsUntil4000TicksHavePassed) {
    set_notice();
    // Long frames reach the limit quickly: the timer shows 1000, 2000 and 3000, and the fourth
    // frame brings it to 4000, which ends the notice and puts it back to 0. By then the unit has
    // turned 3072 units, still short of the 16384 to the noise, so it turns in each frame.
    store_f32(rdram, frame_elapsed, 1000.0f);
    for (uint32_t frame = 1; frame <= 4; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(run(func_80057A7C), 0u);
        EXPECT_EQ(animation(), 6u) << "it stands";
        EXPECT_EQ(load_u16(rdram, seeker + unit::heading), 768u * frame) << "turning toward the noise";
        bool running = frame < 4;
        EXPECT_EQ(link_flags() & notice_pending, running ? notice_pending : 0u);
        EXPECT_EQ(load_u32(rdram, seeker_link + link::notice_timer), running ? 1000u * frame : 0u);
    }
}

TEST_F(UnitBehaviour, PathWalkersAnswerANoticeOrFollowTheirPath) {
    // Set once for the whole table, since this loop does not call SetUp again and no case changes
    // the rows and columns it relies on.
    set_selectors(0, 2, 4, 2, 3);
    struct Case {
        const char* name;
        recomp_func_t* routine;
        bool notice;
        uint32_t result;
        uint32_t installed;
        uint32_t animation_after;
    };
    // With a notice both walkers stop in animation 6, return 1 and keep their behaviour. Without
    // one both walk on in animation 47 and return 0, but the firing walker also installs row 5
    // with the mode-0 column, 3.
    const Case cases[] = {
        {"the engaging walker with a notice", func_80057D80, true, 1, 0x8005FFF0, 6},
        {"the firing walker with a notice", func_80057F50, true, 1, 0x8005FFF0, 6},
        {"the engaging walker walks on", func_80057D80, false, 0, 0x8005FFF0, 47},
        {"the firing walker goes back to row 5, mode-0 column", func_80057F50, false, 0, kind_cell(5, 3), 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The behaviour, animation and link flags are put back by hand, since the previous case
        // may have changed them.
        store_u32(rdram, seeker + unit::behaviour, 0x8005FFF0);
        store_u32(rdram, seeker + unit::animation, 20);
        store_u32(rdram, seeker_link + link::flags, 0x400);
        if (c.notice) {
            set_notice();
        }
        EXPECT_EQ(run(c.routine), c.result);
        EXPECT_EQ(behaviour(), c.installed);
        EXPECT_EQ(animation(), c.animation_after);
    }
}

// --- the attacker --------------------------------------------------------------------------------

TEST_F(UnitBehaviour, AnAttackerThatLostItsTargetStandsAndGuardsAgain) {
    // A target of 0 means that nothing is being attacked. The routine then returns 0, unlike the
    // cases of the next test, where a target is set and it returns 1.
    store_u32(rdram, seeker + unit::target, 0);
    EXPECT_EQ(run(func_800581A0), 0u);
    EXPECT_EQ(animation(), 6u);
    EXPECT_EQ(behaviour(), guard_routine);
}

TEST_F(UnitBehaviour, TheAttackerActsByStateAndDistance) {
    struct Case {
        const char* name;
        uint32_t state;
        float distance;
        uint32_t target_state;
        bool holds;
        uint32_t animation_after;
        bool fires;
        // Kept apart from fires because calling the fire routine and changing the weapon's trigger
        // state are separate effects. They differ in one case: state 8 with a dead target.
        bool trigger_set;
    };
    // The distances test both sides of the planted limits. State 5 approaches at 31 and fires at
    // 30; state 8 stands at 10, fires at 20 and aims at 40; state 9 stands at 5, fires at 50 and
    // does nothing at 51. States 17 and 22 fire even at 500, and state 17 does so at a dead
    // target.
    const Case cases[] = {
        {"5, far: approach", 5, 31, 0, true, 47, false, false},
        {"5, near: fire", 5, 30, 0, true, 20, true, true},
        {"5, near, dead target", 5, 30, 27, true, 20, false, false},
        {"8, close: stand", 8, 10, 0, true, 6, false, false},
        {"8, far: aim", 8, 40, 0, true, 70, false, false},
        {"8, between: fire", 8, 20, 0, true, 20, true, true},
        {"8, between, dead target: the gate runs, the trigger stays", 8, 20, 27, true, 20, true, false},
        {"8, between, no weapon", 8, 20, 0, false, 20, false, false},
        {"9, close: stand", 9, 5, 0, true, 6, false, false},
        {"9, in range: fire", 9, 50, 0, true, 20, true, true},
        {"9, in range, dead target", 9, 50, 27, true, 20, false, false},
        {"9, out of range", 9, 51, 0, true, 20, false, false},
        {"17: fire", 17, 500, 27, true, 20, true, true},
        {"22: fire", 22, 500, 0, true, 20, true, true},
        {"12: nothing", 12, 20, 0, true, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        place_enemy(c.target_state);
        if (c.holds) {
            hold_weapon();
        }
        store_u32(rdram, seeker + unit::target, enemy);
        // The routine works from the stored distance and bearing, not from the positions: the
        // enemy stands 100 away in all these cases.
        store_f32(rdram, seeker + unit::distance, c.distance);
        // 0x1000 is 4096 units, more than one step, so the heading must stop at 768 instead of
        // jumping to the bearing.
        store_u16(rdram, seeker + unit::bearing, 0x1000);
        store_u32(rdram, seeker + unit::state, c.state);
        EXPECT_EQ(run(func_800581A0), 1u);
        EXPECT_EQ(load_u16(rdram, seeker + unit::heading), 768u) << "turned toward the bearing";
        EXPECT_FLOAT_EQ(load_f32(rdram, seeker + unit::heading_float), static_cast<float>(768 * heading_scale));
        EXPECT_EQ(animation(), c.animation_after);
        EXPECT_EQ(fired, c.fires ? std::vector<uint32_t>{weapon} : std::vector<uint32_t>{});
        // Firing changes the trigger state from 2 to 1 and must leave the low bits 0x1234 as they
        // were.
        EXPECT_EQ(load_u32(rdram, weapon + 0x50), c.trigger_set ? 0x00400000u | 0x1234 : 0x00800000u | 0x1234);
    }
}

// --- the followers ---------------------------------------------------------------------------------

TEST_F(UnitBehaviour, ARememberedObjectResolvesByIdAndIsFollowed) {
    place_enemy();
    // The id at 0x84 is what the remembered reference is matched against. The address of the unit
    // is found by the search and stored as the followed object.
    store_u16(rdram, enemy + 0x84, 0x77);
    store_u32(rdram, seeker_link + link::reference, 0x77);
    store_u32(rdram, seeker_link + link::reference_kind, 8);
    EXPECT_EQ(call(func_80058DA4, {seeker_link}), 1u);
    EXPECT_EQ(load_u32(rdram, seeker_link + link::followed), enemy);
    // The same id with kind 5 finds nothing here. The routine then clears the followed object, so
    // the earlier match does not linger.
    store_u32(rdram, seeker_link + link::reference_kind, 5);
    EXPECT_EQ(call(func_80058DA4, {seeker_link}), 0u);
    EXPECT_EQ(load_u32(rdram, seeker_link + link::followed), 0u);

    // The follower aims at it and approaches: a state-9 unit within its stop distance arrives.
    store_u32(rdram, seeker_link + link::reference_kind, 8);
    // The stop distance is raised far above the 100 to the enemy, so the follower has already
    // arrived and stands in animation 6 instead of walking.
    store_f32(rdram, 0x80099FC8, 1000.0f);
    store_u32(rdram, seeker + unit::state, 9);
    EXPECT_EQ(run(func_80058DDC), 1u);
    EXPECT_EQ(load_u32(rdram, seeker + unit::target), enemy);
    EXPECT_EQ(animation(), 6u);
}

TEST_F(UnitBehaviour, WithNothingSeenOrRememberedTheUnitGoesBackToItsModeZeroRoutine) {
    // Mode 1 with current cell (2, 4) and mode-0 cell (3, 2). The cells differ, so the behaviour
    // word shows which of the two the unit runs.
    set_selectors(1, 2, 4, 3, 2);
    store_u32(rdram, seeker_link + 0x04, 0);
    // The unit already runs its mode-0 routine here, so the mode bits stay at 1. After the
    // behaviour is changed to cell (2, 4), the same call sets the mode to 0 and installs cell (3,
    // 2).
    store_u32(rdram, seeker + unit::behaviour, kind_cell(3, 2));
    run(func_80058E28);
    EXPECT_EQ(load_u32(rdram, seeker_link + link::selectors) >> 30, 1u) << "already running it: nothing changes";
    store_u32(rdram, seeker + unit::behaviour, kind_cell(2, 4));
    run(func_80058E28);
    EXPECT_EQ(load_u32(rdram, seeker_link + link::selectors) >> 30, 0u) << "mode 0 again";
    EXPECT_EQ(behaviour(), kind_cell(3, 2));
}

// --- the player's unit -------------------------------------------------------------------------------

class PlayerUnitRoutine : public UnitBehaviour {
protected:
    void SetUp() override {
        UnitBehaviour::SetUp();
        // This replaces the whole flags word that the base set-up wrote, so the active bit has to
        // be given again.
        store_u32(rdram, seeker + unit::flags, active | player_steered | (1u << 29));
    }
};

TEST_F(PlayerUnitRoutine, TheCommandHandlerRunsThroughTheLookupUnlessTheMenuOrFreeMovementTakeOver) {
    EXPECT_EQ(run(func_80058C10), 0u);
    // The handler receives the control record first and the unit second.
    EXPECT_EQ(handled, (std::vector<std::vector<uint32_t>>{{control, seeker}}));

    handled.clear();
    // Any open record would do: what matters is that the first word of the current page's record
    // is no longer 0.
    store_u32(rdram, menu_record, 1);
    run(func_80058C10);
    EXPECT_TRUE(handled.empty()) << "suspended while the menu's record is open";

    // Free movement (func_80053A34) instead of the table: the unit lies down (animation 105) and
    // ends in the action step for this unit and its control record: the unit's weapon (owned by
    // it, trigger state 2 before) takes trigger state 1 from the record's fire press.
    hold_weapon();
    store_u32(rdram, weapon + 0x5C, seeker);
    store_u16(rdram, control + 0x06, 0x10);
    store_u32(rdram, player_object + 0x70, 0x00400000);
    run(func_80058C10);
    EXPECT_TRUE(handled.empty());
    // The menu's record is still 1 from the step before, so an empty log alone would prove little.
    // The animation and the trigger state are what show that free movement ran.
    EXPECT_EQ(animation(), 105u);
    EXPECT_EQ((load_u32(rdram, weapon + 0x50) >> 22) & 3, 1u);
}

TEST_F(PlayerUnitRoutine, AutoTargetingKeepsASeenTargetOnlyWhenOnAndNotSeenThroughTheUnitsEyes) {
    place_enemy();
    struct Case {
        const char* name;
        uint32_t option;
        uint32_t camera_mode;
        bool keeps;
    };
    // A seen target is kept under two conditions together: the option is on and the camera is not
    // in mode 4. In the other cases the target word is cleared.
    const Case cases[] = {
        {"on, third person", 1, 0, true},
        {"on, through the unit's own eyes", 1, 4, false},
        {"off", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_u32(rdram, auto_targeting, c.option);
        store_u32(rdram, camera + 0x64, c.camera_mode);
        // An address that is neither the enemy nor 0, so both outcomes are visible as a change:
        // the routine has to store the found enemy or clear the word.
        store_u32(rdram, seeker + unit::target, 0x80123456);
        EXPECT_EQ(run(func_80058C10), 0u);
        EXPECT_EQ(load_u32(rdram, seeker + unit::target), c.keeps ? enemy : 0u);
    }
    // A unit no player steers runs no handler and is not auto-targeted from the eyes rule.
    handled.clear();
    // Without the player_steered bit the same routine still searches and keeps the enemy as its
    // target, but it calls no command handler.
    store_u32(rdram, seeker + unit::flags, active);
    store_u32(rdram, auto_targeting, 1);
    run(func_80058C10);
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(load_u32(rdram, seeker + unit::target), enemy);
}

// --- the function lookup -------------------------------------------------------------------------

TEST_F(UnitBehaviour, TheRoutinesReachedThroughTablesAndStoredAddressesResolveThroughTheLookup) {
    struct Entry {
        uint32_t address;
        recomp_func_t* routine;
    };
    // The values of unit_kind_params, the routines the code stores in a unit's word +0x54, and
    // the player's unit routine.
    const Entry entries[] = {
        {0x800577C4, func_800577C4}, {0x80057934, func_80057934}, {0x80057A7C, func_80057A7C},
        {0x80057D80, func_80057D80}, {0x80057F50, func_80057F50}, {0x80058394, func_80058394},
        {0x800584E4, func_800584E4}, {0x80058C10, func_80058C10}, {0x80058DDC, func_80058DDC},
        {0x80058F38, func_80058F38}, {0x8005A0C0, func_8005A0C0}, {0x8005A174, func_8005A174},
    };
    // A stored address can run only if the lookup knows it, so a routine newly put into the table
    // or into a behaviour word also belongs in this list.
    for (const Entry& e : entries) {
        EXPECT_EQ(recomp::overlays::get_function(e.address), e.routine) << std::hex << e.address;
    }
}

// --- bad input -------------------------------------------------------------------------------------

TEST_F(UnitBehaviour, AUnitWithoutALinkRecordRunsEveryRoutine) {
    // The routines reach the link record's words at address 0 + offset in the game's code; here
    // they read as 0 and nothing is written. The run reaching its end shows no access went there.
    struct Case {
        const char* name;
        recomp_func_t* routine;
    };
    // Sixteen routines are run twice, once with nobody else about and once with an enemy ahead,
    // because the enemy leads them down other branches.
    const Case cases[] = {
        {"sentry body", func_800576F4},     {"pausing sentry", func_800577C4},
        {"sentry", func_80057934},          {"guard", func_80057A7C},
        {"engaging walker", func_80057D80}, {"firing walker", func_80057F50},
        {"attacker", func_800581A0},        {"player", func_80058C10},
        {"remembered", func_80058DDC},      {"engage or follow", func_80058E28},
        {"last target", func_80058F38},     {"patrol and engage", func_8005A0C0},
        {"patrol and fire", func_8005A174}, {"follow the path", func_80057C40},
        {"patrol point", func_80059F54},    {"approach", func_8005947C},
    };
    for (bool enemy_ahead : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (enemy_ahead ? ", enemy ahead" : ""));
            SetUp();
            // The word at 0x5C is the unit's pointer to its link record. SetUp has just filled it,
            // so it must be cleared after that call.
            store_u32(rdram, seeker + 0x5C, 0);
            // The hit request takes the pausing sentry into the branch that starts a pause, where
            // the countdown would be written to the link record.
            store_u32(rdram, seeker + unit::flags, active | hit_request);
            if (enemy_ahead) {
                place_enemy();
            }
            hold_weapon();
            run(c.routine);
            // The unit is in slot 0, so a routine that found the record by slot instead of by
            // pointer would write here, and a change of the flags would show it.
            EXPECT_EQ(load_u32(rdram, seeker_link + link::flags), 0x400u) << "link record 0 untouched";
        }
    }
}

}  // namespace

}  // namespace unit_behaviour_test
