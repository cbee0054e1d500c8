#pragma once
// The registry of the queues that receive the console's hardware event messages, and the
// posting of those messages from host threads.
#include <cstdint>
#include <mutex>

namespace osrt {

// Event numbers of the console's set-event call that the runtime keeps.
inline constexpr uint32_t event_signal_processor = 4;
inline constexpr uint32_t event_serial_interface = 5;
inline constexpr uint32_t event_audio = 6;
inline constexpr uint32_t event_display_processor = 9;

// A registered (queue, message) pair; queue 0 means nothing is registered.
struct EventMessage {
    uint32_t queue = 0;
    uint32_t message = 0;
};

// Guards the registry, and the video-interface states of the VI Thread. Held while posting
// the event messages; never held while a console thread blocks.
std::mutex& events_mutex();

// Registers the pair of event 4, 5, 6 or 9, replacing an earlier one; other events are ignored.
void set_event_message(uint32_t event, uint32_t queue, uint32_t message);
// The pair registered for an event; the caller holds events_mutex().
EventMessage registered_event_message(uint32_t event);

// Post the registered pair of their event (jam off), when one is registered.
void send_sp_message();
void send_si_message();
void send_dp_message();

}  // namespace osrt
