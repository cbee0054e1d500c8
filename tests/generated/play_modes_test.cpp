// The play-mode machine: each mode's step with synthetic players, controllers and levels,
// stand-ins (logged) for the services of later work it calls, and what it did to the rumble
// service, the rumble effects and the controllers' pressed words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "rumble_fixture.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace play_modes_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t current_level = 0x80101504;
constexpr uint32_t play_stage = 0x80101508;
constexpr uint32_t current_view = 0x80101510;
constexpr uint32_t next_game_state = 0x800B9A50;
constexpr uint32_t front_end_start_page = 0x800A728C;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t opening_timer = 0x801599D4;
constexpr uint32_t opening_length = 0x8015FC54;
constexpr uint32_t level_end_timer = 0x8015FBF4;
constexpr uint32_t level_end_length = 0x8015FCC8;
constexpr uint32_t rumble_check = 0x8009B9E1;
constexpr uint32_t rumble_missing = 0x800B9A10;
constexpr uint32_t start_prompt = 0x80164170;
constexpr uint32_t exit_request = 0x800A72A9;
constexpr uint32_t sequence_flag = 0x80141E44;
constexpr uint32_t recorded_next_level = 0x800A7CA8;
constexpr uint32_t retry_count = 0x801643E8;
constexpr uint32_t clock_2_stopped = 0x8016B550 + 2 * 20;
constexpr uint32_t save_block = 0x80300000;
// The update enable byte of units, one of the kinds a scene freezes.
constexpr uint32_t scene_kind_enable = 0x800AA6B4 + 2;
constexpr uint32_t rescan_replies = 0x80300200;

// The active object list holds one object of kind 10 with a looping sound; silencing its
// sound queues a delayed stop of its handle.
constexpr uint32_t object_pool = 0x80140000;
constexpr uint32_t looping_sound_handle = 0x4242;
constexpr uint32_t first_delayed_stop = 0x80142160;

constexpr uint16_t A = 0x8000;
constexpr uint16_t B = 0x4000;
constexpr uint16_t START = 0x1000;

// Players' objects and records; player i's controller sits on port player_ports[i].
constexpr uint32_t objects = 0x80110000;
constexpr uint8_t player_ports[4] = {0, 2, 1, 3};
uint32_t object(uint32_t player) {
    return objects + 0x100 * player;
}
uint32_t controller_link(uint32_t player) {
    return object(player) + 0x80;
}
uint32_t unit(uint32_t player) {
    return 0x80120000 + 0x100 * player;
}
uint32_t view(uint32_t player) {
    return 0x80130000 + 0x100 * player;
}
// Player 0's unit holds slot 3: its animation record.
constexpr uint8_t resumed_unit_slot = 3;
constexpr uint32_t resumed_unit_record = 0x80167190 + 236 * resumed_unit_slot;

constexpr uint32_t opening_routine = test_routine_base;
int opening_routine_calls = 0;
void count_opening_routine(uint8_t*, recomp_context*) {
    ++opening_routine_calls;
}

// The dynamic-light table the transition reset frees.
constexpr uint32_t dynamic_lights = 0x80300400;

// The menu page the transition reset closes: page 2, open on its item 3.
constexpr uint32_t current_page = 0x80159684;
constexpr uint32_t page_table = 0x800AA688;
constexpr uint32_t open_page_record = 0x80300800;

// The unit slot pool's reset of the transition reset every mission-end action starts with (it
// frees the sixteen views after it), and of the restart, then the scene kinds the restart lets
// move and the menu page it closed (see step).
const Lines transition_reset = {"unit slots freed", "menu page 2 closed"};
const Lines restart = {"unit slots freed", "scene kinds unfrozen", "menu page 2 closed"};
// in_use of the first and the last of the sixteen views.
constexpr uint32_t view_in_use_words[] = {0x80142918 + 0x3BC, 0x80142918 + 15 * 960 + 0x3BC};

