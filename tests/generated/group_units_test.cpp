// Group entries and their group units over the real object pool and link records: the look-ups,
// the creation with its guards, the batch and single state changes, hit points and damage, and
// the group object list. The per-type routines are test routines that record their calls.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "support/console_fixture.h"

namespace group_units_test {

namespace {

using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t group_entry_table = 0x8010148C;
constexpr uint32_t path_nodes = 0x801014E8;
constexpr uint32_t object_type_table = 0x800AFF24;
constexpr uint32_t spawn_table = 0x800AF8E0;
constexpr uint32_t remove_table = 0x800AF928;
constexpr uint32_t death_table = 0x800AF970;
constexpr uint32_t acceleration_constant = 0x8009A68C;
// The list has 32 slots of 4 bytes, so it ends at 0x8016A180, exactly where
// kind_14_texture_offsets begins. A write to a 33rd slot would land in the first of those words,
// which is how the full-list case can detect it.
constexpr uint32_t group_list = 0x8016A100;
constexpr uint32_t group_count = 0x8016A1B4;
constexpr uint32_t kind_14_texture_offsets = 0x8016A180;
constexpr uint32_t link_table = 0x801609A8;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t free_list = 0x80164180;
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t active_list_b = 0x801642FC;

constexpr uint32_t pool = 0x80400000;
// Links between records are signed 16-bit indexes, not addresses, so the tests convert an object
// with (object - pool) / record_size. The index -1, stored as 0xFFFF, ends a list.
constexpr uint32_t record_size = 148;
constexpr uint32_t descriptors = 0x80310000;
constexpr uint32_t entries = 0x80320000;
constexpr uint32_t paths = 0x80330000;
constexpr uint32_t path_points = 0x80331000;

constexpr uint32_t spawn_routine = generated_test::test_routine_base + 0x100;
constexpr uint32_t remove_routine = generated_test::test_routine_base + 0x110;
constexpr uint32_t death_routine = generated_test::test_routine_base + 0x120;

// Every call of a test routine, "spawn <object> <entry>", "remove <object>", "death <object>"
// with the object's hit points and dead marker as the death routine saw them.
std::vector<std::string> routine_calls;

// Eight hex digits and the terminator are the longest result for a 32-bit value, so the 16-byte
// buffer cannot be overrun.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

// The test routines take their arguments from the recompiled context: r4 holds the object and, for
// a spawn, r5 holds the entry address. Narrowing to 32 bits drops the upper half of the register,
// so the recorded text matches the plain addresses the tests format with hex.
void record_spawn(uint8_t*, recomp_context* ctx) {
    routine_calls.push_back("spawn " + hex(static_cast<uint32_t>(ctx->r4)) + " " + hex(static_cast<uint32_t>(ctx->r5)));
}
void record_remove(uint8_t*, recomp_context* ctx) {
    routine_calls.push_back("remove " + hex(static_cast<uint32_t>(ctx->r4)));
}
// The hit points are read at the moment of the call, so the recorded text proves that the damage
// routine stores the final value before it runs the death routine. Reading them after the damage
// call could not show that order.
void record_death(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = static_cast<uint32_t>(ctx->r4);
    routine_calls.push_back("death " + hex(object) + " hp " + std::to_string(load_s16(rdram, object + 0x6A)));
    // Leaves a value other than 0 in the field, so a clear that ran before the death routine would
    // show up as 999 in the damage test instead of the expected 0.
    store_u32(rdram, object + 0x40, 999);  // the state time the damage clears afterwards
}

// A readable form of one 60-byte group entry, which write_entries turns into console memory. The
// defaults give a usable entry without a path in state 0, so a test names just the fields it is
// about. The type must not be 0, because a zero type word ends the array.
struct Entry {
    int32_t type = 1;
    int32_t side = 4;
    uint32_t id = 0;
    int32_t path = -1;
    int32_t row = 0;
    int32_t column = 0;
    uint32_t state = 0;
    uint32_t selector = 0;
    float position[3] = {1.0f, 2.0f, 3.0f};
    uint8_t first_point = 0;
};

class GroupUnits : public test_support::ConsoleTest {
protected:
    // Several tests call this again inside a loop over cases, so it must bring back the whole
    // starting state: an empty call record, fresh tables and an initialised pool. Per-case changes
    // such as listed units or taken link records therefore have to come after the call.
    void SetUp() override {
        ConsoleTest::SetUp();
        routine_calls.clear();
        generated_test::install_function_map(
            {{spawn_routine, record_spawn}, {remove_routine, record_remove}, {death_routine, record_death}});
        // The pool address is put in place before func_80047ABC runs, since that call prepares the
        // records the creation tests draw from. The stale-record test runs it again after
        // overwriting them.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        store_u32(rdram, level_clock, 777);
        store_f32(rdram, acceleration_constant, 0.375f);
        store_u32(rdram, group_entry_table, entries);
        store_u32(rdram, path_nodes, paths);
        // Types 1 to 3: kinds 11 to 13, speed 2.5 + type, 100 × type hit points.
        for (uint32_t type = 1; type <= 3; ++type) {
            // Type 2, for example, gets its descriptor at 0x80310200 with kind 12, speed 4.5 and
            // 200 hit points. The values differ between types, so a look-up with the wrong type
            // index gives a wrong number in the expectations.
            uint32_t descriptor = descriptors + 0x100 * type;
            store_u32(rdram, object_type_table + 4 * type, descriptor);
            store_u32(rdram, descriptor + 0x00, 10 + type);
            store_f32(rdram, descriptor + 0x30, 2.5f + static_cast<float>(type));
            store_u16(rdram, descriptor + 0x3C, static_cast<uint16_t>(100 * type));
            store_u32(rdram, spawn_table + 4 * type, spawn_routine);
            store_u32(rdram, remove_table + 4 * type, remove_routine);
            store_u32(rdram, death_table + 4 * type, death_routine);
        }
        // Path 2: points (10,0,0), (20,0,0), (30,5,7).
        store_u32(rdram, paths + 16 * 2, path_points);
        // A path record takes 16 bytes, with the address of its points at +0 and their count at
        // +4. Using path 2 instead of path 0 makes a missing index scale visible.
        store_u32(rdram, paths + 16 * 2 + 4, 3);
        // Each point is three floats, 12 bytes. The loop sets just x; the last point then gets y
        // and z too, so a test that stands a unit on it can check all three coordinates.
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, path_points + 12 * k, 10.0f * static_cast<float>(k + 1));
        }
        store_f32(rdram, path_points + 24 + 4, 5.0f);
        store_f32(rdram, path_points + 24 + 8, 7.0f);
    }

