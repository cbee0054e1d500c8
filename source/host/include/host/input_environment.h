#pragma once
// What the input poll and the rumble output read and call around them: the game window's
// keyboard, mouse and pads, the live controls, the options overlay, the screenshot request and
// the clock. The program wires them to its services (input_services.cpp); tests to fakes.
#include <cstdint>

#include "host/options.h"

namespace platform {
class InputDevices;
}

namespace host {

// Every member may be called from any thread.
class InputEnvironment {
public:
    virtual ~InputEnvironment() = default;

    // The game window's devices; null until the window exists.
    virtual platform::InputDevices* devices() = 0;
    // A copy of the live controls.
    virtual ControlsOptions controls() = 0;
    virtual bool overlay_open() = 0;
    virtual void toggle_overlay() = 0;
    virtual void request_screenshot() = 0;
    // The steady clock in whole milliseconds.
    virtual int64_t now_ms() = 0;
};

}  // namespace host
