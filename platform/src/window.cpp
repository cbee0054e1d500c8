#include "platform/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace platform {
namespace {

// The swap chain and the native handles need X11, so SDL is kept off other video drivers.
bool start_video() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void report_failure(const char* what) { std::fprintf(stderr, "[window] %s: %s\n", what, SDL_GetError()); }

}  // namespace

WindowSize native_client_size(const NativeWindow& window) {
    if (window.display == nullptr || window.window == 0) {
        return {};
    }
    // libX11 makes every display connection thread-safe, so the query may run on the thread
    // that presents while the window's owner handles its events.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(static_cast<Display*>(window.display), static_cast<::Window>(window.window),
                             &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return {};
    }
    return {static_cast<uint32_t>(attributes.width), static_cast<uint32_t>(attributes.height)};
}

std::unique_ptr<Window> Window::create(const std::string& title, uint32_t width, uint32_t height) {
    if (!start_video()) {
        report_failure("Unable to start the video subsystem");
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          static_cast<int>(width), static_cast<int>(height), SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        report_failure("Unable to create the window");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        report_failure("The window is not an X11 window");
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    NativeWindow native{info.info.x11.display, static_cast<uint64_t>(info.info.x11.window)};
    return std::unique_ptr<Window>(new Window(window, native));
}

Window::~Window() {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::show() {
    SDL_ShowWindow(window_);
    XSync(static_cast<Display*>(native_.display), False);
}

void Window::hide() {
    SDL_HideWindow(window_);
    XSync(static_cast<Display*>(native_.display), False);
}

void Window::set_client_size(uint32_t width, uint32_t height) {
    SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
    XSync(static_cast<Display*>(native_.display), False);
}

}  // namespace platform
