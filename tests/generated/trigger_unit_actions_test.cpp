// The actions of the level's rules on units, group units, placements, spawn points and doors,
// with the group routines not built yet stood in (logged), the unit routines run as built over a
// real object pool, and the look-ups by id answering from planted things: activation, bring-in,
// restore, damage, moving, values, animation, signals, player values, the orders with their
// 4-bit link fields and the behaviour refresh, and the door and world-record state.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "object_scene.h"
#include "support/console_fixture.h"
#include "trigger_things.h"
#include "unit_builders.h"

namespace trigger_unit_actions_test {

namespace {

using namespace generated_test;
using namespace generated_test::trigger_things;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

// Address of the command that run() builds: a head word, then the operands one word apart. Operand
// k lies at +4 × (k + 1), so the id, the kind and the first value sit at +4, +8 and +0xC.
constexpr uint32_t command = 0x80210000;
constexpr uint32_t unit_parameters = 0x800AF528;  // unit_kind_params: five routines a row
constexpr uint32_t type_1_table = 0x800AFFB0;     // the table of group unit type 1
constexpr uint32_t kept = 0xC0000003;             // bits of a selector word no field covers

constexpr uint32_t object_pool_word = 0x801642F8;
constexpr uint32_t object_pool = 0x80500000;
constexpr uint32_t group_type_descriptor = 0x80440800;

// Plants a small world in emulated memory before each test, then drives one rule action at a time
// through run(). Results are read in two ways: as fields of the planted records, and as log lines
// left by the routines and halfwords under watch. An action that should touch nothing is therefore
// checked by an empty log or by a field that kept its earlier value. The behaviour tables hold
// made-up numbers, so a looked-up routine is compared by value.
class TriggerUnitActions : public test_support::ConsoleTest {
protected:
    // The animation record of unit 0 (its slot).
    static constexpr uint32_t unit_record = Things::anim_record(0);

    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});
        things.plant(rdram);
        // Group units of type 1: objects of kind 22 with 77 hit points and no spawn routine.
        generated_test::units::write_object_type(rdram, 1, group_type_descriptor, {.kind = 22, .max_hit_points = 77});
        // The line this leaves in the log, "movement started" and the animation record's address,
        // is what the move and refresh tests compare with.
        generated_test::units::watch_movement_start(log, rdram);
        // Clips 6 and 17 are the two numbers the tests expect: 6 after a standing unit is moved,
        // 17 from the animation action.
        generated_test::units::plant_animations(rdram, 0x806A0000, {6, 17}, 1);
        // Units made from placements: type 1 as type 0, from the game's object pool.
        store_u32(rdram, 0x800AC3C0 + 4, unit_types);
        // The pool's address goes in before func_80047ABC is called, since that call passes no
        // argument to say where the pool lies.
        store_u32(rdram, object_pool_word, object_pool);
        call(func_80047ABC);
        // Behaviour routine row × 5 + column of each table: 0x1000 + k for units, 0x2000 + k
        // for group units of type 1.
        for (uint32_t k = 0; k < 5 * 16; ++k) {
            // Both tables get 80 words, 16 rows of 5, enough for each value of a 4-bit row with
            // columns 0 to 4. The two bases tell the tables apart: row 3, column 2 is word 17, so
            // a unit gets 0x1011 and a group unit 0x2011.
            store_u32(rdram, unit_parameters + 4 * k, 0x1000 + k);
            store_u32(rdram, type_1_table + 4 * k, 0x2000 + k);
        }
    }

    // Builds the command, calls the routine with its address and 3, and hands back the result.
    // Words past the given operands are not cleared and may hold those of an earlier run in the
    // same test, so a test must pass each operand that its check depends on.
    uint32_t run(recomp_func_t* routine, std::vector<uint32_t> operands) {
        store_u32(rdram, command, 0x77);
        for (uint32_t k = 0; k < operands.size(); ++k) {
            store_u32(rdram, command + 4 * (k + 1), operands[k]);
        }
        // Cleared after the set-up writes and right before the call, so that calls() shows what
        // this one routine did and a test may reset watched fields between runs.
        log.clear();
        return call(routine, {command, 3});
    }
    Lines calls() const {
        return log.lines();
    }

    CallLog log;
    Things things;
};

