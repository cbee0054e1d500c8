#include "platform/event_filter.h"

#include <SDL2/SDL.h>

#include <deque>
#include <mutex>
#include <utility>

#include "window_events.h"

namespace platform {

// The filter's state as SDL's user data.
struct EventFilter::Link {
    // Recursive: a consumer may queue an event, which runs the filter again on its thread.
    std::recursive_mutex mutex;
    Consumer consume;  // empty once the owner is gone
    SDL_EventFilter earlier = nullptr;
    void* earlier_data = nullptr;
};

namespace {

// A new filter state. States are never freed: SDL, or a filter installed after one, may hold
// its address for the rest of the process (also while the process exits, so the list itself
// is never destroyed either).
EventFilter::Link& new_link() {
    static std::mutex mutex;
    static auto* links = new std::deque<EventFilter::Link>();
    std::lock_guard lock(mutex);
    return links->emplace_back();
}

// SDL's filter: 0 drops the event, 1 keeps it.
int filter_event(void* data, SDL_Event* event) {
    auto* link = static_cast<EventFilter::Link*>(data);
    {
        std::lock_guard lock(link->mutex);
        if (link->consume && link->consume(SystemEvent(event))) {
            return 0;
        }
    }
    return link->earlier != nullptr ? link->earlier(link->earlier_data, event) : 1;
}

}  // namespace

uint32_t SystemEvent::type() const {
    return static_cast<const SDL_Event*>(event_)->type;
}

std::optional<uint32_t> SystemEvent::key_down_scancode() const {
    const auto* event = static_cast<const SDL_Event*>(event_);
    if (event->type != SDL_KEYDOWN) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(event->key.keysym.scancode);
}

std::optional<WindowEvent> SystemEvent::window_event_of(const Window& window) const {
    const auto* event = static_cast<const SDL_Event*>(event_);
    if (event->type != SDL_WINDOWEVENT || event->window.windowID != window.id_) {
        return std::nullopt;
    }
    return owner_event(event->window);
}

std::unique_ptr<EventFilter> EventFilter::install(Consumer consume) {
    Link& link = new_link();
    link.consume = std::move(consume);
    if (SDL_GetEventFilter(&link.earlier, &link.earlier_data) != SDL_TRUE) {
        link.earlier = nullptr;
        link.earlier_data = nullptr;
    }
    SDL_SetEventFilter(filter_event, &link);
    return std::unique_ptr<EventFilter>(new EventFilter(&link));
}

EventFilter::~EventFilter() {
    std::lock_guard lock(link_->mutex);
    link_->consume = nullptr;
}

}  // namespace platform
