// The menu's item handlers: level jumps and mode requests, the cycles, the player-bit, paired,
// sound and video switches, the camera switch and the view-target cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "master_volumes.h"
#include "support/console_fixture.h"

namespace state_setters_test {

namespace {

using namespace generated_test;
using recomp::load_u32;
using recomp::store_u32;
using Lines = std::vector<std::string>;

constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t next_level = 0x800B9818;
constexpr uint32_t player_count = 0x800AADAC;
// Four consecutive words, each the address of one player's object.
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t current_view = 0x80101510;
constexpr uint32_t play_stage = 0x80101508;
constexpr uint32_t sound_volume = 0x80163EDC;
constexpr uint32_t music_volume = 0x80164034;
constexpr uint32_t objects = 0x80200000;  // player object i at objects + 0x100 i

// Kept outside the fixture because the hook lambda captures nothing and so cannot reach fixture
// members.
Lines music_settings;

class StateSetters : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        music_settings.clear();
        // Only the volume setting is hooked; it records the first argument as hex, so a test can
        // read the sequence of settings passed on.
        generated::install_game_music_hooks({.volume_setting = [](uint8_t* memory, recomp_context* context) {
            music_settings.push_back(hex(recomp::argument(memory, context, 0)));
        }});
    }
    void TearDown() override {
        // The hooks are installed outside the fixture object, so they are emptied again to keep
        // this recorder from outlasting the test.
        generated::install_game_music_hooks({});
    }

    // `count` players whose flag words hold `flags`.
    void players(uint32_t count, uint32_t flags) {
        store_u32(rdram, player_count, count);
        // All four objects are set up whatever the count, so a test can check that the objects of
        // players who are not playing stay unchanged.
        for (uint32_t i = 0; i < 4; ++i) {
            store_u32(rdram, player_objects + 4 * i, objects + 0x100 * i);
            store_u32(rdram, objects + 0x100 * i + 0x70, flags);
        }
    }
    // Reads the object by its fixed address instead of through the pointer table, so the result
    // does not depend on player_count.
    uint32_t player_flags(uint32_t i) const {
        return load_u32(rdram, objects + 0x100 * i + 0x70);
    }

    CallLog log;
};

TEST_F(StateSetters, LevelJumpsAndModeRequestsSetTheModeAndLevel) {
    struct Case {
        recomp_func_t* handler;
        uint32_t mode;
        uint32_t level;  // 99: left as it was
    };
    const Case cases[] = {{func_80044DC0, 6, 0},  {func_80044E64, 6, 6},  {func_80044ED0, 6, 10},
                          {func_80044FE8, 6, 20}, {func_800450AC, 6, 27}, {func_800450C8, 6, 28},
                          {func_800461B4, 4, 99}, {func_800461C4, 5, 99}};
    for (const Case& c : cases) {
        // Mode 3 and level 99 are results of none of the jumps, so a handler that fails to write a
        // word is noticed. The last two cases rely on this the other way round: they must leave 99
        // in place.
        store_u32(rdram, game_mode, 3);
        store_u32(rdram, next_level, 99);
        call(c.handler);
        EXPECT_EQ(load_u32(rdram, game_mode), c.mode);
        EXPECT_EQ(load_u32(rdram, next_level), c.level);
    }
}

TEST_F(StateSetters, CyclesStepThroughZeroOneTwo) {
    struct Case {
        recomp_func_t* handler;
        uint32_t address;
        uint32_t before;
        uint32_t after;
    };
    // The start value 3, outside the cycle, shows how the step works: it gives 1, as (3 + 1) mod 3
    // does, where a plain reset to 0 above 2 would not.
    const Case cases[] = {{func_80045EE8, 0x80101438, 0, 1}, {func_80045EE8, 0x80101438, 1, 2},
                          {func_80045EE8, 0x80101438, 2, 0}, {func_80045EE8, 0x80101438, 3, 1},
                          {func_80045F0C, 0x800A7294, 0, 1}, {func_80045F0C, 0x800A7294, 1, 2},
                          {func_80045F0C, 0x800A7294, 2, 0}};
    for (const Case& c : cases) {
        store_u32(rdram, c.address, c.before);
        call(c.handler);
        EXPECT_EQ(load_u32(rdram, c.address), c.after) << std::hex << c.address << " from " << c.before;
    }
}