// State carries over from case to case, so the expected numbers are running totals, and a case
// added or moved changes those after it. Activating appends: unit 81 is made, marked for removal
// by the deactivation, and joined by a second unit when it is activated again, which is why the
// count reaches 2 and does not fall back.
TEST_F(TriggerUnitActions, ActivationBringsEachKindInOrOut) {
    things.unit_entry(0, 81, 0);
    things.group_entry(0, 91, 0);
    // The cases run in turn on the same placement (id 81) and group entry (id 91): their states
    // after each, the units in play, of which the first is marked for removal once the unit is
    // deactivated, and the group units made.
    struct Case {
        const char* name;
        recomp_func_t* routine;
        uint32_t kind, id;
        uint32_t placement_state;
        uint32_t units;
        uint32_t group_state;
        uint32_t group_units;
    };
    // Ids 89 and 99 belong to nothing, and the spawn point, door, player and world entry kinds are
    // given the id of a real placement. Those rows repeat the numbers of the row before, which
    // shows that the action changed nothing.
    const Case cases[] = {
        {"activate a unit", func_8001FBDC, unit_kind, 81, 1, 1, 0, 0},
        {"activate a missing unit", func_8001FBDC, unit_kind, 89, 1, 1, 0, 0},
        {"activate a group", func_8001FBDC, group_kind, 91, 1, 1, 1, 1},
        {"deactivate a unit", func_8001FC90, unit_kind, 81, 0, 1, 1, 1},
        {"deactivate a group", func_8001FC90, group_kind, 91, 0, 1, 0, 1},
        {"activate when present: a unit", func_8001FD20, unit_kind, 81, 1, 2, 0, 1},
        {"activate when present: a missing unit", func_8001FD20, unit_kind, 89, 1, 2, 0, 1},
        {"activate when present: a group", func_8001FD20, group_kind, 91, 1, 2, 1, 2},
        {"activate when present: a missing group", func_8001FD20, group_kind, 99, 1, 2, 1, 2},
        {"activate when present: a spawn point", func_8001FD20, spawn_kind, 81, 1, 2, 1, 2},
        {"activate a door", func_8001FBDC, door_kind, 81, 1, 2, 1, 2},
        {"activate a player", func_8001FBDC, player_kind, 81, 1, 2, 1, 2},
        {"deactivate a world entry", func_8001FC90, world_entry_kind, 81, 1, 2, 1, 2},
    };
    for (const Case& c : cases) {
        // The operands go in as id, then kind, the reverse of the struct's order. The result is 1
        // even for the cases that change nothing.
        EXPECT_EQ(run(c.routine, {c.id, c.kind}), 1u) << c.name;
        // The state is the top two bits of the placement's word at +0x38, hence the shift by 30.
        EXPECT_EQ(load_u32(rdram, unit_entries + 0x38) >> 30, c.placement_state) << c.name;
        uint32_t units = load_u32(rdram, active_unit_count);
        EXPECT_EQ(units, c.units) << c.name;
        for (uint32_t k = 0; k < units; ++k) {
            uint32_t unit = load_u32(rdram, active_units + 4 * k);
            EXPECT_EQ(load_u16(rdram, unit + id), 81u) << c.name;
            // The marked unit stays in the list as its first entry. It counts as marked just after
            // the deactivation (state 0) and from the moment a second unit exists; the unit made
            // last keeps its counted flag and is not in state 28.
            bool removed = k == 0 && c.placement_state == 0;
            EXPECT_EQ(load_u32(rdram, unit + flags) & counted, removed || (k == 0 && c.units == 2) ? 0u : counted)
                << c.name << ": unit " << k;
            EXPECT_EQ(load_u32(rdram, unit + state) == 28, k == 0 && (removed || c.units == 2)) << c.name;
        }
        EXPECT_EQ(load_u32(rdram, group_entries + 0x18) >> 30, c.group_state) << c.name;
        const uint32_t group_units = load_u32(rdram, group_object_count);
        EXPECT_EQ(group_units, c.group_units) << c.name;
        // Each activation of the group makes a new unit in play; a deactivation takes the first
        // one with the id out of play.
        for (uint32_t k = 0; k < group_units; ++k) {
            uint32_t unit = load_u32(rdram, group_object_list + 4 * k);
            // Bit 31 of the word at +0x60 says whether a group unit is in play. With two made and
            // the group active, unit 0 from the first activation must read false and unit 1 true.
            bool in_play = (load_u32(rdram, unit + 0x60) & 0x80000000) != 0;
            EXPECT_EQ(in_play, k == group_units - 1 && c.group_state == 1) << c.name << ": group unit " << k;
        }
    }
}

