/*
 * Implements the platform's input interface on plain public fields: a test writes the inputs, runs
 * the code that polls them, then reads back the vibration calls and motor states. Nothing is
 * locked, so the test and the polling code must not run at the same time.
 */
#pragma once
// A fake of the platform's input devices: keys, cursor and pads set by the test, vibration
// calls recorded (and failing on request).
#include <array>
#include <optional>
#include <set>
#include <vector>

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
    bool window_in_foreground() const override {
        return in_front;
    }
    bool key_down(int virtual_key) const override {
        return held_keys.count(virtual_key) != 0;
    }
    platform::KeySet take_key_presses() override {
        platform::KeySet presses;
        for (int key : pressed_keys) {
            // Each code must be a valid position in the key set.
            presses.set(static_cast<std::size_t>(key));
        }
        // Reading uses the presses up: a second call without new ones returns an empty set.
        // held_keys is left alone.
        pressed_keys.clear();
        return presses;
    }
    std::optional<platform::CursorPosition> cursor_position() const override {
        return cursor;
    }
    std::optional<platform::PadState> pad_state(int port) const override {
        // The range test guards the array index; port -1 looks like a port without a pad.
        return port >= 0 && port < platform::pad_port_count ? pads[port] : std::nullopt;
    }
    uint32_t set_pad_vibration(int port, uint16_t left, uint16_t right) override {
        // Recorded before the outcome is known, so failed calls are listed too.
        vibrations.push_back({port, left, right});
        // pad_state comes first because it rejects ports outside the range, which keeps
        // vibration_fails from being indexed with them.
        if (!pad_state(port) || vibration_fails[port]) {
            return platform::vibration_not_connected;
        }
        // Reached only on success: a failed call leaves the motor's last state standing.
        motors_running[port] = left != 0 || right != 0;
        return platform::vibration_ok;
    }

    bool in_front = true;
    std::set<int> held_keys;     // virtual-key codes
    std::set<int> pressed_keys;  // went down since the last take_key_presses (held or not)
    std::optional<platform::CursorPosition> cursor;
    std::array<std::optional<platform::PadState>, platform::pad_port_count> pads;
    std::array<bool, platform::pad_port_count> vibration_fails{};
    std::array<bool, platform::pad_port_count> motors_running{};
    std::vector<VibrationCall> vibrations;
};

}  // namespace test_support