TEST_F(StateSetters, PlayerBitSwitchesInvertTheFlagAndCopyItIntoEveryPlayersBit) {
    struct Case {
        recomp_func_t* handler;
        uint32_t flag;
        uint32_t bit;
    };
    const Case cases[] = {{func_80045B50, 0x8015FCEC, 0x02000000},
                          {func_80045BB8, 0x801599EC, 0x00400000},
                          {func_80045D70, 0x80159680, 0x08000000},
                          {func_80045DD8, 0x801596A0, 0x04000000}};
    for (const Case& c : cases) {
        // The flag words start with unrelated bits set, so the test also shows that only the one
        // bit changes: 0x11 becomes 0x02000011 in the first case and returns to 0x11 on the second
        // call.
        players(2, 0x00000011);
        store_u32(rdram, c.flag, 0);
        call(c.handler);
        EXPECT_EQ(load_u32(rdram, c.flag), 1u);
        EXPECT_EQ(player_flags(0), 0x11u | c.bit);
        EXPECT_EQ(player_flags(1), 0x11u | c.bit);
        EXPECT_EQ(player_flags(2), 0x11u) << "only the playing players change";
        call(c.handler);
        EXPECT_EQ(load_u32(rdram, c.flag), 0u);
        EXPECT_EQ(player_flags(0), 0x11u);
        EXPECT_EQ(player_flags(1), 0x11u);
    }
}

TEST_F(StateSetters, TheBit28SwitchInvertsEachPlayersBitWhateverTheFlag) {
    players(2, 0);
    // The two players start with opposite bits. Copying the new flag, as the other switches do,
    // would leave both set; inverting each one gives set and clear.
    store_u32(rdram, objects + 0x100 + 0x70, 0x10000000);  // the second player's bit was on
    store_u32(rdram, 0x8015FC58, 0);
    call(func_80045948);
    EXPECT_EQ(load_u32(rdram, 0x8015FC58), 1u);
    EXPECT_EQ(player_flags(0), 0x10000000u);
    EXPECT_EQ(player_flags(1), 0u);
}