// Two kinds that keep their state in tables of their own: a spawn point's state word goes from 0
// to 1 and back, while a kind-1 entry gains bit 31 of its word at +0x3C when it is activated.
TEST_F(TriggerUnitActions, ActivationSwitchesSpawnPointsAndWorldEntries) {
    ObjectScene scene(rdram, &ctx);
    scene.initialise(0x80500000);
    constexpr uint32_t spawn_state = 0x08;
    store_u32(rdram, spawn_points, 1);
    store_u32(rdram, spawn_points + 4, 0x33);
    store_u32(rdram, spawn_points + spawn_state, 0);
    store_u32(rdram, spawn_points + 36, 0);
    run(func_8001FBDC, {0x33, spawn_kind});
    EXPECT_EQ(load_u32(rdram, spawn_points + spawn_state), 1u);
    EXPECT_EQ(scene.list(objects::new_list_a).size(), 1u) << "the spawn point's object";
    run(func_8001FC90, {0x33, spawn_kind});
    EXPECT_EQ(load_u32(rdram, spawn_points + spawn_state), 0u);

    // Kind 1: the level's camera entry with the id is made (with no link record free, the
    // camera creation then stops at once).
    constexpr uint32_t camera_entries = 0x80440000, entry_flags = 0x3C, instantiated = 0x80000000;
    store_u32(rdram, 0x801014E4, camera_entries);
    store_u32(rdram, camera_entries, 2);
    store_u32(rdram, camera_entries + 4, 0x44);
    store_u32(rdram, camera_entries + 64, 0);
    // Bit 10 of the word at +0x9C marks a link record as taken. The 80 records lie 160 bytes
    // apart.
    for (uint32_t k = 0; k < 80; ++k) {
        store_u32(rdram, 0x801609A8 + 160 * k + 0x9C, 0x400);
    }
    // Deactivation goes first, while bit 31 is still clear, so that an entry made by mistake would
    // show. After the activation the bit is set and could no longer tell.
    run(func_8001FC90, {0x44, world_entry_kind});
    EXPECT_EQ(load_u32(rdram, camera_entries + entry_flags) & instantiated, 0u) << "deactivating kind 1 does nothing";
    run(func_8001FBDC, {0x44, world_entry_kind});
    EXPECT_EQ(load_u32(rdram, camera_entries + entry_flags) & instantiated, instantiated);
}

TEST_F(TriggerUnitActions, BringInTakesTheUnitsOrTheGroupsByTheFlagBits) {
    // One placement and one group entry of group 0xAB out of play: bringing the units in stores
    // the state's low two bits (5 is 1) and creates its unit; bringing the groups in puts the
    // entry in play (state 1) with a new group unit.
    things.unit_entry(0, 81, 0);
    store_u32(rdram, unit_entries + 0x08, 0xAB);
    things.group_entry(0, 92, 0);
    store_u32(rdram, group_entries + 0x1C, 0xAB);
    struct Case {
        uint32_t flags;
        bool units;
        bool groups;
    };
    // Bit 20 alone is enough for both; without it, bit 18 brings in the units and bit 17 the
    // groups. The last row comes to 0xFFE8FFFF, each bit set except 16, 17, 18 and 20, and must
    // bring in nothing, so the bits it sets have no say in the choice.
    const Case cases[] = {
        {1u << 20, true, true},
        {(1u << 20) | (1u << 18), true, true},
        {(1u << 20) | (1u << 18) | (1u << 17), true, true},
        {1u << 18, true, false},
        {1u << 17, false, true},
        {(1u << 18) | (1u << 17), true, true},
        {0xFFF8FFFF & ~(1u << 20) & ~(1u << 18) & ~(1u << 17), false, false},
    };
    for (const Case& c : cases) {
        // Both states and both counts go back to zero so that the cases stand alone, unlike the
        // running totals of the first test. A count of 1 then means that this very run made the
        // thing.
        store_u32(rdram, unit_entries + 0x38, 0);
        store_u32(rdram, active_unit_count, 0);
        store_u32(rdram, group_entries + 0x18, 0);
        store_u32(rdram, group_object_count, 0);
        // The group is the top byte of its operand: 0xABCDEF01 matches the entries planted with
        // group 0xAB, and the three bytes below are there to be ignored.
        EXPECT_EQ(run(func_80020838, {0xABCDEF01, 5, c.flags}), 1u);
        EXPECT_EQ(load_u32(rdram, group_entries + 0x18) >> 30, c.groups ? 1u : 0u) << std::hex << c.flags;
        EXPECT_EQ(load_u32(rdram, group_object_count), c.groups ? 1u : 0u) << std::hex << c.flags;
        EXPECT_EQ(load_u32(rdram, unit_entries + 0x38) >> 30, c.units ? 1u : 0u) << std::hex << c.flags;
        EXPECT_EQ(load_u32(rdram, active_unit_count), c.units ? 1u : 0u) << std::hex << c.flags;
    }
}

