// Spawn points (kind 16) over the real object pool: the object a record makes, the waits and
// spawns of its update under a controlled level clock with the object's end, the creation routine
// of each target type called through the function lookup, the state switches by id, the
// placement walk, and the update walker reaching the kind's update through the behaviour table.
// The unit and group-unit creations run as built, over the level's placements and group
// entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "object_scene.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace spawn_points_test {

namespace {

using namespace generated_test;
using generated_test::hex;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t unit_entries_word = 0x80101488;   // GameState +0x58
constexpr uint32_t group_entries_word = 0x8010148C;  // GameState +0x5C
constexpr uint32_t spawn_points_word = 0x80101498;   // GameState +0x68

constexpr uint32_t active_units = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
constexpr uint32_t unit_type_record = 0x80350000;
constexpr uint32_t animations = 0x80351000;
constexpr uint32_t level_without_floor = 0x80352000;

constexpr uint32_t create_unit = 0x80056018;
constexpr uint32_t create_group_unit = 0x80061570;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t spawn_list = 0x80300000;
constexpr uint32_t unit_table = 0x80310000;
constexpr uint32_t group_table = 0x80320000;
constexpr uint32_t unit_entry = 0x80310040;   // the unit placement of id 0x41
constexpr uint32_t group_entry = 0x8032003C;  // the group entry of id 0x41
constexpr uint32_t group_type_descriptor = 0x80321000;
constexpr uint32_t group_object_list = 0x8016A100;
constexpr uint32_t group_object_count = 0x8016A1B4;
constexpr uint32_t result_word = 0x80330000;
constexpr uint32_t start_clock = 5000;
constexpr uint32_t spawn_kind = 16;

// Kind-16 fields.
constexpr uint32_t tag_field = 0x0C, previous_clock = 0x10, update_clock = 0x14, waited = 0x18, interval_field = 0x1C,
                   running = 0x20, id_field = 0x24, record_field = 0x28, routine = 0x2C, target = 0x30,
                   spawns_left = 0x34;

struct SpawnPoint {
    uint32_t id = 1, state = 1, interval = 10, count = 1, target_type = 8, target_id = 0x41;
};

class SpawnPoints : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});
        scene.emplace(rdram, &ctx);
        scene->initialise(pool);
        store_u32(rdram, level_clock, start_clock);
        store_u32(rdram, unit_entries_word, unit_table);
        store_u32(rdram, group_entries_word, group_table);
        store_u32(rdram, spawn_points_word, spawn_list);
        // The level's unit placements: ids 0x40 and 0x41 (unit_entry), then the end.
        for (uint32_t k = 0; k < 2; ++k) {
            store_u32(rdram, unit_table + 64 * k, 1);
            store_u32(rdram, unit_table + 64 * k + 4, 0x40 + k);
        }
        store_u32(rdram, unit_table + 64 * 2, 0);
        // What the unit creation reads: unit type 1, the first animation, a level to start the
        // movement on.
        units::write_unit_type(rdram, 1, unit_type_record, units::SyntheticUnitType{.body_size = 1.0f});
        units::plant_animations(rdram, animations, {6}, 1);
        units::plant_level_without_floor(rdram, level_without_floor, 0.0f);
        // The level's group entries: ids 0x40 and 0x41 (group_entry), of type 1, then the end.
        for (uint32_t k = 0; k < 2; ++k) {
            store_u32(rdram, group_table + 60 * k, 1);
            store_u32(rdram, group_table + 60 * k + 8, 0x40 + k);
            store_u32(rdram, group_table + 60 * k + 0x0C, 0xFFFFFFFF);  // no path
        }
        store_u32(rdram, group_table + 120, 0);
        // Type 1 makes objects of kind 22, with no spawn routine.
        units::write_object_type(rdram, 1, group_type_descriptor, units::SyntheticObjectType{.kind = 22});
    }

    // Notes each unit the creations added to the units in play since the last note, as the call
    // that made it: "80056018(<its placement>,1)" for an active unit on list A, then each group
    // unit added to the group object list, "80061570(<its entry>,1)" for one on list A.
    void note_units_made() {
        note_plain_units_made();
        const uint32_t group_count = load_u32(rdram, group_object_count);
        for (; group_units_noted < group_count; ++group_units_noted) {
            const uint32_t unit = load_u32(rdram, group_object_list + 4 * group_units_noted);
            uint32_t entry = group_table;
            while (load_u32(rdram, entry) != 0 && load_u32(rdram, entry + 8) != recomp::load_u16(rdram, unit + 0x68)) {
                entry += 60;
            }
            made.push_back(hex(create_group_unit) + "(" + hex(entry) + "," + (on_list_a(unit) ? "1" : "?") + ")");
        }
    }
    bool on_list_a(uint32_t object) const {
        bool found = false;
        for (uint32_t head : {objects::new_list_a, objects::active_list_a}) {
            for (int index : scene->list(head)) {
                found = found || scene->record(index) == object;
            }
        }
        return found;
    }
    void note_plain_units_made() {
        const uint32_t count = load_u32(rdram, active_unit_count);
        for (; units_noted < count; ++units_noted) {
            const uint32_t unit = load_u32(rdram, active_units + 4 * units_noted);
            uint32_t entry = unit_table;
            while (load_u32(rdram, entry) != 0 && load_u32(rdram, entry + 4) != recomp::load_u16(rdram, unit + 0x84)) {
                entry += 64;
            }
            const bool active = (load_u32(rdram, unit + 0x38) & 0x10000000) != 0;
            made.push_back(hex(create_unit) + "(" + hex(entry) + "," + (on_list_a(unit) && active ? "1" : "?") + ")");
        }
    }

    // The level's spawn-point list: these records, then an end record.
    void put_list(const std::vector<SpawnPoint>& points) {
        for (uint32_t i = 0; i <= points.size(); ++i) {
            const uint32_t r = record(i);
            SpawnPoint p = i < points.size() ? points[i] : SpawnPoint{.state = 1};
            store_u32(rdram, r, i < points.size() ? 0xA0 + i : 0);
            for (auto [offset, word] : {std::pair{0x04u, p.id},
                                        {0x08u, p.state},
                                        {0x0Cu, p.interval},
                                        {0x10u, p.count},
                                        {0x14u, p.target_type},
                                        {0x18u, p.target_id}}) {
                store_u32(rdram, r + offset, word);
            }
        }
    }
    static uint32_t record(uint32_t index) {
        return spawn_list + 36 * index;
    }
    uint32_t state_of(uint32_t index) const {
        return load_u32(rdram, record(index) + 8);
    }

    // Moves the clock `ticks` past the start and runs the object's update; the walker's result
    // word starts at 0 (keep).
    uint32_t update_at(uint32_t object, uint32_t ticks) {
        store_u32(rdram, level_clock, start_clock + ticks);
        store_u32(rdram, result_word, 0);
        call(func_80048F34, {object, result_word});
        return load_u32(rdram, result_word);
    }
    uint32_t field(uint32_t object, uint32_t offset) const {
        return load_u32(rdram, object + offset);
    }

    // The creations made so far, as "address(a0,a1)" lines: the group creator's calls and the
    // units the unit creation made, in their order.
    std::vector<std::string> creations() {
        note_units_made();
        return made;
    }
    // The kind-16 objects on new list A (where creation puts them).
    std::vector<uint32_t> new_spawn_objects() const {
        std::vector<uint32_t> found;
        for (int index : scene->list(objects::new_list_a)) {
            if (load_u32(rdram, scene->record(index) + 8) == spawn_kind) {
                found.push_back(scene->record(index));
            }
        }
        return found;
    }

    std::optional<ObjectScene> scene;
    std::vector<std::string> made;
    uint32_t units_noted = 0;
    uint32_t group_units_noted = 0;
};

