// The conditions of the level's rules on planted units, group units, doors, players, entries and
// world records: zone tests and the unit count, player input, the state tests, the target and
// signal tests, the range tests and the constant routines, and a continuous zone driving a flag
// through the rule program.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "recomp/overlays.h"
#include "support/console_fixture.h"
#include "trigger_scene.h"
#include "trigger_things.h"

namespace trigger_conditions_test {

namespace {

using namespace generated_test;
using namespace generated_test::trigger_things;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// Address of the record that run() rewrites before each routine call: the code at +0 and the
// operands from +4 upwards.
constexpr uint32_t command = 0x80210000;

class TriggerConditions : public test_support::ConsoleTest {
protected:
    // The base SetUp has to come first, because things.plant writes its planted tables through the
    // rdram that the base fixture provides.
    void SetUp() override {
        ConsoleTest::SetUp();
        things.plant(rdram);
    }

    // Builds a command record and passes its address as the routine's one argument. Operand k
    // lands at +4 * (k + 1), so the first is at +4 and the fourth at +0x10. Operands left out are
    // not cleared: they keep the words of an earlier run in the same test, so pass every operand
    // the routine reads.
    uint32_t run(recomp_func_t* routine, std::vector<uint32_t> operands) {
        store_u32(rdram, command, 0x77);  // the code, which no routine reads
        for (uint32_t k = 0; k < operands.size(); ++k) {
            store_u32(rdram, command + 4 * (k + 1), operands[k]);
        }
        return call(routine, {command});
    }