TEST_F(TriggerUnitActions, RestoreCallsTheUnitOrGroupRoutineThroughEitherEntry) {
    uint32_t unit = things.unit(0, 21);
    uint32_t group_unit = things.group_unit(0, 31);
    // A unit's restore gives it its type's hit points (skill setting 0).
    store_u16(rdram, unit_types + 0x0E, 123);
    // Both entries must give the same result, so the whole check runs once for each. The hit
    // points are lowered first, to 5 or 3, so that the restored value can be told from the old
    // one.
    for (recomp_func_t* routine : {func_8001FA84, func_8001FA64}) {
        store_u16(rdram, unit + hit_points, 5);
        EXPECT_EQ(run(routine, {21, unit_kind}), 1u);
        EXPECT_EQ(calls(), Lines{});
        EXPECT_EQ(load_u16(rdram, unit + hit_points), 123u);
        store_u16(rdram, group_unit + 0x6A, 3);
        run(routine, {31, group_kind});
        EXPECT_EQ(load_u16(rdram, group_unit + 0x6A), 77u) << "its type's hit points";
        // Two unknown ids, then the unit's real id under the player kind. In the last case the
        // unit must keep its 5 points, which shows that the kind is checked and not the id alone.
        for (auto [id, kind] : {std::pair{29u, unit_kind}, {39u, group_kind}, {21u, player_kind}}) {
            store_u16(rdram, unit + hit_points, 5);
            run(routine, {id, kind});
            EXPECT_EQ(calls(), Lines{}) << id;
            EXPECT_EQ(load_u16(rdram, unit + hit_points), 5u) << id;
        }
    }
}

// A positive amount takes points away and a negative one gives them, both through one subtraction;
// a result below zero is stored as 0. The group unit shows the other path, on which the points
// stay as they are.
TEST_F(TriggerUnitActions, DamageTakesTheSignedAmountAndNeverLeavesANegativeValue) {
    uint32_t unit = things.unit(0, 21);
    struct Case {
        int16_t points;
        int8_t amount;
        int16_t after;
    };
    // 32760 − (−10) is 32770, which as a signed halfword reads −32766 and so ends at 0, not at a
    // high value. A start below zero is used as it is: −5 + 10 gives 5, and −5 − 1 gives −6, which
    // is raised to 0.
    const Case cases[] = {
        {100, 30, 70}, {100, -5, 105}, {20, 30, 0}, {20, 20, 0}, {0, 1, 0}, {32760, -10, 0},  // past the halfword
        {-5, -10, 5},  {-5, 1, 0},
    };
    for (const Case& c : cases) {
        store_u16(rdram, unit + hit_points, static_cast<uint16_t>(c.points));
        // The amount is the command's byte +0xC, the top byte of its word; the rest is noise.
        EXPECT_EQ(run(func_8001FAF4,
                      {21, unit_kind, (static_cast<uint32_t>(static_cast<uint8_t>(c.amount)) << 24) | 0x7F7F7F}),
                  1u);
        EXPECT_EQ(load_s16(rdram, unit + hit_points), c.after) << c.points << " - " << int{c.amount};
    }
    uint32_t group_unit = things.group_unit(0, 31);
    store_u16(rdram, group_unit + 0x6A, 50);
    // The top byte is an amount of 16, which would leave 34 points if it were taken off.
    run(func_8001FAF4, {31, group_kind, 0x10000000});
    EXPECT_EQ(load_u16(rdram, group_unit + 0x6A), 50u) << "a group unit is only looked up";
    EXPECT_EQ(log.lines(), Lines{});
}

