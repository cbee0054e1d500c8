// Menu input: the stick's direction bits with their dead zone and repeat delay on clock 2, the
// button priority filter, and the menu sounds (the sound-effect routine stood in).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "generated/routines.h"
#include "music_player_watch.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace menu_input_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t clock_2_value = 0x8016B550 + 2 * 20 + 4;
constexpr uint32_t menu_repeat_time = 0x80163E90;

uint32_t controller_record(uint32_t controller) {
    return 0x8016B078 + 124 * controller;
}

class MenuInput : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        recomp::fill_console(rdram, menu_repeat_time, 0, 16);
    }
    void set_clock(uint32_t value) {
        store_u32(rdram, clock_2_value, value);
    }
    void set_stick(uint32_t controller, int8_t x, int8_t y) {
        store_u8(rdram, controller_record(controller) + 0x10, static_cast<uint8_t>(x));
        store_u8(rdram, controller_record(controller) + 0x11, static_cast<uint8_t>(y));
    }
    uint32_t repeat_time(uint32_t controller) const {
        return load_u32(rdram, menu_repeat_time + 4 * controller);
    }
};

TEST_F(MenuInput, TheStickGivesDirectionsBeyondItsDeadZone) {
    struct Case {
        int8_t x;
        int8_t y;
        uint32_t both;      // direction pad and C buttons
        uint32_t pad_only;  // direction pad
    };
    const Case cases[] = {
        {0, 41, 0x0808, 0x0800},     {0, 40, 0, 0},           {0, -41, 0x0404, 0x0400}, {0, -40, 0, 0},
        {-41, 0, 0x0202, 0x0200},    {41, 0, 0x0101, 0x0100}, {50, 50, 0x0909, 0x0900}, {-128, 127, 0x0A0A, 0x0A00},
        {127, -128, 0x0505, 0x0500}, {40, -40, 0, 0},
    };
    uint32_t now = 1000;
    for (const Case& c : cases) {
        for (auto [routine, expected] : {std::pair<recomp_func_t*, uint32_t>{func_800370B4, c.both},
                                         std::pair<recomp_func_t*, uint32_t>{func_8003718C, c.pad_only}}) {
            now += 200;  // past the repeat delay of the last direction
            set_clock(now);
            set_stick(1, c.x, c.y);
            EXPECT_EQ(call(routine, {1}), expected) << int{c.x} << ", " << int{c.y};
        }
    }
}

TEST_F(MenuInput, AHeldStickRepeatsItsDirectionEvery200ClockUnits) {
    set_stick(2, 0, 100);
    set_clock(1000);
    EXPECT_EQ(call(func_800370B4, {2}), 0x0808u);
    EXPECT_EQ(repeat_time(2), 1000u);
    set_clock(1199);
    EXPECT_EQ(call(func_800370B4, {2}), 0u);
    EXPECT_EQ(call(func_8003718C, {2}), 0u);  // the same delay for the pad-only form
    EXPECT_EQ(repeat_time(2), 1000u);
    set_clock(1200);
    EXPECT_EQ(call(func_8003718C, {2}), 0x0800u);
    EXPECT_EQ(repeat_time(2), 1200u);

    // The stick in its dead zone changes nothing; each controller has its own delay.
    set_stick(2, 0, 0);
    set_clock(5000);
    EXPECT_EQ(call(func_800370B4, {2}), 0u);
    EXPECT_EQ(repeat_time(2), 1200u);
    set_stick(0, -100, 0);
    set_clock(1300);
    EXPECT_EQ(call(func_800370B4, {0}), 0x0202u);
    EXPECT_EQ(repeat_time(0), 1300u);
    EXPECT_EQ(repeat_time(2), 1200u);

    // The delay is an unsigned difference: a clock restarted below the last reading accepts.
    set_stick(2, 0, 100);
    set_clock(50);
    EXPECT_EQ(call(func_800370B4, {2}), 0x0808u);
    EXPECT_EQ(repeat_time(2), 50u);
}

TEST_F(MenuInput, TheFilterKeepsOneOfStartAAndThenBZ) {
    struct Case {
        uint32_t buttons;
        uint32_t filtered;
    };
    const Case cases[] = {
        {0x9000, 0x1000}, {0x6000, 0x4000}, {0xC000, 0x8000}, {0x0808, 0x0808}, {0x2808, 0x2000},
        {0x5000, 0x1000}, {0xF00F, 0x1000}, {0x4001, 0x4000}, {0x0000, 0x0000}, {0x3000, 0x1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(func_80039CCC, {c.buttons}), c.filtered) << std::hex << c.buttons;
    }
}

TEST_F(MenuInput, EachKindOfCommandPlaysItsMenuSound) {
    struct Case {
        uint32_t commands;
        std::vector<uint32_t> effects;
    };
    const Case cases[] = {
        {0x0F0F, {108, 107}}, {0x2000, {}},  // Z alone
        {0x0001, {108}},      {0x0400, {108}}, {0x0008, {107}},     {0x0200, {107}},
        {0x8000, {21}},       {0x1000, {21}},  {0x4004, {108, 21}}, {0xD505, {108, 21}},
    };
    // The sound-effect call is built: the effects start on the music player with the middle
    // levels and the effect's own priority (0 in the planted bank).
    for (const Case& c : cases) {
        generated_test::CallLog log;
        generated_test::plant_watched_music_player(log, rdram, &ctx);
        call(func_80037260, {c.commands});
        std::vector<std::string> lines = log.lines();
        EXPECT_EQ(generated_test::effects_started(lines), c.effects) << std::hex << c.commands;
        for (const std::string& line : lines) {
            EXPECT_NE(line.find(" volume 80 pan 80 priority 0"), std::string::npos) << line;
        }
    }
}

}  // namespace

}  // namespace menu_input_test
