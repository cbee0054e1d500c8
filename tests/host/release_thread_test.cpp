// The release thread on its own, in child processes (it ends the process): its wait for
// graphics, and the end of a timed run, both of which stop the motors (pad 0 of a fake
// platform vibrates in each).
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "fake_input.h"
#include "host/release_thread.h"
#include "host/runtime_events.h"
#include "recomp/cartridge.h"
#include "recomp/console_memory.h"
#include "recomp/game.h"
#include "recomp/game_start.h"
#include "recomp/game_start_state.h"
#include "recomp/memory.h"
#include "recomp/saves.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"

namespace release_thread_test {

namespace {

using test_support::run_in_child;

// The game starts only once the renderer is ready and the video interrupt has ticked; until
// both have happened the wait goes on, and ends the process with status 8 at its time-out.
TEST(ReleaseThread, TheGameIsReleasedOnlyOnceGraphicsAreReadyAndTheVideoInterruptTicks) {
    struct Case {
        bool graphics_ready;
        bool vi_seen;
    };
    for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        auto start = std::chrono::steady_clock::now();
        auto outcome = run_in_child([c] {
            test_support::FakeInputDevices pads;
            test_support::start_pad0_vibrating(pads);
            if (c.graphics_ready) {
                host::on_graphics_initialized();
            }
            if (c.vi_seen) {
                host::on_vi();
            }
            host::release_thread({"release-test", 0, std::chrono::milliseconds(200)});
            std::fprintf(stderr, "game started: %d\n", recomp::is_game_started());
        });
        auto elapsed = std::chrono::steady_clock::now() - start;
        std::string prefix = std::string(test_support::pad0_vibrating_lines) +
                             (c.graphics_ready ? "[host] graphics initialization complete\n" : "");
        if (c.graphics_ready && c.vi_seen) {
            EXPECT_EQ(outcome.exit_status, 0);
            // No decoder was looked for: no intro plays and the game starts at once.
            EXPECT_EQ(outcome.err, prefix +
                                       "[host] releasing recompiled game entrypoint\n"
                                       "game started: 1\n");
        } else {
            EXPECT_EQ(outcome.exit_status, 8) << c.graphics_ready << c.vi_seen;
            // The motors stop before the process ends.
            EXPECT_EQ(outcome.err,
                      prefix + "[host] graphics initialization timed out\n" + test_support::pad0_stopped_line);
            EXPECT_GE(elapsed, std::chrono::milliseconds(200));
        }
    }
}

// The save thread waits a moment for further writes before it writes the file. The end of a
// timed run has it write what is pending first; otherwise a save the game made just before the
// end would be lost with the process.
TEST(EndOfATimedRun, WritesThePendingSavesBeforeTheProcessEnds) {
    test_support::TemporaryFolder folder;
    auto outcome = run_in_child([&] {
        test_support::FakeInputDevices pads;
        test_support::start_pad0_vibrating(pads);
        recomp::set_config_path(folder.path());
        recomp::GameEntry entry;
        entry.display_name = "Korvel";
        entry.game_id = "release-test";
        entry.save_type = recomp::SaveType::any;
        recomp::register_game(entry);
        recomp::request_game_start("release-test", "vanilla");
        auto memory = recomp::ConsoleMemory::reserve();
        uint8_t* rdram = memory->base();
        recomp::init_save_thread(rdram);
        recomp::store_u32(rdram, 0x80100000, 0x12345678);
        recomp::write_save_memory(rdram, 0x80100000, 0x40, 4);
        host::end_timed_run();
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // The snapshot lists the save thread (it ran when the run ended), then the report; the
    // motors stop last.
    EXPECT_TRUE(outcome.err.starts_with(test_support::pad0_vibrating_lines)) << outcome.err;
    EXPECT_NE(outcome.err.find("[threads] id="), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(std::string("[host] validation run complete; display_lists=0 rsp_tasks=0\n") +
                                      test_support::pad0_stopped_line))
        << outcome.err;
    std::vector<uint8_t> save =
        recomp::read_whole_file(folder.path() / "saves" / "release-test.bin", recomp::largest_cartridge_file);
    ASSERT_GE(save.size(), 0x44u);
    EXPECT_EQ(std::vector<uint8_t>(save.begin() + 0x40, save.begin() + 0x44),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

// A timed run whose game's start was refused (and reported) did not validate anything: it ends
// with status 9 and a line saying so, not with the run's report.
TEST(EndOfATimedRun, AfterTheGamesStartWasRefusedEndsWithStatus9AndALineSayingSo) {
    auto outcome = run_in_child([] {
        recomp::game_start_state().start_refused.store(true);  // as the Game Start Thread marks it
        host::end_timed_run();
    });
    EXPECT_EQ(outcome.exit_status, 9) << outcome.err;
    EXPECT_EQ(outcome.err.find("validation run complete"), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(host::game_not_started_line)) << outcome.err;
}

}  // namespace

}  // namespace release_thread_test
