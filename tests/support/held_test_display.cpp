// Every test binary keeps one connection to its X display open while its tests run. An X server
// started without -noreset (as plain xvfb-run starts it) resets when its last client leaves:
// each window a test closes takes SDL's connection with it, and the next test's window would
// then meet a server in the middle of its reset ("x11 not available").
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "support/x_test_display.h"

namespace {

// Volatile: never read, the store must still happen.
test_support::XTestDisplay* volatile kept_open_in_forked_child = nullptr;

class HeldTestDisplay : public ::testing::Environment {
public:
    // A test's forked child that ends through exit() destroys the environments too; closing the
    // connection there would shut down the socket it shares with the test binary. The child keeps
    // it open in a global until it ends, where LeakSanitizer's check at exit still sees it.
    ~HeldTestDisplay() override {
        if (getpid() != owner_) {
            kept_open_in_forked_child = display_.release();
        }
    }
    void SetUp() override {
        display_ = test_support::XTestDisplay::open();
    }  // none without a display
    void TearDown() override {
        display_.reset();
    }

private:
    const pid_t owner_ = getpid();
    std::unique_ptr<test_support::XTestDisplay> display_;
};

[[maybe_unused]] const ::testing::Environment* const held_test_display =
    ::testing::AddGlobalTestEnvironment(new HeldTestDisplay);

}  // namespace
