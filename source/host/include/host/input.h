#pragma once
// Keyboard, mouse and game-pad input: the PC's keyboard, mouse and up to four pads become the
// state of four N64 controllers, handed to the runtime through its input callbacks. Port 0
// always holds a controller (the keyboard and mouse, with pad 0 when one answers); ports 1..3
// exist while their pad answers. The poll also watches the host's own keys: Escape and
// Start+Back on pad 0 toggle the options overlay, the screenshot key requests a screenshot.
// While the overlay is open the game sees an idle controller.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "host/controller_mapping.h"
#include "osrt/callbacks.h"
#include "platform/input_devices.h"

namespace host {

class InputEnvironment;
class RumbleOutput;

inline constexpr int controller_port_count = 4;

class InputPoller {
public:
    InputPoller(InputEnvironment& environment, RumbleOutput& rumble) : environment_(environment), rumble_(rumble) {}

    // Samples everything once and publishes the four controllers. Polls are exclusive; any thread.
    void poll();
    // The published state of a port: false for a port outside 0..3 or one not connected.
    bool get(int port, uint16_t* buttons, float* x, float* y) const;
    // {1 controller, 1 can vibrate} when the port's pad answers; {1, 2} for port 0 without a
    // pad (the keyboard); {0, 0} otherwise.
    osrt::ConnectedDeviceInfo device_info(int port) const;

private:
    // Port 0's keyboard and mouse, read only while the game window is in front. A key counts as
    // down when it is held or went down since the last poll (`presses`).
    void read_keyboard_mouse(ControllerState& state, const ControlsOptions& controls, platform::InputDevices* devices,
                             const platform::KeySet& presses, bool in_front);
    void read_mouse(ControllerState& state, platform::InputDevices& devices, const platform::KeySet& presses);
    // Once per press: true when the key went down since the last poll (a tap between two polls
    // included), or is held now and was not at the last poll.
    static bool pressed(bool held, bool went_down, bool& held_before);

    InputEnvironment& environment_;
    RumbleOutput& rumble_;

    std::mutex poll_mutex_;  // one poll at a time; guards everything down to published_
    std::optional<platform::CursorPosition> last_cursor_;
    bool escape_held_ = false;
    bool screenshot_key_held_ = false;
    bool overlay_chord_held_ = false;
    bool start_held_ = false;
    bool ready_reported_ = false;

    mutable std::mutex state_mutex_;  // guards published_, held only to copy it in or out
    std::array<ControllerState, controller_port_count> published_{};
};

// The program's input (input_services.cpp): the runtime's input callbacks, called on console
// threads, and the game window's devices.

void poll_input();
bool get_input(int port, uint16_t* buttons, float* x, float* y);
osrt::ConnectedDeviceInfo get_connected_device_info(int port);

// The game window's keyboard, mouse and pads for the input poll and the rumble output, set
// when the main window is created; before that the keyboard and mouse are ignored and no pad
// answers.
void set_input_window(platform::InputDevices* devices);
// The pad on `port` of the game window's devices (the overlay's navigation); none when no pad
// answers or no window exists yet.
std::optional<platform::PadState> read_window_pad(int port);

// The program's input environment (the game window's devices, the live controls, the options
// overlay and the screenshots), for the cinematics' own reading of the keys and pads.
InputEnvironment& program_input_environment();

}  // namespace host
