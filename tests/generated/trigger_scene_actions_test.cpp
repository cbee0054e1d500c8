// The actions of the level's rules for sound, music, scenes, effects and checkpoints, run with
// the built music request, sound effects, scene player and effect creator (checked by what they
// do to the music player, the scene words and the object pool) and the host's cinematic hook
// installed by the test; and the checkpoint store and restore with the unit routines not built
// yet stood in.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "effect_fixture.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "sound/music_player_layout.h"
#include "support/console_fixture.h"
#include "system/audio_layout.h"
#include "trigger_things.h"
#include "unit_builders.h"

namespace trigger_scene_actions_test {

namespace {

using namespace generated_test;
using namespace generated_test::trigger_things;
using recomp::load_f32;
using recomp::load_s32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using Lines = std::vector<std::string>;

constexpr uint32_t command = 0x80210000;
constexpr uint32_t music_option = 0x801599D0;
constexpr uint32_t scene_directory = 0x801014E0;
constexpr uint32_t current_scene = 0x80146AC8;
constexpr uint32_t pending_scene = 0x801468B0;
constexpr uint32_t checkpoint_table = 0x8014D948;
constexpr uint32_t checkpoint_valid = 0x8014E174;
constexpr uint32_t current_checkpoint = 0x8014D938;
constexpr uint32_t stored_position = 0x8014D958;

// Lays out a command as the routines read it, with a code word first and the operands from +4 on.
// The tests call the routines directly instead of through a routine table, so the code 0x77
// selects nothing here.
void write_command(uint8_t* rdram, uint32_t at, std::vector<uint32_t> operands) {
    store_u32(rdram, at, 0x77);
    for (uint32_t k = 0; k < operands.size(); ++k) {
        store_u32(rdram, at + 4 * (k + 1), operands[k]);
    }
}

// Shared base of the sound, music, scene and checkpoint tests. The derived fixtures plant their
// own state after this SetUp, because the console memory and the level tables have to exist first.
class TriggerSceneActions : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});
        things.plant(rdram);
    }
    // Installed hooks are not part of the fixture object, so they are taken out here; otherwise a
    // hook from one scene test would still answer in the next test.
    void TearDown() override {
        generated::install_movie_hooks({});
        ConsoleTest::TearDown();
    }

    // Calls an action routine the way the rules do, with the command's address as first argument.
    // The log is cleared just before the call, so the lines a test compares come from this one run
    // and not from the set-up or an earlier case.
    uint32_t run(recomp_func_t* routine, std::vector<uint32_t> operands) {
        write_command(rdram, command, std::move(operands));
        log.clear();
        return call(routine, {command, 3});
    }

    CallLog log;
    Things things;
};

// --- sound and music ---------------------------------------------------------------------------------

TEST_F(TriggerSceneActions, APositionalSoundPlaysAtVolume128WithTheCommandsPanAndPriority) {
    store_u32(rdram, 0x801421F4, 0x80470000);  // the effect bank
    store_u32(rdram, 0x801421F0, 0x80220000);  // the second bank, which this sound plays from
    store_u32(rdram, 0x80159684, 1);
    store_u32(rdram, 0x800AA688 + 4, 0x80150000);
    plant_watched_music_player(log, rdram, &ctx);
    store_u32(rdram, generated::sound::music_player::next_handle, 0x31);
    const uint32_t x = 0x3F800000, y = 0x40000000, z = 0x40400000;
    // The first operand packs two halves, effect 0x12 above and pan 0x28 below, and the last one
    // carries priority 7 in its upper half. The log prints hex, so volume 80 is 128. Unlike the
    // music and scene actions below, this one returns 0.
    EXPECT_EQ(run(func_8001F99C, {(0x12u << 16) | 0x28, 0, x, y, z, 0x00070000}), 0u);
    EXPECT_EQ(log.lines(), (Lines{"effect 12 of 80220000 handle 31 volume 80 pan 28 priority 7"}));
}

// Starts with a song playing under a known handle, so that a stop in the log can be matched to it.
// The requested and stored tracks both begin at 0x55, a number no test here asks for, which makes
// an untouched word easy to tell from a written one.
class TriggerMusic : public TriggerSceneActions {
protected:
    static constexpr uint32_t playing_handle = 0x66;

