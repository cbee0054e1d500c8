// The game window's input devices over SDL: game pads are SDL's virtual pads (plugged in, moved
// and unplugged by the test), focus and keys come from the X server, and the virtual-key table.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "support/x_test_display.h"
#include "virtual_keys.h"

namespace input_devices_test {

namespace {

using platform::PadState;
namespace pad_button = platform::pad_button;

bool displaySet() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

void drain(platform::Window& window) {
    while (window.next_event()) {
    }
}

struct MotorCall {
    uint16_t low;
    uint16_t high;
};

// An SDL virtual pad with every game-controller button and axis; its motors record each call
// and fail while `motors_fail` is set.
class VirtualPad {
public:
    VirtualPad() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "virtual test pad";
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            auto& pad = *static_cast<VirtualPad*>(self);
            pad.motor_calls.push_back({low, high});
            return pad.motors_fail ? -1 : 0;
        };
        int device_index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(device_index, 0) << SDL_GetError();
        instance_ = SDL_JoystickGetDeviceInstanceID(device_index);
    }
    ~VirtualPad() {
        unplug();
    }

    // Once the window's drain has opened the pad. A virtual pad's triggers travel the whole axis
    // range: -32768 reads as released, 32767 as fully pressed.
    void set_axis(SDL_GameControllerAxis axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(SDL_JoystickFromInstanceID(instance_), axis, value);
    }
    void set_button(SDL_GameControllerButton button, bool held) {
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(instance_), button, held ? 1 : 0);
    }
    void unplug() {
        for (int index = 0; plugged_ && index < SDL_NumJoysticks(); ++index) {
            if (SDL_JoystickGetDeviceInstanceID(index) == instance_) {
                SDL_JoystickDetachVirtual(index);
                plugged_ = false;
            }
        }
    }

    std::vector<MotorCall> motor_calls;
    bool motors_fail = false;

private:
    SDL_JoystickID instance_ = -1;
    bool plugged_ = true;
};

class InputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!displaySet()) {
            GTEST_SKIP() << "no X11 display";
        }
        window_ = platform::Window::create("input devices test", 320, 240);
        ASSERT_NE(window_, nullptr);
        drain(*window_);
    }
    void TearDown() override {
        window_.reset();
    }

    platform::InputDevices& input() {
        return window_->input();
    }

    std::unique_ptr<platform::Window> window_;
};

TEST_F(InputDevicesTest, PadsTakeThePortsInPlugOrderAndLeaveThemWhenUnplugged) {
    EXPECT_FALSE(input().pad_state(0).has_value());
    auto first = std::make_unique<VirtualPad>();
    drain(*window_);
    EXPECT_TRUE(input().pad_state(0).has_value());
    EXPECT_FALSE(input().pad_state(1).has_value());

    VirtualPad second;
    drain(*window_);
    EXPECT_TRUE(input().pad_state(1).has_value());

    first->unplug();
    drain(*window_);
    EXPECT_FALSE(input().pad_state(0).has_value());
    EXPECT_TRUE(input().pad_state(1).has_value());
    EXPECT_EQ(input().set_pad_vibration(0, 0xA000, 0x7000), platform::vibration_not_connected);

    VirtualPad third;  // takes the free port again
    drain(*window_);
    EXPECT_TRUE(input().pad_state(0).has_value());
    EXPECT_FALSE(input().pad_state(-1).has_value());
    EXPECT_FALSE(input().pad_state(4).has_value());
}

TEST_F(InputDevicesTest, PadStateIsInXInputLayoutAndRanges) {
    VirtualPad pad;
    drain(*window_);
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_BACK, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL: up is negative
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 12345);
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // fully down
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768 + 2 * 4000);  // SDL 4000 of 32767: 31 of 255
    drain(*window_);

    std::optional<PadState> state = input().pad_state(0);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->buttons, pad_button::a | pad_button::back | pad_button::right_shoulder | pad_button::dpad_left |
                                  pad_button::left_thumb);
    EXPECT_EQ(state->thumb_lx, -32768);
    EXPECT_EQ(state->thumb_ly, 32767);
    EXPECT_EQ(state->thumb_rx, 12345);
    EXPECT_EQ(state->thumb_ry, -32767);
    EXPECT_EQ(state->left_trigger, 255);
    EXPECT_EQ(state->right_trigger, 31);

    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    pad.set_button(SDL_CONTROLLER_BUTTON_A, false);
    drain(*window_);
    EXPECT_EQ(input().pad_state(0)->left_trigger, 0);
    EXPECT_EQ(input().pad_state(0)->buttons & pad_button::a, 0);
}

