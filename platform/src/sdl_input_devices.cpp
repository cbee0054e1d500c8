/*
 * Turns SDL's keyboard, mouse and game pad input into virtual-key codes and XInput-style pad
 * states. The main thread passes events to handle_event(), which opens and closes pads and notes
 * presses, and calls refresh() to sample everything into a new snapshot. The query methods read
 * that snapshot under mutex_ and call no SDL function, so their answers are as old as the last
 * refresh(). Presses gather in pressed_ from both routes until take_key_presses() empties it. The
 * same mutex guards pads_, because set_pad_vibration() uses an open pad directly.
 */
#include "sdl_input_devices.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/main_thread.h"
#include "virtual_keys.h"

namespace platform {
namespace {

constexpr std::pair<SDL_GameControllerButton, uint16_t> pad_buttons[] = {
    {SDL_CONTROLLER_BUTTON_A, pad_button::a},
    {SDL_CONTROLLER_BUTTON_B, pad_button::b},
    {SDL_CONTROLLER_BUTTON_X, pad_button::x},
    {SDL_CONTROLLER_BUTTON_Y, pad_button::y},
    {SDL_CONTROLLER_BUTTON_START, pad_button::start},
    {SDL_CONTROLLER_BUTTON_BACK, pad_button::back},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, pad_button::left_shoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, pad_button::right_shoulder},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, pad_button::left_thumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, pad_button::right_thumb},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, pad_button::dpad_up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, pad_button::dpad_down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, pad_button::dpad_left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pad_button::dpad_right},
};

// The masks serve both routes: sample_mouse() tests them against the held buttons, handle_event()
// against the one button of an event.
constexpr std::pair<uint32_t, int> mouse_buttons[] = {
    {SDL_BUTTON_LMASK, virtual_key::left_button},   {SDL_BUTTON_RMASK, virtual_key::right_button},
    {SDL_BUTTON_MMASK, virtual_key::middle_button}, {SDL_BUTTON_X1MASK, virtual_key::x_button_1},
    {SDL_BUTTON_X2MASK, virtual_key::x_button_2},
};

// SDL's triggers run 0..32767; XInput's 0..255.
uint8_t trigger_value(int16_t value) {
    // Dropping seven bits maps 32767 to 255 and 128 to 1; anything below 128 becomes 0.
    return static_cast<uint8_t>(std::max<int>(value, 0) >> 7);
}

// SDL's vertical axes are negative upwards; XInput's positive.
int16_t up_positive(int16_t value) {
    // Negating -32768 gives 32768, one more than 16 bits can hold, so it is capped at 32767.
    return static_cast<int16_t>(std::min(32767, -static_cast<int32_t>(value)));
}

PadState read_pad(SDL_GameController* pad) {
    PadState state;
    for (auto [button, bit] : pad_buttons) {
        if (SDL_GameControllerGetButton(pad, button) != 0) {
            state.buttons |= bit;
        }
    }
    state.left_trigger = trigger_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.right_trigger = trigger_value(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.thumb_lx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    state.thumb_ly = up_positive(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    state.thumb_rx = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    state.thumb_ry = up_positive(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
    return state;
}

// The instance id stays with a pad for as long as it is connected, while device indices shift as
// pads come and go.
SDL_JoystickID instance_of(SDL_GameController* pad) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
}

}  // namespace

// The window is not owned here, and refresh() reads its flags, so it must still exist whenever
// that runs.
SdlInputDevices::SdlInputDevices(SDL_Window* window) : window_(window) {
    require_main_thread("SdlInputDevices::SdlInputDevices");
    // Pads keep driving their ports while another window is in front.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // A failure here is not fatal: keyboard and mouse work without the controller subsystem, and
    // the pad ports stay empty.
    controllers_started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!controllers_started_) {
        std::fprintf(stderr, "[platform] game pads are not available: %s\n", SDL_GetError());
    }
}

