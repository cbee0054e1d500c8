// The pose of a unit-track step: the animation frame at the scene clock, the figure's record and
// model slot, the root offset turned by the heading, the ground snap, and what only a running
// scene does (moving and firing the armed record, footsteps, drawing) against the set-up's pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "math_fixture.h"
#include "recomp/memory.h"
#include "scene_fixture.h"
#include "support/child_process.h"

namespace scene_pose_test {

namespace {

using namespace scene_testing;
using generated_test::hex;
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

constexpr uint32_t step = 0x80320000;
constexpr uint32_t entry = 0x80330000;
constexpr uint32_t event = 0x80340000;
constexpr uint32_t slot = 6;
constexpr uint32_t record = 0x80167190 + 236 * slot;

class ScenePose : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        math_data::plant(rdram);
        store_f32(rdram, 0x80096488, 2147483648.0f);  // the frame conversion's bound
        store_f64(rdram, 0x80096480, 1.0);            // step angles in angle units
        store_f32(rdram, 0x8009648C, 0.75f);          // the ground words' rest value
        store_f32(rdram, 0x80096490, -1.0f);          // the snap window below and above
        store_f32(rdram, 0x80096494, 1.0f);
        store_f64(rdram, 0x80096498, 2.0);  // heading and pitch to aim halfwords, and their bounds
        store_f64(rdram, 0x800964A0, 2147483648.0);
        store_f64(rdram, 0x800964A8, 3.0);
        store_f64(rdram, 0x800964B0, 2147483648.0);

