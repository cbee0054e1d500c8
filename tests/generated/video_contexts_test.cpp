// The library's video contexts: the two accessors the game reaches (mode type, repeat-line flag),
// the current-context accessor, the initialisation and the swap, which end at the register guard,
// and the retrace manager's thread under the real runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game_runtime.h"
#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace video_contexts_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// Two records of 0x30 bytes lie here back to back, at 0x800B4390 and 0x800B43C0, and end where the
// current-context pointer begins at 0x800B43F0.
constexpr uint32_t context_records = 0x800B4390;
constexpr uint32_t current_context = 0x800B43F0;
constexpr uint32_t next_context = 0x800B43F4;
constexpr uint32_t tv_type = 0x80000300;
constexpr uint32_t ntsc_mode = 0x800B55E0;
constexpr uint32_t pal_mode = 0x800B5630;
constexpr uint32_t mpal_mode = 0x800B5680;
constexpr uint32_t retraces_left = 0x8016BDE0;

// VideoContext offsets.
constexpr uint32_t state = 0x00;
constexpr uint32_t retraces_per_message = 0x02;
constexpr uint32_t framebuffer = 0x04;
constexpr uint32_t mode = 0x08;
constexpr uint32_t control = 0x0C;

// Contexts of the tests' own, apart from the game's two records, so a routine finds them only by
// following the current and next pointers.
constexpr uint32_t context_a = 0x80200000;
constexpr uint32_t context_b = 0x80200040;
constexpr uint32_t own_mode = 0x80201000;

// The swap test compares the whole error output with this line, while the retrace manager test
// only searches for it.
constexpr const char* swap_guard_line =
    "[recomp] func_8008DB00 reads the interface register 0xA4400010, which is not console memory in this system\n";

class VideoContexts : public test_support::ConsoleTest {
protected:
    // The current and next pointers lead to different contexts, so a routine that follows the
    // wrong one shows up. Each built-in mode gets a different first byte, so the type returned
    // tells which mode was chosen.
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, current_context, context_a);
        store_u32(rdram, next_context, context_b);
        store_u8(rdram, ntsc_mode, 0x33);
        store_u8(rdram, pal_mode, 0x11);
        store_u8(rdram, mpal_mode, 0x22);
    }
};

TEST_F(VideoContexts, TheModeTypeIsTheCurrentModesFirstByte) {
    store_u32(rdram, context_a + mode, own_mode);
    // 0xFE would come back as 0xFFFFFFFE if the byte were sign-extended. A type of 0x00 must be
    // returned as it is: a mode is present, so none of the built-in types 0x11, 0x22 or 0x33 may
    // replace it.
    for (uint8_t type : {0x01, 0x00, 0xFE}) {
        store_u8(rdram, own_mode, type);
        EXPECT_EQ(call(func_8008D4E0, {}), type);  // zero-extended
    }
}

// The contexts come from the game's data, where the current one has no mode: the answer is the
// type of the built-in mode of the television type, and nothing is read through address 0 (it
// lies outside console memory, so a read there would end the test).
TEST_F(VideoContexts, WithoutAModeTheTypeIsThatOfTheTelevisionTypesBuiltInMode) {
    store_u32(rdram, context_a + mode, 0);
    struct Case {
        uint32_t tv;
        uint32_t type;
    };
    // Television type 0 selects the PAL mode, 2 the MPAL mode and 1 the NTSC mode; 7 checks that a
    // value outside these three also gives NTSC.
    for (Case c : {Case{0, 0x11}, Case{2, 0x22}, Case{1, 0x33}, Case{7, 0x33}}) {
        store_u32(rdram, tv_type, c.tv);
        EXPECT_EQ(call(func_8008D4E0, {}), c.type) << "television type " << c.tv;
    }
}