TEST_F(StateSetters, WithoutPlayersTheSwitchesOnlyInvertTheirFlag) {
    const std::pair<recomp_func_t*, uint32_t> cases[] = {{func_80045948, 0x8015FC58}, {func_80045B50, 0x8015FCEC},
                                                         {func_80045BB8, 0x801599EC}, {func_80045C20, 0x8015FCBC},
                                                         {func_80045CCC, 0x8015969C}, {func_80045D70, 0x80159680},
                                                         {func_80045DD8, 0x801596A0}, {func_80045A4C, 0x8015FC5C}};
    for (auto [handler, flag] : cases) {
        // The count is 0 but the objects exist and hold 0x5, so a handler that touched a player
        // despite the count would show up in the loop below.
        players(0, 0x5);
        store_u32(rdram, flag, 1);
        call(handler);
        EXPECT_EQ(load_u32(rdram, flag), 0u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(player_flags(i), 0x5u);
        }
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StateSetters, PlainAndPairedSwitches) {
    // The first switch below has no fixed address: its handler finds it at +0xB0 of whatever
    // object this word points to, so the pointer must be set before the call.
    store_u32(rdram, current_view, 0x80210000);
    struct Case {
        recomp_func_t* handler;
        uint32_t address;
        unsigned width;
    };
    const Case cases[] = {{func_800459F0, 0x80210000 + 0xB0, 4}, {func_80045A08, 0x80163C60, 2},
                          {func_80045A1C, 0x800A5DD0, 1},        {func_80045A38, 0x801599E4, 4},
                          {func_80045EC0, 0x8015FCC4, 4},        {func_80045ED4, 0x8015FCD8, 4}};
    // Reads at the switch's own width. Console memory is big-endian, so a 1 in the byte or
    // halfword at the address would come back from a word load as 0x01000000 or 0x00010000.
    auto read = [this](const Case& c) -> uint32_t {
        if (c.width == 1) {
            return recomp::load_u8(rdram, c.address);
        }
        if (c.width == 2) {
            return recomp::load_u16(rdram, c.address);
        }
        return load_u32(rdram, c.address);
    };
    for (const Case& c : cases) {
        // Clears the whole aligned word around the switch, including the bytes beside a narrower
        // one.
        store_u32(rdram, c.address & ~3u, 0);
        call(c.handler);
        EXPECT_EQ(read(c), 1u) << std::hex << c.address;
        call(c.handler);
        EXPECT_EQ(read(c), 0u) << std::hex << c.address;
    }

    constexpr uint32_t paired = 0x80141E28;
    constexpr uint32_t copy = 0x80143504;
    store_u32(rdram, paired, 0);
    // 7 is neither 0 nor 1, so the 1 read afterwards shows that the handler overwrites the copy
    // with the switch's new value instead of inverting it.
    store_u32(rdram, copy, 7);
    call(func_80046580);
    EXPECT_EQ(load_u32(rdram, paired), 1u);
    EXPECT_EQ(load_u32(rdram, copy), 1u);
    // func_800459B8 does one of two things depending on the switch. While the switch is set, it
    // only clears it and the 5 survives. Once it is clear, each call inverts the copy as a truth
    // value: 5 becomes 0, then 0 becomes 1.
    store_u32(rdram, copy, 5);
    call(func_800459B8);
    EXPECT_EQ(load_u32(rdram, paired), 0u) << "a set switch is cleared";
    EXPECT_EQ(load_u32(rdram, copy), 5u) << "and its copy left alone";
    call(func_800459B8);
    EXPECT_EQ(load_u32(rdram, copy), 0u) << "a clear switch inverts the copy";
    call(func_800459B8);
    EXPECT_EQ(load_u32(rdram, copy), 1u);
}

TEST_F(StateSetters, SoundSwitchesMuteWithoutForgettingTheSetting) {
    store_u32(rdram, sound_volume, 10);
    store_u32(rdram, music_volume, 4);
    // Both switches start on, so the first call of each handler mutes and the second restores.
    store_u32(rdram, 0x8015FCE4, 1);
    store_u32(rdram, 0x801599D0, 1);
    recomp::store_u16(rdram, generated::sound::music_player::effect_master_volume, 0x1234);
    generated_test::watch_master_volumes(log, rdram);
    call(func_80045E40);
    EXPECT_EQ(load_u32(rdram, 0x8015FCE4), 0u);
    EXPECT_EQ(log.lines(), Lines{"effect volume 0"});
    // The setting must survive muting, since the second call derives the restored volume from it.
    EXPECT_EQ(load_u32(rdram, sound_volume), 10u);
    call(func_80045E40);
    EXPECT_EQ(log.lines(), (Lines{"effect volume 0", "effect volume 7FFF"})) << "the stored setting 10 is full volume";

    // The music goes through the hook, not the log: the first call passes 0 and the second passes
    // the stored setting 4, which is itself never changed.
    call(func_80045E80);
    call(func_80045E80);
    EXPECT_EQ(music_settings, (Lines{"0", "4"}));
    EXPECT_EQ(load_u32(rdram, music_volume), 4u);
}

TEST_F(StateSetters, VideoSwitchesPassBothFeatureWordsToTheVideoSetter) {
    constexpr uint32_t gamma = 0x801599E0;
    constexpr uint32_t dither = 0x8015FCD0;
    struct Case {
        recomp_func_t* handler;
        uint32_t address;
        uint32_t before;
        uint32_t after;
    };
    // Each word alternates between two values once it has left 0: gamma between 2 and 1, dither
    // between 0x80 and 0x40. From 0, both go to the larger value first.
    const Case cases[] = {{func_80046508, gamma, 0, 2},        {func_80046508, gamma, 2, 1},
                          {func_80046508, gamma, 1, 2},        {func_80046544, dither, 0, 0x80},
                          {func_80046544, dither, 0x80, 0x40}, {func_80046544, dither, 0x40, 0x80}};
    for (const Case& c : cases) {
        // Both words get a known value in every round, and the one under test is then overwritten
        // with its start value; the reverse order would lose c.before.
        store_u32(rdram, gamma, 1);
        store_u32(rdram, dither, 0x40);
        store_u32(rdram, c.address, c.before);
        call(c.handler);
        EXPECT_EQ(load_u32(rdram, c.address), c.after);
    }
}

TEST_F(StateSetters, TheCameraSwitchResetsOrPresetsEveryPlayersCamera) {
    constexpr uint32_t view = 0x80143458;
    players(2, 0);
    // Player i's unit has slot 3 + i, whose head (part 12) is posed at model (i, 2, 3) with root
    // height 0.5.
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t unit = 0x80210000 + 0x100 * i;
        store_u32(rdram, objects + 0x100 * i + 0x18, unit);
        recomp::store_u8(rdram, unit + 0x88, static_cast<uint8_t>(3 + i));
        // Each slot takes 1344 bytes, which is 21 parts of 64, and the position sits 0x30 into a
        // part. For player 0 the offset is 1344 * 3 + 64 * 12 + 0x30 = 0x12F0, giving 0x8014F968.
        const uint32_t head = 0x8014E678 + 1344 * (3 + i) + 64 * 12 + 0x30;
        const float model[3] = {static_cast<float>(i), 2.0f, 3.0f};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            recomp::store_f32(rdram, head + 4 * axis, model[axis]);
        }
        recomp::store_f32(rdram, 0x80167190 + 236 * (3 + i) + 0x0C, 0.5f);
    }
    store_u32(rdram, current_view, view);
    // The switch starts off, so the first call selects the first-person preset and the second goes
    // back.
    store_u32(rdram, 0x8015FC5C, 0);
    call(func_80045A4C);
    // Each player's first-person preset of 45 degrees on the current view: the head of each
    // player's unit is taken (relative to the unit, at the player object's +0x24), the last
    // player's set-up holds.
    for (uint32_t i = 0; i < 2; ++i) {
        // The model's second and third axes change places, and the root height is added to the
        // vertical one: model (i, 2, 3) with root height 0.5 gives (i, 3 + 0.5, 2), that is (i,
        // 3.5, 2).
        const uint32_t point = objects + 0x100 * i + 0x24;
        EXPECT_EQ(recomp::load_f32(rdram, point), static_cast<float>(i));
        EXPECT_EQ(recomp::load_f32(rdram, point + 4), 3.5f);
        EXPECT_EQ(recomp::load_f32(rdram, point + 8), 2.0f);
    }
    EXPECT_EQ(log.lines(), Lines{});
    // The word at +0xB4 tells which camera the view uses; it holds a different value after the
    // second call.
    EXPECT_EQ(load_u32(rdram, view + 0xB4), 0x8000A658u);
    EXPECT_EQ(recomp::load_f32(rdram, view + 0xBC), 45.0f);
    // Both players share the one current view, so it ends up pointing into the second player's
    // object, the last one handled.
    EXPECT_EQ(load_u32(rdram, view + 0x6C), objects + 0x100 + 0x30);
    EXPECT_EQ(player_flags(0), 0x00800000u);
    EXPECT_EQ(player_flags(1), 0x00800000u);
    log.clear();
    call(func_80045A4C);
    EXPECT_EQ(log.lines(), Lines{});
    EXPECT_EQ(load_u32(rdram, view + 0xB4), 0x8000A1D8u) << "the third-person camera again";
    EXPECT_EQ(load_u32(rdram, view + 0x64), 1u);
    EXPECT_EQ(load_u32(rdram, view + 0x6C), objects + 0x100 + 0x30);
    EXPECT_EQ(player_flags(0), 0u);
    EXPECT_EQ(load_u32(rdram, 0x8015FC5C), 0u);
}

