// The hooks the host installs for the recompiled game: the 2D pass's skip query of the flat
// rectangle, which answers as the game's own code would until its host service is built.
#include <gtest/gtest.h>

#include <cstdio>

#include "generated/enhancement_hooks.h"
#include "host/game_entry.h"
#include "support/child_process.h"

namespace {

TEST(GameHooks, ThePassSkipQueryIsInstalledAndAnswersFalseWithOnePendingLine) {
    test_support::ChildOutcome outcome = test_support::run_in_child([] {
        host::install_game_hooks();
        bool (*query)() = generated::frame_enhancement_hooks().pass_skips_draw;
        if (query == nullptr) {
            std::printf("no query\n");
            return;
        }
        for (int n = 0; n < 3; ++n) {
            std::printf("%d\n", query() ? 1 : 0);
        }
    });
    ASSERT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "0\n0\n0\n");
    EXPECT_EQ(outcome.err, "[pending] enhancement_pass_skips_draw (enhancement hooks) is not available yet\n");
}

}  // namespace
