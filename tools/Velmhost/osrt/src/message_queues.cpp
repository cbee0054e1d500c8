// Send, jam and receive on the console's message queues, with the console's blocking rules.
// Only the console thread that holds the processor (or the game's start thread) runs these,
// so the records in console memory need no lock.
#include "osrt/message_queues.h"

#include "osrt/threads.h"
#include "recomp/memory.h"
#include "thread_contexts.h"

namespace osrt {
namespace {

// The counters are read as signed values, so the full and empty tests below compare them as signed
// numbers.
int32_t field(const uint8_t* rdram, uint32_t queue, uint32_t offset) {
    return recomp::load_s32(rdram, queue + offset);
}

void set_field(uint8_t* rdram, uint32_t queue, uint32_t offset, int32_t value) {
    recomp::store_u32(rdram, queue + offset, static_cast<uint32_t>(value));
}

// (index + step) modulo capacity, without overflow for any values the record may hold.
int32_t wrap_index(int32_t index, int32_t step, int32_t capacity) {
    return static_cast<int32_t>((static_cast<int64_t>(index) + step) % capacity);
}

// A slot is one 4-byte word: slot 3 lies 12 bytes past the buffer's start.
uint32_t slot_address(const uint8_t* rdram, uint32_t queue, int32_t slot) {
    return recomp::load_u32(rdram, queue + queue_record::buffer) + static_cast<uint32_t>(slot) * 4;
}

// Puts the calling console thread on a waiting list and gives the processor away until a
// queue operation readies it again.
void wait_on_list(uint8_t* rdram, uint32_t list, const char* operation) {
    // The thread joins the list before it yields; otherwise no later queue operation could find it
    // and ready it.
    thread_queue_insert(rdram, list, calling_console_thread(operation));
    yield_to_next_thread(rdram);
}

// The thread leaves the waiting list before it enters the run queue, because both lists link
// through the record's single `next` field.
void ready_first_waiting(uint8_t* rdram, uint32_t list) {
    if (!thread_queue_empty(rdram, list)) {
        ready_thread(rdram, thread_queue_pop(rdram, list));
    }
}

// A caller that is not a game thread only posts the message and gets 0 at once, whatever `flag`
// says, since it may not touch the queue record.
int32_t send_or_jam(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag, bool jam) {
    if (!is_game_thread()) {
        post_external_message_with_flags(queue, message, jam, false);
        return 0;
    }
    deliver_external_messages(rdram);
    bool delivered = deliver_message(rdram, queue, message, jam, flag == message_block);
    // The switch waits until the record is complete. It is tried even after a failed delivery, and
    // happens only when a thread of strictly higher priority is ready.
    schedule_running_thread(rdram);
    return delivered ? 0 : message_queue_unavailable;
}

}  // namespace

// Readies a waiting receiver but does not switch to it; send_or_jam does that afterwards. False
// means the queue was full and `block` was not set.
bool deliver_message(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) {
    // Tested again after every wake-up, because another thread may take the free slot before this
    // one runs.
    while (field(rdram, queue, queue_record::valid_count) >= field(rdram, queue, queue_record::capacity)) {
        if (!block) {
            return false;
        }
        wait_on_list(rdram, queue + queue_record::senders, "a blocking send");
    }
    int32_t count = field(rdram, queue, queue_record::valid_count);
    int32_t capacity = field(rdram, queue, queue_record::capacity);
    int32_t first = field(rdram, queue, queue_record::first);
    int32_t slot;
    if (jam) {
        // Steps back by one without going negative: with capacity 4 and first 0, (0 + 3) % 4 puts
        // the message in slot 3, where the next receive reads it.
        first = wrap_index(first, capacity - 1, capacity);
        set_field(rdram, queue, queue_record::first, first);
        slot = first;
    } else {
        // With capacity 4, first 3 and count 2, the new message goes to slot (3 + 2) % 4 = 1.
        slot = wrap_index(first, count, capacity);
    }
    recomp::store_u32(rdram, slot_address(rdram, queue, slot), message);
    set_field(rdram, queue, queue_record::valid_count, count + 1);
    // One new message can serve one receiver, so only the head of the list, its highest priority,
    // is readied.
    ready_first_waiting(rdram, queue + queue_record::receivers);
    return true;
}

bool dequeue_message(uint8_t* rdram, uint32_t queue, uint32_t out, bool block) {
    while (field(rdram, queue, queue_record::valid_count) == 0) {
        if (!block) {
            return false;
        }
        wait_on_list(rdram, queue + queue_record::receivers, "a blocking receive");
    }
    int32_t first = field(rdram, queue, queue_record::first);
    // A null `out` drops the message's value, but the message is still consumed.
    if (out != 0) {
        recomp::store_u32(rdram, out, recomp::load_u32(rdram, slot_address(rdram, queue, first)));
    }
    set_field(rdram, queue, queue_record::valid_count, field(rdram, queue, queue_record::valid_count) - 1);
    set_field(rdram, queue, queue_record::first, wrap_index(first, 1, field(rdram, queue, queue_record::capacity)));
    // The receive freed one slot, so one blocked sender is readied; it stores its own message once
    // it runs.
    ready_first_waiting(rdram, queue + queue_record::senders);
    return true;
}

int32_t send_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag) {
    return send_or_jam(rdram, queue, message, flag, false);
}

int32_t jam_message(uint8_t* rdram, uint32_t queue, uint32_t message, int32_t flag) {
    return send_or_jam(rdram, queue, message, flag, true);
}

int32_t recv_message(uint8_t* rdram, uint32_t queue, uint32_t out, int32_t flag) {
    deliver_external_messages(rdram);
    bool received = dequeue_message(rdram, queue, out, flag == message_block);
    schedule_running_thread(rdram);
    return received ? 0 : message_queue_unavailable;
}

}  // namespace osrt