TEST_F(StateSetters, TheViewTargetCycleWalksTheListAndReturnsToThePlayersViews) {
    constexpr uint32_t list = 0x80220000;
    constexpr uint32_t position = 0x800AA6AC;
    store_u32(rdram, 0x801014E4, list);
    // Entries are 64 bytes apart. The first word is non-zero for a used entry, and the second
    // holds a number that matches the entry to the camera with the same number at +0x68.
    for (uint32_t i = 0; i < 2; ++i) {
        store_u32(rdram, list + 64 * i, 1);
        store_u32(rdram, list + 64 * i + 4, 100 + i);
    }
    // A zero first word ends the list after two entries; the third call below runs into it.
    store_u32(rdram, list + 128, 0);
    // The cameras of both entries, already listed; an empty object pool, so that instantiating
    // an entry only sets its marker.
    constexpr uint32_t cameras = 0x80230000;
    for (uint32_t i = 0; i < 2; ++i) {
        recomp::store_u16(rdram, cameras + 0x100 * i + 0x68, static_cast<uint16_t>(100 + i));
        recomp::store_u16(rdram, cameras + 0x100 * i + 0x6A, 0x8000);
        store_u32(rdram, 0x80146618 + 4 * i, cameras + 0x100 * i);
    }
    store_u32(rdram, 0x80142910, 2);
    recomp::store_u16(rdram, 0x80164180, 0xFFFF);
    // The marker is the top bit of the entry's word at +0x3C, shifted down to give 0 or 1.
    auto marker = [&](uint32_t i) {
        return load_u32(rdram, list + 64 * i + 0x3C) >> 31;
    };
    // The cameras start with 0x8000 here, so 0xC000 means that bit 0x4000 was added while the bit
    // already there was kept.
    auto marked = [&](uint32_t i) {
        return recomp::load_u16(rdram, cameras + 0x100 * i + 0x6A) == 0xC000;
    };
    // All ones means that no list entry is being shown, so the next call starts at entry 0.
    store_u32(rdram, position, 0xFFFFFFFF);
    store_u32(rdram, current_view, 0x80143098);
    call(func_8004610C);
    EXPECT_EQ(marker(0), 1u);
    EXPECT_FALSE(marked(0));
    call(func_8004610C);
    EXPECT_TRUE(marked(0)) << "the previous target's camera is marked for removal";
    EXPECT_EQ(marker(1), 1u);
    EXPECT_FALSE(marked(1));
    EXPECT_EQ(load_u32(rdram, position), 1u);
    // Position 1 steps to the terminating zero, so the cycle ends: the second camera is marked,
    // the position goes back to all ones and the current view becomes a player's view again.
    call(func_8004610C);
    EXPECT_TRUE(marked(1));
    EXPECT_EQ(load_u32(rdram, position), 0xFFFFFFFFu);
    EXPECT_EQ(load_u32(rdram, play_stage), 3u);
    EXPECT_EQ(load_u32(rdram, current_view), 0x80143458u);
}

