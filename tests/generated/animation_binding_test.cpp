// Unit animation binding: the bind (state, posture, speeds, model override, the weapon's
// posture), the setter (nothing for the animation the unit has; otherwise the pose at the
// clip's current time with its root motion, the bind position, the box, the weapon sound and
// animation 135's effect, rumble and view shake), the rebind and the behaviour mode switch.
// Everything they call runs as built: the clip selection and posing, the box, the effect
// creator on a pool made by the game's routine, the rumble player and the sound calls on a
// planted music player.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "recomp/recomp.h"
#include "skeleton_builders.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace animation_binding_test {

namespace {

using namespace generated_test::units;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// The unit and weapon sit 0x400 apart, and the widest ranges the tests read back from them are
// 0x90 and 0x60 bytes, so the two snapshots never overlap.
constexpr uint32_t unit = 0x80200000;
constexpr uint32_t weapon = 0x80200400;
constexpr uint32_t slot = 3;
constexpr uint32_t unit_type_record = 0x80210000;
constexpr uint32_t skeleton_base = 0x80410000;
// Each slot owns 1344 bytes of pose output, so slot 3 starts 4032 bytes in, at 0x8014F638. A
// non-zero slot makes a routine that forgets to scale by the slot write elsewhere.
constexpr uint32_t bone_block = 0x8014E678 + 1344 * slot;

// Models 7 and 8 play clips 5 and 6.
constexpr uint32_t walk_model = 7, run_model = 8;
constexpr uint32_t walk_definition = 0x80300000, run_definition = 0x80300040;
// Animations: 10 keeps the clip, 11 overrides with the run model, 12 with the walk model.
constexpr uint32_t keeps_clip = 10, to_run = 11, to_walk = 12, shaken = 135;
constexpr uint32_t anim_definitions = 0x80310000;  // 0x20 bytes per animation id

// Three different values, one of them negative, let the position checks notice swapped axes or a
// lost sign.
constexpr float unit_position[3] = {100.0f, 50.0f, -20.0f};
constexpr double effect_height = 12.5;  // 0x80099E10

// The object pool of the effect creator, and the rumble player's words.
constexpr uint32_t pool = 0x80500000;
constexpr uint32_t object_pool_word = 0x801642F8;
// Read as a signed halfword: a negative value means that no object was made, anything else is an
// index into the pool.
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t rumble_enabled = 0x800AB2AC;
constexpr uint32_t rumble_port_mask = 0x8016B7B0;
constexpr uint32_t rumble_effect_table = 0x8016B7B4;
constexpr uint32_t rumble_port_steps = 0x8016B7B8;  // 8 bytes per port
constexpr uint32_t rumble_scripts = 0x80520000;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t delayed_stops = 0x80142160;

// Gives each test a unit in slot 3 playing the walk model at clip time 30, with two models, five
// animations, an effect pool and a watched music player. The tests then change single words in
// console memory, call a routine by address and read the results back from the same memory.
class AnimationBinding : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        preset_unit_constants(rdram);
        preset_posing_constants(rdram);
        store_f64(rdram, 0x80099E10, effect_height);
        install_skeleton(rdram, tree_skeleton(), skeleton_base);
        install_clip(rdram, 5, walk_clip, 0x80400000);
        install_clip(rdram, 6, SyntheticClip{.duration = 40}, 0x80404000);
        write_model(walk_model, walk_definition, {1.5f, 2.5f, 2, 5});
        write_model(run_model, run_definition, {3.5f, 4.5f, 3, 6});
        // The arguments are id, state, posture and model override. Each animation has its own
        // state, so the state found in the unit tells which definition was read.
        write_animation(keeps_clip, 40, 3, 0);
        write_animation(to_run, 41, 4, run_model);
        write_animation(to_walk, 42, 5, walk_model);
        write_animation(shaken, 50, 6, 0);
        // Animation 6 is only a starting point. Tests put it in the unit so that the setter sees a
        // change and does not return early.
        write_animation(6, 1, 0, 0);
        write_unit_type(rdram, 0, unit_type_record, SyntheticUnitType{.body_size = 1.0f});
        SyntheticUnit u{.address = unit, .slot = slot};
        for (uint32_t axis = 0; axis < 3; ++axis) {
            u.position[axis] = unit_position[axis];
        }
        write_unit(rdram, u);
        // The record's halfword at +0 is the model index and its word at +4 the clip time. Time 30
        // is non-zero, so a restart at 0 can be told from a clip that carries on.
        store_u16(rdram, record(), walk_model);
        store_u32(rdram, record() + 4, 30);
        // The effect creator's pool, made by the game's routine.
        store_u32(rdram, object_pool_word, pool);
        // The pool address has to be in its word before this call, because the routine builds the
        // pool there.
        call(func_80047ABC);
        generated_test::plant_watched_music_player(log, rdram, &ctx);
    }

    struct Model {
        float forward_speed, vertical_speed;
        uint16_t rate;
        uint32_t clip;
    };
    // The bind copies these fields out: the speeds at +0 and +4 go to unit +0x44 and +0x48, and
    // the rate at +0xA goes to record +2. The model's single clip number is at +0x10.
    void write_model(uint32_t index, uint32_t definition, const Model& m) {
        store_f32(rdram, definition + 0x00, m.forward_speed);
        store_f32(rdram, definition + 0x04, m.vertical_speed);
        store_u16(rdram, definition + 0x0A, m.rate);
        store_u32(rdram, definition + 0x0C, 1);
        store_u32(rdram, definition + 0x10, m.clip);
        store_u16(rdram, definition + 0x14, 0);
        write_model_def(rdram, index, definition);
    }
    // An override of 0 leaves the whole word at +8 zero, which means the clip is kept. Otherwise
    // bit 16 is set beside the model index, so the run model, 8, is stored as 0x00010008.
    void write_animation(uint32_t id, int32_t state, uint8_t posture, uint32_t model_override) {
        const uint32_t definition = anim_definitions + 0x20 * id;
        write_anim_def(rdram, id, definition, state);
        store_u32(rdram, definition + 0x08, model_override != 0 ? 0x00010000 | model_override : 0);
        store_u8(rdram, definition + 0x13, posture);
    }
    // The state is the first word of a definition, so it can be changed between cases without
    // rewriting the posture or the override.
    void set_state_of(uint32_t id, int32_t state) {
        store_u32(rdram, anim_definitions + 0x20 * id, static_cast<uint32_t>(state));
    }

    uint32_t record() const {
        return anim_record(slot);
    }
    // Copies a range out of console memory, so that a test can compare a whole structure before
    // and after a call, including fields it does not name.
    std::vector<uint8_t> bytes(uint32_t address, uint32_t size) const {
        std::vector<uint8_t> all(size);
        recomp::copy_from_console(all.data(), rdram, address, size);
        return all;
    }
    // The block the pose of the walk clip at `time` gives, formed by the posing routines.
    std::vector<uint8_t> walk_pose_at(uint32_t time) {
        const uint32_t time_word = 0x80600000, root = 0x80600010, angles = 0x80600020;
        // Posing writes to the unit's record, so its 236 bytes are saved here and put back before
        // returning. The test then still starts at its own clip time and root motion.
        auto saved = bytes(record(), 236);
        select_clip(rdram, &ctx, 5);
        store_u32(rdram, time_word, time);
        call(func_80024ADC, {slot, walk_definition, 2, time_word, root, angles, 0x0400});
        auto block = bytes(bone_block, 1344);
        recomp::copy_to_console(rdram, record(), saved.data(), saved.size());
        return block;
    }
    // The effect object the last creation made, or 0.
    uint32_t created_effect() const {
        // An index of 0xFFFF reads as -1 and gives 0. Otherwise the address is the pool base plus
        // 148 bytes per object, so index 2 is 296 bytes in.
        int16_t index = load_s16(rdram, new_list_a);
        return index < 0 ? 0 : load_u32(rdram, object_pool_word) + 148 * static_cast<uint32_t>(index);
    }
    // The weapon type is stored twice, in the unit at +0x4C and in the weapon object at +0x38,
    // because the routines test them separately: the posture copy depends on the first, the sound
    // stop on the second.
    void give_weapon(uint32_t unit_weapon_type, uint32_t object_weapon_type, uint32_t loop_handle) {
        store_u32(rdram, unit + 0x4C, unit_weapon_type);
        store_u32(rdram, unit + 0x50, weapon);
        store_u32(rdram, weapon + 0x38, object_weapon_type);
        store_u32(rdram, weapon + 0x4C, loop_handle);
    }
    std::vector<uint32_t> sounds() const {
        return generated_test::effects_started(log.lines());
    }

    SyntheticClip walk_clip{};
    generated_test::CallLog log;
};

