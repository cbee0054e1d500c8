// The per-frame world pass: each player view's layout routine, frustum and world geometry, and
// the level's texture scroll patched into its planted call and advanced with the frame clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"
#include "trigonometry_data.h"

namespace {

using recomp::load_u32;
using recomp::store_u32;
using Words = std::vector<uint32_t>;

constexpr uint32_t view_layout_routines = 0x8016A200;
constexpr uint32_t player_count = 0x800AADAC;
// The frustum builder runs as it is: with the game's angle divisors 1, a field of view of 0 and
// a rotation that keeps z, the first view's far corner P4 lies at the far distance's depth.
constexpr float far_distance = 250.0f;
constexpr uint32_t far_corner_depth = 0x80141CBC + 12 * 4 + 8;
constexpr uint32_t world_drawing_pass = 0x8000774C;
constexpr uint32_t layout_routines[] = {0x80069658, 0x80069864, 0x80069A98};
constexpr uint32_t first_view = 0x80143458;
constexpr uint32_t view_size = 960;

constexpr uint32_t matrix_area_word = 0x801013E0;
constexpr uint32_t matrix_area = 0x80300000;
constexpr uint32_t scroll_command = matrix_area + 0x23940;
constexpr uint32_t previous_frame_clock = 0x80141CA8;
constexpr uint32_t current_frame_clock = 0x80141CAC;
constexpr uint32_t scroll_call = 0x80141E2C;
constexpr uint32_t scroll_s = 0x80141E30;
constexpr uint32_t scroll_t = 0x80141E34;
constexpr uint32_t scroll_time = 0x80141E38;
constexpr uint32_t planted = 0x80280100;

class WorldPass : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        generated_test::install_function_map({});  // the layout routines are reached by address
        for (uint32_t routine : layout_routines) stand_ins.stand_in_for(routine);
        stand_ins.stand_in_for(world_drawing_pass);
        store_u32(rdram, matrix_area_word, matrix_area);
        trigonometry_data::plant(rdram);
        recomp::store_f32(rdram, 0x80141E14, far_distance);
        recomp::store_f64(rdram, 0x80096120, 1.0);
        recomp::store_f64(rdram, 0x80096130, 1.0);
        recomp::store_f32(rdram, first_view + 0x24 + 4 * 10, 1.0f);  // rotation element (2, 2)
    }

    // The calls of the pass, each as {routine, a0[, a1]}.
    std::vector<Words> calls() const {
        std::vector<Words> made;
        for (const test_support::StandInCall& call : stand_ins.calls()) {
            Words line{call.address, call.arguments[0]};
            if (call.address == world_drawing_pass) line.push_back(call.arguments[1]);
            made.push_back(line);
        }
        return made;
    }

    void set_clock(uint32_t previous, uint32_t current) {
        store_u32(rdram, previous_frame_clock, previous);
        store_u32(rdram, current_frame_clock, current);
    }

    test_support::RoutineStandIns stand_ins;
};

TEST_F(WorldPass, OnePlayerRunsTheOneLayoutRoutineThenTheWorldRoutinesForViewZero) {
    store_u32(rdram, player_count, 1);
    store_u32(rdram, view_layout_routines, layout_routines[0]);
    store_u32(rdram, view_layout_routines + 4, layout_routines[1]);  // not used with one player
    call(func_80023E04, {first_view});
    EXPECT_EQ(calls(), (std::vector<Words>{{layout_routines[0], first_view}, {world_drawing_pass, first_view, 0}}));
    EXPECT_EQ(recomp::load_f32(rdram, far_corner_depth), -far_distance) << "the frustum of the view is built";
}

TEST_F(WorldPass, EachLayoutRoutineTakesTheChainedViewAndTheWorldRoutinesTheConsecutiveRecords) {
    // The chain's second view is not the record behind the first: the layout routine follows the
    // chain, the frustum and the world pass take the consecutive record.
    constexpr uint32_t chained_second = 0x80290000;
    store_u32(rdram, player_count, 2);
    store_u32(rdram, view_layout_routines, layout_routines[1]);
    store_u32(rdram, view_layout_routines + 4, layout_routines[2]);
    store_u32(rdram, first_view + 0xC4, chained_second);
    call(func_80023E04, {first_view});
    const uint32_t second = first_view + view_size;
    EXPECT_EQ(calls(), (std::vector<Words>{{layout_routines[1], first_view},
                                           {world_drawing_pass, first_view, 0},
                                           {layout_routines[2], chained_second},
                                           {world_drawing_pass, second, 1}}));
}

TEST_F(WorldPass, ThePlantedCallGoesToATileSizeCommandAtTheScrollOffsets) {
    store_u32(rdram, player_count, 0);
    store_u32(rdram, scroll_call, planted);
    store_u32(rdram, planted, 0xDE000000);
    store_u32(rdram, planted + 4, 0x800DDA80);
    store_u32(rdram, scroll_s, 0x1005);      // only the low 12 bits reach the command
    store_u32(rdram, scroll_t, 0xFFFFFFFF);  // likewise: 0xFFF
    set_clock(100, 100);
    call(func_80023E04, {first_view});
    EXPECT_EQ(load_u32(rdram, planted), 0xDE000000u);
    EXPECT_EQ(load_u32(rdram, planted + 4), scroll_command) << "the console address, not the physical one";
    EXPECT_EQ(load_u32(rdram, scroll_command), 0xF2000000u | 0x005u << 12 | 0xFFFu);
    EXPECT_EQ(load_u32(rdram, scroll_command + 4), 0x0007C07Cu);
    EXPECT_TRUE(calls().empty());
}

TEST_F(WorldPass, TheScrollStepsOnceAFrameWhenMoreThan32MillisecondsGathered) {
    struct Case {
        const char* name;
        uint32_t gathered;
        uint32_t previous;
        uint32_t current;
        uint32_t left;
        uint32_t steps;
    };
    const Case cases[] = {
        {"70 ms: one step, the rest carries over", 0, 1000, 1070, 38, 1},
        {"exactly 32 ms: no step", 0, 1000, 1032, 32, 0},
        {"33 ms with what was gathered", 20, 1000, 1013, 1, 1},
        {"the clock wrapping round", 0, 0xFFFFFFF0, 0x30, 32, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t with_planted_call : {0u, planted}) {
            store_u32(rdram, player_count, 0);
            store_u32(rdram, scroll_call, with_planted_call);
            store_u32(rdram, scroll_time, c.gathered);
            store_u32(rdram, scroll_s, 10);
            store_u32(rdram, scroll_t, 0);
            store_u32(rdram, scroll_command, 0x5A5A5A5A);
            set_clock(c.previous, c.current);
            call(func_80023E04, {first_view});
            EXPECT_EQ(load_u32(rdram, scroll_time), c.left);
            EXPECT_EQ(load_u32(rdram, scroll_s), 10 + c.steps);
            EXPECT_EQ(load_u32(rdram, scroll_t), 0u - c.steps);
            // The command is written before the step, from the offsets the frame started with.
            EXPECT_EQ(load_u32(rdram, scroll_command), with_planted_call ? 0xF200A000u : 0x5A5A5A5Au)
                << "with a planted call: " << with_planted_call;
        }
    }
}

}  // namespace
