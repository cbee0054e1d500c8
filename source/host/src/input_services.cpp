// The program's input poll and rumble output, wired to the game window's devices, the live
// controls, the options overlay and the screenshots, and the callbacks the runtime calls.
#include <atomic>
#include <chrono>

#include "host/input.h"
#include "host/input_environment.h"
#include "host/options_overlay.h"
#include "host/rumble.h"
#include "host/screenshots.h"
#include "platform/input_devices.h"

namespace host {
namespace {

class ProgramInputEnvironment final : public InputEnvironment {
public:
    void set_devices(platform::InputDevices* devices) {
        devices_.store(devices, std::memory_order_release);
    }

    platform::InputDevices* devices() override {
        return devices_.load(std::memory_order_acquire);
    }
    ControlsOptions controls() override {
        return get_controls_options();
    }
    bool overlay_open() override {
        return is_options_overlay_open();
    }
    void toggle_overlay() override {
        toggle_options_overlay();
    }
    void request_screenshot() override {
        host::request_screenshot();
    }
    int64_t now_ms() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    std::atomic<platform::InputDevices*> devices_{nullptr};
};

// Process-wide, as the runtime's callbacks are. Built before main, so they outlive the
// at-exit handler rumble_shutdown that main registers.
ProgramInputEnvironment environment;
RumbleOutput rumble(environment);
InputPoller poller(environment, rumble);

}  // namespace

void set_input_window(platform::InputDevices* devices) {
    environment.set_devices(devices);
}

InputEnvironment& program_input_environment() {
    return environment;
}

std::optional<platform::PadState> read_window_pad(int port) {
    platform::InputDevices* devices = environment.devices();
    return devices != nullptr ? devices->pad_state(port) : std::nullopt;
}

void poll_input() {
    poller.poll();
}
bool get_input(int port, uint16_t* buttons, float* x, float* y) {
    return poller.get(port, buttons, x, y);
}
osrt::ConnectedDeviceInfo get_connected_device_info(int port) {
    return poller.device_info(port);
}

void host_set_rumble(int port, bool on) {
    rumble.set_game_request(port, on);
}
void rumble_refresh() {
    rumble.refresh();
}
bool rumble_test_pulse(int port) {
    return rumble.test_pulse(port);
}
void rumble_stop_all() {
    rumble.stop_all();
}
void rumble_shutdown() {
    rumble.shutdown();
}

}  // namespace host
