#pragma once
// Console message queues and the messages host threads post into them.
//
// The queue records live in console memory; only the console thread that holds the processor
// writes them. Host threads (timers, video interrupt, graphics, signal processor, cartridge,
// controllers) never touch them: they post a QueuedMessage into one lock-free queue, and the
// running console thread delivers the posted messages at its next queue operation (the idle
// thread as they arrive).
#include <array>
#include <cstddef>
#include <cstdint>

namespace osrt {

// Offsets of the console's message-queue record (24 bytes).
namespace queue_record {
inline constexpr uint32_t receivers = 0x00;    // head word of the threads waiting for a message
inline constexpr uint32_t senders = 0x04;      // head word of the threads waiting for room
inline constexpr uint32_t valid_count = 0x08;  // int32, messages held
inline constexpr uint32_t first = 0x0C;        // int32, index of the oldest message
inline constexpr uint32_t capacity = 0x10;     // int32, number of slots
inline constexpr uint32_t buffer = 0x14;       // console address of capacity 32-bit words
}  // namespace queue_record

// Block flag value of the console's message calls.
inline constexpr int32_t message_block = 1;
// Result of a send, jam or receive that found the queue full (or empty) and did not block.
inline constexpr int32_t message_queue_unavailable = -1;

// A message a host thread posts into a console queue.
struct QueuedMessage {
    uint32_t queue;  // console address of the message-queue record
    uint32_t message;
    bool jam;      // put at the front
    bool requeue;  // post again while the queue is full instead of dropping it
};

// Kinds of host-posted messages; each has its own requeue flag.
enum class MessageKind : uint8_t {
    timer = 0,
    signal_processor = 1,
    serial_interface = 2,
    audio = 3,
    video_interrupt = 4,
    cartridge = 5,
    display_processor = 6,
};
inline constexpr std::size_t message_kind_count = 7;

// --- the console's message calls ---------------------------------------------------------------

// 0 on success, -1 when the queue was full and flag was not 1 (flag 1 blocks). From a host
// thread that is not a game thread the message is posted (requeue off) and the result is 0.
int32_t send_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag);
int32_t jam_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag);
// `out` is the console address of the word that receives the message, 0 to discard it.
// 0, or -1 when the queue was empty and flag was not 1.
int32_t recv_message(uint8_t* rdram, uint32_t queue, uint32_t out, int32_t flag);

// The core write: true when the message was stored. Readies the first waiting receiver;
// no preemption check.
bool deliver_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block);
// The core read, without delivering posted messages and without the preemption check; true
// when a message was taken.
bool dequeue_message(uint8_t* rdram, uint32_t queue, uint32_t out, bool block);

// --- host-posted messages ------------------------------------------------------------------------

// Any host thread; never blocks. The requeue flag comes from the kind's flag.
void post_external_message(uint32_t queue, uint32_t message, bool jam, MessageKind kind);
void post_external_message_with_flags(uint32_t queue, uint32_t message, bool jam, bool requeue);
// Sets the requeue flag of each message kind (once, before any runtime thread starts).
void set_external_message_flags(const std::array<bool, message_kind_count>& requeue_flags);

// Run by the console thread that holds the processor (or the game's start thread):
// delivers every message posted so far, without blocking.
void deliver_external_messages(uint8_t* rdram);
// Waits for one posted message and delivers it.
void take_external_message(uint8_t* rdram);
// As take_external_message, waiting at most `milliseconds`; returns without delivering on a timeout.
void take_external_message_timed(uint8_t* rdram, uint32_t milliseconds);
void wait_for_external_message(uint8_t* rdram);  // take_external_message, then the preemption check
void poll_external_messages(uint8_t* rdram);     // at most 1 ms of waiting, then the preemption check

}  // namespace osrt
