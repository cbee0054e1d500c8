// The mission cinematics' hooks on the game's own scene player: the decision for each request
// (traced in the cinematic trace), the replacement that plays the level's reel and then finishes
// the game's scene as a skip would, the duplicate guard and the mission transition that clears
// it. The cinematics need a PlayStation image, a decoder (a fake script writing two frames) and
// the overlay window (on the X display), so the cases that play run in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cinematic_replacement.h"
#include "enhancement_disc_images.h"
#include "host/enhancement_discs.h"
#include "movie_player.h"
#include "platform/window.h"
#include "recomp/calls.h"
#include "recomp/memory.h"
#include "scene_fixture.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace cinematic_replacement_test {

namespace {

namespace fs = std::filesystem;
using namespace scene_testing;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;
using test_support::SceneScript;

// The hook receives this address as its first argument and reads the scene index from the word at
// offset 4.
constexpr uint32_t request_record = 0x80210000;

TEST(CinematicReels, EachLevelHasItsOpeningReelOrNone) {
    // The reel's number can't be worked out from the level: level 5 has none, level 6 plays ACTA5
    // and level 15 plays ACTC5. The levels 0, 17 and 0xFFFFFFFF check that a number outside the
    // mapped range gives an empty name.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, ""},
        {1, "/MOVIES/ACTA1.STR"},
        {4, "/MOVIES/ACTA4.STR"},
        {5, ""},
        {6, "/MOVIES/ACTA5.STR"},
        {8, "/MOVIES/ACTB1.STR"},
        {12, "/MOVIES/ACTB5.STR"},
        {13, "/MOVIES/ACTC1.STR"},
        {15, "/MOVIES/ACTC5.STR"},
        {16, "/MOVIES/ACTC6.STR"},
        {17, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& [level, reel] : cases) {
        EXPECT_EQ(host::movie_reel_for_level(level), reel) << level;
    }
}

// The trace's lines without their tick counts.
std::vector<std::string> trace_events(const fs::path& log) {
    std::vector<std::string> events;
    std::ifstream trace(log);
    std::string line;
    std::getline(trace, line);  // the header
    while (std::getline(trace, line)) {
        // The text up to the first space is dropped because tick counts differ between runs. In a
        // line without a space, find returns npos, and adding 1 wraps it to 0, so the whole line
        // is kept.
        events.push_back(line.substr(line.find(' ') + 1));
    }
    return events;
}

// A decoder that takes the movie and writes two frames of zeros.
void write_fake_decoder(const fs::path& script) {
    // The script reads its input to the end before it writes, so the side feeding it the movie
    // does not meet a closed pipe. The 614400 bytes are two frames of 307200. The temporary stream
    // is closed at the end of this statement, so the script is complete on disk before anything
    // runs it.
    std::ofstream(script) << "#!/bin/sh\ncat > /dev/null\nhead -c 614400 /dev/zero\n";
    // A newly written file has no execute permission, and without it the decoder could not be
    // started.
    fs::permissions(script, fs::perms::owner_all);
}

// Each test gets a new fixture object and with it a new folder, so its trace holds only its own
// events. A child process writes to the same folder, which lets the parent read the trace after
// the child has ended.
class CinematicReplacement : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Two scenes are written so that the scene number in a result can tell which index was
        // started.
        scenes = write_scenes({SceneScript{.start = 0, .end = 5000}, SceneScript{.start = 0, .end = 5000}});
        write_fake_decoder(folder.path() / "ffmpeg");
        // The decoder has to exist in the folder before this call names it. The folder is also
        // given for the output, and the trace is later read from its logs directory.
        host::movie_init_in(folder.path() / "ffmpeg", {folder.path(), folder.path()});
    }

    // The game's start-scene request for scene `index` in `level`, through the hook at its start:
    // "<hook result> v0=<v0> scene=<the current scene's number or none> active=<0|1>".
    std::string request(uint32_t level, uint32_t index) {
        // The level and index are the input of the decision. The current scene and the active flag
        // are cleared first, so whatever the text reports about them was done by this request and
        // not by an earlier one.
        store_u32(rdram, address::current_level, level);
        store_u32(rdram, request_record + 4, index);
        store_u32(rdram, address::current_scene, 0);
        store_u32(rdram, address::active, 0);
        retire_earlier_scene_camera();
        recomp::set_argument(&ctx, 0, request_record);
        // This marker shows whether the hook touched v0. A request left to the game still reads
        // 5555, while one that was taken reads 1.
        recomp::set_result(&ctx, 0x5555);
        // A result of 1 means that the hook has dealt with the request and the game's own routine
        // must not run; 0 lets the game go on as usual.
        const uint32_t taken = host::movie_on_cinematic_request(rdram, &ctx);
        std::ostringstream text;
        text << taken << " v0=" << std::hex << recomp::result(&ctx) << std::dec << " scene=" << scene_number()
             << " active=" << load_u32(rdram, address::active);
        return text.str();
    }

    // The current scene is recognised by the address of its script. An address that belongs to
    // none of the written scenes gives "unknown", so a stray pointer cannot pass for "none".
    std::string scene_number() const {
        const uint32_t current = load_u32(rdram, address::current_scene);
        for (std::size_t k = 0; k < scenes.size(); ++k) {
            if (scenes[k].script == current) {
                return std::to_string(k);
            }
        }
        return current == 0 ? "none" : "unknown";
    }

    fs::path trace() const {
        return folder.path() / "logs" / "cinematic-events.log";
    }

    test_support::TemporaryFolder folder;
    std::vector<test_support::WrittenScene> scenes;
};