// In each of the three cases the unit's position and its box in the animation record are written
// and the movement starts afresh. The clip is set only for the unit in state 1 with no scene
// active.
TEST_F(TriggerUnitActions, MoveToPlacesTheThingAndBringsAUnitsAnimationAndMovementAlong) {
    uint32_t unit = things.unit(0, 21);
    uint32_t group_unit = things.group_unit(0, 31);
    const uint32_t to[] = {0x41200000, 0x41A00000, 0x41F00000};  // 10, 20, 30
    const Point there{10.0f, 20.0f, 30.0f};
    // The movement started in the unit's own animation record.
    const Lines follow = {"movement started " + hex(unit_record)};
    log.watch_halfword(rdram, unit + 0x32, "animation");
    struct Case {
        const char* name;
        uint32_t state, scene;
        bool animated;
    };
    const Case cases[] = {
        {"standing", 1, 0, true}, {"standing in a scene", 1, 1, false}, {"in another state", 2, 0, false}};
    for (const Case& c : cases) {
        // Position and box go back to the outside point, so that the last case's result cannot
        // pass for this one's. The word stored at +0x30 spans the watched halfword at +0x32, which
        // thereby starts at 1.
        store_point(rdram, unit + position, outside);
        store_point(rdram, unit_record + 0x2C, outside);
        store_u32(rdram, unit + state, c.state);
        store_u32(rdram, unit + 0x30, 1);
        store_u32(rdram, scene_active, c.scene);
        run(func_8002057C, {21, unit_kind, to[0], to[1], to[2]});
        EXPECT_EQ(load_point(rdram, unit + position), there) << c.name;
        // The box follows: a standing unit out of its clip's window stands on its height.
        EXPECT_EQ(load_point(rdram, unit_record + 0x2C).y, 20.0f) << c.name;
        Lines expected = follow;
        if (c.animated) {
            // Put in front because the order of log lines counts: the clip is set before the
            // movement starts.
            expected.insert(expected.begin(), "animation 6");
        }
        EXPECT_EQ(calls(), expected) << c.name;
    }
    run(func_8002057C, {31, group_kind, to[0], to[1], to[2]});
    EXPECT_EQ(load_point(rdram, group_unit + position), there);
    EXPECT_EQ(calls(), Lines{});
    run(func_8002057C, {29, unit_kind, to[0], to[1], to[2]});
    EXPECT_EQ(calls(), Lines{});
}

