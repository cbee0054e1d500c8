// Scene figures: the root offset by heading, the footsteps of walking models and the scripted
// fire of the armed record, on the planted sine table and a synthetic control list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "call_log.h"
#include "generated/routines.h"
#include "math_fixture.h"
#include "music_player_watch.h"
#include "recomp/memory.h"
#include "weapon_shot_watch.h"

namespace scene_figures_test {

namespace {

using generated_test::CallLog;
using recomp::load_f32;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using Lines = std::vector<std::string>;

constexpr uint32_t figure = 0x801469C0;
constexpr uint32_t record = 0x80300000;
constexpr uint32_t pose_model = 0x80146750;
constexpr uint32_t armed_a = 0x80146950;
constexpr uint32_t armed_current = 0x80146A54;
constexpr uint32_t list_index = 0x80146768;
constexpr uint32_t control_list_count = 0x80146ACC;
constexpr uint32_t control_list = 0x80146770;
constexpr uint32_t angle_factor = 0x800963E8;
constexpr uint32_t position = 0x80310000;
constexpr uint32_t weapon_descriptors = 0x800B0BC4;
constexpr uint32_t weapon_descriptor = 0x80318000;  // zeros but for the cooldown

class SceneFigures : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        // Every weapon type has a descriptor without projectile, sound or flash and a cooldown of
        // 0x1000 ticks; the armed record's rounds show as "shot <record>" (watched before the
        // sound layer: the log reports its watches in the order they were registered).
        for (uint32_t type = 0; type < 22; ++type) {
            store_u32(rdram, weapon_descriptors + 4 * type, weapon_descriptor);
        }
        store_u32(rdram, weapon_descriptor + 0x20, 0x1000);
        generated_test::watch_shots(log, rdram, {armed_a});
        generated_test::plant_watched_music_player(log, rdram, &ctx);  // the effects' player
    }
    void set_position(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    CallLog log;
};

TEST_F(SceneFigures, TheRootOffsetTurnsWithTheHeading) {
    struct Case {
        uint32_t heading;
        float x, z;
    };
    // dx 2, dz 3 from (10, 5, 20): heading 0 (s 0, c 1) moves x by -2 and z by +3; a quarter
    // turn (s 1, c 0) by -3 and -2; a half turn (s 0, c -1) by +2 and -3. Bits above 15 of the
    // heading are not read.
    const Case cases[] = {{0, 8, 23}, {0x4000, 7, 18}, {0x8000, 12, 17}, {0x18000, 12, 17}};
    for (const Case& c : cases) {
        set_position(position, 10, 5, 20);
        call_with(func_80011200, position, 2.0f, 3.0f, c.heading);
        EXPECT_NEAR(load_f32(rdram, position), c.x, 1e-5) << c.heading;
        EXPECT_EQ(load_f32(rdram, position + 4), 5.0f) << c.heading;
        EXPECT_NEAR(load_f32(rdram, position + 8), c.z, 1e-5) << c.heading;
    }
}

TEST_F(SceneFigures, AnObjectTakesTheStepsUnsignedAnglesAndFacesItsHeading) {
    constexpr uint32_t step = 0x80320000;
    constexpr uint32_t object = 0x80330000;
    store_f64(rdram, 0x80096480, 0.001);
    store_u16(rdram, step + 0x20, 0x1000);
    store_u16(rdram, step + 0x22, 0xC000);  // above 0x7FFF: read unsigned
    store_u16(rdram, step + 0x24, 0xFFFF);
    store_u16(rdram, object + 0x3C, 0x1111);
    store_u16(rdram, object + 0x3E, 0x2222);
    store_u32(rdram, object + 0x40, 0x33333333);
    call(func_80011BD4, {object, step});
    EXPECT_EQ(load_u16(rdram, object + 0x3C), 0xC000u);
    EXPECT_EQ(load_u16(rdram, object + 0x3E), 0u);
    EXPECT_EQ(load_f32(rdram, object + 0x18), static_cast<float>(4096 * 0.001));
    EXPECT_EQ(load_f32(rdram, object + 0x1C), static_cast<float>(49152 * 0.001));
    EXPECT_EQ(load_f32(rdram, object + 0x20), static_cast<float>(65535 * 0.001));
    EXPECT_EQ(load_u32(rdram, object + 0x40), 0x33333333u);
}

TEST_F(SceneFigures, TheBoundsSpanTheRadiusAroundThePositionInTheRecordOfTheFiguresSlot) {
    constexpr uint32_t records = 0x80167190;
    constexpr uint32_t slot = 31;  // the last of the pool
    constexpr uint32_t own = records + 236 * slot;
    store_f32(rdram, 0x80096478, 2.5f);
    store_u8(rdram, figure + 0x88, slot);
    set_position(figure + 0x0C, 10, -1, 0.5f);
    store_u32(rdram, own + 0x28, 0xAAAAAAAA);
    store_u32(rdram, own + 0x44, 0xBBBBBBBB);
    call(func_80011B5C, {figure});
    const float expected[] = {7.5f, -3.5f, -2.0f, 12.5f, 1.5f, 3.0f};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(load_f32(rdram, own + 0x2C + 4 * i), expected[i]) << i;
    }
    EXPECT_EQ(load_u32(rdram, own + 0x28), 0xAAAAAAAAu);  // the words around the box stay
    EXPECT_EQ(load_u32(rdram, own + 0x44), 0xBBBBBBBBu);
    EXPECT_EQ(load_u32(rdram, records + 0x2C), 0u);  // slot 0's record is not touched
}

