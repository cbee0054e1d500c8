#pragma once
// The game window's keyboard, mouse and game pads over SDL. SDL's keyboard map, mouse query
// and controller opening belong to the main thread, so the main thread samples everything into
// a snapshot after each drain of the window's events, and the readers (console threads among
// them) only copy from the snapshot. Vibration goes straight to SDL, which locks its
// controllers itself, from any thread.
#include <SDL2/SDL.h>

#include <array>
#include <bitset>
#include <mutex>

#include "platform/input_devices.h"

namespace platform {

class SdlInputDevices final : public InputDevices {
public:
    // Starts SDL's game-controller support (the pads are absent when it cannot start). Main thread.
    explicit SdlInputDevices(SDL_Window* window);
    ~SdlInputDevices() override;
    SdlInputDevices(const SdlInputDevices&) = delete;
    SdlInputDevices& operator=(const SdlInputDevices&) = delete;

    // Main thread: opens a pad that was plugged in on the first free port, closes one that was
    // unplugged, and keeps every key or mouse button that went down until take_key_presses.
    // Other events are left alone.
    void handle_event(const SDL_Event& event);
    // Main thread: samples the focus, the keys, the mouse and the pads into the snapshot; a key
    // held now that was not at the last sample is kept as pressed too (its event may have gone
    // to the overlay or the inspector instead).
    void refresh();

    bool window_in_foreground() const override;
    bool key_down(int virtual_key) const override;
    KeySet take_key_presses() override;
    std::optional<CursorPosition> cursor_position() const override;
    std::optional<PadState> pad_state(int port) const override;
    uint32_t set_pad_vibration(int port, uint16_t left_motor, uint16_t right_motor) override;

private:
    struct Snapshot {
        bool focused = false;
        KeySet keys;  // held keys and mouse buttons
        std::optional<CursorPosition> cursor;
        std::array<std::optional<PadState>, pad_port_count> pads;
    };

    void note_press(int virtual_key);
    void open_pad(int device_index);
    void close_pad(SDL_JoystickID instance);
    void sample_keyboard(Snapshot& snapshot) const;
    void sample_mouse(Snapshot& snapshot) const;

    SDL_Window* window_;
    bool controllers_started_ = false;
    // Guards the snapshot and the open pads (the main thread opens and closes pads while other
    // threads vibrate them). Taken before SDL's own controller lock, never after it.
    mutable std::mutex mutex_;
    Snapshot snapshot_;
    KeySet pressed_;  // went down since the last take_key_presses
    std::array<SDL_GameController*, pad_port_count> pads_{};
};

}  // namespace platform
