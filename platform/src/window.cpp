/*
 * Opens SDL windows on X11 and turns SDL's event queue into events for the window's owner.
 * Window::open starts the video subsystem, creates the window and reads its X11 handles, undoing
 * the earlier steps when a later one fails; the destructor undoes them all. next_event drains the
 * queue, returning what concerns the owner and feeding the rest to the input devices.
 * request_close and request_quit only queue events, which come back through next_event. The
 * native_ functions ask the X server directly and need just the handles.
 */
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "platform/main_thread.h"
#include "sdl_input_devices.h"
#include "window_events.h"

namespace platform {
namespace {

// The swap chain and the native handles need X11, so SDL is kept off other video drivers.
bool start_video() {
    // The hint has to be set before the subsystem starts, because SDL picks its video driver at
    // that point.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Reads SDL's current error text, so it must run before any cleanup call that could replace that
// text.
WindowOpening failed_opening(WindowOpenFailure failure, const char* call) {
    WindowOpening opening;
    opening.failure = failure;
    opening.failed_call = call;
    opening.error = SDL_GetError();
    return opening;
}

// SDL's event queue takes pushes from any thread.
void push_event(const SDL_Event& event) {
    // SDL_PushEvent takes a non-const pointer and writes the timestamp into the event, hence the
    // copy. Only a negative result is an error; 0 means an event filter dropped it.
    SDL_Event copy = event;
    if (SDL_PushEvent(&copy) < 0) {
        std::fprintf(stderr, "[window] an event could not be queued: %s\n", SDL_GetError());
    }
}

}  // namespace

// An empty result tells next_event to hand the event to the input devices instead.
std::optional<WindowEvent> owner_event(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return WindowEvent{WindowEventKind::close_requested};
        // SDL sends SIZE_CHANGED for resizes made by the program as well as by the user, whereas
        // RESIZED covers only the latter. data1 and data2 hold the new width and height.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return WindowEvent{WindowEventKind::resized, static_cast<uint32_t>(event.data1),
                               static_cast<uint32_t>(event.data2)};
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            return WindowEvent{WindowEventKind::focus_gained};
        case SDL_WINDOWEVENT_FOCUS_LOST:
            return WindowEvent{WindowEventKind::focus_lost};
        default:
            return std::nullopt;
    }
}

WindowSize native_client_size(const NativeWindow& window) {
    if (window.display == nullptr || window.window == 0) {
        return {};
    }
    // libX11 makes every display connection thread-safe, so the query may run on the thread
    // that presents while the window's owner handles its events.
    XWindowAttributes attributes;
    // A window that is unmapped, or has an unmapped ancestor, is not viewable and reports the same
    // empty size as a failed query.
    if (XGetWindowAttributes(static_cast<Display*>(window.display), static_cast<::Window>(window.window),
                             &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return {};
    }
    return {static_cast<uint32_t>(attributes.width), static_cast<uint32_t>(attributes.height)};
}

std::optional<WindowPosition> native_window_position(const NativeWindow& window) {
    if (window.display == nullptr || window.window == 0) {
        return std::nullopt;
    }
    // Thread-safe like native_client_size. The root window's coordinates are the screen's.
    Display* display = static_cast<Display*>(window.display);
    ::Window native = static_cast<::Window>(window.window);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, native, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    ::Window child = 0;
    // The x and y in the attributes are relative to the parent, which is often a window manager's
    // frame. Translating the window's own (0, 0) to the root gives the client area's screen
    // position instead.
    if (XTranslateCoordinates(display, native, attributes.root, 0, 0, &x, &y, &child) == 0) {
        return std::nullopt;
    }
    return WindowPosition{x, y};
}

// Each successful start_video must be matched by one SDL_QuitSubSystem: the failure paths below do
// it themselves, and after success the destructor does.
WindowOpening Window::open(const std::string& title, uint32_t width, uint32_t height, WindowPlacement placement) {
    require_main_thread("Window::open");
    if (!start_video()) {
        return failed_opening(WindowOpenFailure::no_window_system, "SDL_InitSubSystem");
    }
    int position = placement == WindowPlacement::centered ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    SDL_Window* window = SDL_CreateWindow(title.c_str(), position, position, static_cast<int>(width),
                                          static_cast<int>(height), SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        // The failure is recorded before the cleanup so that the error text still belongs to the
        // failed call.
        WindowOpening failed = failed_opening(WindowOpenFailure::window_not_created, "SDL_CreateWindow");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return failed;
    }
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version field to learn which structure layout the caller was
    // built with, so it must be filled in first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        WindowOpening failed = failed_opening(WindowOpenFailure::window_not_created, "SDL_GetWindowWMInfo");
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return failed;
    }
    NativeWindow native{info.info.x11.display, static_cast<uint64_t>(info.info.x11.window)};
    WindowOpening opening;
    // From here the Window owns the SDL window and the subsystem reference.
    opening.window = std::unique_ptr<Window>(new Window(window, native));
    return opening;
}

