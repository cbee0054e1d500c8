// The numbered clocks, and the timer thread advancing clocks 2 and 3 under the real runtime.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "osrt/timers.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/test_clock.h"

namespace clocks_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;

// Four records of 20 bytes start here, one per clock. The count of clock 3, for example, lies at
// 0x8016B550 + 60 + 4 = 0x8016B590.
constexpr uint32_t clocks = 0x8016B550;
uint32_t clock_word(uint32_t clock, uint32_t offset) {
    return clocks + 20 * clock + offset;
}
// Byte offsets of the words in a record. The first word is 1 after a reset and 0 while the clock
// runs.
constexpr uint32_t stopped = 0x00;
constexpr uint32_t value = 0x04;
// The advance adds its amount here and takes one period off when it calls the routine, so a
// remainder carries over to the next advance.
constexpr uint32_t accumulator = 0x08;
constexpr uint32_t period = 0x0C;
constexpr uint32_t routine = 0x10;

constexpr uint32_t timer_tick_hook = 0x8016B5A4;
constexpr uint32_t timer_stack = 0x8016B5A8;
constexpr uint32_t timer_stack_size = 0x8016B5AC;
constexpr uint32_t timer_priority = 0x8016B5B0;
constexpr uint32_t timer_queue = 0x8016B770;
constexpr uint32_t retrace_message = 0x8016B788;
constexpr uint32_t frame_rate = 0x8007CAB4;
constexpr uint32_t current_video_context = 0x800B43F0;
constexpr uint32_t video_context = 0x80200000;
constexpr uint32_t video_mode = 0x80201000;  // its first byte is the mode type

class Clocks : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        call(func_8007BB68);  // registration: every clock stopped at 0
    }
    // Asks the game's own reading routine rather than the stored word: while clock 0 or 1 runs,
    // the reading is the stored value plus a live part (the video line or the console time).
    uint32_t read(uint32_t clock) {
        return call(func_8007BE80, {clock});
    }
    // The reading is a 32-bit word, so only the low half of the 64-bit time can be compared with
    // it.
    uint32_t console_time_low() {
        return static_cast<uint32_t>(osrt::get_time());
    }
};

TEST_F(Clocks, RegistrationClearsEveryClockAndSetsTheDefaultStackAndPriority) {
    // The fill covers 0x248 bytes, up to and including the word at 0x8016B794, so each zero
    // checked below must have been written by the registration and cannot be left over from SetUp.
    recomp::fill_console(rdram, clocks, 0xAB, 0x248);
    call(func_8007BB68);
    for (uint32_t clock = 0; clock < 4; ++clock) {
        for (uint32_t offset = 0; offset < 20; offset += 4) {
            EXPECT_EQ(load_u32(rdram, clock_word(clock, offset)), 0u) << clock;  // stopped word 0: it runs
        }
    }
    EXPECT_EQ(load_u32(rdram, 0x8016B794), 0u);
    EXPECT_EQ(load_u32(rdram, timer_stack), 0u);
    EXPECT_EQ(load_u32(rdram, timer_stack_size), 0x400u);
    EXPECT_EQ(load_u32(rdram, timer_priority), 252u);

    // The low bits of the stack size are dropped: 0x83 is stored as 0x80. The stack address is
    // stored as given.
    call(func_8007BCCC, {0x80400000, 0x83});
    EXPECT_EQ(load_u32(rdram, timer_stack), 0x80400000u);
    EXPECT_EQ(load_u32(rdram, timer_stack_size), 0x80u);
    call(func_8007BCFC, {0x80166DF0});
    EXPECT_EQ(load_u32(rdram, 0x8016B5B4), 0x80166DF0u);
}

