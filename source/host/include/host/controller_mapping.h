#pragma once
// How a game pad's controls and the bindings of the options become one N64 controller: the
// N64 button bits, the game-pad control codes of gamepad_bindings with their thresholds and
// stick dead zones, and the vertical-aim option.
#include <array>
#include <cstdint>

#include "host/options.h"
#include "platform/input_devices.h"

namespace host {

// One controller as the host publishes it to the runtime.
struct ControllerState {
    bool connected = false;
    uint16_t buttons = 0;  // N64 button bits (n64_button)
    float x = 0.0f;        // stick, -1 (left) .. 1 (right)
    float y = 0.0f;        // stick, -1 (down) .. 1 (up)

    bool operator==(const ControllerState&) const = default;
};

namespace n64_button {
inline constexpr uint16_t a = 0x8000;
inline constexpr uint16_t b = 0x4000;
inline constexpr uint16_t z = 0x2000;
inline constexpr uint16_t start = 0x1000;
inline constexpr uint16_t dpad_up = 0x0800;
inline constexpr uint16_t dpad_down = 0x0400;
inline constexpr uint16_t dpad_left = 0x0200;
inline constexpr uint16_t dpad_right = 0x0100;
inline constexpr uint16_t l = 0x0020;
inline constexpr uint16_t r = 0x0010;
inline constexpr uint16_t c_up = 0x0008;
inline constexpr uint16_t c_down = 0x0004;
inline constexpr uint16_t c_left = 0x0002;
inline constexpr uint16_t c_right = 0x0001;
}  // namespace n64_button

// The action indices of the bindings (control_action_labels): 0..3 stick directions, then the
// buttons.
namespace action {
inline constexpr std::size_t stick_up = 0;
inline constexpr std::size_t stick_down = 1;
inline constexpr std::size_t stick_left = 2;
inline constexpr std::size_t stick_right = 3;
inline constexpr std::size_t first_button = 4;
}  // namespace action

// The N64 button bit of each action (0 for the stick directions).
inline constexpr std::array<uint16_t, control_action_count> action_buttons = {
    0,
    0,
    0,
    0,
    n64_button::a,
    n64_button::b,
    n64_button::start,
    n64_button::z,
    n64_button::l,
    n64_button::r,
    n64_button::dpad_up,
    n64_button::dpad_down,
    n64_button::dpad_left,
    n64_button::dpad_right,
    n64_button::c_up,
    n64_button::c_down,
    n64_button::c_left,
    n64_button::c_right,
};

inline constexpr int left_stick_dead_zone = 7849;
inline constexpr int right_stick_dead_zone = 8689;
inline constexpr int stick_direction_threshold = 14000;  // raw, for digital stick directions
inline constexpr int trigger_threshold = 30;             // a trigger fires above it

// A raw stick axis scaled to -1..1 beyond the dead zone: 0 within it, full deflection at the end.
float stick_axis_value(int16_t raw, int dead_zone);

// Whether the game-pad control with this code (0..24; anything else is unbound) is held.
bool gamepad_control_held(int32_t code, const platform::PadState& pad);
// How far the control is pushed, 0..1: a button or trigger 0 or 1, a stick direction its
// scaled deflection that way.
float gamepad_control_amount(int32_t code, const platform::PadState& pad);

// ORs the buttons bound on the pad into `state` and replaces its stick by the bound stick actions.
void read_gamepad(ControllerState& state, const platform::PadState& pad, const ControlsOptions& controls);

// With modern_vertical_aim on and R held, the stick's y is turned around (stick up looks up).
float modern_aim_adjust_y(const ControlsOptions& controls, bool r_held, float y);

}  // namespace host
