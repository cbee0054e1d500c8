// The input poll over a fake platform: the host's own keys, the pads' mappings with their dead
// zones and thresholds, the keyboard and mouse of port 0, and what the runtime is handed.
#include <gtest/gtest.h>

#include <string>

#include "fake_input.h"
#include "host/input.h"
#include "host/rumble.h"

namespace input_test {

namespace {

using host::ControllerState;
using platform::PadState;
namespace n64 = host::n64_button;
namespace pad_button = platform::pad_button;

// Windows virtual-key codes; a letter's code is the ASCII value of its capital, so W is 87.
constexpr int key_escape = 27;
constexpr int key_w = 87;
constexpr int key_s = 83;
constexpr int key_left = 37;
constexpr int key_right = 39;
constexpr int key_space = 32;
constexpr int key_f12 = 123;

// The members are built in declared order: the environment comes first because the other three
// refer to it. `devices` is a reference into it, so what a test changes there is what the poller
// finds at its next poll.
class InputPollTest : public ::testing::Test {
protected:
    test_support::FakeInputEnvironment environment;
    test_support::FakeInputDevices& devices = environment.input;
    host::RumbleOutput rumble{environment};
    host::InputPoller poller{environment, rumble};

    // Polls once and returns what the runtime gets for `port` (connected false when refused).
    ControllerState poll_and_get(int port) {
        poller.poll();
        return get(port);
    }
    // Reads a port without polling again, so that several ports can be compared as one poll left
    // them.
    ControllerState get(int port) const {
        ControllerState state;
        state.connected = poller.get(port, &state.buttons, &state.x, &state.y);
        return state;
    }
    // The key stays down over any number of polls until release(). An entry in `pressed_keys`
    // stands for a tap instead, and counts for one poll.
    void hold(int key) {
        devices.held_keys.insert(key);
    }
    void release(int key) {
        devices.held_keys.erase(key);
    }
};

TEST_F(InputPollTest, EscapeHeldTogglesTheOverlayOncePerPress) {
    hold(key_escape);
    for (int poll = 0; poll < 10; ++poll) {
        poller.poll();
    }
    EXPECT_EQ(environment.overlay_toggles, 1);
    EXPECT_TRUE(environment.overlay);
    release(key_escape);
    // A poll has to see the key up. Without it the next poll would find Escape held as before,
    // which the ten polls above show is no new press.
    poller.poll();
    hold(key_escape);
    poller.poll();
    poller.poll();
    EXPECT_EQ(environment.overlay_toggles, 2);
    EXPECT_FALSE(environment.overlay);
}

// A tap shorter than the time between two polls (pressed and released in between) acts once:
// a game key reaches the game for that poll, Escape toggles the overlay and the screenshot key
// asks for a shot. A tap made while the window is in the background is dropped.
TEST_F(InputPollTest, ATapBetweenTwoPollsCountsAsOnePress) {
    devices.pressed_keys.insert(key_space);
    EXPECT_NE(poll_and_get(0).buttons, 0);
    EXPECT_EQ(poll_and_get(0).buttons, 0);

    devices.pressed_keys = {key_escape, key_f12};
    poller.poll();
    poller.poll();
    EXPECT_EQ(environment.overlay_toggles, 1);
    EXPECT_EQ(environment.screenshot_requests, 1);

    // Held at one poll, then released and pressed again before the next: a second press.
    hold(key_f12);
    poller.poll();
    devices.pressed_keys.insert(key_f12);
    poller.poll();
    // One request from the tap, one from the hold, and one from the press made while the key still
    // reads as held.
    EXPECT_EQ(environment.screenshot_requests, 3);
    release(key_f12);

    devices.in_front = false;
    devices.pressed_keys.insert(key_escape);
    // The background poll uses up the tap. If it were only put off, the poll after the window
    // returns would toggle the overlay a second time.
    poller.poll();
    devices.in_front = true;
    poller.poll();
    EXPECT_EQ(environment.overlay_toggles, 1);
}

TEST_F(InputPollTest, TheScreenshotKeyRequestsOncePerPressAndNotWhenUnbound) {
    hold(key_f12);
    poller.poll();
    poller.poll();
    EXPECT_EQ(environment.screenshot_requests, 1);
    release(key_f12);
    // With the key seen up, the hold below would be a new press, so the count stays at 1 only
    // because the key is unbound (0).
    poller.poll();
    environment.live_controls.screenshot_key = 0;
    hold(key_f12);
    poller.poll();
    EXPECT_EQ(environment.screenshot_requests, 1);
}

TEST_F(InputPollTest, TheStartBackChordTogglesOnceAndIdlesTheGameWhileHeld) {
    PadState pad;
    // A, the full stick and Space on port 0, and A on port 1, would all reach the game if the
    // chord did not idle it.
    pad.buttons = pad_button::start | pad_button::back | pad_button::a;
    pad.thumb_lx = 32767;
    devices.pads[0] = pad;
    devices.pads[1] = PadState{pad_button::a};
    hold(key_space);

    ControllerState port0 = poll_and_get(0);
    EXPECT_EQ(environment.overlay_toggles, 1);
    EXPECT_EQ(port0, (ControllerState{true, 0, 0.0f, 0.0f}));
    EXPECT_FALSE(get(1).connected);

    environment.overlay = false;  // closed another way while the chord is still held
    // The overlay is closed now, so it is the held chord alone that keeps port 0 idle, and holding
    // it on does not toggle again.
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(poll_and_get(0), (ControllerState{true, 0, 0.0f, 0.0f}));
    }
    EXPECT_EQ(environment.overlay_toggles, 1);

