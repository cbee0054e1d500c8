// The RCP scheduler: its task lists and choices on their own, and its thread under the real
// runtime, where the VI Thread's retraces and the Gfx Thread's processor messages drive it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "osrt/vi.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/test_clock.h"

namespace scheduler_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;

// Scheduler record offsets.
constexpr uint32_t interrupt_queue = 0x40;
constexpr uint32_t command_queue = 0x78;
constexpr uint32_t clients = 0x260;
// Audio and graphics tasks wait in two separate lists, linked through each task's first word. An
// empty list has 0 in both head and tail.
constexpr uint32_t audio_head = 0x264;
constexpr uint32_t graphics_head = 0x268;
constexpr uint32_t audio_tail = 0x26C;
constexpr uint32_t graphics_tail = 0x270;
// The task that holds each processor, or 0 while the processor is idle.
constexpr uint32_t current_rsp = 0x274;
constexpr uint32_t current_rdp = 0x278;
constexpr uint32_t retrace_count = 0x27C;
constexpr uint32_t audio_pending = 0x280;

// Task record offsets.
constexpr uint32_t next = 0x00;
// Starts as the low two bits of the flags: 2 while the signal processor's part is still to do, 1
// while the display processor's is. 0x10 is added when a yield is requested and 0x20 when the task
// has yielded.
constexpr uint32_t state = 0x04;
// The low two bits name the units a task needs. A finished graphics task swaps the frame buffer
// when both 0x40 and 0x20 are set.
constexpr uint32_t flags = 0x08;
constexpr uint32_t framebuffer = 0x0C;
constexpr uint32_t task_type = 0x10;
// The 64-byte console task begins at 0x10 with its type, so its data pointer, 0x30 further on, is
// at 0x40, and the structure ends where reply_queue begins.
constexpr uint32_t display_list = 0x40;
constexpr uint32_t reply_queue = 0x50;
constexpr uint32_t reply_message = 0x54;
// The start and run times are 64-bit values, two words each.
constexpr uint32_t start_time = 0x58;
constexpr uint32_t run_time = 0x60;

constexpr uint32_t graphics = 1;
constexpr uint32_t audio = 2;
constexpr uint32_t black_frames_remaining = 0x800AF5E0;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%X", value);
    return text;
}

// Writes a task record; its list and state words are left to the scheduler.
void write_task(uint8_t* rdram, uint32_t task, uint32_t type, uint32_t task_flags, uint32_t frame = 0,
                uint32_t queue = 0, uint32_t message = 0) {
    // Zeroing the record also clears both times and the state, so a time that is not 0 later must
    // have been written by the scheduler, and a task completed straight from here has no unit left
    // to wait for.
    recomp::fill_console(rdram, task, 0, 0x78);
    store_u32(rdram, task + flags, task_flags);
    store_u32(rdram, task + framebuffer, frame);
    store_u32(rdram, task + task_type, type);
    // A place of the task's own, by which a drawn list can be traced to its task: the one at
    // 0x80310000 draws 80311000.
    store_u32(rdram, task + display_list, task + 0x1000);
    store_u32(rdram, task + reply_queue, queue);
    store_u32(rdram, task + reply_message, message);
}

// --- lists, choices and completion, on the test's thread ---------------------------------------

class SchedulerTasks : public test_support::ConsoleTest {
protected:
    static constexpr uint32_t S = 0x80200000;
    static constexpr uint32_t A = 0x80210000;  // audio task
    static constexpr uint32_t G = 0x80210100;  // graphics tasks
    static constexpr uint32_t G2 = 0x80210200;
    static constexpr uint32_t reply = 0x80220000;

    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);  // message calls deliver directly, nothing blocks
        // The record ends with the audio_pending word at 0x280, hence 0x284 bytes. All zero means
        // empty lists and idle processors.
        recomp::fill_console(rdram, S, 0, 0x284);
        make_queue(rdram, &ctx, reply, 8);
    }
    void TearDown() override {
        // Set back so that tests which run later in this process do not inherit the direct
        // delivery of messages.
        osrt::set_is_game_thread(false);
    }

    uint32_t word(uint32_t record, uint32_t offset) {
        return load_u32(rdram, record + offset);
    }
};

