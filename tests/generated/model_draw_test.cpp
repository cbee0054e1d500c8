// The model draw routines: the draw in every view that sees the model, the projection-sequence
// and attached-part draws with their matrix in the frame's next slot, the interleaved copy of a
// display list, and the pose-set selection.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/calls.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace model_draw_test {

namespace {

using test_support::Command;
using namespace matrix_support;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using Commands = std::vector<Command>;
using Lines = std::vector<std::string>;

// This word holds the address of the frame's matrix area. The area begins with the projection, and
// its 64-byte slots start at +0x140.
constexpr uint32_t matrix_area_word = 0x801013E0;
constexpr uint32_t display_list_head = 0x801013E8;
// Index of the next free matrix slot. A draw that writes a matrix takes this slot and counts the
// word up by one.
constexpr uint32_t matrix_slot_count = 0x801013FC;
constexpr uint32_t matrix_area = 0x80300000;
constexpr uint32_t list = 0x80310000;
constexpr uint32_t model_list = 0x80320000;
constexpr uint32_t angles = 0x80330000;
constexpr uint32_t translation = 0x80330010;
constexpr uint32_t reference = 0x80330100;
constexpr uint32_t counter = 0x80330200;
constexpr uint32_t scale = 0x80330020;
constexpr uint32_t alternate_list = 0x80318000;
// Holds the write position of the alternate list, as display_list_head does for the main one.
constexpr uint32_t alternate_parked = 0x801013F0;

// Gives upper-case digits without leading zeros, which is the form the expected lines use:
// 0x00300280 becomes "300280". Eight digits and the terminator fill the nine characters.
std::string hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class ModelDraw : public test_support::ConsoleTest {
protected:
    // Tests call this again for each case to rewind the list head and the slot count. With the
    // count at 5 the next matrix goes to 0x80300000 + 0x140 + 64 * 5 = 0x80300280.
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, matrix_area_word, matrix_area);
        store_u32(rdram, matrix_slot_count, 5);
        store_u32(rdram, display_list_head, list);
    }
    Commands written() const {
        return test_support::commands_up_to_head(rdram, list);
    }
    // Reads 64 bytes, the size of one fixed-point matrix, so that a slot can be compared with a
    // reference byte for byte.
    std::vector<uint8_t> bytes(uint32_t address) const {
        std::vector<uint8_t> all;
        for (uint32_t i = 0; i < 64; ++i) {
            all.push_back(recomp::load_u8(rdram, address + i));
        }
        return all;
    }
};

TEST_F(ModelDraw, TheProjectionSequenceReloadsTheProjectionThenUsesTheNextSlotAndCallsTheList) {
    constexpr uint32_t slot_5 = matrix_area + 0x140 + 64 * 5;
    for (uint32_t i = 0; i < 3; ++i) {
        // Each angle is a halfword in the second half of a 4-byte entry, hence the + 2. The floats
        // that DrawInEveryView keeps at the same address are another format for other routines.
        recomp::store_u16(rdram, angles + 4 * i + 2, static_cast<uint16_t>(0x1000 * (i + 1)));
        store_f32(rdram, translation + 4 * i, 10.0f * (i + 1));
    }
    // The reference and the inputs are made once, before the loop, so the test relies on SetUp
    // leaving them in place.
    call(func_80027824, {reference, angles, translation});
    struct Case {
        uint32_t flag;
        uint32_t slot_command;
    };
    // 0x100 has a zero low byte, so it shows that the routine tests more of the flag than that
    // byte.
    for (Case c : {Case{0, 0xDA380003}, Case{1, 0xDA380005}, Case{0x100, 0xDA380005}}) {
        SetUp();
        // The previous case left the right matrix in this slot. The fill makes sure that a match
        // comes from the present call.
        recomp::fill_console(rdram, slot_5, 0x5A, 64);
        call(func_80023668, {model_list, angles, translation, c.flag});
        // In the low byte of a matrix command, 07 loads the projection, 03 loads the model-view
        // and 05 multiplies onto the projection. A non-zero flag therefore folds the model's
        // matrix into the projection, which is why the projection is reloaded first. The addresses
        // are written without their 0x80000000 base.
        EXPECT_EQ(written(),
                  (Commands{{0xDA380007, 0x00300000}, {c.slot_command, slot_5 - 0x80000000}, {0xDE000000, 0x00320000}}))
            << "flag " << c.flag;
        EXPECT_EQ(load_u32(rdram, matrix_slot_count), 6u);
        EXPECT_EQ(bytes(slot_5), bytes(reference)) << "the matrix of the angles and translation, fixed point";
    }
}

