#pragma once
// A fake platform for the input poll and the rumble output: the fake input devices, and an
// environment with the live controls, an overlay flag, a screenshot counter and a clock the
// test moves.
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "host/input.h"
#include "host/input_environment.h"
#include "host/rumble.h"
#include "platform/input_devices.h"
#include "support/fake_input_devices.h"

namespace test_support {

class FakeInputEnvironment final : public host::InputEnvironment {
public:
    platform::InputDevices* devices() override {
        return window_exists ? &input : nullptr;
    }
    host::ControlsOptions controls() override {
        return live_controls;
    }
    bool overlay_open() override {
        return overlay;
    }
    void toggle_overlay() override {
        overlay = !overlay;
        ++overlay_toggles;
    }
    void request_screenshot() override {
        ++screenshot_requests;
    }
    int64_t now_ms() override {
        return now;
    }

    FakeInputDevices input;
    bool window_exists = true;
    host::ControlsOptions live_controls;
    bool overlay = false;
    int overlay_toggles = 0;
    int screenshot_requests = 0;
    int64_t now = 100000;
};

// Makes `pads` the program's input devices with pad 0 plugged in and vibrating at the game's
// request; prints pad0_vibrating_lines.
inline void start_pad0_vibrating(FakeInputDevices& pads) {
    pads.pads[0] = platform::PadState{};
    host::set_input_window(&pads);
    host::poll_input();
    host::host_set_rumble(0, true);
}
inline constexpr const char* pad0_vibrating_lines =
    "[rumble] port=1 output=off XInput=0\n"
    "[input] keyboard/mouse ready; XInput port 1 connected\n"
    "[rumble] game request port=1 start\n"
    "[rumble] port=1 output=on XInput=0\n";
inline constexpr const char* pad0_stopped_line = "[rumble] port=1 output=off XInput=0\n";

}  // namespace test_support
