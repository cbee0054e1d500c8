// The action step, weapon cycle, give-and-equip and door use of a player's unit over the real
// object pool, weapon objects, fire gate, poses, ammunition reserves, sound layer and cone test:
// the trigger state from the fire bits, the switch bit's next and previous weapon outside the
// eyes camera, the raise in the eyes camera, the scope's zoom with its click, the cycle's walk
// over owned types with and without reserves, and which doors a unit can use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "music_player_watch.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"
#include "unit_builders.h"

namespace player_actions_test {

namespace {

using namespace generated_test;
using namespace recomp;

// The game's words and tables.
constexpr uint32_t level_clock = 0x80141CAC;
// The zoom step is this value times the zoom rate, so the 2.0 planted by SetUp makes 1.5 per tick
// a step of 3.
constexpr uint32_t frame_elapsed = 0x80141CB0;
// The first word here points to player 0's record, which in turn holds the control at +0x1C and
// the camera at +0x20. The unit sits in slot 0, so SetUp fills this first entry alone.
constexpr uint32_t player_objects = 0x801643D0;
// A table of descriptor pointers, four bytes per weapon type and indexed by the type itself: type
// 2 is read at +8. Entry 0 stays unwritten, as the tests start at type 1.
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t weapon_fire_routines = 0x800B0C38;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t full_volume_factor = 0x80095FD8;
constexpr uint32_t door_list_word = 0x801014EC;
// Floats of the routines' data.
constexpr uint32_t narrowest_zoom = 0x8009A0EC;
constexpr uint32_t zoom_rate = 0x800AF5C8;
constexpr uint32_t widest_zoom = 0x800AF5CC;
constexpr uint32_t door_reach = 0x8009A0F0;
constexpr uint32_t zero_distance_substitute = 0x80099E18;

// Test data.
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t descriptors = 0x80500000;  // 0x60 bytes per type
constexpr uint32_t unit = 0x80510000;
constexpr uint32_t player = 0x80510200;
constexpr uint32_t control = 0x80510300;
constexpr uint32_t camera = 0x80511000;
constexpr uint32_t animations = 0x80520000;
constexpr uint32_t doors = 0x80530000;
constexpr uint32_t fire_routine = test_routine_base + 0x200;

namespace unit_field {
// The owned field is a 16-bit mask with bit n standing for type n, so types 16 and up have no bit
// in it. The weapon field holds the address of a weapon object, or 0 for none.
constexpr uint32_t animation = 0x30, state = 0x34, flags = 0x38, posture = 0x3A, heading = 0x3C, weapon_type = 0x4C,
                   weapon = 0x50, owned = 0x86;
}
namespace weapon_field {
// The flags word packs several values: bits 22-23 are the trigger state, bits 24-31 a copy of the
// posture. Tests that store the whole word set both at once.
constexpr uint32_t kind = 0x08, type = 0x38, magazine = 0x3C, loop_sound = 0x4C, flags = 0x50, owner = 0x5C;
}
namespace control_field {
// Three 16-bit words with the same bit layout. In these tests 0x10 is fire, 0x20 jump, 0x40
// switch, 0x01 zoom in and 0x02 zoom out.
constexpr uint32_t pressed = 0x06, released = 0x08, held = 0x0A;
}
constexpr uint32_t camera_mode = 0x64, camera_zoom = 0xBC;
constexpr uint32_t eyes_camera = 4;
constexpr uint32_t player_steered = 0x80000000;
// 76 is 0x4C, which is the last word write_doors fills (+0x48) plus its four bytes, so records lie
// back to back.
constexpr uint32_t door_size = 76;

// Unit state 8 makes the poses visible: the raise pose sets animation 53, the hold pose 51.
constexpr uint32_t pose_state = 8;
constexpr uint32_t raised_animation = 53, held_animation = 51, start_animation = 6, door_animation = 7;

// The fire routine's calls, "fire <weapon> trigger <state>".
CallLog* fire_log = nullptr;
// Reads the trigger bits at the moment of the call, so a logged line shows the state the fire gate
// passed on, not the one left after the step. A flags word of 0x00400000 is logged as trigger 1.
// It needs fire_log to be set.
void log_fire(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    fire_log->note("fire " + hex(weapon) + " trigger " + std::to_string((load_u32(rdram, weapon + 0x50) >> 22) & 3));
}

// Holds one armed-unit scene in emulated memory. A test calls arm, then press and step (or a
// routine directly), and reads the result back from memory and from the log.
class PlayerActions : public test_support::ConsoleTest {
protected:
    // Tests call this again for each table case without a TearDown between, so it must work on top
    // of an earlier setup. Whatever a case changed and a later one depends on has to be written
    // here or by the test itself.
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({{fire_routine, log_fire}});
        log.reset();  // one stand-in set at a time: the old log goes first
        log = std::make_unique<CallLog>();
        fire_log = log.get();
        math_data::plant(rdram);
        trigonometry_data::plant(rdram);
        // Every distance estimate weighs its smaller part alike.
        for (uint32_t pair = 0; pair < math_data::weight_pairs; ++pair) {
            store_f32(rdram, math_data::weight_pair_address(pair), 0.5f);
            store_f32(rdram, math_data::weight_pair_address(pair) + 4, 0.5f);
        }
        store_f32(rdram, zero_distance_substitute, 1.0f);
        units::preset_unit_constants(rdram);
        units::plant_animations(rdram, animations, {start_animation, door_animation, held_animation, raised_animation},
                                pose_state);
        // The pool's address has to be in memory before the routine on the next line runs, and
        // both come before any weapon object is made.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC, {});
        // The watch writes into the current log, so it is planted after the log has been created,
        // and again on each SetUp.
        plant_watched_music_player(*log, rdram, &ctx);
        store_f64(rdram, full_volume_factor, 1.0);
        // With a last shot at time 0, 1000 is the time that has passed, which is what the shooter
        // interval test measures against.
        store_u32(rdram, level_clock, 1000);
        store_f32(rdram, frame_elapsed, 2.0f);
        // Offset 4 is entry 1 of the table, matching the fire type 1 that each descriptor gets
        // below.
        store_u32(rdram, weapon_fire_routines + 4, fire_routine);
        // Covers every type the weapon cycle can walk through, including 16 to 21, which cannot be
        // owned through the mask.
        for (uint32_t type = 1; type <= 21; ++type) {
            uint32_t d = descriptors + 0x60 * type;
            store_u32(rdram, weapon_descriptors + 4 * type, d);
            store_u32(rdram, d + 0x08, 1);    // fire type 1: the logging routine
            store_u16(rdram, d + 0x50, 100);  // the reserve's maximum
        }
        // Slot 0 ties the unit to player 0, whose reserves, control and camera are planted below.
        // The player_steered flag matters too: without it the scope and the weapon change do
        // nothing.
        units::write_unit(rdram, {.address = unit,
                                  .slot = 0,
                                  .position = {10.0f, 0.0f, 20.0f},
                                  .animation = start_animation,
                                  .flags = player_steered});
        // Written after write_unit, so that the unit ends in the state for which plant_animations
        // prepared the raise and hold poses.
        store_u32(rdram, unit + unit_field::state, pose_state);
        store_u32(rdram, player_objects, player);
        store_u32(rdram, player + 0x1C, control);
        store_u32(rdram, player + 0x20, camera);
        // The limits and the rate are round numbers that floats hold exactly, which lets the zoom
        // test compare results with plain equality.
        store_f32(rdram, narrowest_zoom, 20.0f);
        store_f32(rdram, widest_zoom, 60.0f);
        store_f32(rdram, zoom_rate, 1.5f);
        store_f32(rdram, door_reach, 100.0f);
    }
    void TearDown() override {
        // The global is cleared before the log it points to is freed, so it never dangles.
        fire_log = nullptr;
        log.reset();
        ConsoleTest::TearDown();
    }

