// The group units' deaths and hits: the death routines that mark an object dead once and start
// its expiry timer (one of them with a sound), the timers that free a wreck past 15000 ticks
// (taken unsigned) unless the host's persistent-remains hook holds them at 9999, and the hit
// routine's damage by projectile class with its effects, halved class 15 and wreck request.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "game_runtime.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "host/enhancement_hooks.h"
#include "host/options.h"
#include "music_player_watch.h"
#include "recomp/recomp.h"
#include "support/console_fixture.h"
#include "unit_builders.h"

namespace group_unit_deaths_test {

namespace {

using namespace generated_test;
using recomp::load_f32;
using recomp::load_s16;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;

// Addresses of the timer routines. The tests look the routines up by them, and the death routines
// store them in the object as its next state routine.
constexpr uint32_t first_timer = 0x80062490, second_timer = 0x800624B4, third_timer = 0x800624D8;

constexpr uint32_t pool_word = 0x801642F8;
// A signed 16-bit record index, negative while the list is empty. Index 0 is a valid record.
constexpr uint32_t new_list_a = 0x80164182;
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_record_size = 148;
constexpr uint32_t full_volume_factor = 0x80095FD8;  // double of the sound layer
// A table of record pointers, one word per projectile class. type_death_routines is laid out the
// same way, with one routine address per object type.
constexpr uint32_t projectile_classes = 0x800AA994;
constexpr uint32_t type_death_routines = 0x800AF970;
constexpr uint32_t group_entry_table = 0x8010148C;

constexpr uint32_t object = 0x80500000;
constexpr uint32_t descriptor = 0x80501000;
constexpr uint32_t projectile = 0x80502000;
constexpr uint32_t class_records = 0x80503000;
constexpr uint32_t type = 4;

// KindObject fields.
namespace kind {
// Byte offsets. hit_points and state are 16 bits wide and are directly followed by dead and
// state_words, so a 32-bit store to either would overwrite its neighbour.
constexpr uint32_t previous_clock = 0x28, clock = 0x2C, state_routine = 0x3C, state_time = 0x40, flags = 0x60,
                   hit_points = 0x6A, dead = 0x6C, state = 0x72, state_words = 0x74;
}
// A bit in the object's flags word.
constexpr uint32_t wreck_request = 0x2000;

class GroupUnitDeaths : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        install_function_map({});
        // The pool address has to be in place before func_80047ABC, which sets the pool up as
        // empty.
        store_u32(rdram, pool_word, pool);
        call(func_80047ABC);
        plant_watched_music_player(log, rdram, &ctx);
        store_f64(rdram, full_volume_factor, 1.0);
        units::write_object_type(rdram, type, descriptor, {.kind = 22, .max_hit_points = 20});
        units::write_kind_object(
            rdram, {.address = object, .kind = 22, .type = type, .position = {1.0f, 2.0f, 3.0f}, .hit_points = 10});
        // Zero entries mean that there is no routine to run. A killing hit then changes only the
        // hit points and flags, unless a test stores a death routine for the type.
        store_u32(rdram, group_entry_table, 0);
        store_u32(rdram, type_death_routines + 4 * type, 0);
    }
    // The hooks and options are set through free functions and outlive the fixture. Without this
    // reset, a test that turned persistent remains on would change the timers of the tests after
    // it.
    void TearDown() override {
        generated::install_frame_enhancement_hooks({});
        host::EnhancementOptions off;
        host::set_enhancement_options(off);
        ConsoleTest::TearDown();
    }

    // An object in its expiry state with state time `time` and `elapsed` ticks since its
    // previous update.
    void set_timer(uint32_t time, uint32_t elapsed) {
        store_u32(rdram, object + kind::state_time, time);
        store_u32(rdram, object + kind::previous_clock, 5000);
        store_u32(rdram, object + kind::clock, 5000 + elapsed);
    }
    // An object alive in state 1 with routine 0x80061EB4, some state time and state words.
    void alive_in_state_one(uint32_t dead) {
        store_u32(rdram, object + kind::dead, dead);
        store_u16(rdram, object + kind::state, 1);
        store_u32(rdram, object + kind::state_routine, 0x80061EB4);
        store_u32(rdram, object + kind::state_time, 77);
        for (uint32_t k = 0; k < 4; ++k) {
            store_u32(rdram, object + kind::state_words + 4 * k, 0x11 * (k + 1));
        }
    }
    // The hook is installed whether the option is on or off. The off case thus checks that the
    // hook itself looks at the option.
    void persistent_remains(bool on) {
        generated::FrameEnhancementHooks hooks;
        hooks.hold_wreck_counter = host::persistent_remains_hold_counter;
        generated::install_frame_enhancement_hooks(hooks);
        host::EnhancementOptions options;
        options.persistent_remains = on;
        host::set_enhancement_options(options);
    }