// Everything is arranged so that any work done would show: animation 135 would spawn an effect,
// and a type 2 weapon with a loop handle would start a sound and lose its handle.
TEST_F(AnimationBinding, SettingTheAnimationTheUnitHasDoesNothing) {
    for (uint32_t animation : {keeps_clip, shaken}) {
        SCOPED_TRACE(animation);
        store_u32(rdram, unit + 0x30, animation);
        store_u32(rdram, record() + 4, 5000);  // the clip has long ended
        give_weapon(2, 2, 0x1234);
        // No pose is expected, so the block is filled with a pattern that must survive the call.
        recomp::fill_console(rdram, bone_block, 0xA5, 1344);
        auto unit_before = bytes(unit, 0x90), record_before = bytes(record(), 236), weapon_before = bytes(weapon, 0x60);
        call(func_80056960, {unit, animation});
        EXPECT_EQ(bytes(unit, 0x90), unit_before);
        EXPECT_EQ(bytes(record(), 236), record_before);
        EXPECT_EQ(bytes(weapon, 0x60), weapon_before);
        EXPECT_EQ(bytes(bone_block, 1344), std::vector<uint8_t>(1344, 0xA5)) << "no pose";
        EXPECT_TRUE(sounds().empty());
        EXPECT_EQ(created_effect(), 0u);
    }
}

