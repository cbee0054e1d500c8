/*
 * Turns the game's rumble requests, pad connections and test pulses into on and off calls for the
 * motors of each port. The entry methods change the port state under one mutex, then update
 * compares what is wanted with motor_on and calls the device only where they differ. There is no
 * timer here: a pulse ends, and a change of focus or settings takes effect, when some later call
 * reaches update. After shutdown no call turns a motor on again.
 */
#include <cstdio>

#include "host/input_environment.h"
#include "host/rumble.h"
#include "platform/input_devices.h"

namespace host {
namespace {

constexpr uint16_t left_motor_on = 0xA000;   // low frequency
constexpr uint16_t right_motor_on = 0x7000;  // high frequency
constexpr int64_t test_pulse_ms = 350;
constexpr int32_t max_log_lines = 64;

// Ports count from 0 here, while the log lines print them from 1.
bool valid_port(int port) {
    return port >= 0 && port < rumble_port_count;
}

}  // namespace

void RumbleOutput::set_game_request(int port, bool on) {
    if (!valid_port(port)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (shut_down_) {
        return;
    }
    // The comparison stands first so that a repeated request does not use up one of the limited
    // log lines.
    if (on != ports_[port].game_request && take_log_line()) {
        std::fprintf(stderr, "[rumble] game request port=%d %s\n", port + 1, on ? "start" : "stop");
    }
    ports_[port].game_request = on;
    // This goes over all ports and may clear the request just stored, for example when this pad is
    // not connected.
    update(sample());
}

void RumbleOutput::set_connected(int port, bool connected) {
    if (!valid_port(port)) {
        return;
    }
    std::lock_guard lock(mutex_);
    // A report that changes nothing must stop here, since change_connection would cut off a
    // running rumble.
    if (!shut_down_ && connected != ports_[port].connected) {
        change_connection(port, connected);
    }
}

void RumbleOutput::refresh() {
    std::lock_guard lock(mutex_);
    update(sample());
}

bool RumbleOutput::test_pulse(int port) {
    if (!valid_port(port)) {
        return false;
    }
    platform::InputDevices* devices = environment_.devices();
    // The pad is asked directly, so the test also works on one that set_connected has not reported
    // yet.
    bool answered = devices != nullptr && devices->pad_state(port).has_value();
    std::lock_guard lock(mutex_);
    if (shut_down_) {
        return false;
    }
    if (answered != ports_[port].connected) {
        change_connection(port, answered);
    }
    RumbleInputs inputs = sample();
    if (!answered || !inputs.enabled || !inputs.focused) {
        return false;
    }
    // Set after change_connection, which clears pulses. With now at 1000 the end is 1350: an
    // update at 1349 keeps the motor on, and one at 1350 turns it off.
    ports_[port].pulse_end = inputs.now + test_pulse_ms;
    update(inputs);
    // False when the device refused the call, as set_motor then leaves motor_on unset.
    return ports_[port].motor_on;
}

void RumbleOutput::stop_all() {
    std::lock_guard lock(mutex_);
    stop_motors();
}

void RumbleOutput::shutdown() {
    std::lock_guard lock(mutex_);
    // The flag stops later requests and updates, but stop_motors does not test it, so the final
    // off calls still go out.
    shut_down_ = true;
    stop_motors();
}

// The caller holds the mutex (lock order: rumble, then the controls).
RumbleInputs RumbleOutput::sample() {
    platform::InputDevices* devices = environment_.devices();
    return {environment_.now_ms(), environment_.controls().rumble_enabled,
            devices != nullptr && devices->window_in_foreground(), environment_.overlay_open()};
}

// A request made while the overlay is open, the window is in the background or vibration is
// off is dropped, not postponed.
void RumbleOutput::update(const RumbleInputs& inputs) {
    if (shut_down_) {
        return;
    }
    for (int port = 0; port < rumble_port_count; ++port) {
        RumblePortState& state = ports_[port];
        bool wanted = false;
        if (state.connected && inputs.enabled && inputs.focused) {
            // Only the game's request is dropped; a test pulse keeps running while the overlay is
            // open.
            if (inputs.overlay_open) {
                state.game_request = false;
            }
            int64_t pulse_end = state.pulse_end;
            if (inputs.now >= state.pulse_end) {
                state.pulse_end = 0;
            }
            wanted = state.game_request || pulse_end > inputs.now;
        } else {
            state.game_request = false;
            state.pulse_end = 0;
        }
        if (wanted != state.motor_on) {
            set_motor(port, wanted);
        }
    }
}

// A failed call means the pad is gone: it is marked disconnected until a poll sees it again.
void RumbleOutput::set_motor(int port, bool on) {
    RumblePortState& state = ports_[port];
    uint32_t result = vibrate(port, on);
    // Records what the device accepted, so a failed start does not count as running.
    state.motor_on = on && result == platform::vibration_ok;
    if (result != platform::vibration_ok) {
        state.game_request = false;
        state.pulse_end = 0;
        state.connected = false;
    }
    log_output(port, on, result);
}

void RumbleOutput::change_connection(int port, bool connected) {
    RumblePortState& state = ports_[port];
    state.game_request = false;
    state.pulse_end = 0;
    state.connected = connected;
    // The off call goes out on connection as well as disconnection, so that the pad matches the
    // cleared motor_on. If it fails, the port stays disconnected even when the caller reported a
    // pad.
    uint32_t result = vibrate(port, false);
    state.motor_on = false;
    if (result != platform::vibration_ok) {
        state.connected = false;
    }
    log_output(port, false, result);
}

void RumbleOutput::stop_motors() {
    for (int port = 0; port < rumble_port_count; ++port) {
        RumblePortState& state = ports_[port];
        state.game_request = false;
        state.pulse_end = 0;
        // The device is called for a connected port even if motor_on is false; only a port that is
        // neither connected nor running is passed over.
        if (!state.connected && !state.motor_on) {
            continue;
        }
        uint32_t result = vibrate(port, false);
        state.motor_on = false;
        if (result != platform::vibration_ok) {
            state.connected = false;
        }
        log_output(port, false, result);
    }
}

uint32_t RumbleOutput::vibrate(int port, bool on) {
    platform::InputDevices* devices = environment_.devices();
    // Having no device layer gives the same result as an absent pad, so the callers need a single
    // failure path.
    if (devices == nullptr) {
        return platform::vibration_not_connected;
    }
    return devices->set_pad_vibration(port, on ? left_motor_on : 0, on ? right_motor_on : 0);
}

void RumbleOutput::log_output(int port, bool on, uint32_t result) {
    if (take_log_line()) {
        std::fprintf(stderr, "[rumble] port=%d output=%s XInput=%lu\n", port + 1, on ? "on" : "off",
                     static_cast<unsigned long>(result));
    }
}

// Rumble lines stop after the 64th of the run.
bool RumbleOutput::take_log_line() {
    if (log_count_ >= max_log_lines) {
        return false;
    }
    ++log_count_;
    return true;
}

}  // namespace host