TEST_F(ModelDraw, TheInterleavedCopyPutsTheFirstCommandBeforeEachFollowingOneUpToTheEnd) {
    const Command first{0xFD100000, 0x01000000};
    struct Case {
        const char* name;
        Commands source;
        Commands expected;
        uint32_t pairs;
    };
    // A first byte of 0xDF ends the copy, whatever the other bits are, and the end command itself
    // is not copied. In the first case E7 and F5 each follow a copy of the first command, giving
    // two pairs, and the 0x11111111 after the end must not appear.
    const Case cases[] = {
        {"two commands after the first",
         {first, {0xE7000000, 0}, {0xF5100000, 0x07000000}, {0xDF000000, 0}, {0x11111111, 0}},
         {first, {0xE7000000, 0}, first, {0xF5100000, 0x07000000}},
         2},
        {"the second command ends the list", {first, {0xDF000000, 0}, {0xE7000000, 0}}, {}, 0},
        {"only the first byte marks the end", {first, {0xDE000000, 0}, {0xDF123456, 0x1}}, {first, {0xDE000000, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (size_t i = 0; i < c.source.size(); ++i) {
            store_u32(rdram, model_list + 8 * i, c.source[i].w0);
            store_u32(rdram, model_list + 8 * i + 4, c.source[i].w1);
        }
        // Starting from 7 tells adding to the counter from overwriting it: two pairs must give 9,
        // and an empty copy must leave 7.
        store_u32(rdram, counter, 7);
        call(func_800235E0, {model_list, counter});
        EXPECT_EQ(written(), c.expected);
        EXPECT_EQ(load_u32(rdram, counter), 7 + c.pairs);
    }
}

// Two views chained, each seeing 90 degrees across and about 53 up and down with identity view
// matrices (view space is world space); the second is moved 50 forward, so it sees only points
// beyond 50 in front of the first.
class DrawInEveryView : public ModelDraw {
protected:
    static constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
    // The model-matrix builder's six conversion pairs and its element (3, 3).
    static constexpr uint32_t builder_conversions = 0x80099150;
    // Lies directly after the six pairs of 16 bytes each: 0x80099150 + 96 = 0x800991B0.
    static constexpr uint32_t builder_homogeneous = 0x800991B0;

    void SetUp() override {
        ModelDraw::SetUp();
        matrix_support::chain_two_views(rdram, views);
        store_f32(rdram, 0x80141E0C, 1.0f);    // near
        store_f32(rdram, 0x80141E10, 100.0f);  // far
        // The model-matrix builder's data: the sine table, an angle of 1.0 a quarter turn.
        math_data::plant(rdram);
        // Each pair is two doubles, so the pairs are 16 bytes apart with the second value at +8.
        for (uint32_t lookup = 0; lookup < 6; ++lookup) {
            recomp::store_f64(rdram, builder_conversions + 16 * lookup, 16384.0);
            recomp::store_f64(rdram, builder_conversions + 16 * lookup + 8, math_data::two_to_the_31);
        }
        store_f32(rdram, builder_homogeneous, 1.0f);
        // Gives angles 0.25, 0.5, 0.75 and scales 2, 3, 4. The tests repeat these numbers as
        // literals when they build a reference, so change both together.
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, angles + 4 * i, 0.25f * (i + 1));
            store_f32(rdram, scale + 4 * i, 2.0f + i);
        }
    }
    void place(std::array<float, 3> position) {
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, translation + 4 * i, position[i]);
        }
    }
    // The matrix, view and list commands written, as lines; other commands left out.
    Lines story() const {
        Lines lines;
        for (const Command& c : written()) {
            if (c.w0 == 0xDA380003) {
                lines.push_back("model-view " + hex(c.w1));
            }
            if (c.w0 == 0xDC080008) {
                // The viewport command keeps the full 0x80 address, unlike the matrix and list
                // commands, so it is compared with the view record directly. An unexpected address
                // is printed and makes the comparison fail with something readable.
                lines.push_back(c.w1 == views[0] + 0x368   ? "view 0"
                                : c.w1 == views[1] + 0x368 ? "view 1"
                                                           : "viewport " + hex(c.w1));
            }
            if (c.w0 == 0xDE000000) {
                lines.push_back("list " + hex(c.w1));
            }
        }
        return lines;
    }
    // The fixed-point form of the builder's matrix of the given angles, scales and position.
    void build_reference(std::array<float, 9> arguments) {
        // Overwrites the shared reference on each call, so finish comparing with one matrix before
        // building the next. The conversion is needed because the slots hold fixed point while the
        // builder writes floats.
        constexpr uint32_t reference_float = 0x80330400;
        const auto& a = arguments;
        call_with(func_80043074, reference_float, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
        call(func_80085F30, {reference_float, reference});
    }
};

