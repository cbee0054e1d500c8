/*
 * Runs the osrt error reports in child processes and compares what they leave on stderr, on stdout
 * and as exit status; a child is needed because one of them ends its process and all of them write
 * to its standard streams.
 */
#include <gtest/gtest.h>

#include <string>

#include "osrt/callbacks.h"
#include "osrt/errors.h"
#include "support/child_process.h"

namespace errors_test {

namespace {

using test_support::run_in_child;

TEST(ErrorReports, ShowErrorMessageWithoutCallbackStillPrints) {
    auto outcome = run_in_child([] {
        osrt::show_error_message("Failed to allocate memory!");
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, "Failed to allocate memory!\n");
}

TEST(ErrorReports, ShowErrorMessageReachesTheHostCallback) {
    auto outcome = run_in_child([] {
        osrt::ErrorHandlingCallbacks errors{[](const std::string& text) {
            std::printf("box: %s|", text.c_str());
        }};
        osrt::set_callbacks({}, {}, {}, {}, {}, {}, errors, {});
        osrt::show_error_message("two\nlines");
    });
    // The message goes to stderr with a newline added, while the callback gets the bare text, as
    // the | directly after "lines" shows.
    EXPECT_EQ(outcome.err, "two\nlines\n");
    EXPECT_EQ(outcome.out, "box: two\nlines|");
}

TEST(ErrorReports, QuickExitWithLocationNamesFunctionAndLine) {
    auto outcome = run_in_child([] {
        osrt::quick_exit_with_location("tools/Velmhost/dovoviroz/src/recomp", 80, "register_game", 1);
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err,
              "Exiting with exit status '1'. Function register_game, at file tools/Velmhost/dovoviroz/src/recomp:80\n");
}

}  // namespace

}  // namespace errors_test