// The pending-command entry runs the level command that the pending word names, through the
// function lookup.
constexpr uint32_t pending_command = 0x800AF524;
// A table of routine addresses, one word each, indexed by the command number.
constexpr uint32_t action_routines = 0x800A0520;
constexpr uint32_t command_routine = test_routine_base + 0x300;
Lines commands_run;
// Records both arguments, so the test can check which record was handed over as well as that the
// routine ran.
void run_command(uint8_t* rdram, recomp_context* ctx) {
    commands_run.push_back(hex(recomp::argument(rdram, ctx, 0)) + "," + hex(recomp::argument(rdram, ctx, 1)));
}

TEST_F(StateSetters, TheNothingEntryAndThePendingCommandEntry) {
    install_function_map({{command_routine, run_command}});
    commands_run.clear();
    // Neither call may run a command: the first handler does nothing, and the second finds no
    // record because pending_command has not been stored yet.
    call(func_80045A30);
    call(func_800460F0);
    EXPECT_EQ(commands_run, Lines{}) << "no command pending";
    constexpr uint32_t record = 0x80300000;
    // The record's first word is the command number. Number 2 selects the word at 0x800A0520 + 8,
    // which holds command_routine's address, and the function lookup turns that into run_command.
    // It receives the record's address and 1, hence "80300000,1".
    store_u32(rdram, record, 2);
    store_u32(rdram, action_routines + 4 * 2, command_routine);
    store_u32(rdram, pending_command, record);
    call(func_800460F0);
    EXPECT_EQ(commands_run, Lines{"80300000,1"});
    EXPECT_EQ(log.lines(), Lines{});
}

}  // namespace

}  // namespace state_setters_test