class PlayModes : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        generated_test::units::watch_unit_slot_reset(log, rdram);
        osrt::set_is_game_thread(true);  // the rumble service's queues take messages directly
        install_function_map({{opening_routine, count_opening_routine}});
        opening_routine_calls = 0;
        for (uint32_t player = 0; player < 4; ++player) {
            store_u32(rdram, 0x801643D0 + 4 * player, object(player));
            store_u32(rdram, object(player) + 0x1C, controller_link(player));
            store_u32(rdram, controller_link(player) + 0x24, player);
            store_u8(rdram, 0x800B9A54 + player, player_ports[player]);
            store_u32(rdram, object(player) + 0x18, unit(player));
            store_u32(rdram, object(player) + 0x20, view(player));
            store_u8(rdram, object(player) + 0x74, static_cast<uint8_t>(player));
        }
        store_u32(rdram, player_count, 1);
        // A frame of 17 ms.
        store_u32(rdram, 0x80141CA8, 1000);
        store_u32(rdram, 0x80141CAC, 1017);
        store_u32(rdram, opening_length, 10000);
        store_u32(rdram, level_end_length, 3000);
        store_u32(rdram, 0x801642F8, object_pool);
        store_u16(rdram, 0x801642F0, 0);
        store_u16(rdram, object_pool, 0xFFFF);
        store_u32(rdram, object_pool + 0x08, 10);
        store_u32(rdram, 0x801640B0, dynamic_lights);
        // The save service with controllers that hold no pak, and the save block's place.
        call(func_80004180);
        store_u32(rdram, 0x8009C060, save_block);
    }

    // Gives the object a playing looping sound and frees the delayed stops.
    void start_looping_sound() {
        store_u32(rdram, object_pool + 0x48, looping_sound_handle);
        recomp::fill_console(rdram, first_delayed_stop, 0, 8 * 16);
    }
    bool looping_sound_silenced() {
        return load_u32(rdram, object_pool + 0x48) == 0 && load_u32(rdram, first_delayed_stop) == looping_sound_handle;
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
    }

    void press(uint32_t port, uint16_t buttons) {
        store_u16(rdram, 0x8016B078 + 124 * port + 6, buttons);
    }
    void press_on_port(std::vector<uint16_t> buttons) {
        for (uint32_t port = 0; port < buttons.size(); ++port) {
            press(port, buttons[port]);
        }
    }
    // Sets the mode, runs one step and returns what was called, then what it did to the rumble
    // service and effects (the paks of the ports not listed as missing are ready) and whether
    // it cleared the controllers' pressed words.
    Lines step(uint32_t mode) {
        store_u32(rdram, game_mode, mode);
        log.clear();
        rumble.arrange(rdram, &ctx, {!missing_paks[0], !missing_paks[1], !missing_paks[2], !missing_paks[3]});
        if (pak_checked) {
            // A save checks the paks, and its port search asks the controller service for a
            // re-scan too: a second reply waits.
            recomp::call_routine(rdram, &ctx, func_80087670, rumble_reply_queue, rescan_replies, 2);
            send(rdram, &ctx, rumble_reply_queue, 0);
            send(rdram, &ctx, rumble_reply_queue, 0);
        }
        for (uint32_t port = 0; port < 4; ++port) {
            store_u16(rdram, 0x8016B078 + 124 * port + 0x0C, 0xFFFF);  // the remapped pressed words
        }
        store_u8(rdram, scene_kind_enable, 0xAA);
        open_menu_page();
        call(func_800010DC);
        Lines lines = log.lines();
        // The scene-frozen kinds switched off (the end of a level) or on again (the restart).
        if (load_u8(rdram, scene_kind_enable) != 0xAA) {
            lines.push_back(load_u8(rdram, scene_kind_enable) == 0 ? "scene kinds frozen" : "scene kinds unfrozen");
        }
        if (load_u32(rdram, open_page_record) == 0 && load_u32(rdram, open_page_record + 0x08) == 0) {
            lines.push_back("menu page 2 closed");
        }
        for (const std::string& line : RumbleScene::observe(rdram)) {
            lines.push_back(line);
        }
        bool cleared = true;
        for (uint32_t port = 0; port < 4; ++port) {
            cleared = cleared && recomp::load_u16(rdram, 0x8016B078 + 124 * port + 0x0C) == 0;
        }
        if (cleared) {
            lines.push_back("pressed words cleared");
        }
        return lines;
    }
    void open_menu_page() {
        store_u32(rdram, page_table + 4 * 2, open_page_record);
        store_u32(rdram, current_page, 2);
        store_u32(rdram, open_page_record, 1);
        store_u32(rdram, open_page_record + 0x08, 3);
    }
    uint32_t mode() {
        return load_u32(rdram, game_mode);
    }
    bool clock_2_runs() {
        return load_u32(rdram, clock_2_stopped) == 0;
    }

    bool missing_paks[4] = {false, false, false, false};
    bool pak_checked = false;
    RumbleScene rumble;
    // The mission-end actions show by the unit slot reset of their transition reset (see
    // transition_reset) and by the restart's unfreeze. The resume at the checkpoint shows by the
    // rebind and by its unit's movement starting again (watched by that test).
    CallLog log;
};

