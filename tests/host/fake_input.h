#pragma once
// A fake platform for the input poll and the rumble output: keys, cursor and pads set by the
// test, vibration calls recorded (and failing on request), and an environment with the live
// controls, an overlay flag, a screenshot counter and a clock the test moves.
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "host/input.h"
#include "host/input_environment.h"
#include "host/rumble.h"
#include "platform/input_devices.h"

namespace test_support {

struct VibrationCall {
    int port;
    uint16_t left;
    uint16_t right;

    bool operator==(const VibrationCall&) const = default;
};

class FakeInputDevices final : public platform::InputDevices {
public:
    bool window_in_foreground() const override { return in_front; }
    bool key_down(int virtual_key) const override { return held_keys.count(virtual_key) != 0; }
    std::optional<platform::CursorPosition> cursor_position() const override { return cursor; }
    std::optional<platform::PadState> pad_state(int port) const override {
        return port >= 0 && port < platform::pad_port_count ? pads[port] : std::nullopt;
    }
    uint32_t set_pad_vibration(int port, uint16_t left, uint16_t right) override {
        vibrations.push_back({port, left, right});
        if (!pad_state(port) || vibration_fails[port]) {
            return platform::vibration_not_connected;
        }
        motors_running[port] = left != 0 || right != 0;
        return platform::vibration_ok;
    }

    bool in_front = true;
    std::set<int> held_keys;  // virtual-key codes
    std::optional<platform::CursorPosition> cursor;
    std::array<std::optional<platform::PadState>, platform::pad_port_count> pads;
    std::array<bool, platform::pad_port_count> vibration_fails{};
    std::array<bool, platform::pad_port_count> motors_running{};
    std::vector<VibrationCall> vibrations;
};

class FakeInputEnvironment final : public host::InputEnvironment {
public:
    platform::InputDevices* devices() override { return window_exists ? &input : nullptr; }
    host::ControlsOptions controls() override { return live_controls; }
    bool overlay_open() override { return overlay; }
    void toggle_overlay() override {
        overlay = !overlay;
        ++overlay_toggles;
    }
    void request_screenshot() override { ++screenshot_requests; }
    int64_t now_ms() override { return now; }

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
