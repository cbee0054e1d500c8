// The Gfx Thread and the SP Task Thread with a recording renderer: task routing, the order of
// the messages around a display list, start-up failures and shutdown. Each case runs in a
// child process, since the runtime's threads live until the process ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osrt/callbacks.h"
#include "osrt/event_threads.h"
#include "osrt/events.h"
#include "osrt/message_queues.h"
#include "osrt/os_task.h"
#include "osrt/runtime_exit.h"
#include "platform/thread_names.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "support/child_process.h"
#include "support/event_fixture.h"

namespace event_threads_test {

namespace {

using namespace test_support;
using test_support::run_in_child;

// Task, marker and event messages all land in this one queue, so their order of arrival shows the
// order of steps taken on different threads.
constexpr uint32_t queue = 0x80200000;
constexpr uint32_t sp_message = 0x51;
constexpr uint32_t dp_message = 0xD1;
// The two records lie 0x40 bytes apart, the size of one OSTask, so writing one leaves the other
// alone.
constexpr uint32_t task_a = 0x80100000;
constexpr uint32_t task_b = 0x80100040;

// release() gives up ownership, so the memory stays reserved until the child ends and the
// runtime's threads can go on using it.
uint8_t* reserve_console_memory() {
    return recomp::ConsoleMemory::reserve().release()->base();
}

// Fields not set here stay zero. The data address ends up at offset 0x30 of the record, the word
// that the first test overwrites after submitting.
void write_task(uint8_t* rdram, uint32_t address, uint32_t type, uint32_t data) {
    osrt::OSTask task{};
    task.type = type;
    task.ucode = 0x80001000;
    task.data_ptr = data;
    std::memcpy(recomp::host_address(rdram, address), &task, sizeof(task));  // console words are in host order
}

void print_messages(const std::vector<uint32_t>& messages) {
    for (uint32_t message : messages) {
        std::printf("%X ", message);
    }
    std::printf("\n");
}

// Registers the signal-processor and display-processor messages on `queue`.
void register_task_messages() {
    // The signal message, 51, tells the game that the signal processor is done with a task; the
    // display message, D1, follows once the renderer has had the display list.
    osrt::set_event_message(osrt::event_signal_processor, queue, sp_message);
    osrt::set_event_message(osrt::event_display_processor, queue, dp_message);
}

// Each task must give 51, then the marker that send_dl posts from inside the renderer, then D1.
// The marker carries the low 16 bits of the list address, so 0x8010AAAA shows up as 5D00AAAA.
TEST(EventThreads, EachGraphicsTaskGivesTheSignalMessageThenTheDisplayListThenTheDisplayMessage) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = reserve_console_memory();
        PostedMessages messages(rdram, queue);
        register_task_messages();
        // Set before init_events, which starts the thread that uses the renderer.
        renderer_behaviour().send_dl_marker_queue = queue;  // send_dl posts 5D00xxxx
        install_test_callbacks();
        osrt::init_events(rdram, {});

        write_task(rdram, task_a, osrt::graphics_task_type, 0x8010AAAA);
        write_task(rdram, task_b, osrt::graphics_task_type, 0x8010BBBB);
        osrt::submit_rsp_task(rdram, task_a);
        // The game may reuse the record at once: the task was copied when it was submitted.
        recomp::store_u32(rdram, task_a + 0x30, 0x8010CCCC);
        osrt::submit_rsp_task(rdram, task_b);
        // Two tasks with three messages each make six. Had the first record been read again after
        // the change, its marker would be 5D00CCCC.
        print_messages(messages.collect(6));
        wait_for_calls([](const auto& calls) {
            return calls.size() >= 2;
        });
        for (const std::string& call : renderer_calls()) {
            // The list can also hold other renderer calls, such as the VI Thread's, whose number
            // depends on timing, so only the send_dl lines are printed.
            if (call.starts_with("send_dl")) {
                std::printf("%s\n", call.c_str());
            }
        }
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "51 5D00AAAA D1 51 5D00BBBB D1 \n"
              "send_dl type=1 list=0x8010AAAA\n"
              "send_dl type=1 list=0x8010BBBB\n");
}

