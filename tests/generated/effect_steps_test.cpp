// The general effect script steps, called as the update calls them on an effect object of the
// single-point creator: the waits on hold and age, the random wait and random loop with their
// deadlines, the loop on age with the 8-bit index, the parameter setter, the tallies, the sound
// at the effect (the music player stood in) and the two light steps over the real light objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "effect_fixture.h"
#include "generated/routines.h"
#include "music_player_watch.h"
#include "recomp/recomp.h"

namespace effect_steps_test {

namespace {

using namespace effect_testing;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

constexpr uint32_t random_state = 0x800A865C;  // the random integer's state
constexpr uint32_t random_scale = 0x80098FF8;

class EffectSteps : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        store_u32(rdram, random_state, 0x2468ACE);
        store_f32(rdram, random_scale, 1.0f / 1073741824.0f);
        object = create(7);
        ASSERT_NE(object, 0u);
    }
    // Runs step `routine` with the step's words; its v0.
    uint32_t run(recomp_func_t* routine, uint32_t word1 = 0, uint32_t word2 = 0, uint32_t word3 = 0) {
        return call(routine, {object, word1, word2, word3});
    }
    void set_times(uint32_t now, uint32_t age) {
        store_u32(rdram, object + field::now, now);
        store_u32(rdram, object + field::age, age);
    }
    void set_step(uint32_t index) {
        store_u8(rdram, object + field::step, static_cast<uint8_t>(index));
    }
    // What the random integer below `limit` will be, leaving the generator where it was.
    uint32_t next_random(uint32_t limit) {
        uint32_t state = load_u32(rdram, random_state);
        uint32_t value = call(func_800417D4, {limit});
        store_u32(rdram, random_state, state);
        return value;
    }

    uint32_t object = 0;
};

TEST_F(EffectSteps, WaitForHoldComparesTheAgeWithHoldAsAnUnsignedWholeNumber) {
    struct Case {
        float hold;
        uint32_t age;
        uint32_t v0;
        float hold_after;
    };
    for (Case c : {Case{5.0f, 4, 0, 5.0f}, Case{5.0f, 5, 1, 0.0f}, Case{5.9f, 5, 1, 0.0f}, Case{0.0f, 0, 1, 0.0f},
                   Case{3.0e9f, 2999999999u, 0, 3.0e9f}, Case{3.0e9f, 3000000000u, 1, 0.0f}}) {
        SCOPED_TRACE(std::to_string(c.hold) + " at age " + std::to_string(c.age));
        store_f32(rdram, object + field::hold, c.hold);
        set_times(0, c.age);
        EXPECT_EQ(run(func_8002157C), c.v0);
        EXPECT_EQ(load_f32(rdram, object + field::hold), c.hold_after);
    }
}

TEST_F(EffectSteps, WaitForAgeAndLoopUntilAgeUseTheUpperHalfOfWord1) {
    struct Case {
        uint32_t age, step, back;
        uint32_t wait_v0, loop_v0, step_after;
    };
    // Limit 5 in the upper half; the lower half is not a limit.
    for (Case c : {Case{4, 6, 2, 0, 0, 4}, Case{5, 6, 2, 1, 1, 6}, Case{0xFFFF0000, 6, 2, 1, 1, 6},
                   Case{0, 2, 5, 0, 0, 253}, Case{0, 0, 0x101, 0, 0, 255}}) {
        SCOPED_TRACE("age " + std::to_string(c.age) + " step " + std::to_string(c.step));
        set_times(0, c.age);
        EXPECT_EQ(run(func_800215D8, 0x0005FFFF), c.wait_v0);
        set_step(c.step);
        EXPECT_EQ(run(func_80021658, 0x0005FFFF, c.back), c.loop_v0);
        EXPECT_EQ(load_u8(rdram, object + field::step), c.step_after);
    }
}

TEST_F(EffectSteps, RandomWaitWithSpread0FiresExactlyBaseTicksAfterArmingAndReArms) {
    struct Call {
        uint32_t now;
        uint32_t v0, deadline;
    };
    // Armed at 100 for 30 ticks, fired at 130; armed again at 200. A deadline past the clock's
    // wrap is below now as an unsigned number: it fires when armed.
    for (Call c : {Call{100, 0, 130}, Call{129, 0, 130}, Call{130, 1, 0}, Call{200, 0, 230}, Call{500, 1, 0},
                   Call{0xFFFFFFF0, 1, 0}}) {
        set_times(c.now, 0);
        EXPECT_EQ(run(func_800215EC, 30u << 16), c.v0) << c.now;
        EXPECT_EQ(load_u32(rdram, object + field::deadline_a), c.deadline) << c.now;
    }
    set_times(700, 0);
    EXPECT_EQ(run(func_800215EC, 0), 1u);  // base 0: fires when armed
}

