// Console message queues operated from a game host thread that runs no console thread (as the
// game's start thread does), so that nothing blocks: the queue arithmetic, host-posted messages,
// the requeue flags and the event registry.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "console_scenario.h"
#include "osrt/events.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace message_queue_test {

namespace {

// The buffer starts 0x1000 bytes above the queue record and ends where out begins, room for 1024
// four-byte slots; the largest queue built here has 8.
constexpr uint32_t queue = 0x80200000;
constexpr uint32_t buffer = 0x80201000;
constexpr uint32_t out = 0x80202000;
// A marker that no test sends, so a slot or destination still holding it was never written.
constexpr uint32_t untouched = 0xDEADBEEF;

class MessageQueues : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The mark belongs to the thread that sets it: with it, sends act on the queue at once,
        // while the unmarked host threads started below only post.
        osrt::set_is_game_thread(true);
        osrt::set_external_message_flags({});
        recomp::store_u32(rdram, out, untouched);
    }
    void TearDown() override {
        osrt::deliver_external_messages(rdram);  // nothing posted here may reach a later test
        osrt::set_external_message_flags({});
        osrt::set_is_game_thread(false);
    }

    // Writes the queue record by hand, with no waiting threads and no messages. A nonzero first
    // starts the ring part-way through the buffer, so that wrapping can be tested with few sends.
    void make_queue(int32_t capacity, int32_t first = 0) {
        recomp::store_u32(rdram, queue + osrt::queue_record::receivers, 0);
        recomp::store_u32(rdram, queue + osrt::queue_record::senders, 0);
        recomp::store_u32(rdram, queue + osrt::queue_record::valid_count, 0);
        recomp::store_u32(rdram, queue + osrt::queue_record::first, static_cast<uint32_t>(first));
        recomp::store_u32(rdram, queue + osrt::queue_record::capacity, static_cast<uint32_t>(capacity));
        recomp::store_u32(rdram, queue + osrt::queue_record::buffer, buffer);
        for (int32_t i = 0; i < capacity; ++i) {
            recomp::store_u32(rdram, buffer + static_cast<uint32_t>(i) * 4, untouched);
        }
    }

    int32_t field(uint32_t offset) {
        return recomp::load_s32(rdram, queue + offset);
    }
    uint32_t slot(int32_t index) {
        return recomp::load_u32(rdram, buffer + static_cast<uint32_t>(index) * 4);
    }

    // Receives without blocking; the message, or -1 when the queue was empty.
    int64_t receive() {
        recomp::store_u32(rdram, out, untouched);
        if (osrt::recv_message(rdram, queue, out, 0) != 0) {
            return -1;
        }
        // Widening to 64 bits keeps the message 0xFFFFFFFF apart from the -1 that stands for an
        // empty queue.
        return recomp::load_u32(rdram, out);
    }
};

enum class Op {
    send,
    jam,
    receive,
    receive_discarding,
    expect_slot,
    expect_first
};

// One operation and its outcome. The receive operations ignore value, and the results are 64 bits
// wide so that -1 and any 32-bit message fit in the same field.
struct Step {
    Op op;
    uint32_t value;    // the message; for expect_slot and expect_first the index
    int64_t expected;  // the result of send and jam (0 / -1); the message received (-1: empty); the slot's content
};

struct QueueCase {
    const char* name;
    int32_t capacity;
    int32_t first;
    std::vector<Step> steps;
};

// GoogleTest finds this overload through the namespace of QueueCase and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

