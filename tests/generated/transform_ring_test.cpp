// The transform record ring: set-up from the game heap, adds that wrap at the capacity, adds
// ignored before set-up, and the drawing of records into matrix-pool slots and display-list
// commands, with the view light and the rotation builder of the rendering code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"

namespace transform_ring_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;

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

class TransformRing : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        recomp::fill_console(rdram, heap_start, 0xEE, 0x1000);  // zeroing the records is the set-up's work
        ASSERT_EQ(call(func_80077C74, {game_heap, heap_start, heap_start + 0x1000}), 1u);
    }
    void set_up(uint32_t capacity) {
        call(func_80019950, {capacity});
    }
    void add(float x, float angle, uint32_t word) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, position + 4 * axis, x + static_cast<float>(axis));
            store_f32(rdram, angles + 4 * axis, angle + static_cast<float>(axis));
        }
        call(func_80019998, {position, angles, word});
    }
    uint32_t record(uint32_t index) {
        return load_u32(rdram, ring) + 32 * index;
    }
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
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, view + 0x18 + 4 * axis, 0.5f * (axis + 1));
        }
        // The view matrix: the identity, so a record's view-space point is its difference to
        // the view's position.
        for (uint32_t n = 0; n < 16; ++n) {
            store_f32(rdram, view + 0x24 + 4 * n, n % 5 == 0 ? 1.0f : 0.0f);
        }
        // The rotation builder's data (angles in degrees, its m[3][3]) and the m[3][3] the
        // translation setter writes; the library's sine and cosine.
        trigonometry_data::plant(rdram);
        store_f64(rdram, 0x80097B50, std::numbers::pi);
        store_f64(rdram, 0x80097B58, 180.0);
        store_f32(rdram, 0x80097B60, 1.0f);
        store_f32(rdram, 0x80097B90, 1.0f);
    }

    // The fixed-point element (row, column) of the signal processor's matrix at `matrix`.
    double fixed_element(uint32_t matrix, uint32_t row, uint32_t column) {
        int16_t integer = recomp::load_s16(rdram, matrix + 8 * row + 2 * column);
        uint16_t fraction = recomp::load_u16(rdram, matrix + 0x20 + 8 * row + 2 * column);
        return integer + fraction / 65536.0;
    }

    // The record's rotation (x applied first, row vectors) from its angles in degrees: element
    // (row, column) of Rx Ry Rz.
    double rotation_element(uint32_t record_address, uint32_t row, uint32_t column) {
        double s[3], c[3];
        for (uint32_t axis = 0; axis < 3; ++axis) {
            double radians = load_f32(rdram, record_address + 0x10 + 4 * axis) * std::numbers::pi / 180.0;
            s[axis] = std::sin(radians);
            c[axis] = std::cos(radians);
        }
        const double m[3][3] = {
            {c[1] * c[2], c[1] * s[2], -s[1]},
            {s[0] * s[1] * c[2] - c[0] * s[2], s[0] * s[1] * s[2] + c[0] * c[2], s[0] * c[1]},
            {c[0] * s[1] * c[2] + s[0] * s[2], c[0] * s[1] * s[2] - s[0] * c[2], c[0] * c[1]},
        };
        return m[row][column];
    }

    // The slot holds the record's rotation with its view-space position as translation.
    void expect_record_matrix(uint32_t slot, uint32_t record_address) {
        for (uint32_t row = 0; row < 4; ++row) {
            for (uint32_t column = 0; column < 4; ++column) {
                double expected = 0.0;
                if (row < 3 && column < 3) {
                    expected = rotation_element(record_address, row, column);
                } else if (row == 3 && column < 3) {
                    expected =
                        load_f32(rdram, record_address + 0x04 + 4 * column) - load_f32(rdram, view + 0x18 + 4 * column);
                } else if (row == 3) {
                    expected = 1.0;
                }
                EXPECT_NEAR(fixed_element(slot, row, column), expected, 1e-4) << row << " " << column;
            }
        }
    }
};

const std::vector<uint32_t> view_light = {0xDB020000, 0x18, 0xDC08060A, 0x801014C0, 0xDC08090A, 0x801014B8};

TEST_F(TransformRingDrawing, DrawingAllWithNoRecordInUseWritesNothing) {
    call(func_80019A4C, {view});  // not set up: no records at all
    set_up(4);
    call(func_80019A4C, {view});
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

    // Each record: the geometry mode where needed, the view's light, a pipe sync and the loads.
    const uint32_t slot_4 = pool + 0x140 + 64 * 4;
    const uint32_t slot_5 = pool + 0x140 + 64 * 5;
    std::vector<uint32_t> expected = {0xD9E3FFFF, 0x00000000, 0xD9FFFFFF, 0x00A30605};
    for (uint32_t slot : {slot_4, slot_5}) {
        expected.insert(expected.end(), view_light.begin(), view_light.end());
        expected.insert(expected.end(),
                        {0xE7000000, 0x00000000, 0xDA380007, pool + 0x80000000, 0xDA380005, slot + 0x80000000});
    }
    EXPECT_EQ(list_words(), expected);
    EXPECT_EQ(load_u32(rdram, matrix_count), 6u);
    EXPECT_EQ(load_u32(rdram, geometry_modes + 4), 0x00A30605u | 0x4);
    EXPECT_EQ(load_u32(rdram, geometry_modes), 0x11111111u) << "the main list's word is not touched";

    // The rotation built from each record's angles, through the view matrix, with the
    // difference to the view's position as translation, in the signal processor's format.
    expect_record_matrix(slot_4, record(0));
    expect_record_matrix(slot_5, record(1));
}

TEST_F(TransformRingDrawing, GeometryModeCommandsOnlyForTheBitsTheListLacksOrMustLose) {
    struct Case {
        uint32_t mode;
        std::vector<uint32_t> commands;  // before the light and the pipe sync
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
        expected.insert(expected.end(), view_light.begin(), view_light.end());
        expected.insert(expected.end(), {0xE7000000, 0});
        ASSERT_GE(words.size(), expected.size());
        EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + expected.size()), expected) << hex(c.mode);
        EXPECT_EQ(load_u32(rdram, geometry_modes), c.mode_after) << hex(c.mode);
    }
}

TEST_F(TransformRingDrawing, DrawingAllSkipsRecordsNotInUseAndDrawingOneBeforeSetUpWritesNothing) {
    call(func_80019AD4, {view, 2});
    EXPECT_EQ(load_u32(rdram, display_list_head), list);
    EXPECT_EQ(load_u32(rdram, matrix_count), 4u);

    set_up(3);
    add(1.0f, 0.0f, 0);
    add(2.0f, 0.0f, 0);
    recomp::store_u8(rdram, record(0), 0xFE);  // other bits of the first byte do not count
    call(func_80019A4C, {view});
    EXPECT_EQ(load_u32(rdram, matrix_count), 5u);
    expect_record_matrix(pool + 0x140 + 64 * 4, record(1));  // the one slot is record 1's
}

}  // namespace

}  // namespace transform_ring_test
