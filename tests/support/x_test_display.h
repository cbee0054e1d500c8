#pragma once
// Keys, focus and pixels of windows on the test's X display, as the X server would deliver
// them to a program: a test finds a window (its own, or a child program's by its title), gives
// it the input focus, sends it key presses and releases with XSendEvent (the display has no
// other input device) and reads what the screen shows in it. No Xlib type appears here, so
// test files keep Xlib's macros out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// An X window id.
using XWindowId = unsigned long;

struct XPixel {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// A rectangle of a window as the screen shows it, row by row.
struct XPixels {
    int width = 0;
    int height = 0;
    std::vector<XPixel> pixels;

    const XPixel& at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * width + x];
    }
};

class XTestDisplay {
public:
    // A connection of its own to the display in DISPLAY; null when there is none.
    static std::unique_ptr<XTestDisplay> open();
    // Borrows a connection the caller keeps open (a window's own, so that its events are
    // ordered with the window's requests).
    static std::unique_ptr<XTestDisplay> borrow(void* display);
    ~XTestDisplay();
    XTestDisplay(const XTestDisplay&) = delete;
    XTestDisplay& operator=(const XTestDisplay&) = delete;

    // The first window below the root, searched depth-first, whose name is `title`.
    std::optional<XWindowId> find_window(const std::string& title) const;
    // Gives the input focus to `window` (0: to no window; the root's pointer focus is
    // XWindowId(1), X's PointerRoot).
    void focus(XWindowId window) const;
    // A key press or release of the key whose X key-symbol name is `key` ("Escape", "F12",
    // "Down", "space", "w", "Shift_L"), sent to `window`.
    void send_key(XWindowId window, const std::string& key, bool press) const;
    // The rectangle at (x, y) of `window` as the screen shows it; none when it cannot be read.
    std::optional<XPixels> capture(XWindowId window, int x, int y, int width, int height) const;
    // The window that has the input focus (0: none; XWindowId(1): PointerRoot).
    XWindowId focused_window() const;
    // Moves the pointer to (x, y) of the screen and answers the top-level window a click there
    // would go to (the root's child under the pointer; 0 when it is over the bare root).
    XWindowId window_under_pointer(int x, int y) const;
    // Whether `window` is mapped and all its ancestors are (shown on the screen).
    bool viewable(XWindowId window) const;
    // Destroys `window`, whichever program made it.
    void destroy(XWindowId window) const;

private:
    XTestDisplay(void* display, bool owned);

    void* display_;
    bool owned_;
};

}  // namespace test_support