// The events are registered as E2, E1, E0 and arrive as E0, E1, E2, so the stage decides and not
// the order of registration. Stage 0 fires before the renderer gets the list, stages 1 and 2 after
// D1.
TEST(EventThreads, DisplayListEventsFireOnceAtTheirStage) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = reserve_console_memory();
        PostedMessages messages(rdram, queue);
        register_task_messages();
        renderer_behaviour().send_dl_marker_queue = queue;
        install_test_callbacks();
        osrt::init_events(rdram, {});

        constexpr uint32_t list = 0x80101234;
        osrt::register_display_list_event(queue, 0xE2, list, 2);
        osrt::register_display_list_event(queue, 0xE1, list, 1);
        osrt::register_display_list_event(queue, 0xE0, list, 0);
        osrt::register_display_list_event(queue, 0xF1, 0x80105678, 1);  // another display list
        write_task(rdram, task_a, osrt::graphics_task_type, list);
        osrt::submit_rsp_task(rdram, task_a);
        // The second run of the same list gives just 51, the marker and D1, because the first run
        // used the events up.
        osrt::submit_rsp_task(rdram, task_a);
        // Nine messages are six for the first run, with its three events, and three for the
        // second. F1 must not be among them, as its list is not submitted.
        print_messages(messages.collect(9));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "51 E0 5D001234 D1 E1 E2 51 5D001234 D1 \n");
}

// What the microcode runner saw, on the SP Task Thread.
struct MicrocodeRun {
    std::string thread_name;
    // Kept for comparing addresses; the type is copied next to it, so the record need not be read
    // again.
    const osrt::OSTask* task;
    uint32_t type;
};
std::vector<MicrocodeRun> microcode_runs;
// Guards microcode_runs, which the SP Task Thread fills and the test body reads.
std::mutex microcode_runs_mutex;

// Takes the place of the microcode. It records the run before it posts its message, so whoever has
// received the message also finds the run in the list. Returning true reports the task as done.
bool record_microcode_run(uint8_t*, const osrt::OSTask* task) {
    std::string name = platform::registered_thread_name(platform::current_native_thread_id()).value_or("?");
    {
        std::lock_guard lock(microcode_runs_mutex);
        microcode_runs.push_back({name, task, task->type});
    }
    // The task type goes into the low bits, so an audio task, type 2, posts A0000002.
    osrt::post_external_message_with_flags(queue, 0xA0000000 | task->type, false, true);
    return true;
}

// The expected order puts each run before its own 51, and no D1 appears because no display list is
// drawn. A graphics task is copied when submitted, but here the runner works on the record in
// console memory, so the game must leave that record alone until 51 arrives.
TEST(EventThreads, OtherTasksRunOnTheSpTaskThreadByReferenceBeforeTheirSignalMessage) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = reserve_console_memory();
        PostedMessages messages(rdram, queue);
        register_task_messages();
        install_test_callbacks({.run_task = record_microcode_run});
        osrt::init_events(rdram, {});

        write_task(rdram, task_a, osrt::audio_task_type, 0x80104444);
        write_task(rdram, task_b, 3, 0x80105555);
        osrt::submit_rsp_task(rdram, task_a);
        osrt::submit_rsp_task(rdram, task_b);
        print_messages(messages.collect(4));
        std::lock_guard lock(microcode_runs_mutex);
        for (const MicrocodeRun& run : microcode_runs) {
            // Equal addresses show that the runner got the console record itself and not a copy.
            bool in_place = reinterpret_cast<const uint8_t*>(run.task) ==
                            recomp::host_address(rdram, run.type == osrt::audio_task_type ? task_a : task_b);
            std::printf("type %u on %s, record in place %d\n", run.type, run.thread_name.c_str(), in_place);
        }
        std::vector<std::string> calls = renderer_calls();
        std::printf("renderer saw %zu display lists\n", std::count_if(calls.begin(), calls.end(), [](const auto& call) {
                        return call.starts_with("send_dl");
                    }));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "A0000002 51 A0000003 51 \n"
              "type 2 on SP Task Thread, record in place 1\n"
              "type 3 on SP Task Thread, record in place 1\n"
              "renderer saw 0 display lists\n");
}