TEST_F(SchedulerTasks, PostedTasksJoinTheirListsWithTheirStateFromTheirFlags) {
    write_task(rdram, A, audio, 0x02);
    write_task(rdram, G, graphics, 0x63);
    write_task(rdram, G2, graphics, 0x12);
    // A stale link that posting must replace: G has to lead to G2, and G2, as the last of the
    // list, to 0.
    store_u32(rdram, G + next, 0xDEAD);
    for (uint32_t task : {A, G, G2}) {
        call(func_8005CB8C, {S, task});
    }
    EXPECT_EQ(word(S, audio_head), A);
    EXPECT_EQ(word(S, audio_tail), A);
    EXPECT_EQ(word(S, audio_pending), 1u);
    EXPECT_EQ(word(S, graphics_head), G);
    EXPECT_EQ(word(S, graphics_tail), G2);
    EXPECT_EQ(word(G, next), G2);
    EXPECT_EQ(word(G2, next), 0u);
    // The state keeps just the two unit bits of the flags: 0x63 gives 3 and 0x12 gives 2.
    EXPECT_EQ(word(G, state), 3u);
    EXPECT_EQ(word(G2, state), 2u);
    EXPECT_EQ(word(A, state), 2u);
}

TEST_F(SchedulerTasks, TheChoiceServesWaitingAudioFirstAndEachGraphicsKindByItsUnits) {
    struct Case {
        const char* name;
        bool audio_waiting;
        uint32_t graphics_flags;
        uint32_t graphics_state;
        // The free units as bits: 2 for the signal processor, 1 for the display processor, 3 for
        // both. Audio chosen with 3 free leaves 1.
        uint32_t free;
        uint32_t chosen_rsp;
        uint32_t chosen_rdp;
        uint32_t left_free;
        uint32_t graphics_head_after;
        bool audio_still_waiting;
    };
    // A task that needs both units at once is refused when only one is free, except when it
    // resumes after a yield (state 0x23). A task that starts on the signal processor alone stays
    // at the head of its list, because its display part is still to come; it leaves the list when
    // the display processor is given to it.
    const Case cases[] = {
        {"audio first", true, 0x03, 0x03, 3, A, 0, 1, G, false},
        {"graphics ahead of audio", true, 0x13, 0x03, 3, G, 0, 1, G, true},
        {"audio needs the signal processor", true, 0x03, 0x03, 1, 0, 0, 1, G, true},
        {"both units at once", false, 0x03, 0x03, 3, G, G, 0, 0, false},
        {"both units or none", false, 0x03, 0x03, 1, 0, 0, 1, G, false},
        {"a yielded task resumes", false, 0x03, 0x23, 2, G, G, 0, 0, false},
        {"signal processor first", false, 0x02, 0x03, 3, G, 0, 1, G, false},
        {"then the display processor", false, 0x06, 0x01, 1, 0, G, 0, 0, false},
        {"other kinds never start", false, 0x01, 0x01, 3, 0, 0, 3, G, false},
    };
    constexpr uint32_t rsp_word = 0x80230000;
    constexpr uint32_t rdp_word = 0x80230004;
    for (const Case& c : cases) {
        recomp::fill_console(rdram, S, 0, 0x284);
        write_task(rdram, A, audio, 0x02);
        write_task(rdram, G, graphics, c.graphics_flags);
        if (c.audio_waiting) {
            call(func_8005CB8C, {S, A});
        }
        call(func_8005CB8C, {S, G});
        // Must follow the posting, which sets the state from the flags and would overwrite the
        // case's value.
        store_u32(rdram, G + state, c.graphics_state);
        store_u32(rdram, rsp_word, 0);
        store_u32(rdram, rdp_word, 0);

        // The chosen tasks come back through the two words, and the return value holds the units
        // still free.
        EXPECT_EQ(call(func_8005CDA0, {S, rsp_word, rdp_word, c.free}), c.left_free) << c.name;
        EXPECT_EQ(load_u32(rdram, rsp_word), c.chosen_rsp) << c.name;
        EXPECT_EQ(load_u32(rdram, rdp_word), c.chosen_rdp) << c.name;
        EXPECT_EQ(word(S, graphics_head), c.graphics_head_after) << c.name;
        // With a single graphics task in the list, head and tail are either both G or both 0.
        EXPECT_EQ(word(S, graphics_tail), c.graphics_head_after) << c.name;
        EXPECT_EQ(word(S, audio_pending), c.audio_still_waiting ? 1u : 0u) << c.name;
        EXPECT_EQ(word(S, audio_head), c.audio_still_waiting ? A : 0u) << c.name;
    }
}

