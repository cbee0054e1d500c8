// Start, task routing and shutdown of the runtime's event threads.
#include "osrt/event_threads.h"

#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "gfx_thread.h"
#include "osrt/errors.h"
#include "osrt/lockstep.h"
#include "platform/semaphore.h"
#include "recomp/memory.h"
#include "sp_task_thread.h"
#include "vi_thread.h"

namespace osrt {
namespace {

struct EventThreads {
    std::thread gfx;
    std::thread sp_task;
    // Released once by each thread when it is ready.
    platform::Semaphore gfx_ready{0};
    platform::Semaphore sp_task_ready{0};
};

EventThreads& event_threads() {
    // Never destroyed: the threads may outlive every static object of the process.
    static EventThreads& instance = *new EventThreads;
    return instance;
}

// Begins with a line break so that it can be appended straight after a sentence.
constexpr const char* update_drivers = "\nPlease make sure your GPU drivers and your OS are up to date.";

// What the user is told when the renderer cannot start; none for results without a text.
std::optional<std::string> startup_error_text(int32_t setup_result, const std::string& api_name) {
    switch (setup_result) {
        case renderer::setup_dynamic_libraries_not_found:
            return "Failed to load dynamic libraries. Make sure the DLLs are next to the recomp executable.";
        case renderer::setup_graphics_api_not_supported:
            return api_name + " is not supported on this platform. Please select a different graphics API.";
        case renderer::setup_graphics_device_not_found_or_failed:
            return "Unable to initialize " + api_name + "." + update_drivers;
        case renderer::setup_no_compatible_device:
            return std::string("Unable to find compatible graphics device.") + update_drivers;
        default:
            return std::nullopt;
    }
}

void report_renderer_failure(int32_t setup_result) {
    std::optional<std::string> text =
        startup_error_text(setup_result, renderer::get_graphics_api_name(renderer_chosen_api()));
    // A result without a text shows nothing here, but init_events still throws.
    if (text.has_value()) {
        show_error_message("An error has been encountered on startup: " + *text);
    }
}

}  // namespace

// Starts both threads, blocks until each has signalled, then decides by the renderer's setup
// result. On failure the VI Thread is not started, and the two thread objects stay in
// event_threads() for join_event_threads to join.
void init_events(uint8_t* rdram, renderer::WindowHandle window) {
    EventThreads& threads = event_threads();
    threads.gfx = std::thread(gfx_thread_func, rdram, &threads.gfx_ready, window);
    threads.sp_task = std::thread(sp_task_thread_func, rdram, &threads.sp_task_ready);
    threads.gfx_ready.wait();
    threads.sp_task_ready.wait();

    // Valid only after the wait on gfx_ready: the Gfx Thread stores the result before it signals.
    int32_t setup_result = renderer_setup_result();
    if (setup_result == renderer::setup_success) {
        start_vi_thread();
        return;
    }
    report_renderer_failure(setup_result);
    throw renderer_start_failure();
}

void submit_rsp_task(uint8_t* rdram, uint32_t task) {
    const uint8_t* record = recomp::host_address(rdram, task);
    OSTask copy;
    std::memcpy(&copy, record, sizeof(copy));  // console words are in host order
    // Counted before queueing, because the Gfx Thread may run the task and call
    // lockstep_task_finished before the queue call returns.
    lockstep_task_started();
    if (copy.type == graphics_task_type) {
        // This route carries its own copy, so later changes to the console's record do not reach
        // it. The other route passes a pointer into console memory, so that record must stay
        // intact until it has been read.
        queue_gfx_action(SpTaskAction{copy});
    } else {
        queue_rsp_task(reinterpret_cast<const OSTask*>(record));
    }
    wait_for_lockstep_tasks();
}

// The Gfx Thread leaves its loop only on the exit flag and then waits for signal_gfx_shutdown, so
// both must have happened or this blocks; after a failed start it has already returned. joinable()
// is false before init_events and after an earlier join, where join() would throw.
void join_event_threads() {
    EventThreads& threads = event_threads();
    if (threads.gfx.joinable()) {
        threads.gfx.join();
    }
    join_vi_thread();
    if (threads.sp_task.joinable()) {
        queue_rsp_task(nullptr);
        threads.sp_task.join();
    }
}

}  // namespace osrt