TEST_F(Clocks, ClockOneFollowsTheConsoleTimeAndHoldsItsReadingWhileStopped) {
    using std::chrono::microseconds;
    // The host time starts at five seconds, not zero, so a reading of 0 after the reset shows that
    // the reset set the console time back.
    test_support::TestClock clock(microseconds(5'000'000));
    call(func_8007BD30, {1});  // reset: stopped, console time back to 0
    EXPECT_EQ(load_u32(rdram, clock_word(1, stopped)), 1u);
    EXPECT_EQ(read(1), 0u);

    call(func_8007BD9C, {1});
    EXPECT_EQ(read(1), 0u);
    clock.advance(microseconds(1000));
    EXPECT_EQ(read(1), 46875u);  // 1 ms of console time in counter ticks, exactly
    clock.advance(microseconds(1));
    EXPECT_EQ(read(1), 46921u);  // 1001 us: whole microseconds × 46875 / 1000, truncated

    // Stopping writes the live reading into the value word. From then on the reading comes from
    // that word, which is why the next 1000 us do not show.
    call(func_8007BE0C, {1});
    EXPECT_EQ(load_u32(rdram, clock_word(1, value)), 46921u);
    clock.advance(microseconds(1000));
    EXPECT_EQ(read(1), 46921u);

    // Started again without a reset: the value is not 0, so the console time is not set back
    // and the reading is the frozen value plus the whole console time.
    call(func_8007BD9C, {1});
    // With 2001 us gone, the console time is 2001 × 46875 / 1000 = 93796 after truncation, so the
    // reading is 46921 + 93796 = 140717.
    EXPECT_EQ(read(1), 46921u + console_time_low());
    EXPECT_EQ(console_time_low(), 93796u);  // 2001 us since the reset
}

TEST_F(Clocks, ClockZeroAddsTheVideoLineHalvedInAModeOfEveryOtherLine) {
    store_u32(rdram, current_video_context, video_context);
    store_u32(rdram, video_context + 0x08, video_mode);
    // A base of 1000 separates the two parts of the reading: whatever exceeds it is the video
    // line.
    store_u32(rdram, clock_word(0, value), 1000);
    call(func_8007BD9C, {0});
    // The full-line mode comes first, then the halved one. The halved range ends at 524 / 2 = 262,
    // so a line above 262 tells the two apart.
    for (uint32_t mode_type : {1u, 0u}) {
        recomp::store_u8(rdram, video_mode, static_cast<uint8_t>(mode_type));
        uint32_t highest = 0;
        auto start = std::chrono::steady_clock::now();
        // A full-line mode reaches the second half of the frame; a halved one never does.
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(mode_type ? 2000 : 40)) {
            // The subtraction is unsigned: a reading below 1000 would wrap to a huge number and
            // fail the upper bound on the next line.
            uint32_t line = read(0) - 1000;
            ASSERT_LE(line, 524u);
            highest = std::max(highest, line);
            // One line above 262 settles the full-line case, so the 2000 ms are only a limit for a
            // slow machine. The halved case has to sample for its whole 40 ms, because no single
            // reading can prove an upper bound.
            if (mode_type == 1 && highest > 262) {
                break;
            }
        }
        if (mode_type == 1) {
            EXPECT_GT(highest, 262u);
        } else {
            EXPECT_LE(highest, 262u);
        }
    }

    call(func_8007BE0C, {0});
    // The stopped clock keeps the base plus the line at the moment of stopping. That line may be
    // 0, hence the comparison with 1000 itself allows equality.
    uint32_t held = load_u32(rdram, clock_word(0, value));
    EXPECT_GE(held, 1000u);
    EXPECT_EQ(read(0), held);
}

TEST_F(Clocks, ClockNumbersFromFourOnAreIgnoredAndAStoppedClockIsNotWaitedFor) {
    std::vector<uint32_t> before;
    for (uint32_t address = clocks; address < clocks + 0x100; address += 4) {
        // Each word holds its own address, so a stray write shows up wherever it lands. A record
        // for clock 7 would start 140 bytes in, inside this window, and its words would not read
        // as 0.
        store_u32(rdram, address, address);
        before.push_back(address);
    }
    EXPECT_EQ(read(7), 0u);
    // Reset, start, stop and wait, in that order, each with a number out of range.
    for (recomp_func_t* routine : {func_8007BD30, func_8007BD9C, func_8007BE0C, func_8007C01C}) {
        call(routine, {7});
    }
    for (uint32_t address = clocks; address < clocks + 0x100; address += 4) {
        EXPECT_EQ(load_u32(rdram, address), address);
    }

    // The pattern above overwrote the records, so they are registered afresh before valid clocks
    // are used.
    call(func_8007BB68);
    call(func_8007BD30, {2});
    call(func_8007C01C, {2});  // stopped: returns at once
    store_u32(rdram, clock_word(3, value), 9);
    EXPECT_EQ(read(3), 9u);
    call(func_8007BD9C, {3});
    EXPECT_EQ(read(3), 9u);  // a running retrace clock reads its count
}