TEST_F(InputDevicesTest, VibrationReachesThePadsMotorsAndAFailedCallIsReported) {
    VirtualPad pad;
    drain(*window_);
    EXPECT_EQ(input().set_pad_vibration(0, 0xA000, 0x7000), platform::vibration_ok);
    EXPECT_EQ(input().set_pad_vibration(0, 0, 0), platform::vibration_ok);
    ASSERT_EQ(pad.motor_calls.size(), 2u);
    EXPECT_EQ(pad.motor_calls[0].low, 0xA000);
    EXPECT_EQ(pad.motor_calls[0].high, 0x7000);
    EXPECT_EQ(pad.motor_calls[1].low, 0);

    pad.motors_fail = true;
    EXPECT_EQ(input().set_pad_vibration(0, 0xA000, 0x7000), platform::vibration_not_connected);
    EXPECT_EQ(input().set_pad_vibration(2, 0xA000, 0x7000), platform::vibration_not_connected);
}

TEST_F(InputDevicesTest, NothingIsHeldOutsideTheVirtualKeyRange) {
    EXPECT_FALSE(input().key_down(0));
    EXPECT_FALSE(input().key_down(-1));
    EXPECT_FALSE(input().key_down(256));
}

// A key pressed and released between two reads (its events both drained before the read) is
// one press, read once; a mouse button likewise; a key's auto-repeat is no new press.
TEST_F(InputDevicesTest, ATapBetweenTwoReadsIsOnePressReadOnce) {
    input().take_key_presses();
    auto key_event = [](Uint32 type, SDL_Keycode key, Uint8 repeat) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = key;
        event.key.repeat = repeat;
        SDL_PushEvent(&event);
    };
    key_event(SDL_KEYDOWN, SDLK_F12, 0);
    key_event(SDL_KEYUP, SDLK_F12, 0);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&click);
    key_event(SDL_KEYDOWN, SDLK_LSHIFT, 0);
    drain(*window_);
    EXPECT_FALSE(input().key_down(0x7B));
    platform::KeySet presses = input().take_key_presses();
    platform::KeySet expected;
    for (int code : {0x7B, 0x02, 0xA0, 0x10}) {  // F12, right button, Left Shift and Shift
        expected.set(static_cast<std::size_t>(code));
    }
    EXPECT_EQ(presses, expected);
    EXPECT_TRUE(input().take_key_presses().none());

    key_event(SDL_KEYDOWN, SDLK_ESCAPE, 1);
    drain(*window_);
    EXPECT_TRUE(input().take_key_presses().none());
}

TEST(VirtualKeys, SdlKeysMapToTheWindowsCodesOfTheBindings) {
    struct Case {
        SDL_Keycode key;
        int code;
    };
    // The default bindings' keys first, then one of each range and a key Windows has no code for.
    const Case cases[] = {
        {SDLK_w, 87},       {SDLK_s, 83},        {SDLK_LEFT, 37},   {SDLK_RIGHT, 39}, {SDLK_SPACE, 32},
        {SDLK_LSHIFT, 160}, {SDLK_RETURN, 13},   {SDLK_LCTRL, 162}, {SDLK_TAB, 9},    {SDLK_f, 70},
        {SDLK_UP, 38},      {SDLK_c, 67},        {SDLK_a, 65},      {SDLK_d, 68},     {SDLK_F12, 123},
        {SDLK_ESCAPE, 27},  {SDLK_z, 90},        {SDLK_0, 48},      {SDLK_9, 57},     {SDLK_F1, 112},
        {SDLK_F24, 135},    {SDLK_KP_0, 96},     {SDLK_KP_9, 105},  {SDLK_RALT, 165}, {SDLK_SEMICOLON, 186},
        {SDLK_QUOTE, 222},  {SDLK_KP_ENTER, 13}, {SDLK_MODE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::virtual_key_from_sdl(c.key), c.code) << SDL_GetKeyName(c.key);
    }
    EXPECT_EQ(platform::side_independent_modifier(160), 16);
    EXPECT_EQ(platform::side_independent_modifier(163), 17);
    EXPECT_EQ(platform::side_independent_modifier(165), 18);
    EXPECT_EQ(platform::side_independent_modifier(87), 0);
}

}  // namespace

