// The audio manager: its frame-size rule on its own, and its creation and thread under the real
// runtime, with the game's scheduler, where the test's own thread plays the hardware: it sends
// the retraces and the signal processor's completions that drive each audio frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "game_runtime.h"
#include "generated/audio_game_data.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "parked_audio_manager.h"
#include "recomp/memory.h"
#include "sound/synth_layout.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "synth_fixture.h"

namespace audio_manager_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;
namespace audio = generated::audio;
namespace sound = generated::sound;

// Exercises the audio manager at two levels. The frame-size tests call its two sizing routines
// directly: func_80081490 fills the size words below, and func_80081534 uses them with the steady
// flag to choose a frame's samples. The thread test boots the runtime in a child process, where
// the manager reaches the functions here through its routine table and the host audio callbacks,
// and the steps are recorded in one trace. The boot thread sends the retrace and completion
// messages, using the shared `waiting` state to tell which are due, and the whole trace is
// compared at the end.
constexpr uint32_t nominal_frame = 0x8016BB00;
constexpr uint32_t short_frame = 0x8016BB04;
constexpr uint32_t long_frame = 0x8016BB08;
constexpr uint32_t low_water_mark = 0x8016BB0C;

// --- frame sizes ------------------------------------------------------------------------------

using AudioFrameSizes = test_support::ConsoleTest;

// The rule in numbers: 22050 / 60 = 367.5 rounds up to 368 samples, 368 / 184 = 2 whole chunks,
// and one more gives 3 * 184 = 552. The low-water mark is 15 percent of that, cut to 82, and the
// returned capacity is the long frame plus that mark, 736 + 82 = 818.
TEST_F(AudioFrameSizes, TheNominalFrameIsOneChunkAboveTheSamplesPerRetraceInWholeChunks) {
    struct Case {
        uint32_t frames, rate, retrace_rate;
        uint32_t nominal, low_water, capacity;
    };
    const Case cases[] = {
        {1, 22050, 60, 552, 82, 818},    // 368 samples per retrace, two whole chunks
        {1, 22050, 50, 552, 82, 818},    // 441
        {1, 22080, 60, 552, 82, 818},    // exactly 368: still one chunk above
        {1, 22081, 60, 552, 82, 818},    // 368.01 rounds up to 369
        {2, 22050, 60, 736, 110, 1030},  // 735
        {1, 48000, 60, 920, 138, 1242},  // 800
    };
    for (const Case& c : cases) {
        // Cleared so that a nominal size left by the case before cannot pass for this one's
        // result.
        store_u32(rdram, nominal_frame, 0);
        EXPECT_EQ(call(func_80081490, {c.frames, c.rate, c.retrace_rate, 15}), c.capacity)
            << c.rate << "/" << c.retrace_rate;
        EXPECT_EQ(load_u32(rdram, nominal_frame), c.nominal);
        EXPECT_EQ(load_u32(rdram, short_frame), c.nominal - 184);
        EXPECT_EQ(load_u32(rdram, long_frame), c.nominal + 184);
        EXPECT_EQ(load_u32(rdram, low_water_mark), c.low_water);
    }
}

TEST_F(AudioFrameSizes, ARetraceRateOfZeroTrapsAsTheGamesDivisionDoes) {
    auto outcome = test_support::run_in_child([&] {
        call(func_80081490, {1, 22050, 0, 15});
    });
    EXPECT_EQ(outcome.exit_status, 1) << outcome.err;
    EXPECT_NE(outcome.out.find("Encountered break at original vram 0x80081490"), std::string::npos) << outcome.out;
}