    // An index equal to the number of entries is also valid here and gives the address of the
    // terminating entry.
    uint32_t entry_address(uint32_t index) const {
        return entries + 60 * index;
    }

    // Writes the entries from the start of the array and closes them with a zero type word. A
    // second call with a shorter list ends the array earlier, so older entries behind the new
    // terminator drop out of later look-ups.
    void write_entries(const std::vector<Entry>& list) {
        for (uint32_t i = 0; i < list.size(); ++i) {
            const Entry& e = list[i];
            uint32_t a = entry_address(i);
            store_u32(rdram, a + 0x00, static_cast<uint32_t>(e.type));
            store_u32(rdram, a + 0x04, static_cast<uint32_t>(e.side));
            store_u32(rdram, a + 0x08, e.id);
            store_u32(rdram, a + 0x0C, static_cast<uint32_t>(e.path));
            store_u32(rdram, a + 0x10, static_cast<uint32_t>(e.row));
            store_u32(rdram, a + 0x14, static_cast<uint32_t>(e.column));
            // The state takes the top two bits and the other 30 bits hold a fixed filler. State 2
            // gives 0x81234567, and kept_bits_of must read 0x1234567 again after every state
            // change.
            store_u32(rdram, a + 0x18, e.state << 30 | 0x1234567);  // the kept bits
            store_u32(rdram, a + 0x1C, e.selector);
            for (uint32_t k = 0; k < 3; ++k) {
                store_f32(rdram, a + 0x20 + 4 * k, e.position[k]);
                // Three distinct words, 0xA0 to 0xA2, which creation is expected to copy unchanged
                // to the object at +0x18.
                store_u32(rdram, a + 0x2C + 4 * k, 0xA0 + k);
            }
            store_u8(rdram, a + 0x38, e.first_point);
        }
        store_u32(rdram, entry_address(static_cast<uint32_t>(list.size())), 0);
    }