    void SetUp() override {
        TriggerSceneActions::SetUp();
        // Fades are given in milliseconds but logged in frames, so the expected lines depend on
        // this rate.
        store_u32(rdram, 0x8007CAB4, 60);  // frames per second
        store_u32(rdram, music_option, 1);
        plant_watched_music_player(log, rdram, &ctx);
        keep_playing(rdram, 4, playing_handle);
        store_u32(rdram, generated::system::music_state, generated::system::music_state_playing);
        store_u32(rdram, generated::system::song_handle, playing_handle);
        store_u16(rdram, generated::system::requested_track, 0x55);
        store_u16(rdram, generated::system::stored_track, 0x55);
    }
    uint32_t requested() const {
        return load_u16(rdram, generated::system::requested_track);
    }
    uint32_t stored() const {
        return load_u16(rdram, generated::system::stored_track);
    }
};

TEST_F(TriggerMusic, ATrackFadesThePlayingSong500MillisecondsAndSilence2000) {
    struct Case {
        uint32_t track;
        Lines lines;
    };
    // At 60 frames per second 500 ms is 30 frames (1E) and 2000 ms is 120 (78). Track 0 is silence
    // and gets the long fade; 39 is the highest track accepted.
    const Case cases[] = {{7, {"stop 66 fade 1E"}}, {0, {"stop 66 fade 78"}}, {39, {"stop 66 fade 1E"}}};
    for (const Case& c : cases) {
        plant_music_player(rdram, &ctx);  // a fresh player, the song playing again
        keep_playing(rdram, 4, playing_handle);
        store_u32(rdram, generated::system::music_state, generated::system::music_state_playing);
        EXPECT_EQ(run(func_8001F9F4, {c.track}), 1u);
        EXPECT_EQ(log.lines(), c.lines) << c.track;
        EXPECT_EQ(requested(), c.track);
        EXPECT_EQ(stored(), 0x55u) << "nothing kept for later";
    }
}

// With a scene running the request goes into the stored track and fade, and the playing song is
// left alone. The fade kept is 1000 ms, not the 500 used when a track changes at once.
TEST_F(TriggerMusic, DuringASceneTheTrackIsKeptForItsEnd) {
    store_u32(rdram, scene_active, 1);
    EXPECT_EQ(run(func_8001F9F4, {9}), 1u);
    EXPECT_EQ(stored(), 9u);
    EXPECT_EQ(load_u32(rdram, generated::system::stored_fade), 1000u);
    EXPECT_EQ(requested(), 0x55u);
    EXPECT_EQ(log.lines(), Lines{});
}

TEST_F(TriggerMusic, TrackFortyOrAboveOrTheMusicOffChangesNothing) {
    // 40 is the first track refused, next to the accepted 39 above. With the music option at 0
    // even silence (track 0) is ignored. Both scene states are tried because a request can go to
    // two places, and neither may change; the action still returns 1.
    for (auto [track, option] : {std::pair{40u, 1u}, {0x7FFFFFFFu, 1u}, {7u, 0u}, {0u, 0u}}) {
        store_u32(rdram, music_option, option);
        for (uint32_t scene : {0u, 1u}) {
            store_u32(rdram, scene_active, scene);
            EXPECT_EQ(run(func_8001F9F4, {track}), 1u);
            EXPECT_EQ(log.lines(), Lines{}) << track;
            EXPECT_EQ(requested(), 0x55u) << track;
            EXPECT_EQ(stored(), 0x55u) << track;
        }
    }
}

// --- scenes ------------------------------------------------------------------------------------------

class TriggerScenes : public TriggerSceneActions {
protected:
    static constexpr uint32_t directory = 0x80450000;
    static constexpr uint32_t script = 0x80450100;