TEST_F(PlayModes, TheOpeningEndsWithAOrStartFrom251MillisecondsOrAtItsLength) {
    struct Case {
        const char* name;
        uint32_t timer;
        uint16_t buttons;
        bool ends;
    };
    const Case cases[] = {
        {"A before 251 is ignored", 250, A, false},
        {"A at 251", 251, A, true},
        {"START later", 300, START, true},
        {"B does nothing", 5000, B, false},
        {"no button before the length", 9999, 0, false},
        {"the length reached", 10000, 0, true},
    };
    for (const Case& c : cases) {
        store_u32(rdram, opening_timer, c.timer);
        store_u32(rdram, 0x8016B550 + 40, 0);  // clock 2 running
        press(0, c.buttons);
        Lines calls = step(0);
        EXPECT_EQ(load_u32(rdram, opening_timer), c.timer + 17) << c.name;
        if (c.ends) {
            // Without a pending rumble test play waits for A; one player holds clock 2 meanwhile.
            EXPECT_EQ(calls, (Lines{"pressed words cleared"})) << c.name;
            EXPECT_EQ(mode(), 10u) << c.name;
            EXPECT_FALSE(clock_2_runs()) << c.name;
            EXPECT_EQ(load_u8(rdram, start_prompt), 1u) << c.name;
        } else {
            EXPECT_EQ(calls, Lines{}) << c.name;
            EXPECT_EQ(mode(), 0u) << c.name;
        }
    }

    store_u32(rdram, 0x80159688, opening_routine);
    store_u32(rdram, opening_timer, 0);
    step(0);
    EXPECT_EQ(opening_routine_calls, 1);
}

TEST_F(PlayModes, TheOpeningsEndEndsARunningScene) {
    uint32_t scene_record = 0x80310000;  // a scene without lists
    uint32_t camera_object = 0x80310100;
    recomp::fill_console(rdram, scene_record, 0, 0x5C);
    store_u32(rdram, 0x80163BA8, 1);
    store_u32(rdram, 0x80146AC8, scene_record);
    store_u32(rdram, 0x80146AC4, camera_object);
    store_u16(rdram, camera_object + 0x68, 0x21);
    store_u32(rdram, 0x80146618, camera_object);  // the only listed world object
    store_u32(rdram, 0x80142910, 1);
    store_u32(rdram, opening_timer, 10000);
    EXPECT_EQ(step(0), (Lines{"scene kinds unfrozen", "pressed words cleared"}));
    EXPECT_EQ(recomp::load_u16(rdram, camera_object + 0x6A), 0x4000u) << "the scene's camera is marked for removal";
    EXPECT_EQ(load_u32(rdram, 0x80163BA8), 0u);
    EXPECT_EQ(mode(), 10u);
}

TEST_F(PlayModes, AnExitRequestLeavesPlayWhenTheOpeningEnds) {
    store_u8(rdram, exit_request, 1);
    store_u32(rdram, opening_timer, 10000);
    step(0);
    EXPECT_EQ(mode(), 7u);
    EXPECT_EQ(load_u8(rdram, start_prompt), 0u);
}

