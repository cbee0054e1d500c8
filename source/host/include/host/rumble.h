#pragma once
// Rumble output: the game starts and stops the motor of a controller port, and the pad on that
// port vibrates while vibration is enabled, the game window is in front and the options
// overlay is closed. Also the overlay's 350 ms test pulse, pads plugged and unplugged, all
// motors stopped when the application loses the focus, and a final shutdown when the window
// closes. The motors are switched only when the wanted state differs from the state last sent.
#include <array>
#include <cstdint>
#include <mutex>

namespace host {

class InputEnvironment;

inline constexpr int rumble_port_count = 4;

struct RumblePortState {
    bool game_request = false;  // the game has started the motor and not stopped it
    int64_t pulse_end = 0;      // end of a test pulse in steady-clock milliseconds; 0 none
    bool connected = false;     // the port's pad answered at the last check
    bool motor_on = false;      // the motors were last set on successfully
};

// What an evaluation of the motors depends on, sampled for each evaluation.
struct RumbleInputs {
    int64_t now = 0;
    bool enabled = false;  // rumble_enabled of the live controls
    bool focused = false;  // the game window exists and is in front
    bool overlay_open = false;
};

// Every member may be called from any thread; one mutex guards all of the state and every
// vibration call (lock order: this mutex, then the controls' mutex).
class RumbleOutput {
public:
    explicit RumbleOutput(InputEnvironment& environment) : environment_(environment) {}

    // The game starts (on) or stops the motor of a port; ports outside 0..3 are ignored.
    void set_game_request(int port, bool on);
    // The input poll tells, for every port on every poll, whether its pad answered.
    void set_connected(int port, bool connected);
    // Re-evaluates every motor (ends test pulses on time).
    void refresh();
    // The overlay's "Test vibration": a 350 ms pulse on the port's pad; true when the motor is on.
    bool test_pulse(int port);
    // Stops every motor and drops the game's requests; vibration stays usable.
    void stop_all();
    // Stops every motor for good: afterwards no call turns a motor on.
    void shutdown();

private:
    RumbleInputs sample();
    void update(const RumbleInputs& inputs);
    void set_motor(int port, bool on);
    void change_connection(int port, bool connected);
    void stop_motors();
    uint32_t vibrate(int port, bool on);
    void log_output(int port, bool on, uint32_t result);
    bool take_log_line();

    InputEnvironment& environment_;
    std::mutex mutex_;
    std::array<RumblePortState, rumble_port_count> ports_{};
    bool shut_down_ = false;
    int32_t log_count_ = 0;  // rumble lines printed so far (at most 64 per run)
};

// The program's rumble output (input_services.cpp).

// The runtime's rumble callback (console threads).
void host_set_rumble(int port, bool on);
// About every millisecond from the main window's update, and from every input poll.
void rumble_refresh();
// The overlay's "Test vibration" button.
bool rumble_test_pulse(int port);
// The application lost the focus.
void rumble_stop_all();
// The window closed, a run ended, or the process exits.
void rumble_shutdown();

}  // namespace host