TEST_F(VideoContexts, TheRepeatLineFlagFollowsTheLowByteAndLeavesTheOtherBits) {
    struct Case {
        uint16_t before;
        uint32_t flag;
        uint16_t after;
    };
    // The flag is bit 0x40 of the state. Flag 0x100 has a zero low byte, so 0x0062 loses the bit
    // and becomes 0x0022; flag 0x80 sets 0x40 rather than being copied in, so 0x0000 becomes
    // 0x0040.
    const Case cases[] = {
        {0x0062, 0x100, 0x0022},                          // only the low byte counts: 0 clears
        {0x0022, 1, 0x0062},     {0x0062, 0xFF, 0x0062},  // setting it again leaves it set
        {0xFFFF, 0, 0xFFBF},     {0x0000, 0x80, 0x0040},
    };
    for (const Case& c : cases) {
        store_u16(rdram, context_b + state, c.before);
        // The halfword after the state would change if the routine stored a full word. Clearing
        // the bit in the current context by mistake would turn its 0x5555 into 0x5515.
        store_u16(rdram, context_b + retraces_per_message, 0x1234);
        store_u16(rdram, context_a + state, 0x5555);
        call(func_8008DE50, {c.flag});
        EXPECT_EQ(load_u16(rdram, context_b + state), c.after) << std::hex << c.before << " " << c.flag;
        EXPECT_EQ(load_u16(rdram, context_b + retraces_per_message), 0x1234u);
        EXPECT_EQ(load_u16(rdram, context_a + state), 0x5555u) << "the current context is not the one changed";
    }
}

TEST_F(VideoContexts, TheCurrentContextIsTheCurrentPointer) {
    EXPECT_EQ(call(func_8008D880, {}), context_a);
}