// Game routines are plain functions that receive only the console's memory and context, so the
// calls are collected in a global. Both users clear it first.
std::vector<uint32_t> periodic_calls;
void periodic_routine(uint8_t* rdram, recomp_context* ctx) {
    periodic_calls.push_back(recomp::argument(rdram, ctx, 0));
}
constexpr uint32_t periodic_routine_address = test_routine_base;

TEST_F(Clocks, AnAdvanceCallsThePeriodicRoutineAtMostOncePerCompletedPeriod) {
    // The advance finds the routine by the address stored in the record, so the map must know that
    // address before the first call.
    install_function_map({{periodic_routine_address, periodic_routine}});
    periodic_calls.clear();
    store_u32(rdram, clock_word(3, value), 41);
    store_u32(rdram, clock_word(3, period), 2);
    store_u32(rdram, clock_word(3, routine), periodic_routine_address);

    // The accumulator goes from 0 to 1, which is short of the period of 2. The next advance
    // completes it.
    call(func_8007B990, {3, 1});
    EXPECT_TRUE(periodic_calls.empty());
    call(func_8007B990, {3, 1});
    // The routine receives the stored count. It is still 41 after two advances, so this routine
    // works on the accumulator and leaves the count alone.
    EXPECT_EQ(periodic_calls, std::vector<uint32_t>{41});
    EXPECT_EQ(load_u32(rdram, clock_word(3, accumulator)), 0u);

    call(func_8007B990, {3, 5});  // two and a half periods: one call, the rest stays
    EXPECT_EQ(periodic_calls.size(), 2u);
    // 5 - 2 = 3: more than a full period is left over, yet it waits for a later advance.
    EXPECT_EQ(load_u32(rdram, clock_word(3, accumulator)), 3u);
}

// --- the timer thread under the runtime -------------------------------------------------------

constexpr uint32_t driver_thread = 0x80600000;
constexpr uint32_t driver_stack_top = 0x80608000;
// The three test routines need different addresses, since the runtime looks them up by address.
constexpr uint32_t driver_entry = test_routine_base + 0x10;
constexpr uint32_t tick_hook_address = test_routine_base + 0x14;
constexpr uint32_t allocator = 0x8007C214;

void trace(const std::string& line) {
    game_runtime()->trace(line);
}

// One retrace message for the timer thread; it runs at once (priority 252) and waits again.
void retrace(uint8_t* rdram, recomp_context* ctx) {
    send(rdram, ctx, timer_queue, retrace_message);
}

// Sends one message before each reading. The line is traced after the loop, so lines traced by the
// tick hook meanwhile come before it.
void trace_clock_readings(uint8_t* rdram, recomp_context* ctx, const char* name, uint32_t clock, int retraces) {
    std::string line = name;
    for (int i = 0; i < retraces; ++i) {
        retrace(rdram, ctx);
        line += " " + std::to_string(recomp::call_routine(rdram, ctx, func_8007BE80, clock));
    }
    trace(line);
}

void tick_hook(uint8_t* rdram, recomp_context* ctx) {
    trace("hook " + std::to_string(recomp::argument(rdram, ctx, 0)) + " " +
          std::to_string(recomp::argument(rdram, ctx, 1)));
}

// The reset comes first so that the count begins at 0; a start alone would carry on from the
// stored value.
void restart_clock(uint8_t* rdram, recomp_context* ctx, uint32_t clock) {
    recomp::call_routine(rdram, ctx, func_8007BD30, clock);
    recomp::call_routine(rdram, ctx, func_8007BD9C, clock);
}