TEST_F(PlayModes, AMissingRumblePakHoldsPlayInModeNineUntilThatPlayerPressesA) {
    store_u32(rdram, player_count, 2);
    store_u8(rdram, rumble_check, 1);
    missing_paks[2] = true;  // player 1's port
    store_u32(rdram, opening_timer, 10000);
    EXPECT_EQ(step(0), (Lines{"pressed words cleared"}));
    EXPECT_EQ(mode(), 9u);
    EXPECT_FALSE(clock_2_runs());
    EXPECT_EQ(load_u8(rdram, rumble_missing + 0), 0u);
    EXPECT_EQ(load_u8(rdram, rumble_missing + 1), 1u);
    EXPECT_EQ(load_u8(rdram, rumble_check), 1u);

    // A on the other players' controllers, or on no controller, changes nothing.
    for (std::vector<uint16_t> buttons :
         {std::vector<uint16_t>{A, 0, 0, A}, std::vector<uint16_t>{0, A, 0, 0}, std::vector<uint16_t>{0, 0, 0, 0}}) {
        press_on_port(buttons);
        EXPECT_EQ(step(9), Lines{});
        EXPECT_EQ(mode(), 9u);
    }
    // A on port 2, the missing player's: rumble is allowed on every port and play waits for A.
    press_on_port({0, 0, A, 0});
    EXPECT_EQ(step(9), (Lines{"rumble effects stopped", "rumble ports reset", "rumble service asked",
                              "rumble allowed on ports F", "pressed words cleared"}));
    EXPECT_EQ(mode(), 10u);
    EXPECT_EQ(load_u8(rdram, start_prompt), 1u);
    EXPECT_EQ(load_u8(rdram, rumble_check), 0u);
    EXPECT_EQ(load_u8(rdram, rumble_missing + 1), 0u);
}

TEST_F(PlayModes, ReadyRumblePaksAtTheOpeningsEndGoStraightToWaitingForA) {
    store_u32(rdram, player_count, 2);
    store_u8(rdram, rumble_check, 1);
    store_u32(rdram, opening_timer, 10000);
    EXPECT_EQ(step(0), (Lines{"pressed words cleared"}));
    EXPECT_EQ(mode(), 10u);
    EXPECT_EQ(load_u8(rdram, rumble_check), 0u);
    // Two players: clock 2 keeps running, no prompt.
    EXPECT_TRUE(clock_2_runs());
    EXPECT_EQ(load_u8(rdram, start_prompt), 0u);
}

TEST_F(PlayModes, WaitingForAEndsWithAForOnePlayerAndAtOnceForMore) {
    store_u8(rdram, start_prompt, 1);
    store_u32(rdram, 0x8016B550 + 40, 1);  // clock 2 stopped
    store_u32(rdram, opening_timer, 800);
    press(0, B);
    EXPECT_EQ(step(10), Lines{});
    EXPECT_EQ(mode(), 10u);

    press(0, A);
    EXPECT_EQ(step(10), Lines{"pressed words cleared"});
    EXPECT_EQ(mode(), 3u);
    EXPECT_EQ(load_u32(rdram, play_stage), 3u);
    EXPECT_EQ(load_u32(rdram, current_view), 0x80143458u);
    EXPECT_EQ(load_u32(rdram, opening_timer), 0u);
    EXPECT_EQ(load_u8(rdram, start_prompt), 0u);
    EXPECT_TRUE(clock_2_runs());

    store_u32(rdram, player_count, 3);
    EXPECT_EQ(step(10), Lines{"pressed words cleared"});
    EXPECT_EQ(mode(), 3u);
}

