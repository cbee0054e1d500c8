#pragma once
// The keyboard, mouse and game pads as the host reads them, in the terms of the interfaces the
// host was written against: Windows virtual-key codes for keys and mouse buttons, screen
// coordinates for the cursor, XInput's pad layout, ranges and result codes. The game window
// supplies the real devices (platform/window.h); tests supply their own.
#include <bitset>
#include <cstdint>
#include <optional>

namespace platform {

inline constexpr int pad_port_count = 4;

// Pad buttons in XInput's bit layout.
namespace pad_button {
inline constexpr uint16_t dpad_up = 0x0001;
inline constexpr uint16_t dpad_down = 0x0002;
inline constexpr uint16_t dpad_left = 0x0004;
inline constexpr uint16_t dpad_right = 0x0008;
inline constexpr uint16_t start = 0x0010;
inline constexpr uint16_t back = 0x0020;
inline constexpr uint16_t left_thumb = 0x0040;
inline constexpr uint16_t right_thumb = 0x0080;
inline constexpr uint16_t left_shoulder = 0x0100;
inline constexpr uint16_t right_shoulder = 0x0200;
inline constexpr uint16_t a = 0x1000;
inline constexpr uint16_t b = 0x2000;
inline constexpr uint16_t x = 0x4000;
inline constexpr uint16_t y = 0x8000;
}  // namespace pad_button

// One pad in XInput's layout and ranges: triggers 0..255; sticks -32768..32767, right and up
// positive.
struct PadState {
    uint16_t buttons = 0;
    uint8_t left_trigger = 0;
    uint8_t right_trigger = 0;
    int16_t thumb_lx = 0;
    int16_t thumb_ly = 0;
    int16_t thumb_rx = 0;
    int16_t thumb_ry = 0;

    bool operator==(const PadState&) const = default;
};

struct CursorPosition {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const CursorPosition&) const = default;
};

// Results of set_pad_vibration, with XInput's codes (the host logs them as XInput results).
inline constexpr uint32_t vibration_ok = 0;
inline constexpr uint32_t vibration_not_connected = 1167;

// Windows virtual-key codes with a meaning of their own here (bindings carry any code 1..255).
namespace virtual_key {
inline constexpr int left_button = 0x01;
inline constexpr int right_button = 0x02;
inline constexpr int middle_button = 0x04;
inline constexpr int x_button_1 = 0x05;
inline constexpr int x_button_2 = 0x06;
inline constexpr int escape = 0x1B;
}  // namespace virtual_key

// Keys and mouse buttons by virtual-key code (0..255).
inline constexpr int virtual_key_count = 256;
using KeySet = std::bitset<virtual_key_count>;

// Every call is safe from any thread.
class InputDevices {
public:
    virtual ~InputDevices() = default;

    // Whether the game window is the foreground window (it has the keyboard focus).
    virtual bool window_in_foreground() const = 0;
    // Whether the key or mouse button with this virtual-key code is held (false outside 1..255).
    virtual bool key_down(int virtual_key) const = 0;
    // The keys and mouse buttons that went down since the last call, whether or not they are
    // still held, so that a tap shorter than the time between two reads is not lost: a press
    // and release between two calls count as one press. Meant for one reader (the input poll).
    virtual KeySet take_key_presses() = 0;
    // The mouse cursor in screen coordinates; none when it cannot be read.
    virtual std::optional<CursorPosition> cursor_position() const = 0;
    // The pad on port 0..3; none when no pad answers there.
    virtual std::optional<PadState> pad_state(int port) const = 0;
    // Sets the low-frequency (left) and high-frequency (right) motor of the pad on a port until
    // the next call; vibration_ok or an error code (vibration_not_connected when no pad takes it).
    virtual uint32_t set_pad_vibration(int port, uint16_t left_motor, uint16_t right_motor) = 0;
};

}  // namespace platform
