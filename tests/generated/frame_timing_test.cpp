// Frame timing: the timing words from clock 2 and the console time, their reset at level load,
// and the two performance bars written as display-list commands.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "osrt/timers.h"
#include "support/console_fixture.h"
#include "support/test_clock.h"

namespace frame_timing_test {

namespace {

using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u32;

// Clock records are 20 bytes apart, so this is 0x8016B578. The tests use its word at +0 as the
// stopped flag and its word at +4 as the reading.
constexpr uint32_t clock_2 = 0x8016B550 + 2 * 20;
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t list = 0x80300000;

class FrameTiming : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // This is 2^32, the amount that puts right a signed conversion of an unsigned difference
        // whose top bit is set. The third case below depends on it: 0x80000010 converts to
        // -2147483632, and adding 2^32 gives 2147483664.
        store_f64(rdram, 0x8009A530, 4294967296.0);
    }
    uint32_t word(uint32_t address) {
        return load_u32(rdram, address);
    }
};

TEST_F(FrameTiming, EachFrameTakesTheClockReadingAndTheUnsignedMillisecondsSinceThePreviousOne) {
    struct Case {
        uint32_t previous;
        uint32_t reading;
        float elapsed;
    };
    // The second case passes the 32-bit wrap: 0x10 - 0xFFFFFFF0 is 32 modulo 2^32. In the third,
    // floats of that size are 256 apart, so the literal and the result both round to 2147483648;
    // the case checks sign and magnitude, not the low bits.
    for (Case c :
         {Case{100, 117, 17.0f}, Case{0xFFFFFFF0, 0x10, 32.0f}, Case{0, 0x80000010, 2147483664.0f}, Case{5, 5, 0.0f}}) {
        store_u32(rdram, 0x80141CAC, c.previous);
        store_u32(rdram, clock_2 + 4, c.reading);
        call(func_80060240);
        EXPECT_EQ(word(0x80141CA8), c.previous);
        EXPECT_EQ(word(0x80141CAC), c.reading);
        EXPECT_EQ(word(0x80141CB4), c.reading);
        EXPECT_EQ(load_f32(rdram, 0x80141CB0), c.elapsed) << c.previous << " to " << c.reading;
    }
}

// The console time counts 46,875,000 per second; the frame's time word holds it in
// microseconds (time x 64 / 3000, a 64-bit division whose quotient needs both words here).
TEST_F(FrameTiming, TheTimeWordsHoldTheConsoleTimeInMicroseconds) {
    // The test moves this clock by hand, so no time passes between set_time and the routine;
    // otherwise the exact low word could not be compared.
    test_support::TestClock clock;
    uint64_t time_before = osrt::get_time();
    osrt::set_time(0x0123456789ABCDEF);
    call(func_80060240);
    EXPECT_EQ(word(0x80141CA0), 0x000636BAu);
    EXPECT_EQ(word(0x80141CA4), 0x875FD33Du);
    // One millisecond is 46,875 counts, and 46,875 x 64 / 3000 is exactly 1000, so the remainder
    // of the first division cannot change the expected step.
    clock.advance(std::chrono::milliseconds(1));
    call(func_80060240);
    EXPECT_EQ(word(0x80141CA0), 0x000636BAu);
    EXPECT_EQ(word(0x80141CA4), 0x875FD33Du + 1000);
    osrt::set_time(time_before);
}

TEST_F(FrameTiming, TheResetAtLevelLoadRestartsClockTwoFromZero) {
    // Every word starts nonzero, so the zeros checked below can only come from the routine.
    store_u32(rdram, clock_2 + 0, 1);  // stopped
    store_u32(rdram, clock_2 + 4, 5000);
    store_u32(rdram, 0x80141CA8, 1);
    store_u32(rdram, 0x80141CAC, 2);
    store_u32(rdram, 0x80141CB4, 3);
    store_f32(rdram, 0x80141CB0, 33.0f);
    call(func_800602D4);
    EXPECT_EQ(word(clock_2 + 0), 0u);  // running
    EXPECT_EQ(word(clock_2 + 4), 0u);
    EXPECT_EQ(word(0x80141CA8), 0u);
    EXPECT_EQ(word(0x80141CAC), 0u);
    EXPECT_EQ(word(0x80141CB4), 0u);
    EXPECT_EQ(load_f32(rdram, 0x80141CB0), 0.0f);
}

TEST_F(FrameTiming, TheNotedTimeIsTheConsoleTime) {
    call(func_800881F0);
    uint64_t before = recomp::result_u64(&ctx);
    call(func_8005FEDC);
    uint64_t noted = static_cast<uint64_t>(word(0x80101400)) << 32 | word(0x80101404);
    call(func_800881F0);
    // Time may pass between the three calls, so the noted value is bracketed by two readings
    // rather than compared for equality.
    EXPECT_LE(before, noted);
    EXPECT_LE(noted, recomp::result_u64(&ctx));
}

// --- performance bars ---------------------------------------------------------------------------