// Starting tasks: a task the signal processor runs loses its yield bits (0x10 requested, 0x20
// yielded), keeps its unit bits and notes its start time; the scheduler notes the task of each
// unit it takes, the display processor's also when only that unit starts.
TEST_F(SchedulerTasks, StartingTasksClearsTheYieldBitsAndNotesTheTaskOfEachUnitTaken) {
    struct Case {
        const char* name;
        uint32_t rsp;
        uint32_t rdp;
        uint32_t state_before;
        uint32_t state_after;  // of the task started (the display processor's when it is alone)
        uint32_t current_rsp_after;
        uint32_t current_rdp_after;
        bool timed;
    };
    // 0x33 without the yield bits 0x30 is 0x03. The display processor on its own changes neither
    // the state, which stays 0x31, nor the start time.
    const Case cases[] = {
        {"both units", G, G, 0x33, 0x03, G, G, true},
        {"signal processor only", G, 0, 0x32, 0x02, G, 0x5A5A, true},
        {"a yielded task resumes", G, 0, 0x22, 0x02, G, 0x5A5A, true},
        {"display processor only", 0, G, 0x31, 0x31, 0x5A5A, G, false},
        {"audio", A, 0, 0x12, 0x02, A, 0x5A5A, true},
    };
    auto outcome = test_support::run_in_child([&] {
        test_support::TestClock clock;
        for (const Case& c : cases) {
            recomp::fill_console(rdram, S, 0, 0x284);
            // A marker for a unit that is not touched: a case that expects 0x5A5A wants the
            // scheduler's note left as it was.
            store_u32(rdram, S + current_rsp, 0x5A5A);
            store_u32(rdram, S + current_rdp, 0x5A5A);
            uint32_t task = c.rsp != 0 ? c.rsp : c.rdp;
            write_task(rdram, task, task == A ? audio : graphics, 0x03);
            // Comes after write_task, which would clear the state again.
            store_u32(rdram, task + state, c.state_before);
            store_u32(rdram, task + 0x10 + 0x2C, 0x80240000);  // where the output size is kept
            call(func_8005CC34, {S, c.rsp, c.rdp});
            bool ok = word(task, state) == c.state_after && word(S, current_rsp) == c.current_rsp_after &&
                      word(S, current_rdp) == c.current_rdp_after &&
                      (word(task, start_time) != 0 || word(task, start_time + 4) != 0) == c.timed;
            // The child reports its results as text, which the parent compares as a whole, so a
            // case that is missing fails the test just like a wrong one.
            std::printf("%s: %s\n", c.name, ok ? "ok" : "wrong");
            clock.advance(std::chrono::microseconds(1000));
        }
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "both units: ok\nsignal processor only: ok\na yielded task resumes: ok\n"
              "display processor only: ok\naudio: ok\n");
}

TEST_F(SchedulerTasks, AGraphicsTaskWaitsWhileAFrameBufferSwapIsPending) {
    write_task(rdram, G, graphics, 0x03);
    call(func_8005CB8C, {S, G});
    // The test needs a start without a pending swap, which is when the current and the next frame
    // buffer are the same.
    ASSERT_EQ(osrt::get_current_framebuffer(), osrt::get_next_framebuffer());
    EXPECT_EQ(call(func_8005CA4C, {G}), G);
    EXPECT_EQ(call(func_8005CA4C, {0}), 0u);

    osrt::swap_framebuffer(0x80300000);  // not shown before the next video tick
    EXPECT_EQ(call(func_8005CA4C, {G}), 0u);
    // The choice is held back in the same way: both units stay free and the task stays in its list
    // for a later attempt.
    EXPECT_EQ(call(func_8005CDA0, {S, 0x80230000, 0x80230004, 3}), 3u);
    EXPECT_EQ(word(S, graphics_head), G);
    // Asking for the buffer already shown makes current and next equal again, so no swap is left
    // pending for the tests that follow.
    osrt::swap_framebuffer(osrt::get_current_framebuffer());
}

TEST_F(SchedulerTasks, ACompletedTaskRepliesAndTheLastOfAFrameSwapsCountingDownTheBlackFrames) {
    // Remembered so that the last line can put it back; the frame buffer belongs to the runtime
    // and outlives this test.
    uint32_t shown = osrt::get_next_framebuffer();
    write_task(rdram, G, graphics, 0x63, 0x80300000, reply, 0x600D);
    store_u32(rdram, black_frames_remaining, 2);

    // One unit bit is still set, so the call returns 0 and must neither reply nor note a run time.
    store_u32(rdram, G + state, 0x01);  // the display processor is not done yet
    EXPECT_EQ(call(func_8005CAA0, {S, G}), 0u);
    EXPECT_EQ(word(reply, 0x08), 0u);
    EXPECT_EQ(word(G, run_time), 0u);

    store_u32(rdram, G + state, 0);
    EXPECT_EQ(call(func_8005CAA0, {S, G}), 1u);
    EXPECT_EQ(word(reply, 0x08), 1u);
    // The queue structure takes 0x18 bytes and its message slots follow it directly; the word at
    // 0x08 counts the waiting messages.
    EXPECT_EQ(word(reply, 0x18), 0x600Du);  // the queue's first slot
    EXPECT_NE(recomp::load_u64(rdram, G + run_time), 0u);
    EXPECT_EQ(load_u32(rdram, black_frames_remaining), 1u);
    EXPECT_EQ(osrt::get_next_framebuffer(), 0x80300000u);

    struct Case {
        uint32_t type;
        uint32_t task_flags;
    };
    // Each case lacks one condition for a swap: the first is not a graphics task, 0x43 lacks 0x20,
    // and 0x23 lacks 0x40. All still count as completed, but neither the next frame buffer nor the
    // count of black frames may move.
    for (Case c : {Case{audio, 0x63}, Case{graphics, 0x43}, Case{graphics, 0x23}}) {
        write_task(rdram, G2, c.type, c.task_flags, 0x80340000, reply, 0x600E);
        EXPECT_EQ(call(func_8005CAA0, {S, G2}), 1u);
        EXPECT_EQ(osrt::get_next_framebuffer(), 0x80300000u) << "no swap: " << hex(c.task_flags);
        EXPECT_EQ(load_u32(rdram, black_frames_remaining), 1u);
    }
    osrt::swap_framebuffer(shown);
}

// The yield path needs task starts, which reach the runtime's task threads: in a child.
TEST_F(SchedulerTasks, AWaitingAudioTaskAsksTheGraphicsTaskToYieldAndRunsAfterIt) {
    auto outcome = test_support::run_in_child([&] {
        constexpr uint32_t client = 0x80240000;
        constexpr uint32_t client_queue = 0x80240100;
        // The scheduler's record is only zeroed by SetUp, so its command queue has to be made
        // before anything can be sent to it.
        make_queue(rdram, &ctx, S + command_queue, 8);
        make_queue(rdram, &ctx, client_queue, 8);
        call(func_8005C4E4, {S, client, client_queue});
        write_task(rdram, G, graphics, 0x03, 0, reply, 0x600D);
        // Puts the graphics task on both processors by hand, as if it had been started earlier, so
        // that no real graphics task has to run.
        store_u32(rdram, G + state, 0x03);
        store_u32(rdram, S + current_rsp, G);  // on both processors
        store_u32(rdram, S + current_rdp, G);
        write_task(rdram, A, audio, 0x02);
        // The audio task waits in the command queue, not in a list; the retrace handler has to
        // fetch it from there before it can ask for a yield.
        send(rdram, &ctx, S + command_queue, A);

        // The three handlers are called in the order of a real frame. The retrace finds audio
        // waiting and adds the yield request, 0x03 to 0x13. The end of the signal processor's work
        // removes bit 2, giving 0x11, and lets audio start. The end of the display processor's
        // work removes the last unit bit, and the reply goes out.
        call(func_8005C6B8, {S});
        std::printf("retrace: graphics state %X, signal processor %X, audio waiting %u, retraces %u, client %u\n",
                    word(G, state), word(S, current_rsp), word(S, audio_pending), word(S, retrace_count),
                    word(client_queue, 0x08));
        call(func_8005C7B0, {S});
        std::printf("signal processor done: graphics state %X, signal processor %X, audio waiting %u\n", word(G, state),
                    word(S, current_rsp), word(S, audio_pending));
        call(func_8005C934, {S});
        std::printf("display processor done: display processor %X, replies %u\n", word(S, current_rdp),
                    word(reply, 0x08));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "retrace: graphics state 13, signal processor 80210100, audio waiting 1, retraces 1, client 1\n"
              "signal processor done: graphics state 11, signal processor 80210000, audio waiting 0\n"
              "display processor done: display processor 0, replies 1\n");
}

// --- the scheduler thread under the runtime -----------------------------------------------------

constexpr uint32_t S = 0x80166DF0;
constexpr uint32_t scheduler_stack_top = 0x801669F0;
constexpr uint32_t client_thread = 0x80600000;
constexpr uint32_t client_stack_top = 0x80608000;
constexpr uint32_t client_entry = test_routine_base;
constexpr uint32_t client_record = 0x80300000;
constexpr uint32_t client_queue = 0x80300100;
constexpr uint32_t reply = 0x80300200;
constexpr uint32_t task_a = 0x80310000;
constexpr uint32_t task_b = 0x80310100;
constexpr uint32_t frame_a = 0x80380000;
constexpr uint32_t frame_b = 0x803C0000;
constexpr uint32_t vi_mode_index = 2;

void trace(const std::string& line) {
    game_runtime()->trace(line);
}

// The client's set-up: idle thread, queues, a video mode, the scheduler and the client itself.
void set_up_scheduler(uint8_t* rdram, recomp_context* ctx) {
    // The order matters here: the queues and the video mode must exist before the scheduler that
    // uses them is created, and the scheduler must exist before the client can be added to it.
    start_idle_thread(rdram, ctx);
    make_queue(rdram, ctx, client_queue, 16);
    make_queue(rdram, ctx, reply, 8);
    uint32_t mode = 0x800B4420 + 80 * vi_mode_index;
    recomp::fill_console(rdram, mode, 0, 80);
    store_u32(rdram, mode + 0x08, 320);
    store_u32(rdram, mode + 0x1C, 0x006C02EC);  // horizontal start: 0 only while blanked
    recomp::StackFrame frame(rdram, ctx, 0x18);
    // The first four arguments travel in registers, so the fifth has to be on the stack; `frame`
    // must stay alive until the call below is done.
    frame.set_stack_argument(4, 1);
    recomp::call_routine(rdram, ctx, func_8005C3A0, S, scheduler_stack_top, 13, vi_mode_index);
    recomp::call_routine(rdram, ctx, func_8005C4E4, S, client_record, client_queue);
}

void post(uint8_t* rdram, recomp_context* ctx, uint32_t task) {
    // Asks the scheduler for its command queue and sends the task there; nothing is listed or
    // started by the sending itself.
    send(rdram, ctx, recomp::call_routine(rdram, ctx, func_8005C5C4, S), task);
}

// Priority 14, above the scheduler: it runs the moment the scheduler tells it of a retrace.
void next_retrace_client(uint8_t* rdram, recomp_context* ctx) {
    set_up_scheduler(rdram, ctx);
    // Waiting for a first retrace puts the posting just after it, so the next one is a whole
    // interval away and the count read here is current.
    uint32_t message = receive(rdram, ctx, client_queue);
    trace("first message type " + std::to_string(recomp::load_u16(rdram, message)));
    uint32_t retraces = load_u32(rdram, S + retrace_count);
    write_task(rdram, task_a, graphics, 0x23, 0, reply, 0x600D);
    post(rdram, ctx, task_a);
    // Both are 0 because the task is still in the command queue, which the scheduler empties at a
    // retrace.
    trace("posted: listed " + std::to_string(load_u32(rdram, S + graphics_head) == task_a) + ", started " +
          std::to_string(recomp::load_u64(rdram, task_a + start_time) != 0));
    // The client takes over as soon as it is told of the retrace, so "started 1" also shows that
    // the scheduler starts waiting tasks before it tells its clients.
    message = receive(rdram, ctx, client_queue);
    trace("next message type " + std::to_string(recomp::load_u16(rdram, message)) + " after " +
          std::to_string(load_u32(rdram, S + retrace_count) - retraces) + " retrace: started " +
          std::to_string(recomp::load_u64(rdram, task_a + start_time) != 0) + ", on both processors " +
          std::to_string(load_u32(rdram, S + current_rsp) == task_a && load_u32(rdram, S + current_rdp) == task_a));
    trace("reply " + hex(receive(rdram, ctx, reply)));
    game_runtime()->finish_and_wait(rdram, ctx);
}

TEST(SchedulerThread, ATaskPostedBetweenRetracesStartsAtTheNextRetrace) {
    auto outcome = test_support::run_in_child([] {
        GameRuntime& runtime = *new GameRuntime({.routines = {{client_entry, next_retrace_client}}});
        runtime.start_runtime_threads();
        runtime.boot(client_thread, client_entry, 14, client_stack_top);
        // If the client does not come to its end, the extra line printed below makes the
        // comparison fail with a readable reason.
        bool finished = runtime.wait_finished();
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
        for (uint32_t list : runtime.drawn_display_lists()) {
            std::printf("drawn %X\n", list);
        }
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "first message type 1\n"
              "posted: listed 0, started 0\n"
              "next message type 1 after 1 retrace: started 1, on both processors 1\n"
              "reply 600D\n"
              "drawn 80311000\n");
}

// Two frames that end by swapping the frame buffer, after the black frames of this run.
uint32_t black_frames;

void two_frames_client(uint8_t* rdram, recomp_context* ctx) {
    // Stored before the scheduler exists, so the count is in place when the first frame completes.
    store_u32(rdram, black_frames_remaining, black_frames);
    set_up_scheduler(rdram, ctx);
    for (auto [task, frame] : {std::pair{task_a, frame_a}, std::pair{task_b, frame_b}}) {
        // The flags 0x63 ask for a swap at the end. The second frame is written and posted only
        // after the reply to the first, so the two complete in order.
        write_task(rdram, task, graphics, 0x63, frame, reply, task);
        post(rdram, ctx, task);
        receive(rdram, ctx, reply);
    }
    trace("black frames left " + std::to_string(load_u32(rdram, black_frames_remaining)));
    game_runtime()->finish_and_wait(rdram, ctx);
}

// How the two frames were shown: whether the first screen of each was blanked.
std::string shown_frames(GameRuntime& runtime) {
    // Looks at the first screen presented from each buffer: a horizontal start of 0 means that it
    // was blanked, and gives "1".
    std::vector<PresentedScreen> screens;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto shows = [&screens](uint32_t frame) {
        for (const PresentedScreen& screen : screens) {
            // The video interface works with physical addresses, so the segment bits are dropped
            // first: 0x80380000 becomes 0x00380000.
            if (screen.origin == (frame & 0x1FFFFFFF)) {
                return std::to_string(screen.h_start == 0);
            }
        }
        return std::string("never");
    };
    // Screens are presented by the runtime after the client has finished, so the list is polled
    // until the second frame appears. After 20 seconds the loop gives up and the text says
    // "never", which fails the comparison instead of hanging.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        screens = runtime.presented_screens();
    } while (shows(frame_b) == "never" && std::chrono::steady_clock::now() < deadline);
    return "first frame blanked " + shows(frame_a) + ", second frame blanked " + shows(frame_b) + "\n";
}

TEST(SchedulerThread, TheScreenStaysBlankUntilTheBlackFramesHavePassed) {
    struct Case {
        uint32_t black_frames;
        const char* shown;
    };
    // Each swap counts down by one, and the screen opens when the count reaches 0. From 2, the
    // first frame leaves 1 and stays blank while the second is shown; from 1, the first is shown
    // already. A count that starts at 0 is not lowered, so the screen is never opened.
    for (Case c : {Case{2, "first frame blanked 1, second frame blanked 0\n"},
                   Case{1, "first frame blanked 0, second frame blanked 0\n"},
                   Case{0, "first frame blanked 1, second frame blanked 1\n"}}) {
        auto outcome = test_support::run_in_child([&] {
            // Set before the runtime boots, because the client reads it as its first step.
            black_frames = c.black_frames;
            GameRuntime& runtime = *new GameRuntime({.routines = {{client_entry, two_frames_client}}});
            runtime.start_runtime_threads();
            runtime.boot(client_thread, client_entry, 10, client_stack_top);
            bool finished = runtime.wait_finished();
            std::printf("%s%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n",
                        shown_frames(runtime).c_str());
        });
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, std::string("black frames left 0\n") + c.shown) << c.black_frames << " black frames";
    }
}

// Without the runtime's threads: the client alone feeds the interrupt queue.
void interrupt_client(uint8_t* rdram, recomp_context* ctx) {
    set_up_scheduler(rdram, ctx);
    // 665 and 670 lie directly outside the accepted range; the others are far from it. None may
    // count as a retrace or reach the client.
    for (uint32_t message : {0u, 665u, 670u, S, 0xFFFFFFFFu}) {
        send(rdram, ctx, S + interrupt_queue, message);  // the scheduler runs at once and waits again
    }
    trace("other messages: retraces " + std::to_string(load_u32(rdram, S + retrace_count)) + ", client messages " +
          std::to_string(load_u32(rdram, client_queue + 0x08)));
    // The reset warning is a record of its own at 0x20 in the scheduler's, hence 80166E10, while
    // the retrace message below is the scheduler's record itself. Its first half-word is the type
    // the client reads.
    send(rdram, ctx, S + interrupt_queue, 669);
    uint32_t message = receive(rdram, ctx, client_queue);
    trace("reset warning: " + hex(message) + " type " + std::to_string(recomp::load_u16(rdram, message)));
    send(rdram, ctx, S + interrupt_queue, 666);
    message = receive(rdram, ctx, client_queue);
    trace("retrace: " + hex(message) + " type " + std::to_string(recomp::load_u16(rdram, message)) + ", retraces " +
          std::to_string(load_u32(rdram, S + retrace_count)));
    game_runtime()->finish_and_wait(rdram, ctx);
}

TEST(SchedulerThread, OnlyMessages666To669AreActedOn) {
    auto outcome = test_support::run_in_child([] {
        GameRuntime& runtime = *new GameRuntime({.routines = {{client_entry, interrupt_client}}});
        // Priority 10 is below the scheduler's 13, so each message the client sends is dealt with
        // before its next line runs, and the counts it reads are final.
        runtime.boot(client_thread, client_entry, 10, client_stack_top);
        bool finished = runtime.wait_finished();
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "other messages: retraces 0, client messages 0\n"
              "reset warning: 80166E10 type 4\n"
              "retrace: 80166DF0 type 1, retraces 1\n");
}

}  // namespace

}  // namespace scheduler_test