    void SetUp() override {
        TriggerSceneActions::SetUp();
        // Scene 2 of the level: a short one, which only becomes the current record.
        store_u32(rdram, scene_directory, directory);
        // The directory is a count followed by script pointers, so with a count of 3 the last
        // valid index is 2 and its pointer lies at +12.
        store_u32(rdram, directory, 3);
        store_u32(rdram, directory + 4 + 4 * 2, script);
        store_u32(rdram, script + 0x04, 50);
        store_u32(rdram, script + 0x54, 0xFFFFFFFF);
        uint32_t unit = things.unit(0, 1);
        player = things.player(0, 1, unit);
        // The scene start looks at this word of player 0's unit: nonzero stands for a weapon
        // record, and the view is changed just in that case.
        store_u32(rdram, unit + linked, 0x80460000);
        store_u32(rdram, camera + 0x64, 4);  // first person
    }
    uint32_t camera_mode() const {
        return load_u32(rdram, camera + 0x64);
    }

    // Player k's camera is at cameras + 0x400 * k, so the start of the block is player 0's.
    static constexpr uint32_t camera = cameras;
    uint32_t player = 0;
};

TEST_F(TriggerScenes, TheHostsCinematicTakesTheRequestFirst) {
    // The hook is a lambda without captures, so it can't reach a local vector; a static one is
    // used and emptied first in case the test runs more than once in a process.
    static std::vector<uint32_t> hook_commands;
    hook_commands.clear();
    generated::install_movie_hooks({.cinematic_request = [](uint8_t* memory, recomp_context* context) -> uint32_t {
        hook_commands.push_back(recomp::argument(memory, context, 0));
        // A nonzero answer means the host has taken the request. The game's routine then does none
        // of its own work, which the unchanged scene word and camera mode show, and still reports
        // 1.
        return 1;
    }});
    EXPECT_EQ(run(func_80020ACC, {2}), 1u);
    EXPECT_EQ(hook_commands, std::vector<uint32_t>{command});
    EXPECT_EQ(load_u32(rdram, current_scene), 0u) << "the game's scene did not start";
    EXPECT_EQ(camera_mode(), 4u);
}

TEST_F(TriggerScenes, OtherwiseTheScenePlayerStartsItAndPlayer0sFirstPersonViewGoesBehindTheUnit) {
    generated::install_movie_hooks({.cinematic_request = [](uint8_t*, recomp_context*) -> uint32_t {
        // Returning 0 declines the request, so the game's own path runs although a hook is
        // installed.
        return 0;
    }});
    struct Case {
        const char* name;
        uint32_t weapon_record, mode;
        uint32_t mode_after;
    };
    // View mode 4 becomes 1 only if the unit has a weapon record; without the record, or in mode
    // 5, the mode stays as it was. The scene starts in all three cases.
    const Case cases[] = {
        {"first person with a weapon record", 0x80460000, 4, 1},
        {"first person without one", 0, 4, 4},
        {"another view", 0x80460000, 5, 5},
    };
    for (const Case& c : cases) {
        // The scene word is reset for each case, as a value left by the previous one would satisfy
        // the check below.
        store_u32(rdram, current_scene, 0);
        store_u32(rdram, trigger_things::units + linked, c.weapon_record);
        store_u32(rdram, camera + 0x64, c.mode);
        EXPECT_EQ(run(func_80020ACC, {2}), 1u) << c.name;
        EXPECT_EQ(load_u32(rdram, current_scene), script) << c.name;
        EXPECT_EQ(camera_mode(), c.mode_after) << c.name;
    }
    generated::install_movie_hooks({});
    store_u32(rdram, current_scene, 0);
    run(func_80020ACC, {2});
    EXPECT_EQ(load_u32(rdram, current_scene), script) << "without a hook the game's scene runs";
}

TEST_F(TriggerScenes, QueueSceneKeepsTheIndexForTheNextStart) {
    // All ones, read as -1, marks that no scene is queued. Queueing writes 2 here, and the start
    // that uses it puts -1 back, so a queued scene is taken once.
    store_u32(rdram, pending_scene, 0xFFFFFFFF);
    EXPECT_EQ(run(func_80020B94, {2}), 1u);
    EXPECT_EQ(load_u32(rdram, pending_scene), 2u);
    EXPECT_EQ(run(func_80020ACC, {1000}), 1u) << "a request of 1000 or more takes the queued scene";
    EXPECT_EQ(load_u32(rdram, current_scene), script);
    EXPECT_EQ(load_s32(rdram, pending_scene), -1);
}

