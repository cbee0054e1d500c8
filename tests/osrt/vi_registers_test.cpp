// The VI Thread's pure steps: the register snapshot, the special-feature bits and the tick
// schedule.
#include <gtest/gtest.h>

#include <chrono>

#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "vi_registers.h"

namespace vi_registers_test {

namespace {

using namespace std::chrono_literals;
using osrt::ViClock;
using osrt::ViRegisterSnapshot;
using osrt::ViState;

std::vector<uint32_t> registers(const ViRegisterSnapshot& snapshot) {
    return {snapshot.control, snapshot.origin,  snapshot.width,   snapshot.v_interrupt, snapshot.v_current,
            snapshot.burst,   snapshot.v_sync,  snapshot.h_sync,  snapshot.leap,        snapshot.h_start,
            snapshot.v_start, snapshot.v_burst, snapshot.x_scale, snapshot.y_scale};
}

using ViSnapshot = test_support::ConsoleTest;

TEST_F(ViSnapshot, RegistersComeInHardwareOrderAndTheFlagsBlankAndRepeatLines) {
    // A mode record whose every word names its offset; the second field set must not be read.
    constexpr uint32_t mode = 0x80110000;
    for (uint32_t offset = 0; offset < osrt::vi_mode_record::size; offset += 4) {
        recomp::store_u32(rdram, mode + offset, 0x1000 + offset);
    }
    struct Case {
        uint32_t flags;
        uint32_t origin;
        uint32_t h_start;
        uint32_t y_scale;
    };
    const Case cases[] = {
        {0, 0x00123000 + 0x1028, 0x101C, 0x102C},
        {osrt::vi_flag_blank, 0x00123000 + 0x1028, 0, 0x102C},
        {osrt::vi_flag_repeat_line, 0x00123000, 0x101C, 0},
        {osrt::vi_flag_blank | osrt::vi_flag_repeat_line, 0x00123000, 0, 0},
    };
    for (const Case& c : cases) {
        ViState state{
            .mode = recomp::host_address(rdram, mode), .framebuffer = 0x80123000, .flags = c.flags, .control = 0x3216};
        EXPECT_EQ(registers(osrt::build_vi_snapshot(state)),
                  (std::vector<uint32_t>{0x3216, c.origin, 0x1008, 0x1038, 0, 0x100C, 0x1010, 0x1014, 0x1018, c.h_start,
                                         0x1030, 0x1034, 0x1020, c.y_scale}))
            << "flags " << c.flags;
    }
}

TEST(ViBuiltInMode, AStateWithoutAModeShowsTheBuiltInOne) {
    ViState state{.framebuffer = osrt::dummy_framebuffer_second, .control = osrt::builtin_vi_control};
    EXPECT_EQ(registers(osrt::build_vi_snapshot(state)),
              (std::vector<uint32_t>{0x311E, 0x00725800 + 0x280, 0x140, 2, 0, 0x03E52239, 0x20D, 0xC15, 0x0C150C15,
                                     0x006C02EC, 0x002501FF, 0x000E0204, 0x200, 0x400}));
    EXPECT_EQ(osrt::vi_mode_word(osrt::builtin_vi_mode(), 0), 0x02000000u);  // the type byte
    EXPECT_EQ(osrt::vi_mode_word(osrt::builtin_vi_mode(), 0x3C), 0x280u);    // the second field set
}

TEST(ViSpecialFeatures, EachBitChangesTheControlWordAsTheConsoleDoes) {
    struct Case {
        uint32_t control;
        uint32_t features;
        uint32_t mode_control;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x0000, 0x01, 0, 0x0008},          // gamma on
        {0xFFFF, 0x02, 0, 0xFFF7},          // gamma off
        {0x0000, 0x04, 0, 0x0004},          // gamma dither on
        {0xFFFF, 0x08, 0, 0xFFFB},          // gamma dither off
        {0x0000, 0x10, 0, 0x0010},          // divot on
        {0xFFFF, 0x20, 0, 0xFFEF},          // divot off
        {0x0000311E, 0x40, 0, 0x0001301E},  // dither filter on: the anti-aliasing bits go
        {0x0001301E, 0x80, 0x311E, 0x0000311E},
        {0x0001301E, 0x80, 0x0000, 0x0000301E},
        // Opposite bits together: the later one in the console's order wins.
        {0x0000, 0x03, 0, 0x0000},
        {0x0000, 0x0C, 0, 0x0000},
        {0x0000, 0x30, 0, 0x0000},
        {0x0000031E, 0xC0, 0x0200, 0x0000021E},
        {0x0000, 0x15, 0, 0x001C},
        {0x1234, 0x00, 0xFFFF, 0x1234},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(osrt::apply_vi_special_features(c.control, c.features, c.mode_control), c.expected)
            << std::hex << "control " << c.control << " features " << c.features;
    }
}

TEST(ViTickSchedule, TicksAreDueAtWholeSixtiethsOfASecondFromTheClockStart) {
    ViClock::time_point start{};  // any clock start
    for (uint64_t tick = 0; tick <= 600'000; tick += 60) {
        ASSERT_EQ(osrt::vi_tick_time(tick, start, start + std::chrono::seconds(tick / 60)) - start,
                  std::chrono::seconds(tick / 60));
    }
    EXPECT_EQ(osrt::vi_tick_time(1, start, start) - start, 16'666us);
    EXPECT_EQ(osrt::vi_tick_time(599'999, start, start + 10'000s) - start, 9'999'983'333us);
}

TEST(ViTickSchedule, WakingAfterATickGivesTheNextOneAndLateTicksAreSkipped) {
    ViClock::time_point start{};
    for (uint64_t tick = 1; tick < 10'000; ++tick) {
        // The sleep rounds up to whole milliseconds, so the thread wakes at or after its tick.
        auto due = osrt::vi_tick_time(tick, start, start + std::chrono::milliseconds(tick * 1000 / 60));
        auto woken = due - start + 1ms;
        ASSERT_EQ(osrt::vi_tick_counter_after(woken), tick + 1) << tick;
    }
    // Woken 100 ms late after tick 6: ticks 7 to 12 are not made up.
    EXPECT_EQ(osrt::vi_tick_counter_after(100ms + 100ms), 13u);
}

TEST(ViTickSchedule, ATickTwoSecondsOrMoreAheadOfTheClockIsDueAtOnce) {
    ViClock::time_point start{};
    ViClock::time_point now = start + 10s;
    // Tick 720 is due at 12 s: two seconds ahead, so the clock went back; tick 719 is 1.98 s ahead.
    EXPECT_EQ(osrt::vi_tick_time(720, start, now), now);
    EXPECT_EQ(osrt::vi_tick_time(719, start, now) - start, 11'983'333us);
    EXPECT_EQ(osrt::vi_tick_time(600'000, start, now), now);
}

}  // namespace

}  // namespace vi_registers_test