    // The unit owns `owned` (types), holds a new weapon object of `type`, and player 0 has
    // `reserves` of each type (index = type).
    void arm(uint32_t type, std::vector<uint32_t> owned, std::vector<uint16_t> reserves = {}) {
        // Types above 15 fall out in the cast to 16 bits. For example, {2, 4, 7} gives 4 + 16 +
        // 128 = 0x94, while a type 18 would add nothing.
        uint16_t mask = 0;
        for (uint32_t t : owned) {
            mask = static_cast<uint16_t>(mask | (1u << t));
        }
        store_u16(rdram, unit + unit_field::owned, mask);
        store_u32(rdram, unit + unit_field::weapon_type, type);
        // The weapon is a real object made by the game's routine, not a hand-written record, so
        // its address can be compared later to tell whether a new one was equipped.
        store_u32(rdram, unit + unit_field::weapon, call(func_8006B91C, {unit, 0, type, 1}));
        // Entries past the end of the list are not written, so a short list leaves the higher
        // types' reserves as they were.
        for (uint32_t t = 0; t < reserves.size(); ++t) {
            store_u16(rdram, player + 0x4C + 2 * t, reserves[t]);
        }
        // Making the weapon may log calls of its own. Clearing here means a test sees just what
        // its action caused.
        log->clear();
    }
    // Writes all three words each time, so bits left out of a call are cleared and nothing lingers
    // from an earlier press.
    void press(uint16_t pressed, uint16_t held = 0, uint16_t released = 0) {
        store_u16(rdram, control + control_field::pressed, pressed);
        store_u16(rdram, control + control_field::held, held);
        store_u16(rdram, control + control_field::released, released);
    }
    void step() {
        call(func_8005A7AC, {unit, control});
    }
    uint32_t weapon() const {
        return load_u32(rdram, unit + unit_field::weapon);
    }
    uint32_t weapon_type() const {
        return load_u32(rdram, unit + unit_field::weapon_type);
    }
    uint32_t trigger() const {
        return (load_u32(rdram, weapon() + weapon_field::flags) >> 22) & 3;
    }
    // The state must be 0 to 3, because it is not masked before the shift and a larger value would
    // spill into bit 24, the posture copy. State 2 becomes 0x00800000.
    void set_trigger(uint32_t state) {
        uint32_t flags = load_u32(rdram, weapon() + weapon_field::flags) & ~0x00C00000u;
        store_u32(rdram, weapon() + weapon_field::flags, flags | state << 22);
    }
    // Reserves are 16-bit counts indexed by type, so type 7 lies 14 bytes after the first, at
    // player + 0x5A.
    uint16_t reserve(uint32_t type) const {
        return load_u16(rdram, player + 0x4C + 2 * type);
    }
    std::vector<uint32_t> sounds() const {
        return effects_started(log->lines());
    }
    // Keeps the lines that begin with "fire ", in call order, because the same log also receives
    // the sound layer's calls.
    std::vector<std::string> fires() const {
        std::vector<std::string> found;
        for (const std::string& line : log->lines()) {
            if (line.rfind("fire ", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::unique_ptr<CallLog> log;
};

// --- the action step ------------------------------------------------------------------------------

TEST_F(PlayerActions, TheTriggerStateFollowsTheFireBitOnlyWhileTheSwitchBitIsUp) {
    struct Case {
        const char* name;
        uint16_t pressed, held, released;
        uint32_t trigger;  // from 2 before the step
    };
    const Case cases[] = {
        {"fire pressed", 0x10, 0x10, 0, 1},
        {"fire held", 0, 0x10, 0, 2},
        {"fire released", 0, 0, 0x10, 3},
        {"pressed wins over released", 0x10, 0, 0x10, 1},
        {"nothing: unchanged", 0, 0, 0, 2},
        {"fire and switch pressed together", 0x50, 0, 0, 2},
        {"fire pressed with the switch held", 0x10, 0x40, 0, 2},
        {"fire released with the switch held", 0, 0x40, 0x10, 2},
        {"other bits only", 0x0C, 0x0C, 0x0C, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        arm(2, {2});
        // Starting from 2 makes an unchanged state tell itself apart from both written ones, 1 for
        // pressed and 3 for released.
        set_trigger(2);
        press(c.pressed, c.held, c.released);
        step();
        EXPECT_EQ(trigger(), c.trigger);
        // The fire gate runs after the trigger state is set, as the player's shooter class.
        EXPECT_EQ(fires(), std::vector<std::string>{"fire " + hex(weapon()) + " trigger " + std::to_string(c.trigger)});
    }
}

TEST_F(PlayerActions, TheFireGateUsesThePlayersShooterInterval) {
    arm(2, {2});
    uint32_t d = descriptors + 0x60 * 2;
    // Class 0's interval of 0 would let the shot through, so the empty log after the first step
    // shows that class 3's interval was the one used.
    store_u32(rdram, d + 0x24, 0);         // class 0
    store_u32(rdram, d + 0x30, 5000);      // class 3: longer than the clock has run
    store_u32(rdram, weapon() + 0x48, 0);  // the last shot
    step();
    EXPECT_TRUE(fires().empty());
    // The interval now equals the time passed, 1000 - 0, so this also pins the boundary: a shot is
    // allowed at exactly the interval.
    store_u32(rdram, d + 0x30, 1000);
    step();
    EXPECT_EQ(fires().size(), 1u);
}

TEST_F(PlayerActions, TheSwitchBitChangesWeaponsOnlyOutsideTheEyesCamera) {
    struct Case {
        const char* name;
        uint16_t pressed, held;
        uint32_t camera_mode;
        uint32_t type;  // from type 4 of owned 2, 4 and 7
    };
    const Case cases[] = {
        {"switch pressed: next", 0x40, 0x40, 0, 7},
        {"switch pressed with jump", 0x60, 0x60, 0, 4},
        {"switch pressed with fire held", 0x40, 0x50, 0, 4},
        {"fire pressed with the switch held: previous", 0x10, 0x50, 0, 2},
        {"fire and switch pressed together while held: previous", 0x50, 0x50, 0, 2},
        {"fire and jump pressed with the switch held", 0x30, 0x70, 0, 4},
        {"switch held alone", 0, 0x40, 0, 4},
        {"eyes camera: no next", 0x40, 0x40, eyes_camera, 4},
        {"eyes camera: no previous", 0x10, 0x50, eyes_camera, 4},
        {"another camera mode", 0x40, 0x40, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Type 4 lies between two other owned types with reserves, so next (7), previous (2) and
        // no change (4) all give different results.
        arm(4, {2, 4, 7}, {0, 0, 9, 0, 9, 0, 0, 9});
        uint32_t held_weapon = weapon();
        // Set after arm and before the step, since the camera mode decides whether the switch bit
        // is obeyed. Mode 5 in the table shows that the eyes camera alone blocks it, not every
        // nonzero mode.
        store_u32(rdram, camera + camera_mode, c.camera_mode);
        press(c.pressed, c.held);
        step();
        EXPECT_EQ(weapon_type(), c.type);
        if (c.type != 4) {
            EXPECT_NE(weapon(), held_weapon);
            EXPECT_EQ(load_u32(rdram, weapon() + weapon_field::type), c.type);
        }
    }
}

TEST_F(PlayerActions, AWeaponChangePutsTheWeaponInItsHoldPoseFirst) {
    arm(4, {2, 4, 7}, {0, 0, 9, 0, 9, 0, 0, 9});
    // With this posture a change of weapon must first run the hold pose, which shows as animation
    // 51 in place of the starting 6.
    store_u8(rdram, unit + unit_field::posture, 0x04);
    press(0x40, 0x40);
    step();
    EXPECT_EQ(weapon_type(), 7u);
    EXPECT_EQ(load_u32(rdram, unit + unit_field::animation), held_animation);

    // Without a change asked for, no hold pose.
    SetUp();
    arm(4, {2, 4, 7}, {0, 0, 9, 0, 9, 0, 0, 9});
    store_u8(rdram, unit + unit_field::posture, 0x04);
    // Fire without the switch bit asks for no change, so the same posture must leave the animation
    // alone.
    press(0x10, 0x10);
    step();
    EXPECT_EQ(load_u32(rdram, unit + unit_field::animation), start_animation);
}

TEST_F(PlayerActions, WithoutAWeaponObjectOnlyTheSwitchRunsAndItNeverChangesTheType) {
    // The fields are written by hand because arm would make a weapon object. Here the weapon word
    // stays 0, while the owned types and reserves would otherwise allow a change.
    store_u16(rdram, unit + unit_field::owned, (1u << 2) | (1u << 4) | (1u << 7));
    store_u32(rdram, unit + unit_field::weapon_type, 4);
    for (uint32_t t : {2u, 4u, 7u}) {
        store_u16(rdram, player + 0x4C + 2 * t, 9);
    }
    struct Case {
        const char* name;
        uint16_t pressed, held;
        std::vector<uint32_t> sounds;
    };
    // From type 4 the walk passes the two other owned types, 7 and 2, before it returns to 4. That
    // makes two clicks in either direction.
    const Case cases[] = {
        {"next: each other owned type clicks", 0x40, 0x40, {21, 21}},
        {"previous", 0x10, 0x50, {21, 21}},
        {"fire only", 0x10, 0x10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This loop does not run SetUp again, so the log and the planted sounds are cleared by
        // hand to keep one case's clicks out of the next.
        log->clear();
        end_planted_sounds(rdram);
        press(c.pressed, c.held);
        step();
        EXPECT_EQ(sounds(), c.sounds);
        EXPECT_EQ(weapon_type(), 4u);
        EXPECT_EQ(weapon(), 0u);
        EXPECT_TRUE(fires().empty());
    }
}

TEST_F(PlayerActions, TheEyesCameraRaisesTheWeaponsHeldUpToTheEye) {
    struct Case {
        uint32_t type;
        uint32_t posture_copy;  // the weapon's bits 24-31
        bool raised;
    };
    std::vector<Case> cases;
    for (uint32_t type = 1; type <= 14; ++type) {
        // Leaves types 1 to 5, 7, 8 and 13 as the raised ones. The types from 9 to 12, with 6 and
        // 14, stay as they are.
        bool raised = type != 6 && (type < 9 || type > 12) && type != 14;
        cases.push_back({type, 0, raised});
    }
    cases.push_back({3, 0x01, false});  // steady
    cases.push_back({3, 0x04, false});  // raised already
    cases.push_back({3, 0x02, true});
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " posture " + std::to_string(c.posture_copy));
        SetUp();
        arm(c.type, {c.type});
        store_u32(rdram, camera + camera_mode, eyes_camera);
        store_f32(rdram, camera + camera_zoom, 40.0f);
        // Sets bits 20 and 21 beforehand so that their clearing can be seen: the raise clears
        // both, and a case with no raise must leave at least one standing. A posture of 0x04 lands
        // at 0x04000000.
        store_u32(rdram, weapon() + weapon_field::flags, c.posture_copy << 24 | 0x00300000);
        step();
        EXPECT_EQ(load_u32(rdram, unit + unit_field::animation), c.raised ? raised_animation : start_animation);
        EXPECT_EQ((load_u32(rdram, weapon() + weapon_field::flags) & 0x00300000) == 0, c.raised);
    }
    // Outside the eyes camera nothing is raised.
    SetUp();
    arm(3, {3});
    step();
    EXPECT_EQ(load_u32(rdram, unit + unit_field::animation), start_animation);
}

TEST_F(PlayerActions, TheScopeZoomsWithinItsLimitsAndClicksWhenThereIsRoom) {
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t mode;
        bool steered;
        float zoom;
        uint16_t pressed, held;
        float zoomed;
        bool click;
    };
    // Limits 20 and 60, 1.5 per tick, 2 ticks this frame: a step of 3.
    const Case cases[] = {
        {"zoom in pressed", 3, eyes_camera, true, 40.0f, 0x01, 0x01, 37.0f, true},
        {"zoom in held", 3, eyes_camera, true, 40.0f, 0, 0x01, 37.0f, false},
        {"zoom in stops at the narrowest", 3, eyes_camera, true, 21.0f, 0, 0x01, 20.0f, false},
        {"zoom in pressed at the narrowest: no click", 3, eyes_camera, true, 20.0f, 0x01, 0x01, 20.0f, false},
        {"zoom out pressed", 21, eyes_camera, true, 40.0f, 0x02, 0x02, 43.0f, true},
        {"zoom out stops at the widest", 21, eyes_camera, true, 59.0f, 0, 0x02, 60.0f, false},
        {"zoom out pressed at the widest: no click", 21, eyes_camera, true, 60.0f, 0x02, 0x02, 60.0f, false},
        {"both held cancel", 3, eyes_camera, true, 40.0f, 0, 0x03, 40.0f, false},
        {"zoom in pressed above the widest clicks", 3, eyes_camera, true, 70.0f, 0x01, 0, 70.0f, true},
        {"another weapon type", 4, eyes_camera, true, 40.0f, 0x01, 0x01, 40.0f, false},
        {"another camera", 3, 0, true, 40.0f, 0x01, 0x01, 40.0f, false},
        {"a unit no player steers", 3, eyes_camera, false, 40.0f, 0x01, 0x01, 40.0f, false},
    };
    // The held bit moves the zoom and the pressed bit makes the click. At 70 with zoom in pressed
    // but not held, there is room above 20, so it clicks, yet the zoom stays at 70 and is not
    // pulled down to the limit of 60. From 21, a step of 3 would give 18 and stops at 20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        arm(c.type, {c.type});
        if (!c.steered) {
            store_u32(rdram, unit + unit_field::flags, 0);
        }
        store_u32(rdram, camera + camera_mode, c.mode);
        store_f32(rdram, camera + camera_zoom, c.zoom);
        store_u32(rdram, weapon() + weapon_field::flags, 0x04000000);  // raised: no raise pose
        press(c.pressed, c.held);
        step();
        EXPECT_EQ(load_f32(rdram, camera + camera_zoom), c.zoomed);
        EXPECT_EQ(sounds(), c.click ? std::vector<uint32_t>{29} : std::vector<uint32_t>{});
    }
}

// --- the weapon cycle -----------------------------------------------------------------------------

TEST_F(PlayerActions, TheCycleEquipsTheNextOwnedTypeWithAReserveAndReturnsTheMagazine) {
    // Owned 2 (in hand, 6 rounds), 4 (no reserve) and 7 (reserve 9); reserve of 2 is 90.
    arm(2, {2, 4, 7}, {0, 0, 90, 0, 0, 0, 0, 9});
    uint32_t old_weapon = weapon();
    // A known magazine makes the return countable: 90 in reserve plus 6 gives 96, still under the
    // maximum of 100.
    store_u32(rdram, old_weapon + weapon_field::magazine, 6);
    call(func_8005AB78, {unit, 1});
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{21, 21})) << "type 4 without reserve clicks and is passed";
    EXPECT_EQ(weapon_type(), 7u);
    ASSERT_NE(weapon(), 0u);
    EXPECT_NE(weapon(), old_weapon);
    EXPECT_EQ(load_u32(rdram, weapon() + weapon_field::kind), 3u);
    EXPECT_EQ(load_u32(rdram, weapon() + weapon_field::type), 7u);
    EXPECT_EQ(load_u32(rdram, weapon() + weapon_field::owner), unit);
    EXPECT_EQ(reserve(2), 96u) << "the magazine goes back to the type in hand";
    EXPECT_EQ(reserve(7), 9u);

    // Backward from 7: 4 has none, 2 has; the reserve of 7 is capped at its maximum of 100.
    store_u16(rdram, player + 0x4C + 2 * 7, 98);
    // 98 + 5 would be 103, so the return is cut to the descriptor's maximum of 100.
    store_u32(rdram, weapon() + weapon_field::magazine, 5);
    log->clear();
    // The direction is signed but arguments travel as 32-bit words, so backward is passed as
    // 0xFFFFFFFF.
    call(func_8005AB78, {unit, static_cast<uint32_t>(-1)});
    EXPECT_EQ(weapon_type(), 2u);
    EXPECT_EQ(reserve(7), 100u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{21, 21}));
}

TEST_F(PlayerActions, TheCycleWrapsPastTypes16To21AndStopsBackAtTheTypeInHand) {
    struct Case {
        const char* name;
        uint32_t in_hand;
        std::vector<uint32_t> owned;
        int32_t direction;
        uint32_t type;  // afterwards
        size_t sounds;
    };
    // The types in hand beyond 15 have no owned bit, yet the walk still starts from them: from 17
    // it goes on to 21, wraps to 1 and stops at 2 with one click. Types that are not owned make no
    // sound.
    const Case cases[] = {
        {"only the type in hand: every slot examined, nothing happens", 5, {5}, 1, 5, 0},
        {"the same backward", 5, {5}, -1, 5, 0},
        {"15 forward wraps over 16..21 to 1", 15, {1, 15}, 1, 1, 1},
        {"1 backward wraps over 21..16 to 15", 1, {1, 15}, -1, 15, 1},
        {"from type 17 forward", 17, {2}, 1, 2, 1},
        {"from type 21 forward", 21, {2}, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Gives types 0 to 15 a reserve of 9 each, so ownership alone decides where the walk
        // stops.
        std::vector<uint16_t> reserves(16, 9);
        arm(c.in_hand, c.owned, reserves);
        call(func_8005AB78, {unit, static_cast<uint32_t>(c.direction)});
        EXPECT_EQ(weapon_type(), c.type);
        EXPECT_EQ(sounds().size(), c.sounds);
    }
}

TEST_F(PlayerActions, TheCycleDoesNothingForATriggerJustPressedOrAPostureCopy) {
    struct Case {
        const char* name;
        uint32_t flags;  // the weapon's word +0x50
        bool cycles;
    };
    // Of the trigger states tried, 1 blocks the cycle while 2 and 3 let it run. The posture bits
    // block it with the trigger at 0. A blocked cycle makes no click either, so it ends before
    // looking at any type.
    const Case cases[] = {
        {"trigger pressed", 1u << 22, false},     {"posture copy 0x02", 0x02000000, false},
        {"posture copy 0x80", 0x80000000, false}, {"trigger held", 2u << 22, true},
        {"trigger released", 3u << 22, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        arm(2, {2, 7}, {0, 0, 9, 0, 0, 0, 0, 9});
        store_u32(rdram, weapon() + weapon_field::flags, c.flags);
        store_u32(rdram, weapon() + weapon_field::loop_sound, 0x77);
        call(func_8005AB78, {unit, 1});
        EXPECT_EQ(weapon_type(), c.cycles ? 7u : 2u);
        EXPECT_EQ(sounds().empty(), !c.cycles);
    }
}

TEST_F(PlayerActions, TheCycleStopsTheHeldWeaponsLoopWithAFade) {
    // Type 2 is the only one owned, so the cycle finds nothing to equip and the same weapon object
    // can be checked afterwards. The loop is stopped even though no change follows.
    arm(2, {2});
    uint32_t handle = 0x1234;
    keep_playing(rdram, 4, handle);
    // The weapon must carry the same handle as the sounding channel, as the expected stop line
    // names that handle.
    store_u32(rdram, weapon() + weapon_field::loop_sound, handle);
    log->clear();  // the watch takes the sounding channel as it is now
    call(func_8005AB78, {unit, 1});
    EXPECT_EQ(load_u32(rdram, weapon() + weapon_field::loop_sound), 0u);
    std::vector<std::string> stops;
    for (const std::string& line : log->lines()) {
        if (line.rfind("stop ", 0) == 0) {
            stops.push_back(line);
        }
    }
    EXPECT_EQ(stops, std::vector<std::string>{"stop " + hex(handle) + " fade " + hex(15)});
}

TEST_F(PlayerActions, AUnitNoPlayerSteersNeverChangesWeaponByCycling) {
    arm(2, {2, 4, 7}, {0, 0, 9, 0, 9, 0, 0, 9});
    // Types 4 and 7 have reserves, so the cleared flag is the one thing that can keep type 2 in
    // hand.
    store_u32(rdram, unit + unit_field::flags, 0);
    call(func_8005AB78, {unit, 1});
    EXPECT_EQ(weapon_type(), 2u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{21, 21})) << "every owned type is still examined";
    EXPECT_EQ(reserve(2), 9u);
}

// --- give and equip ---------------------------------------------------------------------------------

TEST_F(PlayerActions, GivingAWeaponOwnsItAndEquipsItUnlessItIsInHand) {
    struct Case {
        const char* name;
        uint32_t given;
        uint16_t owned;  // afterwards, from 1 << 3
        bool new_weapon;
    };
    // Type 18 is equipped although the 16-bit mask cannot record it, so the mask stays at 1 << 3.
    // For type 5 it becomes 8 + 32 = 0x28.
    const Case cases[] = {
        {"the type in hand: only the owned bit", 3, 1u << 3, false},
        {"another type", 5, (1u << 3) | (1u << 5), true},
        {"a type without an owned bit", 18, 1u << 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        arm(3, {3});
        uint32_t held_weapon = weapon();
        call(func_8005AD3C, {unit, c.given});
        EXPECT_EQ(load_u16(rdram, unit + unit_field::owned), c.owned);
        EXPECT_EQ(weapon_type(), c.given);
        EXPECT_EQ(weapon() != held_weapon, c.new_weapon);
        EXPECT_EQ(load_u32(rdram, weapon() + weapon_field::type), c.given);
    }
}

// --- doors ---------------------------------------------------------------------------------------------

struct Door {
    float x, z;
    uint16_t heading;
    // Nonzero by default, so a test that names just a position and a heading gets a door that can
    // be used. A 0 takes the door out of use.
    uint32_t placed = 1;
    // Kept in the top five bits of the door's word at +0x08. 0 is idle, and a used door is left in
    // state 3.
    uint32_t state = 0;
};

// Adds a door list to the player scene. Doors are placed relative to the unit's fixed position and
// heading, and no weapon is needed.
class DoorUse : public PlayerActions {
protected:
    void write_doors(const std::vector<Door>& list) {
        store_u32(rdram, door_list_word, doors);
        for (uint32_t i = 0; i < list.size(); ++i) {
            uint32_t d = door(i);
            store_u32(rdram, d + 0x00, 1);
            // The low bits are a recognisable filler that shows whether the routine keeps what it
            // should not touch. State 3 with the filler reads 0x18ABCDEF, with bit 26 clear.
            store_u32(rdram, d + 0x08, list[i].state << 27 | 0x00ABCDEF);
            store_f32(rdram, d + 0x0C, list[i].x);
            store_f32(rdram, d + 0x10, 0.0f);
            store_f32(rdram, d + 0x14, list[i].z);
            store_u16(rdram, d + 0x24, list[i].heading);
            store_u32(rdram, d + 0x48, list[i].placed);
        }
        // A zero first word ends the list, where real records hold 1. An empty list is therefore
        // this single word at the start.
        store_u32(rdram, door(static_cast<uint32_t>(list.size())), 0);
    }
    static uint32_t door(uint32_t i) {
        return doors + door_size * i;
    }
    // A point `distance` ahead of the unit at (10, 20) facing `heading` (0 faces -z).
    static Door ahead(uint16_t heading, float distance, uint16_t door_heading) {
        // A full turn is 65536 units. Heading 0x4000 is a quarter turn, so 30 ahead of the unit is
        // about (40, 20).
        double a = heading * 2.0 * std::numbers::pi / 65536.0;
        return {static_cast<float>(10.0 + std::sin(a) * distance), static_cast<float>(20.0 - std::cos(a) * distance),
                door_heading};
    }
    uint32_t use() {
        return call(func_8005AD94, {unit});
    }
    uint32_t door_word(uint32_t i) const {
        return load_u32(rdram, door(i) + 0x08);
    }
};

TEST_F(DoorUse, AUnitOpensTheFirstIdlePlacedDoorInReachThatFacesItAcrossAQuarterTurn) {
    // Small enough that subtracting a quarter turn wraps: 0x3000 - 0x4000 becomes 0xF000, so the
    // heading comparison is also tried across zero.
    const uint16_t u = 0x3000;                                  // the unit's heading
    const uint16_t facing = static_cast<uint16_t>(u - 0x4000);  // a door facing the unit across a quarter turn
    struct Case {
        const char* name;
        std::vector<Door> list;
        int used;  // index, -1 none
    };
    // The tolerance is 0x2000, an eighth of a turn, with the limit itself included. In the last
    // case door 2 at distance 40 wins over door 3 at 20, because list order decides and not
    // nearness.
    const Case cases[] = {
        {"in reach and facing", {ahead(u, 30, facing)}, 0},
        {"beyond reach", {ahead(u, 130, facing)}, -1},
        {"behind the unit", {ahead(static_cast<uint16_t>(u + 0x8000), 30, facing)}, -1},
        {"turned 0x2000 off: still used", {ahead(u, 30, static_cast<uint16_t>(facing + 0x2000))}, 0},
        {"turned 0x2001 off", {ahead(u, 30, static_cast<uint16_t>(facing + 0x2001))}, -1},
        {"turned 0x2001 the other way", {ahead(u, 30, static_cast<uint16_t>(facing - 0x2001))}, -1},
        {"facing the same way as the unit", {ahead(u, 30, u)}, -1},
        {"not placed", {{ahead(u, 30, facing).x, ahead(u, 30, facing).z, facing, 0}}, -1},
        {"busy opening", {{ahead(u, 30, facing).x, ahead(u, 30, facing).z, facing, 1, 3}}, -1},
        {"the first usable of several",
         {ahead(u, 130, facing), ahead(u, 20, static_cast<uint16_t>(facing + 0x4000)), ahead(u, 40, facing),
          ahead(u, 20, facing)},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u16(rdram, unit + unit_field::heading, u);
        write_doors(c.list);
        EXPECT_EQ(use(), c.used >= 0 ? 1u : 0u);
        // Checks all the doors, not just the used one: it goes to state 3 and the rest keep
        // theirs. The busy door starts in 3 and stays there, so in that case the return value is
        // what shows it was refused.
        for (uint32_t i = 0; i < c.list.size(); ++i) {
            EXPECT_EQ(door_word(i) >> 27, static_cast<int>(i) == c.used ? 3u : c.list[i].state) << "door " << i;
        }
        if (c.used >= 0) {
            // The unit is turned square to the door. With the door 0x2000 off, its heading is
            // 0x1000 and the unit goes from 0x3000 to 0x5000.
            EXPECT_EQ(load_u16(rdram, unit + unit_field::heading),
                      static_cast<uint16_t>(c.list[static_cast<uint32_t>(c.used)].heading + 0x4000));
            EXPECT_EQ(load_u32(rdram, unit + unit_field::animation), door_animation);
        } else {
            EXPECT_EQ(load_u16(rdram, unit + unit_field::heading), u);
            EXPECT_EQ(load_u32(rdram, unit + unit_field::animation), start_animation);
        }
    }
}

TEST_F(DoorUse, NoListOrAnEmptyListUsesNothing) {
    // No door list has been written at this point, so this call covers a list word that was never
    // set. The next one covers a list holding nothing but its end marker.
    EXPECT_EQ(use(), 0u);
    write_doors({});
    EXPECT_EQ(use(), 0u);
    EXPECT_EQ(load_u32(rdram, unit + unit_field::animation), start_animation);
}

TEST_F(DoorUse, TheDoorsHeadingSetsItsDirectionBit) {
    struct Case {
        uint16_t heading;
        bool along_z;
    };
    // The pairs sit on each side of the four switches. The bit is set for headings less than an
    // eighth of a turn from 0 or 0x8000, and the exact eighths, such as 0x2000 and 0x6000, count
    // as clear.
    const Case cases[] = {{0x0000, true}, {0x1FFF, true},  {0x2000, false}, {0x6000, false}, {0x6001, true},
                          {0x9FFF, true}, {0xA000, false}, {0xE000, false}, {0xE001, true},  {0xFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        // Both starting values are tried, because the routine has to clear the bit as well as set
        // it.
        for (bool bit_before : {false, true}) {
            SetUp();
            // A quarter turn ahead of the door's heading makes the unit face it exactly, so the
            // door is usable at every heading. 0xE000 wraps to 0x2000.
            uint16_t u = static_cast<uint16_t>(c.heading + 0x4000);
            store_u16(rdram, unit + unit_field::heading, u);
            write_doors({ahead(u, 30, c.heading)});
            if (bit_before) {
                store_u32(rdram, door(0) + 0x08, door_word(0) | 0x04000000);
            }
            ASSERT_EQ(use(), 1u);
            EXPECT_EQ((door_word(0) & 0x04000000) != 0, c.along_z);
            EXPECT_EQ(door_word(0) & 0x03FFFFFF, 0x00ABCDEFu) << "the record's other bits stay";
        }
    }
}

}  // namespace

}  // namespace player_actions_test
