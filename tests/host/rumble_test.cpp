// The rumble output over fake pads: when the motors run, what stops them and drops the game's
// requests, the test pulse, failed vibration calls, and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_input.h"
#include "host/rumble.h"

namespace rumble_test {

namespace {

using test_support::VibrationCall;

// Port 0 with the speeds of its two motors; off is the same port with both at zero. The tests
// compare these calls exactly, so a change of strength must be made here too.
constexpr VibrationCall on0{0, 0xA000, 0x7000};
constexpr VibrationCall off0{0, 0, 0};

class RumbleTest : public ::testing::Test {
protected:
    void SetUp() override {
        devices.pads[0] = platform::PadState{};
        rumble.set_connected(0, true);  // as the first input poll does
        // Cleared last, so that calls() counts only what the test itself causes and not what
        // connecting the pad sent.
        devices.vibrations.clear();
    }

    // Reads the fake pad's state, not what the output believes, so a call that fails leaves this
    // false.
    bool motor_running() const {
        return devices.motors_running[0];
    }
    std::size_t calls() const {
        return devices.vibrations.size();
    }

    // The order of the members matters: devices and rumble both refer to environment, so it must
    // be built before them and destroyed after them.
    test_support::FakeInputEnvironment environment;
    test_support::FakeInputDevices& devices = environment.input;
    host::RumbleOutput rumble{environment};
};

TEST_F(RumbleTest, TheGamesRequestsSwitchTheMotorOnlyWhenTheyChangeIt) {
    rumble.set_game_request(0, true);
    EXPECT_TRUE(motor_running());
    rumble.set_game_request(0, true);
    rumble.refresh();
    rumble.set_game_request(0, false);
    EXPECT_FALSE(motor_running());
    // Three requests and a refresh gave two calls: the repeated request and the refresh sent
    // nothing, as the motor was already running.
    EXPECT_EQ(devices.vibrations, (std::vector<VibrationCall>{on0, off0}));

    // Ports 4 and -1 lie just outside the valid range 0 to 3. The call count stays at 2, so these
    // requests don't even send an off.
    rumble.set_game_request(4, true);
    rumble.set_game_request(-1, true);
    rumble.set_game_request(1, true);  // no pad on port 1
    EXPECT_EQ(calls(), 2u);
}

TEST_F(RumbleTest, FocusLossStopsTheMotorsAndDropsTheRequests) {
    rumble.set_game_request(0, true);
    ASSERT_TRUE(motor_running());

    devices.in_front = false;
    rumble.stop_all();  // the main window on losing the focus
    EXPECT_FALSE(motor_running());
    rumble.refresh();
    rumble.set_game_request(0, true);  // made in the background: dropped
    EXPECT_FALSE(motor_running());

    devices.in_front = true;
    // Had the background request been stored instead of dropped, this refresh would start the
    // motor.
    rumble.refresh();
    EXPECT_FALSE(motor_running());  // nothing resumes by itself
    rumble.set_game_request(0, true);
    EXPECT_TRUE(motor_running());
}

TEST_F(RumbleTest, AnOpenOverlayStopsTheMotorAndDropsTheGamesRequest) {
    rumble.set_game_request(0, true);
    environment.overlay = true;
    // Nothing announces the overlay to the output; the refresh finds it open and stops the motor.
    // Closing it later doesn't restore either request.
    rumble.refresh();
    EXPECT_FALSE(motor_running());
    rumble.set_game_request(0, true);
    EXPECT_FALSE(motor_running());
    environment.overlay = false;
    rumble.refresh();
    EXPECT_FALSE(motor_running());
}

TEST_F(RumbleTest, DisabledVibrationDropsRequestsForGood) {
    environment.live_controls.rumble_enabled = false;
    rumble.set_game_request(0, true);
    // Not even an off is sent, since the motor never ran.
    EXPECT_EQ(calls(), 0u);
    environment.live_controls.rumble_enabled = true;
    rumble.refresh();
    EXPECT_FALSE(motor_running());
}

TEST_F(RumbleTest, TheTestPulseRuns350Milliseconds) {
    environment.overlay = true;  // the button is in the overlay
    EXPECT_TRUE(rumble.test_pulse(0));
    EXPECT_TRUE(motor_running());
    // Time is the fake's own, and the pulse ends only when a refresh sees that it is over. 349 ms
    // is still inside the pulse, 349 + 1 = 350 is its end.
    environment.now += 349;
    rumble.refresh();
    EXPECT_TRUE(motor_running());
    environment.now += 1;
    rumble.refresh();
    EXPECT_FALSE(motor_running());

    // Each refusal below breaks one condition alone: vibration disabled, no pad on the port, port
    // out of range.
    environment.live_controls.rumble_enabled = false;
    EXPECT_FALSE(rumble.test_pulse(0));
    environment.live_controls.rumble_enabled = true;
    EXPECT_FALSE(rumble.test_pulse(1));  // no pad
    EXPECT_FALSE(rumble.test_pulse(4));
}

TEST_F(RumbleTest, AFailedVibrationCallMarksThePadDisconnected) {
    devices.vibration_fails[0] = true;
    testing::internal::CaptureStderr();
    rumble.set_game_request(0, true);
    std::string err = testing::internal::GetCapturedStderr();
    // Port index 0 is logged as port=1. 1167 is the Windows code ERROR_DEVICE_NOT_CONNECTED.
    EXPECT_EQ(err, "[rumble] game request port=1 start\n[rumble] port=1 output=on XInput=1167\n");
    EXPECT_FALSE(motor_running());

    devices.vibration_fails[0] = false;
    rumble.set_game_request(0, true);  // the port is disconnected until a poll sees the pad again
    rumble.refresh();
    // The one call is the failed attempt, which the fake records as well; the later request and
    // refresh were held back.
    EXPECT_EQ(calls(), 1u);

    // Reconnecting only makes the port usable again. The motor needs a new request, because the
    // earlier ones are gone.
    rumble.set_connected(0, true);
    rumble.set_game_request(0, true);
    EXPECT_TRUE(motor_running());
}

TEST_F(RumbleTest, UnpluggingAVibratingPadLogsTheFailedOffAndIdlesThePort) {
    rumble.set_game_request(0, true);
    // The fake pad goes first, so the off sent on disconnecting fails and gets logged. Capturing
    // starts after the on, which keeps that out of the compared text.
    devices.pads[0].reset();
    testing::internal::CaptureStderr();
    rumble.set_connected(0, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[rumble] port=1 output=off XInput=1167\n");
    rumble.set_connected(0, false);  // no change, nothing sent
    EXPECT_EQ(calls(), 2u);
}

TEST_F(RumbleTest, NothingTurnsOnAfterTheShutdown) {
    rumble.set_game_request(0, true);
    rumble.shutdown();
    EXPECT_FALSE(motor_running());
    std::size_t calls_at_shutdown = calls();

    rumble.set_game_request(0, true);
    rumble.refresh();
    EXPECT_FALSE(rumble.test_pulse(0));
    rumble.set_connected(0, false);
    rumble.set_connected(0, true);
    // An unchanged count means that neither the requests nor the unplugging and replugging sent
    // anything, not even an off.
    EXPECT_EQ(calls(), calls_at_shutdown);
    EXPECT_FALSE(motor_running());
}

TEST_F(RumbleTest, RumbleLinesStopAfterTheSixtyFourthOfTheRun) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) {
        rumble.set_game_request(0, i % 2 == 0);  // two lines each
    }
    std::string err = testing::internal::GetCapturedStderr();
    // The 40 switches would print 80 lines. One of the 64 was spent in SetUp, before capturing
    // began, so 63 remain and run out at i = 31. The limit applies to the log alone: all 40
    // vibration calls are still made.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 63);  // the connection in SetUp printed the first
    EXPECT_EQ(calls(), 40u);
}

}  // namespace

}  // namespace rumble_test
