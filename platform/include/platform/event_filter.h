#pragma once
// Seeing the window system's events before any window does, and dropping some of them: a
// filter chained in front of whatever filter the process had installed before (SDL keeps one
// filter for the whole process). No SDL type appears here.
//
// A filter runs on the thread that queues the event: the thread that drains a window's events
// (the main thread) for the desktop's events, and any thread that queues a request
// (Window::request_close, request_quit).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/window.h"

namespace platform {

// One event as SDL is about to queue it. Valid only during the filter call that receives it.
class SystemEvent {
public:
    explicit SystemEvent(const void* sdl_event) : event_(sdl_event) {}

    // SDL's number for the kind of event: 0x300 key down, 0x301 key up, 0x400 mouse motion,
    // 0x401 button down, 0x402 button up, 0x403 wheel, ...
    uint32_t type() const;

    // The key's scan code (USB usage numbers: F1 is 58) when a key was pressed.
    std::optional<uint32_t> key_down_scancode() const;
    // What the event means to `window`'s owner (as Window::next_event would return it), when
    // it is a close request, resize or focus change of that window.
    std::optional<WindowEvent> window_event_of(const Window& window) const;

private:
    friend class ImGuiPlatformBinding;  // hands the event to ImGui's SDL2 backend
    const void* sdl_event() const {
        return event_;
    }

    const void* event_;
};

class EventFilter {
public:
    // true: the event is consumed and dropped; false: it goes on.
    using Consumer = std::function<bool(const SystemEvent&)>;

    // Installs a filter that offers every event to `consume` first; an event it does not
    // consume gets the answer of the filter installed before (kept when there was none).
    // SDL discards the events waiting in its queue when a filter is installed.
    static std::unique_ptr<EventFilter> install(Consumer consume);

    // The filter stays in SDL's chain for the rest of the process (a filter installed later
    // may call it as its earlier one), but from now on it only passes events on: `consume`
    // is not called again once the destructor has returned.
    ~EventFilter();
    EventFilter(const EventFilter&) = delete;
    EventFilter& operator=(const EventFilter&) = delete;

    struct Link;

private:
    explicit EventFilter(Link* link) : link_(link) {}

    Link* link_;  // lives for the rest of the process (see the destructor)
};

}  // namespace platform