TEST_F(AnimationBinding, AnAnimationWithoutOverrideChangesTheStateAndKeepsTheClipTime) {
    // Bits 0 and 1 are set so that their clearing shows, and bit 28 so that the rest of the word
    // is seen to survive. The posture byte at +0x3A lies inside this word as bits 8 to 15, so
    // posture 3 turns 0x10000003 into 0x10000300.
    store_u32(rdram, unit + 0x38, 0x00000003 | 0x10000000);
    // The expected pose is formed before the setter runs, by calling the posing routine directly
    // at the time the record holds, 30.
    auto expected_block = walk_pose_at(30);
    select_clip(rdram, &ctx, 6);  // another unit's clip selected last: the setter selects its own
    call(func_80056960, {unit, keeps_clip});
    EXPECT_EQ(load_u32(rdram, unit + 0x30), keeps_clip);
    EXPECT_EQ(load_u32(rdram, unit + 0x34), 40u);
    EXPECT_EQ(load_u8(rdram, unit + 0x3A), 3u);
    EXPECT_EQ(load_f32(rdram, unit + 0x44), 1.5f);
    EXPECT_EQ(load_f32(rdram, unit + 0x48), 2.5f);
    EXPECT_EQ(load_u32(rdram, unit + 0x38), 0x10000300u) << "bits 0 and 1 cleared, the posture in the flags word";
    EXPECT_EQ(load_u16(rdram, record()), walk_model);
    EXPECT_EQ(load_u16(rdram, record() + 2), 2u);
    EXPECT_EQ(load_u32(rdram, record() + 4), 30u) << "the clip continues where it was";
    // The pose at time 30 (halfway from key 1 to key 2): root motion (14, 26, 38) stored as
    // (x, z, -y), and the block the posing routines give there.
    EXPECT_EQ(load_f32(rdram, record() + 0x08), 14.0f);
    EXPECT_EQ(load_f32(rdram, record() + 0x0C), 38.0f);
    EXPECT_EQ(load_f32(rdram, record() + 0x10), -26.0f);
    EXPECT_EQ(bytes(bone_block, 1344), expected_block);
    // Time 30 lies between keys 1 and 2, and this byte is then 1. After a pose at time 0 it is 0.
    EXPECT_EQ(load_u8(rdram, record() + 0xE4), 1u);
    // The bind position at +0x14 is the unit's position as it stands, without the axis swap used
    // for the root motion.
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(load_f32(rdram, record() + 0x14 + 4 * axis), unit_position[axis]);
    }
    // The box from the new pose: standing half width 0.5 around the unit.
    EXPECT_EQ(load_f32(rdram, record() + 0x2C), unit_position[0] - unit_constants.standing_half_width);
    EXPECT_EQ(load_f32(rdram, record() + 0x38), unit_position[0] + unit_constants.standing_half_width);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(created_effect(), 0u);
}