TEST_F(PlayModes, TheLevelEndCountsDownThenGoesToResultsOrTheLevelsOwnEnd) {
    // Before the count-down ends: players whose unit is active and view is ready get their view.
    store_u32(rdram, player_count, 2);
    store_u32(rdram, unit(0) + 0x50, 1);
    store_u32(rdram, view(0) + 0x64, 4);
    store_u32(rdram, unit(1) + 0x50, 1);
    store_u32(rdram, view(1) + 0x64, 3);
    store_u32(rdram, level_end_timer, 2982);
    store_u32(rdram, view(1) + 0xB4, 0);
    EXPECT_EQ(step(1), Lines{});
    // Player 0's view becomes its third-person camera again; player 1's is not ready.
    EXPECT_EQ(load_u32(rdram, view(0) + 0xB4), 0x8000A1D8u);
    EXPECT_EQ(load_u32(rdram, view(0) + 0x6C), object(0) + 0x30);
    EXPECT_EQ(load_u32(rdram, view(0) + 0x64), 1u);
    EXPECT_EQ(load_u32(rdram, view(1) + 0xB4), 0u);
    EXPECT_EQ(mode(), 1u);
    EXPECT_EQ(load_u32(rdram, level_end_timer), 2999u);
    store_u32(rdram, player_count, 1);
    store_u32(rdram, unit(0) + 0x50, 0);

    struct Case {
        int32_t level;
        uint32_t sequence;
        uint32_t mode;
        Lines extra_calls;
        uint32_t recorded;  // 0xFF: unchanged
    };
    const Case cases[] = {
        {0, 1, 8, {}, 0xFF},
        {5, 1, 8, {"scene kinds frozen"}, 6},
        {5, 0, 8, {"scene kinds frozen"}, 0xFF},
        {16, 1, 8, {"scene kinds frozen"}, 16},  // never beyond 16
        {24, 1, 8, {"scene kinds frozen"}, 16},
        {-1, 1, 8, {"scene kinds frozen"}, 0},
        {25, 1, 6, {}, 0xFF},
        {26, 1, 6, {}, 0xFF},  // the chosen-level action
        {27, 1, 7, {}, 0xFF},  // the final level: back to the front end
        {30, 1, 6, {}, 0xFF},
    };
    for (const Case& c : cases) {
        store_u32(rdram, current_level, static_cast<uint32_t>(c.level));
        store_u32(rdram, sequence_flag, c.sequence);
        store_u32(rdram, recorded_next_level, 0xFF);
        store_u32(rdram, level_end_timer, 2983);
        store_u32(rdram, next_game_state, 0x55);
        store_u32(rdram, 0x8016B550 + 40, 0);
        start_looping_sound();
        Lines expected;
        expected.insert(expected.end(), c.extra_calls.begin(), c.extra_calls.end());
        expected.insert(expected.end(), {"rumble effects stopped", "rumble ports reset", "rumble service asked"});
        EXPECT_EQ(step(1), expected) << "level " << c.level;
        EXPECT_TRUE(looping_sound_silenced()) << "level " << c.level;
        EXPECT_EQ(mode(), c.mode) << "level " << c.level;
        EXPECT_EQ(load_u32(rdram, recorded_next_level), c.recorded) << "level " << c.level;
        EXPECT_EQ(clock_2_runs(), c.mode != 8) << "level " << c.level;
        if (c.mode == 7) {
            EXPECT_EQ(load_u32(rdram, next_game_state), 0u);
            EXPECT_EQ(load_u32(rdram, front_end_start_page), 11u);
            EXPECT_EQ(load_u8(rdram, 0x8009B9E0), 1u);
        } else {
            EXPECT_EQ(load_u32(rdram, next_game_state), 0x55u) << "level " << c.level;
        }
    }
}