    CallLog log;
};

// A return of 1 asks for the object to be freed, and the new time is stored in that case too. The
// limit is exclusive: 14990 + 10 = 15000 is kept and 15001 frees. 100 + 0x80000000 would be
// negative as a signed number and never pass 15000, so that case fails if the comparison turns
// signed. 0x20 + 0xFFFFFFF0 wraps to 0x10, which counts as a young wreck.
TEST_F(GroupUnitDeaths, TimersFreeOnlyPast15000TakenUnsigned) {
    struct Case {
        const char* name;
        uint32_t time, elapsed, after, v0;
    };
    const Case cases[] = {
        {"reaching 15000 is kept", 14990, 10, 15000, 0},
        {"15001 frees", 14990, 11, 15001, 1},
        {"no time passed", 300, 0, 300, 0},
        {"a clock gone back one tick wraps the step: freed at once", 0, 0xFFFFFFFF, 0xFFFFFFFF, 1},
        {"a sum past 2^31 frees", 100, 0x80000000, 0x80000064, 1},
        {"a sum that wraps past 2^32 starts again", 0x20, 0xFFFFFFF0, 0x10, 0},
    };
    for (uint32_t timer_address : {first_timer, second_timer, third_timer}) {
        recomp_func_t* timer = recomp::overlays::get_function(timer_address);
        for (const Case& c : cases) {
            set_timer(c.time, c.elapsed);
            EXPECT_EQ(call(timer, {object}), c.v0) << c.name;
            EXPECT_EQ(load_u32(rdram, object + kind::state_time), c.after) << c.name;
        }
    }
}

// The step is added first and the sum then capped: 9990 + 20 = 10010 becomes 9999, while 9995 is
// left as it is. Since 9999 is below the 15000 limit, a held timer cannot free its object. Even
// 20000, which would free at once without the hook, is brought back.
TEST_F(GroupUnitDeaths, PersistentRemainsHoldTheTimerAt9999) {
    struct Case {
        const char* name;
        uint32_t time, elapsed, after;
    };
    const Case cases[] = {
        {"9990 plus 20 ends at 9999", 9990, 20, 9999},
        {"9990 plus 5 goes on as the game's", 9990, 5, 9995},
        {"a time already held stays", 9999, 1, 9999},
        {"past the old limit it comes back to 9999", 20000, 0, 9999},
    };
    persistent_remains(true);
    for (uint32_t timer_address : {first_timer, second_timer, third_timer}) {
        recomp_func_t* timer = recomp::overlays::get_function(timer_address);
        for (const Case& c : cases) {
            set_timer(c.time, c.elapsed);
            // r2 is the return register. Filling it with a nonzero value makes the test fail if
            // the held path returns without setting it to 0.
            ctx.r2 = 0x55;
            EXPECT_EQ(call(timer, {object}), 0u) << c.name;
            EXPECT_EQ(load_u32(rdram, object + kind::state_time), c.after) << c.name;
        }
    }
    // With the option off the hook lets the timer run: 9990 + 20 is kept, 15001 frees.
    persistent_remains(false);
    // 10010 lies past the hold value and below the limit, so it shows that nothing capped the
    // time.
    set_timer(9990, 20);
    EXPECT_EQ(call(func_80062490, {object}), 0u);
    EXPECT_EQ(load_u32(rdram, object + kind::state_time), 10010u);
    set_timer(15000, 1);
    EXPECT_EQ(call(func_80062490, {object}), 1u);
}