// A send fills slot (first + valid count) % capacity, and a jam first moves first back by one.
// With capacity 4 and first 0 a jam lands at (0 + 4 - 1) % 4 = 3. With capacity 3 and first 2 two
// sends fill slots 2 and (2 + 1) % 3 = 0, and two receives leave first at (2 + 2) % 3 = 1.
const QueueCase queue_cases[] = {
    {"jam into a queue whose first index is 0 lands at capacity - 1 and is received next",
     4,
     0,
     {{Op::send, 1, 0},
      {Op::send, 2, 0},
      {Op::jam, 9, 0},
      {Op::expect_first, 3, 3},
      {Op::expect_slot, 3, 9},
      {Op::receive, 0, 9},
      {Op::receive, 0, 1},
      {Op::receive, 0, 2},
      {Op::receive, 0, -1}}},
    {"a receive with a null destination discards the message",
     4,
     0,
     {{Op::send, 5, 0}, {Op::send, 6, 0}, {Op::receive_discarding, 0, 0}, {Op::receive, 0, 6}, {Op::receive, 0, -1}}},
    {"sends wrap around the end of the buffer",
     3,
     2,
     {{Op::send, 1, 0},
      {Op::send, 2, 0},
      {Op::expect_slot, 2, 1},
      {Op::expect_slot, 0, 2},
      {Op::receive, 0, 1},
      {Op::receive, 0, 2},
      {Op::expect_first, 1, 1}}},
    {"a full queue refuses sends and jams without blocking and stays unchanged",
     2,
     0,
     {{Op::send, 1, 0},
      {Op::jam, 2, 0},
      {Op::send, 3, -1},
      {Op::jam, 4, -1},
      {Op::expect_first, 1, 1},
      {Op::receive, 0, 2},
      {Op::receive, 0, 1},
      {Op::receive, 0, -1}}},
    {"an empty queue refuses a receive without blocking", 1, 0, {{Op::receive, 0, -1}, {Op::expect_first, 0, 0}}},
};

class QueueOperations : public MessageQueues, public testing::WithParamInterface<QueueCase> {};

