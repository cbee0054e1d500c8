/*
 * Turns keyboard, mouse and gamepad input into one state per controller port and keeps the latest
 * set for callers to read. A poll handles the hotkeys, reads the pads, lays keyboard and mouse
 * over port 0, adjusts the vertical axis, and idles the ports if the overlay is open or its chord
 * is held, before publishing the result. Readers take only the lock around the published copy, so
 * they do not wait while devices are read. Device queries bypass that copy and ask the devices
 * directly.
 */
#include "host/input.h"

#include <cstdio>

#include "host/input_environment.h"
#include "host/rumble.h"

namespace host {
namespace {

// 1/√2, so that two keys at once give (0.707, 0.707), a stick of length 1 rather than 1.41.
constexpr float diagonal_scale = 0.70710677f;
constexpr int mouse_motion_threshold = 2;  // pixels between polls

// The controllers while the overlay is open (or its chord is held): port 0 idle.
std::array<ControllerState, controller_port_count> idle_controllers() {
    std::array<ControllerState, controller_port_count> states{};
    states[0].connected = true;
    return states;
}

bool went_down(const platform::KeySet& presses, int32_t key) {
    // The range is checked before the set is indexed; zero, negative and too large codes count as
    // not pressed.
    return key > 0 && key < platform::virtual_key_count && presses.test(static_cast<std::size_t>(key));
}

// Whether the key bound to a virtual-key code is held or went down since the last poll (0 is
// unbound, never down).
bool bound_key_down(platform::InputDevices& devices, const platform::KeySet& presses, int32_t key) {
    return key != 0 && (devices.key_down(key) || went_down(presses, key));
}

}  // namespace

// Needs a held_before flag of its own for each input and one call per poll: a key held over two
// polls gives true, then false. went_down adds the tap that began and ended between polls, which
// the held state cannot show.
bool InputPoller::pressed(bool held, bool went_down, bool& held_before) {
    bool press = went_down || (held && !held_before);
    held_before = held;
    return press;
}

void InputPoller::poll() {
    // Kept through the whole poll, because the held flags and last_cursor_ have no other guard
    // here.
    std::lock_guard poll_lock(poll_mutex_);
    ControlsOptions controls = environment_.controls();
    platform::InputDevices* devices = environment_.devices();
    // True only with a device object, so code behind in_front may use devices without its own null
    // check.
    bool in_front = devices != nullptr && devices->window_in_foreground();
    // Taken at every poll, so that a press made while the window was in the background does not
    // act later.
    platform::KeySet presses = devices != nullptr ? devices->take_key_presses() : platform::KeySet{};
    if (!in_front) {
        presses.reset();
    }

    constexpr int escape = platform::virtual_key::escape;
    if (pressed(in_front && devices->key_down(escape), went_down(presses, escape), escape_held_)) {
        environment_.toggle_overlay();
    }
    const int32_t screenshot_key = controls.screenshot_key;
    if (pressed(in_front && screenshot_key != 0 && devices->key_down(screenshot_key),
                went_down(presses, screenshot_key), screenshot_key_held_)) {
        environment_.request_screenshot();
    }

    std::array<ControllerState, controller_port_count> states{};
    bool pad0_answered = false;
    bool overlay_chord = false;
    for (int port = 0; port < controller_port_count; ++port) {
        // Pads are read even while the window is in the background; only keys and mouse depend on
        // in_front.
        std::optional<platform::PadState> pad = devices != nullptr ? devices->pad_state(port) : std::nullopt;
        rumble_.set_connected(port, pad.has_value());
        if (!pad) {
            continue;
        }
        states[port].connected = true;
        read_gamepad(states[port], *pad, controls);
        if (port == 0) {
            pad0_answered = true;
            constexpr uint16_t chord = platform::pad_button::start | platform::pad_button::back;
            overlay_chord = (pad->buttons & chord) == chord;
        }
    }
    // The chord has no record of presses between polls, so only its held state counts, and holding
    // it toggles once.
    if (pressed(overlay_chord, false, overlay_chord_held_)) {
        environment_.toggle_overlay();
    }
    rumble_.refresh();

    // After the pad, so that keyboard directions take precedence.
    states[0].connected = true;
    read_keyboard_mouse(states[0], controls, devices, presses, in_front);
    // Runs after the mouse is read, since the right mouse button can set R too.
    for (ControllerState& state : states) {
        if (state.connected) {
            state.y = modern_aim_adjust_y(controls, (state.buttons & n64_button::r) != 0, state.y);
        }
    }
    // Dropping the cursor position keeps movement made under the overlay from turning into C
    // buttons afterwards.
    if (environment_.overlay_open() || overlay_chord) {
        states = idle_controllers();
        last_cursor_.reset();
    }
    if (pressed((states[0].buttons & n64_button::start) != 0, false, start_held_)) {
        std::fputs("[input] N64 Start pressed on port 1\n", stderr);
    }
    {
        std::lock_guard state_lock(state_mutex_);
        published_ = states;
    }
    if (!ready_reported_) {
        ready_reported_ = true;
        std::fprintf(stderr, "[input] keyboard/mouse ready; XInput port 1 %s\n",
                     pad0_answered ? "connected" : "not connected");
    }
}

void InputPoller::read_keyboard_mouse(ControllerState& state, const ControlsOptions& controls,
                                      platform::InputDevices* devices, const platform::KeySet& presses, bool in_front) {
    if (!in_front) {
        last_cursor_.reset();
        return;
    }
    const auto& keys = controls.keyboard_bindings;
    for (std::size_t index = action::first_button; index < control_action_count; ++index) {
        if (bound_key_down(*devices, presses, keys[index])) {
            state.buttons |= action_buttons[index];
        }
    }
    auto held = [&](std::size_t index) {
        return bound_key_down(*devices, presses, keys[index]) ? 1.0f : 0.0f;
    };
    // Opposite keys cancel: left and right together give 0, and with no vertical key down the
    // pad's stick stays in use.
    float kx = held(action::stick_right) - held(action::stick_left);
    float ky = held(action::stick_up) - held(action::stick_down);
    if (kx != 0.0f || ky != 0.0f) {
        // Both axes replace the pad's stick.
        state.x = kx;
        state.y = ky;
        if (kx != 0.0f && ky != 0.0f) {
            state.x *= diagonal_scale;
            state.y *= diagonal_scale;
        }
    }
    if (controls.mouse_enabled) {
        read_mouse(state, *devices, presses);
    } else {
        last_cursor_.reset();
    }
}

// The mouse is neither captured nor recentred: C-button look needs the cursor itself to move
// by more than 2 pixels between polls.
void InputPoller::read_mouse(ControllerState& state, platform::InputDevices& devices, const platform::KeySet& presses) {
    if (bound_key_down(devices, presses, platform::virtual_key::left_button)) {
        state.buttons |= n64_button::z;
    }
    if (bound_key_down(devices, presses, platform::virtual_key::right_button)) {
        state.buttons |= n64_button::r;
    }
    std::optional<platform::CursorPosition> cursor = devices.cursor_position();
    if (!cursor) {
        return;
    }
    if (last_cursor_) {
        int dx = cursor->x - last_cursor_->x;
        int dy = cursor->y - last_cursor_->y;
        if (dx < -mouse_motion_threshold) {
            state.buttons |= n64_button::c_left;
        } else if (dx > mouse_motion_threshold) {
            state.buttons |= n64_button::c_right;
        }
        if (dy < -mouse_motion_threshold) {
            state.buttons |= n64_button::c_up;
        } else if (dy > mouse_motion_threshold) {
            state.buttons |= n64_button::c_down;
        }
    }
    // Stored even after a small move, so slow motion does not add up: 2 pixels in each of three
    // polls presses nothing.
    last_cursor_ = cursor;
}

// When the result is false, the outputs are left untouched.
bool InputPoller::get(int port, uint16_t* buttons, float* x, float* y) const {
    if (port < 0 || port >= controller_port_count) {
        return false;
    }
    ControllerState state;
    {
        std::lock_guard state_lock(state_mutex_);
        state = published_[port];
    }
    if (!state.connected) {
        return false;
    }
    *buttons = state.buttons;
    *x = state.x;
    *y = state.y;
    return true;
}

osrt::ConnectedDeviceInfo InputPoller::device_info(int port) const {
    if (port < 0 || port >= controller_port_count) {
        return {0, 0};
    }
    platform::InputDevices* devices = environment_.devices();
    bool answered = devices != nullptr && devices->pad_state(port).has_value();
    // Port 0 counts as a device even without a pad, since keyboard and mouse serve it: it gives
    // {1, 2}, or {1, 1} when a pad answers. Another port without a pad gives {0, 0}.
    if (port != 0 && !answered) {
        return {0, 0};
    }
    return {1, answered ? 1u : 2u};
}

}  // namespace host