// Each routine must install its own timer, and only the second plays a sound, effect 60. The first
// half of the loop kills a living object; the second half repeats the call on one already dead and
// expects every checked field to keep its value.
TEST_F(GroupUnitDeaths, DeathRoutinesMarkTheObjectDeadOnceAndStartTheirTimer) {
    struct Case {
        recomp_func_t* routine;
        uint32_t timer;
        std::vector<uint32_t> sounds;
    };
    for (const Case& c : {Case{func_80062454, first_timer, {}}, Case{func_800624FC, second_timer, {60}},
                          Case{func_8006258C, third_timer, {}}}) {
        // The log lives as long as the test, so without clearing it the sounds of an earlier
        // routine would be counted again.
        log.clear();
        alive_in_state_one(0);
        call(c.routine, {object});
        EXPECT_EQ(load_u32(rdram, object + kind::dead), 1u);
        EXPECT_EQ(load_u16(rdram, object + kind::state), 3u);
        EXPECT_EQ(load_u32(rdram, object + kind::state_routine), c.timer);
        EXPECT_EQ(load_u32(rdram, object + kind::state_time), 0u);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(load_u32(rdram, object + kind::state_words + 4 * k), 0u);
        }
        EXPECT_EQ(effects_started(log.lines()), c.sounds) << std::hex << c.timer;

        // Both 1 and 2 must block the routine, so the check is for a nonzero value and not for
        // exactly 1. The value itself must also survive, not be rewritten to 1.
        for (uint32_t dead : {1u, 2u}) {
            log.clear();
            alive_in_state_one(dead);
            call(c.routine, {object});
            EXPECT_EQ(load_u32(rdram, object + kind::dead), dead);
            EXPECT_EQ(load_u16(rdram, object + kind::state), 1u);
            EXPECT_EQ(load_u32(rdram, object + kind::state_routine), 0x80061EB4u);
            EXPECT_EQ(load_u32(rdram, object + kind::state_time), 77u);
            EXPECT_EQ(load_u32(rdram, object + kind::state_words), 0x11u);
            EXPECT_TRUE(effects_started(log.lines()).empty()) << "an object already dead plays nothing";
        }
    }
}

// The hit routine: the projectile's class record gives the damage; classes 1-5 spawn effect 7,
// 8, 12 and 13 effect 6 at the projectile (+0x18), before the damage.
class GroupUnitHits : public GroupUnitDeaths {
protected:
    // Three different coordinates, so that a mixed-up axis shows in the effect's position.
    void SetUp() override {
        GroupUnitDeaths::SetUp();
        store_f32(rdram, projectile + 0x18, 40.0f);
        store_f32(rdram, projectile + 0x1C, 50.0f);
        store_f32(rdram, projectile + 0x20, 60.0f);
    }
    // Points the class's table entry at a record of its own and puts the damage at +0x2A as 16
    // bits, so -1 is kept as 0xFFFF. Masking with 0xFF keeps a class such as 0xFFFFFFFF inside the
    // table's first 256 entries, at record 255.
    void set_class_damage(uint32_t c, int16_t damage) {
        uint32_t record = class_records + 0x40 * (c & 0xFF);
        store_u32(rdram, projectile_classes + 4 * (c & 0xFF), record);
        store_u16(rdram, record + 0x2A, static_cast<uint16_t>(damage));
    }
    // The first record of the pool's new list A, or 0 when nothing was created.
    uint32_t created() const {
        // The index has to be read signed: unsigned, the negative end mark would become a large
        // index and look like a created record.
        int16_t index = recomp::load_s16(rdram, new_list_a);
        return index < 0 ? 0 : pool + pool_record_size * static_cast<uint32_t>(index);
    }
};

