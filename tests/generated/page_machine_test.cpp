// The front end's page machine: its start (the start page entered, the music only when music is
// on, the menu timing and clock 2, the image bundle), the frame (frame start, callbacks,
// controllers and frame time, then the current page's three slots and the frame end, the page
// read anew before each slot) and the page switch with its range check; a page slot naming no
// routine ends the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "front_end_fixture.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "support/child_process.h"

namespace page_machine_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_u32;
using recomp::store_u8;

// Page routines, the frame callback and the music hook all write to one log, so a test checks the
// order of events by comparing lines of text. Handlers set with on_page run inside a page's slot
// and note the state at that moment, or switch the page from there. The frame tests call
// prepare_frames first and then run a single frame through frame(), which clears the log before it
// starts. State that no routine reports, such as the current page, the cleared words and the
// posted tasks, is read from memory or the fixture afterwards.
constexpr uint32_t music_enabled = 0x801599D0;
constexpr uint32_t start_cleared = 0x80163E88;
constexpr uint32_t menu_repeat_time = 0x80163E90;
// The word sits at the start of entry 2 in a table with 20 bytes per clock: 0x8016B550 + 40 =
// 0x8016B578.
constexpr uint32_t clock_2_stopped = 0x8016B550 + 2 * 20;
constexpr uint32_t bundle_path = 0x800981E4;
constexpr uint32_t aspect = 0x800981FC;
constexpr uint32_t previous_frame_clock = 0x80141CA8;
constexpr uint32_t frame_clock = 0x80141CAC;

// The music hook is a plain function and cannot capture the fixture, so it reaches the running
// test's log through this pointer.
CallLog* music_log = nullptr;
void log_music_request(uint8_t* rdram, recomp_context* ctx) {
    music_log->note("music " + hex(recomp::argument(rdram, ctx, 0)) + " fade " + hex(recomp::argument(rdram, ctx, 1)));
}

class PageMachine : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        // Set before the hook is installed; TearDown goes the other way round, so the hook never
        // runs with a null pointer.
        music_log = &log;
        generated::install_game_music_hooks({log_music_request, nullptr});
    }
    void TearDown() override {
        generated::install_game_music_hooks({});
        music_log = nullptr;
        FrontEndTest::TearDown();
    }

    std::string enter_line(uint32_t page) {
        return "enter " + std::to_string(page) + " a0=" + hex(record(page));
    }
    // The first update is entered with its own address in a0, while the enter routine gets the
    // address of its page's record.
    std::string first_line(uint32_t page) {
        return "first " + std::to_string(page) + " a0=" + hex(page_routine(page, first_update));
    }
    std::string draw_line(uint32_t page) {
        return "draw " + std::to_string(page) + " a0=801013E8";
    }
    std::string second_line(uint32_t page) {
        return "second " + std::to_string(page);
    }

    Lines frame() {
        log.clear();
        call(func_800364F8);
        // Catches edges cleared after the last logged routine, which no later line would show; it
        // adds nothing when none were cleared.
        note_cleared_edges();
        return log.lines();
    }
};

