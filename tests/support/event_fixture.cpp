/*
 * Stands in for the renderer and the console side of the event threads, so that a test can see
 * what they did. The runtime creates the renderer through the installed factory; its methods then
 * append text lines to one process-wide recording, which the test copies out or polls. What the
 * renderer answers comes from a shared behaviour record that is read without a lock, so it has to
 * be filled in before the threads start. Posted messages take another path: they are delivered
 * into a console queue in memory and drained from there by the test thread.
 */
#include "support/event_fixture.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "osrt/callbacks.h"
#include "osrt/message_queues.h"
#include "osrt/os_task.h"
#include "recomp/memory.h"

namespace test_support {
namespace {

using osrt::renderer::GraphicsConfig;

struct Recording {
    // Guards both vectors. The flag below is atomic because update_screen and the test thread use
    // it without this lock.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<osrt::ViRegisterSnapshot> snapshots;
    std::atomic<bool> screen_updates{false};
};

Recording& recording() {
    // Allocated and never freed: the event threads outlive the test body and may still record
    // while static objects are being destroyed at exit.
    static Recording& instance = *new Recording;
    return instance;
}

void record(const std::string& call) {
    std::lock_guard lock(recording().mutex);
    recording().calls.push_back(call);
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}

class RecordingRenderer final : public osrt::renderer::RendererContext {
public:
    RecordingRenderer() {
        // These two values are copied once, at creation; the methods below look up the behaviour
        // again on every call.
        setup_result = renderer_behaviour().setup_result;
        chosen_api = renderer_behaviour().chosen_api;
    }

    bool valid() override {
        return renderer_behaviour().valid;
    }

    bool update_config(const GraphicsConfig& applied, const GraphicsConfig& wanted) override {
        // The count is compared before it goes up. With refused_config_updates = 2, calls one and
        // two compare 0 and 1 and are refused; the third compares 2 and is accepted, as are later
        // ones.
        bool accepted = refused_++ >= renderer_behaviour().refused_config_updates;
        record("update_config applied=" + std::to_string(applied.resolution) +
               " wanted=" + std::to_string(wanted.resolution) + (accepted ? " -> true" : " -> false"));
        return accepted;
    }

    void override_present_mode() override {
        record("override_present_mode");
    }

    void send_dl(const osrt::OSTask* task) override {
        record("send_dl type=" + std::to_string(task->type) + " list=" + hex(task->data_ptr));
        if (uint32_t queue = renderer_behaviour().send_dl_marker_queue) {
            // A display list at 0x80101234 posts 0x5D001234, so lists that share their low 16 bits
            // can't be told apart by the marker.
            osrt::post_external_message_with_flags(queue, 0x5D000000 | (task->data_ptr & 0xFFFF), false, true);
        }
    }

    void send_dummy_workload(uint32_t framebuffer) override {
        record("dummy " + hex(framebuffer));
    }

    void update_screen() override {
        if (!recording().screen_updates) {
            return;
        }
        const osrt::ViRegisterSnapshot& snapshot = *osrt::renderer::get_vi_register_snapshot();
        record("update_screen control=" + hex(snapshot.control) + " origin=" + hex(snapshot.origin));
        // Taken only after record() has returned: record() locks the same mutex, which isn't
        // recursive, so holding it across that call would deadlock.
        std::lock_guard lock(recording().mutex);
        recording().snapshots.push_back(snapshot);
    }

    void shutdown() override {
        record("shutdown");
    }
    uint32_t get_display_framerate() const override {
        return renderer_behaviour().display_framerate;
    }
    float get_resolution_scale() const override {
        return renderer_behaviour().resolution_scale;
    }

private:
    int refused_ = 0;
};

std::unique_ptr<osrt::renderer::RendererContext> create_recording_renderer(uint8_t*, osrt::renderer::WindowHandle,
                                                                           bool) {
    const RendererBehaviour& behaviour = renderer_behaviour();
    // Checked first, so a behaviour that sets both the text and create_nothing throws.
    if (behaviour.throw_on_create != nullptr) {
        throw std::runtime_error(behaviour.throw_on_create);
    }
    if (behaviour.create_nothing) {
        return nullptr;
    }
    return std::make_unique<RecordingRenderer>();
}

}  // namespace

RendererBehaviour& renderer_behaviour() {
    static RendererBehaviour behaviour;
    return behaviour;
}

std::vector<std::string> renderer_calls() {
    std::lock_guard lock(recording().mutex);
    // The copy is made while the lock is held, so the caller can go through it while the Gfx
    // Thread keeps appending.
    return recording().calls;
}

void record_screen_updates(bool on) {
    recording().screen_updates = on;
}

std::vector<osrt::ViRegisterSnapshot> presented_snapshots() {
    std::lock_guard lock(recording().mutex);
    return recording().snapshots;
}

bool wait_for_calls(const std::function<bool(const std::vector<std::string>&)>& condition,
                    std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition gets a copy and runs without the lock, so it may take its time or call the
    // recorder. It is tested before the clock, hence at least once even with a timeout of 0.
    while (!condition(renderer_calls())) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void install_test_callbacks(const TestHooks& hooks) {
    osrt::RspCallbacks rsp{hooks.rsp_init, hooks.run_task};
    osrt::RendererCallbacks renderer{create_recording_renderer, nullptr};
    osrt::EventCallbacks events{hooks.vi_callback, hooks.gfx_init_callback};
    osrt::ErrorHandlingCallbacks errors{[](const std::string& text) {
        std::printf("error callback: %s\n", text.c_str());
    }};
    osrt::set_callbacks(rsp, renderer, {}, {}, {}, events, errors, {});
}

PostedMessages::PostedMessages(uint8_t* rdram, uint32_t queue, int32_t capacity) : rdram_(rdram), queue_(queue) {
    // The buffer lies right after the record.
    recomp::store_u32(rdram, queue + osrt::queue_record::capacity, static_cast<uint32_t>(capacity));
    // Only capacity and buffer address are written; the record's other fields keep what memory
    // already holds.
    recomp::store_u32(rdram, queue + osrt::queue_record::buffer, queue + 0x20);
}

std::vector<uint32_t> PostedMessages::take() {
    // Has to come first: messages from host threads reach the console queue only through this
    // delivery.
    osrt::deliver_external_messages(rdram_);
    std::vector<uint32_t> messages;
    // Scratch word that each dequeued message passes through; whatever a test keeps at this
    // address is overwritten.
    constexpr uint32_t out = 0x80600000;
    while (osrt::dequeue_message(rdram_, queue_, out, false)) {
        messages.push_back(recomp::load_u32(rdram_, out));
    }
    return messages;
}

std::vector<uint32_t> PostedMessages::collect(std::size_t count, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count covers all collect calls on this object: after collect(2), collect(3) waits for
    // just one more. Messages a test removed with take() itself aren't in collected_ and don't
    // count. The result can be longer than count, or shorter after a timeout.
    while (collected_.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::vector<uint32_t> arrived = take();
        collected_.insert(collected_.end(), arrived.begin(), arrived.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return collected_;
}

}  // namespace test_support
