// The frame's two lists and the frame end: switching between the lists, the alternate list's
// room check, closing both lists, the graphics task record and its message, the skipped frame,
// and lists that stop at their ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "generated/routines.h"
#include "rendering/display_list.h"

namespace display_list_output_test {

namespace {

using namespace generated_test;
using namespace generated_test::frame_globals;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;

constexpr Command full_sync = {0xE9000000, 0};
constexpr Command end_list = {0xDF000000, 0};

class DisplayListOutput : public DisplayListTest {
protected:
    // A frame with nothing drawn: the frame start, the alternate list closed, the frame end.
    void empty_frame(uint32_t selector) {
        start_frame(0, 0);
        call(func_8002ECC0);
        call(func_80029294, {selector});
    }
    uint32_t queued_messages() const {
        return load_u32(rdram, scheduler_queue + 0x08);
    }
};

TEST_F(DisplayListOutput, EachSwitchParksTheOtherPointerOnceAndBothActRightAfterTheFrameStart) {
    store_u16(rdram, alt_list_active, 0xFFFF);
    store_u32(rdram, display_list_head, 0x80300100);
    store_u32(rdram, alt_list_parked, 0x80301F40);
    call(func_80029220);
    EXPECT_EQ(load_u16(rdram, alt_list_active), 1u);
    EXPECT_EQ(load_u32(rdram, main_list_parked), 0x80300100u);
    EXPECT_EQ(head(), 0x80301F40u);

    store_u32(rdram, display_list_head, 0x80301F48);
    call(func_80029220);  // already there: nothing is parked again
    EXPECT_EQ(load_u32(rdram, main_list_parked), 0x80300100u);
    EXPECT_EQ(head(), 0x80301F48u);

    call(func_8002925C);
    EXPECT_EQ(load_u16(rdram, alt_list_active), 0u);
    EXPECT_EQ(load_u32(rdram, alt_list_parked), 0x80301F48u);
    EXPECT_EQ(head(), 0x80300100u);
    store_u32(rdram, display_list_head, 0x80300108);
    call(func_8002925C);
    EXPECT_EQ(load_u32(rdram, alt_list_parked), 0x80301F48u);
    EXPECT_EQ(head(), 0x80300108u);

    store_u16(rdram, alt_list_active, 0xFFFF);
    store_u32(rdram, main_list_parked, 0x80300200);
    call(func_8002925C);
    EXPECT_EQ(head(), 0x80300200u);
    EXPECT_EQ(load_u32(rdram, alt_list_parked), 0x80300108u);
}

TEST_F(DisplayListOutput, TheRoomCheckAnswersOneBelow150FreeSlots) {
    struct Case {
        int32_t free_slots;
        uint32_t answer;
    };
    store_u32(rdram, alt_list_start, alternate_start(0));
    for (Case c : {Case{500, 0}, Case{150, 0}, Case{149, 1}, Case{0, 1}, Case{-3, 1}}) {
        store_u32(rdram, display_list_head, alternate_start(0) + 8 * static_cast<uint32_t>(500 - c.free_slots));
        EXPECT_EQ(call(func_8002F44C, {}), c.answer) << c.free_slots;
    }
}

TEST_F(DisplayListOutput, AnEmptyFrameClosesBothListsAndPostsItsTaskRecord) {
    struct Case {
        uint32_t parity;
        uint16_t framebuffer;
        uint32_t selector;
        uint32_t task;
        uint32_t message;
        uint32_t microcode;
        uint32_t microcode_data;
    };
    const Case cases[] = {
        {1, 0, 0, 0x800BA010, 0x800BA100, 0x80070AA0, 0x800B0CD0},
        {0, 1, 0xFFFFFFFE, 0x800BA088, 0x800BA120, 0x80071E30, 0x800B10F0},
        {0, 0, 0x00010000, 0x800BA088, 0x800BA120, 0x80070AA0, 0x800B0CD0},  // the low half is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parity);
        store_u32(rdram, frame_parity, c.parity);
        store_u16(rdram, framebuffer_index, c.framebuffer);
        store_u32(rdram, frame_counter, 41);
        store_u32(rdram, 0x801014FC, 0x55);
        recomp::fill_console(rdram, c.task, 0xEE, 120);
        empty_frame(c.selector);

        EXPECT_EQ(alternate_list(), [] {
            Commands closed = default_render_state;
            closed.push_back(end_list);
            return closed;
        }());
        Commands main = main_list();
        ASSERT_GE(main.size(), 3u);
        EXPECT_EQ(Commands(main.end() - 3, main.end()),
                  (Commands{{0xDE000000, alternate_start(c.parity)}, full_sync, end_list}));

        uint32_t start = list_buffers[c.parity];
        struct Field {
            uint32_t offset;
            uint32_t value;
        };
        const Field fields[] = {
            {0x00, 0},
            {0x04, 0xEEEEEEEE},
            {0x08, 0x63},
            {0x0C, colour_buffers[c.framebuffer]},
            {0x10, 1},
            {0x14, 0},
            {0x18, 0x800709D0},
            {0x1C, 0xD0},
            {0x20, c.microcode},
            {0x24, 4096},
            {0x28, c.microcode_data},
            {0x2C, 2048},
            {0x30, 0x80169B20},
            {0x34, 1024},
            {0x38, 0x801E9870},
            {0x3C, 0x801F9870},
            {0x40, start},
            {0x44, head() - start},
            {0x48, 0x80168F20},
            {0x4C, 3072},
            {0x50, 0x800B9FF0},
            {0x54, c.message},
        };
        for (Field field : fields) {
            EXPECT_EQ(load_u32(rdram, c.task + field.offset), field.value) << std::hex << field.offset;
        }
        EXPECT_EQ(load_u32(rdram, c.task + 0x44), 8 * main.size());  // the closing commands included
        EXPECT_EQ(load_u16(rdram, c.message), 2u);
        EXPECT_EQ(load_u32(rdram, c.message + 4), c.task);
        EXPECT_EQ(load_u32(rdram, 0x800BA00C), c.task);

        ASSERT_EQ(queued_messages(), 1u);
        EXPECT_EQ(receive(rdram, &ctx, scheduler_queue), c.task);
        EXPECT_EQ(load_u32(rdram, frame_parity), c.parity ^ 1);
        EXPECT_EQ(load_u16(rdram, framebuffer_index), c.framebuffer ^ 1u);
        EXPECT_EQ(load_u32(rdram, frame_counter), 42u);
        EXPECT_EQ(load_u32(rdram, 0x801014FC), 0u);
    }
}

TEST_F(DisplayListOutput, ASkippedFrameIsNeitherClosedNorPostedYetBothParitiesAndTheCounterAdvance) {
    start_frame(0, 0);
    call(func_8002ECC0);
    store_u16(rdram, frame_end_skip, 1);
    uint32_t closed_at = head();
    recomp::fill_console(rdram, 0x800BA088, 0xEE, 120);
    call(func_80029294, {0});
    EXPECT_EQ(head(), closed_at);
    EXPECT_NE(main_list().back(), end_list);
    EXPECT_EQ(queued_messages(), 0u);
    EXPECT_EQ(load_u32(rdram, 0x800BA088 + 0x10), 0xEEEEEEEEu);
    EXPECT_EQ(load_u32(rdram, frame_parity), 1u);
    EXPECT_EQ(load_u16(rdram, framebuffer_index), 1u);
    EXPECT_EQ(load_u32(rdram, frame_counter), 1u);

    start_frame(0, 0);  // the next frame start takes the request back
    EXPECT_EQ(load_u16(rdram, frame_end_skip), 0u);
}

// Lists that can hold the frame start (46 commands in the main list) only in part: each list
// stops at its end with its closing commands in place, nothing is written behind the buffer,
// and each frame reports once.
TEST_F(DisplayListOutput, AnOverfullFrameStopsEachListAtItsEndAndReportsOncePerFrame) {
    empty_frame(0);
    store_u32(rdram, frame_parity, 0);
    store_u16(rdram, framebuffer_index, 0);
    Commands fitting_main = main_list();
    ASSERT_EQ(receive(rdram, &ctx, scheduler_queue), 0x800BA088u);

    constexpr uint32_t main_capacity = 40;
    constexpr uint32_t alternate_capacity = 30;
    set_capacities(main_capacity, alternate_capacity);
    for (uint32_t parity : {0u, 1u}) {
        recomp::fill_console(rdram, alternate_end(parity), 0xA5, 0x100);
    }
    testing::internal::CaptureStderr();
    for (uint32_t parity : {0u, 1u}) {
        SCOPED_TRACE(parity);
        store_u16(rdram, framebuffer_index, 0);  // the colour image of the fitting frame
        start_frame(0, 0);
        call(func_80029220);
        call(func_80028A1C);  // a second default state does not fit in the alternate list
        call(func_8002ECC0);
        call(func_80029294, {0});

        uint32_t start = list_buffers[parity];
        Commands main = test_support::read_commands(rdram, start, main_capacity);
        Commands expected_main(fitting_main.begin(), fitting_main.begin() + main_capacity - 3);
        expected_main.insert(expected_main.end(), {{0xDE000000, alternate_start(parity)}, full_sync, end_list});
        EXPECT_EQ(main, expected_main);
        EXPECT_EQ(load_u32(rdram, (parity == 0 ? 0x800BA088 : 0x800BA010) + 0x44), 8 * main_capacity);

        Commands alternate = test_support::read_commands(rdram, alternate_start(parity), alternate_capacity);
        Commands expected_alternate = default_render_state;
        expected_alternate.insert(expected_alternate.end(), default_render_state.begin(),
                                  default_render_state.begin() + alternate_capacity - 1 - 22);
        expected_alternate.push_back(end_list);
        EXPECT_EQ(alternate, expected_alternate);
        for (uint32_t address = alternate_end(parity); address < alternate_end(parity) + 0x100; address += 4) {
            ASSERT_EQ(load_u32(rdram, address), 0xA5A5A5A5u) << std::hex << address;
        }
        receive(rdram, &ctx, scheduler_queue);
    }
    std::string reports = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reports,
              "[graphics] the main display list of this frame is full: its further commands are left out\n"
              "[graphics] the main display list of this frame is full: its further commands are left out\n");
}

TEST_F(DisplayListOutput, AWritePointerOutsideTheFramesListsIsNotLimited) {
    start_frame(0, 0);
    set_capacities(40, 30);  // the frame's main list is now full
    store_u32(rdram, display_list_head, 0x80500000);
    generated::rendering::append_command(rdram, 0xE7000000, 0);
    EXPECT_EQ(head(), 0x80500008u);
    EXPECT_EQ(test_support::read_commands(rdram, 0x80500000, 1), (Commands{{0xE7000000, 0}}));
}

TEST_F(DisplayListOutput, MatrixSlotsFollowTheFrameStartsMatricesInTheFramesArea) {
    start_frame(0, 0);
    EXPECT_EQ(generated::rendering::take_matrix_slot(rdram), 0x800DDA90u + 0x140);
    EXPECT_EQ(generated::rendering::take_matrix_slot(rdram), 0x800DDA90u + 0x140 + 64);
    EXPECT_EQ(load_u32(rdram, matrix_slot_count), 2u);
}

}  // namespace

}  // namespace display_list_output_test
