#pragma once
// Console threads under the real scheduler, inside a forked child: console memory reserved the
// product's way, a thread entry runner that maps made-up entry addresses to host functions,
// and a trace that the child prints for the parent to check. Console threads are never torn
// down, so every scenario runs in a child process of its own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/semaphore.h"
#include "recomp/console_memory.h"
#include "support/child_process.h"

namespace osrt_test {

class Scenario {
public:
    using Body = std::function<void()>;

    Scenario();  // installs the scenario's entry runner
    ~Scenario();

    // Console address of thread record n (records lie apart, below the test data area).
    static uint32_t record(int n) {
        return 0x80100000 + static_cast<uint32_t>(n) * 0x200;
    }
    // Console address of message queue n and of its buffer.
    static uint32_t queue(int n) {
        return 0x80200000 + static_cast<uint32_t>(n) * 0x20;
    }
    static uint32_t queue_buffer(int n) {
        return 0x80300000 + static_cast<uint32_t>(n) * 0x400;
    }

    // Creates thread record n (id n unless given) whose entry runs `body`.
    uint32_t create(int n, int32_t priority, Body body);
    uint32_t create(int n, int32_t id, int32_t priority, Body body);
    // Creates record n and starts it from this host thread, which runs no console thread.
    uint32_t boot(int n, int32_t priority, Body body);
    // Initialises message queue n with `capacity` slots.
    uint32_t make_queue(int n, int32_t capacity);

    void trace(const std::string& line);
    std::string trace_text();

    // The scenario ends with finish(); the host side waits for it. A console thread that ends
    // the scenario uses finish_and_idle(), so that the run queue never runs dry behind it.
    void finish() {
        finished_.signal();
    }
    [[noreturn]] void finish_and_idle();
    bool wait_finished(std::chrono::seconds timeout = std::chrono::seconds(30));

    // Arguments the entry runner was last called with.
    uint64_t last_stack_pointer() const {
        return last_stack_pointer_;
    }
    uint64_t last_argument() const {
        return last_argument_;
    }

    uint8_t* rdram = nullptr;

private:
    static void run_entry(uint8_t* rdram, uint32_t entry, uint64_t stack_pointer, uint64_t argument);

    std::unique_ptr<recomp::ConsoleMemory> memory_;
    std::map<uint32_t, Body> entries_;  // written before the thread that runs the entry exists
    std::mutex trace_lock_;
    std::vector<std::string> trace_;
    platform::Semaphore finished_{0};
    uint64_t last_stack_pointer_ = 0;
    uint64_t last_argument_ = 0;
};

// Runs `script` in a child with a fresh scenario, waits until a console thread calls finish(),
// runs `after` (host-side checks that may add to the trace) and prints the trace, one line per
// entry. A scenario that never finishes prints "scenario did not finish" and exits with status 3.
test_support::ChildOutcome run_scenario(const std::function<void(Scenario&)>& script,
                                        const std::function<void(Scenario&)>& after = {}, int timeout_seconds = 60);

// Polls `condition` until it holds or the deadline passes; true when it held.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(30));

}  // namespace osrt_test