// --- checkpoints -----------------------------------------------------------------------------------------

class TriggerCheckpoints : public TriggerSceneActions {
protected:
    static constexpr uint32_t table = 0x80450000;
    static constexpr uint32_t unit_record = Things::anim_record(0);  // unit 0's animation record

    // The position and both checkpoint words get marker values (-7 and 0x5555) that the routines
    // would not produce from this set-up, so the tests can tell a word left alone from one
    // written.
    void SetUp() override {
        TriggerSceneActions::SetUp();
        store_u32(rdram, checkpoint_table, table);
        unit = things.unit(0, 1, {1.5f, 2.5f, 3.5f}, player_unit);
        things.player(0, 1, unit);
        for (uint32_t k = 0; k < 3; ++k) {
            store_f32(rdram, stored_position + 4 * k, -7.0f);
        }
        store_u32(rdram, current_checkpoint, 0x5555);
        store_u32(rdram, checkpoint_valid, 0x5555);
        generated_test::units::plant_animations(rdram, 0x806A0000, {6}, 1);
        // The restart test expects its unit to be rebound to animation 6, so that animation is
        // planted above and rebinds of this unit are logged.
        generated_test::units::watch_rebinds(log, rdram, {unit});
    }
    // Checkpoint records are 52 bytes apart: record 3 is at table + 156, or 0x8045009C.
    static uint32_t record(uint32_t n) {
        return table + 52 * n;
    }
    Point stored() const {
        return load_point(rdram, stored_position);
    }

    uint32_t unit = 0;
};

TEST_F(TriggerCheckpoints, StateZeroOnlyWritesTheRecord) {
    // Starting from 1 makes the write of 0 visible.
    store_u32(rdram, record(3), 1);
    EXPECT_EQ(run(func_80020B1C, {3, 0}), 1u);
    EXPECT_EQ(load_u32(rdram, record(3)), 0u);
    EXPECT_EQ(load_u32(rdram, checkpoint_valid), 0x5555u);
    EXPECT_EQ(load_u32(rdram, current_checkpoint), 0x5555u);
    EXPECT_EQ(stored(), (Point{-7.0f, -7.0f, -7.0f}));
    EXPECT_EQ(run(func_80020B1C, {2, 5}), 1u);
    EXPECT_EQ(load_u32(rdram, record(2)), 5u) << "any other state is only written too";
    EXPECT_EQ(load_u32(rdram, checkpoint_valid), 0x5555u);
}

TEST_F(TriggerCheckpoints, StateOneStoresPlayer0sPositionInAOnePlayerGameOnly) {
    EXPECT_EQ(run(func_80020B1C, {3, 1}), 1u);
    EXPECT_EQ(load_u32(rdram, record(3)), 1u);
    EXPECT_EQ(load_u32(rdram, checkpoint_valid), 1u);
    EXPECT_EQ(load_u32(rdram, current_checkpoint), record(3));
    EXPECT_EQ(stored(), (Point{1.5f, 2.5f, 3.5f}));

    // Planting player 1 raises the player count to 2, which is what turns the second call into the
    // multiplayer case.
    things.player(1, 2, things.unit(1, 2, {9.0f, 9.0f, 9.0f}, player_unit | (1u << 29)));
    // Player 0's unit moves so that a wrongly repeated store would show up as (4, 5, 6) instead of
    // the old position.
    store_point(rdram, unit + position, {4.0f, 5.0f, 6.0f});
    EXPECT_EQ(run(func_80020B1C, {1, 1}), 1u);
    EXPECT_EQ(load_u32(rdram, record(1)), 1u);
    EXPECT_EQ(load_u32(rdram, checkpoint_valid), 0u) << "two players: no checkpoint is valid";
    EXPECT_EQ(load_u32(rdram, current_checkpoint), record(3)) << "the previous record and position stay";
    EXPECT_EQ(stored(), (Point{1.5f, 2.5f, 3.5f}));
}