using Lines = std::vector<std::string>;

TEST_F(SpawnPoints, CreationFillsTheObjectFromItsRecordAndResolvesTheTargetByItsType) {
    struct Case {
        uint32_t target_type, routine, target;
    };
    for (const Case& c : {Case{8, create_unit, unit_entry}, Case{11, create_group_unit, group_entry}}) {
        put_list({{.id = 0x77, .state = 1, .interval = 25, .count = 4, .target_type = c.target_type}});
        const uint32_t object = call(func_80048FFC, {record(0)});
        ASSERT_NE(object, 0u);
        EXPECT_TRUE(creations().empty()) << "the target is looked up, nothing is created yet";
        EXPECT_EQ(field(object, 8), spawn_kind);
        struct Expected {
            uint32_t offset, value;
        };
        for (Expected e : {Expected{tag_field, 0xA0},
                           {previous_clock, start_clock},
                           {update_clock, start_clock},
                           {waited, 0},
                           {interval_field, 25},
                           {running, 1},
                           {id_field, 0x77},
                           {record_field, record(0)},
                           {routine, c.routine},
                           {target, c.target},
                           {spawns_left, 4}}) {
            EXPECT_EQ(field(object, e.offset), e.value)
                << "type " << c.target_type << " field +" << std::hex << e.offset;
        }
        EXPECT_EQ(new_spawn_objects().front(), object) << "made on list A";
    }
}

