// The Gfx Thread: creates the renderer context, executes the actions other threads queue for
// it, and shuts the renderer down at the end. The context is created, used and destroyed on
// this thread only, so the renderer needs no locking against the runtime.
#include "gfx_thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>

#include "blocking_queue.h"
#include "osrt/callbacks.h"
#include "osrt/event_threads.h"
#include "osrt/events.h"
#include "osrt/lockstep.h"
#include "osrt/runtime_exit.h"
#include "osrt/threads.h"
#include "platform/semaphore.h"

namespace osrt {
namespace {

using renderer::GraphicsConfig;
using renderer::RendererContext;

// What the Gfx Thread reports to other threads; each value is written on the Gfx Thread only.
struct RendererState {
    std::atomic<int32_t> setup_result{renderer::setup_success};
    std::atomic<int32_t> chosen_api{renderer::graphics_api_auto};
    std::atomic<uint32_t> display_refresh_rate{60};
    std::atomic<float> resolution_scale{1.0f};
    // Written before each update_screen and read by the renderer, both on the Gfx Thread.
    ViRegisterSnapshot last_sent_snapshot{};
};

struct GfxThread {
    BlockingQueue<GfxAction> actions;
    // Released by the runtime's shutdown once it has seen the exit flag.
    platform::Semaphore shutdown{0};
    RendererState state;
};

GfxThread& gfx_thread() {
    // Never destroyed: threads may queue actions until the process ends.
    static GfxThread& instance = *new GfxThread;
    return instance;
}

// The Gfx Thread never waits longer than this before it checks the exit flag again.
constexpr std::chrono::milliseconds action_wait{1};

void execute_task(RendererContext& context, const OSTask& task) {
    // The signal-processor message goes before the display list is processed, the
    // display-processor message after it.
    send_sp_message();
    fire_display_list_events(task.data_ptr, 0);
    context.send_dl(&task);
    send_dp_message();
    fire_display_list_events(task.data_ptr, 1);
    fire_display_list_events(task.data_ptr, 2);
    lockstep_task_finished();
}

void execute_screen_update(RendererContext& context, const ViRegisterSnapshot& snapshot) {
    RendererState& state = gfx_thread().state;
    state.last_sent_snapshot = snapshot;
    context.update_screen();
    state.display_refresh_rate = context.get_display_framerate();
    state.resolution_scale = context.get_resolution_scale();
}

// A change the renderer refuses is offered again with the next configuration action.
void execute_config_update(RendererContext& context, GraphicsConfig& applied) {
    GraphicsConfig wanted = renderer::get_graphics_config();
    if (context.update_config(applied, wanted)) {
        applied = wanted;
    }
}

void run_actions(RendererContext& context, GraphicsConfig& applied) {
    GfxAction action;
    while (!runtime_exit_requested()) {
        if (!gfx_thread().actions.pop_for(action, action_wait)) {
            continue;
        }
        if (const auto* task = std::get_if<SpTaskAction>(&action)) {
            execute_task(context, task->task);
        } else if (const auto* update = std::get_if<ScreenUpdateAction>(&action)) {
            execute_screen_update(context, update->snapshot);
        } else if (std::holds_alternative<UpdateConfigAction>(action)) {
            execute_config_update(context, applied);
        } else {
            context.send_dummy_workload(std::get<DummyWorkloadAction>(action).framebuffer);
        }
    }
}

// Creates the renderer context and, when it can draw, runs the start-up callbacks. Returns
// null when the renderer cannot draw, with the setup result stored for init_events. Any
// failure during the start-up ends up here as a setup result, never as an exception that
// would take the process down from this thread: the runtime's start-up reports it.
std::unique_ptr<RendererContext> start_renderer(uint8_t* rdram, renderer::WindowHandle window, bool developer_mode) {
    RendererState& state = gfx_thread().state;
    try {
        std::unique_ptr<RendererContext> context = renderer::create_render_context(rdram, window, developer_mode);
        if (context == nullptr) {
            std::fprintf(stderr, "The renderer callback returned no renderer context\n");
            state.setup_result = renderer::setup_no_compatible_device;
            return nullptr;
        }
        state.chosen_api = context->get_chosen_api();
        if (!context->valid()) {
            int32_t result = context->get_setup_result();
            // An invalid context must never pass for a ready one.
            state.setup_result = result != renderer::setup_success ? result : renderer::setup_no_compatible_device;
            return nullptr;
        }
        const RuntimeCallbacks& host = callbacks();
        if (host.events.gfx_init_callback != nullptr) {
            host.events.gfx_init_callback();
        }
        if (host.rsp.init != nullptr) {
            host.rsp.init();
        }
        return context;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "The renderer failed to start: %s\n", failure.what());
        state.setup_result = renderer::setup_no_compatible_device;
        return nullptr;
    }
}

}  // namespace

void queue_gfx_action(const GfxAction& action) {
    gfx_thread().actions.push(action);
}

void gfx_thread_func(uint8_t* rdram, platform::Semaphore* ready, renderer::WindowHandle window) {
    set_native_thread_name("Gfx Thread");
    check_thread_priority(1);
    GraphicsConfig applied = renderer::get_graphics_config();
    std::unique_ptr<RendererContext> context = start_renderer(rdram, window, applied.developer_mode);
    ready->signal();
    if (context == nullptr) {
        return;
    }
    run_actions(*context, applied);
    gfx_thread().shutdown.wait();
    context->shutdown();
}

int32_t renderer_setup_result() {
    return gfx_thread().state.setup_result;
}
int32_t renderer_chosen_api() {
    return gfx_thread().state.chosen_api;
}

void signal_gfx_shutdown() {
    gfx_thread().shutdown.signal();
}

namespace renderer {

uint32_t get_display_refresh_rate() {
    return gfx_thread().state.display_refresh_rate;
}

float get_resolution_scale() {
    return gfx_thread().state.resolution_scale;
}

const ViRegisterSnapshot* get_vi_register_snapshot() {
    return &gfx_thread().state.last_sent_snapshot;
}

}  // namespace renderer
}  // namespace osrt