    uint32_t state_of(uint32_t index) const {
        return load_u32(rdram, entry_address(index) + 0x18) >> 30;
    }
    uint32_t kept_bits_of(uint32_t index) const {
        return load_u32(rdram, entry_address(index) + 0x18) & 0x3FFFFFFF;
    }

    // Reads as many slots as the count says and keeps their order, so a comparison checks both the
    // membership and the order of the list.
    std::vector<uint32_t> group_list_objects() const {
        std::vector<uint32_t> objects;
        for (uint32_t i = 0; i < load_u32(rdram, group_count); ++i) {
            objects.push_back(load_u32(rdram, group_list + 4 * i));
        }
        return objects;
    }
    // Goes through the game's own look-up, so it gives 0 when no listed unit has the id and the
    // first one when several share it.
    uint32_t unit_with_id(uint32_t id) {
        return call(func_800687EC, {id});
    }
    // Bit 31 of the object's flag word marks a unit that is in play. Being in the group list is a
    // separate matter: a unit taken out of play stays listed with this bit clear.
    bool present(uint32_t object) const {
        return (load_u32(rdram, object + 0x60) & 0x80000000) != 0;
    }

    // Follows the free list from its head through the index in the first halfword of each record
    // until a negative one. The bound on the count stops the walk at 501 if a damaged list loops
    // back on itself.
    uint32_t free_records() const {
        uint32_t count = 0;
        for (int16_t i = recomp::load_s16(rdram, free_list); i >= 0 && count <= 500;
             i = recomp::load_s16(rdram, pool + record_size * static_cast<uint32_t>(i))) {
            ++count;
        }
        return count;
    }
    // Counts the link records whose word at +0x9C has bit 0x400 set, among 80 records of 160
    // bytes. Creation tests compare it before and after, so a record taken and not given back
    // shows up as a difference.
    uint32_t links_in_use() const {
        uint32_t count = 0;
        for (uint32_t i = 0; i < 80; ++i) {
            count += (load_u32(rdram, link_table + 160 * i + 0x9C) & 0x400) != 0;
        }
        return count;
    }
    // A unit in the list with the id, its type, its hit points and a state time.
    uint32_t listed_unit(uint32_t slot, uint32_t id, uint32_t type, int16_t hit_points) {
        // Builds the unit by hand in pool record 400 + slot, without the creation routine, so no
        // spawn call is recorded. The high records keep these units apart from record 0, which the
        // removal test uses as an object outside the list.
        uint32_t object = pool + record_size * (400 + slot);
        store_u16(rdram, object + 0x68, static_cast<uint16_t>(id));
        store_u32(rdram, object + 0x38, type);
        store_u16(rdram, object + 0x6A, static_cast<uint16_t>(hit_points));
        // A recognisable state time of 55: the damage test expects it to survive when the hit is
        // ignored and to become 0 when the hit counts.
        store_u32(rdram, object + 0x40, 55);
        // Appends at the current count without checking the limit, so a test must not list more
        // than 32 units.
        uint32_t count = load_u32(rdram, group_count);
        store_u32(rdram, group_list + 4 * count, object);
        store_u32(rdram, group_count, count + 1);
        return object;
    }
};

TEST_F(GroupUnits, EntryLookUpFindsTheFirstEntryWithTheId) {
    // Id 7 appears twice, so the look-up must return entry 0 and not entry 2. The ids 0x10009 and
    // 9 share their low 16 bits, so a comparison cut to 16 bits would wrongly stop at entry 1 when
    // asked for 9.
    write_entries({{.id = 7}, {.id = 0x10009}, {.id = 7}, {.id = 9}});
    struct Case {
        uint32_t array, id, found;
    };
    for (Case c : {Case{entries, 7, entry_address(0)}, Case{entries, 9, entry_address(3)},
                   Case{entries, 0x10009, entry_address(1)}, Case{entries, 8, 0}, Case{0, 7, 0},
                   Case{entry_address(4), 9, 0}}) {  // an array whose first type word is 0
        EXPECT_EQ(call(func_800687B0, {c.array, c.id}), c.found) << std::hex << c.array << " id " << c.id;
    }
}

