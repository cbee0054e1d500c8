#include "thread_handoff.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "floors.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "platform/semaphore.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int round_trips = 100'000;

struct Statistics {
    double median;
    double mean;
    double p99;
};

// Each sample is one round trip, two hand-offs: the figures are per hand-off, in microseconds.
Statistics statistics_of(std::vector<double> round_trip_microseconds) {
    std::sort(round_trip_microseconds.begin(), round_trip_microseconds.end());
    std::size_t n = round_trip_microseconds.size();
    double sum = std::accumulate(round_trip_microseconds.begin(), round_trip_microseconds.end(), 0.0);
    return {round_trip_microseconds[n / 2] / 2, sum / static_cast<double>(n) / 2,
            round_trip_microseconds[n * 99 / 100] / 2};
}

double microseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Two plain threads handing a turn back and forth; `wait_for_turn(expected)` blocks until the
// turn has that value and `give_turn(value)` hands it over.
template <typename Wait, typename Give>
std::vector<double> plain_round_trips(Wait wait_for_turn, Give give_turn) {
    std::vector<double> samples;
    samples.reserve(round_trips);
    std::thread partner([&] {
        for (int i = 0; i < round_trips; ++i) {
            wait_for_turn(1);
            give_turn(0);
        }
    });
    for (int i = 0; i < round_trips; ++i) {
        Clock::time_point start = Clock::now();
        give_turn(1);
        wait_for_turn(0);
        samples.push_back(microseconds_since(start));
    }
    partner.join();
    return samples;
}

std::vector<double> spinning_round_trips() {
    std::atomic<int> turn{0};
    return plain_round_trips(
        [&](int expected) {
            while (turn.load(std::memory_order_acquire) != expected) {
            }
        },
        [&](int value) {
            turn.store(value, std::memory_order_release);
        });
}

std::vector<double> futex_round_trips() {
    std::atomic<int> turn{0};
    return plain_round_trips(
        [&](int expected) {
            for (int seen = turn.load(std::memory_order_acquire); seen != expected;
                 seen = turn.load(std::memory_order_acquire)) {
                turn.wait(seen, std::memory_order_acquire);
            }
        },
        [&](int value) {
            turn.store(value, std::memory_order_release);
            turn.notify_one();
        });
}

// The way console threads hand the processor over: each thread has a semaphore of its own, and
// a hand-off signals the partner's and then waits on its own (platform::Semaphore spins briefly
// before it sleeps, as the runtime's running semaphores do).
std::vector<double> semaphore_round_trips() {
    platform::Semaphore turns[2];
    return plain_round_trips(
        [&](int expected) {
            turns[expected].wait();
        },
        [&](int value) {
            turns[value].signal();
        });
}

// Console threads under the runtime: entries are made-up addresses mapped to host functions.
struct ConsoleRun {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory ? memory->base() : nullptr;
    std::map<uint32_t, std::function<void()>> entries;
    std::vector<double> samples;
    platform::Semaphore done{0};
};

ConsoleRun* console_run = nullptr;

constexpr uint32_t ping_queue = 0x80200000;
constexpr uint32_t pong_queue = 0x80200020;
constexpr uint32_t received = 0x80200100;

void make_queue(uint8_t* rdram, uint32_t queue, uint32_t buffer) {
    recomp::fill_console(rdram, queue, 0, 0x18);
    recomp::store_u32(rdram, queue + osrt::queue_record::capacity, 1);
    recomp::store_u32(rdram, queue + osrt::queue_record::buffer, buffer);
}

uint32_t create_console_thread(ConsoleRun& run, int n, int32_t priority, std::function<void()> body) {
    uint32_t entry = 0x80001000 + 4 * static_cast<uint32_t>(n);
    run.entries[entry] = std::move(body);
    uint32_t record = 0x80100000 + 0x200 * static_cast<uint32_t>(n);
    osrt::create_thread(run.rdram, record, n, entry, 0, 0x80600000 + 0x1000 * static_cast<uint32_t>(n + 1), priority);
    return record;
}

// The pinging thread times each round trip; its partner answers every ping. Both then leave
// the processor to the idle thread for good (console threads are never torn down).
std::vector<double> console_round_trips() {
    ConsoleRun run;
    if (run.rdram == nullptr) {
        return {};
    }
    console_run = &run;
    osrt::set_thread_entry_runner([](uint8_t*, uint32_t entry, uint64_t, uint64_t) {
        console_run->entries.at(entry)();
    });
    uint8_t* rdram = run.rdram;
    uint32_t boot = create_console_thread(run, 0, 20, [&run, rdram] {
        make_queue(rdram, ping_queue, 0x80300000);
        make_queue(rdram, pong_queue, 0x80300100);
        uint32_t partner = create_console_thread(run, 1, 10, [rdram] {
            while (true) {
                osrt::recv_message(rdram, ping_queue, received, osrt::message_block);
                osrt::send_message(rdram, pong_queue, 0, osrt::message_block);
            }
        });
        uint32_t pinger = create_console_thread(run, 2, 10, [&run, rdram] {
            run.samples.reserve(round_trips);
            for (int i = 0; i < round_trips; ++i) {
                Clock::time_point start = Clock::now();
                osrt::send_message(rdram, ping_queue, 0, osrt::message_block);
                osrt::recv_message(rdram, pong_queue, received, osrt::message_block);
                run.samples.push_back(microseconds_since(start));
            }
            run.done.signal();
            osrt::set_thread_priority(rdram, 0, 0);
            osrt::idle_thread_loop(rdram);
        });
        osrt::start_thread(rdram, partner);
        osrt::start_thread(rdram, pinger);
        osrt::set_thread_priority(rdram, 0, 0);
        osrt::idle_thread_loop(rdram);
    });
    osrt::start_thread(rdram, boot);
    run.done.wait();
    std::vector<double> samples = std::move(run.samples);
    // The console threads keep the runtime's state to the end of the process: leave it there.
    (void)run.memory.release();
    return samples;
}

void compare_statistics(const std::string& what, const Statistics& figure, const std::string& floor_name,
                        const Statistics& floor) {
    compare(what + " median (us)", figure.median, floor_name + " median (us)", floor.median);
    compare(what + " mean (us)", figure.mean, floor_name + " mean (us)", floor.mean);
    compare(what + " 99th percentile (us)", figure.p99, floor_name + " 99th percentile (us)", floor.p99);
}

// The cores this process may run on.
int usable_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) != 0) {
        return 1;
    }
    return CPU_COUNT(&cores);
}

}  // namespace

void measure_thread_handoffs() {
    // A spinning partner on the same core waits out the scheduler's time slice at every
    // hand-off: on one core the measurement would run for hours and mean nothing.
    if (usable_cores() < 2) {
        std::printf("thread hand-offs not measured: they need two cores and only one is usable\n");
        return;
    }
    Statistics spinning = statistics_of(spinning_round_trips());
    Statistics futex = statistics_of(futex_round_trips());
    Statistics semaphores = statistics_of(semaphore_round_trips());
    std::vector<double> console = console_round_trips();
    if (console.empty()) {
        std::fprintf(stderr, "console memory could not be reserved: no console hand-off figures\n");
        return;
    }
    Statistics handoff = statistics_of(std::move(console));
    compare_statistics("console-thread hand-off", handoff, "semaphore hand-off", semaphores);
    compare_statistics("console-thread hand-off", handoff, "spinning hand-off", spinning);
    compare_statistics("console-thread hand-off", handoff, "futex hand-off", futex);
}

}  // namespace korvel_bench