TEST_F(TriggerUnitActions, ValuesAnimationsSignalsAndPlayerValuesReachTheirFields) {
    uint32_t unit = things.unit(0, 21);
    uint32_t group_unit = things.group_unit(0, 31);
    // Bit 29 is set in the flags of this unit and not in those of unit 23, the one difference
    // between the flags given to player 1's and player 0's units.
    uint32_t player_1_unit = things.unit(1, 22, outside, player_unit | (1u << 29));
    things.player(0, 71, things.unit(2, 23, outside, player_unit));
    uint32_t player_1 = things.player(1, 72, player_1_unit);

    // The upper halfword of the operand is the value, so 0xBEEF1234 stores 0xBEEF. A group unit
    // keeps its value in a field of its own.
    run(func_80020660, {21, unit_kind, 0xBEEF1234});
    EXPECT_EQ(load_u16(rdram, unit + value), 0xBEEFu);
    run(func_80020660, {31, group_kind, 0xCAFE5678});
    EXPECT_EQ(load_u16(rdram, group_unit + group_value), 0xCAFEu);

    log.watch_halfword(rdram, unit + 0x32, "animation");
    // The log writes the number in hexadecimal without a prefix, so clip 17 appears as 11.
    run(func_800209AC, {21, unit_kind, 17});
    EXPECT_EQ(calls(), Lines{"animation 11"});
    run(func_800209AC, {31, group_kind, 17});
    EXPECT_EQ(calls(), Lines{});

    // The result tells whether a unit was found: 1 for id 21, 0 for an unknown id and for a group
    // unit.
    EXPECT_EQ(run(func_8001FDD4, {21, unit_kind, 0x11223344}), 1u);
    EXPECT_EQ(load_u8(rdram, unit + side_byte), 0x44u) << "the low byte of +0xC";
    EXPECT_EQ(run(func_8001FDD4, {29, unit_kind, 0x55}), 0u);
    EXPECT_EQ(run(func_8001FDD4, {31, group_kind, 0x55}), 0u);

    // Both kinds look the id up among the units, so 22 leads to player 1 through its unit. The
    // value carries the kind to tell the two runs apart; the player kind comes last and is 14,
    // which leaves 0x60E for the checks below.
    for (uint32_t kind : {unit_kind, player_kind}) {
        store_u32(rdram, player_1 + 0x48, 0);
        run(func_800209FC, {22, kind, 0x600 + kind});
        EXPECT_EQ(load_u32(rdram, player_1 + 0x48), 0x600 + kind) << "the unit with id 22 is player 1's";
    }
    // Player 0's field. It must stay 0, and player 1's at 0x60E, through three calls that reach no
    // player: 72 is a player's own id, 21 an ordinary unit, and 22 comes with the group kind.
    store_u32(rdram, players + 0x48, 0);
    run(func_800209FC, {72, player_kind, 0x99});
    EXPECT_EQ(load_u32(rdram, player_1 + 0x48), 0x60Eu) << "kind 14 names a unit id too";
    run(func_800209FC, {21, unit_kind, 0x99});
    run(func_800209FC, {22, group_kind, 0x99});
    EXPECT_EQ(load_u32(rdram, players + 0x48), 0u) << "not a player's unit, or kind 11";
    EXPECT_EQ(load_u32(rdram, player_1 + 0x48), 0x60Eu);
}

// --- orders ----------------------------------------------------------------------------------------------

// A selector word from its six fields, with the kept bits.
uint32_t selectors(uint32_t f26, uint32_t f22, uint32_t f18, uint32_t f14, uint32_t f10, uint32_t f6) {
    // Each argument must fit in four bits, since nothing is masked here and a larger value would
    // run into the next field. f26 and f22 form one row and column pair, f18 and f14 the other.
    // selectors(3, 2, 3, 2, 5, 7) gives 0xCC8C95C3.
    return kept | f26 << 26 | f22 << 22 | f18 << 18 | f14 << 14 | f10 << 10 | f6 << 6;
}

