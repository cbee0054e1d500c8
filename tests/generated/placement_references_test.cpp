// Level placement references: the record lookups of sliding doors and spawn points (first match,
// end at a zero first word, no list), the placement and object lookups by type code, the
// position of a resolved reference, and the player lookup by id.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace placement_references_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;

// GameState words of the level's lists.
constexpr uint32_t unit_entries_word = 0x80101488;   // +0x58
constexpr uint32_t group_entries_word = 0x8010148C;  // +0x5C
constexpr uint32_t sliding_doors_word = 0x80101494;  // +0x64
constexpr uint32_t spawn_points_word = 0x80101498;   // +0x68
constexpr uint32_t world_records_word = 0x8010149C;  // +0x6C
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t player_count = 0x800AADAC;

constexpr uint32_t doors = 0x80300000;
constexpr uint32_t spawns = 0x80310000;
constexpr uint32_t unit_table = 0x80320000;
constexpr uint32_t group_table = 0x80330000;
constexpr uint32_t world_records = 0x80340000;
constexpr uint32_t group_entry = 0x8033003C;  // what the group-entry lookup answers
constexpr uint32_t unit_object = 0x80350000;  // the unit in play with id 0x1234

struct ListShape {
    const char* name;
    recomp_func_t* routine;
    uint32_t list, list_word, size, key;
};
const ListShape door_list{"sliding doors", func_80047B48, doors, sliding_doors_word, 52, 0x2C};
const ListShape spawn_list{"spawn points", func_8004917C, spawns, spawn_points_word, 36, 0x04};

class PlacementReferences : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The level's group entries: id 0x42, then id 0x43 (group_entry), then the end.
        for (uint32_t k = 0; k < 2; ++k) {
            store_u32(rdram, group_table + 60 * k, 1);
            store_u32(rdram, group_table + 60 * k + 8, 0x42 + k);
        }
        store_u32(rdram, group_table + 120, 0);
        // The level's unit placements: ids 0x41 and 0x42, then every other id the cases look
        // for, so a placement lookup where none belongs shows.
        store_u32(rdram, unit_entries_word, unit_table);
        const uint32_t placement_ids[] = {0x41, 0x42, 5, 7, 0x43, 0, 3};
        for (uint32_t k = 0; k < 7; ++k) {
            store_u32(rdram, unit_table + 64 * k, 1);
            store_u32(rdram, unit_table + 64 * k + 4, placement_ids[k]);
        }
        store_u32(rdram, unit_table + 64 * 7, 0);
        // Units in play whose ids are every id the cases look for, so a unit lookup where none
        // belongs shows; the one with id 0x1234 is unit_object.
        const uint32_t ids[] = {0x5, 0x7, 0x43, 0x55, 0x56, 0x1, 0x1234};
        for (uint32_t k = 0; k < 7; ++k) {
            uint32_t unit = k == 6 ? unit_object : unit_object + 0x100 * (k + 1);
            recomp::store_u16(rdram, unit + 0x84, static_cast<uint16_t>(ids[k]));
            store_u32(rdram, 0x801670A0 + 4 * k, unit);
        }
        store_u32(rdram, 0x80167154, 7);
        for (const ListShape& shape : {door_list, spawn_list}) {
            store_u32(rdram, shape.list_word, shape.list);
            put_records(shape, {5, 7, 5});
        }
        store_u32(rdram, unit_entries_word, unit_table);
        store_u32(rdram, group_entries_word, group_table);
        store_u32(rdram, world_records_word, world_records);
    }

    // Records with the keys in order, then an end record (first word 0) whose key is 9.
    void put_records(const ListShape& shape, const std::vector<uint32_t>& keys) {
        for (uint32_t i = 0; i <= keys.size(); ++i) {
            uint32_t record = shape.list + shape.size * i;
            store_u32(rdram, record, i < keys.size() ? 0x100 + i : 0);
            store_u32(rdram, record + shape.key, i < keys.size() ? keys[i] : 9);
        }
    }
    uint32_t record(const ListShape& shape, uint32_t index) const {
        return shape.list + shape.size * index;
    }

    // Players 0..n-1 with these ids, and a player past the count with id 9.
    void put_players(const std::vector<uint32_t>& ids) {
        for (uint32_t i = 0; i <= ids.size(); ++i) {
            store_u32(rdram, player_objects + 4 * i, player(i));
            store_u32(rdram, player(i) + 0x3C, i < ids.size() ? ids[i] : 9);
        }
        store_u32(rdram, player_count, static_cast<uint32_t>(ids.size()));
    }
    static uint32_t player(uint32_t index) {
        return 0x80360000 + 0x100 * index;
    }
    uint32_t a2() const {
        return static_cast<uint32_t>(ctx.r6);
    }
};