TEST_F(EffectSteps, RandomDeadlinesAddARandomIntegerBelowTheSpread) {
    set_times(1000, 0);
    uint32_t spread = next_random(40);
    ASSERT_LT(spread, 40u);
    EXPECT_EQ(run(func_800215EC, (25u << 16) | 40), 0u);
    EXPECT_EQ(load_u32(rdram, object + field::deadline_a), 1025 + spread);

    spread = next_random(300);
    set_step(4);
    EXPECT_EQ(run(func_80021684, (25u << 16) | 300, 3), 0u);
    EXPECT_EQ(load_u32(rdram, object + field::deadline_b), 1025 + spread);
    EXPECT_EQ(load_u8(rdram, object + field::step), 1u);
}

TEST_F(EffectSteps, RandomLoopLoopsBackUntilItsDeadlineAndForeverWithBase0xFFFF) {
    struct Call {
        uint32_t now;
        uint32_t word1;
        uint32_t v0, deadline, step_after;
    };
    const Call calls[] = {
        {100, 10u << 16, 0, 110, 3},  // armed, looped back from 5 by 2
        {109, 10u << 16, 0, 110, 3},
        {110, 10u << 16, 1, 0, 5},   // passed: disarmed, the index left for the update to advance
        {111, 0xFFFF0000, 0, 0, 3},  // forever: not armed
        {120, 10u << 16, 0, 130, 3},
        // Forever: the deadline is neither armed, nor disarmed, nor looked at.
        {100, 0xFFFF0000, 0, 130, 3},
        {0xFFFFFFFF, 0xFFFF0000, 0, 130, 3},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.now);
        set_times(c.now, 0);
        set_step(5);
        EXPECT_EQ(run(func_80021684, c.word1, 2), c.v0);
        EXPECT_EQ(load_u32(rdram, object + field::deadline_b), c.deadline);
        EXPECT_EQ(load_u8(rdram, object + field::step), c.step_after);
    }
}

TEST_F(EffectSteps, SetParamBTakesWord1AsUnsignedAndTheFixedStepsAnswerAsTheyMust) {
    for (auto [value, expected] :
         {std::pair{7u, 7.0f}, std::pair{0xFFFFFFFFu, 4294967296.0f}, std::pair{0x80000000u, 2147483648.0f}}) {
        EXPECT_EQ(run(func_80021718, value), 1u);
        EXPECT_EQ(load_f32(rdram, object + field::param_b), expected) << value;
    }
    EXPECT_EQ(run(func_80021744), 1u);
    EXPECT_EQ(run(func_800217A0), 0u);
}

TEST_F(EffectSteps, TallyStepsAddTheLowHalfwordOfWord1ToTheirOwnTallyOnly) {
    struct Tally {
        recomp_func_t* step;
        uint32_t address;
    };
    const Tally tallies[] = {{func_80021998, 0x8014E528}, {func_800219B0, 0x8014E4C8}, {func_80021E10, 0x8014E52C}};
    struct Case {
        uint16_t before;
        uint32_t delta;
        uint16_t after;
    };
    for (const Tally& t : tallies) {
        for (Case c : {Case{3, 0xFFFF, 2}, Case{3, 5, 8}, Case{0, 0xFFFF, 0xFFFF}, Case{0x7FFF, 1, 0x8000}}) {
            SCOPED_TRACE(std::to_string(t.address) + " " + std::to_string(c.delta));
            for (const Tally& each : tallies) {
                store_u16(rdram, each.address, 0x1111);
            }
            store_u16(rdram, t.address + 2, 0x2222);  // the halfword beside it stays
            store_u16(rdram, t.address, c.before);
            EXPECT_EQ(run(t.step, c.delta), 1u);
            EXPECT_EQ(load_u16(rdram, t.address), c.after);
            EXPECT_EQ(load_u16(rdram, t.address + 2), 0x2222);
            for (const Tally& each : tallies) {
                if (each.address != t.address && each.address != t.address + 2) {
                    EXPECT_EQ(load_u16(rdram, each.address), 0x1111);
                }
            }
        }
    }
}

