#pragma once
// Tools for tests of the event threads: a renderer context that records every call the Gfx
// Thread makes and behaves as the test sets up, the host callbacks around it, and a console
// queue that collects posted messages. The runtime's event threads never end within a
// process, so these tests run in a child process each.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "osrt/renderer/renderer_context.h"

namespace test_support {

struct RendererBehaviour {
    bool valid = true;
    int32_t setup_result = osrt::renderer::setup_success;
    int32_t chosen_api = osrt::renderer::graphics_api_auto;
    const char* throw_on_create = nullptr;  // raise std::runtime_error with this text instead of creating
    bool create_nothing = false;            // the factory returns null
    int refused_config_updates = 0;         // update_config refuses this many changes first
    uint32_t display_framerate = 60;
    float resolution_scale = 1.0f;
    // When not 0, send_dl posts (this queue, 0x5D000000 | low 16 bits of the display list) from
    // the Gfx Thread, so its place among the posted messages shows.
    uint32_t send_dl_marker_queue = 0;
};

// Set before the Gfx Thread starts.
RendererBehaviour& renderer_behaviour();

// The calls so far, one line each: "send_dl type=1 list=0x80100000", "dummy 0x80700000",
// "update_screen control=0x311E origin=0x…", "update_config applied=1 wanted=2 -> true",
// "shutdown". Screen updates are recorded only when `record_screen_updates` is set.
std::vector<std::string> renderer_calls();
void record_screen_updates(bool on);
// Every snapshot the renderer saw at update_screen (recorded while screen updates are recorded).
std::vector<osrt::ViRegisterSnapshot> presented_snapshots();

// Waits (polling) until `condition` holds on the recorded calls; false after `timeout`.
bool wait_for_calls(const std::function<bool(const std::vector<std::string>&)>& condition,
                    std::chrono::seconds timeout = std::chrono::seconds(20));

// Host callbacks a test may add to the recording renderer's factory.
struct TestHooks {
    bool (*run_task)(uint8_t* rdram, const osrt::OSTask* task) = nullptr;
    void (*rsp_init)() = nullptr;
    void (*vi_callback)() = nullptr;
    void (*gfx_init_callback)() = nullptr;
};

// The recording renderer's factory, the hooks, and an error callback that prints
// "error callback: <text>" on standard output.
void install_test_callbacks(const TestHooks& hooks = {});

// A console message queue that the test thread (which runs no console thread) fills with the
// messages host threads post, in the order they were posted.
class PostedMessages {
public:
    PostedMessages(uint8_t* rdram, uint32_t queue, int32_t capacity = 256);

    // Delivers what has been posted so far and takes it out of the queue.
    std::vector<uint32_t> take();
    // Collects until `count` messages have arrived in all (or the timeout has passed) and
    // returns every message collected so far.
    std::vector<uint32_t> collect(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(20));

    uint32_t queue() const {
        return queue_;
    }

private:
    uint8_t* rdram_;
    uint32_t queue_;
    std::vector<uint32_t> collected_;
};

}  // namespace test_support