TEST_F(GroupUnits, UnitLookUpComparesTheSixteenBitIdWithTheWholeArgument) {
    EXPECT_EQ(unit_with_id(0), 0u) << "an empty list";
    uint32_t first = listed_unit(0, 5, 1, 10);
    // The stored id is 16 bits and is widened without its sign. 0xFFFF therefore matches the
    // argument 0xFFFF but not 0xFFFFFFFF, and 0x10005 does not match the stored 5.
    uint32_t second = listed_unit(1, 0xFFFF, 1, 10);
    listed_unit(2, 5, 1, 10);
    EXPECT_EQ(unit_with_id(5), first);
    EXPECT_EQ(unit_with_id(0xFFFF), second);
    EXPECT_EQ(unit_with_id(0x10005), 0u);
    EXPECT_EQ(unit_with_id(0xFFFFFFFF), 0u);
    EXPECT_EQ(unit_with_id(6), 0u);
}

TEST_F(GroupUnits, CreationMakesAUnitFromItsEntryAndRunsItsTypesSpawnRoutine) {
    // Every choice here differs from the default, so a field copied from the wrong place is
    // noticed. The id 0x30041 has bits above the sixteenth, which the object cannot keep: it must
    // end up as 0x41.
    write_entries({{.type = 2, .side = 6, .id = 0x30041, .path = 2, .row = 3, .column = 1, .first_point = 2}});
    const uint32_t links_before = links_in_use();
    const uint32_t object = call(func_80061570, {entry_address(0), 0x101});  // low byte 1: list A
    ASSERT_NE(object, 0u);
    // The new object must be the head of list A, compared as an index into the pool.
    EXPECT_EQ(recomp::load_s16(rdram, new_list_a), static_cast<int16_t>((object - pool) / record_size));
    EXPECT_EQ(load_u32(rdram, object + 0x08), 12u) << "the type's kind";
    EXPECT_EQ(group_list_objects(), std::vector<uint32_t>{object});
    const uint32_t link = load_u32(rdram, object + 0x44);
    EXPECT_EQ(link, link_table);
    EXPECT_EQ(links_in_use(), links_before + 1);
    // The link record points to the path record itself, 16 bytes × 2 behind the table's start, and
    // not to the path's points.
    EXPECT_EQ(load_u32(rdram, link + 0x08), paths + 16 * 2);
    EXPECT_EQ(load_u8(rdram, link + 0x9F), 2u) << "the first path point";
    // The row sits in bits 26 to 29 of the link record's first word, hence the shift and the
    // four-bit mask.
    EXPECT_EQ((load_u32(rdram, link) >> 26) & 0xF, 3u) << "the row, from the link record's set-up";
    EXPECT_EQ(load_u8(rdram, object + 0x26), 255u);
    EXPECT_EQ(load_u32(rdram, object + 0x64), 6u);
    EXPECT_EQ(load_u32(rdram, object + 0x38), 2u);
    EXPECT_EQ(load_u32(rdram, object + 0x28), 777u);
    EXPECT_EQ(load_u32(rdram, object + 0x2C), 777u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(load_u32(rdram, object + 0x18 + 4 * k), 0xA0 + k);
    }
    // With a path, the start position comes from the path point and not from the entry, whose
    // default position (1, 2, 3) would fail here.
    EXPECT_EQ(load_f32(rdram, object + 0x0C), 30.0f) << "standing on path point 2";
    EXPECT_EQ(load_f32(rdram, object + 0x10), 5.0f);
    EXPECT_EQ(load_f32(rdram, object + 0x14), 7.0f);
    EXPECT_EQ(load_u16(rdram, object + 0x24), 0u);
    // Type 2 has speed 2.5 + 2. The next value is the constant stored at acceleration_constant
    // during the set-up.
    EXPECT_EQ(load_f32(rdram, object + 0x30), 4.5f);
    EXPECT_EQ(load_f32(rdram, object + 0x34), 0.375f);
    EXPECT_EQ(load_u32(rdram, object + 0x3C), 0u);
    EXPECT_EQ(load_u32(rdram, object + 0x6C), 0u);
    EXPECT_EQ(load_u16(rdram, object + 0x68), 0x41u);
    EXPECT_EQ(load_s16(rdram, object + 0x6A), 200);
    EXPECT_EQ(routine_calls, std::vector<std::string>{"spawn " + hex(object) + " " + hex(entry_address(0))});
}