TEST_F(EffectSteps, TheSoundStepStartsAPositionalSoundAtTheEffect) {
    // One listener at (10, 20, 30); full volume at distance 0, none beyond 1,000 units.
    constexpr uint32_t listener = 0x80330000;
    store_u32(rdram, 0x80101510, listener);
    store_f32(rdram, listener + 0x18, 10.0f);
    store_f32(rdram, listener + 0x1C, 20.0f);
    store_f32(rdram, listener + 0x20, 30.0f);
    store_f32(rdram, 0x80095FA4, 10000.0f);
    store_f64(rdram, 0x80095FA8, 10.0);
    store_f32(rdram, 0x80095FB0, 64.0f);
    store_f32(rdram, 0x80095FB4, 64.0f);
    store_f32(rdram, 0x80095FB8, 2147483648.0f);
    store_f64(rdram, 0x80095FC0, 1000.0);
    store_f32(rdram, 0x80095FC8, 1024.0f);
    store_f64(rdram, 0x80095FD0, 1.0 / 1024);
    store_f64(rdram, 0x80095FD8, 1.0);
    store_f32(rdram, 0x80095FE0, 2147483648.0f);
    generated_test::CallLog log;
    generated_test::plant_watched_music_player(log, rdram, &ctx);
    struct Case {
        float x;
        std::string start;
    };
    // At the listener: full volume 128 and the centre pan; far away: silent.
    for (Case c : {Case{10.0f, "effect 1234 of 80703000 handle 1 volume 80 pan 40 priority 0"},
                   Case{90000.0f, "effect 1234 of 80703000 handle 2 volume 0 pan 80 priority 0"}}) {
        log.clear();
        store_f32(rdram, object + field::position, c.x);
        EXPECT_EQ(run(func_8002174C, 0xABCD1234), 1u);
        EXPECT_EQ(generated_test::effect_lines(log.lines()), (std::vector<std::string>{c.start})) << c.x;
    }
}

class EffectLights : public EffectSteps {
protected:
    static constexpr uint32_t colour_table = 0x800A5338;
    static constexpr uint32_t colours = 0x80340000;
    static constexpr uint32_t light_lift = 0x800977FC;
    void SetUp() override {
        EffectSteps::SetUp();
        store_u32(rdram, 0x801640B0, 0x80350000);  // the dynamic lights' table
        store_u16(rdram, 0x801640B6, 1);
        store_f32(rdram, light_lift, 4.5f);
        for (uint32_t i = 0; i < 20; ++i) {
            store_u32(rdram, colours + 4 * i, 0x102030FF + 0x01010100 * i);  // r, g, b differ by entry
            store_u32(rdram, colour_table + 4 * i, colours + 4 * i);
        }
    }
    // The light object the step created: the one on new list A in front of the effect.
    uint32_t created_light() const {
        int16_t index = recomp::load_s16(rdram, address::new_list_a);
        uint32_t light = pool + 148 * static_cast<uint32_t>(index);
        EXPECT_EQ(load_u32(rdram, light + 8), 18u);
        return light;
    }
};

TEST_F(EffectLights, TheLightStepsPassTheTableColoursTheRadiusAndTheThreeTimes) {
    struct Case {
        const char* name;
        recomp_func_t* step;
        uint32_t word1;
        std::vector<float> at;
        uint32_t colour_a, colour_b, mode;
    };
    const Case cases[] = {
        {"flickering", func_800217DC, (3u << 16) | 12, {10.0f, 24.5f, 30.0f}, 0x132333FF, 0x1C2C3CFF, 0},
        {"steady", func_800218E8, 17, {10.0f, 20.0f, 30.0f}, 0x213141FF, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.step, c.word1, (40000u << 16) | 100, (4000u << 16) | 1000), 1u);
        uint32_t light = created_light();
        EXPECT_EQ(vector_at(light + 0x24), c.at);
        EXPECT_EQ(load_f32(rdram, light + 0x3C), 40000.0f);
        EXPECT_EQ((std::vector<uint32_t>{load_u32(rdram, light + 0x18), load_u32(rdram, light + 0x1C),
                                         load_u32(rdram, light + 0x20)}),
                  (std::vector<uint32_t>{100, 4000, 1000}));
        EXPECT_EQ(load_u8(rdram, light + 0x40), c.mode);
        if (c.mode == 0) {
            EXPECT_EQ(load_u32(rdram, light + 0x34), c.colour_a);
            EXPECT_EQ(load_u32(rdram, light + 0x38), c.colour_b);
        } else {
            // The steady light's colour goes to its light: r, g, b of the colour word.
            uint32_t slot = 0x80350000 + 24 * (load_u32(rdram, light + 0x30) & 0xFFFF);
            EXPECT_EQ((std::vector<uint32_t>{load_u8(rdram, slot + 18), load_u8(rdram, slot + 19),
                                             load_u8(rdram, slot + 20)}),
                      (std::vector<uint32_t>{c.colour_a >> 24, (c.colour_a >> 16) & 0xFF, (c.colour_a >> 8) & 0xFF}));
        }
    }
}

}  // namespace

}  // namespace effect_steps_test