TEST_F(SpawnPoints, WithTheSpawnsUsedUpTheObjectIsFreedInTheUpdateOfTheLastSpawn) {
    struct Case {
        uint32_t count;
        uint32_t spawns;       // spawns before the object ends
        uint32_t left_at_end;  // the count word then
    };
    for (Case c : {Case{1, 1, 0}, Case{0, 1, 0xFFFFFFFF}, Case{3, 3, 0}}) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        put_list({{.interval = 10, .count = c.count}});
        store_u32(rdram, level_clock, start_clock);
        const uint32_t object = call(func_80048FFC, {record(0)});
        const size_t before = creations().size();
        uint32_t now = 0;
        for (uint32_t spawn = 1; spawn <= c.spawns; ++spawn) {
            EXPECT_EQ(update_at(object, now + 6), 0u) << "not yet: 6 of 10 ticks";
            EXPECT_EQ(field(object, waited), 6u);
            EXPECT_EQ(creations().size(), before + spawn - 1);
            now += 10;
            const uint32_t result = update_at(object, now);
            EXPECT_EQ(creations().size(), before + spawn) << "one spawn after one interval";
            EXPECT_EQ(creations().back(), "80056018(80310040,1)");
            EXPECT_EQ(field(object, waited), 0u);
            EXPECT_EQ(field(object, previous_clock), start_clock + now);
            EXPECT_EQ(result, spawn == c.spawns ? 2u : 0u) << "spawn " << spawn;
        }
        EXPECT_EQ(field(object, spawns_left), c.left_at_end);
    }
}

TEST_F(SpawnPoints, TheWaitAddsTheClocksAdvanceAsAnUnsignedDifference) {
    put_list({{.interval = 10, .count = 2}});
    store_u32(rdram, level_clock, 0xFFFFFFFC);  // the clock wraps during the wait
    const uint32_t object = call(func_80048FFC, {record(0)});
    store_u32(rdram, level_clock, 5);
    store_u32(rdram, result_word, 0);
    call(func_80048F34, {object, result_word});
    EXPECT_EQ(field(object, waited), 9u);
    EXPECT_TRUE(creations().empty());
    EXPECT_EQ(field(object, update_clock), 5u);
    EXPECT_EQ(field(object, previous_clock), 5u);
}

TEST_F(SpawnPoints, EachTargetTypeCallsItsCreatorWithTheTargetAndListA) {
    put_list({{.id = 1, .interval = 1, .target_type = 8}, {.id = 2, .interval = 1, .target_type = 11}});
    const uint32_t unit_spawner = call(func_80048FFC, {record(0)});
    const uint32_t group_spawner = call(func_80048FFC, {record(1)});
    EXPECT_EQ(update_at(unit_spawner, 1), 2u);
    EXPECT_EQ(update_at(group_spawner, 1), 2u);
    EXPECT_EQ(creations(), (Lines{"80056018(80310040,1)", "80061570(8032003C,1)"}));
}

// A target type other than 8 or 11 has no creator: the object keeps no routine (the game would
// keep whatever the pool record held and call it) and frees itself at its first update.
TEST_F(SpawnPoints, ARecordWithAnotherTargetTypeSpawnsNothingAndCallsNothing) {
    put_list({{.interval = 0, .count = 5, .target_type = 5}});
    const uint32_t reused = scene->record(scene->list(objects::free_list).front());
    store_u32(rdram, reused + routine, create_unit);  // left by the record's previous object
    const uint32_t object = call(func_80048FFC, {record(0)});
    ASSERT_EQ(object, reused);
    EXPECT_EQ(field(object, routine), 0u);
    EXPECT_EQ(field(object, target), 0u);
    EXPECT_EQ(update_at(object, 100), 2u);
    EXPECT_EQ(field(object, running), 0u);
    EXPECT_TRUE(creations().empty()) << "no creator";
}

