#include "ulvo/application_window.h"

#include <cstdio>

#include "platform/event_filter.h"

namespace Ulvo {

ApplicationWindow::ApplicationWindow() = default;

ApplicationWindow::~ApplicationWindow() = default;

void ApplicationWindow::setup(const std::string& title, Listener* listener) {
    ownWindow = platform::Window::create(title, OwnWindowWidth, OwnWindowHeight, platform::WindowPlacement::centered);
    handle = ownWindow.get();
    sdlWindow = handle;
    this->listener = listener;
}

void ApplicationWindow::setupFromHandle(platform::Window* window, Listener* listener) {
    handle = window;
    this->listener = listener;
    if (!listener->usesEventFilters() || sdlWindow != nullptr) {
        return;
    }
    // The host's window is an SDL window too, so its events can be filtered.
    sdlWindow = window;
}

void ApplicationWindow::installSdlEventFilter() {
    if (eventFilter != nullptr || sdlWindow == nullptr || listener == nullptr || !listener->usesEventFilters()) {
        return;
    }
    eventFilter = platform::EventFilter::install([listener = listener](const platform::SystemEvent& event) {
        return listener->sdlEventFilter(event);
    });
}

void ApplicationWindow::setFullScreen(bool fullScreen) {
    if (fullScreen == this->fullScreen) {
        return;
    }
    if (handle != nullptr) {
        platform::Window& window = *handle;
        if (fullScreen) {
            wasMaximized = window.maximized();
            windowedRect = window.rect();
            platform::DisplayQuery display = window.display();
            // A window manager keeps a maximised window's size; the normal window can cover
            // the display.
            if (wasMaximized) {
                window.restore();
            }
            window.set_bordered(false);
            if (display.failure == platform::DisplayQueryFailure::none) {
                window.set_rect(display.mode.bounds);
            }
        } else {
            window.set_bordered(true);
            if (wasMaximized) {
                window.maximize();
            } else {
                window.set_rect(windowedRect);
            }
        }
    }
    this->fullScreen = fullScreen;
}

void ApplicationWindow::detectRefreshRate() {
    platform::DisplayQuery display;
    display.failure = platform::DisplayQueryFailure::display_not_found;
    if (handle != nullptr) {
        display = handle->display();
    }
    if (std::optional<uint32_t> rate = refreshRateOf(display)) {
        refreshRate.store(*rate);
    }
}

std::optional<uint32_t> ApplicationWindow::refreshRateOf(const platform::DisplayQuery& display) {
    switch (display.failure) {
        case platform::DisplayQueryFailure::display_not_found:
            std::fputs("GetMonitorInfo failed.\n", stderr);
            return std::nullopt;
        case platform::DisplayQueryFailure::mode_unreadable:
            std::fputs("EnumDisplaySettings failed.\n", stderr);
            return std::nullopt;
        case platform::DisplayQueryFailure::none:
            break;
    }
    // A mode read without a rate is no failure: a virtual X server (Xvfb) has none to give,
    // and nothing better than the rate known so far can be had from it.
    if (display.mode.refresh_rate == 0) {
        return std::nullopt;
    }
    return reportedRefreshRate(display.mode.refresh_rate);
}

uint32_t ApplicationWindow::reportedRefreshRate(uint32_t displayFrequency) {
    // Displays that run at 59.94 Hz and the like are listed one below the rate they stand for.
    return displayFrequency % 10 == 9 ? displayFrequency + 1 : displayFrequency;
}

bool ApplicationWindow::detectWindowMoved() {
    if (handle == nullptr) {
        return false;
    }
    std::optional<platform::WindowPosition> position = platform::native_window_position(handle->native());
    if (!position || (position->x == lastX && position->y == lastY)) {
        return false;
    }
    lastX = position->x;
    lastY = position->y;
    return true;
}

}  // namespace Ulvo
