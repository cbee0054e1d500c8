// Eight console threads pass 100,000 messages around a ring of small queues, with blocking on
// both full and empty queues and preemption between priorities, while a host thread posts into
// a further queue. Every console thread checks that it is alone in console code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "console_scenario.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "recomp/memory.h"

namespace message_stress_test {

namespace {

using osrt_test::Scenario;

constexpr int worker_count = 8;
constexpr int receives_per_worker = 12'500;  // 100,000 ring messages in all
constexpr int ring_capacity = 3;
constexpr int tokens_per_queue = 2;
constexpr int host_queue = worker_count;
constexpr uint32_t host_message_count = 2'000;
constexpr auto host_post_interval = std::chrono::microseconds(100);  // a fast host timer
constexpr uint32_t shared_counter = 0x80500000;                      // a console word every receive increments

std::atomic<int> inside_console_code{0};
std::atomic<int> most_inside{0};
std::atomic<int> workers_done{0};
uint32_t host_messages_received = 0;  // console-side counts, touched only by the running thread
uint64_t host_message_sum = 0;

void enter_console_code() {
    int now = ++inside_console_code;
    int seen = most_inside.load();
    while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
    }
}

void leave_console_code() {
    --inside_console_code;
}

// A console operation gives the processor away: the caller leaves console code around it.
template <typename Operation>
auto outside(Operation operation) {
    leave_console_code();
    auto result = operation();
    enter_console_code();
    return result;
}

bool take_host_message(Scenario& s, int32_t flag) {
    uint32_t got = 0x80410000;
    if (outside([&] {
            return osrt::recv_message(s.rdram, Scenario::queue(host_queue), got, flag);
        }) != 0) {
        return false;
    }
    ++host_messages_received;
    host_message_sum += recomp::load_u32(s.rdram, got);
    return true;
}

void worker(Scenario& s, int index) {
    enter_console_code();
    uint32_t own = Scenario::queue(index);
    uint32_t next = Scenario::queue((index + 1) % worker_count);
    uint32_t got = 0x80400000 + static_cast<uint32_t>(index) * 4;
    for (int round = 0; round < receives_per_worker; ++round) {
        outside([&] {
            return osrt::recv_message(s.rdram, own, got, osrt::message_block);
        });
        // Read, work, write: two threads in console code at once would lose increments.
        uint32_t counter = recomp::load_u32(s.rdram, shared_counter);
        uint32_t token = recomp::load_u32(s.rdram, got);
        recomp::store_u32(s.rdram, shared_counter, counter + 1);
        bool jam = round % 7 == 0;
        outside([&] {
            return jam ? osrt::jam_message(s.rdram, next, token + 1, osrt::message_block)
                       : osrt::send_message(s.rdram, next, token + 1, osrt::message_block);
        });
        while (index == 0 && take_host_message(s, 0)) {
        }
    }
    if (index == 0) {
        while (host_messages_received < host_message_count) {
            take_host_message(s, osrt::message_block);
        }
    }
    leave_console_code();
    if (++workers_done == worker_count) {
        s.finish();
    }
}

TEST(MessageStress, EightThreadsExchangeAHundredThousandMessagesOneAtATime) {
    auto started = std::chrono::steady_clock::now();
    std::thread* poster = nullptr;
    auto outcome = osrt_test::run_scenario(
        [&poster](Scenario& s) {
            std::array<bool, osrt::message_kind_count> requeue{};
            requeue[static_cast<std::size_t>(osrt::MessageKind::timer)] = true;
            osrt::set_external_message_flags(requeue);
            s.boot(0, 100, [&s] {
                for (int i = 0; i < worker_count; ++i) {
                    s.make_queue(i, ring_capacity);
                    for (int token = 0; token < tokens_per_queue; ++token) {
                        osrt::send_message(s.rdram, Scenario::queue(i), 0, 0);
                    }
                }
                s.make_queue(host_queue, 4);
                for (int i = 0; i < worker_count; ++i) {
                    uint32_t thread = s.create(i + 1, 10 + i % 3, [&s, i] {
                        worker(s, i);
                    });
                    osrt::start_thread(s.rdram, thread);
                }
                osrt::set_thread_priority(s.rdram, 0, 0);  // the workers run; this thread idles
                osrt::idle_thread_loop(s.rdram);
            });
            // Posts while the workers run; a full host queue keeps the messages in circulation.
            poster = new std::thread([] {
                for (uint32_t message = 1; message <= host_message_count; ++message) {
                    osrt::post_external_message(Scenario::queue(host_queue), message, false, osrt::MessageKind::timer);
                    std::this_thread::sleep_for(host_post_interval);
                }
            });
        },
        [&poster](Scenario& s) {
            poster->join();
            s.trace("most inside console code " + std::to_string(most_inside.load()));
            s.trace("ring receives " + std::to_string(recomp::load_u32(s.rdram, shared_counter)));
            s.trace("host messages " + std::to_string(host_messages_received) + " sum " +
                    std::to_string(host_message_sum));
        },
        100);
    auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    uint64_t expected_sum = uint64_t{host_message_count} * (host_message_count + 1) / 2;
    EXPECT_EQ(outcome.out, "most inside console code 1\nring receives 100000\nhost messages " +
                               std::to_string(host_message_count) + " sum " + std::to_string(expected_sum) + "\n");
    EXPECT_LT(elapsed, std::chrono::seconds(60));
}

}  // namespace

}  // namespace message_stress_test
