/*
 * Checks the script parser and the playback of its steps, feeding the controller made-up frame
 * numbers and pages in place of a running game. The parser tests compare fields and exact error
 * messages. The playback tests parse a short script, read it frame by frame and compare each
 * reading with a table worked out by hand, so a change to the hold or release lengths shows up as
 * a shifted row.
 */
#include "controller_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace controller_script_test {

namespace {

using test_host::ScriptedController;
using test_host::ScriptReading;
using test_host::ScriptStep;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failed
// parse the test goes on with an empty list, and the failure shows the parser's message.
std::vector<ScriptStep> parsed(std::string_view text) {
    std::string error;
    auto steps = test_host::parse_controller_script(text, error);
    EXPECT_TRUE(steps.has_value()) << error;
    return steps.value_or(std::vector<ScriptStep>{});
}

TEST(ControllerScript, StepsAreReadWithTheirConditionButtonsAndLine) {
    std::vector<ScriptStep> steps = parsed(
        "# from the title page into the level\n"
        "\n"
        "page 4 press START   # the title waits for Start\n"
        "frames 30 press A B DUP CRIGHT L R\n"
        "\tframes 600 end\r\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].wait, ScriptStep::Wait::page);
    EXPECT_EQ(steps[0].value, 4u);
    EXPECT_EQ(steps[0].buttons, 0x1000);
    EXPECT_FALSE(steps[0].end);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].wait, ScriptStep::Wait::frames);
    EXPECT_EQ(steps[1].value, 30u);
    EXPECT_EQ(steps[1].buttons, 0x8000 | 0x4000 | 0x0800 | 0x0001 | 0x0020 | 0x0010);
    EXPECT_TRUE(steps[2].end);
    EXPECT_EQ(steps[2].value, 600u);
    EXPECT_EQ(steps[2].line, 5);
}

// Messages are compared in full, so a change of wording in the parser needs the same change here.
// The second case has a good line first, to show that the number is that of the bad line.
// 99999999999 is refused because it does not fit in 32 bits.
TEST(ControllerScript, ALineThatIsNotAStepIsRefusedNamingTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"page 4",
         "line 1: expected '<page|frames> <number> press <buttons>', '<page|frames> <number> stick <x> <y> "
         "<frames>' or '<page|frames> <number> end'"},
        {"# fine\nwait 4 press A", "line 2: unknown condition 'wait'"},
        {"page four press A", "line 1: 'four' is not a number"},
        {"page -1 press A", "line 1: '-1' is not a number"},
        {"frames 99999999999 press A", "line 1: '99999999999' is not a number"},
        {"frames 3 hold A", "line 1: unknown action 'hold'"},
        {"frames 3 press", "line 1: 'press' names no button"},
        {"frames 3 press A start", "line 1: unknown button 'start'"},
        {"frames 3 end now", "line 1: nothing may follow 'end'"},
        {"frames 3 stick 0 100", "line 1: expected '<page|frames> <number> stick <x> <y> <frames>'"},
        {"frames 3 stick 0 100 60 A", "line 1: expected '<page|frames> <number> stick <x> <y> <frames>'"},
        {"frames 3 stick 0 101 60", "line 1: '101' is not a push from -100 to 100"},
        {"frames 3 stick -101 0 60", "line 1: '-101' is not a push from -100 to 100"},
        {"frames 3 stick up 0 60", "line 1: 'up' is not a push from -100 to 100"},
        {"frames 3 stick 0 100 0", "line 1: '0' is not a number of frames from 1 on"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(test_host::parse_controller_script(c.text, error).has_value()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The readings of the game's successive frames (one read per frame) on the given pages.
std::vector<ScriptReading> readings(ScriptedController& controller, uint32_t first_frame,
                                    const std::vector<uint32_t>& pages) {
    // Entry i belongs to frame first_frame + i, so the length of pages sets how many frames are
    // played.
    std::vector<ScriptReading> out;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        out.push_back(controller.read(first_frame + static_cast<uint32_t>(i), pages[i]));
    }
    return out;
}

TEST(ControllerScript, APressWaitsForItsPageHoldsTwoFramesAndReleasesTwoBeforeTheNextStep) {
    ScriptedController controller(parsed("page 4 press START\npage 4 press A\n"));
    // The page turns to 4 at frame 102, which starts the first press. It is held on 102 and 103
    // and released on 104 and 105, and the second press starts on 106 because its page already
    // shows.
    std::vector<ScriptReading> got = readings(controller, 100, {3, 3, 4, 4, 4, 4, 4, 4, 4, 4});
    const std::vector<uint16_t> buttons = {0, 0, 0x1000, 0x1000, 0, 0, 0x8000, 0x8000, 0, 0};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].buttons, buttons[i]) << "frame " << 100 + i;
        EXPECT_FALSE(got[i].end);
        EXPECT_EQ(got[i].step_started, i == 2 || i == 6) << "frame " << 100 + i;
    }
    EXPECT_EQ(controller.current_step(), 1u);  // the second press is still being released
}

