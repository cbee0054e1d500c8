// The renderer of headless runs, on its own and driven by the runtime's event threads. The
// counters are process-wide and never reset, so each case runs in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "host/counters.h"
#include "host/diagnostic_renderer.h"
#include "host/rsp_microcode.h"
#include "osrt/callbacks.h"
#include "osrt/event_threads.h"
#include "osrt/events.h"
#include "osrt/message_queues.h"
#include "osrt/os_task.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/rsp.h"
#include "support/child_process.h"

namespace diagnostic_renderer_test {

namespace {

using test_support::run_in_child;

// The task is value-initialised, so the fields not set here are zero. The expected log line of the
// second test depends on that: it reads size=0, data=0x00000000, data_size=0 and list_size=0.
osrt::OSTask graphics_task(uint32_t display_list) {
    osrt::OSTask task{};
    task.type = osrt::graphics_task_type;
    task.data_ptr = display_list;
    return task;
}

TEST(DiagnosticRenderer, AcceptsEverythingAndCountsAndLogsTheFirstEightDisplayLists) {
    auto outcome = run_in_child([] {
        auto renderer = host::create_diagnostic_renderer(nullptr, {}, false);
        osrt::renderer::GraphicsConfig config;
        std::printf("valid %d, setup %d, api %d, config applied %d, rate %u, scale %.1f\n", renderer->valid(),
                    renderer->get_setup_result(), renderer->get_chosen_api(), renderer->update_config(config, config),
                    renderer->get_display_framerate(), renderer->get_resolution_scale());
        // Nine lists are one more than the log limit. The counter must reach 9 while the expected
        // log stops at #8, which shows that counting goes on after logging ends.
        for (uint32_t i = 0; i < 9; ++i) {
            osrt::OSTask task = graphics_task(0x80100000 + i * 0x100);
            renderer->send_dl(&task);
        }
        // Dummy workloads are logged but not counted, so the printed total stays at 9 after these
        // two calls. The screen update and the present mode override add nothing to the expected
        // log.
        renderer->send_dummy_workload(0x80700000);
        renderer->send_dummy_workload(0x80725800);
        renderer->update_screen();
        renderer->override_present_mode();
        renderer->shutdown();
        std::printf("display lists %u, tasks %u\n", host::display_list_count.load(), host::rsp_task_count.load());
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out,
              "valid 1, setup 0, api 1, config applied 1, rate 60, scale 1.0\n"
              "display lists 9, tasks 0\n");
    std::string expected = "[renderer] diagnostic headless renderer ready\n";
    // Log numbers start at 1 while the addresses start at i = 0: the last expected line is #8 with
    // data=0x80100700.
    for (uint32_t i = 0; i < 8; ++i) {
        char line[80];
        std::snprintf(line, sizeof(line), "[renderer] display list #%u type=1 data=0x%08X\n", i + 1,
                      0x80100000 + i * 0x100);
        expected += line;
    }
    expected +=
        "[renderer] dummy framebuffer workload at 0x80700000\n"
        "[renderer] dummy framebuffer workload at 0x80725800\n"
        "[renderer] shutdown\n";
    EXPECT_EQ(outcome.err, expected);
}

template <typename Condition>
bool eventually(Condition condition) {
    // The condition is polled about once per millisecond for up to 20 seconds. It is evaluated
    // again for the return value, so it runs at least twice and must stay true once it has become
    // true. The message collector below meets this because its vector never shrinks.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST(DiagnosticRenderer, RunsUnderTheRuntimesEventThreadsWithTheMicrocodeLookup) {
    auto outcome = run_in_child([] {
        // The memory is released from its owner so that nothing unmaps it when this statement
        // ends. The event threads started below work on it for the rest of the child's life.
        uint8_t* rdram = recomp::ConsoleMemory::reserve().release()->base();
        recomp::set_rsp_ucode_lookup(host::select_rsp_microcode);
        osrt::RspCallbacks rsp{recomp::rsp_init_tables, recomp::run_rsp_task};
        osrt::RendererCallbacks renderer{host::create_diagnostic_renderer, nullptr};
        osrt::set_callbacks(rsp, renderer, {}, {}, {}, {}, {}, {});
        osrt::init_events(rdram, {});

        constexpr uint32_t graphics = 0x80100000;
        constexpr uint32_t other = 0x80100040;
        osrt::OSTask task = graphics_task(0x80101000);
        std::memcpy(recomp::host_address(rdram, graphics), &task, sizeof(task));
        task = graphics_task(0x80102000);
        // Type 4 is not the graphics type, so this task goes through the microcode lookup instead
        // of the renderer. Its data_ptr shows up as list=0x80102000 in the expected log.
        task.type = 4;
        task.ucode = 0x80012340;
        std::memcpy(recomp::host_address(rdram, other), &task, sizeof(task));
        // Each task's last message is posted once the renderer or the microcode is done with it.
        constexpr uint32_t queue = 0x80200000;
        // The buffer starts 0x20 bytes into the queue's block and holds eight 4-byte messages, so
        // it ends at queue + 0x40. That address is free and serves below as the place where
        // dequeued messages are stored.
        recomp::store_u32(rdram, queue + osrt::queue_record::capacity, 8);
        recomp::store_u32(rdram, queue + osrt::queue_record::buffer, queue + 0x20);
        osrt::set_event_message(osrt::event_signal_processor, queue, 0x51);
        osrt::set_event_message(osrt::event_display_processor, queue, 0xD1);
        osrt::submit_rsp_task(rdram, graphics);
        osrt::submit_rsp_task(rdram, other);
        std::vector<uint32_t> messages;
        eventually([&] {
            // Messages posted by the event threads reach the queue through this call, so it has to
            // run on every poll. The inner loop then empties the queue without blocking.
            osrt::deliver_external_messages(rdram);
            while (osrt::dequeue_message(rdram, queue, queue + 0x40, false)) {
                messages.push_back(recomp::load_u32(rdram, queue + 0x40));
            }
            // Three messages are due: the graphics task yields both 0x51 and 0xD1, and the other
            // task yields only 0x51.
            return messages.size() >= 3;
        });
        // The two tasks finish on their own schedule, so the arrival order is not fixed. Sorting
        // makes the printed line the same on every run.
        std::sort(messages.begin(), messages.end());
        std::printf("messages %zu: %X %X %X; counted %u display lists and %u tasks\n", messages.size(), messages[0],
                    messages[1], messages[2], host::display_list_count.load(), host::rsp_task_count.load());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "messages 3: 51 51 D1; counted 1 display lists and 1 tasks\n");
    // Log lines are searched for one at a time because lines about the two tasks may come in
    // either order.
    for (const char* line :
         {"[renderer] diagnostic headless renderer ready\n", "[renderer] display list #1 type=1 data=0x80101000\n",
          "[rsp] task type=4 ucode=0x80012340 size=0 data=0x00000000 data_size=0 list=0x80102000 "
          "list_size=0\n",
          "[rsp] diagnostic task #1 ucode=0x80012340 (not executed)\n"}) {
        EXPECT_NE(outcome.err.find(line), std::string::npos) << line << "in:\n" << outcome.err;
    }
}

}  // namespace

}  // namespace diagnostic_renderer_test
