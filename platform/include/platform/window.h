#pragma once
// The game's window: an SDL2 window on the X11 display, with its events, its keyboard, mouse
// and game pads, and the native X11 handles a graphics API creates its surface from.
// No SDL or X11 type appears here.
//
// SDL wants its window and event calls on the main thread: creating, showing, hiding,
// resizing, draining events and destroying a window must happen there (they end the process
// otherwise, see platform/main_thread.h). The client size, the native handles, the close and
// quit requests and the input devices may be used from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/input_devices.h"

struct SDL_Window;

namespace platform {

class SdlInputDevices;
class SystemEvent;

struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const WindowSize&) const = default;
};

// A window as the X11 display knows it: the display connection (an Xlib Display*) and the
// window id. The display stays open as long as the Window that handed it out.
struct NativeWindow {
    void* display = nullptr;
    uint64_t window = 0;
};

// The client area of a native window in pixels; 0 x 0 while the window is not shown on the
// screen (hidden, or minimised by the window manager). Safe to call from any thread.
WindowSize native_client_size(const NativeWindow& window);

struct WindowPosition {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const WindowPosition&) const = default;
};

// Where the client area's top-left corner of a native window is on the screen; nothing for a
// null handle or a window the display no longer knows. Safe to call from any thread.
std::optional<WindowPosition> native_window_position(const NativeWindow& window);

// A rectangle on the screen: the client area of a window, or the bounds of a display.
struct WindowRect {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    bool operator==(const WindowRect&) const = default;
};

// The display a window is on (the one holding the window's centre, or the nearest).
struct DisplayMode {
    WindowRect bounds;          // the display's area on the screen
    uint32_t refresh_rate = 0;  // in Hz; 0 when the display does not report one
};

enum class DisplayQueryFailure {
    none,
    display_not_found,  // no display holds the window
    mode_unreadable     // the display's current mode cannot be read
};

struct DisplayQuery {
    DisplayQueryFailure failure = DisplayQueryFailure::none;
    DisplayMode mode;  // valid when failure is none
};

// Where a new window goes: where the window system puts it, or centred on the primary display.
enum class WindowPlacement {
    system_default,
    centered
};

// What the window's owner hears about, in the order it happened.
enum class WindowEventKind {
    quit,             // the application should end (request_quit, or the desktop asked)
    close_requested,  // the user or request_close asked to close the window
    resized,          // the client area has a new size (width, height)
    focus_gained,     // the window became the foreground window
    focus_lost,       // another window became the foreground window
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::quit;
    uint32_t width = 0;  // resized only
    uint32_t height = 0;

    bool operator==(const WindowEvent&) const = default;
};

class Window;

enum class WindowOpenFailure {
    none,
    no_window_system,   // the display cannot be reached, or SDL's video cannot start on it
    window_not_created  // the window system refused the window
};

struct WindowOpening {
    std::unique_ptr<Window> window;  // null on failure
    WindowOpenFailure failure = WindowOpenFailure::none;
    std::string failed_call;  // the SDL call that failed
    std::string error;        // SDL's text for it
};

class Window {
public:
    // Creates and shows a resizable window with a client area of width x height pixels.
    // Main thread.
    static WindowOpening open(const std::string& title, uint32_t width, uint32_t height,
                              WindowPlacement placement = WindowPlacement::system_default);
    // The same, reporting a failure with one "[window] ..." line on standard error and
    // returning null.
    static std::unique_ptr<Window> create(const std::string& title, uint32_t width, uint32_t height,
                                          WindowPlacement placement = WindowPlacement::system_default);

    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    NativeWindow native() const {
        return native_;
    }
    WindowSize client_size() const {
        return native_client_size(native_);
    }

    // Show, hide and set_client_size return once the display has carried them out. Main thread.
    void show();
    void hide();
    // Asks for a new client size; the window manager, when there is one, may refuse it.
    void set_client_size(uint32_t width, uint32_t height);

    // The title bar's text (UTF-8). Main thread.
    std::string title() const;

    // The client area's position and size as this window last learnt them (a change made by
    // the window manager arrives with the events). Main thread.
    WindowRect rect() const;
    // Moves and sizes the client area; the window manager, when there is one, may refuse it.
    // Main thread.
    void set_rect(const WindowRect& rect);
    // Shows or removes the title bar and frame. Main thread.
    void set_bordered(bool bordered);

    // Maximised: the window manager gives the window the whole work area. Main thread.
    bool maximized() const;
    void maximize();
    // Leaves the maximised (or minimised) state for the window's normal placement. Main thread.
    void restore();

    // The display the window is on, with its area and refresh rate. Reads what SDL knows of
    // the displays (it learns of changes on the main thread); any thread.
    DisplayQuery display() const;

    // Takes the next waiting event of this window, without waiting; none when the queue is
    // empty, after the input devices have sampled the keyboard, mouse and pads. Game pads
    // being plugged in or out are handled here and not returned; events of other windows are
    // dropped. Main thread.
    std::optional<WindowEvent> next_event();

    // Queue a close_requested or a quit event for the owner's next drain. Any thread.
    void request_close();
    void request_quit();

    // The keyboard, mouse and pads as they were at the end of the last drain of events, and
    // the pads' vibration.
    InputDevices& input();

private:
    friend class SystemEvent;           // tells this window's events apart by its id
    friend class ImGuiPlatformBinding;  // initialises ImGui's SDL2 backend on the window

    Window(SDL_Window* window, NativeWindow native);

    SDL_Window* window_ = nullptr;
    uint32_t id_ = 0;
    NativeWindow native_;
    std::unique_ptr<SdlInputDevices> input_;
};

}  // namespace platform