TEST(ControllerScript, FramesCountFromTheEndOfThePreviousStepAndEndEndsTheRun) {
    ScriptedController controller(parsed("page 5 press START\nframes 3 end\n"));
    // Start held on frames 10 and 11, released on 12 and 13; the wait starts at frame 14.
    std::vector<ScriptReading> got = readings(controller, 10, {5, 5, 5, 5, 5, 5, 5, 0, 0});
    // Covers frames 10 to 16. At 16 only two frames have passed since the wait began at 14, one
    // short of the three asked for.
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_FALSE(got[i].end) << "frame " << 10 + i;
    }
    EXPECT_TRUE(got[7].end);  // frame 17 = 14 + 3, whatever the page
    EXPECT_TRUE(got[7].step_started);
}

// Reading twice in one frame must not use up the hold, as a game may read its controller more than
// once per frame.
TEST(ControllerScript, SeveralReadsInOneFrameGiveTheSameButtonsAndTheCounterMayWrap) {
    ScriptedController controller(parsed("frames 0 press Z\nframes 1 press B\n"));
    // The highest 32-bit value, so the next frame is 0. The press begins here, and at frame 0 the
    // difference is 0 - 0xFFFFFFFF = 1, still below the hold of 2.
    const uint32_t near_wrap = 0xFFFFFFFF;
    EXPECT_EQ(controller.read(near_wrap, 0).buttons, 0x2000);
    EXPECT_EQ(controller.read(near_wrap, 0).buttons, 0x2000);
    EXPECT_EQ(controller.read(0, 0).buttons, 0x2000);
    EXPECT_EQ(controller.read(1, 0).buttons, 0);  // released after two frames across the wrap
    EXPECT_EQ(controller.read(2, 0).buttons, 0);
    EXPECT_EQ(controller.read(3, 0).buttons, 0);  // the next step's wait starts here
    EXPECT_EQ(controller.read(4, 0).buttons, 0x4000);
}

// A stick step holds its push for its own number of frames with no button, then centres the
// stick for two frames before the next step waits; a press leaves the stick centred.
TEST(ControllerScript, AStickStepHoldsItsPushForItsFramesThenCentresTheStick) {
    std::vector<ScriptStep> steps = parsed("frames 0 stick -50 100 3\nframes 0 press A\n");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].hold_frames, 3u);
    EXPECT_EQ(steps[0].buttons, 0);
    ScriptedController controller(std::move(steps));
    // Frames 20 to 27, all on page 9, which neither step looks at. The push is held on 20 to 22
    // and centred on 23 and 24, and A starts on 25 since its wait is 0 frames.
    std::vector<ScriptReading> got = readings(controller, 20, std::vector<uint32_t>(8, 9));
    // -0.5 and 1 have exact float values, so comparing with EXPECT_EQ needs no tolerance.
    const float x[] = {-0.5f, -0.5f, -0.5f, 0, 0, 0, 0, 0};
    const float y[] = {1, 1, 1, 0, 0, 0, 0, 0};
    const uint16_t buttons[] = {0, 0, 0, 0, 0, 0x8000, 0x8000, 0};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].stick_x, x[i]) << "frame " << 20 + i;
        EXPECT_EQ(got[i].stick_y, y[i]) << "frame " << 20 + i;
        EXPECT_EQ(got[i].buttons, buttons[i]) << "frame " << 20 + i;
        EXPECT_EQ(got[i].step_started, i == 0 || i == 5) << "frame " << 20 + i;
    }
}

// The read at frame 4 is the one that moves past the last step; stopping at 3 would leave
// current_step at 0.
TEST(ControllerScript, AFinishedScriptPressesNothing) {
    ScriptedController controller(parsed("frames 0 press A\n"));
    for (uint32_t frame = 0; frame <= 4; ++frame) {  // held on 0 and 1, released on 2 and 3
        controller.read(frame, 0);
    }
    EXPECT_EQ(controller.current_step(), 1u);
    EXPECT_EQ(controller.read(50, 4).buttons, 0);
    EXPECT_FALSE(controller.read(51, 4).end);
}

}  // namespace

}  // namespace controller_script_test
