#include <gtest/gtest.h>

#include "host/audio_output.h"
#include "host/diagnostic_renderer.h"
#include "host/input.h"
#include "host/main_window.h"
#include "host/renderer_bridge.h"
#include "host/rsp_microcode.h"
#include "host/rumble.h"
#include "host/runtime_events.h"
#include "host/start_config.h"
#include "platform/thread_names.h"

namespace {

using host::make_start_config;

TEST(StartConfig, CallbacksAndVersionAreTheSameInEveryRun) {
    for (bool headless : {false, true}) {
        recomp::StartConfig config = make_start_config(headless);
        EXPECT_EQ(recomp::version_to_string(config.version), "0.1.0-alpha.2-dev");
        EXPECT_EQ(config.rsp_ucode_lookup, &host::select_rsp_microcode);
        EXPECT_EQ(config.audio_callbacks.queue_samples, &host::queue_audio_samples);
        EXPECT_EQ(config.audio_callbacks.get_frames_remaining, &host::get_audio_frames_remaining);
        EXPECT_EQ(config.audio_callbacks.set_frequency, &host::host_set_audio_frequency);
        EXPECT_EQ(config.input_callbacks.poll_input, &host::poll_input);
        EXPECT_EQ(config.input_callbacks.get_input, &host::get_input);
        EXPECT_EQ(config.input_callbacks.set_rumble, &host::host_set_rumble);
        EXPECT_EQ(config.input_callbacks.get_connected_device_info, &host::get_connected_device_info);
        EXPECT_EQ(config.event_callbacks.vi_callback, &host::on_vi);
        EXPECT_EQ(config.event_callbacks.gfx_init_callback, &host::on_graphics_initialized);
        EXPECT_EQ(config.error_handling_callbacks.show_error_message, &host::on_runtime_error);
        EXPECT_EQ(config.thread_callbacks.get_game_thread_name, nullptr);
        EXPECT_EQ(config.renderer_callbacks.get_graphics_api_name, nullptr);
        // Timer, SP, SI and DP messages are requeued; audio tick, VI and cartridge ones dropped.
        EXPECT_EQ(config.message_requeue_flags,
                  (std::array<bool, 7>{true, true, true, false, false, false, true}));
    }
}

TEST(StartConfig, AWindowedRunHasTheRuntimeCreateTheWindowAndDrawsWithUlvo) {
    recomp::StartConfig config = make_start_config(false);
    EXPECT_EQ(config.window_handle.window, nullptr);
    EXPECT_EQ(config.window_handle.thread_id, osrt::renderer::window_thread_id_create);
    EXPECT_EQ(config.renderer_callbacks.create_render_context, &host::create_ulvo_renderer);
    EXPECT_EQ(config.gfx_callbacks.create_gfx, &host::create_host_gfx);
    EXPECT_EQ(config.gfx_callbacks.create_window, &host::create_main_window);
    EXPECT_EQ(config.gfx_callbacks.update_gfx, &host::update_main_window);
}

TEST(StartConfig, AHeadlessRunHasAPlaceholderWindowOfThisThreadAndTheDiagnosticRenderer) {
    recomp::StartConfig config = make_start_config(true);
    EXPECT_NE(config.window_handle.window, nullptr);
    EXPECT_EQ(config.window_handle.thread_id, static_cast<uint32_t>(platform::current_native_thread_id()));
    EXPECT_EQ(config.renderer_callbacks.create_render_context, &host::create_diagnostic_renderer);
    EXPECT_EQ(config.gfx_callbacks.create_gfx, nullptr);
    EXPECT_EQ(config.gfx_callbacks.create_window, nullptr);
    EXPECT_EQ(config.gfx_callbacks.update_gfx, nullptr);
}

TEST(RuntimeEvents, GraphicsAndVideoTicksAreRememberedAndErrorsPrinted) {
    EXPECT_FALSE(host::graphics_ready());
    EXPECT_FALSE(host::first_vi_seen());

    host::on_vi();
    EXPECT_TRUE(host::first_vi_seen());
    EXPECT_FALSE(host::graphics_ready());

    testing::internal::CaptureStderr();
    host::on_graphics_initialized();
    host::on_runtime_error("Failed to load mods");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[host] graphics initialization complete\n[runtime-error] Failed to load mods\n");
    EXPECT_TRUE(host::graphics_ready());
}

}  // namespace