// The test's thread (priority 10) starts the timer module and plays the scheduler's part.
void timer_driver(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    recomp::call_routine(rdram, ctx, func_8007BB68);
    // The two words are the next free address and the end of the region. Equal words leave no
    // room, and the start reports -1.
    store_u32(rdram, 0x8007CAD8, 0x80500004);  // bump region: full at first
    store_u32(rdram, 0x8007CADC, 0x80500004);
    trace("full region: " +
          std::to_string(static_cast<int32_t>(recomp::call_routine(rdram, ctx, func_8007BBAC, allocator, 0))));
    // Moving the end up leaves 0xFFFC bytes. The stack of 0x400 bytes then starts at 0x80500008,
    // the free address 0x80500004 rounded up to a multiple of 8.
    store_u32(rdram, 0x8007CADC, 0x80510000);
    uint32_t allocated = recomp::call_routine(rdram, ctx, func_8007BBAC, allocator, 0);
    char line[80];
    std::snprintf(line, sizeof(line), "started: %u bytes, stack %08X", allocated, load_u32(rdram, timer_stack));
    trace(line);

    store_u32(rdram, frame_rate, 60);
    restart_clock(rdram, ctx, 2);
    // Each reading is n × 1000 / 60 rounded up: 16.7 gives 17, 33.3 gives 34, and the third is
    // exactly 50. The steps 17, 17, 16 repeat, so no error builds up.
    trace_clock_readings(rdram, ctx, "60 Hz:", 2, 6);
    store_u32(rdram, frame_rate, 50);
    restart_clock(rdram, ctx, 2);
    trace_clock_readings(rdram, ctx, "50 Hz:", 2, 3);
    recomp::call_routine(rdram, ctx, func_8007BE0C, 2);
    // The messages still arrive, but the stopped clock stays at the 60 ms reached after three
    // retraces of 20 ms.
    trace_clock_readings(rdram, ctx, "stopped:", 2, 2);

    // Clock 3 with a routine every second retrace, and the tick hook on every retrace.
    periodic_calls.clear();
    restart_clock(rdram, ctx, 3);
    store_u32(rdram, clock_word(3, period), 2);
    store_u32(rdram, clock_word(3, routine), periodic_routine_address);
    store_u32(rdram, timer_tick_hook, tick_hook_address);
    // The first argument of the hook runs from 1 to 4 here, although eleven retrace messages (6 +
    // 3 + 2) were sent before it was installed.
    trace_clock_readings(rdram, ctx, "retraces:", 3, 4);
    std::string line_calls = "periodic:";
    for (uint32_t count : periodic_calls) {
        line_calls += " " + std::to_string(count);
    }
    trace(line_calls);
    game_runtime()->finish_and_wait(rdram, ctx);
}

TEST(TimerThread, CountsMillisecondsAndRetracesOnEveryRetraceMessage) {
    auto outcome = test_support::run_in_child([] {
        GameRuntime& runtime = *new GameRuntime({.routines = {{driver_entry, timer_driver},
                                                              {periodic_routine_address, periodic_routine},
                                                              {tick_hook_address, tick_hook}}});
        runtime.boot(driver_thread, driver_entry, 10, driver_stack_top);
        bool finished = runtime.wait_finished();
        // If the driver does not finish, the trace so far is still printed, and the extra line
        // makes the comparison below fail.
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    // The whole text is compared, so the order of the lines is checked as well as their numbers.
    EXPECT_EQ(outcome.out,
              "full region: -1\n"
              "started: 1024 bytes, stack 80500008\n"
              "60 Hz: 17 34 50 67 84 100\n"
              "50 Hz: 20 40 60\n"
              "stopped: 60 60\n"
              "hook 1 0\n"
              "hook 2 0\n"
              "hook 3 0\n"
              "hook 4 0\n"
              "retraces: 1 2 3 4\n"
              "periodic: 2 4\n");
}

}  // namespace

}  // namespace clocks_test
