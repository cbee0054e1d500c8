// The object pool: initialisation (every record on the free list, the other lists empty, the
// serial counter and the records' own fields kept), creation in index order onto the list the
// selector's low byte chooses until the pool is exhausted, the transfer's order, waking a
// parked record, and the behaviour table the initialisation fills.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "object_scene.h"
#include "recomp/overlays.h"
#include "support/console_fixture.h"

namespace object_pool_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_u32;
using Indices = std::vector<int>;

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t first_serial = 0x1000;
constexpr uint32_t list_a = 1;
constexpr uint32_t list_b = 0;

class ObjectPool : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        recomp::fill_console(rdram, pool, 0xEE, 500 * objects::record_size);
        store_u32(rdram, objects::serial_counter, first_serial);
        scene.emplace(rdram, &ctx);
        scene->initialise(pool);
    }

    uint32_t record(int index) const {
        return pool + objects::record_size * static_cast<uint32_t>(index);
    }
    uint32_t serial(int index) const {
        return load_u32(rdram, record(index) + 4);
    }
    Indices list(uint32_t head) const {
        return scene->list(head);
    }
    void wake(int index) {
        call(func_800475A4, {record(index)});
    }

    // The five lists and the serial counter.
    struct Lists {
        Indices free, new_a, active_a, new_b, active_b;
        uint32_t serial_counter;
        bool operator==(const Lists&) const = default;
    };
    Lists lists() const {
        return {list(objects::free_list),  list(objects::new_list_a),    list(objects::active_list_a),
                list(objects::new_list_b), list(objects::active_list_b), load_u32(rdram, objects::serial_counter)};
    }

    std::optional<ObjectScene> scene;
};

Indices range(int first, int last) {
    Indices indices;
    for (int index = first; index <= last; ++index) {
        indices.push_back(index);
    }
    return indices;
}

TEST_F(ObjectPool, CreatesTakeTheRecordsInIndexOrderUntilThePoolIsExhausted) {
    for (int index = 0; index < 500; ++index) {
        uint32_t kind = index == 7 ? 0xABCD0007 : static_cast<uint32_t>(index % 30);
        ASSERT_EQ(call(func_80046CF0, {static_cast<uint32_t>(index % 2), kind}), record(index)) << index;
        EXPECT_EQ(serial(index), first_serial + static_cast<uint32_t>(index));
        EXPECT_EQ(load_u32(rdram, record(index) + 8), kind) << "the kind is stored whole";
    }
    // Each list holds the newest record first; the records' own fields are left alone.
    Indices odd, even;
    for (int index = 499; index >= 0; --index) {
        (index % 2 != 0 ? odd : even).push_back(index);
    }
    Lists full = {{}, odd, {}, even, {}, first_serial + 500};
    EXPECT_EQ(lists(), full);
    EXPECT_EQ(load_u16(rdram, record(3) + 2), 0xEEEEu);
    EXPECT_EQ(load_u32(rdram, record(3) + 12), 0xEEEEEEEEu);

    EXPECT_EQ(call(func_80046CF0, {list_a, 2}), 0u);
    EXPECT_EQ(lists(), full) << "an exhausted pool changes nothing, not even the serial counter";
}

TEST_F(ObjectPool, InitialisationChainsEveryRecordOnTheFreeListAndEmptiesTheOthers) {
    EXPECT_EQ(lists(), (Lists{range(0, 499), {}, {}, {}, {}, first_serial}));

    // Again over a pool in use: the serial counter keeps counting (and wraps), the records keep
    // their fields beyond the link.
    store_u32(rdram, objects::serial_counter, 0xFFFFFFFF);
    for (uint32_t selector : {list_a, list_b, list_a}) {
        scene->create(selector, 3);
    }
    scene->transfer();
    scene->create(list_b, 3);
    EXPECT_EQ(serial(1), 0u);
    call(func_80047ABC);
    EXPECT_EQ(lists(), (Lists{range(0, 499), {}, {}, {}, {}, 3}));
    EXPECT_EQ(serial(2), 1u);
    EXPECT_EQ(load_u32(rdram, record(2) + 8), 3u);
    EXPECT_EQ(scene->create(list_a, 4), 0);
    EXPECT_EQ(serial(0), 3u);
}

TEST_F(ObjectPool, OnlyTheSelectorsLowByteChoosesListA) {
    struct Case {
        uint32_t selector;
        bool list_a;
    };
    for (Case c : {Case{1, true}, Case{0x101, true}, Case{0xFFFFFF01, true}, Case{0, false}, Case{2, false},
                   Case{0xFF, false}, Case{0x100, false}}) {
        call(func_80047ABC);
        scene->create(c.selector, 2);
        EXPECT_EQ(list(objects::new_list_a), c.list_a ? Indices{0} : Indices{}) << std::hex << c.selector;
        EXPECT_EQ(list(objects::new_list_b), c.list_a ? Indices{} : Indices{0}) << std::hex << c.selector;
    }
}

TEST_F(ObjectPool, TheTransferPutsNewRecordsInCreationOrderAheadOfTheActiveOnes) {
    // A1, B1, A2, A3, B2 are records 0 to 4.
    for (uint32_t selector : {list_a, list_b, list_a, list_a, list_b}) {
        scene->create(selector, 2);
    }
    scene->transfer();
    EXPECT_EQ(lists(), (Lists{range(5, 499), {}, {0, 2, 3}, {}, {1, 4}, first_serial + 5}));

    scene->create(list_a, 2);  // A4
    scene->transfer();
    EXPECT_EQ(list(objects::active_list_a), (Indices{5, 0, 2, 3}));
    Lists settled = lists();
    scene->transfer();
    EXPECT_EQ(lists(), settled) << "nothing new, nothing moves";
}