TEST_F(SpawnPoints, SwitchingAwayFromStateOneFreesTheObjectAndSwitchingBackStartsAfresh) {
    put_list({{.id = 1, .state = 0}, {.id = 0x55, .state = 0, .interval = 10, .count = 2}});
    call(func_8004912C, {0x55, 1});
    call(func_8004912C, {0x55, 1});
    ASSERT_EQ(new_spawn_objects().size(), 1u) << "setting the same state twice makes one object";
    EXPECT_EQ(state_of(1), 1u);
    const uint32_t first = new_spawn_objects().front();
    EXPECT_EQ(update_at(first, 10), 0u);  // one spawn, one left
    EXPECT_EQ(update_at(first, 14), 0u);
    EXPECT_EQ(field(first, waited), 4u);

    call(func_8004912C, {0x55, 0});
    EXPECT_EQ(state_of(1), 0u);
    EXPECT_EQ(new_spawn_objects().size(), 1u) << "switching off makes no object";
    EXPECT_EQ(update_at(first, 20), 2u) << "freed at its next update";
    EXPECT_EQ(field(first, running), 0u);
    EXPECT_EQ(creations().size(), 1u) << "without spawning";

    call(func_8004912C, {0x55, 1});
    ASSERT_EQ(new_spawn_objects().size(), 2u);
    const uint32_t second = new_spawn_objects().front();
    EXPECT_NE(second, first);
    EXPECT_EQ(field(second, spawns_left), 2u) << "a fresh count";
    EXPECT_EQ(field(second, waited), 0u) << "and timer";
    EXPECT_EQ(field(second, previous_clock), start_clock + 20);
    EXPECT_EQ(state_of(0), 0u) << "other records keep their state";
}

TEST_F(SpawnPoints, AnIdleStateMakesAnObjectThatEndsAtOnceAndUnknownIdsChangeNothing) {
    put_list({{.id = 0x55, .state = 0, .interval = 0, .count = 3}});
    call(func_8004912C, {0x55, 2});
    EXPECT_EQ(state_of(0), 2u);
    ASSERT_EQ(new_spawn_objects().size(), 1u);
    EXPECT_EQ(update_at(new_spawn_objects().front(), 50), 2u);
    EXPECT_TRUE(creations().empty());

    call(func_8004912C, {0x56, 1});
    EXPECT_EQ(state_of(0), 2u);
    EXPECT_EQ(new_spawn_objects().size(), 1u);
    store_u32(rdram, spawn_points_word, 0);
    call(func_8004912C, {0x55, 1});
    EXPECT_EQ(new_spawn_objects().size(), 1u) << "without a list nothing is found";
}

TEST_F(SpawnPoints, PlacementMakesObjectsOnlyForRecordsInStateOne) {
    put_list({{.id = 1, .state = 1}, {.id = 2, .state = 0}, {.id = 3, .state = 2}, {.id = 4, .state = 1}});
    call(func_800490D0, {spawn_list});
    std::vector<uint32_t> ids;
    for (uint32_t object : new_spawn_objects()) {
        ids.push_back(field(object, id_field));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 1})) << "each pushed at the head of new list A";

    const std::vector<int> free_before = scene->list(objects::free_list);
    call(func_800490D0, {0});
    EXPECT_EQ(scene->list(objects::free_list), free_before) << "no list: nothing placed";
}

TEST_F(SpawnPoints, WithAFullPoolCreationAnswersZero) {
    put_list({{}});
    store_u16(rdram, objects::free_list, 0xFFFF);
    EXPECT_EQ(call(func_80048FFC, {record(0)}), 0u);
    call(func_800490D0, {spawn_list});
    EXPECT_TRUE(creations().empty());
}

TEST_F(SpawnPoints, TheUpdateWalkerRunsTheSpawnPointsThroughTheBehaviourTable) {
    put_list({{.interval = 10, .count = 1}});
    call(func_800490D0, {spawn_list});
    store_u8(rdram, objects::kind_enable + spawn_kind, 1);
    const std::vector<int> placed = scene->list(objects::new_list_a);
    ASSERT_EQ(placed.size(), 1u);
    call(func_80046ED4, {0});  // row 0
    EXPECT_EQ(scene->list(objects::active_list_a), placed);
    EXPECT_TRUE(creations().empty());
    store_u32(rdram, level_clock, start_clock + 10);
    call(func_80046ED4, {0});
    EXPECT_EQ(creations(), (Lines{"80056018(80310040,1)"}));
    const std::vector<int> active_a = scene->list(objects::active_list_a);
    EXPECT_EQ(std::count(active_a.begin(), active_a.end(), placed.front()), 0) << "freed after its one spawn";
    EXPECT_EQ(scene->list(objects::free_list).front(), placed.front());
}

}  // namespace

}  // namespace spawn_points_test