// With the game's sizes: nominal 552, short 368, long 736, low-water mark 82; the band is
// 82..266 samples still to play.
TEST_F(AudioFrameSizes, OnlyASteadyQueueLevelIsCorrectedAndACorrectionEndsTheSteadiness) {
    // Must come first: it writes the size words and the low-water mark that func_80081534 decides
    // by.
    call(func_80081490, {1, 22050, 60, 15});
    struct Case {
        uint32_t remaining;
        uint32_t steady_before;
        uint32_t samples;
        uint32_t steady_after;
    };
    // Both ends of the band belong to it, and the upper one is the mark plus one chunk, 82 + 184 =
    // 266. Outside it, a set flag gives one short frame (too much queued) or long frame (too
    // little) and is cleared, while a clear flag gives the nominal size. Inside it, the frame is
    // nominal and the flag is set.
    const Case cases[] = {
        {267, 1, 368, 0}, {267, 0, 552, 0}, {5000, 1, 368, 0},  // above the band
        {81, 1, 736, 0},  {81, 0, 552, 0},  {0, 1, 736, 0},     // below it
        {82, 0, 552, 1},  {266, 0, 552, 1}, {200, 1, 552, 1},   // inside it
    };
    for (const Case& c : cases) {
        store_u32(rdram, audio::steady_frame_size_flag, c.steady_before);
        EXPECT_EQ(call(func_80081534, {c.remaining}), c.samples) << c.remaining << " steady " << c.steady_before;
        EXPECT_EQ(load_u32(rdram, audio::steady_frame_size_flag), c.steady_after) << c.remaining;
    }

    // A level that stays high is corrected once, then again only after a frame inside the band.
    store_u32(rdram, audio::steady_frame_size_flag, 1);
    std::string frames;
    for (uint32_t remaining : {400u, 400u, 400u, 150u, 400u, 400u}) {
        frames += std::to_string(call(func_80081534, {remaining})) + " ";
    }
    // The first 400 finds the flag set and shortens the frame to 368, which clears the flag, so
    // the next two give 552. 150 lies in the band and sets it again, so the fifth call is
    // corrected and the sixth is not.
    EXPECT_EQ(frames, "368 552 552 552 368 552 ");
}

// --- a routine table entry naming no routine ----------------------------------------------------