// The second case overrides with the walk model while that model is already playing. Model, rate
// and speeds then look the same as if nothing had restarted, so the time going from 30 to 0 is
// what proves the restart.
TEST_F(AnimationBinding, AModelOverrideRestartsTheClipAtZeroEvenForTheModelPlaying) {
    struct Case {
        uint32_t animation;
        uint32_t model;
        float forward, vertical;
        uint16_t rate;
    };
    for (Case c : {Case{to_run, run_model, 3.5f, 4.5f, 3}, Case{to_walk, walk_model, 1.5f, 2.5f, 2}}) {
        SCOPED_TRACE(c.animation);
        // Each case starts again from animation 6 and the walk model at time 30, so that its
        // result does not depend on the case before.
        store_u32(rdram, unit + 0x30, 6);
        store_u16(rdram, record(), walk_model);
        store_u32(rdram, record() + 4, 30);
        call(func_80056960, {unit, c.animation});
        EXPECT_EQ(load_u16(rdram, record()), c.model);
        EXPECT_EQ(load_u32(rdram, record() + 4), 0u);
        EXPECT_EQ(load_u16(rdram, record() + 2), c.rate);
        EXPECT_EQ(load_f32(rdram, unit + 0x44), c.forward);
        EXPECT_EQ(load_f32(rdram, unit + 0x48), c.vertical);
        EXPECT_EQ(load_u8(rdram, record() + 0xE4), 0u) << "posed at time 0";
    }
}

// Calls the bind directly, without the setter around it. Both passes bind the same animation, and
// the second must still replace -9 with the model's 4.5, so the bind has no early return for a
// repeated animation.
TEST_F(AnimationBinding, TheBindKeepsTheVerticalSpeedOnlyWithFlagBit22) {
    for (bool keeps : {true, false}) {
        SCOPED_TRACE(keeps);
        store_u32(rdram, unit + 0x38, keeps ? 0x00400000u : 0u);
        store_f32(rdram, unit + 0x48, -9.0f);
        recomp::fill_console(rdram, bone_block, 0xA5, 1344);
        call(func_80056B54, {unit, to_run});
        EXPECT_EQ(load_f32(rdram, unit + 0x48), keeps ? -9.0f : 4.5f);
        // The forward speed comes from the model in both cases; bit 22 protects the vertical speed
        // alone.
        EXPECT_EQ(load_f32(rdram, unit + 0x44), 3.5f);
        EXPECT_EQ(load_u32(rdram, unit + 0x34), 41u);
        EXPECT_EQ(bytes(bone_block, 1344), std::vector<uint8_t>(1344, 0xA5)) << "the bind does not pose";
    }
}