TEST_F(GroupUnits, CreationWithoutAPathStandsAtTheEntryAndClearsTheCreationFlags) {
    write_entries({{.id = 3, .position = {4.0f, 5.0f, 6.0f}}});
    // A record used before: stale flags and fields.
    for (uint32_t i = 0; i < 500; ++i) {
        // The fill starts at +0x0C and leaves the first 12 bytes of each record alone. Everything
        // behind them is 0xDD, so a field that creation forgets to set cannot pass as a lucky
        // zero.
        recomp::fill_console(rdram, pool + record_size * i + 0x0C, 0xDD, record_size - 0x0C);
    }
    call(func_80047ABC);
    const uint32_t object = call(func_80061570, {entry_address(0), 0});
    ASSERT_NE(object, 0u);
    EXPECT_EQ(recomp::load_s16(rdram, 0x801642F2), static_cast<int16_t>((object - pool) / record_size))
        << "selector 0: list B";
    // With the stale word 0xDDDDDDDD the result is 0xDDDD8DDD. The present bit survives from the
    // filler, so this test cannot tell whether creation itself puts the unit in play.
    EXPECT_EQ(load_u32(rdram, object + 0x60), 0xDDDDDDDDu & ~0x7000u) << "only bits 12 to 14 are cleared";
    EXPECT_EQ(load_f32(rdram, object + 0x0C), 4.0f);
    EXPECT_EQ(load_f32(rdram, object + 0x14), 6.0f);
    const uint32_t link = load_u32(rdram, object + 0x44);
    // Path -1 leaves a null path address in the link record, and the point index stays at the
    // entry's 0.
    EXPECT_EQ(load_u32(rdram, link + 0x08), 0u);
    EXPECT_EQ(load_u8(rdram, link + 0x9F), 0u);
}

TEST_F(GroupUnits, CreationMakesNothingWhenTheListThePoolOrTheLinkRecordsAreFull) {
    struct Case {
        const char* name;
        uint32_t listed;       // units already in the group object list
        uint32_t links_taken;  // link records already in use
        bool pool_full;
    };
    for (Case c : {Case{"a 33rd group unit", 32, 0, false}, Case{"no free link record", 0, 80, false},
                   Case{"no free object", 0, 0, true}}) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty list again. Without it the 32 units of the first case
        // would still be listed in the next two, which expect a count of 0.
        SetUp();
        write_entries({{.id = 3}});
        for (uint32_t i = 0; i < c.listed; ++i) {
            listed_unit(i, 100 + i, 1, 1);
        }
        for (uint32_t i = 0; i < c.links_taken; ++i) {
            // Setting the in-use bit alone is enough to make all 80 link records unavailable;
            // their other fields stay as they were.
            store_u32(rdram, link_table + 160 * i + 0x9C, 0x400);
        }
        if (c.pool_full) {
            // 0xFFFF reads as index -1, so the free list is empty from its head on and
            // free_records gives 0.
            recomp::store_u16(rdram, free_list, 0xFFFF);
        }
        for (uint32_t k = 0; k < 12; ++k) {
            // Marks the 12 words directly behind the list's 32 slots. Any of them changing means
            // that creation wrote past the end of the list.
            store_u32(rdram, kind_14_texture_offsets + 4 * k, 0x11110000 + k);
        }
        // The counts are taken after the case has been arranged, so the later comparisons measure
        // just what the failed creation took and did not return.
        const uint32_t records = free_records();
        const uint32_t links = links_in_use();
        EXPECT_EQ(call(func_80061570, {entry_address(0), 1}), 0u);
        EXPECT_EQ(load_u32(rdram, group_count), c.listed);
        for (uint32_t k = 0; k < 12; ++k) {
            EXPECT_EQ(load_u32(rdram, kind_14_texture_offsets + 4 * k), 0x11110000 + k);
        }
        EXPECT_EQ(free_records(), records) << "no object taken";
        EXPECT_EQ(links_in_use(), links) << "no link record kept";
        EXPECT_TRUE(routine_calls.empty());
        // The changes go on: the entry still changes its state, with no unit to put in play.
        call(func_800617DC, {entries, 0, 1});
        EXPECT_EQ(state_of(0), 1u);
    }
}

