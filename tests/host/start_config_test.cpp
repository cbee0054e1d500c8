/*
 * Checks what make_start_config puts into the runtime's configuration for a windowed and a
 * headless run, mostly by comparing each callback with the address of the host function expected
 * there, without calling it. The first test loops over both values of the flag for the fields that
 * must not depend on it; the next two cover the window handle, the renderer and the window
 * callbacks, which do. The last test calls the event callbacks themselves and judges them by the
 * printed output.
 */
#include <gtest/gtest.h>

#include <cstdio>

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
#include "support/child_process.h"

namespace start_config_test {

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
        // Null is the expected value here: these two optional names stay unset in both kinds of
        // run.
        EXPECT_EQ(config.thread_callbacks.get_game_thread_name, nullptr);
        EXPECT_EQ(config.renderer_callbacks.get_graphics_api_name, nullptr);
        // Timer, SP, SI and DP messages are requeued; audio tick, VI and cartridge ones dropped.
        EXPECT_EQ(config.message_requeue_flags, (std::array<bool, 7>{true, true, true, false, false, false, true}));
    }
}

TEST(StartConfig, AWindowedRunHasTheRuntimeCreateTheWindowAndDrawsWithUlvo) {
    recomp::StartConfig config = make_start_config(false);
    EXPECT_EQ(config.window_handle.window, nullptr);
    // With no window yet, the thread id field holds this marker instead of a real thread's id.
    EXPECT_EQ(config.window_handle.thread_id, osrt::renderer::window_thread_id_create);
    EXPECT_EQ(config.renderer_callbacks.create_render_context, &host::create_ulvo_renderer);
    EXPECT_EQ(config.gfx_callbacks.create_gfx, &host::create_host_gfx);
    EXPECT_EQ(config.gfx_callbacks.create_window, &host::create_main_window);
    EXPECT_EQ(config.gfx_callbacks.update_gfx, &host::update_main_window);
}

TEST(StartConfig, AHeadlessRunHasAPlaceholderWindowOfThisThreadAndTheDiagnosticRenderer) {
    recomp::StartConfig config = make_start_config(true);
    // Just being non-null is required, so the placeholder's own value can change freely.
    EXPECT_NE(config.window_handle.window, nullptr);
    // The id is compared with the calling thread's, so the configuration must be made on the
    // thread that checks it.
    EXPECT_EQ(config.window_handle.thread_id, static_cast<uint32_t>(platform::current_native_thread_id()));
    EXPECT_EQ(config.renderer_callbacks.create_render_context, &host::create_diagnostic_renderer);
    EXPECT_EQ(config.gfx_callbacks.create_gfx, nullptr);
    EXPECT_EQ(config.gfx_callbacks.create_window, nullptr);
    EXPECT_EQ(config.gfx_callbacks.update_gfx, nullptr);
}

// The two flags are set once for the life of the process, so the test sets them in a child of
// its own: a test of the release thread running later in this process must find them unset.
TEST(RuntimeEvents, GraphicsAndVideoTicksAreRememberedAndErrorsPrinted) {
    auto outcome = test_support::run_in_child([] {
        auto state = [] {
            std::printf("ready=%d vi=%d\n", host::graphics_ready(), host::first_vi_seen());
        };
        state();
        // The tick comes before graphics are initialized, so the second line, ready=0 vi=1, shows
        // that neither flag sets the other.
        host::on_vi();
        state();
        host::on_graphics_initialized();
        host::on_runtime_error("Failed to load mods");
        state();
        // Output to a pipe is buffered, so it is pushed out before the child ends.
        std::fflush(stdout);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, "ready=0 vi=0\nready=0 vi=1\nready=1 vi=1\n");
    // The exact match also shows that on_vi prints nothing to standard error.
    EXPECT_EQ(outcome.err, "[host] graphics initialization complete\n[runtime-error] Failed to load mods\n");
}

}  // namespace

}  // namespace start_config_test