// The object's own type is 3 in each case, so only the unit's type word and its weapon pointer
// decide. The value 0x77 is no posture used here, so finding it afterwards means the weapon was
// not written.
TEST_F(AnimationBinding, TheHeldWeaponTakesThePostureOnlyWhenTheUnitsWeaponTypeIsSet) {
    struct Case {
        uint32_t unit_weapon_type;
        bool holds;
        uint8_t posture_after;
    };
    for (Case c : {Case{3, true, 4}, Case{0, true, 0x77}, Case{3, false, 0x77}}) {
        SCOPED_TRACE(testing::Message() << c.unit_weapon_type << " " << c.holds);
        give_weapon(c.unit_weapon_type, 3, 0);
        // The pointer is cleared after give_weapon has set it. The weapon object stays in memory,
        // so its posture byte can still be checked.
        if (!c.holds) {
            store_u32(rdram, unit + 0x50, 0);
        }
        store_u8(rdram, weapon + 0x50, 0x77);
        call(func_80056B54, {unit, to_run});
        EXPECT_EQ(load_u8(rdram, unit + 0x3A), 4u);
        EXPECT_EQ(load_u8(rdram, weapon + 0x50), c.posture_after);
    }
}

// The animation has no override, yet the clip time must go to 0. This is where the rebind differs
// from the setter, which leaves time 30 alone for the same animation.
TEST_F(AnimationBinding, TheRebindInstallsTheRoutineAndRestartsWithoutPosing) {
    // These are the root motion words, set to 1.0, 2.0 and 3.0 so that clearing them can be seen.
    store_u32(rdram, record() + 0x08, 0x3F800000);
    store_u32(rdram, record() + 0x0C, 0x40000000);
    store_u32(rdram, record() + 0x10, 0x40400000);
    store_u32(rdram, record() + 0x88, 6);
    store_u32(rdram, record() + 0x98, 0x55);
    store_u32(rdram, unit + 0x38, 0x80000003);
    recomp::fill_console(rdram, bone_block, 0xA5, 1344);
    call(func_80056C58, {unit, keeps_clip, 0x80058C10});
    EXPECT_EQ(load_u32(rdram, unit + 0x54), 0x80058C10u);
    EXPECT_EQ(load_u32(rdram, unit + 0x30), keeps_clip);
    EXPECT_EQ(load_u32(rdram, unit + 0x38), 0x80000300u) << "bits 0 and 1 cleared, posture 3";
    for (uint32_t word : {0x04u, 0x08u, 0x0Cu, 0x10u, 0x88u, 0x98u}) {
        EXPECT_EQ(load_u32(rdram, record() + word), 0u) << word;
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(load_f32(rdram, record() + 0x14 + 4 * axis), unit_position[axis]);
    }
    EXPECT_EQ(load_f32(rdram, record() + 0x2C), unit_position[0] - unit_constants.standing_half_width)
        << "box recomputed";
    EXPECT_EQ(bytes(bone_block, 1344), std::vector<uint8_t>(1344, 0xA5));
    // A routine of 0 is allowed.
    call(func_80056C58, {unit, to_run, 0});
    // The unit already has a routine from the first rebind, so 0 must be stored over it rather
    // than be taken as a request to keep it.
    EXPECT_EQ(load_u32(rdram, unit + 0x54), 0u);
    EXPECT_EQ(load_u16(rdram, record()), run_model);
}