    CallLog log;
    Things things;
};

// The unit count's word: enabled, counting, side, m and comparison.
uint32_t count_word(uint32_t comparison, uint32_t m, uint32_t side = 1, bool counts = true, bool enabled = true) {
    // The fields are shifted but not masked, so side must stay below 4 and m and comparison below
    // 16, or they spill into the field above. For example, comparison 1 with m 4 and the defaults
    // gives 0x80000000 + 0x20000000 + 0x08000000 + 0x00200000 + 0x40000 = 0xA8240000.
    return (enabled ? 0x80000000u : 0) | (side << 29) | (m << 25) | (comparison << 21) | (counts ? 0x40000u : 0);
}

TEST_F(TriggerConditions, TheZoneCountComparesTheCountedUnitsOfTheSideInsideTheZone) {
    things.unit(0, 10, inside);
    things.unit(1, 11, inside);
    things.unit(2, 12, inside, 0);            // not counted by zone tests
    things.unit(3, 13, inside, counted, 2);   // another side
    things.unit(4, 14, outside);              // outside the zone
    things.unit(5, 15, {10.0f, 0.0f, 0.0f});  // on the box's corner: inside
    // Units 10, 11 and 15 are left: units 12, 13 and 14 each fail exactly one of the requirements,
    // so a routine that dropped one of them would count 4.
    const uint32_t count = 3;
    struct Case {
        uint32_t comparison;
        bool below, equal, above;  // the answer for m = count + 1, count, count − 1
    };
    // Read as count against m, the codes are 0 equal, 1 not equal, 2 less, 3 greater, 4 less or
    // equal and 5 greater or equal. With a count of 3, code 2 is true for m = 4 only, while code 5
    // is true for m = 3 and m = 2.
    const Case cases[] = {
        {0, false, true, false}, {1, true, false, true}, {2, true, false, false},
        {3, false, false, true}, {4, true, true, false}, {5, false, true, true},
    };
    for (const Case& c : cases) {
        for (auto [m, expected] : {std::pair{count + 1, c.below}, {count, c.equal}, {count - 1, c.above}}) {
            EXPECT_EQ(run(func_8001EE78, {zone, 0, world_kind, count_word(c.comparison, m)}), expected ? 1u : 0u)
                << "comparison " << c.comparison << ", m " << m;
        }
    }
    // The remaining codes of the four-bit field answer false whatever m is. The values 0 and 15
    // are the ends of m's range, and 3 is the one that would match the count.
    for (uint32_t comparison = 6; comparison < 16; ++comparison) {
        for (uint32_t m : {0u, count, 15u}) {
            EXPECT_EQ(run(func_8001EE78, {zone, 0, world_kind, count_word(comparison, m)}), 0u)
                << "comparison " << comparison << ", m " << m;
        }
    }
    // The side is read from the word, so unit 13, left out above, is now the one that counts. For
    // side 3 an empty count is still compared: 0 equals m 0 and the answer is true.
    EXPECT_EQ(run(func_8001EE78, {zone, 0, world_kind, count_word(0, 1, 2)}), 1u) << "side 2 has one unit inside";
    EXPECT_EQ(run(func_8001EE78, {zone, 0, world_kind, count_word(0, 0, 3)}), 1u) << "side 3 has none";
}

// Bit 31 decides whether there is an answer at all, whereas bit 18 only decides whether units are
// counted. With bit 18 clear the count stays 0 but the comparison still takes place, so the result
// can be true.
TEST_F(TriggerConditions, TheZoneCountNeedsBit31AndWithoutBit18CountsNothing) {
    things.unit(0, 10, inside);
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t expected;
    };
    // Comparison 5 with m 0 holds for any count, so its 0 in the second row can come only from the
    // clear bit 31. The unit inside separates the counting modes: against m 1, comparison 0 sees 1
    // when counting and 0 when not.
    const Case cases[] = {
        {"bit 31 clear", count_word(0, 1, 1, true, false), 0},
        {"bit 31 clear, always-true comparison", count_word(5, 0, 1, true, false), 0},
        {"counting, one unit", count_word(0, 1), 1},
        {"not counting: the count is 0", count_word(0, 1, 1, false), 0},
        {"not counting, comparison 0 with m 0", count_word(0, 0, 1, false), 1},
        {"not counting, comparison 5 with m 0", count_word(5, 0, 1, false), 1},
        {"counting, comparison 5 with m 0", count_word(5, 0), 1},
        {"not counting, comparison 3 with m 0", count_word(3, 0, 1, false), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(func_8001EE78, {zone, 0, world_kind, c.word}), c.expected) << c.name;
    }
    // The word used here is true for any count, so the 0 shows that a missing zone table is
    // answered before the comparison matters.
    store_u32(rdram, zone_table, 0);
    EXPECT_EQ(run(func_8001EE78, {zone, 0, world_kind, count_word(5, 0)}), 0u) << "a level without zones";
}

// Each kind searches its own things by id. Units, group units, doors and players are tried with a
// thing inside, one that fails and an id that does not exist.
TEST_F(TriggerConditions, InZoneLooksAtTheThingOfEachKindAndIsFalseWhenThereIsNone) {
    things.unit(0, 21, inside);
    things.unit(1, 22, outside);
    things.group_unit(0, 31, inside);
    things.group_unit(1, 32, outside);
    things.door(0, 41, 0, inside);
    things.door(1, 42, 0, outside);
    // A player is located through the unit whose address is planted with it, so player 51 is
    // inside because unit 23 is. Player 52 has no unit and therefore no place to test, which
    // answers 0.
    things.player(0, 51, things.unit(2, 23, inside));
    things.player(1, 52, 0);  // a player without a unit
    // Record 4 exists, so the zeros for the two world kinds that ask for id 4 come from the kind
    // and not from a failed lookup. In the same way, the spawn and world entry rows use 21, the id
    // of a unit that is inside.
    things.world_record(4, 1);
    struct Case {
        uint32_t kind, id;
        uint32_t expected;
    };
    const Case cases[] = {
        {unit_kind, 21, 1},  {unit_kind, 22, 0},        {unit_kind, 29, 0},    {group_kind, 31, 1},
        {group_kind, 32, 0}, {group_kind, 39, 0},       {door_kind, 41, 1},    {door_kind, 42, 0},
        {door_kind, 49, 0},  {player_kind, 51, 1},      {player_kind, 52, 0},  {player_kind, 59, 0},
        {spawn_kind, 21, 0}, {world_record_kind, 4, 0}, {world_kind_15, 4, 0}, {world_entry_kind, 21, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(func_8001EE78, {zone, c.id, c.kind}), c.expected) << "kind " << c.kind << ", id " << c.id;
        EXPECT_EQ(run(func_8001EE78, {0, c.id, c.kind}), 0u) << "another zone; kind " << c.kind << ", id " << c.id;
    }
    // Unit 21 is still inside the planted box, so only the cleared table pointer can turn its
    // answer from 1 to 0.
    store_u32(rdram, zone_table, 0);
    log.clear();
    EXPECT_EQ(run(func_8001EE78, {zone, 21, unit_kind}), 0u) << "a level without zones";
}

// func_8001F0F0 treats id 0 as an ordinary id for units, group units and players, and
// func_8001F1E4 and func_8001F208 give their answers from the same result. Things with id 0 are
// planted inside the zone so that a false answer cannot be blamed on a missing thing.
TEST_F(TriggerConditions, IdZeroIsAllowedForUnitsGroupUnitsAndPlayersAndTheContinuousZoneIsAlwaysTrue) {
    struct Case {
        const char* name;
        uint32_t kind, id;
        uint32_t in_zone;  // the answer of in zone, id 0 allowed
    };
    things.unit(0, 0, inside);
    things.unit(1, 21, outside);
    things.group_unit(0, 0, inside);
    things.door(0, 0, 0, inside);
    things.player(0, 0, things.unit(2, 23, inside));
    const Case cases[] = {
        {"unit 0", unit_kind, 0, 1},
        {"group unit 0", group_kind, 0, 1},
        {"player 0", player_kind, 0, 1},
        {"door 0 (kind 2 is false with id 0)", door_kind, 0, 0},
        {"kind 0 with id 0", world_kind, 0, 0},
        {"unit 21, outside", unit_kind, 21, 0},
        {"unit 23, inside", unit_kind, 23, 1},
    };
    for (const Case& c : cases) {
        // The fourth operand is a count word that would be true if it were used: counting is off,
        // so 0 is compared with m 0. The 0 expected for kind 0 shows that this routine does not
        // fall back to the unit count.
        uint32_t in_zone = run(func_8001F0F0, {zone, c.id, c.kind, count_word(0, 0, 1, false)});
        EXPECT_EQ(in_zone, c.in_zone) << c.name;
        // The two routines must agree for nonzero ids only. With id 0 they differ, as kind 0 shows
        // after the loop.
        if (c.id != 0) {
            EXPECT_EQ(in_zone, run(func_8001EE78, {zone, c.id, c.kind, count_word(0, 0, 1, false)})) << c.name;
        }
        // Bit 0 is set in both answers and bit 1 carries the zone test, so the result is 3 inside
        // and 1 elsewhere. It is never 0, which lets the paired action run in every frame and see
        // the unit leave.
        EXPECT_EQ(run(func_8001F1E4, {zone, c.id, c.kind}), c.in_zone != 0 ? 3u : 1u) << c.name;
        // The negated form: it is true for anything not found inside, including door 0 and kind 0,
        // which the id-0 rule refuses.
        EXPECT_EQ(run(func_8001F208, {zone, c.id, c.kind}), c.in_zone != 0 ? 0u : 1u) << c.name;
    }
    EXPECT_EQ(run(func_8001EE78, {zone, 0, world_kind, count_word(0, 0, 1, false)}), 1u)
        << "in zone itself counts for kind 0 with id 0";
}

TEST_F(TriggerConditions, PlayerInputTestsTheRecordOfThePlayerOrOfThePlayerControllingTheUnit) {
    constexpr uint32_t pressed = 0x06, released = 0x08, held = 0x0A, input_count = 0x2A;
    // Unit 61 becomes the unit of player slot 1, so its input must come from record 1. Player 71
    // sits in slot 0 and reads record 0.
    uint32_t player_unit_object = things.unit(0, 61, outside, player_unit | (1u << 29));
    things.player(0, 71, things.unit(1, 62));
    things.player(1, 72, player_unit_object);
    things.unit(2, 63);  // nobody's unit
    things.player(2, 73, 0);
    store_u32(rdram, players + 0x200 + 0x1C, 0);  // player 2 has no input record
    // Both records get the same contents, so one expected column serves the player lookup and the
    // unit lookup.
    for (uint32_t k : {0u, 1u}) {
        uint32_t record = inputs + 0x40 * k;
        store_u16(rdram, record + pressed, 0x0030);
        store_u16(rdram, record + released, 0x0500);
        store_u16(rdram, record + held, 0x8001);
        store_u16(rdram, record + input_count, 7);
    }
    struct Case {
        uint32_t test, value;
        uint32_t expected;
    };
    // Test 0 asks whether the count 7 is greater than the value, unsigned: 6 passes, 7 does not,
    // and 0xFFFFFFFF fails although as -1 it would pass. Tests 1 to 3 need all bits of the value
    // in the pressed, released or held halfword: 0x0010 is within 0x0030, but 0x0031 is not. A
    // value of 0 asks for no bits and passes. Higher test numbers answer 0.
    const Case cases[] = {
        {0, 6, 1},      {0, 7, 0},      {0, 0xFFFFFFFF, 0}, {1, 0, 1},      {1, 0x0010, 1},
        {1, 0x0030, 1}, {1, 0x0031, 0}, {2, 0x0400, 1},     {2, 0x0030, 0}, {3, 0x8001, 1},
        {3, 0x8002, 0}, {4, 0, 0},      {5, 0, 0},          {6, 0, 0},      {9, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(func_8001ED40, {71, player_kind, c.test, c.value}), c.expected) << "player, test " << c.test;
        EXPECT_EQ(run(func_8001ED40, {61, unit_kind, c.test, c.value}), c.expected) << "unit, test " << c.test;
        // From here on no input record can be reached, and the answer has to be 0 even for test 1
        // with value 0, which passes with a record.
        EXPECT_EQ(run(func_8001ED40, {63, unit_kind, c.test, c.value}), 0u) << "nobody's unit, test " << c.test;
        EXPECT_EQ(run(func_8001ED40, {61, group_kind, c.test, c.value}), 0u) << "kind 11, test " << c.test;
        EXPECT_EQ(run(func_8001ED40, {79, player_kind, c.test, c.value}), 0u) << "no player, test " << c.test;
        EXPECT_EQ(run(func_8001ED40, {73, player_kind, c.test, c.value}), 0u) << "no record, test " << c.test;
    }
}

TEST_F(TriggerConditions, ThingInState2ReadsWorldRecordsAndTheStateOfEntries) {
    things.world_record(3, 0);
    things.world_record(4, 1);
    things.world_record(5, 2);
    things.unit_entry(0, 81, 0x80000000);
    things.unit_entry(1, 82, 0xC0000000);
    things.unit_entry(2, 83, 0x7FFFFFFF);
    things.unit_entry(3, 84, 0xBFFFFFFF);
    things.group_entry(0, 91, 0x80000000);
    things.group_entry(1, 92, 0x40000000);
    struct Case {
        uint32_t kind, id;
        uint32_t expected;
    };
    // World records count as in the state when their value is not 0, so 1 and 2 both pass. Entries
    // are judged by their top two bits, which must be 10: 0x80000000 and 0xBFFFFFFF pass, while
    // 0xC0000000 (11) and 0x7FFFFFFF (01) fail. The last rows use ids that exist under another
    // kind, so the kind alone makes them false.
    const Case cases[] = {
        {world_kind, 3, 0},
        {world_kind, 4, 1},
        {world_kind, 5, 1},
        {world_record_kind, 4, 1},
        {world_kind_15, 5, 1},
        {world_kind_15, 3, 0},
        {unit_kind, 81, 1},
        {unit_kind, 82, 0},
        {unit_kind, 83, 0},
        {unit_kind, 84, 1},
        {unit_kind, 89, 0},
        {group_kind, 91, 1},
        {group_kind, 92, 0},
        {group_kind, 99, 0},
        {door_kind, 4, 0},
        {player_kind, 81, 0},
        {16, 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(func_8001F228, {c.id, c.kind}), c.expected) << "kind " << c.kind << ", id " << c.id;
    }
}

TEST_F(TriggerConditions, ThingInStateNComparesADoorsStatePlus3OrAWorldRecordsState) {
    for (uint32_t door_state = 0; door_state < 8; ++door_state) {
        things.door(0, 41, door_state);
        for (uint32_t expected = 0; expected < 10; ++expected) {
            // Door states 0 to 4 answer to 3 to 7; state 2, for example, matches 5 only. States
            // above 4 match nothing, and the inner loop runs to 9 so that 5 + 3 = 8 and 6 + 3 = 9
            // are seen to fail as well.
            bool answer = door_state <= 4 && expected == door_state + 3;
            EXPECT_EQ(run(func_8001F4CC, {41, door_kind, expected}), answer ? 1u : 0u)
                << "door state " << door_state << ", expected " << expected;
        }
    }
    things.door(0, 41, 2);
    EXPECT_EQ(run(func_8001F4CC, {41, door_kind, 5}), 1u) << "a closing door is written 5";
    EXPECT_EQ(run(func_8001F4CC, {49, door_kind, 5}), 0u) << "no such door";
    things.world_record(6, 2);
    // A world record is compared exactly and without the door's offset of 3, unlike in
    // func_8001F228, where any nonzero state will do.
    EXPECT_EQ(run(func_8001F4CC, {6, world_record_kind, 2}), 1u);
    EXPECT_EQ(run(func_8001F4CC, {6, world_record_kind, 1}), 0u);
    EXPECT_EQ(run(func_8001F4CC, {6, world_kind, 2}), 0u) << "kind 0 finds nothing";
    EXPECT_EQ(run(func_8001F4CC, {6, world_kind_15, 2}), 0u) << "kind 15 finds nothing";
    things.unit_entry(0, 81, 0x80000000);
    EXPECT_EQ(run(func_8001F4CC, {81, unit_kind, 0}), 0u) << "a unit entry is found but not tested";
}

// The unit's target field holds the address of another unit, while the operand names the wanted
// one by id, with 0 standing for any. A named target must also have the in_sight bit set in the
// unit's link record.
TEST_F(TriggerConditions, AUnitEngagesAnyTargetOrANamedOneInSight) {
    uint32_t named = things.unit(1, 102);
    uint32_t other = things.unit(2, 103);
    uint32_t unit = things.unit(0, 101);
    uint32_t unlinked = things.unit(3, 104, outside, counted, 1, false);
    constexpr uint32_t link_flags = 0x9C, in_sight = 0x0800;
    struct Case {
        const char* name;
        uint32_t unit_target;
        uint32_t flags;
        uint32_t wanted;
        uint32_t expected;
    };
    // Any target is enough without sight, as the row with flags 0 shows. The value ~in_sight sets
    // every other bit, so a test of the wrong bit would answer 1 there.
    const Case cases[] = {
        {"no target", 0, in_sight, 0, 0},
        {"any target", other, 0, 0, 1},
        {"the named one in sight", named, in_sight, 102, 1},
        {"the named one out of sight", named, ~in_sight, 102, 0},
        {"another one in sight", other, in_sight, 102, 0},
        {"no target, named", 0, in_sight, 102, 0},
    };
    for (const Case& c : cases) {
        store_u32(rdram, unit + target, c.unit_target);
        store_u32(rdram, Things::link_record(0) + link_flags, c.flags);
        EXPECT_EQ(run(func_8001F5B0, {101, unit_kind, c.wanted}), c.expected) << c.name;
        EXPECT_EQ(run(func_8001F5B0, {101, group_kind, c.wanted}), 0u) << c.name << ", kind 11";
    }
    EXPECT_EQ(run(func_8001F5B0, {109, unit_kind, 0}), 0u) << "no such unit";
    // Unit 104 was planted without a link record and targets the very unit that is asked for, so
    // the 0 for the named case comes from the missing record alone.
    store_u32(rdram, unlinked + target, named);
    EXPECT_EQ(run(func_8001F5B0, {104, unit_kind, 0}), 1u) << "without a link record, any target";
    EXPECT_EQ(run(func_8001F5B0, {104, unit_kind, 102}), 0u) << "without a link record nothing is in sight";
}

// A match overwrites the unit's byte with 255, so the test changes what it reads and the same
// command is false the next time. Calls that fail leave the byte alone, and the order of the
// checks below relies on that.
TEST_F(TriggerConditions, AMatchingSignalIsReportedOnce) {
    uint32_t unit = things.unit(0, 111);
    store_u8(rdram, unit + side_byte, 7);
    EXPECT_EQ(run(func_8001FE28, {111, unit_kind, 6}), 0u);
    EXPECT_EQ(load_u8(rdram, unit + side_byte), 7u) << "a different value leaves the byte";
    EXPECT_EQ(run(func_8001FE28, {111, group_kind, 7}), 0u);
    EXPECT_EQ(run(func_8001FE28, {119, unit_kind, 7}), 0u);
    // 0x107 and 7 share their low byte, so cutting the operand down to a byte would match here and
    // use up the signal too early.
    EXPECT_EQ(run(func_8001FE28, {111, unit_kind, 0x107}), 0u) << "the whole word is compared";
    EXPECT_EQ(run(func_8001FE28, {111, unit_kind, 7}), 1u);
    EXPECT_EQ(load_u8(rdram, unit + side_byte), 255u);
    EXPECT_EQ(run(func_8001FE28, {111, unit_kind, 7}), 0u) << "consumed";
}

TEST_F(TriggerConditions, RangeTestsAreTrueBelow6) {
    for (recomp_func_t* routine : {func_80020C6C, func_80020CA0, func_80020CD4, func_80020D08, func_80020D3C}) {
        // The tested value is the sixth operand, at +0x18. The 0x55 before it is out of range, so
        // reading one word too early would fail for 0 and 5, and 0xFFFFFFFF shows that the
        // comparison is unsigned.
        for (auto [value, expected] : {std::pair{0u, 1u}, {5u, 1u}, {6u, 0u}, {0xFFFFFFFFu, 0u}}) {
            EXPECT_EQ(run(routine, {0, 0, 0, 0, 0x55, value}), expected) << value;
        }
    }
}

TEST_F(TriggerConditions, TheConstantRoutinesAnswerTheirValueThroughTheFunctionLookup) {
    const uint32_t ones[] = {0x8001EE70, 0x8001F2F4, 0x8001F2FC, 0x8001F304, 0x8001F30C, 0x8001F984, 0x8001F98C,
                             0x8001F994, 0x8001FA5C, 0x8001FB80, 0x8001FBC4, 0x8001FBCC, 0x8001FBD4, 0x8001FE88,
                             0x8002056C, 0x80020574, 0x800206DC, 0x800206E4, 0x800206EC, 0x800206F4, 0x800206FC,
                             0x800208D8, 0x800208E0, 0x800208E8, 0x80020A74, 0x80020A7C, 0x80020A84, 0x80020A8C,
                             0x80020A94, 0x80020A9C, 0x80020AA4, 0x80020AAC, 0x80020AB4, 0x80020ABC, 0x80020AC4};
    const uint32_t zeros[] = {0x80020C54, 0x80020C5C, 0x80020C64};
    install_function_map({});
    for (auto [addresses, expected] : {std::pair{std::vector<uint32_t>(std::begin(ones), std::end(ones)), 1u},
                                       {std::vector<uint32_t>(std::begin(zeros), std::end(zeros)), 0u}}) {
        for (uint32_t address : addresses) {
            // A routine that returned without writing r2 would leave 0x5555 as its result, which
            // matches neither expected value.
            ctx.r2 = 0x5555;
            EXPECT_EQ(call(recomp::overlays::get_function(address), {command, 2}), expected) << std::hex << address;
        }
    }
}

TEST_F(TriggerConditions, AContinuousZoneDrivesAFlagThroughTheRuleProgram) {
    install_function_map(TriggerScene::routines());
    TriggerScene scene(rdram, &ctx);
    constexpr uint32_t zone_code = 4;
    // Puts the continuous zone routine into the slot that the dispatcher looks up for code 4, so
    // the rule reaches it through the game's own table.
    store_u32(rdram, triggers::condition_routines + 4 * zone_code, 0x8001F1E4);
    uint32_t unit = things.unit(0, 21, outside);
    scene.pair(scene.condition(zone_code, {zone, 21, unit_kind}), scene.action(triggers::code::copy_into_flag, {40}));
    scene.load();
    auto flag_state = [&] {
        return load_u32(rdram, triggers::flag_address(40)) >> 31;
    };
    // The routine returns 1 outside and 3 inside, so the action runs in all four frames and the
    // flag's top bit follows bit 1 of the result. The last step matters most: a plain true or
    // false condition would not run the action outside, and the flag would stay set.
    for (auto [p, state] : {std::pair{outside, 0u}, {inside, 1u}, {inside, 1u}, {outside, 0u}}) {
        store_point(rdram, unit + position, p);
        scene.frame();
        EXPECT_EQ(flag_state(), state) << p.z;
    }
}

}  // namespace

}  // namespace trigger_conditions_test