TEST_F(PageMachine, TheStartEntersTheStartPageThenPreparesTheFrontEnd) {
    const std::vector<uint8_t> bundle = bundle_content(16, 0x40);
    add_file(bundle_path, "pictures/front.bun", bundle);
    // Runs in the middle of the start: page 3 is already current and font 0 chosen, but the done
    // byte still holds the 1 planted below, so it is cleared only after the page is entered.
    on_page(3, enter, [this](uint8_t* rdram, recomp_context*) {
        log.note("page " + std::to_string(load_u32(rdram, front_end::page)) + ", done " +
                 std::to_string(load_u8(rdram, front_end::done)) + ", font " + std::to_string(text_font()));
    });
    struct Case {
        uint32_t music;
        bool plays;
    };
    // 0x100 has an empty low byte, so music must be decided by the whole word.
    for (Case c : {Case{0, false}, Case{1, true}, Case{0x100, true}}) {
        SCOPED_TRACE(c.music);
        store_u32(rdram, music_enabled, c.music);
        store_u32(rdram, front_end::start_page, 3);
        store_u32(rdram, front_end::page, 9);
        store_u8(rdram, front_end::done, 1);
        // Nonzero marks here and in the words below make the zeros checked afterwards prove that
        // the start stored them.
        store_u32(rdram, start_cleared, 0xEEEEEEEE);
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, menu_repeat_time + 4 * i, 0xEEEE0000 + i);
        }
        store_u32(rdram, clock_2_stopped, 1);
        // Font 2 is chosen first so that the font 0 seen by the enter routine must come from the
        // start itself.
        call(func_8005E284, {2});
        log.clear();
        call(func_800363F0);

        Lines expected = {enter_line(3), "page 3, done 1, font 0"};  // font 0 chosen first
        if (c.plays) {
            // The log prints hexadecimal, so this is music 11 with a fade of 50.
            expected.push_back("music B fade 32");
        }
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(load_u32(rdram, front_end::page), 3u);
        EXPECT_EQ(load_u32(rdram, start_cleared), 0u);
        EXPECT_EQ(load_u8(rdram, front_end::done), 0u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(load_u32(rdram, menu_repeat_time + 4 * i), 0u) << i;
        }
        EXPECT_EQ(load_u32(rdram, clock_2_stopped), 0u);  // clock 2 runs again
        uint32_t block = load_u32(rdram, front_end::bundle);
        EXPECT_NE(walk().block_holding(block), nullptr);
        EXPECT_TRUE(holds(block, bundle));
        EXPECT_EQ(device.open_files(), 0u);
    }
}

TEST_F(PageMachine, AFrameRunsTheCurrentPagesSlotsBetweenTheFrameStartAndEnd) {
    prepare_frames();
    store_f32(rdram, aspect, 1.5f);
    // The two words bound the list: from 0x80101000 to 0x80101004 there is room for one four-byte
    // routine address.
    store_u32(rdram, 0x8007CAC0, 0x80101000);  // the frame callback list: one callback
    store_u32(rdram, 0x8007CAC4, 0x80101004);
    store_u32(rdram, 0x80101000, callback_routine);
    // The draw handler must find 0x1234 as the previous clock, which shows that the frame time is
    // taken before the page runs.
    store_u32(rdram, frame_clock, 0x1234);
    store_u32(rdram, front_end::page, 2);
    on_page(2, draw, [this](uint8_t* rdram, recomp_context*) {
        log.note("list " + hex(load_u32(rdram, 0x801013E4)) + ", previous clock " +
                 hex(load_u32(rdram, previous_frame_clock)));
    });
    // Still 0 in the last slot and 1 after the frame, so the task is posted only once all three
    // slots have run.
    on_page(2, second_update, [this](uint8_t*, recomp_context*) {
        log.note("tasks posted " + std::to_string(posted_tasks()));
    });

    EXPECT_EQ(frame(), (Lines{"callback a0=1", draw_line(2), "list 80300000, previous clock 1234", first_line(2),
                              second_line(2), "tasks posted 0"}));
    // The frame start got the field of view 45, the aspect and the projection scale of the game's
    // data; the frame end closed the list and posted its task with the first microcode.
    constexpr uint32_t projection_scale = 0x80097CB4;
    EXPECT_EQ(matrix_bytes(rdram, 0x800DDA90),
              reference_projection(rdram, &ctx, 45.0f, 1.5f, 10.0f, 5000.0f, recomp::load_f32(rdram, projection_scale))
                  .matrix);
    Commands main = test_support::commands_between(rdram, list_buffer, load_u32(rdram, front_end::display_list_head));
    ASSERT_GE(main.size(), 2u);
    // A full sync and then the end of the display list, the last two commands before the write
    // pointer.
    EXPECT_EQ(Commands(main.end() - 2, main.end()), (Commands{{0xE9000000, 0}, {0xDF000000, 0}}));
    EXPECT_EQ(posted_tasks(), 1u);
    EXPECT_EQ(load_u32(rdram, 0x800BA088 + 0x20), 0x80070AA0u);
}

