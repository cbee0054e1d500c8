// The event table and raising an event.
#include <cstdio>
#include <vector>

#include "osrt/errors.h"
#include "recomp/mods/mod_events.h"

namespace recomp::mods {
namespace {

// Indexed by event; each element holds that event's callbacks in the order they run.
std::vector<EventCallbacks> event_table;

[[noreturn]] void report_event_out_of_bounds(uint32_t event_index) {
    std::printf("Event %u triggered, but only %zu events have been registered!\n", event_index, event_table.size());
    osrt::show_error_message("Encountered an error with loaded mods: event index out of bounds");
    osrt::quick_exit_with_location("tools/Velmhost/dovoviroz/src/mod_events", __LINE__, "recomp_trigger_event", 1);
}

}  // namespace

// Every callback starts from the registers the event was raised with, and the caller gets them
// back unchanged, since ctx is restored after each call, the last one included. What callbacks
// write to rdram stays.
void recomp_trigger_event(uint8_t* rdram, recomp_context* ctx, uint32_t event_index) {
    if (event_index >= event_table.size()) {
        report_event_out_of_bounds(event_index);
    }
    // The copy lives in this call, so nested and concurrent events need nothing shared.
    const recomp_context raised = *ctx;
    for (const ModCallback& callback : event_table[event_index]) {
        call_mod_function(callback.function, rdram, ctx);
        *ctx = raised;
    }
}

// event_index must be below the count last given to resize_event_callbacks, because the element is
// indexed directly.
void add_event_callback(std::size_t event_index, uint64_t mod_index, const ModFunctionRef& function) {
    event_table[event_index].push_back({mod_index, function});
}

void resize_event_callbacks(std::size_t count) {
    event_table.resize(count);
}

void clear_event_callbacks() {
    event_table.clear();
}

std::size_t event_count() {
    return event_table.size();
}

// Callbacks added after this run last, whatever their mod's place in the order, until it is called
// again.
void sort_event_callbacks(ModSupport& manager) {
    for (EventCallbacks& callbacks : event_table) {
        sort_by_mod_order(callbacks, manager, ModOrderDirection::ascending);
    }
}

}  // namespace recomp::mods