TEST_F(PlacementReferences, RecordLookupsFindTheFirstMatchAndStopAtAZeroFirstWord) {
    for (const ListShape& shape : {door_list, spawn_list}) {
        SCOPED_TRACE(shape.name);
        struct Case {
            uint32_t id, found;
        };
        for (Case c : {Case{5, record(shape, 0)}, Case{7, record(shape, 1)}, Case{9, 0}, Case{6, 0}}) {
            EXPECT_EQ(call(shape.routine, {c.id}), c.found) << c.id;
        }
        put_records(shape, {});
        EXPECT_EQ(call(shape.routine, {9}), 0u) << "an empty list";
        store_u32(rdram, shape.list_word, 0);
        EXPECT_EQ(call(shape.routine, {9}), 0u) << "no list: nothing is read at address 0";
    }
}

TEST_F(PlacementReferences, PlacementLookupAnswersTheLevelRecordOfEachTypeAndZeroForOthers) {
    struct Case {
        uint32_t type, id, found;
    };
    const Case cases[] = {
        {2, 7, record(door_list, 1)},
        {3, 5, record(spawn_list, 0)},
        {8, 0x41, unit_table},
        {14, 0x42, unit_table + 64},
        {11, 0x43, group_entry},
        {11, 0x44, 0},
        {13, 0, world_records},
        {13, 3, world_records + 44 * 3},
        {4, 5, 0},
        {5, 5, 0},
        {6, 5, 0},
        {7, 5, 0},
        {9, 5, 0},
        {10, 5, 0},
        {12, 0x43, 0},
        {0, 0x43, 0},
        {1, 5, 0},
        {15, 5, 0},
        {0xFFFFFFFE, 5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_80049670, {c.id, c.type}), c.found) << "type " << c.type;
    }
}

TEST_F(PlacementReferences, PlacementLookupsWithoutTheLevelsListsFindNothing) {
    for (uint32_t word : {sliding_doors_word, spawn_points_word}) {
        store_u32(rdram, word, 0);
    }
    EXPECT_EQ(call(func_80049670, {7, 2}), 0u);
    EXPECT_EQ(call(func_80049670, {5, 3}), 0u);
}

TEST_F(PlacementReferences, ObjectLookupAnswersUnitsAndPlayersAndZeroForSpawnPointsAndOthers) {
    put_players({0x41, 0x55});
    // Every id looked for is a unit in play's, so a unit lookup where none belongs shows.
    struct Case {
        uint32_t type, id, found;
    };
    for (Case c : {Case{8, 0x1234, unit_object}, Case{14, 0x55, player(1)}, Case{14, 0x56, 0}, Case{3, 5, 0},
                   Case{2, 7, 0}, Case{11, 0x43, 0}, Case{13, 1, 0}, Case{0, 5, 0}}) {
        EXPECT_EQ(call(func_80049728, {c.id, c.type}), c.found) << "type " << c.type;
    }
    EXPECT_EQ(call(func_800491BC, {5}), 0u) << "the spawn-point object lookup answers nothing";
}

TEST_F(PlacementReferences, PositionOfAReferenceIsTheUnitsOrThePlayerUnitsPosition) {
    const uint32_t player_object = 0x80370000, players_unit = 0x80380000;
    store_u32(rdram, player_object + 0x18, players_unit);
    struct Case {
        uint32_t object, type, position;
    };
    for (Case c :
         {Case{unit_object, 8, unit_object + 12}, Case{player_object, 14, players_unit + 12}, Case{unit_object, 3, 0},
          Case{unit_object, 2, 0}, Case{unit_object, 11, 0}, Case{unit_object, 13, 0}, Case{unit_object, 0, 0}}) {
        EXPECT_EQ(call(func_8004979C, {c.object, c.type}), c.position) << "type " << c.type;
    }
}

TEST_F(PlacementReferences, FindPlayerAnswersTheFirstMatchingPlayerInUseWithItsIndexPlusOneInA2) {
    put_players({0x41, 0x55, 0x41, 0x77});
    struct Case {
        uint32_t id, found, a2;
    };
    for (Case c : {Case{0x41, player(0), 1}, Case{0x55, player(1), 2}, Case{0x77, player(3), 4}}) {
        EXPECT_EQ(call(func_8004E840, {c.id}), c.found) << c.id;
        EXPECT_EQ(a2(), c.a2) << c.id;
    }
    EXPECT_EQ(call(func_8004E840, {9}), 0u) << "the player past the count is not in use";
    EXPECT_EQ(call(func_8004E840, {0x42}), 0u);
    put_players({});
    EXPECT_EQ(call(func_8004E840, {9}), 0u) << "no players";
}

}  // namespace

}  // namespace placement_references_test