TEST_F(DrawInEveryView, AModelIsDrawnOnceInEachViewThatSeesItAfterOneMatrix) {
    constexpr uint32_t slot_5 = matrix_area + 0x140 + 64 * 5;
    struct Case {
        const char* name;
        std::array<float, 3> position;
        Lines expected;
    };
    // Both views look along negative z and the second stands at z = -50. A point at z = 10 is
    // behind both, one at -10 is 10 in front of the first but behind the second, and one at -60 is
    // 60 in front of the first and 10 in front of the second. After the last list the first view's
    // viewport is written again.
    const Case cases[] = {
        {"outside every view: nothing at all", {0, 0, 10}, {}},
        {"seen by the first view only", {0, 0, -10}, {"model-view 300280", "view 0", "list 320000", "view 0"}},
        {"seen by both",
         {0, 0, -60},
         {"model-view 300280", "view 0", "list 320000", "view 1", "list 320000", "view 0"}},
    };
    for (recomp_func_t* draw : {func_80023AF0, func_80023C94}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SetUp();
            place(c.position);
            call(draw, {views[0], model_list, angles, translation, scale});
            EXPECT_EQ(story(), c.expected);
            // A model that no view sees must not use up a matrix slot either.
            EXPECT_EQ(load_u32(rdram, matrix_slot_count), c.expected.empty() ? 5u : 6u);
            if (c.expected.empty()) {
                // Looks at the raw commands, because story drops the ones it does not know and
                // could be empty while something was written.
                EXPECT_TRUE(written().empty()) << "not even the render state";
                continue;
            }
            // The matrix in slot 5 is the fixed-point form of the builder's float matrix.
            if (draw == func_80023AF0) {
                build_reference({0.25f, 0.5f, 0.75f, 2.0f, 3.0f, 4.0f, c.position[0], c.position[1], c.position[2]});
            } else {
                // This draw is passed the scales too, but its matrix equals one built from the
                // angles and translation alone.
                constexpr uint32_t reference_float = 0x80330400;
                call(func_8002766C, {reference_float, angles, translation});
                call(func_80085F30, {reference_float, reference});
            }
            EXPECT_EQ(bytes(slot_5), bytes(reference));
        }
    }
}

// The builder is given the rotation, the scales and the position in its own order: any other
// order of these nine distinct values builds another matrix.
TEST_F(DrawInEveryView, TheScaledDrawBuildsItsMatrixFromTheRotationScaleAndPosition) {
    constexpr uint32_t slot_5 = matrix_area + 0x140 + 64 * 5;
    place({1.0f, 2.0f, -10.0f});
    call(func_80023AF0, {views[0], model_list, angles, translation, scale});
    build_reference({0.25f, 0.5f, 0.75f, 2.0f, 3.0f, 4.0f, 1.0f, 2.0f, -10.0f});
    EXPECT_EQ(bytes(slot_5), bytes(reference));
    // Reuses the same reference address, so it has to follow the comparison above. It shows that
    // the byte comparison does notice a changed order of the scales.
    build_reference({0.25f, 0.5f, 0.75f, 4.0f, 3.0f, 2.0f, 1.0f, 2.0f, -10.0f});
    EXPECT_NE(bytes(slot_5), bytes(reference)) << "the scales reversed give another matrix";
}