TEST_F(TriggerCheckpoints, TheRestartPutsPlayer0sUnitBackAndSetsItsRecordBoxFromTheGamesExtents) {
    store_f32(rdram, 0x80097630, 0.25f);
    store_f32(rdram, 0x80097634, 8.0f);
    store_point(rdram, stored_position, {100.0f, 200.0f, 300.0f});
    // Both flag words start with all bits set, so that each bit the restart clears shows up as a 0
    // in the comparisons below.
    store_u32(rdram, unit + flags, 0xFFFFFFFF);
    store_u32(rdram, unit_record + 0xE8, 0xFFFFFFFF);
    log.clear();
    call(func_8001E99C);
    EXPECT_EQ(load_point(rdram, unit + position), (Point{100.0f, 200.0f, 300.0f}));
    EXPECT_EQ(log.lines(), (Lines{"rebind(" + hex(unit) + ",6,80058C10)"}));
    // The rebind clears bits 0 and 1 and binds animation 6's posture (0) into byte +0x3A.
    EXPECT_EQ(load_u32(rdram, unit + flags), ~(1u << 21 | 0xFF03u));
    // The movement state starts at the new place (last good position, position of the last
    // step), with no ground found there: record bit 27 is cleared.
    EXPECT_EQ(load_u32(rdram, unit_record + 0xE8), ~((1u << 24) | (1u << 27)));
    EXPECT_EQ(load_point(rdram, unit_record + 0x5C), (Point{100.0f, 200.0f, 300.0f}));
    EXPECT_EQ(load_point(rdram, unit_record + 0x68), (Point{100.0f, 200.0f, 300.0f}));
    // The box runs from the position itself to the position plus the extents: 0.25 is added to x
    // and z and 8 to y, giving (100.25, 208, 300.25). These values are exact in a float, so
    // comparing with == holds.
    EXPECT_EQ(load_point(rdram, unit_record + 0x2C), (Point{100.0f, 200.0f, 300.0f}));
    EXPECT_EQ(load_point(rdram, unit_record + 0x38), (Point{100.25f, 208.0f, 300.25f}));
}

// --- effects -----------------------------------------------------------------------------------------

using TriggerEffect = effect_testing::EffectTest;

// This fixture has no run(), so the command is written and the routine called by hand, with the
// same two arguments run() would pass.
TEST_F(TriggerEffect, AnEffectActionCreatesTheVariantAtItsPositionWithoutDirectionOrParameters) {
    using namespace effect_testing;
    constexpr uint32_t effect_command = 0x80330000;  // beside the fixture's pool and scripts
    plant_script(7, {{step::stay}});
    // The creator takes the object at the head of the free list, so reading the head beforehand
    // tells which 148-byte object to inspect afterwards.
    int16_t index = recomp::load_s16(rdram, address::free_list);
    uint32_t object = pool + 148 * static_cast<uint32_t>(index);
    // Operand 0x107 yields variant 7, its low byte. The other three are the floats 10, 20 and 30
    // as bit patterns.
    write_command(rdram, effect_command, {0x107, 0x41200000, 0x41A00000, 0x41F00000});
    EXPECT_EQ(call(func_8001FB88, {effect_command, 3}), 1u);
    EXPECT_EQ(recomp::load_s16(rdram, address::new_list_a), index);
    EXPECT_EQ(word(object, field::kind), 5u);
    EXPECT_EQ(recomp::load_u8(rdram, object + field::variant), 7u);
    EXPECT_EQ(vector_at(object + field::position), (std::vector<float>{10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(load_u16(rdram, object + field::angles), 0u);
    for (uint32_t offset : {field::param_a, field::param_b, field::hold}) {
        EXPECT_EQ(real(object, offset), 0.0f) << offset;
    }
    // The head is read again because the first effect has used up an object. If variant 0 created
    // one, this head would move and the new list would start with another index.
    int16_t free_head = recomp::load_s16(rdram, address::free_list);
    write_command(rdram, effect_command, {0, 0x41200000, 0x41A00000, 0x41F00000});
    EXPECT_EQ(call(func_8001FB88, {effect_command, 3}), 1u) << "variant 0 creates nothing and still reports 1";
    EXPECT_EQ(recomp::load_s16(rdram, address::free_list), free_head);
    EXPECT_EQ(recomp::load_s16(rdram, address::new_list_a), index);
}

}  // namespace

}  // namespace trigger_scene_actions_test
