// The control handler of the player control objects with stand-ins (logged) for the menu,
// unit and level-flow routines it calls, and the camera set-ups it makes: the menu taking the
// input, the restart chord, the stick's sector, magnitude and angle, the action codes, aiming
// and the first-person look, the weapons' camera presets, the pause request and its delayed
// pause, the view setting and the camera re-initialisation.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "master_volumes.h"
#include "math_fixture.h"
#include "osrt/threads.h"
#include "player_scene.h"
#include "rumble_fixture.h"
#include "unit_builders.h"

namespace player_control_test {

namespace {

using namespace generated_test;
using namespace generated_test::players;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t play_stage = 0x80101508;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t camera_switch = 0x8015FC5C;
constexpr uint32_t pause_countdown = 0x8009BFFC;
constexpr uint32_t menu_owned = 0x800A8AD0;
constexpr uint32_t menu_owner = 0x800A8AD2;
constexpr uint32_t rumble_enabled = 0x800AB2AC;
constexpr uint32_t clock_2_stopped = 0x8016B550 + 2 * 20;
constexpr uint32_t split_map_visible = 0x800A5DD0;
constexpr uint32_t untouched = 0x55555555;
constexpr uint32_t player_index = 2;

class PlayerControl : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        math_data::plant(rdram);
        store_u32(rdram, play_stage, 3);
        store_u32(rdram, game_mode, 3);
        store_u32(rdram, 0x8009BC20, 40);  // the stick threshold
        store_u8(rdram, object + index_byte, static_cast<uint8_t>(player_index));
        store_u32(rdram, player_objects + 4 * player_index, object);  // the camera set-ups find it by index
        // The unit's head (part 12 of its slot's bone block) posed at model (1, 2, 3).
        const uint32_t head = 0x8014E678 + 1344 * slot_index + 64 * 12;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, head + 0x30 + 4 * axis, 1.0f + axis);
        }
        store_f32(rdram, 0x80167190 + 236 * slot_index + 0x0C, 0.0f);  // no root height
        generated_test::units::plant_animations(rdram, 0x806A0000, {6}, 1);
        // The watches report in the order they are set up: the rebind comes before the movement
        // start.
        generated_test::units::watch_rebinds(log, rdram, {unit_object});
        generated_test::units::watch_movement_start(log, rdram);
    }

    // Whether a camera preset read the unit's head since the last look: its point relative to
    // the unit, (1, 3, 2), at the control object's +0x24; cleared so that the next read shows.
    bool head_point_read() {
        const bool read = load_f32(rdram, object + 0x24) == 1.0f && load_f32(rdram, object + 0x28) == 3.0f &&
                          load_f32(rdram, object + 0x2C) == 2.0f;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_u32(rdram, object + 0x24 + 4 * axis, 0);
        }
        return read;
    }

    void control() {
        call(func_80014B0C, {object});
    }
    void set_input(uint16_t pressed_bits, uint16_t held_bits = 0, uint16_t released_bits = 0) {
        store_u16(rdram, input_record(0) + pressed, pressed_bits);
        store_u16(rdram, input_record(0) + held, held_bits);
        store_u16(rdram, input_record(0) + released, released_bits);
    }
    uint32_t action_code() const {
        return load_u32(rdram, input_record(0) + action);
    }
    void set_weapon(uint32_t weapon) {
        store_u32(rdram, unit_object + unit_weapon, weapon);
    }

    // The camera set-up that camera record `k` was given since the last look ("third person",
    // "first person 45" with the field of view), "" for none; mode and routine are cleared so
    // that the next set-up shows.
    std::string camera_set_up(uint32_t k) {
        const uint32_t record = camera_record(k);
        std::ostringstream set_up;
        switch (load_u32(rdram, record + 0xB4)) {
            case 0x8000A1D8:
                set_up << "third person";
                break;
            case 0x8000A658:
                set_up << "first person " << load_f32(rdram, record + 0xBC);
                break;
            default:
                break;
        }
        store_u32(rdram, record + 0xB4, 0);
        store_u32(rdram, record + camera_mode, 0);
        return set_up.str();
    }

    CallLog log;
};

TEST_F(PlayerControl, AnOpenMenuPageTakesTheInputInstead) {
    open_menu();
    set_input(0x0182);  // the restart chord, which the menu page ignores
    store_u16(rdram, input_record(0) + buttons, menu_down);
    store_u32(rdram, input_record(0) + action, untouched);
    control();
    EXPECT_EQ(log.lines(), Lines{});
    EXPECT_EQ(cursor(), 1u) << "the navigation moved the cursor down";
    EXPECT_EQ(action_code(), 0u) << "the navigation clears the word as its move state";
}