TEST_F(TriggerUnitActions, AnOrderToAPointWritesTheLinkFieldsAndRefreshesTheBehaviour) {
    uint32_t unit = things.unit(0, 21);
    uint32_t group_unit = things.group_unit(0, 31);
    store_u32(rdram, group_unit + group_type, 1);
    const uint32_t link = Things::link_record(0), group_link = Things::group_link_record(0);
    constexpr uint32_t link_flags = 0x9C, patrol = 0x70;
    // All fields start at 15, so a value merely OR-ed in would stay 15. The row, 3, is not an
    // operand but belongs to this action; the low four bits of 0xF2, 0x35 and 0x17 give the column
    // 2 and the last two fields, 5 and 7.
    store_u32(rdram, link, selectors(15, 15, 15, 15, 15, 15));
    store_u32(rdram, group_link, selectors(15, 15, 15, 15, 15, 15));
    // Bit 14 starts opposite to what each order asks: clear for the unit, whose walk operand is 1,
    // and set for the group unit, whose operand is 0. Either way a change must be seen.
    store_u32(rdram, link + link_flags, 0x12343FFF);        // bits 14 and 15 clear
    store_u32(rdram, group_link + link_flags, 0x12347FFF);  // bit 14 set
    // Fields from values with bits above the low four, which are dropped.
    const std::vector<uint32_t> order = {21,   unit_kind, 0x41200000, 0x41A00000, 0x41F00000, 0xF2,
                                         0x35, 0x17,      1,          0x0000ABCD, 1};
    run(func_8001FE90, order);
    EXPECT_EQ(load_u32(rdram, link), selectors(3, 2, 3, 2, 5, 7));
    EXPECT_EQ(load_u32(rdram, link + link_flags), 0xABCDFFFFu) << "the arrival trigger, bits 14 and 15";
    EXPECT_EQ(load_point(rdram, link + patrol), (Point{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(load_u32(rdram, unit + behaviour), 0x1000u + 5 * 3 + 2);
    EXPECT_EQ(calls(), Lines{});

    std::vector<uint32_t> group_order = order;
    group_order[0] = 31;
    group_order[1] = group_kind;
    group_order[8] = 0;  // the walk bit
    run(func_8001FE90, group_order);
    EXPECT_EQ(load_u32(rdram, group_link), selectors(3, 2, 3, 2, 5, 7));
    EXPECT_EQ(load_u32(rdram, group_link + link_flags), 0x12343FFFu)
        << "bit 14 cleared; the arrival trigger and signal are a unit's alone";
    EXPECT_EQ(load_point(rdram, group_link + patrol), (Point{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(load_u32(rdram, group_unit + group_behaviour), 0x2000u + 5 * 3 + 2) << "from its type's table";
}

// The link record keeps the target's object address, id and kind. For an id that no unit has, the
// id and kind are still stored and the order still takes effect, with the address left at zero.
TEST_F(TriggerUnitActions, AnOrderToAttackRemembersTheTargetOrZeroWhenNoUnitHasItsId) {
    uint32_t unit = things.unit(0, 21);
    uint32_t enemy = things.unit(1, 22);
    const uint32_t link = Things::link_record(0);
    constexpr uint32_t target_object = 0x64, target_id = 0x68, target_kind = 0x6C, link_flags = 0x9C;
    for (auto [id, object] : {std::pair{22u, enemy}, {99u, 0u}}) {
        store_u32(rdram, link, selectors(0, 0, 0, 0, 0, 0));
        store_u32(rdram, link + link_flags, 0x4000);
        // A filler address, without which the zero expected for id 99 could not be told from a
        // word that was never written.
        store_u32(rdram, link + target_object, 0x5555);
        // After the target come the walk bit, 0, and the selectors 1, 2 and 3. The row of this
        // action is 4, so the behaviour is word 5 × 4 + 1 = 21, which holds 0x1015.
        run(func_80020148, {21, unit_kind, id, 14, 0, 0x1, 0x2, 0x3});
        EXPECT_EQ(load_u32(rdram, link + target_object), object) << id;
        EXPECT_EQ(load_u32(rdram, link + target_id), id);
        EXPECT_EQ(load_u32(rdram, link + target_kind), 14u);
        EXPECT_EQ(load_u32(rdram, link), selectors(4, 1, 4, 1, 2, 3));
        EXPECT_EQ(load_u32(rdram, link + link_flags), 0u) << "bit 14 from +0x14";
        EXPECT_EQ(load_u32(rdram, unit + behaviour), 0x1000u + 5 * 4 + 1);
    }
}

// The two row and column pairs differ here, 1 and 2 against 3 and 4, which shows who reads which:
// the set order looks up f18 and f14, the refresh f26 and f22, and the reset neither, taking row 0
// and column 0.
TEST_F(TriggerUnitActions, SetOrderResetAndRefreshLookTheBehaviourUpForTheirSelectors) {
    uint32_t unit = things.unit(0, 21);
    uint32_t group_unit = things.group_unit(0, 31);
    store_u32(rdram, group_unit + group_type, 1);
    const uint32_t link = Things::link_record(0), group_link = Things::group_link_record(0);
    const uint32_t start = selectors(1, 2, 3, 4, 5, 6);
    store_u32(rdram, link, start);
    store_u32(rdram, group_link, start);

    // The low four bits of 0xA9 count. The 9 goes into both rows, f26 and f18, while the columns
    // stay.
    run(func_800208F0, {21, unit_kind, 0xA9});
    EXPECT_EQ(load_u32(rdram, link), selectors(9, 2, 9, 4, 5, 6));
    EXPECT_EQ(load_u32(rdram, unit + behaviour), 0x1000u + 5 * 9 + 4) << "the mode-0 row and column";
    run(func_800208F0, {31, group_kind, 0xA9});
    EXPECT_EQ(load_u32(rdram, group_link), start) << "a group unit takes no set order";

    store_u32(rdram, link, start);
    // The reset changes the behaviour and leaves the link word alone, so the refresh below can
    // find row 1 and column 2 again.
    run(func_80020414, {21, unit_kind});
    EXPECT_EQ(load_u32(rdram, unit + behaviour), 0x1000u);
    EXPECT_EQ(load_u32(rdram, link), start);
    run(func_80020414, {31, group_kind});
    EXPECT_EQ(load_u32(rdram, group_unit + group_behaviour), 0x2000u);

    run(func_8002049C, {21, unit_kind});
    EXPECT_EQ(load_u32(rdram, unit + behaviour), 0x1000u + 5 * 1 + 2);
    EXPECT_EQ(calls(), (Lines{"movement started " + hex(unit_record)}));
    run(func_8002049C, {31, group_kind});
    EXPECT_EQ(load_u32(rdram, group_unit + group_behaviour), 0x2000u + 5 * 1 + 2);
    EXPECT_EQ(load_u32(rdram, link), start);
}

TEST_F(TriggerUnitActions, AThingWithoutALinkRecordTakesNoOrder) {
    uint32_t unit = things.unit(0, 21, outside, counted, 1, false);
    uint32_t group_unit = things.group_unit(0, 31, outside, false);
    // Neither filler can come from a table, whose words start at 0x1000 and 0x2000, so a look-up
    // would show.
    store_u32(rdram, unit + behaviour, 0x77);
    store_u32(rdram, group_unit + group_behaviour, 0x88);
    // These are the eleven operands of the order to a point, given to the other routines as well;
    // the loop replaces the first two with id and kind.
    const std::vector<uint32_t> operands = {0, 0, 0, 0, 0, 1, 2, 3, 1, 0xABCD, 1};
    for (recomp_func_t* routine : {func_8001FE90, func_80020148, func_800208F0, func_80020414, func_8002049C}) {
        for (auto [id, kind] : {std::pair{21u, unit_kind}, {31u, group_kind}}) {
            std::vector<uint32_t> order = operands;
            order[0] = id;
            order[1] = kind;
            run(routine, order);
        }
    }
    EXPECT_EQ(load_u32(rdram, unit + behaviour), 0x77u);
    EXPECT_EQ(load_u32(rdram, group_unit + group_behaviour), 0x88u);
}

TEST_F(TriggerUnitActions, DoorAndWorldRecordStates) {
    uint32_t door = things.door(0, 41, 0);
    const uint32_t other_bits = 0x0155AAAA;
    for (uint32_t state = 0; state < 10; ++state) {
        // Each value starts from state 1 again, with a pattern in the bits below the state that
        // must survive the change.
        store_u32(rdram, door + 8, (1u << 27) | other_bits);  // open
        EXPECT_EQ(run(func_80020704, {41, door_kind, state}), 1u) << state;
        // Values 3 to 7 become door states 0 to 4, and the rest leave the door as it was. With 6
        // the word is 3 << 27 joined with the other bits, 0x1955AAAA.
        uint32_t expected = state >= 3 && state <= 7 ? state - 3 : 1;
        EXPECT_EQ(load_u32(rdram, door + 8), (expected << 27) | other_bits) << state;
    }
    EXPECT_EQ(run(func_80020704, {49, door_kind, 6}), 0u) << "no such door";

    // A world record's model is marked: its state becomes 1 (the chain of records ends at the
    // next one).
    uint32_t record = things.world_record(3, 2);
    store_u32(rdram, record + 44 + 4, 0);
    EXPECT_EQ(run(func_80020704, {3, world_record_kind, 0}), 1u);
    EXPECT_EQ(load_u8(rdram, record + 32), 0xFEu) << "state 0 marks nothing";
    // The low two bits of the byte at +32 are the record's state: 0xFE holds 2 and 0xFD holds 1,
    // with the six bits above still set.
    EXPECT_EQ(run(func_80020704, {3, world_record_kind, 2}), 1u);
    EXPECT_EQ(load_u8(rdram, record + 32), 0xFDu);
    EXPECT_EQ(run(func_80020704, {3, world_kind, 2}), 0u) << "kind 0 finds nothing";
    EXPECT_EQ(run(func_80020704, {3, world_kind_15, 2}), 0u);
    things.unit_entry(0, 81, 0);
    EXPECT_EQ(run(func_80020704, {81, unit_kind, 6}), 0u) << "found, but not a door or a world record";
}

}  // namespace

}  // namespace trigger_unit_actions_test