TEST_F(GroupUnits, BatchChangeInPlaySkipsDestroyedAndSettledEntries) {
    write_entries({{.id = 10, .state = 0},
                   {.id = 11, .state = 1},
                   {.id = 12, .state = 2},
                   {.id = 13, .state = 3},
                   {.id = 14, .state = 0, .selector = 5}});
    // Entry 13 is in state 3 and already has a unit. The batch change should put this very object
    // back in play instead of creating a second one.
    const uint32_t kept_unit = listed_unit(0, 13, 1, 50);
    call(func_800617DC, {entries, 0x300, 1});  // selector: the low byte only
    EXPECT_EQ(state_of(0), 1u);
    EXPECT_EQ(state_of(1), 1u);
    EXPECT_EQ(state_of(2), 2u);
    EXPECT_EQ(state_of(3), 1u);
    EXPECT_EQ(state_of(4), 0u) << "another group";
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(kept_bits_of(i), 0x1234567u);
    }
    const uint32_t created = unit_with_id(10);
    ASSERT_NE(created, 0u);
    EXPECT_TRUE(present(created));
    EXPECT_EQ(unit_with_id(13), kept_unit) << "state 3 keeps its object";
    EXPECT_TRUE(present(kept_unit));
    EXPECT_EQ(unit_with_id(11), 0u) << "state 1 is skipped";
    EXPECT_EQ(unit_with_id(12), 0u) << "state 2 is skipped";
    // One spawn call in total: the entry that went from state 0 to 1 was created, while the unit
    // that was kept came back without its spawn routine running again.
    EXPECT_EQ(routine_calls, std::vector<std::string>{"spawn " + hex(created) + " " + hex(entries)});
    // State 3 without an object gets one.
    write_entries({{.id = 20, .state = 3}});
    // The rewritten array has one entry, so this call cannot touch entries 11 to 14 from above.
    call(func_800617DC, {entries, 0, 1});
    EXPECT_NE(unit_with_id(20), 0u);
    EXPECT_EQ(state_of(0), 1u);
}

TEST_F(GroupUnits, BatchChangeOutOfPlayTakesUnitsOutAndKeepsTheirObjects) {
    write_entries({{.id = 10, .state = 0}, {.id = 11, .state = 1}, {.id = 12, .state = 2}, {.id = 13, .state = 3}});
    const uint32_t first = listed_unit(0, 11, 1, 50);
    const uint32_t second = listed_unit(1, 13, 2, 50);
    const uint32_t destroyed = listed_unit(2, 12, 3, 0);
    for (uint32_t unit : {first, second, destroyed}) {
        // Sets the present bit together with an unrelated bit 0x10. After the change the word must
        // be 0x10, which shows that the present bit is cleared by itself and the other flags are
        // kept.
        store_u32(rdram, unit + 0x60, 0x80000010);
    }
    call(func_800617DC, {entries, 0, 0});
    EXPECT_EQ(state_of(0), 0u);
    EXPECT_EQ(state_of(1), 0u);
    EXPECT_EQ(state_of(2), 2u);
    EXPECT_EQ(state_of(3), 0u);
    EXPECT_EQ(load_u32(rdram, first + 0x60), 0x10u);
    EXPECT_EQ(load_u32(rdram, second + 0x60), 0x10u);
    EXPECT_TRUE(present(destroyed));
    // The removals follow the order of the entries. The unit of the destroyed entry gets no call,
    // although it is listed and still marked as present.
    EXPECT_EQ(routine_calls, (std::vector<std::string>{"remove " + hex(first), "remove " + hex(second)}));
    EXPECT_EQ(group_list_objects(), (std::vector<uint32_t>{first, second, destroyed})) << "kept in the list";
    EXPECT_EQ(load_s16(rdram, first + 0x6A), 50) << "and keep their hit points";
    // Back in play: the same objects, moved from list B back to list A.
    recomp::store_u16(rdram, active_list_b, static_cast<uint16_t>((first - pool) / record_size));
    // Makes the first unit the sole record of list B: the head holds its index and its own next
    // index is -1. Moving it to list A must then leave list B empty.
    recomp::store_u16(rdram, first, 0xFFFF);
    routine_calls.clear();
    call(func_800617DC, {entries, 0, 1});
    EXPECT_EQ(unit_with_id(11), first);
    EXPECT_TRUE(present(first));
    EXPECT_EQ(recomp::load_s16(rdram, active_list_b), -1);
    EXPECT_EQ(recomp::load_s16(rdram, new_list_a), static_cast<int16_t>((first - pool) / record_size));
    // Three units were listed by hand and entry 10 adds the fourth. Entry 12 is destroyed, so it
    // stays as it is and gets no new object.
    EXPECT_EQ(group_list_objects().size(), 4u) << "only entry 10 gets a new unit";
    call(func_800617DC, {0, 0, 1});  // no array: nothing
}