std::unique_ptr<Window> Window::create(const std::string& title, uint32_t width, uint32_t height,
                                       WindowPlacement placement) {
    WindowOpening opening = open(title, width, height, placement);
    if (opening.window == nullptr) {
        std::fprintf(stderr, "[window] %s failed (%s)\n", opening.failed_call.c_str(), opening.error.c_str());
    }
    // The explicit move is needed because a member of a local object is not moved implicitly on
    // return. The pointer is null after a failure.
    return std::move(opening.window);
}

Window::Window(SDL_Window* window, NativeWindow native)
    : window_(window),
      id_(SDL_GetWindowID(window)),
      native_(native),
      input_(std::make_unique<SdlInputDevices>(window)) {}

Window::~Window() {
    require_main_thread("Window::~Window");
    // The input devices were built on window_, so they go before it is destroyed.
    input_.reset();
    SDL_DestroyWindow(window_);
    // SDL counts subsystem starts, so video keeps running while another window still holds a
    // reference.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::show() {
    require_main_thread("Window::show");
    SDL_ShowWindow(window_);
    // XSync sends the buffered requests and waits until the X server has processed them; False
    // keeps the events already queued. The window manager may still act on them later.
    XSync(static_cast<Display*>(native_.display), False);
}

void Window::hide() {
    require_main_thread("Window::hide");
    SDL_HideWindow(window_);
    XSync(static_cast<Display*>(native_.display), False);
}

void Window::set_client_size(uint32_t width, uint32_t height) {
    require_main_thread("Window::set_client_size");
    SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
    XSync(static_cast<Display*>(native_.display), False);
}

std::string Window::title() const {
    require_main_thread("Window::title");
    return SDL_GetWindowTitle(window_);
}

WindowRect Window::rect() const {
    require_main_thread("Window::rect");
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    return {x, y, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

void Window::set_rect(const WindowRect& rect) {
    require_main_thread("Window::set_rect");
    // Position and size are separate requests; the single XSync below covers both.
    SDL_SetWindowPosition(window_, rect.x, rect.y);
    SDL_SetWindowSize(window_, static_cast<int>(rect.width), static_cast<int>(rect.height));
    XSync(static_cast<Display*>(native_.display), False);
}

void Window::set_bordered(bool bordered) {
    require_main_thread("Window::set_bordered");
    SDL_SetWindowBordered(window_, bordered ? SDL_TRUE : SDL_FALSE);
    XSync(static_cast<Display*>(native_.display), False);
}

bool Window::maximized() const {
    require_main_thread("Window::maximized");
    // Reads the state SDL has recorded, without asking the X server.
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
}

void Window::maximize() {
    require_main_thread("Window::maximize");
    SDL_MaximizeWindow(window_);
    XSync(static_cast<Display*>(native_.display), False);
}

void Window::restore() {
    require_main_thread("Window::restore");
    SDL_RestoreWindow(window_);
    XSync(static_cast<Display*>(native_.display), False);
}

// A failure leaves query.mode at its defaults, so callers check query.failure first.
DisplayQuery Window::display() const {
    DisplayQuery query;
    int index = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect bounds;
    if (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0) {
        query.failure = DisplayQueryFailure::display_not_found;
        return query;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) {
        query.failure = DisplayQueryFailure::mode_unreadable;
        return query;
    }
    query.mode.bounds = {bounds.x, bounds.y, static_cast<uint32_t>(bounds.w), static_cast<uint32_t>(bounds.h)};
    // SDL reports 0 for an unspecified refresh rate, and that 0 is passed on.
    query.mode.refresh_rate = mode.refresh_rate > 0 ? static_cast<uint32_t>(mode.refresh_rate) : 0;
    return query;
}

// Returns at most one owner event per call, so the owner calls it until the result is empty. With
// a key press, a resize and a mouse move queued, the first call handles the key and returns the
// resize; the second handles the mouse move, refreshes the input devices and returns nothing.
std::optional<WindowEvent> Window::next_event() {
    require_main_thread("Window::next_event");
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            return WindowEvent{WindowEventKind::quit};
        }
        if (event.type == SDL_WINDOWEVENT && event.window.windowID == id_) {
            // An event returned here does not go through input_->handle_event; other window events
            // do.
            if (std::optional<WindowEvent> owner = owner_event(event.window)) {
                return owner;
            }
        }
        input_->handle_event(event);
    }
    // Reached only once the queue is empty, so a caller that stops polling early also skips the
    // refresh.
    input_->refresh();
    return std::nullopt;
}

void Window::request_close() {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    // next_event compares this ID with id_, so the request reaches only this window's owner.
    // Nothing is closed here.
    event.window.windowID = id_;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    push_event(event);
}

void Window::request_quit() {
    SDL_Event event{};
    // A quit event carries no window ID, so it is returned by whichever window polls it first.
    event.type = SDL_QUIT;
    push_event(event);
}

InputDevices& Window::input() {
    return *input_;
}

}  // namespace platform