// The attached part: the parent at (10, 0, 0) turned a quarter about y, the point at (10, 0, -4),
// the part's own rotation none.
TEST_F(ModelDraw, TheAttachedPartIsPlacedAtThePointInItsParentsFrameAfterTheProjection) {
    constexpr uint32_t parent = 0x80340000;
    constexpr uint32_t rotation = 0x80340100;
    constexpr uint32_t point = 0x80340200;
    constexpr uint32_t slot_5 = matrix_area + 0x140 + 64 * 5;
    // The parent's position is kept apart from the translation row (7, 8, 9) of its matrix, and
    // the two differ on purpose. The position is subtracted from the point, (10, 0, -4) - (10, 0,
    // 0) = (0, 0, -4), and the matrix is then applied to that offset.
    store_f32(rdram, parent + 0x18, 10.0f);
    store_f32(rdram, parent + 0x1C, 0.0f);
    store_f32(rdram, parent + 0x20, 0.0f);
    const Matrix parent_matrix = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 7, 8, 9, 1};
    store_matrix(rdram, parent + 0x24, parent_matrix);
    for (uint32_t i = 0; i < 3; ++i) {
        store_u32(rdram, rotation + 4 * i, 0);
    }
    store_f32(rdram, point, 10.0f);
    store_f32(rdram, point + 4, 0.0f);
    store_f32(rdram, point + 8, -4.0f);
    // Expected: the parent's rotation (the part's own is none) with the translation row the
    // offset (0, 0, -4) through the parent's matrix: (0,0,-4)·R + (7,8,9) = (3, 8, 9).
    constexpr uint32_t expected_float = 0x80330400;
    // The offset picks out the third row (1, 0, 0) times -4, so 7 becomes 3 while 8 and 9 stay.
    const Matrix expected_matrix = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, 8, 9, 1};
    store_matrix(rdram, expected_float, expected_matrix);
    call(func_80085F30, {expected_float, reference});
    struct Case {
        recomp_func_t* draw;
        uint32_t pointer_word;
        uint32_t start;
    };
    // The two routines do the same work but write through different pointers, the main head or the
    // parked alternate one. Each case names the pointer that must move and where its list starts.
    for (Case c :
         {Case{func_80023780, display_list_head, list}, Case{func_80023934, alternate_parked, alternate_list}}) {
        for (uint32_t flag : {0u, 1u}) {
            SetUp();
            // SetUp rewinds the main head but not this pointer, which the previous pass may have
            // moved.
            store_u32(rdram, alternate_parked, alternate_list);
            call(c.draw, {parent, model_list, rotation, point, flag});
            EXPECT_EQ(test_support::commands_between(rdram, c.start, load_u32(rdram, c.pointer_word)),
                      (Commands{{0xDA380007, 0x00300000},
                                {flag ? 0xDA380005u : 0xDA380003u, slot_5 - 0x80000000},
                                {0xDE000000, 0x00320000}}));
            EXPECT_EQ(load_u32(rdram, matrix_slot_count), 6u);
            EXPECT_EQ(bytes(slot_5), bytes(reference));
            // Checks the pointer that the routine should not touch: it must still be at the start
            // of its own list.
            EXPECT_EQ(load_u32(rdram, c.pointer_word == display_list_head ? alternate_parked : display_list_head),
                      c.pointer_word == display_list_head ? alternate_list : list)
                << "the other pointer stays";
        }
    }
}

TEST_F(ModelDraw, APoseSetCopiesItsSixWordsAndTheTwoSharedOnes) {
    constexpr uint32_t table = 0x801CD7F4;
    constexpr uint32_t entry = 0x80350000;
    const uint32_t targets[] = {0x8015FCC0, 0x801599D8, 0x8015FCE8, 0x80160998, 0x8015FC60, 0x801599DC};
    // The table holds pointers indexed by set number, so set 3 is read from 0x801CD7F4 + 12 =
    // 0x801CD800.
    store_u32(rdram, table + 4 * 3, entry);
    for (uint32_t i = 0; i < 6; ++i) {
        // The six values differ, so a word copied to the wrong target is caught. The targets are
        // scattered and their order in the array is the order of the words in the entry.
        store_u32(rdram, entry + 4 * i, 0x1000 + i);
    }
    // These two words come from fixed addresses and not from the chosen entry.
    store_u32(rdram, 0x801CC50C, 0xAAAA);
    store_u32(rdram, 0x801CC520, 0xBBBB);
    call(func_80023560, {3});
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(load_u32(rdram, targets[i]), 0x1000 + i) << i;
    }
    EXPECT_EQ(load_u32(rdram, 0x8015FBF0), 0xAAAAu);
    EXPECT_EQ(load_u32(rdram, 0x8015968C), 0xBBBBu);
}

}  // namespace

}  // namespace model_draw_test