// The runner's false makes the SP Task Thread end the whole process with status 1, while the test
// body is still asleep.
TEST(EventThreads, ATaskTheMicrocodeCannotRunEndsTheProcess) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = reserve_console_memory();
        install_test_callbacks({.run_task = [](uint8_t*, const osrt::OSTask*) {
            return false;
        }});
        osrt::init_events(rdram, {});
        write_task(rdram, task_a, osrt::audio_task_type, 0);
        osrt::submit_rsp_task(rdram, task_a);
        // The exit comes from another thread, so the body has to stay alive until then. Without
        // that exit the line below would be printed and both the status and the output check would
        // fail.
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::printf("still running\n");
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "");
    // The compared text stops at the colon because the line number after it changes whenever that
    // source is edited.
    EXPECT_NE(outcome.err.find("Failed to execute task type: 2\n"
                               "Exiting with exit status '1'. Function task_thread_func, at file "
                               "tools/Velmhost/osrt/src/sp_task_thread.cpp:"),
              std::string::npos)
        << outcome.err;
}

// Which start-up callbacks ran, in order, and on which thread.
std::vector<std::string> start_up_calls;

// Takes no lock: the callbacks append on the Gfx Thread, and the test reads the list only after
// init_events has returned, by which time both must have run.
void note_start_up_call(const char* what) {
    start_up_calls.push_back(std::string(what) + " on " +
                             platform::registered_thread_name(platform::current_native_thread_id()).value_or("?"));
}

// Shutdown takes two steps: the exit flag alone must leave the renderer up, and
// signal_gfx_shutdown then lets the Gfx Thread shut it down. The join returns with shutdown as the
// last renderer call, so nothing may reach the renderer after it. The expected output also fixes
// that the gfx callback runs before the rsp one.
TEST(EventThreads, AReadyRendererRunsTheStartUpCallbacksAndShutsDownAfterTheExitFlagAndTheSignal) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = reserve_console_memory();
        install_test_callbacks({.rsp_init =
                                    [] {
                                        note_start_up_call("rsp init");
                                    },
                                .gfx_init_callback =
                                    [] {
                                        note_start_up_call("gfx init");
                                    }});
        osrt::init_events(rdram, {});
        for (const std::string& call : start_up_calls) {
            std::printf("%s\n", call.c_str());
        }
        // Besides showing that the VI Thread works, this makes sure the list is not empty when
        // back() is called below.
        wait_for_calls([](const auto& calls) {
            return !calls.empty();
        });  // the VI Thread's first dummy workload

        osrt::set_runtime_exit_flag();
        // Gives the Gfx Thread time to shut down too early, should the flag alone be enough for
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::printf("shut down before the signal: %d\n", renderer_calls().back() == "shutdown");
        osrt::signal_gfx_shutdown();
        osrt::join_event_threads();
        std::printf("joined; last call %s\n", renderer_calls().back().c_str());
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "gfx init on Gfx Thread\n"
              "rsp init on Gfx Thread\n"
              "shut down before the signal: 0\n"
              "joined; last call shutdown\n");
}