SdlInputDevices::~SdlInputDevices() {
    require_main_thread("SdlInputDevices::~SdlInputDevices");
    // Pads are closed while the subsystem that they belong to is still running.
    for (SDL_GameController*& pad : pads_) {
        if (pad != nullptr) {
            SDL_GameControllerClose(std::exchange(pad, nullptr));
        }
    }
    // SDL counts the starts of a subsystem, so only a successful start may be matched by a quit.
    if (controllers_started_) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
}

void SdlInputDevices::handle_event(const SDL_Event& event) {
    require_main_thread("SdlInputDevices::handle_event");
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        // The same field means two things: a device index when a pad is added, an instance id when
        // it is removed.
        open_pad(event.cdevice.which);
    } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        close_pad(event.cdevice.which);
    } else if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
        // Events catch a key that goes down and up again between two refreshes, which the
        // snapshots would miss. Automatic repeats were filtered out above, so holding a key is not
        // a series of presses.
        note_press(virtual_key_from_sdl(event.key.keysym.sym));
    } else if (event.type == SDL_MOUSEBUTTONDOWN) {
        for (auto [mask, code] : mouse_buttons) {
            // SDL_BUTTON turns a button number into its mask: button 3, the right one, becomes 1
            // << 2 = 4.
            if (static_cast<uint32_t>(SDL_BUTTON(event.button.button)) == mask) {
                note_press(code);
            }
        }
    }
}

void SdlInputDevices::note_press(int virtual_key) {
    // Code 0 stands for a key without a virtual-key code; the upper limit keeps the index inside
    // the set.
    if (virtual_key <= 0 || virtual_key >= virtual_key_count) {
        return;
    }
    std::lock_guard lock(mutex_);
    pressed_.set(static_cast<std::size_t>(virtual_key));
    // A modifier key with a left and a right form is also recorded under its common code, so a
    // reader can ask for either.
    if (int modifier = side_independent_modifier(virtual_key); modifier != 0) {
        pressed_.set(static_cast<std::size_t>(modifier));
    }
}

// SDL announces every pad present at start-up as plugged in too, so a pad already open is kept.
void SdlInputDevices::open_pad(int device_index) {
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device_index);
    std::lock_guard lock(mutex_);
    if (std::any_of(pads_.begin(), pads_.end(), [&](SDL_GameController* pad) {
            return pad != nullptr && instance_of(pad) == instance;
        })) {
        return;
    }
    // The lowest free port is taken. Pads never move between ports, so one that leaves opens a gap
    // and the others keep their numbers.
    auto free_port = std::find(pads_.begin(), pads_.end(), nullptr);
    if (free_port == pads_.end()) {
        return;  // four pads are in use; a fifth gets a port when one of them leaves and it is plugged in again
    }
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (pad == nullptr) {
        std::fprintf(stderr, "[platform] a game pad could not be opened: %s\n", SDL_GetError());
        return;
    }
    *free_port = pad;
}

void SdlInputDevices::close_pad(SDL_JoystickID instance) {
    // Holding the lock while closing keeps set_pad_vibration() on another thread from using the
    // pad as it is freed.
    std::lock_guard lock(mutex_);
    for (int port = 0; port < pad_port_count; ++port) {
        if (pads_[port] != nullptr && instance_of(pads_[port]) == instance) {
            SDL_GameControllerClose(std::exchange(pads_[port], nullptr));
            snapshot_.pads[port].reset();  // no reader sees the pad from here on
        }
    }
}

