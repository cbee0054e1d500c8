// One-shot messages tied to a display list and a stage of its graphics task. The system
// registers none itself; they are part of the runtime's interface.
#include <mutex>
#include <vector>

#include "osrt/event_threads.h"
#include "osrt/message_queues.h"

namespace osrt {
namespace {

struct DisplayListEvent {
    uint32_t queue;
    uint32_t message;
    uint32_t display_list;
    uint32_t stage;
};

struct DisplayListEvents {
    std::mutex mutex;
    std::vector<DisplayListEvent> registered;  // under mutex
};

DisplayListEvents& display_list_events() {
    // Never destroyed: the Gfx Thread may fire events until the process ends.
    static DisplayListEvents& instance = *new DisplayListEvents;
    return instance;
}

}  // namespace

void register_display_list_event(uint32_t queue, uint32_t message, uint32_t display_list, uint32_t stage) {
    DisplayListEvents& events = display_list_events();
    std::lock_guard lock(events.mutex);
    events.registered.push_back({queue, message, display_list, stage});
}

void fire_display_list_events(uint32_t display_list, uint32_t stage) {
    DisplayListEvents& events = display_list_events();
    std::lock_guard lock(events.mutex);
    std::vector<DisplayListEvent> waiting;
    for (const DisplayListEvent& event : events.registered) {
        if (event.display_list == display_list && event.stage == stage) {
            post_external_message(event.queue, event.message, false, MessageKind::signal_processor);
        } else {
            waiting.push_back(event);
        }
    }
    events.registered.swap(waiting);
}

}  // namespace osrt