TEST_F(PlayerControl, TheRestartChordRestoresOnePlayerAtTheCheckpointAndRebindsOthers) {
    struct Case {
        const char* name;
        uint32_t players;
        uint16_t pressed, held;
        uint32_t state;
        Lines restart;
    };
    // Either restart rebinds the unit, then starts its movement again where it puts the unit:
    // at the checkpoint for one player, at its placement (200, 201, 202) with two or more.
    const Lines restart = {"rebind(80201000,6,80058C10)", "movement started " + hex(animation_record(slot_index))};
    const Case cases[] = {
        {"one player", 1, 0x0182, 0, 0, restart},  {"pressed and held together", 1, 0x0002, 0x0180, 0, restart},
        {"two players", 2, 0x0182, 0, 0, restart}, {"a bit missing", 1, 0x0082, 0, 0, {}},
        {"a dying unit", 2, 0x0182, 0, 26, {}},    {"a dead unit", 1, 0x0182, 0, 27, {}},
    };
    constexpr uint32_t checkpoint_position = 0x8014D958;
    store_u32(rdram, player_objects, object);  // the single player is player 0 for the restart
    constexpr uint32_t placements = 0x80680000;
    store_u32(rdram, 0x80101488, placements);
    generated_test::units::write_placements(rdram, placements, {{.id = 9}, {.id = 0x44, .position = {200, 201, 202}}});
    store_u16(rdram, unit_object + 0x84, 0x44);
    for (const Case& c : cases) {
        log.clear();
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, checkpoint_position + 4 * k, 100.0f + static_cast<float>(k));
            store_f32(rdram, unit_object + unit_position + 4 * k, -1.0f);
        }
        store_u32(rdram, player_count, c.players);
        store_u32(rdram, unit_object + unit_state, c.state);
        store_u32(rdram, animation_record(slot_index) + 0xE8, 0x03000001);
        store_u32(rdram, input_record(0) + action, untouched);
        set_input(c.pressed, c.held);
        control();
        Lines restarted_lines;
        for (const std::string& line : log.lines()) {
            if (line.rfind("rebind(", 0) == 0 || line.rfind("movement started", 0) == 0) {
                restarted_lines.push_back(line);
            }
        }
        EXPECT_EQ(restarted_lines, c.restart) << c.name;
        bool restarted = !c.restart.empty();
        EXPECT_EQ(load_u32(rdram, animation_record(slot_index) + 0xE8), restarted ? 0x02000001u : 0x03000001u)
            << c.name;
        float z_after = !restarted ? -1.0f : c.players == 1 ? 102.0f : 202.0f;
        EXPECT_EQ(load_f32(rdram, unit_object + unit_position + 8), z_after) << c.name;
        if (!c.restart.empty()) {
            EXPECT_EQ(action_code(), untouched) << c.name << ": nothing else this frame";
        }
    }
}