// Builds the new snapshot aside and swaps it in under the lock, so readers see either the old
// state or the new one, never a mixture.
void SdlInputDevices::refresh() {
    require_main_thread("SdlInputDevices::refresh");
    Snapshot next;
    next.focused = (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
    // Without the focus, the keys stay empty and the cursor absent, so held keys read as released;
    // pads are read either way.
    if (next.focused) {
        sample_keyboard(next);
        sample_mouse(next);
    }
    std::lock_guard lock(mutex_);
    for (int port = 0; port < pad_port_count; ++port) {
        SDL_GameController* pad = pads_[port];
        // A pad can be unplugged before its removal event arrives; its port then reads as empty
        // although it is still open.
        if (pad != nullptr && SDL_GameControllerGetAttached(pad) == SDL_TRUE) {
            next.pads[port] = read_pad(pad);
        }
    }
    // Adds the keys that are down now and were up before: with A held earlier and A and B held
    // now, only B is added. This must come before snapshot_ is replaced, or there would be nothing
    // left to compare with.
    pressed_ |= next.keys & ~snapshot_.keys;
    snapshot_ = next;
}

// Only the held keys are looked up: their layout meaning gives the virtual-key code.
void SdlInputDevices::sample_keyboard(Snapshot& snapshot) const {
    int scancode_count = 0;
    const Uint8* held = SDL_GetKeyboardState(&scancode_count);
    for (int scancode = 0; scancode < scancode_count; ++scancode) {
        if (held[scancode] == 0) {
            continue;
        }
        // A scancode names a position on the keyboard; the current layout decides which key that
        // is, and so which code it gets.
        int code = virtual_key_from_sdl(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
        if (code != 0) {
            snapshot.keys.set(code);
            if (int modifier = side_independent_modifier(code); modifier != 0) {
                snapshot.keys.set(modifier);
            }
        }
    }
}

void SdlInputDevices::sample_mouse(Snapshot& snapshot) const {
    int x = 0;
    int y = 0;
    // The position is in desktop coordinates, not relative to the window, and the buttons count
    // wherever the pointer is.
    uint32_t buttons = SDL_GetGlobalMouseState(&x, &y);
    snapshot.cursor = CursorPosition{x, y};
    for (auto [mask, code] : mouse_buttons) {
        if ((buttons & mask) != 0) {
            snapshot.keys.set(code);
        }
    }
}

bool SdlInputDevices::window_in_foreground() const {
    std::lock_guard lock(mutex_);
    return snapshot_.focused;
}

bool SdlInputDevices::key_down(int virtual_key) const {
    if (virtual_key <= 0 || virtual_key >= virtual_key_count) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return snapshot_.keys.test(static_cast<std::size_t>(virtual_key));
}

// Reading and clearing happen under one lock, so no press is lost in between. Each press goes to
// one caller only; a second reader would find the set already emptied.
KeySet SdlInputDevices::take_key_presses() {
    std::lock_guard lock(mutex_);
    return std::exchange(pressed_, KeySet{});
}

// Empty before the first refresh() and whenever the window lacked the focus at the last one.
std::optional<CursorPosition> SdlInputDevices::cursor_position() const {
    std::lock_guard lock(mutex_);
    return snapshot_.cursor;
}

// An empty result covers a port out of range, a port without a pad and a pad found detached at the
// last refresh().
std::optional<PadState> SdlInputDevices::pad_state(int port) const {
    if (port < 0 || port >= pad_port_count) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    return snapshot_.pads[port];
}

uint32_t SdlInputDevices::set_pad_vibration(int port, uint16_t left_motor, uint16_t right_motor) {
    if (port < 0 || port >= pad_port_count) {
        return vibration_not_connected;
    }
    std::lock_guard lock(mutex_);
    // Uses the open pad rather than the snapshot, so a pad opened since the last refresh() can
    // already vibrate. The lock is held through the rumble call to keep the pad from being closed
    // meanwhile.
    SDL_GameController* pad = pads_[port];
    if (pad == nullptr || SDL_GameControllerGetAttached(pad) != SDL_TRUE) {
        return vibration_not_connected;
    }
    if (SDL_GameControllerHasRumble(pad) != SDL_TRUE) {
        return vibration_ok;  // a pad without motors takes vibration and does nothing, as it would under XInput
    }
    // A duration of 0 keeps the motors at these strengths until the next call, as XInput does.
    return SDL_GameControllerRumble(pad, left_motor, right_motor, 0) == 0 ? vibration_ok : vibration_not_connected;
}

}  // namespace platform