TEST_F(GroupUnits, SingleChangeCreatesAlwaysAndTurnsADestroyedEntryBackToZero) {
    write_entries({{.id = 10, .state = 0}, {.id = 11, .state = 2}, {.id = 12, .state = 1}});
    // State 3 creates a unit and puts it in play just as state 1 does. The entry's state then
    // holds the requested value itself.
    call(func_80061904, {entries, 10, 3});
    EXPECT_EQ(state_of(0), 3u);
    const uint32_t first = unit_with_id(10);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(present(first));
    // Going from 3 to 1 is a real change of state, so a second object with id 10 is made. The
    // batch change would have reused the first one.
    call(func_80061904, {entries, 10, 1});
    EXPECT_EQ(state_of(0), 1u);
    EXPECT_EQ(group_list_objects().size(), 2u) << "a new object even with one in play";
    call(func_80061904, {entries, 11, 1});
    EXPECT_EQ(state_of(1), 2u) << "a destroyed entry does not come back";
    call(func_80061904, {entries, 12, 1});
    EXPECT_EQ(group_list_objects().size(), 2u) << "already in the state";
    call(func_80061904, {entries, 99, 1});
    EXPECT_EQ(group_list_objects().size(), 2u) << "no such entry";
    routine_calls.clear();
    // State 2 refuses the change to 1 above but accepts 0. Once back at 0, the entry is no longer
    // held as destroyed.
    call(func_80061904, {entries, 11, 0});
    EXPECT_EQ(state_of(1), 0u);
    EXPECT_TRUE(routine_calls.empty()) << "no unit with that id";
    // Two units now share id 10, and the look-up yields the older one. It is therefore the one
    // taken out of play.
    call(func_80061904, {entries, 10, 0});
    EXPECT_EQ(state_of(0), 0u);
    EXPECT_FALSE(present(first));
    EXPECT_EQ(routine_calls, std::vector<std::string>{"remove " + hex(first)}) << "the first unit with the id";
}

TEST_F(GroupUnits, PuttingInAndOutOfPlayIgnoresAddressZero) {
    call(func_80061758, {0});
    call(func_80061784, {0});
    EXPECT_TRUE(routine_calls.empty());
    const uint32_t unit = listed_unit(0, 4, 2, 10);
    // The remove table is indexed by type in 4-byte words, so type 2 is at +8. A zero word there
    // means that no routine is called.
    store_u32(rdram, remove_table + 8, 0);  // a type without a remove routine
    call(func_80061784, {unit});
    EXPECT_TRUE(routine_calls.empty());
    call(func_80061758, {unit});
    EXPECT_TRUE(present(unit));
}

