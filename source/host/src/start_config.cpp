/*
 * Builds the configuration that ties the runtime to the host: which functions it calls for
 * signal-processor tasks, audio, input, events, errors, window and drawing. The headless switch
 * changes only the window handle, the renderer and the window callbacks; the rest is the same in
 * both modes.
 */
#include "host/start_config.h"

#include "host/audio_output.h"
#include "host/diagnostic_renderer.h"
#include "host/input.h"
#include "host/main_window.h"
#include "host/renderer_bridge.h"
#include "host/rsp_microcode.h"
#include "host/rumble.h"
#include "host/runtime_events.h"
#include "platform/thread_names.h"

namespace host {
namespace {

using osrt::renderer::WindowHandle;

// Timer, signal-processor, serial-interface and display-processor messages are requeued when
// their queue is full; audio-tick, video-interrupt and cartridge messages are dropped.
constexpr std::array<bool, recomp::external_message_kind_count> message_requeue_flags = {true,  true,  true, false,
                                                                                         false, false, true};

// The thread id is that of the thread calling make_start_config.
WindowHandle headless_window() {
    // Any non-null value: nothing is drawn into it.
    void* placeholder = reinterpret_cast<void*>(uintptr_t{1});
    return {placeholder, static_cast<uint32_t>(platform::current_native_thread_id())};
}

}  // namespace

recomp::StartConfig make_start_config(bool headless) {
    recomp::StartConfig config;
    config.version = {0, 1, 0, "-alpha.2-dev"};
    config.rsp_ucode_lookup = select_rsp_microcode;
    // Each callback group is filled by position, so the functions must keep the order the runtime
    // expects.
    config.audio_callbacks = {queue_audio_samples, get_audio_frames_remaining, host_set_audio_frequency};
    config.input_callbacks = {poll_input, get_input, host_set_rumble, get_connected_device_info};
    config.event_callbacks = {on_vi, on_graphics_initialized};
    config.error_handling_callbacks = {on_runtime_error};
    config.thread_callbacks = {nullptr};  // game threads keep the runtime's names
    config.message_requeue_flags = message_requeue_flags;
    if (headless) {
        // A headless run has no window callbacks, so it supplies a handle itself.
        config.window_handle = headless_window();
        config.renderer_callbacks = {create_diagnostic_renderer, nullptr};
        config.gfx_callbacks = {nullptr, nullptr, nullptr};
    } else {
        // The handle stays null at this point; create_main_window is passed as a callback below.
        config.window_handle = {nullptr, osrt::renderer::window_thread_id_create};
        config.renderer_callbacks = {create_ulvo_renderer, nullptr};
        config.gfx_callbacks = {create_host_gfx, create_main_window, update_main_window};
    }
    return config;
}

}  // namespace host