// The link record packs a row and a column for each mode. The switch looks them up in a table of
// 20-byte rows, stores the routine found there in the unit, and records the mode, row and column
// in the top ten bits of word 0.
TEST_F(AnimationBinding, TheModeSwitchTakesTheRoutineOfItsModesCell) {
    constexpr uint32_t link = 0x801609A8 + 160 * 4;
    constexpr uint32_t kind_params = 0x800AF528;
    store_u32(rdram, unit + 0x5C, link);
    for (uint32_t row = 0; row < 16; ++row) {
        for (uint32_t column = 0; column < 5; ++column) {
            // Each cell holds a different value that spells out its place: row 3, column 1 holds
            // 0x80070301. A wrong routine therefore shows which cell was read.
            store_u32(rdram, kind_params + 20 * row + 4 * column, 0x80070000 + 0x100 * row + column);
        }
    }
    // Word 0: bits 18-21 = 3, 14-17 = 1, 10-13 = 2, 6-9 = 4, 2-5 = 5 and bits 0-1 set; word 4:
    // bits 28-31 = 2.
    const uint32_t word0 = 3u << 18 | 1u << 14 | 2u << 10 | 4u << 6 | 5u << 2 | 3u;
    struct Case {
        uint32_t mode;
        uint32_t row, column;
    };
    // Mode 0 takes its row and column from bits 18-21 and 14-17, mode 1 from bits 10-13 and 6-9.
    // Mode 2 takes its row from bits 2-5 but its column from the top of word 4. Mode 3 uses row 0,
    // column 0.
    for (Case c : {Case{0, 3, 1}, Case{1, 2, 4}, Case{2, 5, 2}, Case{3, 0, 0}}) {
        SCOPED_TRACE(c.mode);
        store_u32(rdram, link, word0 | 0xFFC00000);  // old mode, row and column bits set
        store_u32(rdram, link + 4, 2u << 28 | 0x1234);
        call(func_80056E28, {unit, c.mode});
        EXPECT_EQ(load_u32(rdram, unit + 0x54), 0x80070000 + 0x100 * c.row + c.column);
        // The mode goes to bits 30-31, the row to 26-29 and the column to 22-25, with the lower 22
        // bits kept. For mode 1 that is 0x49000000 over 0x000C4917. The old bits were all ones, so
        // they must be cleared before the new ones are set.
        EXPECT_EQ(load_u32(rdram, link), c.mode << 30 | c.row << 26 | c.column << 22 | word0);
        EXPECT_EQ(load_u32(rdram, link + 4), 2u << 28 | 0x1234);
    }
}

TEST_F(AnimationBinding, AUnitWithoutALinkRecordKeepsItsRoutineOnAModeSwitch) {
    // The game's code would write at address 0; here nothing changes.
    store_u32(rdram, unit + 0x5C, 0);
    store_u32(rdram, unit + 0x54, 0x80061234);
    call(func_80056E28, {unit, 1});
    EXPECT_EQ(load_u32(rdram, unit + 0x54), 0x80061234u);
}

