/*
 * Runs a test body in a child process, on a game runtime whose audio manager blocks before it
 * reaches a frame. The manager finds its join, wait and task routines through a planted table, and
 * the planted wait routine receives from a queue that stays empty. The body thread plants this
 * data before it calls the body and then reports the end of the run. The child prints its trace
 * and exits with 1 when the run did not finish or the body added a failure.
 */
#include "parked_audio_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "generated/audio_game_data.h"
#include "oslib/filter_chain_layout.h"
#include "recomp/recomp.h"
#include "sound/synth_layout.h"
#include "synth_fixture.h"

namespace generated_test {
namespace {

namespace audio = generated::audio;
namespace sound = generated::sound;

constexpr uint32_t table = 0x80280000;
constexpr uint32_t join_entry = test_routine_base + 0x100;
constexpr uint32_t wait_entry = test_routine_base + 0x110;
constexpr uint32_t task_entry = test_routine_base + 0x120;
constexpr uint32_t body_entry = test_routine_base + 0x130;
constexpr uint32_t parking_queue = 0x806F0000;  // nothing is ever sent to it
constexpr uint32_t body_thread = 0x80600000;
constexpr uint32_t body_stack_top = 0x80608000;
constexpr int32_t body_priority = 10;

// Global because run_body is entered by address and cannot carry a closure; it must be set before
// boot.
std::function<void(uint8_t*, recomp_context*)> child_body;

void join_nothing(uint8_t*, recomp_context*) {}

void wait_for_ever(uint8_t* rdram, recomp_context* ctx) {
    make_queue(rdram, ctx, parking_queue, 1);
    // Blocks for good, which is what parks the calling thread.
    receive(rdram, ctx, parking_queue);
}

// The manager never gets to a frame: a task is a fault of the test.
void no_task(uint8_t*, recomp_context*) {
    ADD_FAILURE() << "the parked audio manager ran a task";
}

void run_body(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    // Must come before the body, which may start the manager and so have the table read.
    plant_audio_manager_data(rdram, table, join_entry, wait_entry, task_entry);
    child_body(rdram, ctx);
    game_runtime()->finish_and_wait(rdram, ctx);
}

// The host's audio output: nothing plays.
void queue_nothing(int16_t*, uint32_t) {}
uint64_t nothing_remaining() {
    return 0;
}
void any_frequency(uint32_t) {}

}  // namespace

void plant_audio_manager_data(uint8_t* rdram, uint32_t table_at, uint32_t join, uint32_t wait, uint32_t task) {
    using recomp::store_u32;
    store_u32(rdram, audio::manager_routine_table_pointer, table_at);
    // The order is fixed: join at 0, wait at 4, task at 8.
    store_u32(rdram, table_at, join);
    store_u32(rdram, table_at + 4, wait);
    store_u32(rdram, table_at + 8, task);
    store_u32(rdram, audio::last_submitted_descriptor, 0);
    store_u32(rdram, audio::steady_frame_size_flag, 1);
    store_u32(rdram, audio::synth_globals_pointer, 0);  // the synthesizer is set up afresh
    store_u32(rdram, audio::synth_driver_pointer, 0);
    synth_test::plant_preset(rdram, audio::setup_reverb_preset, synth_test::startup_length,
                             {{32, 64, 0x0700, 0x0800, 0x0900, 0, 0, 0}});
    // With no further presets, the setup preset planted above is the only one available.
    store_u32(rdram, audio::reverb_preset_count, 0);
    store_u32(rdram, audio::reverb_preset_list, 0);
    recomp::store_f64(rdram, sound::synth_constant::chorus_depth_scale, 2.0);
    recomp::store_f64(rdram, generated::oslib::filter_chain_constant::low_pass_scale, 16384.0);
    recomp::store_f64(rdram, sound::synth_constant::samples_divisor, 1e6);
    recomp::store_f64(rdram, sound::synth_constant::samples_rounding, 0.0);
}

std::vector<TestRoutine> parked_audio_manager_routines() {
    return {{join_entry, join_nothing}, {wait_entry, wait_for_ever}, {task_entry, no_task}, {body_entry, run_body}};
}

test_support::ChildOutcome run_with_parked_audio_manager(
    const std::function<void(uint8_t* rdram, recomp_context* ctx)>& body) {
    return test_support::run_in_child([&] {
        // Remembers failures the test had before this call, so that they are not blamed on the
        // body.
        bool failed_before = ::testing::Test::HasFailure();
        child_body = body;
        GameRuntimeOptions options;
        options.routines = parked_audio_manager_routines();
        options.audio = {queue_nothing, nothing_remaining, any_frequency};
        // Not deleted, since the manager's thread can still be blocked in its wait routine; the
        // end of the process clears it away.
        GameRuntime& runtime = *new GameRuntime(options);
        runtime.boot(body_thread, body_entry, body_priority, body_stack_top);
        bool finished = runtime.wait_finished();
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
        // If the test had already failed, only an unfinished run leads to exit code 1.
        if (!finished || (!failed_before && ::testing::Test::HasFailure())) {
            // _Exit does not flush the standard streams, so without this the printed trace could
            // be lost.
            std::fflush(stdout);
            std::_Exit(1);
        }
    });
}

}  // namespace generated_test