TEST_F(PlayModes, TheResultsWaitForAOrBAndChooseTheNextStep) {
    store_u32(rdram, 0x8016B550 + 40, 1);  // clock 2 stopped
    EXPECT_EQ(step(8), (Lines{"rumble effects stopped", "rumble ports reset", "rumble service asked"}));
    EXPECT_EQ(mode(), 8u);
    EXPECT_FALSE(clock_2_runs());

    struct Case {
        const char* name;
        uint32_t sequence;
        uint32_t level;
        uint16_t buttons;
        bool resume;
        uint32_t mode;
        Lines calls;  // before the rumble stop's lines
        uint32_t retries;
        uint32_t recorded;
        uint8_t rumble_check;
        bool saves;
    };
    // Player 0's unit back at the checkpoint: rebound to the player's routine, its movement
    // started again.
    const Lines resumed = {"rebind(" + hex(unit(0)) + ",6,80058C10)", "movement started " + hex(resumed_unit_record)};
    // With no pak in any port the save fails and sets mode 11, the in-level save flow.
    const Case cases[] = {
        {"in sequence, A saves", 1, 3, A, false, 11, {}, 0, 0xFF, 1, true},
        {"in sequence, B", 1, 3, B, false, 5, {}, 0, 0xFF, 0, false},
        {"in sequence, A and B", 1, 3, A | B, false, 5, {}, 0, 0xFF, 0, false},
        {"outside, B leaves", 0, 3, B, false, 7, restart, 2, 1, 0, false},
        {"level 0 in sequence, B leaves", 1, 0, B, false, 7, restart, 2, 1, 0, false},
        {"outside, A restarts", 0, 3, A, false, 4, {}, 3, 0xFF, 0, false},
        {"outside, A resumes", 0, 3, A, true, 3, resumed, 2, 0xFF, 0, false},
    };
    store_u8(rdram, unit(0) + 0x88, resumed_unit_slot);
    generated_test::units::plant_animations(rdram, 0x806A0000, {6}, 1);
    // The watches report in the order they are set up: the rebind comes before the movement start.
    generated_test::units::watch_rebinds(log, rdram, {unit(0)});
    generated_test::units::watch_movement_start(log, rdram);
    for (const Case& c : cases) {
        store_u32(rdram, sequence_flag, c.sequence);
        store_u32(rdram, current_level, c.level);
        store_u32(rdram, retry_count, 2);
        store_u32(rdram, recorded_next_level, 0xFF);
        store_u32(rdram, next_game_state, 0x55);
        store_u8(rdram, rumble_check, 0);
        store_u32(rdram, 0x80159690, c.resume ? 1 : 0);
        store_u32(rdram, 0x8014E174, 1);
        store_u8(rdram, unit(0) + 0x88, resumed_unit_slot);
        store_u32(rdram, 0x8016B550 + 40, 1);
        recomp::fill_console(rdram, save_block, 0xEE, 262);
        press(0, c.buttons);
        pak_checked = c.saves;
        Lines expected = c.calls;
        expected.insert(expected.end(), {"rumble effects stopped", "rumble ports reset", "rumble service asked"});
        EXPECT_EQ(step(8), expected) << c.name;
        EXPECT_EQ(mode(), c.mode) << c.name;
        EXPECT_TRUE(clock_2_runs()) << c.name;
        EXPECT_EQ(load_u32(rdram, retry_count), c.retries) << c.name;
        EXPECT_EQ(load_u32(rdram, recorded_next_level), c.recorded) << c.name;
        EXPECT_EQ(load_u8(rdram, rumble_check), c.rumble_check) << c.name;
        EXPECT_EQ(load_u8(rdram, save_block), c.saves ? 0xFFu : 0xEEu) << c.name;  // the packed level reached
        EXPECT_EQ(load_u32(rdram, next_game_state), c.mode == 7 ? 0u : 0x55u) << c.name;
    }
}

TEST_F(PlayModes, TheMissionEndActionsLeavePlayForTheNextLevelOrAChosenOne) {
    struct Case {
        uint32_t mode;
        uint32_t level;
        Lines calls;
        uint32_t level_after;  // the level the next start builds
        uint32_t next_after;
    };
    Lines restarted = restart;
    restarted.insert(restarted.end(), {"rumble effects stopped", "rumble ports reset"});
    const Case cases[] = {
        {4, 3, restarted, 3, 21},
        {5, 3, transition_reset, 21, 22},  // the next level chosen: 21
        {5, 0, {}, 0, 21},
        {6, 3, transition_reset, 21, 22},  // the chosen level
    };
    for (const Case& c : cases) {
        store_u32(rdram, 0x800B9818, 21);
        store_u32(rdram, current_level, c.level);
        store_u32(rdram, next_game_state, 0);
        for (uint32_t in_use : view_in_use_words) {
            store_u32(rdram, in_use, 1);
        }
        EXPECT_EQ(step(c.mode), c.calls) << "mode " << c.mode;
        for (uint32_t in_use : view_in_use_words) {
            EXPECT_EQ(load_u32(rdram, in_use), c.calls.empty() ? 1u : 0u) << "mode " << c.mode;  // views freed
        }
        EXPECT_EQ(mode(), 7u) << "mode " << c.mode;
        EXPECT_EQ(load_u32(rdram, next_game_state), 1u) << "mode " << c.mode;
        EXPECT_EQ(load_u32(rdram, current_level), c.level_after) << "mode " << c.mode;
        EXPECT_EQ(load_u32(rdram, 0x800B9818), c.next_after) << "mode " << c.mode;
    }
}

TEST_F(PlayModes, OtherModesDoNothing) {
    press(0, A | B | START);
    store_u32(rdram, opening_timer, 10000);
    store_u32(rdram, level_end_timer, 10000);
    for (uint32_t m : {2u, 3u, 7u, 11u, 12u, 0xFFFFFFFFu}) {
        EXPECT_EQ(step(m), Lines{}) << m;
        EXPECT_EQ(mode(), m);
        EXPECT_EQ(load_u32(rdram, opening_timer), 10000u);
        EXPECT_EQ(load_u32(rdram, level_end_timer), 10000u);
    }
}

}  // namespace

}  // namespace play_modes_test