TEST_F(GroupUnitHits, EachClassDoesItsDamageWithItsEffect) {
    struct Case {
        uint32_t c;
        int16_t hit_points, damage, left;
        uint32_t effect;  // 0: none spawned
        bool wreck_request;
    };
    // Classes without an effect or damage still get a record with damage 4, so it is the class
    // that makes the routine ignore them. Class 15 takes half, rounded toward zero: 8 / 2 = 4
    // leaves 6 of 10, and -1 / 2 = 0 changes nothing, where a plain shift would give -1 and add a
    // hit point. Hit points stop at 0: class 13 with 12 damage on 10 leaves 0, not -2. Only class
    // 15 sets the wreck request, and only when it brings the unit to 0.
    const Case cases[] = {
        {1, 10, 3, 7, 7, false},   {5, 10, 3, 7, 7, false},   {8, 10, 4, 6, 6, false},
        {12, 10, 4, 6, 6, false},  {13, 10, 12, 0, 6, false},  // damage at 0: no wreck request outside class 15
        {15, 1, 1, 1, 0, false},                               // 1 / 2 = 0: nothing taken, no request
        {15, 4, 8, 0, 0, true},    {15, 10, 8, 6, 0, false},  {15, 3, -1, 3, 0, false},  // -1 / 2 = 0
        {15, 3, 9, 0, 0, true},  // 9 / 2 = 4 goes below 0: the damage leaves exactly 0
        {6, 10, 4, 10, 0, false},  {7, 10, 4, 10, 0, false},  {9, 10, 4, 10, 0, false},
        {10, 10, 4, 10, 0, false}, {11, 10, 4, 10, 0, false}, {14, 10, 4, 10, 0, false},
        {0, 10, 4, 10, 0, false},  {16, 10, 4, 10, 0, false}, {0xFFFFFFFF, 10, 4, 10, 0, false},
        {1, 0, 4, 0, 0, false},  // a unit at 0 hit points or less is left alone
        {1, -2, 4, -2, 0, false},
    };
    for (const Case& c : cases) {
        call(func_80047ABC);  // an empty pool: the effect spawned is the first record created
        set_class_damage(c.c, c.damage);
        // The routine finds the class as a full word at +0x70 of the projectile.
        store_u32(rdram, projectile + 0x70, c.c);
        store_u16(rdram, object + kind::hit_points, static_cast<uint16_t>(c.hit_points));
        // Cleared for each case, or a wreck request from an earlier one would still be set.
        store_u32(rdram, object + kind::flags, 0);
        // The third argument is passed as raw bits: 0x3F800000 is the float 1.0 expected at +0x50
        // of the effect.
        call(func_800625C8, {object, projectile, 0x3F800000});
        SCOPED_TRACE(testing::Message() << "class " << c.c << " on " << c.hit_points);
        EXPECT_EQ(load_s16(rdram, object + kind::hit_points), c.left);
        EXPECT_EQ((load_u32(rdram, object + kind::flags) & wreck_request) != 0, c.wreck_request);
        uint32_t effect = created();
        if (c.effect == 0) {
            EXPECT_EQ(effect, 0u);
            continue;
        }
        // Stops the test here if nothing was created, since the checks below would otherwise read
        // relative to address 0.
        ASSERT_NE(effect, 0u);
        EXPECT_EQ(load_u32(rdram, effect + 0x08), 5u) << "an effect object";
        // The effect number is a single byte in the record.
        EXPECT_EQ(load_u8(rdram, effect + 0x65), c.effect);
        EXPECT_EQ(load_f32(rdram, effect + 0x24), 40.0f) << "at the projectile's +0x18";
        EXPECT_EQ(load_f32(rdram, effect + 0x2C), 60.0f);
        EXPECT_EQ(load_f32(rdram, effect + 0x4C), 0.0f) << "no speed";
        EXPECT_EQ(load_f32(rdram, effect + 0x50), 1.0f) << "the caller's word";
        EXPECT_EQ(load_f32(rdram, effect + 0x54), 0.0f);
    }
}

// Damage 30 on 10 hit points is clamped to 0, and the type's table entry is then called by
// address. The routine stored there is the one with the sound, so effect 60 and the second timer
// prove which routine ran.
TEST_F(GroupUnitHits, AKillingHitRunsTheTypesDeathRoutineThroughTheLookup) {
    store_u32(rdram, type_death_routines + 4 * type, 0x800624FC);
    set_class_damage(2, 30);
    store_u32(rdram, projectile + 0x70, 2);
    call(func_800625C8, {object, projectile, 0});
    EXPECT_EQ(load_s16(rdram, object + kind::hit_points), 0);
    EXPECT_EQ(load_u32(rdram, object + kind::dead), 1u);
    EXPECT_EQ(load_u16(rdram, object + kind::state), 3u);
    EXPECT_EQ(load_u32(rdram, object + kind::state_routine), second_timer);
    EXPECT_EQ(effects_started(log.lines()), std::vector<uint32_t>{60});

    // The unit is dead: a second hit does nothing, the death routine does not run again.
    log.clear();
    // The unit has 0 hit points by now, so the hit routine leaves it alone. The log was cleared
    // just before, so a repeated death would show as a new effect 60.
    call(func_800625C8, {object, projectile, 0});
    EXPECT_TRUE(effects_started(log.lines()).empty());
}

}  // namespace

}  // namespace group_unit_deaths_test