TEST_F(GroupUnits, DamageKillsAtZeroAndWrapsInSixteenBits) {
    write_entries({{.id = 5, .state = 1}});
    struct Case {
        const char* name;
        int16_t hit_points;
        uint32_t damage;
        int16_t left;
        bool dies;
        uint32_t state_time;
    };
    // The remaining points are cut to 16 bits before the test for death. 100 - 40000 is -39900,
    // which wraps to 25636, so the unit lives; 100 - 250 is -150, which fits, so the unit dies and
    // its points are set to 0.
    for (Case c : {Case{"a partial hit", 100, 30, 70, false, 0}, Case{"exactly the hit points", 100, 100, 0, true, 0},
                   Case{"more than the hit points", 100, 250, 0, true, 0},
                   Case{"a unit at 0 is left alone", 0, 10, 0, false, 55},
                   Case{"a unit below 0 is left alone", -3, 10, -3, false, 55},
                   Case{"above 32767 wraps first", 100, 40000, static_cast<int16_t>(100 - 40000), false, 0},
                   Case{"a negative damage heals", 100, 0xFFFFFFF6, 110, false, 0}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        write_entries({{.id = 5, .state = 1}});
        const uint32_t unit = listed_unit(0, 5, 1, c.hit_points);
        call(func_80068858, {unit, c.damage});
        EXPECT_EQ(load_s16(rdram, unit + 0x6A), c.left);
        // Death also marks the entry with the unit's id as destroyed, state 2, while a hit that
        // does not kill leaves it in state 1. The damage routine finds the entry through
        // group_entry_table, which the set-up pointed at this array.
        EXPECT_EQ(state_of(0), c.dies ? 2u : 1u);
        EXPECT_EQ(kept_bits_of(0), 0x1234567u);
        // The text "hp 0" is expected even for 250 damage, so the points must already be raised
        // from -150 to 0 when the death routine runs.
        EXPECT_EQ(routine_calls,
                  c.dies ? std::vector<std::string>{"death " + hex(unit) + " hp 0"} : std::vector<std::string>{});
        EXPECT_EQ(load_u32(rdram, unit + 0x40), c.state_time) << "cleared after the death routine";
    }
}

TEST_F(GroupUnits, DamageToAUnitWithoutAnEntryStillKillsIt) {
    write_entries({{.id = 6, .state = 1}});
    const uint32_t unit = listed_unit(0, 5, 1, 10);
    call(func_80068858, {unit, 10});
    EXPECT_EQ(load_s16(rdram, unit + 0x6A), 0);
    EXPECT_EQ(state_of(0), 1u) << "another id's entry is untouched";
    EXPECT_EQ(routine_calls, std::vector<std::string>{"death " + hex(unit) + " hp 0"});
    // No entries at all, and a type without a death routine.
    store_u32(rdram, group_entry_table, 0);
    // Type 1 has its death routine at +4. With both the entries and the routine gone, a killing
    // hit must still store 0 hit points.
    store_u32(rdram, death_table + 4, 0);
    // The unit is at 0 from the first hit, and a unit at 0 ignores damage, so it needs hit points
    // again before the second one.
    store_u16(rdram, unit + 0x6A, 5);
    call(func_80068858, {unit, 5});
    EXPECT_EQ(load_s16(rdram, unit + 0x6A), 0);
    // The one call is still the one from the first hit, as the record is not cleared in between.
    EXPECT_EQ(routine_calls.size(), 1u);
}

TEST_F(GroupUnits, HitPointsResetToTheTypesMaximum) {
    // Type 3 has a maximum of 300. Starting below 0 shows that the value is replaced and not added
    // to.
    const uint32_t unit = listed_unit(0, 5, 3, -20);
    call(func_80068834, {unit});
    EXPECT_EQ(load_s16(rdram, unit + 0x6A), 300);
}

TEST_F(GroupUnits, RemovalFromTheListClosesTheGapAndIgnoresStrangers) {
    struct Case {
        const char* name;
        uint32_t removed;  // index among four units; 4 = an object not in the list
        std::vector<uint32_t> left;
    };
    for (const Case& c : {Case{"the first", 0, {1, 2, 3}}, Case{"a middle one", 2, {0, 1, 3}},
                          Case{"the last", 3, {0, 1, 2}}, Case{"one not in the list", 4, {0, 1, 2, 3}}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<uint32_t> units;
        for (uint32_t i = 0; i < 4; ++i) {
            units.push_back(listed_unit(i, i, 1, 1));
        }
        const uint32_t stranger = pool;
        // The object is identified by its address, and pool record 0 was never listed here, so the
        // stranger case must leave all four units in place.
        call(func_800619F4, {c.removed < 4 ? units[c.removed] : stranger});
        std::vector<uint32_t> expected;
        for (uint32_t i : c.left) {
            expected.push_back(units[i]);
        }
        EXPECT_EQ(group_list_objects(), expected);
        // After one of four units is removed, the others occupy slots 0 to 2. The fourth slot, at
        // +12, must hold 0 whichever unit was taken out.
        if (c.removed < 4) {
            EXPECT_EQ(load_u32(rdram, group_list + 12), 0u) << "the freed slot is cleared";
        }
    }
    SetUp();
    call(func_800619F4, {pool});  // an empty list
    // The count must stay 0; lowering it for an object that was not found would wrap it to a huge
    // unsigned number.
    EXPECT_EQ(load_u32(rdram, group_count), 0u);
}

}  // namespace

}  // namespace group_units_test