struct BarRoutine {
    recomp_func_t* routine;
    uint32_t input;
    uint32_t constants;  // correction, divisor, factor, threshold (doubles), bar scale, tick step (floats)
    // Rows are in quarter pixels: 0x50 is row 20 and 0x28 is row 10.
    uint32_t lower_row;  // 0xF6 | the rectangle's lower row
    uint32_t upper_row;
};
// Each constants block takes 0x28 bytes (four doubles, two floats), so the second bar's block
// starts right where the first one's ends.
const BarRoutine bars[] = {{func_8005FC50, 0x80101408, 0x8009A4E0, 0x50, 0x28},
                           {func_8005FF48, 0x80101418, 0x8009A508, 0xA0, 0x78}};

class PerformanceBars : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        for (const BarRoutine& bar : bars) {
            store_f64(rdram, bar.constants + 0x00, 4294967296.0);
            store_f64(rdram, bar.constants + 0x08, 100.0);  // divisor
            store_f64(rdram, bar.constants + 0x10, 1.0);    // factor
            store_f64(rdram, bar.constants + 0x18, 240.0);  // threshold
            store_f32(rdram, bar.constants + 0x20, 1.0f);   // columns per unit
            store_f32(rdram, bar.constants + 0x24, 60.0f);  // columns between ticks
        }
    }

    // Draws the bar with `input` and returns the words written; anything past 13 commands
    // would overwrite the marker after them.
    std::vector<uint32_t> draw(const BarRoutine& bar, uint32_t input) {
        // The filler removes what an earlier draw left in the list. Its 256 bytes cover the 104
        // bytes of 13 eight-byte commands and the marker word behind them.
        recomp::fill_console(rdram, list, 0xAB, 0x100);
        store_u32(rdram, display_list_head, list);
        // The routine overwrites this word with its quotient, so it has to be stored again for
        // each draw.
        store_u32(rdram, bar.input, input);
        call(bar.routine);
        EXPECT_EQ(load_u32(rdram, display_list_head), list + 104);
        EXPECT_EQ(load_u32(rdram, list + 104), 0xABABABABu);
        std::vector<uint32_t> words;
        for (uint32_t address = list; address < list + 104; address += 4) {
            words.push_back(load_u32(rdram, address));
        }
        return words;
    }
};

// The 13 commands of a bar whose rectangle has the given first words.
std::vector<uint32_t> bar_words(const BarRoutine& bar, uint32_t colour, uint32_t rectangle_end) {
    // The order matters, as the vectors are compared word by word: set-up, the bar's colour and
    // rectangle, then white for the ticks. Columns are shifted by 14 because their field starts at
    // bit 12 and counts quarter pixels.
    std::vector<uint32_t> words = {0xE7000000,
                                   0,
                                   0xE3000A01,
                                   0x00300000,
                                   0xE200001C,
                                   0x0F0A4000,
                                   0xF7000000,
                                   colour,
                                   0xF6000000 | rectangle_end << 14 | bar.lower_row,
                                   40 << 14 | bar.upper_row,
                                   0xE7000000,
                                   0,
                                   0xF7000000,
                                   0xFFFFFFFF};
    // Ticks start at column 40 and follow every 60 columns, the step planted in SetUp. Both
    // corners name the same column, which makes a tick one column wide.
    for (uint32_t column : {40u, 100u, 160u, 220u, 280u}) {
        words.push_back(0xF6000000 | column << 14 | bar.lower_row);
        words.push_back(column << 14 | bar.upper_row);
    }
    words.push_back(0xE7000000);
    words.push_back(0);
    return words;
}

TEST_F(PerformanceBars, EachBarWritesThirteenCommandsWithItsLengthColourAndTicks) {
    struct Case {
        const char* name;
        uint32_t input;
        uint32_t colour;
        uint32_t end_column;
    };
    // The routine divides the input by 9311 as integers, then by 100. So 9311 * 5000 gives 5000,
    // then 50 columns, ending at 90; 9310 gives 0 and stays at 40. 24000 / 100 meets the threshold
    // of 240, which changes the colour and ends the bar at 280, and larger inputs stop there too.
    const Case cases[] = {
        {"50 units", 9311 * 5000, 0x03C103C1, 90}, {"zero: a one-column bar at 40", 0, 0x03C103C1, 40},
        {"below one unit", 9310, 0x03C103C1, 40},  {"at the threshold: the full bar", 9311 * 24000, 0x78017801, 280},
        {"above it", 0xFFFFFFFF, 0x78017801, 280},
    };
    for (const BarRoutine& bar : bars) {
        for (const Case& c : cases) {
            EXPECT_EQ(draw(bar, c.input), bar_words(bar, c.colour, c.end_column)) << c.name;
            EXPECT_EQ(load_u32(rdram, bar.input), c.input / 9311) << c.name;
        }
    }
}

TEST_F(PerformanceBars, DrawingTwiceWithoutAFreshMeasurementShrinksTheBar) {
    // The product, 260,084,163, still fits in 32 bits. The first draw leaves 27,933 in the input
    // word; feeding that back leaves 3, and 3 / 100 is less than one column, so the second bar
    // ends at 40.
    draw(bars[0], 9311 * 9311 * 3);
    EXPECT_EQ(load_u32(rdram, bars[0].input), 9311u * 3);
    EXPECT_EQ(draw(bars[0], load_u32(rdram, bars[0].input)), bar_words(bars[0], 0x03C103C1, 40));
    EXPECT_EQ(load_u32(rdram, bars[0].input), 3u);
}

}  // namespace

}  // namespace frame_timing_test