TEST_F(AudioFrameSizes, ATableEntryNamingNoRoutineEndsTheProgram) {
    constexpr uint32_t table = 0x80280000;
    auto outcome = test_support::run_in_child([&] {
        // An empty map knows no routine, so the address in the table's first word cannot be
        // resolved when func_80081308 calls through it.
        install_function_map({});
        store_u32(rdram, audio::manager_routine_table_pointer, table);
        store_u32(rdram, table, 0x80123450);
        call(func_80081308);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_NE(outcome.err.find("Failed to find function at 0x80123450"), std::string::npos) << outcome.err;
}

// --- creation and the thread under the runtime ---------------------------------------------------

constexpr uint32_t scheduler = 0x80166DF0;
constexpr uint32_t scheduler_stack_top = 0x801669F0;
constexpr uint32_t scheduler_interrupts = scheduler + 0x40;
constexpr uint32_t retrace_interrupt = 666;
constexpr uint32_t rsp_done_interrupt = 667;
constexpr uint32_t vi_mode_index = 2;

constexpr uint32_t test_thread = 0x80600000;
constexpr uint32_t test_stack_top = 0x80608000;
// Console addresses that options.routines binds to the host functions below, so that game code can
// call them through a table entry or a handler word.
constexpr uint32_t boot_entry = test_routine_base;
constexpr uint32_t join_entry = test_routine_base + 0x10;
constexpr uint32_t retrace_entry = test_routine_base + 0x20;
constexpr uint32_t task_entry = test_routine_base + 0x30;
constexpr uint32_t handler_entry = test_routine_base + 0x40;

constexpr uint32_t table = 0x80280000;
constexpr uint32_t config = 0x80270000;
constexpr uint32_t client = 0x80270100;
constexpr uint32_t pool_area = 0x80300000;
constexpr uint32_t pool_bytes = 0x32040;
constexpr uint32_t manager_thread = 0x8016B8F0;
constexpr uint32_t descriptors_word = 0x8016BAA4;
constexpr uint32_t list_word = 0x8016BAA8;
constexpr uint32_t stack_word = 0x8016BAA0;
constexpr uint32_t pool_base = 0x8016BB10;
constexpr uint32_t client_word = 0x8016B8E4;  // the scheduler client the thread allocated

void trace(const std::string& line) {
    game_runtime()->trace(line);
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

// Where the manager's thread waits, as its routine-table entries see it.
enum class Waiting {
    nothing,
    retrace,
    task
};
// Set just before the manager's thread blocks and reset when the wait returns, so next_frame, on
// the boot thread, can see which wait the manager is in.
Waiting waiting = Waiting::nothing;

void join_scheduler(uint8_t* rdram, recomp_context* ctx) {
    trace("joins the scheduler");
    recomp::call_routine(rdram, ctx, func_8008102C);
}

void wait_for_retrace(uint8_t* rdram, recomp_context* ctx) {
    trace("waits for a retrace");
    waiting = Waiting::retrace;
    recomp::call_routine(rdram, ctx, func_80081090);
    waiting = Waiting::nothing;
}

// Reads the request's five words before passing it on: list address, list size in bytes,
// microcode, its data and the command count. The list is traced as 1 when it is the address in
// list_word, which keeps pool addresses out of the expected text.
void run_task(uint8_t* rdram, recomp_context* ctx) {
    uint32_t request = recomp::argument(rdram, ctx, 0);
    uint32_t list_bytes = load_u32(rdram, request + 4);
    uint32_t commands = load_u32(rdram, request + 16);
    trace("runs a task: list " + std::to_string(load_u32(rdram, request) == load_u32(rdram, list_word)) + ", " +
          std::to_string(commands) + " commands in " + std::to_string(list_bytes) + " bytes, microcode " +
          hex(load_u32(rdram, request + 8)) + " data " + hex(load_u32(rdram, request + 12)));
    waiting = Waiting::task;
    recomp::call_routine(rdram, ctx, func_800810F0, request);
    waiting = Waiting::nothing;
}

// The synthesizer's client: asks again only in a second, so it is called once.
void client_handler(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, 1000000);
}

// The host's audio output as the test fakes it: the frames still to play, chosen by the test,
// and the buffers queued, named by their descriptor.
uint64_t frames_remaining = 0;
uint64_t get_frames_remaining() {
    return frames_remaining;
}
void set_frequency(uint32_t rate) {
    trace("output rate " + std::to_string(rate));
}
// Finds the buffer by comparing host pointers with the first word of each 8-byte descriptor; a
// pointer that fits none is traced as "?". The count is in 16-bit values, two to a stereo sample,
// so 1472 is traced as 736.
void queue_samples(int16_t* samples, uint32_t count) {
    uint8_t* rdram = game_runtime()->rdram;
    uint32_t descriptors = load_u32(rdram, descriptors_word);
    std::string which = "?";
    for (uint32_t k = 0; k < 3; ++k) {
        if (reinterpret_cast<uint8_t*>(samples) == recomp::host_address(rdram, load_u32(rdram, descriptors + 8 * k))) {
            which = std::to_string(k);
        }
    }
    trace("queues buffer " + which + ": " + std::to_string(count / 2) + " samples");
}

void set_up_scheduler(uint8_t* rdram, recomp_context* ctx) {
    uint32_t mode = 0x800B4420 + 80 * vi_mode_index;
    recomp::fill_console(rdram, mode, 0, 80);
    store_u32(rdram, mode + 0x08, 320);
    store_u32(rdram, mode + 0x1C, 0x006C02EC);
    recomp::StackFrame frame(rdram, ctx, 0x18);
    // The fifth argument, index 4, goes on the stack because registers carry just four; the frame
    // has to stay alive until the call returns.
    frame.set_stack_argument(4, 1);
    recomp::call_routine(rdram, ctx, func_8005C3A0, scheduler, scheduler_stack_top, 13, vi_mode_index);
}

// The game's configuration, the routine table, the synthesizer's reverb presets and constants.
void plant_game_data(uint8_t* rdram) {
    const uint32_t settings[] = {0, 40, scheduler, 12};
    for (uint32_t k = 0; k < 4; ++k) {
        store_u32(rdram, config + 4 * k, settings[k]);
    }
    const uint32_t manager_settings[] = {256, 22050, 4096, 1, 48, 2048};
    for (uint32_t k = 0; k < 6; ++k) {
        store_u32(rdram, config + 0x28 + 4 * k, manager_settings[k]);
    }
    plant_audio_manager_data(rdram, table, join_entry, retrace_entry, task_entry);
}

// Prints differences between neighbouring blocks, not addresses, so the text depends on the order
// and sizes of the allocations. Three 8-byte descriptors take 24 bytes, rounded up to 32; a buffer
// of 818 samples at 4 bytes takes 3272, rounded up to 3280. Call it after the creation has
// returned, when the words are filled.
void trace_creation(uint8_t* rdram) {
    uint32_t base = load_u32(rdram, pool_base);
    uint32_t list = load_u32(rdram, list_word);
    uint32_t descriptors = load_u32(rdram, descriptors_word);
    uint32_t buffer = load_u32(rdram, descriptors);
    uint32_t stack = load_u32(rdram, stack_word);
    trace("sizes " + std::to_string(load_u32(rdram, nominal_frame)) + " " +
          std::to_string(load_u32(rdram, short_frame)) + " " + std::to_string(load_u32(rdram, long_frame)) + " " +
          std::to_string(load_u32(rdram, low_water_mark)));
    trace("sample DMA first in the pool " + std::to_string(load_u32(rdram, 0x8016B89C) == base));
    trace("after the list: descriptors " + std::to_string(descriptors - list) + ", buffers " +
          std::to_string(buffer - descriptors) + " " + std::to_string(load_u32(rdram, descriptors + 8) - buffer) + " " +
          std::to_string(load_u32(rdram, descriptors + 16) - load_u32(rdram, descriptors + 8)) + ", stack " +
          std::to_string(stack - load_u32(rdram, descriptors + 16)) + ", the thread's client " +
          std::to_string(load_u32(rdram, client_word) - stack) + ", end " +
          std::to_string(load_u32(rdram, pool_base + 4) - load_u32(rdram, client_word)));
    trace("thread id " + std::to_string(load_u32(rdram, manager_thread + osrt::thread_record::id)) + " priority " +
          std::to_string(load_u32(rdram, manager_thread + osrt::thread_record::priority)) + " stack top " +
          std::to_string(load_u32(rdram, manager_thread + osrt::thread_record::initial_stack_pointer) + 16 - stack));
    uint32_t driver = sound::audio_globals;
    trace("synthesizer: DMA set-up " + hex(load_u32(rdram, driver + sound::synth_driver::dma_setup)) + ", heap " +
          hex(load_u32(rdram, driver + sound::synth_driver::heap)) + ", rate " +
          std::to_string(load_u32(rdram, driver + sound::synth_driver::output_rate)));
}

// One audio frame, as the hardware drives it: a retrace; when the manager waits for its task, the
// retrace starts the task and the signal processor's completion lets the next frame run.
void next_frame(uint8_t* rdram, recomp_context* ctx) {
    // Read before the sends, because a send can let the manager run on and change `waiting`.
    bool task_pending = waiting == Waiting::task;
    send(rdram, ctx, scheduler_interrupts, retrace_interrupt);
    if (task_pending) {
        // The retrace sent first stays queued for the manager: once the task is done, its next
        // wait returns at once and the following frame runs without another retrace.
        send(rdram, ctx, scheduler_interrupts, rsp_done_interrupt);
    }
}

void boot(uint8_t* rdram, recomp_context* ctx) {
    // The order matters: the scheduler and the planted data must exist before the manager is
    // created, and the pool must be set up before the creation allocates from it.
    start_idle_thread(rdram, ctx);
    set_up_scheduler(rdram, ctx);
    plant_game_data(rdram);
    recomp::call_routine(rdram, ctx, func_800815C0, pool_area, pool_bytes);
    recomp::call_routine(rdram, ctx, func_80081020, scheduler);
    recomp::call_routine(rdram, ctx, func_800811D0, config, 60, 2);  // the manager runs until its first retrace
    trace_creation(rdram);
    store_u32(rdram, client + sound::synth_client::handler, handler_entry);
    recomp::call_routine(rdram, ctx, func_80083A00, client);

    uint32_t driver = sound::audio_globals;
    // With 0 samples left, below the mark of 82, the set flag gives a long frame of 736 and is
    // cleared. Later levels are 0 or 1000000, both outside the band, so it stays clear and the
    // later frames are 552.
    trace("-- frame 1: the first, long (steady flag set, nothing queued to play)");
    next_frame(rdram, ctx);
    trace("-- frame 2");
    next_frame(rdram, ctx);
    trace("-- frame 3: without a client");
    // Without a client there are no commands, so the frame starts no task and the manager goes
    // back to waiting for a retrace. The frame still uses up the turn of buffer 2: frame 4 fills
    // buffer 0, which frame 5 queues.
    store_u32(rdram, driver + sound::synth_driver::clients, 0);
    next_frame(rdram, ctx);
    trace("-- frame 4: the client back");
    store_u32(rdram, driver + sound::synth_driver::clients, client);
    next_frame(rdram, ctx);
    frames_remaining = 1000000;  // nothing finishes playing from now on
    // Frames 5 to 7 still queue buffers 0, 1 and 2. Frame 8 queues nothing, and the next buffer 0
    // is held back until the level falls to 0 below.
    for (int frame = 5; frame <= 8; ++frame) {
        trace("-- frame " + std::to_string(frame));
        next_frame(rdram, ctx);
    }
    trace("-- the buffers play");
    frames_remaining = 0;
    next_frame(rdram, ctx);
    game_runtime()->finish_and_wait(rdram, ctx);
}

TEST(AudioManagerThread, EachRetraceQueuesTheLastTasksBufferAndRunsTheNextFrameAsATask) {
    auto outcome = test_support::run_in_child([] {
        GameRuntimeOptions options;
        options.routines = {{boot_entry, boot},
                            {join_entry, join_scheduler},
                            {retrace_entry, wait_for_retrace},
                            {task_entry, run_task},
                            {handler_entry, client_handler}};
        options.audio = {queue_samples, get_frames_remaining, set_frequency};
        // Never deleted, so it stays valid until the child exits for the manager's thread, which
        // is still blocked in its last task.
        GameRuntime& runtime = *new GameRuntime(options);
        runtime.boot(test_thread, boot_entry, 10, test_stack_top);
        bool finished = runtime.wait_finished();
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.signal << outcome.err;
    // 25 commands a chunk: three chunks in a nominal frame, four in a long one.
    const std::string task = "runs a task: list 1, 75 commands in 600 bytes, microcode 800753E0 data 800B24E0\n";
    const std::string long_task = "runs a task: list 1, 100 commands in 800 bytes, microcode 800753E0 data 800B24E0\n";
    // The exact text also fixes the order between threads: the manager's lines for a frame come
    // before the boot thread's next heading, so the sends must let the manager run until it blocks
    // again. A buffer is queued one frame after the task that made it: the 736 samples of frame 1
    // appear under frame 2.
    EXPECT_EQ(outcome.out,
              "output rate 22050\n"
              "joins the scheduler\n"
              "waits for a retrace\n"
              "sizes 552 368 736 82\n"
              "sample DMA first in the pool 1\n"
              "after the list: descriptors 32768, buffers 32 3280 3280, stack 3280, the thread's client 8192, end 96\n"
              "thread id 3 priority 12 stack top 8192\n"
              "synthesizer: DMA set-up 80080E14, heap 8016BB10, rate 22050\n"
              "-- frame 1: the first, long (steady flag set, nothing queued to play)\n" +
                  long_task +
                  "-- frame 2\n"
                  "waits for a retrace\n"
                  "queues buffer 0: 736 samples\n" +
                  task +
                  "-- frame 3: without a client\n"
                  "waits for a retrace\n"
                  "queues buffer 1: 552 samples\n"
                  "waits for a retrace\n"
                  "-- frame 4: the client back\n" +
                  task +
                  "-- frame 5\n"
                  "waits for a retrace\n"
                  "queues buffer 0: 552 samples\n" +
                  task +
                  "-- frame 6\n"
                  "waits for a retrace\n"
                  "queues buffer 1: 552 samples\n" +
                  task +
                  "-- frame 7\n"
                  "waits for a retrace\n"
                  "queues buffer 2: 552 samples\n" +
                  task +
                  "-- frame 8\n"
                  "waits for a retrace\n"
                  "waits for a retrace\n"
                  "-- the buffers play\n"
                  "queues buffer 0: 552 samples\n" +
                  task);
}

}  // namespace

}  // namespace audio_manager_test
