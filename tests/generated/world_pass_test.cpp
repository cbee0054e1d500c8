// The per-frame world pass: each player view's layout routine, frustum and world geometry, and
// the level's texture scroll patched into its planted call and advanced with the frame clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"
#include "support/trigonometry_data.h"

namespace world_pass_test {

namespace {

using recomp::load_u32;
using recomp::store_u32;
using test_support::Command;
using Commands = std::vector<Command>;

constexpr uint32_t view_layout_routines = 0x8016A200;
constexpr uint32_t player_count = 0x800AADAC;
// The frustum builder runs as it is: with the game's angle divisors 1, a field of view of 0 and
// a rotation that keeps z, the first view's far corner P4 lies at the far distance's depth.
constexpr float far_distance = 250.0f;
constexpr uint32_t far_corner_depth = 0x80141CBC + 12 * 4 + 8;
constexpr uint32_t one_player_layout = 0x80069658;
constexpr uint32_t two_player_layouts[] = {0x80069864, 0x80069A98};
constexpr uint32_t hud_margin_x = 0x800A5DC0;  // written by the view set-up
constexpr uint32_t first_view = 0x80143458;
constexpr uint32_t view_size = 960;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t list = 0x80310000;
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

constexpr uint32_t physical(uint32_t address) {
    return address - 0x80000000u;
}

class WorldPass : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        generated_test::install_function_map({});  // the layout routines are reached by address
        store_u32(rdram, matrix_area_word, matrix_area);
        store_u32(rdram, display_list_head, list);
        trigonometry_data::plant(rdram);
        recomp::store_f32(rdram, 0x80141E14, far_distance);
        recomp::store_f64(rdram, 0x80096120, 1.0);
        recomp::store_f64(rdram, 0x80096130, 1.0);
        recomp::store_f32(rdram, first_view + 0x24 + 4 * 10, 1.0f);  // rotation element (2, 2)
        // A 320 x 240 screen, the single-player view covering it, every scissor scale 1; the
        // level has no world cell table, so the world pass finds no cell to draw.
        store_u32(rdram, 0x8015FBF8, 320);
        store_u32(rdram, 0x8015FCCC, 240);
        recomp::store_f32(rdram, 0x800B04C4, 1.0f);
        recomp::store_f32(rdram, 0x800B04C8, 1.0f);
        for (uint32_t k = 0; k < 10; ++k) {
            recomp::store_f32(rdram, 0x8009AB5C + 4 * k, 1.0f);
        }
    }

    // What a layout routine writes for a view with rectangle (x0, y0, x1, y1): the load of the
    // view's viewport of frame parity 0, then the scissor.
    static Commands layout_of(uint32_t view, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        return {{0xDC080008, view + 0x368}, {0xED000000 | x0 << 12 | y0, x1 << 12 | y1}};
    }
    // What the world pass writes for a view without cells: its projection, view matrix and
    // perspective normalisation.
    Commands world_of(uint32_t view) const {
        return {{0xDA380007, physical(view + 0x110)},
                {0xDA380005, physical(view + 0x250)},
                {0xDB0E0000, recomp::load_u16(rdram, view + 0x3B8)}};
    }
    Commands written() const {
        return test_support::commands_up_to_head(rdram, list);
    }

    void set_clock(uint32_t previous, uint32_t current) {
        store_u32(rdram, previous_frame_clock, previous);
        store_u32(rdram, current_frame_clock, current);
    }
};

Commands joined(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST_F(WorldPass, OnePlayerRunsTheOneLayoutRoutineThenTheWorldPassForViewZero) {
    store_u32(rdram, player_count, 1);
    store_u32(rdram, view_layout_routines, one_player_layout);
    store_u32(rdram, view_layout_routines + 4, two_player_layouts[0]);  // not used with one player
    recomp::store_u16(rdram, first_view + 0x3B8, 0x1234);
    store_u32(rdram, hud_margin_x, 0xDEAD);
    call(func_80023E04, {first_view});
    EXPECT_EQ(written(), joined({layout_of(first_view, 0, 0, 320, 240), world_of(first_view)}));
    EXPECT_EQ(recomp::load_u32(rdram, hud_margin_x), 0u) << "the layout's common view set-up ran";
    EXPECT_EQ(recomp::load_f32(rdram, far_corner_depth), -far_distance) << "the frustum of the view is built";
}

TEST_F(WorldPass, EachLayoutRoutineTakesTheChainedViewAndTheWorldPassTheConsecutiveRecords) {
    // The chain's second view is not the record behind the first: the layout routine follows the
    // chain, the frustum and the world pass take the consecutive record.
    constexpr uint32_t chained_second = 0x80290000;
    const uint32_t second = first_view + view_size;
    store_u32(rdram, player_count, 2);
    store_u32(rdram, view_layout_routines, two_player_layouts[0]);
    store_u32(rdram, view_layout_routines + 4, two_player_layouts[1]);
    store_u32(rdram, first_view + 0xC4, chained_second);
    recomp::store_u16(rdram, first_view + 0x3B8, 0x1111);
    recomp::store_u16(rdram, second + 0x3B8, 0x2222);
    call(func_80023E04, {first_view});
    EXPECT_EQ(written(), joined({layout_of(first_view, 0, 0, 159, 240), world_of(first_view),
                                 layout_of(chained_second, 161, 0, 320, 240), world_of(second)}));
    EXPECT_EQ(recomp::load_u16(rdram, chained_second + 0x388), 161u) << "the chained view's rectangle";
    EXPECT_EQ(recomp::load_u16(rdram, second + 0x388), 0u);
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
    EXPECT_TRUE(written().empty());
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

}  // namespace world_pass_test