TEST_F(VideoContexts, TheSwapEndsAtTheGuardOnTheFirstRegisterItReads) {
    store_u32(rdram, context_b + mode, own_mode);
    // The guard ends the whole process with status 1, so the call runs in a child and the test
    // inspects what the child left behind.
    auto outcome = test_support::run_in_child([&] {
        call(func_8008DB00);
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err, swap_guard_line);
}

// An exit handler takes no arguments, so the console memory reaches print_contexts through this
// pointer, which must be set before the handler can run.
uint8_t* exiting_rdram = nullptr;

// What the initialisation left in the contexts, printed as the program ends.
void print_contexts() {
    auto word = [](uint32_t address) {
        return load_u32(exiting_rdram, address);
    };
    std::printf("current %08X next %08X\n", word(current_context), word(next_context));
    for (uint32_t c : {context_records, context_records + 0x30}) {
        std::printf("%04X %04X %08X %08X %08X", load_u16(exiting_rdram, c + state),
                    load_u16(exiting_rdram, c + retraces_per_message), word(c + framebuffer), word(c + mode),
                    word(c + control));
        // The eight words from 0x10 to 0x2C are ORed together, so a single bit left set in any of
        // them makes the printed value nonzero.
        uint32_t rest = 0;
        for (uint32_t offset = 0x10; offset < 0x30; offset += 4) {
            rest |= word(c + offset);
        }
        std::printf(" rest %X\n", rest);
    }
    // A quick exit need not flush the standard streams, so without this the text could be lost
    // with the process.
    std::fflush(stdout);
}

TEST_F(VideoContexts, TheInitialisationSetsBothContextsUpThenEndsAtTheGuardWaitingForTheBeam) {
    // Both records start as 0xAB bytes, so every zero in the expected output was written by the
    // initialisation.
    recomp::fill_console(rdram, context_records, 0xAB, 0x60);
    store_u32(rdram, tv_type, 2);
    store_u32(rdram, mpal_mode + 4, 0x0000311E);  // the mode's control word
    auto outcome = test_support::run_in_child([&] {
        exiting_rdram = rdram;
        // The initialisation does not return, so its results can only be read on the way out; the
        // handler has to be registered before the call.
        std::at_quick_exit(print_contexts);
        call(func_8008D380);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err,
              "[recomp] func_8008D380 reads the interface register 0xA4400010, which is not console memory in this "
              "system\n");
    // The columns are state, retraces per message, framebuffer, mode and control. Television type
    // 2 puts the MPAL mode and its control word 0x311E in the next context only, whose state is
    // 0x20; the current one keeps no mode.
    EXPECT_EQ(outcome.out,
              "current 800B4390 next 800B43C0\n"
              "0000 0001 80000000 00000000 00000000 rest 0\n"
              "0020 0001 80000000 800B5680 0000311E rest 0\n");
}

// --- the retrace manager under the runtime ------------------------------------------------------

constexpr uint32_t driver_thread = 0x80600000;
constexpr uint32_t driver_stack_top = 0x80608000;
constexpr uint32_t driver_entry = test_routine_base;
constexpr uint32_t manager_thread = 0x80500000;
constexpr uint32_t manager_stack_top = 0x80508000;
constexpr uint32_t manager_record = 0x80510000;  // its event queue at +0x0C
constexpr uint32_t event_queue = 0x80511000;
constexpr uint32_t timer_queue = 0x80512000;
constexpr uint32_t event_messages = 0x80513000;  // one 8-byte message per event, type halfword first
constexpr uint32_t received = 0x80514000;
constexpr uint32_t timer_head = 0x80530000;
constexpr uint32_t due_timer = 0x80531000;
constexpr uint32_t distant_timer = 0x80531020;

// Each line is flushed at once because the program ends inside the manager's thread, before the
// driver could do it.
void print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Sends an event of the given type to the manager, which runs at once (higher priority).
void send_event(uint8_t* rdram, recomp_context* ctx, uint32_t index, uint16_t type) {
    // Every event has its own 8-byte slot, so sending one does not overwrite the message of
    // another.
    uint32_t message = event_messages + 8 * index;
    store_u16(rdram, message, type);
    send(rdram, ctx, event_queue, message);
}

std::string timer_messages(uint8_t* rdram, recomp_context* ctx) {
    std::string text;
    // The last argument, 0, asks for a receive that does not wait: a result of 0 means a message
    // was taken, and any other ends the loop on an empty queue.
    while (recomp::call_routine(rdram, ctx, func_80088730, timer_queue, received, 0) == 0) {
        text += " " + std::to_string(load_u32(rdram, received));
    }
    return text.empty() ? " none" : text;
}

void add_timer(uint8_t* rdram, recomp_context* ctx, uint32_t t, uint64_t delay, uint32_t message) {
    // Fields not set below stay zero, whatever the memory held before.
    recomp::fill_console(rdram, t, 0, 0x20);
    recomp::store_u64(rdram, t + 0x10, delay);
    store_u32(rdram, t + 0x18, timer_queue);
    store_u32(rdram, t + 0x1C, message);
    recomp::call_routine(rdram, ctx, func_80088E30, t);
}

void manager_driver(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    store_u32(rdram, current_context, context_a);
    store_u32(rdram, next_context, context_b);
    store_u16(rdram, context_a + retraces_per_message, 0);
    // A planted value that the manager must replace: with 0 retraces per message in the current
    // context, the driver expects to read 1 once the manager has started.
    store_u16(rdram, retraces_left, 0x7777);
    store_u32(rdram, 0x800B40B0, timer_head);
    recomp::call_routine(rdram, ctx, func_80088C40);
    make_queue(rdram, ctx, timer_queue, 4);
    // A delay of 0 is due by the first counter event, while 0x100000000 does not even fit in 32
    // bits and stays pending, so just message 77 arrives and the distant timer moves to the head
    // of the list.
    add_timer(rdram, ctx, due_timer, 0, 77);
    add_timer(rdram, ctx, distant_timer, 0x100000000ull, 88);
    make_queue(rdram, ctx, event_queue, 4);
    // The manager finds its queue through the record it is started with, so the pointer has to be
    // in place before the thread starts.
    store_u32(rdram, manager_record + 0x0C, event_queue);

    // Priority 20 beats the driver's 10, so the manager runs its start-up and waits on the empty
    // queue before the next line prints.
    start_console_thread(rdram, ctx, manager_thread, 5, 0x8008D6C0, manager_record, manager_stack_top, 20);
    print("retraces left " + std::to_string(load_u16(rdram, retraces_left)));
    send_event(rdram, ctx, 0, 14);
    print("after a counter event: timer messages" + timer_messages(rdram, ctx) + ", first timer " +
          std::to_string(load_u32(rdram, timer_head) == distant_timer));
    send_event(rdram, ctx, 1, 3);
    print("after another event: timer messages" + timer_messages(rdram, ctx));
    // Type 13 leads the manager into the swap, which ends the program at the guard; the line after
    // it must therefore be absent from the expected output.
    send_event(rdram, ctx, 2, 13);
    print("the retrace event came back");
}

TEST(RetraceManager, RunsTheTimerInterruptOnCounterEventsIgnoresOthersAndEndsAtTheSwapOnARetrace) {
    auto outcome = test_support::run_in_child([] {
        GameRuntime& runtime = *new GameRuntime({.routines = {{driver_entry, manager_driver}}});
        runtime.boot(driver_thread, driver_entry, 10, driver_stack_top);
        runtime.wait_finished(std::chrono::seconds(30));
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out,
              "retraces left 1\n"
              "after a counter event: timer messages 77, first timer 1\n"
              "after another event: timer messages none\n");
    // A search rather than an exact comparison, so other lines the runtime writes to the error
    // stream do not matter.
    EXPECT_NE(outcome.err.find(swap_guard_line), std::string::npos) << outcome.err;
}

}  // namespace

}  // namespace video_contexts_test
