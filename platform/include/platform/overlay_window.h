#pragma once
// A window that shows a picture over another window's client area and never takes anything
// from it: borderless, kept above its owner (transient for it), never given the keyboard focus,
// and with an empty input shape, so every click goes through to the windows below. The window
// system keeps the picture and repaints it itself, as it does for a window's background.
//
// It has a display connection of its own, so it may be used from any thread; the calls lock
// the window, one at a time. No X11 type appears here.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/window.h"

namespace platform {

class OverlayWindow;

// What stopped an overlay from being made.
enum class OverlayFailure {
    none,
    display_unsuitable,  // the display cannot be reached, or lacks a 24-bit true-colour visual or
                         // input shapes
    window_refused       // the display refused the window
};

struct OverlayOpening {
    std::unique_ptr<OverlayWindow> window;  // null on failure
    OverlayFailure failure = OverlayFailure::none;
    // The X protocol error code of the refused request, or the system's errno when the display
    // could not be reached.
    unsigned long error = 0;
};

class OverlayWindow {
public:
    // Makes the overlay, hidden, 1 x 1 at (0, 0), owned by `owner`.
    static OverlayOpening create(const NativeWindow& owner);

    ~OverlayWindow();
    OverlayWindow(const OverlayWindow&) = delete;
    OverlayWindow& operator=(const OverlayWindow&) = delete;

    // Gives the overlay `pixels` (width x height, 32-bit blue, green, red and an ignored fourth
    // byte, top row first) as its picture, with its top-left corner at `position` on the screen.
    // Returns 0, or the X protocol error code of the first request the display refused.
    unsigned long update(WindowPosition position, uint32_t width, uint32_t height, std::span<const uint32_t> pixels);

    // Shows the overlay above every other window, without giving it the focus; returns once the
    // display has carried it out.
    void show();
    // Hides the overlay; returns once the display has carried it out.
    void hide();

    // The overlay's own X window on its own connection.
    NativeWindow native() const;

private:
    struct Resources;
    explicit OverlayWindow(std::unique_ptr<Resources> resources);

    std::unique_ptr<Resources> resources_;
};

}  // namespace platform
