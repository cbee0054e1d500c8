#pragma once
// The game's window: an SDL2 window on the X11 display. This is the seed of the window layer;
// for now it offers what a GPU swap chain needs: a window of a given client size, the size of
// its client area, and the native X11 handles a graphics API creates its surface from.
// No SDL or X11 type appears here.
#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace platform {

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

class Window {
public:
    // Creates a window with a client area of width x height pixels and shows it. Null, after
    // one "[window] ..." line on standard error, when there is no X11 display or SDL cannot
    // create the window.
    static std::unique_ptr<Window> create(const std::string& title, uint32_t width, uint32_t height);

    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    NativeWindow native() const { return native_; }
    WindowSize client_size() const { return native_client_size(native_); }

    // Show and hide return once the display has carried them out.
    void show();
    void hide();
    // Asks for a new client size; the window manager, when there is one, may refuse it.
    void set_client_size(uint32_t width, uint32_t height);

private:
    Window(SDL_Window* window, NativeWindow native) : window_(window), native_(native) {}

    SDL_Window* window_ = nullptr;
    NativeWindow native_;
};

}  // namespace platform