        store_u32(rdram, address::list_index, 2);
        store_u32(rdram, address::unit_slots + 4 * 2, 0x00000100 | slot);  // the low byte is the slot
        store_u32(rdram, address::unit_entry, entry);
        store_u32(rdram, entry, 0x11);  // unit type 17
        store_u32(rdram, entry + 0x1C, 0x22222222);
        store_u32(rdram, address::armed_current, address::armed_a);
        store_u32(rdram, address::armed_a + 0x38, 5);
        plant_step(0, 30, 1000, 2000);
        store_u16(rdram, step + 0x02, 93);
        store_u16(rdram, step + 0x20, 0x0100);
        store_u16(rdram, step + 0x22, 0x4000);  // a quarter turn
        set_vec(step + 0x14, 10, 5, 20);
        store_u32(rdram, address::clock, 1500);
        plant_root_offset(2.0f, 7.0f, 3.0f);
        watch_weapon_placement();
        watch_armed_shots();  // after the placement: the weapon is placed, then fired
    }
    // "weapon placed" in its place among the calls each time the hand placement runs for the
    // armed record: it stamps the record's previous-update clock with the frame clock.
    void watch_weapon_placement() {
        store_u32(rdram, address::frame_clock, placement_clock);
        store_u32(rdram, address::armed_a + 0x24, 0);
        log.watch([memory = rdram](Lines& lines) {
            if (load_u32(memory, address::armed_a + 0x24) == placement_clock) {
                lines.push_back("weapon placed");
                store_u32(memory, address::armed_a + 0x24, 0);
            }
        });
    }
    static constexpr uint32_t placement_clock = 4321;
    void plant_step(int32_t first, int32_t last, int32_t start, int32_t end) {
        store_u32(rdram, step + 0x0C, static_cast<uint32_t>(first));
        store_u32(rdram, step + 0x10, static_cast<uint32_t>(last));
        store_u32(rdram, step + 0x04, static_cast<uint32_t>(start));
        store_u32(rdram, step + 0x08, static_cast<uint32_t>(end));
    }
    void set_vec(uint32_t address, float x, float y, float z) {
        store_f32(rdram, address, x);
        store_f32(rdram, address + 4, y);
        store_f32(rdram, address + 8, z);
    }
    std::vector<float> vec(uint32_t address) const {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    // A type-1 event with code 2 addressed to the list index being run.
    void plant_fire_command() {
        store_u32(rdram, address::control_list_count, 1);
        store_u32(rdram, address::control_list, event);
        store_u32(rdram, event + 0x08, 1);
        store_u32(rdram, event + 0x0C, 2);
        store_u32(rdram, event + 0x10, 2);
    }
    // Model 160 at walk phase 2 with its first step armed: posed at frame 2 (the counting clip's
    // key 2), the scene clock 67 ticks into the step.
    void plant_walk() {
        store_u32(rdram, address::clock, 1067);
        store_u16(rdram, step + 0x02, 160);
        store_u8(rdram, record + 0xE4, 2);
        store_u32(rdram, record + 0xE8, 0x04000000);
    }
    // The log without the sound layer's lines.
    Lines figure_calls() const {
        Lines calls;
        for (const std::string& line : log.lines()) {
            if (!generated_test::is_player_line(line)) {
                calls.push_back(line);
            }
        }
        return calls;
    }
};

TEST_F(ScenePose, TheStepIsPosedAtTheFrameOfTheSceneClockInTheFiguresModelSlot) {
    struct Case {
        int32_t clock;
        uint32_t frame;
    };
    // Frames 0..30 over 1000..2000: 15 half-way, truncated between whole frames.
    for (Case c : {Case{1500, 15}, Case{1000, 0}, Case{1999, 29}, Case{1066, 1}}) {
        log.clear();
        store_u32(rdram, address::clock, static_cast<uint32_t>(c.clock));
        call(func_80011D78, {step});
        // Posed once in the figure's slot, at rate 30 (the counting clip's angle output at
        // record +0xA8 names the frame).
        EXPECT_EQ(poses(), Lines{"pose " + std::to_string(slot)}) << c.clock;
        EXPECT_EQ(static_cast<uint32_t>(posed_frame(slot)), c.frame) << c.clock;
    }
    EXPECT_EQ(load_u32(rdram, figure_model_def + 0x10), 93u) << "slot 215's definition shows the step's model";
    EXPECT_EQ(load_u32(rdram, address::pose_model), 93u);
    EXPECT_EQ(load_u16(rdram, record), 215u);

    const uint32_t figure = address::figure;
    EXPECT_EQ(load_u32(rdram, figure + 0x08), 2u);
    EXPECT_EQ(load_u8(rdram, figure + 0x88), slot);
    EXPECT_EQ(load_u32(rdram, figure + 0x24), 0x11u);
    EXPECT_EQ(load_u32(rdram, figure + 0x78), 0x22222222u);
    EXPECT_EQ(load_u32(rdram, figure + 0x50), address::armed_a);
    EXPECT_EQ(load_u32(rdram, figure + 0x4C), 5u) << "the armed record's weapon";
    EXPECT_EQ(load_u32(rdram, address::armed_a + 0x5C), figure);
    EXPECT_EQ(load_u16(rdram, figure + 0x3C), 0x4000u);
}

TEST_F(ScenePose, TheRootOffsetTurnsWithTheHeadingAndTheFigureSnapsOnlyToNearGround) {
    struct Case {
        float ground;
        float y;  // the figure's height afterwards
    };
    // The step stands at height 5; the snap takes ground strictly within (-1, 1) of it.
    for (Case c : {Case{5.5f, 5.5f}, Case{4.25f, 4.25f}, Case{6.0f, 5.0f}, Case{4.0f, 5.0f}, Case{-30.0f, 5.0f}}) {
        log.clear();
        set_ground(c.ground);
        store_u32(rdram, record + 0xE8, 0x01000001);
        call(func_80011D78, {step});
        // Root (2, 7, 3) at a quarter turn (sine 1, cosine 0): x -= -3, z -= 2.
        const std::vector<float> place = vec(address::figure + 0x0C);
        EXPECT_NEAR(place[0], 13.0f, 1e-5) << c.ground;
        EXPECT_EQ(place[1], c.y) << c.ground;
        EXPECT_NEAR(place[2], 18.0f, 1e-5) << c.ground;
        EXPECT_EQ(vec(record + 0x08), (std::vector<float>{2, 7, 3}));
        EXPECT_EQ(vec(record + 0xC4), (std::vector<float>{0.0f, 0.5f, 0.0f})) << "the ground's normal";
        EXPECT_EQ(load_f32(rdram, record + 0xC0), c.ground);
        EXPECT_EQ(vec(record + 0xB0), (std::vector<float>{0.0f, 0.75f, 0.0f}));
        EXPECT_EQ(load_u32(rdram, record + 0xE8), 0x00000001u) << "the grounded bit cleared";
    }
}

TEST_F(ScenePose, ARunningSceneMovesAndFiresTheArmedRecordPlaysFootstepsAndDrawsTheSetUpNone) {
    plant_fire_command();
    store_u32(rdram, address::current_view, 0x80142918);
    for (uint32_t setting_up : {0u, 1u}) {
        SCOPED_TRACE(setting_up);
        log.clear();
        plant_walk();
        store_u32(rdram, address::pose_setup, setting_up);
        store_u16(rdram, address::armed_a + 0x2C, 0x1234);
        call(func_80011D78, {step});
        Lines expected{"pose " + std::to_string(slot)};
        if (setting_up == 0) {
            expected.insert(expected.end(), {"weapon placed", "shot 80146950", "draw(80142918,801469C0)"});
        }
        Lines calls;
        for (const std::string& line : figure_calls()) {
            bool whole = line.rfind("shot ", 0) == 0 || line.rfind("draw", 0) == 0 || line == "weapon placed";
            calls.push_back(whole ? line : line.substr(0, 8));
        }
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(generated_test::effects_started(log.lines()).size(), setting_up == 0 ? 1u : 0u)
            << "the footstep of phase 2";
        if (setting_up == 0) {
            // The armed record's rotation from the figure: heading 0x4000 × 2 and pitch 0x100 × 3.
            EXPECT_EQ(vec(address::armed_a + 0x18), (std::vector<float>{256.0f, 16384.0f, 0.0f}));
            // The hand placement then aims it along the figure's heading and pitch with the pose's
            // offsets, and hangs it at the attachment part (at the root here) raised by the pose.
            EXPECT_EQ(load_u16(rdram, address::armed_a + 0x2C),
                      static_cast<uint16_t>(load_u16(rdram, address::figure + 0x3C) + load_u16(rdram, record + 0xAA)));
            EXPECT_EQ(load_u16(rdram, address::armed_a + 0x2E),
                      static_cast<uint16_t>(load_u16(rdram, address::figure + 0x3E) + load_u16(rdram, record + 0xA8)));
            const std::vector<float> figure_place = vec(address::figure + 0x0C);
            const std::vector<float> weapon_place = vec(address::armed_a + 0x0C);
            EXPECT_NEAR(weapon_place[0], figure_place[0], 1e-4);
            EXPECT_NEAR(weapon_place[1], figure_place[1] + load_f32(rdram, record + 0x0C), 1e-4);
            EXPECT_NEAR(weapon_place[2], figure_place[2], 1e-4);
        } else {
            EXPECT_EQ(load_u16(rdram, address::armed_a + 0x2C), 0x1234u) << "the weapon does not move";
        }
    }
}

TEST_F(ScenePose, AFigureWithoutAWeaponNeitherMovesNorFiresTheArmedRecord) {
    plant_fire_command();
    store_u32(rdram, address::armed_a + 0x38, 0);
    call(func_80011D78, {step});
    EXPECT_EQ(std::count(log.lines().begin(), log.lines().end(), "weapon placed"), 0);
    EXPECT_TRUE(generated_test::shot_lines(log.lines()).empty());
    EXPECT_EQ(log.lines().back(), "draw(80142918,801469C0)");
}

TEST_F(ScenePose, AStepOfNoLengthGivesTheConversionsDefinedFrame) {
    struct Case {
        int32_t clock;
        uint32_t frame;
    };
    // 30 / 0 is infinite: at the step's start infinity × 0 is not a number (the conversion's
    // 0x7FFFFFFF), later it stays infinite (past the bound: 0x7FFFFFFF with the top bit set).
    // A time scale of 30 x 2^26 makes one clip position about 2^26 frames long, so the pose shows
    // those frames as positions near 32 (2^31) and 64 (2^32, the unsigned frame as a float).
    constexpr float time_scale = 30.0f * 67108864.0f;
    store_f32(rdram, 0x80097A04, time_scale);
    const float frames_per_position = 128.0f / 30.0f * time_scale / 128.0f;
    for (Case c : {Case{1000, 0x7FFFFFFFu}, Case{1500, 0xFFFFFFFFu}}) {
        log.clear();
        plant_step(0, 30, 1000, 1000);
        store_u32(rdram, address::clock, static_cast<uint32_t>(c.clock));
        call(func_80011D78, {step});
        EXPECT_EQ(poses().size(), 1u);
        const float frame = c.frame == 0x7FFFFFFFu ? 2147483648.0f : 4294967296.0f;
        EXPECT_EQ(posed_frame(slot), static_cast<int32_t>(frame / frames_per_position)) << c.clock;
    }
}

TEST_F(ScenePose, ADrawRoutineTheLookupCannotFindEndsTheProgram) {
    store_u32(rdram, address::behaviour_table + 12 * 2 + 4, 0x80689000);
    test_support::ChildOutcome outcome = test_support::run_in_child([this] {
        call(func_80011D78, {step});
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err.rfind("Failed to find function at 0x80689000\n", 0), 0u) << outcome.err;
}

}  // namespace

}  // namespace scene_pose_test