// Plays the steps of one case against a fresh queue. Each call passes flag 0, so a full or empty
// queue shows up as -1 and never as a blocked test.
TEST_P(QueueOperations, FollowTheConsoleRules) {
    const QueueCase& c = GetParam();
    make_queue(c.capacity, c.first);
    int step_number = 0;
    for (const Step& step : c.steps) {
        // The expectations below are shared by all steps, so the trace is what tells which one
        // failed; steps count from 0.
        SCOPED_TRACE("step " + std::to_string(step_number++));
        switch (step.op) {
            case Op::send:
                EXPECT_EQ(osrt::send_message(rdram, queue, step.value, 0), step.expected);
                break;
            case Op::jam:
                EXPECT_EQ(osrt::jam_message(rdram, queue, step.value, 0), step.expected);
                break;
            case Op::receive:
                EXPECT_EQ(receive(), step.expected);
                break;
            case Op::receive_discarding:
                EXPECT_EQ(osrt::recv_message(rdram, queue, 0, 0), step.expected);
                // This holds only while no earlier step of the case has received a message,
                // because a successful receive leaves that message in out.
                EXPECT_EQ(recomp::load_u32(rdram, out), untouched);
                break;
            case Op::expect_slot:
                EXPECT_EQ(slot(static_cast<int32_t>(step.value)), step.expected);
                break;
            case Op::expect_first:
                EXPECT_EQ(field(osrt::queue_record::first), step.expected);
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, QueueOperations, testing::ValuesIn(queue_cases),
                         [](const testing::TestParamInfo<QueueCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, so two case names must not differ in
                             // punctuation alone.
                             std::string name;
                             for (char c : std::string(info.param.name)) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST_F(MessageQueues, AHostPostedMessageIsInvisibleUntilAQueueOperation) {
    make_queue(2);
    std::thread host([] {
        // A host thread's send only posts.
        EXPECT_EQ(osrt::send_message(nullptr, queue, 7, osrt::message_block), 0);
        osrt::post_external_message(queue, 8, false, osrt::MessageKind::video_interrupt);
    });
    // Joining first makes sure both messages are posted, so the empty queue seen next shows that
    // posting leaves console memory alone and not that the host thread was late.
    host.join();
    EXPECT_EQ(field(osrt::queue_record::valid_count), 0);
    EXPECT_EQ(slot(0), untouched);

    EXPECT_EQ(receive(), 7);  // the receive delivers both, then takes the first
    EXPECT_EQ(field(osrt::queue_record::valid_count), 1);
    EXPECT_EQ(receive(), 8);
}

// The first receive delivers all six posts in order: 1 to 5 fill slots 0 to 4, then the jam puts
// 99 in slot (0 + 8 - 1) % 8 = 7 and makes it the first. The capacity must stay at 6 or more,
// since without the requeue flag a message that finds the queue full is dropped.
TEST_F(MessageQueues, MessagesOfOneHostThreadKeepTheirOrderAndJamsGoToTheFront) {
    make_queue(8);
    std::thread host([] {
        for (uint32_t message = 1; message <= 5; ++message) {
            osrt::post_external_message(queue, message, false, osrt::MessageKind::timer);
        }
        osrt::post_external_message(queue, 99, true, osrt::MessageKind::timer);
    });
    host.join();
    std::vector<int64_t> received;
    for (int64_t message = receive(); message != -1; message = receive()) {
        received.push_back(message);
    }
    EXPECT_EQ(received, (std::vector<int64_t>{99, 1, 2, 3, 4, 5}));
}

TEST_F(MessageQueues, WithTheRequeueFlagAMessageForAFullQueueStaysInCirculation) {
    std::array<bool, osrt::message_kind_count> flags{};
    // One flag for each message kind, indexed by the kind's value; only timer messages are to be
    // requeued.
    flags[static_cast<std::size_t>(osrt::MessageKind::timer)] = true;
    osrt::set_external_message_flags(flags);
    make_queue(1);
    EXPECT_EQ(osrt::send_message(rdram, queue, 1, 0), 0);
    osrt::post_external_message(queue, 2, false, osrt::MessageKind::timer);  // requeued
    osrt::post_external_message(queue, 3, false, osrt::MessageKind::audio);  // dropped

    EXPECT_EQ(receive(), 1);  // 2 and 3 found the queue full
    // The receive delivers before it takes, so message 1 still filled the single slot when 2 and 3
    // arrived. A count of 0 shows that 2 was not delivered again after the slot came free; that
    // waits for the next queue operation.
    EXPECT_EQ(field(osrt::queue_record::valid_count), 0);
    EXPECT_EQ(receive(), 2);
    EXPECT_EQ(receive(), -1);
}

TEST_F(MessageQueues, ExplicitFlagsOverrideTheKindsFlags) {
    make_queue(1);
    EXPECT_EQ(osrt::send_message(rdram, queue, 1, 0), 0);
    // The last argument is the requeue flag. SetUp has cleared the flags of all kinds, so message
    // 2 can survive the full queue only through this argument.
    osrt::post_external_message_with_flags(queue, 2, false, true);
    EXPECT_EQ(receive(), 1);
    EXPECT_EQ(receive(), 2);
}

TEST_F(MessageQueues, ATimedTakeWithNothingPostedReturnsWithoutDelivering) {
    make_queue(1);
    osrt::take_external_message_timed(rdram, 1);
    osrt::poll_external_messages(rdram);
    EXPECT_EQ(field(osrt::queue_record::valid_count), 0);
    osrt::post_external_message(queue, 4, false, osrt::MessageKind::cartridge);
    osrt::take_external_message_timed(rdram, 1000);
    // The timed take puts the message into the queue itself; the count and the slot are read
    // directly because a receive would deliver too and hide the difference.
    EXPECT_EQ(field(osrt::queue_record::valid_count), 1);
    EXPECT_EQ(slot(0), 4u);
}

TEST_F(MessageQueues, EventMessagesPostTheRegisteredPair) {
    make_queue(4);
    // Nothing registered: nothing is posted.
    osrt::send_sp_message();
    EXPECT_EQ(receive(), -1);

    osrt::set_event_message(osrt::event_signal_processor, queue, 0x40);
    osrt::set_event_message(osrt::event_serial_interface, queue, 0x50);
    osrt::set_event_message(osrt::event_display_processor, queue, 0x90);
    osrt::set_event_message(osrt::event_audio, queue, 0x60);
    // Events 7 and 8 are not kept: they change nothing.
    osrt::set_event_message(7, queue, 0x70);
    osrt::set_event_message(8, queue, 0x80);
    osrt::send_sp_message();
    osrt::send_si_message();
    osrt::send_dp_message();
    EXPECT_EQ(receive(), 0x40);
    EXPECT_EQ(receive(), 0x50);
    EXPECT_EQ(receive(), 0x90);
    // The messages came in the order of the sends, not of the registrations, and the audio event
    // was registered but never sent, so 0x60 must not turn up.
    EXPECT_EQ(receive(), -1);
    {
        // The registry is read under its mutex, and the block gives the lock back before the next
        // registration.
        std::lock_guard guard(osrt::events_mutex());
        EXPECT_EQ(osrt::registered_event_message(osrt::event_audio).message, 0x60u);
        EXPECT_EQ(osrt::registered_event_message(7).queue, 0u);
        EXPECT_EQ(osrt::registered_event_message(8).queue, 0u);
    }

    // A new registration replaces the old one.
    osrt::set_event_message(osrt::event_signal_processor, queue, 0x41);
    osrt::send_sp_message();
    EXPECT_EQ(receive(), 0x41);
    // Registrations outlive the fixture, and this test itself begins by expecting none, so every
    // event it registered goes back to queue 0.
    for (uint32_t event : {osrt::event_signal_processor, osrt::event_serial_interface, osrt::event_audio,
                           osrt::event_display_processor}) {
        osrt::set_event_message(event, 0, 0);
    }
}

// Blocking sends and receives between console threads.
TEST(BlockingMessages, ASendThatWakesAHigherReceiverHandsItTheProcessorFirst) {
    using osrt_test::Scenario;
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        s.boot(0, 10, [&s] {
            uint32_t q = s.make_queue(0, 1);
            // The receiver has priority 20 against the boot thread's 10, so it runs as soon as it
            // is started and blocks on the empty queue before the send below.
            osrt::start_thread(s.rdram, s.create(1, 20, [&s, q] {
                uint32_t got = 0x80400000;
                osrt::recv_message(s.rdram, q, got, osrt::message_block);
                s.trace("receiver got " + std::to_string(recomp::load_u32(s.rdram, got)));
            }));
            osrt::send_message(s.rdram, q, 5, osrt::message_block);
            s.trace("send returned");
            s.finish_and_idle();
        });
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "receiver got 5\nsend returned\n");
}

TEST(BlockingMessages, BlockedSendersWaitByPriorityAndEachReceiveReadiesTheFirst) {
    using osrt_test::Scenario;
    auto outcome = osrt_test::run_scenario([](Scenario& s) {
        s.boot(0, 20, [&s] {
            uint32_t q = s.make_queue(0, 1);
            // Fills the only slot, so that both senders block.
            osrt::send_message(s.rdram, q, 0, osrt::message_block);
            auto sender = [&s, q](uint32_t message, std::string name) {
                // The message and name are captured by value because the thread body runs after
                // this call has returned.
                return [&s, q, message, name] {
                    osrt::send_message(s.rdram, q, message, osrt::message_block);
                    s.trace(name + " sent");
                };
            };
            // S1 starts and blocks first, yet S2 must be served first: priority 31 against 30
            // decides, not arrival.
            osrt::start_thread(s.rdram, s.create(1, 30, sender(1, "S1")));
            osrt::start_thread(s.rdram, s.create(2, 31, sender(2, "S2")));
            // Each receive frees the slot and readies one sender, which outranks the boot thread
            // and so finishes its send and traces before the receive returns. Taking 0 lets S2
            // store 2, taking 2 lets S1 store 1, and the third receive finds no sender waiting.
            for (int i = 0; i < 3; ++i) {
                uint32_t got = 0x80400000;
                osrt::recv_message(s.rdram, q, got, osrt::message_block);
                s.trace("boot got " + std::to_string(recomp::load_u32(s.rdram, got)));
            }
            s.finish_and_idle();
        });
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "S2 sent\nboot got 0\nS1 sent\nboot got 2\nboot got 1\n");
}

}  // namespace

}  // namespace message_queue_test