// The two causes, the switch being off and the player being unavailable, end in the same trace
// event. Different levels are used to tell the two requests apart.
TEST_F(CinematicReplacement, WithCinematicsOffOrNoneAvailableTheGamePlaysItsOwnScene) {
    host::set_playstation_cinematics(false);
    EXPECT_EQ(request(1, 0), "0 v0=5555 scene=none active=0");
    host::set_playstation_cinematics(true);
    // No overlay window in this process: not available either.
    EXPECT_EQ(request(3, 0), "0 v0=5555 scene=none active=0");
    EXPECT_EQ(trace_events(trace()), (std::vector<std::string>{
                                         "level=1 index=0 request",
                                         "level=1 index=0 native-disabled-or-no-decoder",
                                         "level=3 index=0 request",
                                         "level=3 index=0 native-disabled-or-no-decoder",
                                     }));
}

TEST_F(CinematicReplacement, AMissionTransitionClearsAAndStartAndIsTraced) {
    store_u32(rdram, address::current_level, 9);
    // All sixteen bits are set so that the result shows exactly which ones are cleared: 0x8000 for
    // A and 0x1000 for Start, leaving 0x6FFF. Otherwise the press that ended one mission could act
    // on the next screen.
    store_u16(rdram, address::first_buttons, 0xFFFF);
    host::movie_on_mission_transition_reset(rdram);
    EXPECT_EQ(load_u16(rdram, address::first_buttons), 0x6FFFu);
    EXPECT_EQ(trace_events(trace()), std::vector<std::string>{"level=9 index=0 mission-transition-reset"});
}