namespace {

// Focus and keys as the X server delivers them: the window is given the input focus, and key
// events are sent to it. Without a window manager (Xvfb) every SDL window takes the focus when
// it is shown, so windows of tests running beside this one can take it away at any moment: an
// attempt that loses the focus part-way is repeated.
class WindowKeyboardTest : public InputDevicesTest {
protected:
    void SetUp() override {
        InputDevicesTest::SetUp();
        if (window_ != nullptr) {
            x = test_support::XTestDisplay::borrow(window_->native().display);
        }
    }
    test_support::XWindowId x_window() const {
        return window_->native().window;
    }

    // Drains (remembering the events) until `holds` is true or a second has passed.
    template <typename Condition>
    bool eventually(Condition holds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!holds() && std::chrono::steady_clock::now() < deadline) {
            while (std::optional<platform::WindowEvent> event = window_->next_event()) {
                seen.push_back(event->kind);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return holds();
    }
    bool key_reads(int code, bool held) {
        return eventually([&] {
            return input().key_down(code) == held;
        });
    }
    bool saw(platform::WindowEventKind kind) const {
        return std::find(seen.begin(), seen.end(), kind) != seen.end();
    }

    void send_key(const char* key, bool press) {
        x->send_key(x_window(), key, press);
    }
    void focus(test_support::XWindowId target) {
        x->focus(target);
    }

    // One pass: focus out, focus in, W and Left Shift pressed and W released, focus out. A
    // step that fails names itself in `failed_step`.
    bool attempt() {
        seen.clear();
        auto step = [&](const char* name, bool ok) {
            if (!ok && failed_step.empty()) {
                failed_step = name;
            }
            return ok;
        };
        failed_step.clear();
        focus(no_window);
        if (!step("focus taken away", eventually([&] {
                      return !input().window_in_foreground();
                  }))) {
            return false;
        }
        seen.clear();
        focus(x_window());
        bool focused = step("focus given", eventually([&] {
                                return input().window_in_foreground();
                            })) &&
                       step("cursor read while in front", input().cursor_position().has_value());
        send_key("w", true);
        send_key("Shift_L", true);
        bool pressed = focused && step("W held", key_reads(87, true)) &&
                       step("Left Shift held", key_reads(160, true)) && step("Shift held", input().key_down(16));
        send_key("w", false);
        bool released = pressed && step("W released", key_reads(87, false));
        send_key("Shift_L", false);
        bool focus_events = released && step("focus_gained event", saw(platform::WindowEventKind::focus_gained));
        focus(no_window);
        return focus_events && step("focus lost", eventually([&] {
                                        return !input().window_in_foreground();
                                    })) &&
               step("focus_lost event", saw(platform::WindowEventKind::focus_lost)) &&
               step("no cursor in the background", !input().cursor_position().has_value());
    }

    static constexpr test_support::XWindowId no_window = 0;
    static constexpr test_support::XWindowId pointer_root = 1;

    std::unique_ptr<test_support::XTestDisplay> x;
    std::vector<platform::WindowEventKind> seen;
    std::string failed_step;
};

TEST_F(WindowKeyboardTest, FocusAndHeldKeysReachTheSnapshotUnderTheirVirtualKeyCodes) {
    bool passed = false;
    for (int tries = 0; tries < 5 && !passed; ++tries) {
        passed = attempt();
    }
    focus(pointer_root);  // the display's usual focus, for the windows of other tests
    EXPECT_TRUE(passed) << "last failed step: " << failed_step;
}

}  // namespace

}  // namespace input_devices_test
