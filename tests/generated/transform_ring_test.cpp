// The transform record ring: set-up from the game heap, adds that wrap at the capacity, adds
// ignored before set-up, and the drawing of records into matrix-pool slots and display-list
// commands, with the lights and matrix routines of later work stood in and logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using Lines = std::vector<std::string>;

constexpr uint32_t ring = 0x801479B0;
constexpr uint32_t ring_capacity = 0x801479B4;
constexpr uint32_t ring_next = 0x801479B6;
constexpr uint32_t game_heap = 0x80141E48;
constexpr uint32_t heap_start = 0x80200000;
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t matrix_pool = 0x801013E0;
constexpr uint32_t matrix_count = 0x801013FC;
constexpr uint32_t geometry_modes = 0x80163C68;
constexpr uint32_t list_in_use = 0x80163D32;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t pool = 0x80310000;
constexpr uint32_t view = 0x80320000;
constexpr uint32_t position = 0x80100000;
constexpr uint32_t angles = 0x80100010;

std::string bits(float value) { return hex(std::bit_cast<uint32_t>(value)); }

// The address and the argument words of a logged call "8002DBD8(0,B0,1)".
std::vector<uint32_t> words_of(const std::string& line) {
    std::vector<uint32_t> words;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t end = std::min(line.find_first_of("(,)", at), line.size());
        if (end > at) {
            words.push_back(static_cast<uint32_t>(std::stoul(line.substr(at, end - at), nullptr, 16)));
        }
        at = end + 1;
    }
    return words;
}

class TransformRing : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        recomp::fill_console(rdram, heap_start, 0xEE, 0x1000);  // zeroing the records is the set-up's work
        ASSERT_EQ(call(func_80077C74, {game_heap, heap_start, heap_start + 0x1000}), 1u);
    }
    void set_up(uint32_t capacity) { call(func_80019950, {capacity}); }
    void add(float x, float angle, uint32_t word) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, position + 4 * axis, x + static_cast<float>(axis));
            store_f32(rdram, angles + 4 * axis, angle + static_cast<float>(axis));
        }
        call(func_80019998, {position, angles, word});
    }
    uint32_t record(uint32_t index) { return load_u32(rdram, ring) + 32 * index; }
    std::vector<uint32_t> list_words() {
        std::vector<uint32_t> words;
        for (uint32_t address = list; address < load_u32(rdram, display_list_head); address += 4) {
            words.push_back(load_u32(rdram, address));
        }
        return words;
    }
};

TEST_F(TransformRing, SetUpTakesZeroedRecordsFromTheGameHeap) {
    store_u16(rdram, ring_next, 7);
    set_up(5);
    uint32_t array = load_u32(rdram, ring);
    EXPECT_GE(array, heap_start);
    EXPECT_LT(array, heap_start + 0x1000);
    EXPECT_EQ(load_u32(rdram, array - 8) & ~1u, 160u) << "a heap block of 5 records";
    EXPECT_EQ(load_u16(rdram, ring_capacity), 5u);
    EXPECT_EQ(load_u16(rdram, ring_next), 0u);
    for (uint32_t offset = 0; offset < 160; offset += 4) {
        EXPECT_EQ(load_u32(rdram, array + offset), 0u) << offset;
    }
}

TEST_F(TransformRing, AddsFillTheRecordsInTurnAndWrapAtTheCapacity) {
    set_up(3);
    const uint32_t expected_index[] = {0, 1, 2, 0};
    for (uint32_t n = 0; n < 4; ++n) {
        add(10.0f * n, 100.0f * n, 0xC0DE0000 + n);
        uint32_t written = record(expected_index[n]);
        EXPECT_EQ(load_u8(rdram, written), 1u) << n;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(load_f32(rdram, written + 0x04 + 4 * axis), 10.0f * n + axis) << n;
            EXPECT_EQ(load_f32(rdram, written + 0x10 + 4 * axis), 100.0f * n + axis) << n;
        }
        EXPECT_EQ(load_u32(rdram, written + 0x1C), 0xC0DE0000 + n);
    }
    EXPECT_EQ(load_u16(rdram, ring_next), 1u);
    EXPECT_EQ(load_f32(rdram, record(1) + 0x04), 10.0f) << "record 1 is not overwritten yet";
}