TEST_F(SceneFigures, AWalkingModelPlaysEachStepOncePerCycleAndOthersPlayNone) {
    // Two cycles, each phase seen twice in a row as slow walks are.
    const uint8_t phases[] = {0, 1, 2, 2, 3, 5, 6, 6, 7, 0, 0, 2, 6, 6};
    struct Case {
        int32_t model;
        Lines effects;
    };
    const Lines two_cycles{"1E", "1F", "1E", "1F"};
    const Case cases[] = {{157, {}}, {158, two_cycles}, {160, two_cycles}, {179, two_cycles}, {180, {}}, {-1, {}}};
    for (const Case& c : cases) {
        log.clear();
        store_u32(rdram, pose_model, static_cast<uint32_t>(c.model));
        store_u32(rdram, record + 0xE8, 0x01000001);
        set_position(figure + 0x0C, 1, 2, 3);
        for (uint8_t phase : phases) {
            store_u8(rdram, record + 0xE4, phase);
            call(func_80011C40, {figure, record});
        }
        Lines effects;
        for (const std::string& line : generated_test::effect_lines(log.lines())) {
            // Positional (no listener here: silent), the effect's own priority (0 in the planted bank).
            EXPECT_EQ(line.substr(line.size() - 11), " priority 0") << c.model;
            effects.push_back(line.substr(7, 2));
        }
        EXPECT_EQ(effects, c.effects) << c.model;
        // Untouched for other models; the walkers played both steps last. The other bits stay.
        EXPECT_EQ(load_u32(rdram, record + 0xE8), 0x01000001u) << c.model;
    }
}

TEST_F(SceneFigures, AStepNotArmedSinceTheLastCycleIsNotPlayedAgain) {
    store_u32(rdram, pose_model, 160);
    store_u32(rdram, record + 0xE8, 0x04000000);  // only the first step armed
    for (uint8_t phase : {6, 2, 2, 6}) {
        store_u8(rdram, record + 0xE4, phase);
        call(func_80011C40, {figure, record});
    }
    EXPECT_EQ(generated_test::effects_started(log.lines()), std::vector<uint32_t>{0x1E});
    EXPECT_EQ(load_u32(rdram, record + 0xE8), 0u);
}

