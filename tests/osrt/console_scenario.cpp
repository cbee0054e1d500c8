/*
 * Runs scripted console threads on the osrt scheduler in a child process. The constructor reserves
 * console memory and installs run_entry; create stores a host function under an invented entry
 * address, and when that thread starts, run_entry looks the function up and calls it. The bodies
 * add lines to a locked trace, and finish wakes run_scenario, which prints it. A process can have
 * only one active Scenario at a time, as run_entry finds it through one global pointer.
 */
#include "console_scenario.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "recomp/memory.h"

namespace osrt_test {
namespace {

Scenario* active_scenario = nullptr;

constexpr uint32_t first_entry_address = 0x80001000;
constexpr uint32_t stack_area = 0x80600000;

}  // namespace

Scenario::Scenario() : memory_(recomp::ConsoleMemory::reserve()) {
    if (memory_ == nullptr) {
        std::fprintf(stderr, "console memory could not be reserved\n");
        std::_Exit(4);
    }
    rdram = memory_->base();
    // The pointer is set before the runner is installed, since run_entry dereferences it; the
    // destructor undoes the two in reverse order.
    active_scenario = this;
    osrt::set_thread_entry_runner(&Scenario::run_entry);
}

Scenario::~Scenario() {
    osrt::set_thread_entry_runner(nullptr);
    active_scenario = nullptr;
}

void Scenario::run_entry(uint8_t*, uint32_t entry, uint64_t stack_pointer, uint64_t argument) {
    Scenario& scenario = *active_scenario;
    scenario.last_stack_pointer_ = stack_pointer;
    scenario.last_argument_ = argument;
    // at() throws std::out_of_range for an address that create never stored, where operator[]
    // would add an empty entry.
    scenario.entries_.at(entry)();
}

uint32_t Scenario::create(int n, int32_t priority, Body body) {
    return create(n, n, priority, std::move(body));
}

uint32_t Scenario::create(int n, int32_t id, int32_t priority, Body body) {
    uint32_t entry = first_entry_address + static_cast<uint32_t>(n) * 4;
    entries_[entry] = std::move(body);
    uint32_t thread = record(n);
    // Stacks grow down, so thread n has the 0x1000 bytes below its top: for n = 2 the top is
    // 0x80603000 and the area starts at 0x80602000.
    uint32_t stack_top = stack_area + static_cast<uint32_t>(n + 1) * 0x1000;
    osrt::create_thread(rdram, thread, id, entry, static_cast<uint64_t>(n), stack_top, priority);
    return thread;
}

uint32_t Scenario::boot(int n, int32_t priority, Body body) {
    uint32_t thread = create(n, priority, std::move(body));
    osrt::start_thread(rdram, thread);
    return thread;
}

uint32_t Scenario::make_queue(int n, int32_t capacity) {
    uint32_t address = queue(n);
    recomp::store_u32(rdram, address + osrt::queue_record::receivers, 0);
    recomp::store_u32(rdram, address + osrt::queue_record::senders, 0);
    recomp::store_u32(rdram, address + osrt::queue_record::valid_count, 0);
    recomp::store_u32(rdram, address + osrt::queue_record::first, 0);
    recomp::store_u32(rdram, address + osrt::queue_record::capacity, static_cast<uint32_t>(capacity));
    recomp::store_u32(rdram, address + osrt::queue_record::buffer, queue_buffer(n));
    return address;
}

void Scenario::trace(const std::string& line) {
    std::lock_guard guard(trace_lock_);
    trace_.push_back(line);
}

std::string Scenario::trace_text() {
    std::lock_guard guard(trace_lock_);
    std::string text;
    for (const std::string& line : trace_) {
        text += line + "\n";
    }
    return text;
}

void Scenario::finish_and_idle() {
    finish();
    osrt::idle_thread_loop(rdram);
}

bool Scenario::wait_finished(std::chrono::seconds timeout) {
    return finished_.wait_for(std::chrono::duration_cast<std::chrono::microseconds>(timeout));
}

test_support::ChildOutcome run_scenario(const std::function<void(Scenario&)>& script,
                                        const std::function<void(Scenario&)>& after, int timeout_seconds) {
    return test_support::run_in_child(
        [&] {
            auto* scenario = new Scenario;  // never destroyed: its console threads outlive the script
            script(*scenario);
            // Giving up 5 seconds before the parent's limit, after 55 of the default 60, leaves
            // time to print the trace; timeout_seconds must therefore be above 5.
            if (!scenario->wait_finished(std::chrono::seconds(timeout_seconds - 5))) {
                std::printf("%sscenario did not finish\n", scenario->trace_text().c_str());
                // _Exit need not flush stdio buffers, so the trace could be lost without this.
                std::fflush(nullptr);
                std::_Exit(3);
            }
            if (after) {
                after(*scenario);
            }
            std::printf("%s", scenario->trace_text().c_str());
        },
        timeout_seconds);
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it is evaluated at least once even with a zero
    // timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace osrt_test