// The effect is expected in each case, but rumble and shake need a player's unit whose new state
// is neither 26 nor 27. The player number in the flags leads to a player object, and that to its
// input, with the port, and to its view.
TEST_F(AnimationBinding, Animation135SpawnsItsEffectAndShakesOnlyALivingPlayersView) {
    // The port, 2, differs from the player number, 1, so using one in place of the other would
    // miss the word checked below.
    constexpr uint32_t player = 0x80540000, input = 0x80540100, view = 0x80540200, port = 2;
    constexpr uint32_t script = rumble_scripts + 12;
    store_u8(rdram, rumble_enabled, 1);
    store_u32(rdram, rumble_port_mask, 0xFFFFFFFF);
    store_u32(rdram, rumble_effect_table, rumble_scripts + 0x100);
    store_u32(rdram, rumble_scripts + 0x100 + 4, script);  // effect 1
    store_u32(rdram, script + 8, 5);
    store_u32(rdram, player_objects + 4 * 1, player);
    store_u32(rdram, player + 0x1C, input);
    store_u32(rdram, player + 0x20, view);
    store_u32(rdram, input + 0x24, port);
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t new_state;
        bool shakes;
    };
    const Case cases[] = {
        {"computer unit", 0x10000000, 50, false},
        {"player 1's unit", 0x80000000 | 1u << 29, 50, true},
        {"player 1's unit dying", 0x80000000 | 1u << 29, 26, false},
        {"player 1's unit dead", 0x80000000 | 1u << 29, 27, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the unit would already have animation 135 after the first case, and
        // the setter would do nothing.
        store_u32(rdram, unit + 0x30, 6);
        store_u32(rdram, unit + 0x38, c.flags);
        // The state tested is the one the new animation brings, so it is changed in the definition
        // and not in the unit.
        set_state_of(shaken, c.new_state);
        // Cleared for each case, so that the cases without a shake do not read what an earlier one
        // left.
        store_u32(rdram, rumble_port_steps + 8 * port, 0);
        store_u32(rdram, view + 0xB8, 0);
        call(func_80056960, {unit, shaken});
        uint32_t effect = created_effect();
        ASSERT_NE(effect, 0u);
        EXPECT_EQ(load_u8(rdram, effect + 0x65), 27u);
        EXPECT_EQ(load_f32(rdram, effect + 0x24), unit_position[0]);
        // Only the height is raised: 50 + 12.5 gives 62.5, which a float holds exactly, so
        // comparing for equality is sound.
        EXPECT_EQ(load_f32(rdram, effect + 0x28), static_cast<float>(unit_position[1] + effect_height));
        EXPECT_EQ(load_f32(rdram, effect + 0x2C), unit_position[2]);
        EXPECT_EQ(load_u32(rdram, rumble_port_steps + 8 * port), c.shakes ? script : 0u) << "rumble effect 1";
        EXPECT_EQ(load_u32(rdram, view + 0xB8), c.shakes ? 10u : 0u);
        // The effect is freed for the next case.
        store_u16(rdram, new_list_a, 0xFFFF);
    }
}

// Types 2 and 8 give up a playing loop, and type 2 also starts sound 85. Type 3 keeps its loop,
// and a handle of 0 means there is nothing to stop.
TEST_F(AnimationBinding, AnAnimationChangeStopsTheWeaponsLoopingSound) {
    constexpr uint32_t handle = 0x00C0FFEE;
    struct Case {
        const char* name;
        uint32_t weapon_type;
        uint32_t loop_handle;
        bool holds;
        std::vector<uint32_t> sounds;
        bool stopped;
    };
    const Case cases[] = {
        {"type 2 playing", 2, handle, true, {85}, true}, {"type 2 silent", 2, 0, true, {}, false},
        {"type 8 playing", 8, handle, true, {}, true},   {"type 3 playing", 3, handle, true, {}, false},
        {"no weapon", 2, handle, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sounds are read from the whole log, so it is emptied to leave only those of this case.
        log.clear();
        // With the list empty, a new delayed stop lands in the first entry, which is the one
        // checked at the end.
        recomp::fill_console(rdram, delayed_stops, 0, 8 * 16);
        store_u32(rdram, unit + 0x30, 6);
        // The unit's own type is 1 throughout, so the differences between cases come from the type
        // in the weapon object.
        give_weapon(1, c.weapon_type, c.loop_handle);
        if (!c.holds) {
            store_u32(rdram, unit + 0x50, 0);
        }
        call(func_80056960, {unit, keeps_clip});
        EXPECT_EQ(sounds(), c.sounds);
        // The handle leaves the weapon when it is passed to the delayed stop. In the case without
        // a weapon the object keeps it, because the unit no longer points there.
        EXPECT_EQ(load_u32(rdram, weapon + 0x4C), c.stopped ? 0u : c.loop_handle);
        EXPECT_EQ(load_u32(rdram, delayed_stops), c.stopped ? handle : 0u) << "the handle's delayed stop";
    }
}

}  // namespace

}  // namespace animation_binding_test
