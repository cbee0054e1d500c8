/*
 * Keeps one queue and message per known event and posts that message when the event is sent.
 * set_event_message fills the registry; the send functions look up the entry and pass it to
 * post_external_message with the kind that selects its requeue flag. Lookup and posting happen
 * under one mutex.
 */
#include "osrt/events.h"

#include "osrt/message_queues.h"

namespace osrt {
namespace {

// Guarded by events_mutex().
struct EventRegistry {
    EventMessage signal_processor;
    EventMessage serial_interface;
    EventMessage audio;
    EventMessage display_processor;
};

EventRegistry registry;

EventMessage* registration_of(uint32_t event) {
    switch (event) {
        case event_signal_processor:
            return &registry.signal_processor;
        case event_serial_interface:
            return &registry.serial_interface;
        case event_audio:
            return &registry.audio;
        case event_display_processor:
            return &registry.display_processor;
        default:
            return nullptr;
    }
}

// A queue of 0 counts as unregistered, and the event is dropped. Because posting happens under the
// mutex, no send here still uses the old queue once set_event_message has returned.
void send_event_message(uint32_t event, MessageKind kind) {
    std::lock_guard guard(events_mutex());
    EventMessage registered = registered_event_message(event);
    if (registered.queue != 0) {
        post_external_message(registered.queue, registered.message, false, kind);
    }
}

}  // namespace

std::mutex& events_mutex() {
    static std::mutex mutex;
    return mutex;
}

void set_event_message(uint32_t event, uint32_t queue, uint32_t message) {
    std::lock_guard guard(events_mutex());
    if (EventMessage* registration = registration_of(event)) {
        *registration = {queue, message};
    }
}

// Takes no lock itself: the caller must hold events_mutex(), as send_event_message does. Locking
// here would deadlock that caller.
EventMessage registered_event_message(uint32_t event) {
    const EventMessage* registration = registration_of(event);
    return registration != nullptr ? *registration : EventMessage{};
}

void send_sp_message() {
    send_event_message(event_signal_processor, MessageKind::signal_processor);
}

// Read under the mutex like the others: the registration may change on another thread.
void send_si_message() {
    send_event_message(event_serial_interface, MessageKind::serial_interface);
}

void send_dp_message() {
    send_event_message(event_display_processor, MessageKind::display_processor);
}

}  // namespace osrt