class ScriptedFire : public SceneFigures {
protected:
    static constexpr uint32_t event = 0x80320000;
    // A type-1 event with code 2 addressed to list index 3, and the armed record before it fires.
    void plant() {
        log.clear();
        store_f64(rdram, angle_factor, 0.5);
        store_u32(rdram, armed_current, armed_a);
        store_u32(rdram, list_index, 3);
        store_u32(rdram, control_list_count, 1);
        store_u32(rdram, control_list, event);
        store_u32(rdram, event + 0x08, 1);  // an actor command
        store_u32(rdram, event + 0x0C, 2);
        store_u32(rdram, event + 0x10, 3);
        store_u16(rdram, event + 0x20, 0x0100);
        store_u16(rdram, event + 0x22, 0x0200);
        store_u16(rdram, event + 0x24, 0x0010);
        set_position(armed_a + 0x18, 1, 2, 3);
        store_u16(rdram, armed_a + 0x2C, 0xFFF0);
        store_u16(rdram, armed_a + 0x2E, 0x0200);
        store_u32(rdram, armed_a + 0x28, 77);
        store_u32(rdram, armed_a + 0x48, 5);
        store_u32(rdram, armed_a + 0x3C, 0);
    }
};

TEST_F(ScriptedFire, TheAddressedRecordTurnsIsMadeReadyFiresAndFadesItsSound) {
    for (uint32_t sound : {0x77u, 0u}) {
        plant();
        store_u32(rdram, armed_a + 0x4C, sound);
        generated_test::keep_playing(rdram, 4, 0x77);  // the record's sound
        log.clear();
        call(func_80011308, {2});
        EXPECT_EQ(load_f32(rdram, armed_a + 0x18), 1.0f + 128.0f);
        EXPECT_EQ(load_f32(rdram, armed_a + 0x1C), 2.0f + 256.0f);
        EXPECT_EQ(load_f32(rdram, armed_a + 0x20), 3.0f + 8.0f);
        EXPECT_EQ(load_u16(rdram, armed_a + 0x2C), 0x01F0u);  // 0xFFF0 + 0x200 wraps at 16 bits
        EXPECT_EQ(load_u16(rdram, armed_a + 0x2E), 0x0300u);
        EXPECT_EQ(load_u32(rdram, armed_a + 0x30), 0x01F00300u);
        // Made ready (clock 0, last shot 10000, 100 rounds), the record passes its cooldown,
        // which the clock of 77 it had would not, and fires one round at clock 0.
        EXPECT_EQ(load_u32(rdram, armed_a + 0x28), 0u);
        EXPECT_EQ(load_u32(rdram, armed_a + 0x48), 0u);
        EXPECT_EQ(load_u32(rdram, armed_a + 0x3C), 99u);
        Lines expected{"shot 80146950"};
        if (sound != 0) {
            expected.push_back("stop 77 fade 12C");  // faded over 300 frames
        }
        EXPECT_EQ(log.lines(), expected);
    }
}

TEST_F(ScriptedFire, AnEventNotAddressingTheRecordWithTheCodeLeavesItAlone) {
    struct Case {
        const char* name;
        uint32_t offset, value, code;
    };
    const Case cases[] = {{"another code", 0x0C, 2, 1},
                          {"another list index", 0x10, 4, 2},
                          {"another event type", 0x08, 4, 2},
                          {"an empty control list", 0, 0, 2}};
    for (const Case& c : cases) {
        plant();
        if (c.offset == 0) {
            store_u32(rdram, control_list_count, 0);
        } else {
            store_u32(rdram, event + c.offset, c.value);
        }
        call(func_80011308, {c.code});
        EXPECT_TRUE(log.lines().empty()) << c.name;
        EXPECT_EQ(load_f32(rdram, armed_a + 0x18), 1.0f) << c.name;
        EXPECT_EQ(load_u16(rdram, armed_a + 0x2C), 0xFFF0u) << c.name;
        EXPECT_EQ(load_u32(rdram, armed_a + 0x28), 77u) << c.name;
    }
}

}  // namespace

}  // namespace scene_figures_test
