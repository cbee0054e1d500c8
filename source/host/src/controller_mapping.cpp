/*
 * Translates the state of a game pad into the game's buttons and stick through the bindings in the
 * options. Each binding is a control code that can be read in two ways: as held or not, for button
 * actions, and as an amount from 0 to 1, for the four stick directions. Any control can therefore
 * serve either purpose, such as a stick direction pressing a button or the directional pad moving
 * the stick.
 */
#include "host/controller_mapping.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace host {
namespace {

namespace pad_button = platform::pad_button;

// The game-pad control codes of gamepad_bindings.
enum GamepadControl : int32_t {
    // Zero matches no case in the lookups below, so an unbound action reads as not held and as
    // amount 0.
    unbound = 0,
    button_a = 1,
    button_b = 2,
    button_x = 3,
    button_y = 4,
    button_start = 5,
    button_back = 6,
    left_shoulder = 7,
    right_shoulder = 8,
    left_trigger = 9,
    right_trigger = 10,
    dpad_up = 11,
    dpad_down = 12,
    dpad_left = 13,
    dpad_right = 14,
    right_stick_up = 15,
    right_stick_down = 16,
    right_stick_left = 17,
    right_stick_right = 18,
    left_stick_click = 19,
    right_stick_click = 20,
    left_stick_up = 21,
    left_stick_down = 22,
    left_stick_left = 23,
    left_stick_right = 24,
};

// A stick direction: one axis, and whether it points the axis's negative way.
struct StickDirection {
    int16_t raw;
    int dead_zone;
    bool negative;
};

// Gives the axis behind a stick code, with up and right as the positive ways. An empty result
// tells the callers that the code is not a stick direction and has to be read as a button or
// trigger.
std::optional<StickDirection> stick_direction(int32_t code, const platform::PadState& pad) {
    switch (code) {
        case right_stick_up:
            return StickDirection{pad.thumb_ry, right_stick_dead_zone, false};
        case right_stick_down:
            return StickDirection{pad.thumb_ry, right_stick_dead_zone, true};
        case right_stick_left:
            return StickDirection{pad.thumb_rx, right_stick_dead_zone, true};
        case right_stick_right:
            return StickDirection{pad.thumb_rx, right_stick_dead_zone, false};
        case left_stick_up:
            return StickDirection{pad.thumb_ly, left_stick_dead_zone, false};
        case left_stick_down:
            return StickDirection{pad.thumb_ly, left_stick_dead_zone, true};
        case left_stick_left:
            return StickDirection{pad.thumb_lx, left_stick_dead_zone, true};
        case left_stick_right:
            return StickDirection{pad.thumb_lx, left_stick_dead_zone, false};
        default:
            return std::nullopt;
    }
}

// The XInput button of a button control; 0 for the triggers, sticks and unbound codes.
uint16_t pad_button_of(int32_t code) {
    switch (code) {
        case button_a:
            return pad_button::a;
        case button_b:
            return pad_button::b;
        case button_x:
            return pad_button::x;
        case button_y:
            return pad_button::y;
        case button_start:
            return pad_button::start;
        case button_back:
            return pad_button::back;
        case left_shoulder:
            return pad_button::left_shoulder;
        case right_shoulder:
            return pad_button::right_shoulder;
        case dpad_up:
            return pad_button::dpad_up;
        case dpad_down:
            return pad_button::dpad_down;
        case dpad_left:
            return pad_button::dpad_left;
        case dpad_right:
            return pad_button::dpad_right;
        case left_stick_click:
            return pad_button::left_thumb;
        case right_stick_click:
            return pad_button::right_thumb;
        default:
            return 0;
    }
}

}  // namespace

// Rescales the travel beyond the dead zone to 0..1 and puts the sign back, so the value grows from
// 0 at the zone's edge instead of jumping. With a dead zone of 767, raw 16767 gives 16000 / 32000
// = 0.5. The dead zone must stay below 32767, or the divisor is no longer positive.
float stick_axis_value(int16_t raw, int dead_zone) {
    // Widened to int first, because the magnitude of -32768 does not fit 16 bits.
    int magnitude = std::abs(static_cast<int>(raw));
    if (magnitude <= dead_zone) {
        return 0.0f;
    }
    // The minimum catches raw -32768, whose magnitude lies one step above 32767 and would give
    // slightly more than 1.
    float scaled = std::min(1.0f, static_cast<float>(magnitude - dead_zone) / static_cast<float>(32767 - dead_zone));
    return raw < 0 ? -scaled : scaled;
}

// Digital stick directions compare the raw axis with the threshold and ignore the dead zone.
bool gamepad_control_held(int32_t code, const platform::PadState& pad) {
    // The triggers are analog values outside the button mask, so they are compared with a
    // threshold before the button lookup, which yields 0 for them.
    if (code == left_trigger) {
        return pad.left_trigger > trigger_threshold;
    }
    if (code == right_trigger) {
        return pad.right_trigger > trigger_threshold;
    }
    if (std::optional<StickDirection> direction = stick_direction(code, pad)) {
        return direction->negative ? direction->raw < -stick_direction_threshold
                                   : direction->raw > stick_direction_threshold;
    }
    uint16_t button = pad_button_of(code);
    return button != 0 && (pad.buttons & button) != 0;
}

float gamepad_control_amount(int32_t code, const platform::PadState& pad) {
    if (std::optional<StickDirection> direction = stick_direction(code, pad)) {
        float value = stick_axis_value(direction->raw, direction->dead_zone);
        // A push the opposite way becomes 0, not a negative amount. With raw -16767 and a dead
        // zone of 767, the downward code gives 0.5 and the upward code 0.
        return std::max(0.0f, direction->negative ? -value : value);
    }
    // Buttons and triggers have no partial amount here: a trigger past its threshold counts as
    // full deflection.
    return gamepad_control_held(code, pad) ? 1.0f : 0.0f;
}

// Buttons are added to those already in the state, so input gathered earlier is kept, while x and
// y are overwritten.
void read_gamepad(ControllerState& state, const platform::PadState& pad, const ControlsOptions& controls) {
    const auto& bindings = controls.gamepad_bindings;
    // Actions below first_button are skipped; the stick directions are read as amounts further
    // down. Two actions may share a control, and then both of their buttons are set.
    for (std::size_t index = action::first_button; index < control_action_count; ++index) {
        if (gamepad_control_held(bindings[index], pad)) {
            state.buttons |= action_buttons[index];
        }
    }
    // Opposite directions are subtracted, which gives -1..1 and lets them cancel: with both bound
    // to held buttons the result is 1 - 1 = 0.
    state.x = gamepad_control_amount(bindings[action::stick_right], pad) -
              gamepad_control_amount(bindings[action::stick_left], pad);
    state.y = gamepad_control_amount(bindings[action::stick_up], pad) -
              gamepad_control_amount(bindings[action::stick_down], pad);
}

// Flips the vertical axis only while R is held with the option on, so y = 0.5 becomes -0.5 then
// and passes through unchanged otherwise.
float modern_aim_adjust_y(const ControlsOptions& controls, bool r_held, float y) {
    return controls.modern_vertical_aim && r_held ? -y : y;
}

}  // namespace host