TEST_F(ObjectPool, WakingARecordOnABListMakesItTheNextActiveRecordOfListA) {
    // Active A: 0; active B: 1, 2, 3; new B: 4.
    for (uint32_t selector : {list_a, list_b, list_b, list_b}) {
        scene->create(selector, 2);
    }
    scene->transfer();
    scene->create(list_b, 2);
    ASSERT_EQ(list(objects::active_list_b), (Indices{1, 2, 3}));
    struct Case {
        int woken;
        Indices active_b;
        Indices new_b;
    };
    const Case cases[] = {
        {4, {1, 2, 3}, {}},  // created, not transferred yet
        {1, {2, 3}, {4}},    // the head of active B
        {2, {1, 3}, {4}},    // from the middle
        {3, {1, 2}, {4}},    // the last
    };
    for (const Case& c : cases) {
        Lists before = lists();
        wake(c.woken);
        Lists expected = before;
        expected.new_a = {c.woken};
        expected.active_b = c.active_b;
        expected.new_b = c.new_b;
        EXPECT_EQ(lists(), expected) << c.woken;

        scene->transfer();
        EXPECT_EQ(list(objects::active_list_a), (Indices{c.woken, 0})) << c.woken;
        // Back to the starting lists for the next case.
        call(func_80047ABC);
        for (uint32_t selector : {list_a, list_b, list_b, list_b}) {
            scene->create(selector, 2);
        }
        scene->transfer();
        scene->create(list_b, 2);
    }
}

TEST_F(ObjectPool, WakingARecordOnNeitherBListChangesNothing) {
    // Active A: 0, 1; new A: 2; free from 3.
    scene->create(list_a, 2);
    scene->create(list_a, 2);
    scene->transfer();
    scene->create(list_a, 2);
    scene->create(list_b, 2);
    scene->transfer();
    scene->create(list_a, 2);  // record 4 on new A
    Lists before = lists();
    for (int index : {0, 1, 4, 5, 499}) {
        wake(index);
        EXPECT_EQ(lists(), before) << index;
    }
}

// The Part's table, row by row: update, draw, message.
struct Row {
    uint32_t update, draw, message;
};
const Row behaviour_rows[30] = {
    {0x8000AF84, 0, 0x8000B090},
    {0x8004D900, 0, 0x8004E0F0},
    {0x800548CC, 0x8005571C, 0x80055E78},
    {0x8006AB58, 0x8006B204, 0x8006B914},
    {0x8004E8F0, 0x8004EBF4, 0},
    {0x800213B8, 0, 0},
    {0x8001BE8C, 0x8001C68C, 0x8001E0B0},
    {0x8004B5D8, 0x8004B648, 0x8004BA34},
    {0x8004BC74, 0x8004BE04, 0x8004BE88},
    {0x8001E458, 0x8001E674, 0},
    {0x800645E0, 0x80064AE8, 0},
    {0x800656CC, 0x80065800, 0},
    {0x80065CC0, 0x80065D58, 0},
    {0x800626D8, 0x800629A4, 0},
    {0x80066E7C, 0x80068260, 0},
    {0x8005CFC0, 0, 0},
    {0x80048F34, 0, 0},
    {0x800481F8, 0, 0},
    {0x800491C4, 0, 0},
    {0x80022BB0, 0x80022DDC, 0},
    {0x8001F69C, 0, 0},
    {0x80064D7C, 0x80064E30, 0},
    {0x80061CC8, 0x80061D54, 0},
    {0x80064F78, 0x8006505C, 0},
    {0x80062F90, 0x8006329C, 0},
    {0x80062B14, 0x80062E20, 0},
    {0, 0, 0},
    {0x80063814, 0x80063A20, 0},
    {0x800489F8, 0x80048BA8, 0},
    {0x80023400, 0x80023534, 0},
};

TEST_F(ObjectPool, TheTableFillWritesEveryKindsRoutinesAndOnlyThose) {
    constexpr uint32_t untouched = 0x5A5A5A5A;
    constexpr uint32_t table_end = objects::behaviour_table + 30 * 12;
    for (uint32_t address = objects::behaviour_table - 4; address < table_end + 4; address += 4) {
        store_u32(rdram, address, untouched);
    }
    call(func_80047804);
    for (uint32_t kind = 0; kind < 30; ++kind) {
        const uint32_t slots[3] = {behaviour_rows[kind].update, behaviour_rows[kind].draw,
                                   behaviour_rows[kind].message};
        for (uint32_t slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(load_u32(rdram, objects::behaviour_table + 12 * kind + 4 * slot),
                      slots[slot] != 0 ? slots[slot] : untouched)
                << "kind " << kind << " slot " << slot;
        }
    }
    EXPECT_EQ(load_u32(rdram, objects::behaviour_table - 4), untouched);
    EXPECT_EQ(load_u32(rdram, table_end), untouched);
}

// Every address of the table is a routine of the function lookup; the markers' update, stored
// as the address it is entered at, is the routine that begins three words before it.
TEST_F(ObjectPool, EveryRoutineOfTheTableIsFoundAtItsStoredAddress) {
    install_function_map({});
    for (const Row& row : behaviour_rows) {
        for (uint32_t address : {row.update, row.draw, row.message}) {
            if (address != 0) {
                EXPECT_NE(recomp::overlays::function_map.find(address), nullptr) << std::hex << address;
            }
        }
    }
    EXPECT_EQ(recomp::overlays::function_map.find(0x80022BB0), &func_80022BA4);
    EXPECT_EQ(recomp::overlays::function_map.find(0x80022BA4), nullptr);
}

}  // namespace

}  // namespace object_pool_test
