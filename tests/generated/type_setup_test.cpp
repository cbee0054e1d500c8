// The per-type set-up of group units over the real game heap, object pool and weapon objects:
// the spawn routines with their private blocks and first states, the kind-14 platform set-up,
// the remove routines, the two small state routines, and the function lookup of the routines
// reached only through the per-type and per-row tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "heap_fixture.h"
#include "math_fixture.h"
#include "recomp/overlays.h"
#include "support/child_process.h"
#include "unit_builders.h"

namespace type_setup_test {

namespace {

using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t shared_file_handles = 0x800AFA00;
constexpr uint32_t kind_model_records = 0x800AFA18;
constexpr uint32_t kind_14_data_word = 0x800AFCCC;
constexpr uint32_t type_1_table = 0x800AFFB0;
constexpr uint32_t type_9_table = 0x800B0190;
constexpr uint32_t kind_14_texture_offsets = 0x8016A180;

constexpr uint32_t pool = 0x80400000;
constexpr uint32_t object = 0x80300000;
constexpr uint32_t entry = 0x80300200;
constexpr uint32_t link = 0x80300400;
constexpr uint32_t data_entry = 0x80300600;  // a KindDataEntry
constexpr uint32_t poses = 0x80300700;       // its template, 3 poses
constexpr uint32_t pose_count = 3;
constexpr uint32_t descriptor = 0x80300800;
constexpr uint32_t weapon_descriptor = 0x80300900;
constexpr uint32_t world = 0x80310000;

// Sets up one object of type 1 with its entry, its link record and the tables that the spawn
// routines read, on a heap of 64 KB. Several fields that the routines should write are first
// filled with odd values, so that an untouched field can be told from a cleared one. Many tests
// call SetUp again in a loop to start each case from a fresh heap and object, so it has to work
// more than once on the same fixture.
class TypeSetUp : public heap_testing::HeapFixture {
protected:
    void SetUp() override {
        HeapFixture::SetUp();
        ASSERT_EQ(create(0x10000), 1u);
        generated_test::install_function_map({});
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        // A time that is easy to recognise: the second kind's spawn routine copies it into the
        // object at +0x76.
        store_u32(rdram, level_clock, 500);
        // Every kind's shared data is loaded already.
        for (uint32_t k = 0; k < 6; ++k) {
            store_u32(rdram, shared_file_handles + 4 * k, 0x80390000);
        }
        // A model record for the first kind and kind 14 with a three-pose template.
        store_u16(rdram, data_entry + 0x0C, pose_count);
        store_u32(rdram, data_entry + 0x10, poses);
        for (uint32_t i = 0; i < 32 * pose_count; i += 4) {
            // The template is 96 bytes, three poses of 32, and each word carries its own offset,
            // so a copy that is short or shifted fails same_template.
            store_u32(rdram, poses + i, 0x50000000 + i);
        }
        // The records are 76 bytes apart. Weapon types 7 and 9 differ, so each kind is seen to
        // take its own.
        store_u32(rdram, kind_model_records + 0x08, data_entry);
        store_u32(rdram, kind_model_records + 0x38, 7);       // the first kind's weapon type
        store_u32(rdram, kind_model_records + 76 + 0x38, 9);  // the second's
        store_u32(rdram, kind_14_data_word, data_entry);
        for (uint32_t type : {7u, 9u, 16u, 20u}) {
            // One descriptor serves the four types, because the checks look at the weapon object's
            // kind, type and owner. Types 16 and 20 belong to the platform.
            store_u32(rdram, weapon_descriptors + 4 * type, weapon_descriptor);
        }
        // Type 1 (a table of its own) and type 9; the object, its entry and link record.
        generated_test::units::write_object_type(rdram, 1, descriptor,
                                                 {.kind = 13, .speed = 6.0f, .turn_step = 0x400, .max_hit_points = 9});
        for (uint32_t i = 0; i < 40; ++i) {
            // Forty words make 8 rows of 5 columns. The bases differ, so the value found in an
            // object names both the table and the place in it: row 3, column 2 of type 1 is
            // 0x80062000 + 4 × 17 = 0x80062044.
            store_u32(rdram, type_1_table + 4 * i, 0x80062000 + 4 * i);
            store_u32(rdram, type_9_table + 4 * i, 0x80063000 + 4 * i);
        }
        store_u32(rdram, object + 0x08, 13);  // kind
        store_u32(rdram, object + 0x38, 1);
        store_u32(rdram, object + 0x44, link);
        store_u16(rdram, object + 0x24, 0x1234);
        place(object + 0x0C, 70.0f, 8.0f, 90.0f);  // the first path point
        // Differs from the object's position in each coordinate, which shows whether a spawn
        // routine moved the object back to its entry.
        place(entry + 0x20, 1.0f, 2.0f, 3.0f);
        // Bit 11, 0x800, is the turning flag; without it the word reads 0x201, as the ground kinds
        // are expected to leave it.
        store_u32(rdram, object + 0x60, 0x00000A01);
        for (uint32_t k = 0; k < 4; ++k) {
            store_u32(rdram, object + 0x74 + 4 * k, 0xEEEE0000 + k);
        }
        // No case here expects a spawn routine to choose state 4, so finding it afterwards means
        // that the state was left alone.
        store_u16(rdram, object + 0x72, 4);
    }
    void place(uint32_t at, float x, float y, float z) {
        store_f32(rdram, at, x);
        store_f32(rdram, at + 4, y);
        store_f32(rdram, at + 8, z);
    }
    // The state routine is looked up at word 5 × row + column of the type's table.
    void set_row(uint32_t row, uint32_t column) {
        store_u32(rdram, entry + 0x10, row);
        store_u32(rdram, entry + 0x14, column);
    }
    bool state_words_cleared() const {
        for (uint32_t k = 0; k < 4; ++k) {
            if (load_u32(rdram, object + 0x74 + 4 * k) != 0) {
                return false;
            }
        }
        return true;
    }
    // A weapon object made for the object, of `type`.
    void expect_weapon(uint32_t weapon, uint32_t type) const {
        // A fatal assertion in a helper ends just the helper: without a weapon the reads through
        // address 0 are skipped, and the calling test goes on.
        ASSERT_NE(weapon, 0u);
        EXPECT_EQ(load_u32(rdram, weapon + 0x08), 3u) << "kind 3";
        EXPECT_EQ(load_u32(rdram, weapon + 0x38), type);
        EXPECT_EQ(load_u32(rdram, weapon + 0x5C), object) << "its owner";
    }
    bool same_template(uint32_t copy) const {
        // Looks at the three planted poses alone; the platform's array is larger, and what lies
        // past them is not compared.
        for (uint32_t i = 0; i < 32 * pose_count; i += 4) {
            if (load_u32(rdram, copy + i) != 0x50000000 + i) {
                return false;
            }
        }
        return true;
    }
};

// The row decides two things. Rows 3 and 5 start in state 1 and the others in state 0, while rows
// 0, 2 and 3 also put the object back at its entry's position. Row 0xFFFFFFFF lies outside the
// table and gets state 0 with no move.
TEST_F(TypeSetUp, GroundKindsTakeTheirFirstStateFromTheRow) {
    struct Case {
        uint32_t row, state;
        bool back_to_entry;
    };
    const Case cases[] = {{0, 0, true},  {1, 0, false}, {2, 0, true},  {3, 1, true},
                          {4, 0, false}, {5, 1, false}, {6, 0, false}, {0xFFFFFFFF, 0, false}};
    struct Kind {
        const char* name;
        recomp_func_t* spawn;
        uint32_t block_size;
    };
    for (Kind kind : {Kind{"kind 24", func_80060F30, 2112}, Kind{"kind 13", func_80061038, 2048},
                      Kind{"kind 25", func_8006113C, 2176}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " row " + std::to_string(c.row));
            // Needed for each pair, since the spawn routine before has taken its block from the
            // heap and overwritten the fields under test.
            SetUp();
            set_row(c.row, 2);
            call(kind.spawn, {object, entry});
            const uint32_t block = load_u32(rdram, object + 0x84);
            ASSERT_NE(block, 0u);
            EXPECT_GE(block_size(block), kind.block_size);
            EXPECT_EQ(load_u16(rdram, object + 0x72), c.state);
            EXPECT_TRUE(state_words_cleared());
            EXPECT_EQ(load_f32(rdram, object + 0x0C), c.back_to_entry ? 1.0f : 70.0f);
            EXPECT_EQ(load_f32(rdram, object + 0x10), c.back_to_entry ? 2.0f : 8.0f);
            EXPECT_EQ(load_f32(rdram, object + 0x14), c.back_to_entry ? 3.0f : 90.0f);
            EXPECT_EQ(load_u32(rdram, object + 0x60), 0x201u) << "the turning flag cleared";
            // Type 1's table word for the row and column; rows past the table read beyond it.
            if (c.row < 8) {
                EXPECT_EQ(load_u32(rdram, object + 0x3C), 0x80062000 + 4 * (5 * c.row + 2));
            }
        }
    }
}

// Rows 0 and 2 give state 8, rows 3 and 5 state 7, and the other rows tried here 6. Unlike the
// three ground kinds, this one leaves the object where it stands and keeps the turning flag, so
// +0x60 still reads 0xA01. It does clear the halfword at +0x70.
TEST_F(TypeSetUp, KindTwentySevenTakesStateEightSixOrSevenWithoutAReset) {
    struct Case {
        uint32_t row, state;
    };
    for (Case c : {Case{0, 8}, Case{2, 8}, Case{3, 7}, Case{5, 7}, Case{1, 6}, Case{4, 6}, Case{7, 6}}) {
        SCOPED_TRACE(c.row);
        SetUp();
        set_row(c.row, 1);
        store_u16(rdram, object + 0x70, 0x5555);
        call(func_80061454, {object, entry});
        EXPECT_GE(block_size(load_u32(rdram, object + 0x84)), 2240u);
        EXPECT_EQ(load_u16(rdram, object + 0x72), c.state);
        EXPECT_TRUE(state_words_cleared());
        EXPECT_EQ(load_u32(rdram, object + 0x3C), 0x80062000 + 4 * (5 * c.row + 1));
        EXPECT_EQ(load_f32(rdram, object + 0x0C), 70.0f);
        EXPECT_EQ(load_u32(rdram, object + 0x60), 0xA01u);
        EXPECT_EQ(load_u16(rdram, object + 0x70), 0u);
    }
}

// A failed allocation is met in two ways. Kinds 24 and 27 stop before they touch the state or the
// routine, which keep 4 and 0x80064444. Kinds 13 and 25 go on without a block and still get the
// state and routine of their row.
TEST_F(TypeSetUp, WithoutRoomKindsTwentyFourAndTwentySevenStopAndTheOthersCarryOn) {
    struct Case {
        const char* name;
        recomp_func_t* spawn;
        bool carries_on;
    };
    for (Case c : {Case{"kind 24", func_80060F30, false}, Case{"kind 27", func_80061454, false},
                   Case{"kind 13", func_80061038, true}, Case{"kind 25", func_8006113C, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Replaces the heap from SetUp with one of 1024 bytes, too small for the smallest of the
        // four blocks, 2048 bytes.
        ASSERT_EQ(create(0x400), 1u);
        set_row(3, 0);
        store_u32(rdram, object + 0x3C, 0x80064444);
        call(c.spawn, {object, entry});
        EXPECT_EQ(load_u32(rdram, object + 0x84), 0u);
        EXPECT_EQ(load_u32(rdram, object + 0x3C), c.carries_on ? 0x80062000 + 4 * 15 : 0x80064444u);
        EXPECT_EQ(load_u16(rdram, object + 0x72), c.carries_on ? 1u : 4u);
    }
}

// The object ends up with the pose copy at +0x78, the weapon at +0x74 and, at +0x70, the heading
// that SetUp stored at +0x24.
TEST_F(TypeSetUp, TheFirstKindCopiesItsPosesKeepsItsHeadingAndMountsItsWeapon) {
    set_row(2, 3);
    store_u32(rdram, object + 0x48, 0x77);
    call(func_80060D74, {object, entry});
    const uint32_t copy = load_u32(rdram, object + 0x78);
    ASSERT_NE(copy, 0u);
    EXPECT_GE(block_size(copy), 32 * pose_count);
    EXPECT_TRUE(same_template(copy));
    EXPECT_EQ(load_u16(rdram, object + 0x72), 0u);
    EXPECT_EQ(load_u16(rdram, object + 0x70), 0x1234u);
    EXPECT_EQ(load_u32(rdram, object + 0x3C), 0x80062000u + 4 * (5 * 2 + 3));
    expect_weapon(load_u32(rdram, object + 0x74), 7);
    EXPECT_EQ(load_u32(rdram, object + 0x48), 0u);
    // With no room for the copy the program ends naming the size.
    ASSERT_EQ(create(0xC0), 1u);
    // The call ends the whole program, so it runs in a child process, and the test reads that
    // child's exit status and output. The 96 bytes are three poses of 32.
    auto outcome = test_support::run_in_child([&] {
        call(func_80060D74, {object, entry});
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE((outcome.err + outcome.out).find("(96 bytes)"), std::string::npos) << outcome.err << outcome.out;
}

// Two halfwords share the word at +0x74: the first starts at 0 and the second takes the level
// clock, 500. The weapon therefore lies at +0x70 here and not at +0x74 as for the first kind.
TEST_F(TypeSetUp, TheSecondKindStartsItsCounterAndMountsItsWeapon) {
    set_row(1, 4);
    call(func_80060E28, {object, entry});
    EXPECT_EQ(load_u32(rdram, object + 0x3C), 0x80062000u + 4 * (5 * 1 + 4));
    EXPECT_EQ(load_u16(rdram, object + 0x74), 0u);
    EXPECT_EQ(load_u16(rdram, object + 0x76), 500u);
    expect_weapon(load_u32(rdram, object + 0x70), 9);
}

// Row 6, column 1 is set for all four, but only the first routine uses it, for word 31 at
// 0x8006207C; the other three store a fixed routine. Each clears the word at +0x40 and leaves the
// state at 4.
TEST_F(TypeSetUp, TheSmallSpawnRoutinesStoreTheirStateRoutine) {
    struct Case {
        const char* name;
        recomp_func_t* spawn;
        uint32_t routine;
    };
    for (Case c :
         {Case{"row and column", func_80060EA8, 0x80062000u + 4 * (5 * 6 + 1)},
          Case{"path following", func_80060EE8, 0x80061AA4}, Case{"path following too", func_80060F10, 0x80061AA4},
          Case{"contact on the path", func_80061434, 0x80061B2C}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_row(6, 1);
        store_u32(rdram, object + 0x40, 321);
        call(c.spawn, {object, entry});
        EXPECT_EQ(load_u32(rdram, object + 0x3C), c.routine);
        EXPECT_EQ(load_u32(rdram, object + 0x40), 0u);
        EXPECT_EQ(load_u16(rdram, object + 0x72), 4u);
    }
}

// A zero in place of the entry marks a platform that belongs to a scene. Its blocks and weapons
// are still made, but the routine word and the height of 8 stay as SetUp and the test left them.
TEST_F(TypeSetUp, APlatformOfASceneGetsNoStateRoutineAndKeepsItsHeight) {
    for (uint32_t k = 0; k < 12; ++k) {
        // Non-zero values first, because the set-up must clear these twelve words and zeros
        // beforehand would prove nothing.
        store_u32(rdram, kind_14_texture_offsets + 4 * k, 0x12340000 + k);
    }
    store_u32(rdram, object + 0x3C, 0x80064444);
    call(func_80061240, {object, 0});
    const uint32_t pose_array = load_u32(rdram, object + 0x70);
    const uint32_t state = load_u32(rdram, object + 0x74);
    ASSERT_NE(pose_array, 0u);
    ASSERT_NE(state, 0u);
    EXPECT_GE(block_size(pose_array), 1056u);
    EXPECT_GE(block_size(state), 88u);
    EXPECT_TRUE(same_template(pose_array));
    EXPECT_EQ(load_u32(rdram, object + 0x3C), 0x80064444u);
    EXPECT_EQ(load_f32(rdram, object + 0x10), 8.0f);
    // The weapons hang on the state block and not on the object itself: one of type 20 at +0x0C
    // and two of type 16 at +4 and +8.
    expect_weapon(load_u32(rdram, state + 0x0C), 20);
    expect_weapon(load_u32(rdram, state + 0x04), 16);
    expect_weapon(load_u32(rdram, state + 0x08), 16);
    EXPECT_EQ(load_u32(rdram, state + 0x00), 6u);
    for (uint32_t field : {0x10u, 0x20u, 0x22u, 0x24u, 0x26u, 0x28u, 0x38u, 0x3Au, 0x3Cu, 0x4Cu}) {
        EXPECT_EQ(load_u16(rdram, state + field), 0u) << std::hex << field;
    }
    for (uint32_t field : {0x52u, 0x53u, 0x54u}) {
        EXPECT_EQ(load_u8(rdram, state + field), 0u);
    }
    for (uint32_t k = 0; k < 12; ++k) {
        EXPECT_EQ(load_u32(rdram, kind_14_texture_offsets + 4 * k), 0u);
    }
}

TEST_F(TypeSetUp, APlatformOfAnEntryTakesTypeNinesRoutineAndStandsOnTheGround) {
    generated_test::units::plant_level_without_floor(rdram, world, -12.5f);
    set_row(4, 2);
    store_u32(rdram, object + 0x38, 14);  // the routine comes from type 9's table whatever the type
    call(func_80061240, {object, entry});
    EXPECT_EQ(load_u32(rdram, object + 0x3C), 0x80063000u + 4 * (5 * 4 + 2));
    EXPECT_EQ(load_f32(rdram, object + 0x10), -12.5f);
    EXPECT_EQ(load_f32(rdram, object + 0x0C), 70.0f);
}

TEST_F(TypeSetUp, APlatformWithoutRoomStopsAfterTheBlockThatFailed) {
    struct Case {
        uint32_t heap_bytes;
        bool poses, state;
    };
    // The heap's own records take part of its bytes: the first size leaves room for neither
    // block, the second for the pose array only.
    for (Case c : {Case{0x200, false, false}, Case{0x4E0, true, false}}) {
        SCOPED_TRACE(c.heap_bytes);
        SetUp();
        ASSERT_EQ(create(c.heap_bytes), 1u);
        store_u32(rdram, object + 0x74, 0x5555);
        call(func_80061240, {object, entry});
        EXPECT_EQ(load_u32(rdram, object + 0x70) != 0, c.poses);
        if (c.poses) {
            EXPECT_EQ(load_u32(rdram, object + 0x74), 0u);
        }
        EXPECT_EQ(load_u32(rdram, object + 0x3C), 0u) << "no state routine";
    }
}

// The field itself tells whether there is still a block to free: the first removal frees it and
// zeroes the field, and the second finds zero and does nothing. The free bytes show both,
// unchanged by the repeat and back at their starting value once the neighbouring block is freed
// too.
TEST_F(TypeSetUp, RemoveRoutinesFreeTheBlockOnceAndForgetIt) {
    struct Case {
        const char* name;
        recomp_func_t* remove;
        uint32_t field;
    };
    for (Case c : {Case{"private block", func_80061520, 0x84}, Case{"pose array", func_80061548, 0x70}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        const uint32_t before = free_bytes();
        const uint32_t block = allocate(300);
        ASSERT_NE(block, 0u);
        const uint32_t other = allocate(64);  // keeps the freed block from merging with the rest
        store_u32(rdram, object + c.field, block);
        call(c.remove, {object});
        EXPECT_TRUE(block_is_free(block));
        EXPECT_EQ(load_u32(rdram, object + c.field), 0u);
        const uint32_t after_first = free_bytes();
        call(c.remove, {object});  // taken out of play a second time
        EXPECT_EQ(free_bytes(), after_first) << "nothing freed twice";
        walk();
        free(other);
        EXPECT_EQ(free_bytes(), before);
    }
}

// Speed grows by the ticks between +0x28 and +0x2C times the gain at +0x34, up to the type's speed
// of 6 from SetUp. The second call has 20 ticks: 3 + 20 × 0.5 would be 13 and is held at 6.
TEST_F(TypeSetUp, ThePathStateRoutineMovesTheObjectAlongItsPath) {
    constexpr uint32_t path = 0x80300A00;
    constexpr uint32_t points = 0x80300A40;
    // The path holds the address of its points and their count, and the points lie 12 bytes apart.
    // The routine reaches it through the link record's word at +8.
    store_u32(rdram, path, points);
    store_u32(rdram, path + 4, 2);
    place(points, 70.0f, 8.0f, 190.0f);  // straight ahead along z
    place(points + 12, 70.0f, 8.0f, 290.0f);
    store_u32(rdram, link + 0x08, path);
    store_u8(rdram, link + 0x9F, 0);
    store_f32(rdram, object + 0x30, 1.0f);
    store_f32(rdram, object + 0x34, 0.5f);
    store_u32(rdram, object + 0x28, 100);
    store_u32(rdram, object + 0x2C, 104);
    math_data::plant(rdram);
    EXPECT_EQ(call(func_80061AA4, {object}), 0u);
    EXPECT_EQ(load_f32(rdram, object + 0x30), 3.0f) << "1 + 4 ticks × 0.5";
    EXPECT_GT(load_f32(rdram, object + 0x14), 90.0f) << "moved toward the point";
    EXPECT_NEAR(load_f32(rdram, object + 0x0C), 70.0f, 0.01f) << "straight along z";
    // Past the type's speed cap the speed stays at the cap.
    store_u32(rdram, object + 0x28, 104);
    store_u32(rdram, object + 0x2C, 124);
    call(func_80061AA4, {object});
    EXPECT_EQ(load_f32(rdram, object + 0x30), 6.0f);
    EXPECT_EQ(call(func_80061A94, {object}), 0u);
}

// A table holds a routine as an address, so the lookup has to turn each address into the function
// of the same number. An entry missing there would show up only when an object's table word led to
// it.
TEST_F(TypeSetUp, RoutinesReachedOnlyThroughTablesAreFoundByTheLookup) {
    const std::vector<std::pair<uint32_t, recomp_func_t*>> routines = {
        {0x80060D74, func_80060D74}, {0x80060E28, func_80060E28}, {0x80060EA8, func_80060EA8},
        {0x80060EE8, func_80060EE8}, {0x80060F08, func_80060F08}, {0x80060F10, func_80060F10},
        {0x80060F30, func_80060F30}, {0x80061038, func_80061038}, {0x8006113C, func_8006113C},
        {0x80061240, func_80061240}, {0x8006142C, func_8006142C}, {0x80061434, func_80061434},
        {0x80061454, func_80061454}, {0x80061518, func_80061518}, {0x80061520, func_80061520},
        {0x80061548, func_80061548}, {0x80061A94, func_80061A94}, {0x80061AA4, func_80061AA4},
        {0x80061B24, func_80061B24}};
    for (const auto& [address, routine] : routines) {
        EXPECT_EQ(recomp::overlays::get_function(address), routine) << std::hex << address;
    }
}

}  // namespace

}  // namespace type_setup_test