TEST_F(PlayerControl, OutsideNormalPlayTheInputIsNotRead) {
    store_u32(rdram, play_stage, 2);
    store_f32(rdram, input_record(0) + stick_y, 60.0f);
    store_u32(rdram, input_record(0) + action, untouched);
    set_input(0x0120);
    set_weapon(22);
    control();
    EXPECT_EQ(action_code(), untouched);
    EXPECT_EQ(load_u8(rdram, object + view_setting), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PlayerControl, TheStickYGivesTheSectorAgainstTheThreshold) {
    struct Case {
        float y;
        uint32_t code;
    };
    const Case cases[] = {{60.0f, 2},  {40.5f, 2},  {40.0f, 1},  {0.25f, 1}, {0.0f, 0},
                          {-0.25f, 3}, {-39.5f, 3}, {-40.0f, 4}, {-70.0f, 4}};
    for (const Case& c : cases) {
        store_f32(rdram, input_record(0) + stick_y, c.y);
        control();
        EXPECT_EQ(action_code(), c.code) << c.y;
    }
}

TEST_F(PlayerControl, TheSticksMagnitudeAndAngleAreMeasuredFromStraightAhead) {
    struct Case {
        float x, y, magnitude;
        uint16_t angle;
    };
    const Case cases[] = {
        {0.0f, 5.0f, 5.0f, 0x4000},   // ahead
        {5.0f, 0.0f, 5.0f, 0x0000},   // right
        {-5.0f, 0.0f, 5.0f, 0x8000},  // left
        {0.0f, -5.0f, 5.0f, 0xC000},  // back
        {3.0f, 4.0f, 5.0f, 0},        // checked below against the angle routine
        {0.0f, 0.0f, 0.0f, 0x0000},   // at rest: no angle
    };
    for (const Case& c : cases) {
        store_u16(rdram, input_record(0) + stick_angle, 0x1234);
        store_f32(rdram, input_record(0) + stick_x, c.x);
        store_f32(rdram, input_record(0) + stick_y, c.y);
        control();
        EXPECT_EQ(load_f32(rdram, input_record(0) + magnitude), c.magnitude) << c.x << "," << c.y;
        EXPECT_EQ(load_u16(rdram, input_record(0) + previous_stick_angle), 0x1234) << c.x << "," << c.y;
        uint16_t expected = c.angle;
        if (c.x == 3.0f) {
            expected = static_cast<uint16_t>(0x4000 - call_with(func_800421C4, 0.6f, 0.8f));
            EXPECT_GT(expected, 0x2000);
            EXPECT_LT(expected, 0x3000);
        }
        EXPECT_EQ(load_u16(rdram, input_record(0) + stick_angle), expected) << c.x << "," << c.y;
    }
}

TEST_F(PlayerControl, ActionBitsOverrideTheSectorWithTheLastMatchWinning) {
    struct Case {
        uint16_t pressed, held;
        uint32_t code;
    };
    const Case cases[] = {
        {0x0000, 0x0000, 0}, {0x0020, 0x0000, 12}, {0x0000, 0x0020, 0},  {0x0022, 0x0000, 8},  {0x0000, 0x0002, 0},
        {0x0002, 0x0004, 9}, {0x0004, 0x0000, 9},  {0x0020, 0x0008, 10}, {0x0008, 0x0004, 10}, {0x0001, 0x0040, 0},
    };
    for (const Case& c : cases) {
        set_input(c.pressed, c.held);
        control();
        EXPECT_EQ(action_code(), c.code) << std::hex << c.pressed << " " << c.held;
    }
}

TEST_F(PlayerControl, AimingNeedsAPlayersLivingUnitInGameMode3WithTheCamerasFree) {
    struct Case {
        const char* name;
        uint16_t pressed, held;
        uint32_t flags, state, mode, camera_fixed;
        bool aims;
    };
    const Case cases[] = {
        {"pressed", 0x0080, 0, player_unit_flag, 0, 3, 0, true},
        {"held", 0, 0x0080, player_unit_flag, 0, 3, 0, true},
        {"no aim button", 0, 0, player_unit_flag, 0, 3, 0, false},
        {"not a player's unit", 0x0080, 0, 0, 0, 3, 0, false},
        {"a dying unit", 0x0080, 0, player_unit_flag, 26, 3, 0, false},
        {"another game mode", 0x0080, 0, player_unit_flag, 0, 1, 0, false},
        {"the camera switch set", 0x0080, 0, player_unit_flag, 0, 3, 1, false},
    };
    set_weapon(22);
    for (const Case& c : cases) {
        log.clear();
        set_input(c.pressed, c.held);
        store_u32(rdram, unit_object + unit_flags, c.flags);
        store_u32(rdram, unit_object + unit_state, c.state);
        store_u32(rdram, game_mode, c.mode);
        store_u32(rdram, camera_switch, c.camera_fixed);
        store_f32(rdram, input_record(0) + look_rate, 0.5f);
        control();
        EXPECT_EQ(action_code() == 11, c.aims) << c.name;
        // Without aiming the look rate is cleared and the weapon's preset chosen.
        EXPECT_EQ(load_f32(rdram, input_record(0) + look_rate), c.aims ? 0.5f : 0.0f) << c.name;
        EXPECT_EQ(head_point_read(), !c.aims) << c.name << ": the preset asks for the head";
        camera_set_up(0);
    }
}

TEST_F(PlayerControl, TheWeaponInHandChoosesTheCameraPreset) {
    struct Case {
        uint32_t weapon;
        const char* preset;  // nullptr: the current one is kept
    };
    const Case cases[] = {{0, nullptr},
                          {6, nullptr},
                          {9, nullptr},
                          {10, nullptr},
                          {11, nullptr},
                          {12, nullptr},
                          {3, "first person 20"},
                          {21, "first person 20"},
                          {13, "first person 22.5"},
                          {22, "first person 45"},
                          {1, "first person 45"},
                          {7, "first person 45"},
                          {14, "first person 45"}};
    for (const Case& c : cases) {
        log.clear();
        set_weapon(c.weapon);
        control();
        EXPECT_EQ(camera_set_up(0), c.preset != nullptr ? c.preset : "") << c.weapon;
        // The preset asks for the head of player 2's unit; nothing else is called.
        EXPECT_EQ(log.lines(), Lines{}) << c.weapon;
        EXPECT_EQ(head_point_read(), c.preset != nullptr) << c.weapon;
    }
}

// The look data: rates become angle units by 256 and back by 1/256, wrapping at 128 by 256;
// the stick goal is y x 0.5 x 0.25; steps and angles wrap beyond +-100 (by 200 and 150) and the
// angle is bounded to [-60, 60]. The rate approaches the goal by 0.005 a millisecond of the last
// frame, at most 0.04.
class FirstPersonLook : public PlayerControl {
protected:
    void SetUp() override {
        PlayerControl::SetUp();
        store_u32(rdram, camera_record(0) + camera_mode, first_person);
        set_input(0x0080);
        store_f64(rdram, 0x800965E8, 256.0);
        store_f64(rdram, 0x80096600, 1.0 / 256.0);
        store_f32(rdram, 0x80096608, 128.0f);
        store_f32(rdram, 0x8009660C, 256.0f);
        store_f32(rdram, 0x800965F0, 0.5f);
        store_f32(rdram, 0x800965F4, 0.25f);
        store_f64(rdram, 0x80096610, 100.0);
        store_f64(rdram, 0x80096618, 200.0);
        store_f64(rdram, 0x80096620, -100.0);
        store_f32(rdram, 0x80096628, 200.0f);
        store_f32(rdram, 0x8009662C, 150.0f);
        store_f32(rdram, 0x80096630, 150.0f);
        store_f32(rdram, 0x80096634, -60.0f);
        store_f32(rdram, 0x80096638, 60.0f);
        store_f32(rdram, approach_conversion_bound, 2147483648.0f);
        set_frame_time(8.0f);
    }

    void set_frame_time(float milliseconds) {
        store_f32(rdram, frame_time, milliseconds);
    }

    static constexpr uint32_t frame_time = 0x80141CB0;
    static constexpr uint32_t approach_conversion_bound = 0x80098FB0;
    // The rate's change in a frame of 8 ms or more (8 x 0.005, the largest step) and in 4 ms.
    static constexpr float full_change = 8.0f * 0.005f;
    static constexpr float half_change = 4.0f * 0.005f;
};

TEST_F(FirstPersonLook, TheStickTurnsTheLookAngleAtARateApproachingItsGoal) {
    struct Case {
        const char* name;
        float rate, y, time, look;
        float rate_after, look_after;
    };
    const Case cases[] = {
        {"speeding up", 0.5f, 8.0f, 8.0f, 10.0f, 0.5f + full_change, 10.0f + (0.5f + full_change)},
        {"a shorter frame changes the rate less", 0.5f, 8.0f, 4.0f, 10.0f, 0.5f + half_change,
         10.0f + (0.5f + half_change)},
        {"a long frame changes it by the largest step", 0.5f, 8.0f, 100.0f, 10.0f, 0.5f + full_change,
         10.0f + (0.5f + full_change)},
        {"no time, no change", 0.5f, 8.0f, 0.0f, 10.0f, 0.5f, 10.5f},
        {"the rate stops at its goal", 0.5f, 4.1f, 8.0f, 10.0f, 4.1f * 0.5f * 0.25f, 10.0f + 4.1f * 0.5f * 0.25f},
        {"a goal nearer 0 on the same side stops the rate first", 0.5f, 2.0f, 8.0f, 10.0f, full_change,
         10.0f + full_change},
        {"the stick released", 0.5f, 0.0f, 8.0f, 10.0f, 0.0f, 10.0f},
        {"turning the other way", -0.5f, -8.0f, 8.0f, 10.0f, -(0.5f + full_change), 10.0f - (0.5f + full_change)},
        {"reversing keeps the rate", 0.5f, -8.0f, 8.0f, 10.0f, -(0.5f + full_change), 10.0f - (0.5f + full_change)},
        {"a rate of 128 units or more reads as negative", 200.0f, -800.0f, 8.0f, 10.0f, -(56.0f + full_change),
         10.0f - (56.0f + full_change)},
        {"bounded above", 0.5f, 8.0f, 8.0f, 59.5f, 0.5f + full_change, 60.0f},
        {"bounded below", -0.5f, -8.0f, 8.0f, -59.5f, -(0.5f + full_change), -60.0f},
        {"a step of 100 or more is taken back by 200", 110.0f, 1000.0f, 8.0f, 50.0f, 110.0f + full_change,
         50.0f + (110.0f + full_change - 200.0f)},
        {"a step below -100 is moved up by 200", -110.0f, -1000.0f, 8.0f, -50.0f, -(110.0f + full_change),
         -50.0f + (200.0f - (110.0f + full_change))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_f32(rdram, input_record(0) + look_rate, c.rate);
        store_f32(rdram, input_record(0) + stick_y, c.y);
        store_f32(rdram, camera_record(0) + look_angle, c.look);
        set_frame_time(c.time);
        control();
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(load_f32(rdram, input_record(0) + look_rate), c.rate_after);
        EXPECT_FLOAT_EQ(load_f32(rdram, camera_record(0) + look_angle), c.look_after);
        EXPECT_EQ(action_code(), 11u);
    }
}

TEST_F(FirstPersonLook, TheLookAngleWrapsBeyondItsLimitsBeforeTheBounds) {
    store_f32(rdram, 0x80096634, -200.0f);
    store_f32(rdram, 0x80096638, 200.0f);
    struct Case {
        float rate, y, look, look_after;
    };
    const float step = 0.5f + full_change;
    const Case cases[] = {{0.5f, 8.0f, 99.5f, 99.5f + step - 150.0f}, {-0.5f, -8.0f, -99.5f, -99.5f - step + 150.0f}};
    for (const Case& c : cases) {
        store_f32(rdram, input_record(0) + look_rate, c.rate);
        store_f32(rdram, input_record(0) + stick_y, c.y);
        store_f32(rdram, camera_record(0) + look_angle, c.look);
        control();
        EXPECT_FLOAT_EQ(load_f32(rdram, camera_record(0) + look_angle), c.look_after) << c.look;
    }
}

TEST_F(PlayerControl, AimingOutsideFirstPersonLeavesTheLookAlone) {
    set_input(0x0080);
    store_f32(rdram, input_record(0) + look_rate, 0.5f);
    store_f32(rdram, camera_record(0) + look_angle, 10.0f);
    control();
    EXPECT_EQ(action_code(), 11u);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(load_f32(rdram, camera_record(0) + look_angle), 10.0f);
}

TEST_F(PlayerControl, TheViewButtonCyclesTheViewSettingAndTogglesTheSplitMap) {
    store_u8(rdram, object + view_setting, 1);
    set_input(0x0100);
    std::vector<int> settings, maps;
    for (int press = 0; press < 4; ++press) {
        control();
        settings.push_back(load_u8(rdram, object + view_setting));
        maps.push_back(load_u8(rdram, split_map_visible));
    }
    EXPECT_EQ(settings, (std::vector<int>{2, 0, 1, 2}));
    EXPECT_EQ(maps, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(PlayerControl, TheCameraIsReinitialisedOnReleaseOrWhenThePlayerDies) {
    struct Case {
        const char* name;
        uint16_t released;
        uint32_t flags, state, camera_fixed;
        bool reinitialised;
    };
    const Case cases[] = {
        {"aim released", 0x0080, player_unit_flag, 0, 0, true},
        {"a dying player's unit", 0, player_unit_flag, 26, 0, true},
        {"a dying unit of no player", 0, 0, 27, 0, false},
        {"the camera switch set", 0x0080, player_unit_flag, 0, 1, false},
        {"nothing", 0x0040, player_unit_flag, 0, 0, false},
    };
    for (const Case& c : cases) {
        log.clear();
        set_input(0, 0, c.released);
        store_u32(rdram, unit_object + unit_flags, c.flags);
        store_u32(rdram, unit_object + unit_state, c.state);
        store_u32(rdram, camera_switch, c.camera_fixed);
        control();
        EXPECT_EQ(camera_set_up(0), c.reinitialised ? "third person" : "") << c.name;
        if (c.reinitialised) {
            EXPECT_EQ(load_u32(rdram, camera_record(0) + 0x6C), object + target) << c.name;
        }
    }
}

// Two players; player 1 holds a linked object in first person. The pause button names the
// menu's owner, re-initialises player 1's camera and starts a countdown of three frames.
class PlayerPause : public PlayerControl {
protected:
    static constexpr uint32_t other = 0x80210000;
    static constexpr uint32_t other_unit = 0x80211000;

    void SetUp() override {
        PlayerControl::SetUp();
        osrt::set_is_game_thread(true);  // the rumble service's queues take messages directly
        store_u32(rdram, player_count, 2);
        store_u32(rdram, player_objects + 4, other);
        store_u32(rdram, other + unit, other_unit);
        store_u32(rdram, other + camera, camera_record(1));
        store_u8(rdram, other + index_byte, 1);
        store_u32(rdram, other_unit + unit_linked, 0x80212000);
        store_u32(rdram, camera_record(1) + camera_mode, first_person);
        store_u32(rdram, unit_object + unit_linked, 0x80212000);  // player 0: linked, third person
        store_u8(rdram, rumble_enabled, 1);
        set_weapon(22);
        store_f32(rdram, 0x80095FF8, 1.0f);  // the music volume's divisor
        recomp::store_u16(rdram, generated::sound::music_player::effect_master_volume, 0x5555);
        recomp::store_u16(rdram, generated::sound::music_player::music_master_volume, 0x6666);
        generated_test::watch_master_volumes(log, rdram);
    }
    void TearDown() override {
        osrt::set_is_game_thread(false);
    }

    // One frame: the stood-in routines it called, then the camera set-ups it made.
    Lines frame(uint16_t buttons_pressed) {
        log.clear();
        store_u16(rdram, input_record(0) + buttons, buttons_pressed);
        control();
        Lines lines = log.lines();
        if (head_point_read()) {
            lines.insert(lines.begin(), "head point");
        }
        for (uint32_t k : {1u, 0u}) {
            std::string set_up = camera_set_up(k);
            if (!set_up.empty()) {
                lines.push_back("camera " + std::to_string(k) + ": " + set_up);
            }
        }
        return lines;
    }
    RumbleScene rumble;
};

TEST_F(PlayerPause, ThePauseComesThreeFramesAfterItsRequest) {
    store_u16(rdram, input_record(0) + controller, 3);
    store_u32(rdram, menu_record + menu_item_count, 4);
    rumble.arrange(rdram, &ctx);

    // Player 1 leaves first person for the third-person camera; player 2 keeps the preset.
    EXPECT_EQ(frame(0x1000), (Lines{"head point", "camera 1: third person", "camera 0: first person 45"}));
    EXPECT_EQ(load_u16(rdram, menu_owner), 3);
    EXPECT_EQ(load_u32(rdram, pause_countdown), 2u);
    EXPECT_EQ(frame(0), (Lines{"head point", "camera 0: first person 45"}));
    EXPECT_TRUE(RumbleScene::observe(rdram).empty());
    // The third frame pauses instead of choosing the preset: rumble stopped and its service
    // reset and asked, music and effects muted, the menu opened by its owner.
    EXPECT_EQ(frame(0), (Lines{"effect volume 0", "music volume 0"}));
    EXPECT_EQ(load_u32(rdram, menu_record), 1u) << "the toggle opened the current page";
    EXPECT_EQ(RumbleScene::observe(rdram),
              (Lines{"rumble effects stopped", "rumble ports reset", "rumble service asked"}));
    EXPECT_EQ(load_u32(rdram, pause_countdown), 0u);
    EXPECT_EQ(load_u8(rdram, rumble_enabled), 0);
    EXPECT_EQ(load_u16(rdram, menu_owned), 1);
    EXPECT_EQ(load_u32(rdram, clock_2_stopped), 1u) << "the open menu reads clock 2";
    // The menu now has the input (the navigation clears the action word as its move state); held
    // by controller 3, it lets no controller move the cursor.
    store_u32(rdram, input_record(0) + action, untouched);
    EXPECT_EQ(frame(menu_down), Lines{});
    EXPECT_EQ(action_code(), 0u);
    EXPECT_EQ(cursor(), 0u);
}

TEST_F(PlayerPause, ClockTwoIsNotReadWhenTheToggleLeavesTheMenuClosed) {
    // No page number: the toggle leaves the page's record (entry 0) closed.
    store_u32(rdram, menu_pages, menu_record);
    store_u32(rdram, current_menu_page, 0);
    store_u32(rdram, pause_countdown, 1);
    rumble.arrange(rdram, &ctx);
    store_u32(rdram, clock_2_stopped, 0);
    frame(0);
    EXPECT_EQ(load_u16(rdram, menu_owned), 1) << "the pause ran";
    EXPECT_EQ(load_u32(rdram, menu_record), 0u);
    EXPECT_EQ(load_u32(rdram, clock_2_stopped), 0u);
}

}  // namespace

}  // namespace player_control_test
