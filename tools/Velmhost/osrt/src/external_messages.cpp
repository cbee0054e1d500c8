// Messages host threads post into console queues. Posting is lock-free and never blocks; the
// console thread that holds the processor delivers them, so console queues are written by one
// thread at a time. Messages of one posting thread keep their order.
#include <atomic>
#include <vector>

// The semaphore header relies on the queue header for its macros and on <cassert>.
#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>
#include <cassert>

#include "osrt/lockstep.h"
#include "osrt/message_queues.h"
#include "osrt/runtime_exit.h"
#include "osrt/threads.h"

namespace osrt {
namespace {

struct ExternalMessages {
    moodycamel::ConcurrentQueue<QueuedMessage> posted{192};
    // One count per posted message; spins briefly before sleeping.
    moodycamel::LightweightSemaphore available{0, 100};
    std::atomic<uint8_t> requeue_flags{0};  // bit n: requeue flag of message kind n
};

ExternalMessages& external() {
    // Never destroyed: host threads may post until the process ends.
    static ExternalMessages& instance = *new ExternalMessages;
    return instance;
}

// Called after a count of `available` was taken: the message is in the queue.
QueuedMessage take_posted() {
    QueuedMessage message{};
    while (!external().posted.try_dequeue(message)) {
    }
    return message;
}

bool deliver_posted(uint8_t* rdram, const QueuedMessage& message) {
    return deliver_message(rdram, message.queue, message.message, message.jam, false);
}

void deliver_or_repost(uint8_t* rdram, const QueuedMessage& message) {
    if (!deliver_posted(rdram, message) && message.requeue) {
        post_external_message_with_flags(message.queue, message.message, message.jam, message.requeue);
        // Taken again at once, it would keep the console from ever waiting for the clock.
        if (lockstep_pacing()) {
            wait_for_lockstep_tick();
        }
    }
}

// In lockstep the clock ticks only while the console waits with nothing posted: true when the
// caller is to wait for a tick instead of for a message.
bool waits_for_lockstep_tick() {
    return lockstep_pacing() && !runtime_exit_requested() && external().available.availableApprox() == 0;
}

}  // namespace

void post_external_message_with_flags(uint32_t queue, uint32_t message, bool jam, bool requeue) {
    ExternalMessages& state = external();
    state.posted.enqueue(QueuedMessage{queue, message, jam, requeue});
    state.available.signal();
}

void post_external_message(uint32_t queue, uint32_t message, bool jam, MessageKind kind) {
    bool requeue = (external().requeue_flags.load(std::memory_order_relaxed) >> static_cast<unsigned>(kind)) & 1;
    post_external_message_with_flags(queue, message, jam, requeue);
}

void set_external_message_flags(const std::array<bool, message_kind_count>& requeue_flags) {
    uint8_t bits = 0;
    for (std::size_t kind = 0; kind < message_kind_count; ++kind) {
        bits |= static_cast<uint8_t>(requeue_flags[kind] ? 1u << kind : 0u);
    }
    external().requeue_flags.store(bits);
}

void deliver_external_messages(uint8_t* rdram) {
    std::vector<QueuedMessage> full_queue_messages;
    while (external().available.tryWait()) {
        QueuedMessage message = take_posted();
        if (!deliver_posted(rdram, message) && message.requeue) {
            full_queue_messages.push_back(message);
        }
    }
    // Posted again only after the drain, so a full queue cannot keep the drain going.
    for (const QueuedMessage& message : full_queue_messages) {
        post_external_message_with_flags(message.queue, message.message, message.jam, message.requeue);
    }
}

void take_external_message(uint8_t* rdram) {
    while (waits_for_lockstep_tick()) {
        wait_for_lockstep_tick();
    }
    external().available.wait();
    deliver_or_repost(rdram, take_posted());
}

void take_external_message_timed(uint8_t* rdram, uint32_t milliseconds) {
    if (waits_for_lockstep_tick()) {
        // A tick stands in for the time waited: a poll that finds nothing posted returns
        // after one.
        wait_for_lockstep_tick();
        milliseconds = 0;
    }
    if (external().available.wait(static_cast<std::int64_t>(milliseconds) * 1000)) {
        deliver_or_repost(rdram, take_posted());
    }
}

void wait_for_external_message(uint8_t* rdram) {
    take_external_message(rdram);
    schedule_running_thread(rdram);
}

void poll_external_messages(uint8_t* rdram) {
    take_external_message_timed(rdram, 1);
    schedule_running_thread(rdram);
}

}  // namespace osrt