TEST_F(CinematicReplacement, ReelsReplaceOpeningScenesOfMappedLevelsOnceUntilAMissionTransition) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X11 display";
    }
    // An expectation that fails in a child process would not be counted by the parent, so the
    // child only prints its results and the parent compares the text.
    test_support::ChildOutcome outcome = test_support::run_in_child(
        [this] {
            test_support::disc::write_playstation_image(folder.path() / "ps.img");
            // The image has to be written before the scan, and the overlay needs the native handle
            // of an existing window. Availability is printed only after all of this is in place.
            host::scan_enhancement_discs({}, {folder.path() / "ps.img"});
            std::unique_ptr<platform::Window> window = platform::Window::create("game", 320, 240);
            host::movie_create_overlay_window(window->native());
            // The duplicate guard is emptied so that the first request for level 1 is not mistaken
            // for a repeat.
            host::movie_forget_last_replacement();
            std::printf("available %d\n", host::movie_is_available());

            // These two requests fail for different reasons: level 5 has no reel, while level 1
            // has one but index 1 is not its opening scene. Neither may set the duplicate guard,
            // or the request for level 1 index 0 below would be suppressed.
            std::printf("level 5: %s\n", request(5, 0).c_str());
            std::printf("level 1 index 1: %s\n", request(1, 1).c_str());

            // A button other than A and Start is held down to show that finishing the scene like a
            // skip leaves the player's input as it was.
            store_u16(rdram, address::first_buttons, 0x0020);
            std::printf("level 1: %s\n", request(1, 0).c_str());
            std::printf("  frame %u, buttons %04x\n", load_u32(rdram, address::frame),
                        load_u16(rdram, address::first_buttons));
            // The repeat is still taken, with v0=1, but no scene is started, which is why it
            // prints scene=none. Handing it back would make the game play its own scene after the
            // reel.
            std::printf("level 1 again: %s\n", request(1, 0).c_str());
            // The transition empties the guard, so the same level and index play in full again.
            // Level 2 needs no transition, since its request differs from the last one replaced.
            host::movie_on_mission_transition_reset(rdram);
            std::printf("after the transition: %s\n", request(1, 0).c_str());
            std::printf("level 2: %s\n", request(2, 0).c_str());
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // The replaced scene was started and ended at once: no scene runs afterwards.
    EXPECT_EQ(outcome.out,
              "available 1\n"
              "level 5: 0 v0=5555 scene=none active=0\n"
              "level 1 index 1: 0 v0=5555 scene=none active=0\n"
              "level 1: 1 v0=1 scene=0 active=0\n"
              "  frame 100, buttons 0020\n"
              "level 1 again: 1 v0=1 scene=none active=0\n"
              "after the transition: 1 v0=1 scene=0 active=0\n"
              "level 2: 1 v0=1 scene=0 active=0\n");
    // Each replacement leaves three events: the request, the finished reel, and the game's scene
    // being started and ended. The suppressed duplicate leaves only two, which proves that no reel
    // was played for it.
    EXPECT_EQ(trace_events(trace()), (std::vector<std::string>{
                                         "level=5 index=0 request",
                                         "level=5 index=0 native-no-mapped-ps1-reel",
                                         "level=1 index=1 request",
                                         "level=1 index=1 native-nonopening-index",
                                         "level=1 index=0 request",
                                         "level=1 index=0 replacement-complete",
                                         "level=1 index=0 retail-initialized-immediate-transition",
                                         "level=1 index=0 request",
                                         "level=1 index=0 suppressed-duplicate",
                                         "level=1 index=0 mission-transition-reset",
                                         "level=1 index=0 request",
                                         "level=1 index=0 replacement-complete",
                                         "level=1 index=0 retail-initialized-immediate-transition",
                                         "level=2 index=0 request",
                                         "level=2 index=0 replacement-complete",
                                         "level=2 index=0 retail-initialized-immediate-transition",
                                     }));
    // The console line of a request only when it differs from the one before.
    std::size_t level1_lines = 0;
    // Level 1 index 0 is requested three times in a row, with only the transition in between, so
    // its console line must appear once. Whole lines are compared, so a longer line containing the
    // same text is not counted.
    for (const std::string& line : test_support::lines_of(outcome.err)) {
        level1_lines += line == "[ps1-movie] N64 cinematic request level=1 index=0" ? 1 : 0;
    }
    EXPECT_EQ(level1_lines, 1u) << outcome.err;
    EXPECT_NE(outcome.err.find("[ps1-movie] playing /MOVIES/ACTA1.STR\n"), std::string::npos);
    EXPECT_NE(outcome.err.find("[ps1-movie] playing /MOVIES/ACTA2.STR\n"), std::string::npos);
    EXPECT_NE(outcome.err.find("[ps1-movie] initialized retail state for immediate transition, level 1\n"),
              std::string::npos);
}

// The failure shows only once the reel is opened, so the trace says native-replacement-failed and
// not that cinematics are disabled. The marker in v0 and the cleared scene fields must still be
// untouched, because the game starts its scene from that state.
TEST_F(CinematicReplacement, AReelThatCannotBeReadLeavesTheRequestToTheGamesOwnScene) {
    // Cinematics on, a decoder and the window, but no disc image: the player fails and the game
    // plays its own scene.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "no X11 display";
    }
    test_support::ChildOutcome outcome = test_support::run_in_child(
        [this] {
            std::unique_ptr<platform::Window> window = platform::Window::create("game", 320, 240);
            host::movie_create_overlay_window(window->native());
            std::printf("level 3: %s\n", request(3, 0).c_str());
        },
        120);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "level 3: 0 v0=5555 scene=none active=0\n");
    EXPECT_EQ(trace_events(trace()), (std::vector<std::string>{
                                         "level=3 index=0 request",
                                         "level=3 index=0 native-replacement-failed",
                                     }));
    EXPECT_NE(outcome.err.find("[ps1-movie] /MOVIES/ACTA3.STR: compatible PlayStation cinematics are not available\n"),
              std::string::npos)
        << outcome.err;
}

}  // namespace

}  // namespace cinematic_replacement_test