// The renderer is created on the Gfx Thread, but its failure has to reach the caller of
// init_events as a renderer_start_failure. Before that, the host's error callback is shown a text
// chosen by setup_result.
TEST(EventThreads, ARendererThatCannotStartIsReportedAndFailsTheStartUp) {
    const std::string drivers = "\nPlease make sure your GPU drivers and your OS are up to date.";
    const std::string prefix = "error callback: An error has been encountered on startup: ";
    struct Case {
        RendererBehaviour behaviour;
        std::string shown;  // through the error callback; empty when nothing is shown
    };
    // Result 3 puts the API's name into the text, so chosen_api 2 gives Vulkan and 9 the unknown
    // name. Result 5 shows nothing but still fails the start. An exception, no renderer at all,
    // and an invalid renderer with result 0 share the text about a compatible device.
    const Case cases[] = {
        {{.valid = false, .setup_result = 3, .chosen_api = 2}, prefix + "Unable to initialize Vulkan." + drivers},
        {{.valid = false, .setup_result = 1},
         prefix + "Failed to load dynamic libraries. Make sure the DLLs are next to the recomp executable."},
        {{.valid = false, .setup_result = 2, .chosen_api = 1},
         prefix + "D3D12 is not supported on this platform. Please select a different graphics API."},
        {{.valid = false, .setup_result = 4}, prefix + "Unable to find compatible graphics device." + drivers},
        {{.valid = false, .setup_result = 3, .chosen_api = 9},
         prefix + "Unable to initialize [Unknown graphics API]." + drivers},
        {{.valid = false, .setup_result = 5}, ""},
        // Failures that must not take the process down from the Gfx Thread.
        {{.throw_on_create = "no usable GPU"}, prefix + "Unable to find compatible graphics device." + drivers},
        {{.create_nothing = true}, prefix + "Unable to find compatible graphics device." + drivers},
        {{.valid = false, .setup_result = 0}, prefix + "Unable to find compatible graphics device." + drivers},
    };
    for (const Case& c : cases) {
        auto outcome = run_in_child([&] {
            uint8_t* rdram = reserve_console_memory();
            // Has to be set before init_events, because the renderer is created during that call.
            renderer_behaviour() = c.behaviour;
            // This line must stay out of the output: after a failed start the gfx callback is not
            // run.
            install_test_callbacks({.gfx_init_callback = [] {
                std::printf("gfx init\n");
            }});
            try {
                osrt::init_events(rdram, {});
                std::printf("started\n");
            } catch (const osrt::renderer_start_failure& failure) {
                std::printf("raised: %s\n", failure.what());
            }
            // Returns only when the Gfx Thread has ended and no VI Thread runs.
            osrt::join_event_threads();
            std::printf("joined; renderer calls %zu\n", renderer_calls().size());
        });
        std::string expected = c.shown.empty() ? "" : c.shown + "\n";
        // The whole output is compared, so a stray "started" or "gfx init" fails the case, and so
        // does any recorded renderer call.
        expected += "raised: Failed to initialize the renderer\njoined; renderer calls 0\n";
        // An exception that escaped the Gfx Thread would call std::terminate and normally end the
        // child by a signal.
        EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.out, expected);
        // The exception's own text goes to stderr, while the error callback gets the general
        // message.
        if (c.behaviour.throw_on_create != nullptr) {
            EXPECT_NE(outcome.err.find("The renderer failed to start: no usable GPU\n"), std::string::npos)
                << outcome.err;
        }
    }
}

// With every callback group empty, the process ends inside init_events with status 1, so "started"
// must not be printed. No exception is raised here, unlike for a renderer that was created and
// failed.
TEST(EventThreads, WithoutTheRendererCallbackTheProcessEnds) {
    auto outcome = run_in_child([] {
        osrt::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
        osrt::init_events(reserve_console_memory(), {});
        std::printf("started\n");
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("[Error] The mandatory render callback `create_render_context` was not registered\n"
                               "Exiting with exit status '1'. Function create_render_context, at file "
                               "tools/Velmhost/osrt/src/graphics_config.cpp:"),
              std::string::npos)
        << outcome.err;
}

}  // namespace

}  // namespace event_threads_test