TEST_F(TransformRing, AddsBeforeSetUpOrIntoARingWithoutRecordsWriteNothing) {
    // Before set-up the array address is 0: the add would write through it.
    auto outcome = test_support::run_in_child([&] {
        add(1.0f, 2.0f, 3);
        std::printf("next %u\n", load_u16(rdram, ring_next));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "next 0\n");

    // A ring with an array but a capacity of 0 has no room in it.
    const uint32_t array = 0x80100100;
    store_u32(rdram, ring, array);
    store_u16(rdram, ring_capacity, 0);
    recomp::fill_console(rdram, array, 0x5A, 64);
    add(1.0f, 2.0f, 3);
    EXPECT_EQ(load_u16(rdram, ring_next), 0u);
    for (uint32_t offset = 0; offset < 64; offset += 4) {
        EXPECT_EQ(load_u32(rdram, array + offset), 0x5A5A5A5Au) << offset;
    }
}

// --- drawing ------------------------------------------------------------------------------------

class TransformRingDrawing : public TransformRing {
protected:
    void SetUp() override {
        TransformRing::SetUp();
        store_u32(rdram, display_list_head, list);
        store_u32(rdram, matrix_pool, pool);
        store_u32(rdram, matrix_count, 4);
        store_u16(rdram, list_in_use, 0);
        for (uint32_t axis = 0; axis < 3; ++axis) store_f32(rdram, view + 0x18 + 4 * axis, 0.5f * (axis + 1));
        // The view matrix: the identity, so a record's view-space point is its difference to
        // the view's position.
        for (uint32_t n = 0; n < 16; ++n) store_f32(rdram, view + 0x24 + 4 * n, n % 5 == 0 ? 1.0f : 0.0f);
        // The rotation builder, not built yet, makes the identity; the translation setter, not
        // built yet either, puts the point into row 3, as their own descriptions say.
        log.on_call(0x80027858, [](uint8_t* memory, recomp_context* context) {
            uint32_t matrix = recomp::argument(memory, context, 0);
            for (uint32_t n = 0; n < 16; ++n) store_f32(memory, matrix + 4 * n, n % 5 == 0 ? 1.0f : 0.0f);
        });
        log.on_call(0x80027D94, [this](uint8_t* memory, recomp_context* context) {
            uint32_t matrix = recomp::argument(memory, context, 0);
            uint32_t vector = recomp::argument(memory, context, 1);
            log.note("translation " + bits(load_f32(memory, vector)) + " " + bits(load_f32(memory, vector + 4)) + " " +
                     bits(load_f32(memory, vector + 8)));
            for (uint32_t n = 0; n < 3; ++n) store_f32(memory, matrix + 0x30 + 4 * n, load_f32(memory, vector + 4 * n));
        });
        log.on_call(0x80025F3C, [this](uint8_t* memory, recomp_context*) {
            log.note("lights at list +" + hex(load_u32(memory, display_list_head) - list));
        });
    }

    // The fixed-point element (row, column) of the signal processor's matrix at `matrix`.
    double fixed_element(uint32_t matrix, uint32_t row, uint32_t column) {
        int16_t integer = recomp::load_s16(rdram, matrix + 8 * row + 2 * column);
        uint16_t fraction = recomp::load_u16(rdram, matrix + 0x20 + 8 * row + 2 * column);
        return integer + fraction / 65536.0;
    }

    CallLog log{{0x80025F3C, 0}, {0x80027858, 2}, {0x80027D94, 2}};
};

TEST_F(TransformRingDrawing, DrawingAllWithNoRecordInUseWritesNothing) {
    call(func_80019A4C, {view});  // not set up: no records at all
    set_up(4);
    call(func_80019A4C, {view});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(load_u32(rdram, display_list_head), list);
    EXPECT_EQ(load_u32(rdram, matrix_count), 4u);
}

TEST_F(TransformRingDrawing, TwoRecordsTakeTwoPoolSlotsAndSetTheGeometryModeOnce) {
    set_up(4);
    add(1.0f, 30.0f, 0);
    add(5.0f, 60.0f, 0);
    store_u16(rdram, list_in_use, 1);  // the alternate list's mode word
    store_u32(rdram, geometry_modes, 0x11111111);
    store_u32(rdram, geometry_modes + 4, 0x00080004);

    call(func_80019A4C, {view});

    const uint32_t slot_4 = pool + 0x140 + 64 * 4;
    const uint32_t slot_5 = pool + 0x140 + 64 * 5;
    EXPECT_EQ(list_words(), (std::vector<uint32_t>{
                                0xD9E3FFFF, 0x00000000, 0xD9FFFFFF, 0x00A30605, 0xE7000000, 0x00000000,  // record 0
                                0xDA380007, pool + 0x80000000, 0xDA380005, slot_4 + 0x80000000,          //
                                0xE7000000, 0x00000000,                                                  // record 1
                                0xDA380007, pool + 0x80000000, 0xDA380005, slot_5 + 0x80000000}));
    EXPECT_EQ(load_u32(rdram, matrix_count), 6u);
    EXPECT_EQ(load_u32(rdram, geometry_modes + 4), 0x00A30605u | 0x4);
    EXPECT_EQ(load_u32(rdram, geometry_modes), 0x11111111u) << "the main list's word is not touched";

    // Each record: the lights before the pipe sync; the rotation built from the record's angles;
    // the difference to the view's position, through the view matrix, becomes its translation;
    // the result lands in the record's slot in the signal processor's format.
    const Lines& lines = log.lines();
    ASSERT_EQ(lines.size(), 10u);
    const uint32_t slots[] = {slot_4, slot_5};
    const char* lights_at[] = {"10", "28"};
    for (uint32_t r = 0; r < 2; ++r) {
        const std::string* calls = &lines[5 * r];
        EXPECT_EQ(calls[0], "80025F3C()");
        EXPECT_EQ(calls[1], std::string("lights at list +") + lights_at[r]);
        uint32_t matrix = words_of(calls[2]).at(1);
        EXPECT_EQ(words_of(calls[2]), (std::vector<uint32_t>{0x80027858, matrix, record(r) + 0x10}));
        uint32_t point = words_of(calls[3]).at(2);
        EXPECT_EQ(words_of(calls[3]), (std::vector<uint32_t>{0x80027D94, matrix, point}));
        float difference[3];
        for (uint32_t axis = 0; axis < 3; ++axis) {
            difference[axis] = load_f32(rdram, record(r) + 0x04 + 4 * axis) - load_f32(rdram, view + 0x18 + 4 * axis);
        }
        EXPECT_EQ(calls[4], "translation " + bits(difference[0]) + " " + bits(difference[1]) + " " + bits(difference[2]));
        for (uint32_t row = 0; row < 4; ++row) {
            for (uint32_t column = 0; column < 4; ++column) {
                double expected = row == 3 && column < 3 ? difference[column] : (row == column ? 1.0 : 0.0);
                EXPECT_EQ(fixed_element(slots[r], row, column), expected) << r << " " << row << " " << column;
            }
        }
        EXPECT_TRUE(point + 12 <= matrix || matrix + 64 <= point) << "the point and the matrix do not overlap";
        EXPECT_LT(matrix, stack_top);
    }
}

TEST_F(TransformRingDrawing, GeometryModeCommandsOnlyForTheBitsTheListLacksOrMustLose) {
    struct Case {
        uint32_t mode;
        std::vector<uint32_t> commands;  // before the pipe sync
        uint32_t mode_after;
    };
    const Case cases[] = {
        {0x00A30605, {}, 0x00A30605},
        {0x00A30605 | 0x100000, {0xD9E3FFFF, 0}, 0x00A30605},
        {0x00A30604, {0xD9FFFFFF, 0x00A30605}, 0x00A30605},
        {0x001C0000 | 0x01000000, {0xD9E3FFFF, 0, 0xD9FFFFFF, 0x00A30605}, 0x01A30605},
    };
    set_up(1);
    add(0.0f, 0.0f, 0);
    for (const Case& c : cases) {
        store_u32(rdram, display_list_head, list);
        store_u32(rdram, geometry_modes, c.mode);
        call(func_80019AD4, {view, 0});
        std::vector<uint32_t> words = list_words();
        std::vector<uint32_t> expected = c.commands;
        expected.insert(expected.end(), {0xE7000000, 0});
        ASSERT_GE(words.size(), expected.size());
        EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + expected.size()), expected) << hex(c.mode);
        EXPECT_EQ(load_u32(rdram, geometry_modes), c.mode_after) << hex(c.mode);
    }
}

TEST_F(TransformRingDrawing, DrawingAllSkipsRecordsNotInUseAndDrawingOneBeforeSetUpWritesNothing) {
    call(func_80019AD4, {view, 2});
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(load_u32(rdram, display_list_head), list);

    set_up(3);
    add(1.0f, 0.0f, 0);
    add(2.0f, 0.0f, 0);
    recomp::store_u8(rdram, record(0), 0xFE);  // other bits of the first byte do not count
    call(func_80019A4C, {view});
    EXPECT_EQ(log.calls_to(0x80027858).size(), 1u);
    EXPECT_NE(log.calls_to(0x80027858)[0].find(hex(record(1) + 0x10)), std::string::npos);
    EXPECT_EQ(load_u32(rdram, matrix_count), 5u);
}

}  // namespace