    devices.pads[0]->buttons = pad_button::a;
    // Letting go of Start and Back is enough to give the ports back. Space is still held, and the
    // exact match shows that it adds no button besides A.
    EXPECT_EQ(poll_and_get(0).buttons, n64::a);
    EXPECT_TRUE(get(1).connected);
}

TEST_F(InputPollTest, AnOpenOverlayGivesThePortsNothingButAnIdlePort0) {
    devices.pads[0] = PadState{pad_button::a};
    devices.pads[2] = PadState{pad_button::b};
    hold(key_w);
    environment.overlay = true;
    EXPECT_EQ(poll_and_get(0), (ControllerState{true, 0, 0.0f, 0.0f}));
    // Port 2 is the telling one: its pad is plugged in with B held, yet the port is refused while
    // the overlay is open.
    for (int port : {1, 2, 3}) {
        EXPECT_FALSE(get(port).connected) << port;
    }
}

TEST_F(InputPollTest, KeysAndMouseAreIgnoredWhileTheWindowIsInTheBackground) {
    environment.live_controls.mouse_enabled = true;
    devices.in_front = false;
    devices.pads[1] = PadState{pad_button::a};
    for (int key : {key_w, key_space, key_escape, key_f12, platform::virtual_key::left_button}) {
        hold(key);
    }
    devices.cursor = platform::CursorPosition{100, 100};
    poller.poll();
    // The poll before this gave the mouse a starting position, so these 50 pixels to the left
    // would press C-left if the motion were read.
    devices.cursor = platform::CursorPosition{50, 100};
    EXPECT_EQ(poll_and_get(0), (ControllerState{true, 0, 0.0f, 0.0f}));
    EXPECT_EQ(get(1).buttons, n64::a);  // pads still drive their ports
    EXPECT_EQ(environment.overlay_toggles, 0);
    EXPECT_EQ(environment.screenshot_requests, 0);
}

TEST_F(InputPollTest, BeforeTheWindowExistsOnlyTheKeyboardPortIsThereAndIdle) {
    environment.window_exists = false;
    EXPECT_EQ(poll_and_get(0), (ControllerState{true, 0, 0.0f, 0.0f}));
    EXPECT_FALSE(get(1).connected);
    EXPECT_EQ(poller.device_info(0).device, 1u);
    // Accessory 2 is what port 0 reports with no pad plugged in; with a pad it reports 1.
    EXPECT_EQ(poller.device_info(0).accessory, 2u);
}

TEST_F(InputPollTest, KeyboardDirectionsReplaceThePadsStick) {
    struct Case {
        std::set<int> keys;
        float x;
        float y;
    };
    // Two keys at right angles give 1/√2 on each axis, so a diagonal has length 1, the same as a
    // single direction.
    const Case cases[] = {
        {{key_w, key_right}, 0.70710677f, 0.70710677f},
        {{key_s, key_left}, -0.70710677f, -0.70710677f},
        {{key_w}, 0.0f, 1.0f},                  // replaces the pad's x too
        {{key_left, key_right}, 0.5f, -0.25f},  // opposite keys cancel: the pad's stick stays
    };
    PadState pad;
    // Halfway from the dead zone to the end: 7849 + 12459 = 20308, which scales to 0.5. The y
    // below goes a quarter of the way: 6229 of 24918, or -0.25 within the tolerance.
    pad.thumb_lx = static_cast<int16_t>(7849 + (32767 - 7849) / 2);
    pad.thumb_ly = static_cast<int16_t>(-(7849 + (32767 - 7849) / 4));
    devices.pads[0] = pad;
    environment.live_controls.modern_vertical_aim = false;
    for (const Case& c : cases) {
        devices.held_keys = c.keys;
        ControllerState state = poll_and_get(0);
        // Each case needs at least one key, since the label dereferences begin(), the lowest code
        // of the ordered set.
        EXPECT_NEAR(state.x, c.x, 1e-4f) << *c.keys.begin();
        EXPECT_NEAR(state.y, c.y, 1e-4f) << *c.keys.begin();
    }
}

TEST(StickScaling, DeadZonesAndFullDeflection) {
    struct Case {
        int16_t raw;
        int dead_zone;
        float value;
    };
    // The value is the distance past the dead zone over the range left beyond it. For the right
    // stick, 20728 - 8689 = 12039 of 32767 - 8689 = 24078 gives 0.5.
    const Case cases[] = {
        {7849, host::left_stick_dead_zone, 0.0f},    {-7849, host::left_stick_dead_zone, 0.0f},
        {32767, host::left_stick_dead_zone, 1.0f},   {-32768, host::left_stick_dead_zone, -1.0f},
        {8689, host::right_stick_dead_zone, 0.0f},   {20728, host::right_stick_dead_zone, 0.5f},
        {-20308, host::left_stick_dead_zone, -0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(host::stick_axis_value(c.raw, c.dead_zone), c.value, 1e-4f) << c.raw;
    }
    // One step past the dead zone is worth about 1/24918, or 0.00004. That is less than the
    // table's tolerance of 0.0001, so it takes a strict comparison to tell it from zero.
    EXPECT_GT(host::stick_axis_value(7850, host::left_stick_dead_zone), 0.0f);
}

TEST_F(InputPollTest, ThePadsLeftStickReadsZeroAtTheDeadZoneAndFullAtItsEnds) {
    PadState pad;
    // The negative end lies one step further out than the positive one: 24919/24918 is slightly
    // more than 1. The exact comparison below therefore holds only if the result stops at -1.
    pad.thumb_lx = -32768;
    pad.thumb_ly = 7849;
    devices.pads[0] = pad;
    ControllerState state = poll_and_get(0);
    EXPECT_EQ(state.x, -1.0f);
    EXPECT_EQ(state.y, 0.0f);
}

// Digital values of pad controls bound to button actions: thresholds on the raw values.
TEST_F(InputPollTest, TriggersAndStickDirectionsFireAboveTheirThresholds) {
    struct Case {
        int32_t control;  // bound to N64 R (action 9)
        PadState pad;
        bool fires;
    };
    PadState trigger_31, trigger_30, right_up_14001, right_up_14000, left_left_14001;
    trigger_31.left_trigger = 31;
    trigger_30.left_trigger = 30;
    right_up_14001.thumb_ry = 14001;
    right_up_14000.thumb_ry = 14000;
    left_left_14001.thumb_lx = -14001;
    PadState stick_click;
    stick_click.buttons = pad_button::right_thumb;
    // Each threshold is tried on both sides: 31 fires and 30 does not, 14001 fires and 14000 does
    // not. Controls 10 and 16 must stay off for input that belongs to 9 and 15.
    const Case cases[] = {
        {9, trigger_31, true},       {9, trigger_30, false},      {10, trigger_31, false},
        {15, right_up_14001, true},  {15, right_up_14000, false}, {16, right_up_14001, false},
        {23, left_left_14001, true}, {20, stick_click, true},     {0, stick_click, false},
    };
    environment.live_controls.modern_vertical_aim = false;
    for (const Case& c : cases) {
        // The array is indexed by action and holds the control bound to it, so each case rebinds
        // R. Control 0 leaves R off even with the stick clicked.
        environment.live_controls.gamepad_bindings[9] = c.control;
        devices.pads[1] = c.pad;
        poller.poll();
        EXPECT_EQ((get(1).buttons & n64::r) != 0, c.fires) << "control " << c.control;
    }
}

TEST_F(InputPollTest, AStickDirectionBoundToAButtonGivesFullDeflection) {
    environment.live_controls.gamepad_bindings[0] = 1;  // "Stick up" on A
    environment.live_controls.gamepad_bindings[3] = 3;  // "Stick right" on X
    PadState pad;
    pad.buttons = pad_button::a | pad_button::x;
    devices.pads[1] = pad;
    ControllerState state = poll_and_get(1);
    // The pad's own stick is centred, so both values come from the buttons. Unlike two keyboard
    // directions, two bound buttons are not scaled down to 0.707 on the diagonal.
    EXPECT_EQ(state.x, 1.0f);
    EXPECT_EQ(state.y, 1.0f);
}

TEST_F(InputPollTest, ModernAimTurnsTheStickAroundWhileRIsHeld) {
    PadState pad;
    pad.thumb_ly = 32767;
    devices.pads[1] = pad;
    EXPECT_EQ(poll_and_get(1).y, 1.0f);
    devices.pads[1]->left_trigger = 255;  // N64 R
    EXPECT_EQ(poll_and_get(1).y, -1.0f);
    // The trigger and the stick are still held, so the sign flips back through the setting alone,
    // which takes effect at the next poll.
    environment.live_controls.modern_vertical_aim = false;
    EXPECT_EQ(poll_and_get(1).y, 1.0f);
}

TEST_F(InputPollTest, MouseMotionSetsCButtonsForOnePollAndButtonsSetZAndR) {
    environment.live_controls.mouse_enabled = true;
    devices.cursor = platform::CursorPosition{400, 300};
    EXPECT_EQ(poll_and_get(0).buttons, 0);  // the first position only starts the tracking
    devices.cursor = platform::CursorPosition{397, 300};
    EXPECT_EQ(poll_and_get(0).buttons, n64::c_left);
    EXPECT_EQ(poll_and_get(0).buttons, 0);
    // From 397 to 399 is 2 pixels across and from 300 to 303 is 3 down, as screen y grows
    // downwards. Three pixels are enough for a C button.
    devices.cursor = platform::CursorPosition{399, 303};
    EXPECT_EQ(poll_and_get(0).buttons, n64::c_down);  // 2 pixels right is not enough
    devices.cursor = platform::CursorPosition{403, 303};
    EXPECT_EQ(poll_and_get(0).buttons, n64::c_right);

    hold(platform::virtual_key::left_button);
    hold(platform::virtual_key::right_button);
    EXPECT_EQ(poll_and_get(0).buttons, n64::z | n64::r);

    devices.cursor.reset();  // a failed cursor query skips the motion
    EXPECT_EQ(poll_and_get(0).buttons, n64::z | n64::r);

    // Both mouse buttons are still held, so a result of 0 shows that the setting switches off the
    // buttons along with the motion.
    environment.live_controls.mouse_enabled = false;
    devices.cursor = platform::CursorPosition{0, 0};
    EXPECT_EQ(poll_and_get(0).buttons, 0);
}

TEST_F(InputPollTest, APadUnpluggedBetweenPollsHoldsNothingOnTheNextPoll) {
    devices.pads[0] = PadState{pad_button::a | pad_button::b};
    devices.pads[1] = PadState{pad_button::a};
    EXPECT_EQ(poll_and_get(0).buttons, n64::a | n64::b);
    EXPECT_EQ(get(1).buttons, n64::a);

    // An empty optional is an unplugged pad. The buttons seen at the last poll must not outlive
    // it, or the game would go on reading them as held.
    devices.pads[0].reset();
    devices.pads[1].reset();
    EXPECT_EQ(poll_and_get(0), (ControllerState{true, 0, 0.0f, 0.0f}));  // the keyboard alone
    EXPECT_FALSE(get(1).connected);
    EXPECT_EQ(poller.device_info(1).device, 0u);
}

TEST_F(InputPollTest, TheRuntimeIsRefusedPortsOutsideTheFourAndGetsDeviceInformation) {
    poller.poll();
    uint16_t buttons = 0;
    float x = 0;
    float y = 0;
    // 4 and -1 are the nearest values outside the valid ports 0 to 3, one on each side.
    EXPECT_FALSE(poller.get(4, &buttons, &x, &y));
    EXPECT_FALSE(poller.get(-1, &buttons, &x, &y));

    struct Case {
        int port;
        bool pad;
        uint32_t device;
        uint32_t accessory;
    };
    // Port 0 has a device even without a pad, thanks to the keyboard, and the pad only changes its
    // accessory from 2 to 1. Port 2 needs a pad, and ports out of range report zeros even when
    // every pad is plugged in.
    const Case cases[] = {
        {0, false, 1, 2}, {0, true, 1, 1}, {2, false, 0, 0}, {2, true, 1, 1}, {4, true, 0, 0}, {-1, true, 0, 0},
    };
    for (const Case& c : cases) {
        // No poll follows this change, so device_info has to answer from the pads as they are when
        // it is called, not as the last poll saw them.
        devices.pads.fill(c.pad ? std::optional<PadState>(PadState{}) : std::nullopt);
        osrt::ConnectedDeviceInfo info = poller.device_info(c.port);
        EXPECT_EQ(info.device, c.device) << c.port << c.pad;
        EXPECT_EQ(info.accessory, c.accessory) << c.port << c.pad;
    }
}

TEST_F(InputPollTest, ReadyLineOnTheFirstPollAndStartOncePerPress) {
    devices.pads[0] = PadState{};
    // Capturing has to begin before the first poll, because that poll prints the rumble and ready
    // lines.
    testing::internal::CaptureStderr();
    poller.poll();
    devices.pads[0]->buttons = pad_button::start;
    poller.poll();
    poller.poll();
    // Start is up for one poll, which makes Enter below a new press and gives the second line.
    devices.pads[0]->buttons = 0;
    poller.poll();
    hold(13);  // Enter, N64 Start on the keyboard
    poller.poll();
    std::string err = testing::internal::GetCapturedStderr();
    // The whole text is compared, so a line repeated for the second poll with Start held would
    // fail. The log counts ports from 1: its port 1 is port 0 here.
    EXPECT_EQ(err,
              "[rumble] port=1 output=off XInput=0\n"
              "[input] keyboard/mouse ready; XInput port 1 connected\n"
              "[input] N64 Start pressed on port 1\n"
              "[input] N64 Start pressed on port 1\n");
}

}  // namespace

}  // namespace input_test