TEST_F(PageMachine, ASlotThatSwitchesThePageHandsTheRestOfTheFrameToTheNewPage) {
    prepare_frames();
    struct Case {
        const char* name;
        Slot switching_slot;
        uint32_t to;
        Lines pages;
    };
    // A switch in the draw leaves both updates to the new page, whose own draw waits for the next
    // frame; a switch in the first update leaves only the second. Switching to the current page
    // enters it again.
    const Case cases[] = {
        {"the draw switches",
         draw,
         4,
         {draw_line(2), "button edges cleared", enter_line(4), first_line(4), second_line(4)}},
        {"the first update switches to the pak page",
         first_update,
         7,
         {draw_line(2), first_line(2), "button edges cleared", enter_line(7), second_line(7)}},
        {"the draw switches to its own page",
         draw,
         2,
         {draw_line(2), "button edges cleared", enter_line(2), first_line(2), second_line(2)}},
    };
    for (const Case& c : cases) {
        store_u32(rdram, front_end::page, 2);
        // Handlers stay until replaced, so without this the draw of the first case would switch
        // the page again in the second.
        on_page(2, draw, {});
        on_page(2, first_update, {});
        // Copied by value because the handler outlives this pass of the loop.
        uint32_t to = c.to;
        on_page(2, c.switching_slot, [to](uint8_t* rdram, recomp_context* ctx) {
            recomp::call_routine(rdram, ctx, func_800365D4, to);
        });
        Lines lines = frame();
        Lines expected;
        expected.insert(expected.end(), c.pages.begin(), c.pages.end());
        EXPECT_EQ(lines, expected) << c.name;
        EXPECT_EQ(load_u32(rdram, front_end::page), c.to) << c.name;
    }
}

TEST_F(PageMachine, EmptyRoutinesFillSlotsThroughTheLookup) {
    prepare_frames();
    store_u32(rdram, front_end::page, 6);
    set_page_slot(6, draw, 0x800365C4);
    set_page_slot(6, first_update, 0x800365CC);
    set_page_slot(6, second_update, 0x800365C4);
    // The empty routines log nothing, yet the frame still runs to its end and posts its task.
    EXPECT_EQ(frame(), Lines{});
    EXPECT_EQ(posted_tasks(), 1u);
}

TEST_F(PageMachine, TheSwitchClearsTheEdgesAndTheHelpAndEntersOnlyPagesBelowTwelve) {
    on_page(5, enter, [this](uint8_t* rdram, recomp_context*) {
        log.note("help " + std::to_string(load_u8(rdram, front_end::help_shown)));
    });
    // 11 is the last page and 12 the first one refused. The two largest values would be negative
    // in a signed comparison and pass as below 12, so the check has to be unsigned.
    for (uint32_t n : {0u, 5u, 11u, 12u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        store_u32(rdram, front_end::page, 3);
        store_u8(rdram, front_end::help_shown, 1);
        log.clear();
        call(func_800365D4, {n});
        // For a refused page no enter routine runs to report the clearing, so it is noted here;
        // for the others the line already stands before the enter line.
        note_cleared_edges();
        Lines expected = {"button edges cleared"};
        if (n < 12) {
            expected.push_back(enter_line(n));
        }
        if (n == 5) {
            // The help byte was set to 1 above, so reading 0 here means it is cleared before the
            // page is entered.
            expected.push_back("help 0");
        }
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(load_u32(rdram, front_end::page), n < 12 ? n : 3u);
        EXPECT_EQ(load_u8(rdram, front_end::help_shown), 0u);
    }
}

TEST_F(PageMachine, ASlotNamingNoRoutineEndsTheProgramInTheLookup) {
    constexpr uint32_t nowhere = test_routine_base + 0x9000;
    set_page_slot(5, enter, nowhere);
    // The failed lookup ends the whole process, so the switch runs in a child and the test reads
    // its exit status and error output.
    test_support::ChildOutcome outcome = test_support::run_in_child([&] {
        call(func_800365D4, {5});
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_NE(outcome.err.find("Failed to find function at 0x80689000"), std::string::npos) << outcome.err;
}

}  // namespace

}  // namespace page_machine_test
