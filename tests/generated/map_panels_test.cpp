// The HUD's map and radar panels: the map image with its palette, a dot per unit that shows on
// maps, an arrow per player along its heading and the grey marker on the first checkpoint the
// map shows; the radar's translucent square with the dots of the units near the player, turned
// with the view. The tiled image and the flat rectangles are the built rectangle routines: the
// expected lists take their commands from calls of them with the arguments the panels must pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "hud_commands.h"
#include "math_fixture.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace map_panels_test {

namespace {

using recomp::load_u32;
using recomp::load_u8;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;
using test_support::Command;
using Commands = std::vector<Command>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t hud_scale_x = 0x80163DC4;
constexpr uint32_t hud_scale_y = 0x80163DC8;
constexpr uint32_t level_map_image = 0x80163DE4;
constexpr uint32_t map_width = 0x80163DE0;
constexpr uint32_t map_height = 0x80163DDC;
constexpr uint32_t map_offset_x = 0x80163D84;
constexpr uint32_t map_offset_y = 0x80163D88;
constexpr uint32_t map_origin_x = 0x80163D8C;
constexpr uint32_t map_origin_z = 0x80163D90;
constexpr uint32_t map_scale_x = 0x80163DD4;
constexpr uint32_t map_scale_z = 0x80163DD8;
constexpr uint32_t hud_icon_file = 0x80163DD0;
constexpr uint32_t active_unit_list = 0x801670A0;
constexpr uint32_t active_unit_count = 0x80167154;
constexpr uint32_t player_objects = 0x801643D0;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t unit_colour_table = 0x800A8378;
constexpr uint32_t checkpoint_table = 0x8014D948;
constexpr uint32_t checkpoint_count = 0x8014D96C;
constexpr uint32_t map_marker_shade = 0x800A6064;
// The panels' constants of the game data.
constexpr uint32_t map_texels_per_pixel = 0x80098150;
constexpr uint32_t arrow_anchor_x = 0x80098158;
constexpr uint32_t arrow_anchor_y = 0x8009815C;
constexpr uint32_t marker_anchor = 0x80098160;
constexpr uint32_t radar_size = 0x80098164;
constexpr uint32_t cosine_factor = 0x80098168;
constexpr uint32_t cosine_threshold = 0x80098170;
constexpr uint32_t sine_factor = 0x80098178;
constexpr uint32_t sine_threshold = 0x80098180;
constexpr uint32_t radar_pixels_per_unit = 0x80098188;

constexpr uint32_t list = 0x80300000;
constexpr uint32_t reference_list = 0x80310000;
constexpr uint32_t map_image = 0x80320000;
constexpr uint32_t icons = 0x80330000;
constexpr uint32_t units = 0x80340000;     // 0x100 bytes per unit object
constexpr uint32_t controls = 0x80350000;  // 0x100 bytes per player control object
constexpr uint32_t camera = 0x80358000;
constexpr uint32_t checkpoints = 0x80360000;

constexpr uint32_t shows_on_maps = 0x10000000;

const Commands& state_block = generated_test::hud_state_block;

class MapPanels : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        math_data::plant(rdram);
        store_f32(rdram, hud_scale_x, 2.0f);
        store_f32(rdram, hud_scale_y, 0.5f);
        store_u32(rdram, level_map_image, map_image);
        store_u32(rdram, map_width, 72);
        store_u32(rdram, map_height, 72);
        store_u32(rdram, map_offset_x, static_cast<uint32_t>(-3));
        store_u32(rdram, map_offset_y, 5);
        store_f32(rdram, map_origin_x, 100.0f);
        store_f32(rdram, map_origin_z, -50.0f);
        store_f32(rdram, map_scale_x, 0.25f);
        store_f32(rdram, map_scale_z, 0.5f);
        store_f64(rdram, map_texels_per_pixel, 1.0);
        store_f32(rdram, arrow_anchor_x, 3.5f);
        store_f32(rdram, arrow_anchor_y, 3.5f);
        store_f32(rdram, marker_anchor, 4.5f);
        store_u32(rdram, hud_icon_file, icons);
        store_u32(rdram, icons + 0x54, 0x100);
        for (uint32_t index = 0; index < 3; ++index) {  // colour k: (k, 2k, 3k) times 10 from k = 1
            store_u8(rdram, unit_colour_table + 4 * index, static_cast<uint8_t>(10 * index + 1));
            store_u8(rdram, unit_colour_table + 4 * index + 1, static_cast<uint8_t>(20 * index + 2));
            store_u8(rdram, unit_colour_table + 4 * index + 2, static_cast<uint8_t>(30 * index + 3));
            store_u8(rdram, unit_colour_table + 4 * index + 3, 0xEE);  // not read
        }
        store_u32(rdram, player_count, 0);
        store_u32(rdram, active_unit_count, 0);
        store_u32(rdram, checkpoint_count, 0);
        store_u32(rdram, checkpoint_table, checkpoints);
    }

    static uint32_t unit(uint32_t n) {
        return units + 0x100 * n;
    }

    // Unit n at (x, z) with its flags, heading and colour index; listed in active_unit_list
    // when `listed`.
    void place_unit(uint32_t n, float x, float z, uint32_t flags, uint16_t heading, uint32_t colour, bool listed) {
        store_f32(rdram, unit(n) + 0x0C, x);
        store_f32(rdram, unit(n) + 0x10, 999.0f);  // height: not read
        store_f32(rdram, unit(n) + 0x14, z);
        store_u32(rdram, unit(n) + 0x38, flags);
        store_u16(rdram, unit(n) + 0x3C, heading);
        store_u32(rdram, unit(n) + 0x78, colour);
        if (listed) {
            uint32_t count = load_u32(rdram, active_unit_count);
            store_u32(rdram, active_unit_list + 4 * count, unit(n));
            store_u32(rdram, active_unit_count, count + 1);
        }
    }

    // Player p's control object, with unit n and the camera.
    uint32_t make_player(uint32_t p, uint32_t n) {
        uint32_t control = controls + 0x100 * p;
        store_u32(rdram, player_objects + 4 * p, control);
        store_u32(rdram, control + 0x18, unit(n));
        store_u32(rdram, control + 0x20, camera);
        store_u32(rdram, player_count, p + 1);
        return control;
    }

    void checkpoint(uint32_t i, uint32_t state, uint32_t on_map, float x, float z) {
        uint32_t record = checkpoints + 52 * i;
        store_u32(rdram, record + 0x00, state);
        store_u32(rdram, record + 0x24, on_map);
        store_f32(rdram, record + 0x28, x);
        store_f32(rdram, record + 0x30, z);
    }

    Commands run(recomp_func_t* panel, std::initializer_list<uint32_t> arguments) {
        store_u32(rdram, display_list_head, list);
        call(panel, arguments);
        return test_support::commands_between(rdram, list, load_u32(rdram, display_list_head));
    }

    // What a rectangle routine writes for these arguments.
    template <typename... Arguments>
    Commands reference(recomp_func_t* routine, Arguments... arguments) {
        store_u32(rdram, display_list_head, reference_list);
        call_with(routine, display_list_head, arguments...);
        return test_support::commands_between(rdram, reference_list, load_u32(rdram, display_list_head));
    }
    Commands dot(int32_t x, int32_t y, uint32_t colour_index) {
        uint32_t k = colour_index;
        return reference(func_8000315C, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 2u, 2u, 10 * k + 1,
                         20 * k + 2, 30 * k + 3, 255u);
    }
};

TEST_F(MapPanels, TheMapPanelDrawsImageDotsArrowsAndTheFirstShownCheckpoint) {
    // Map place of a world point for the panel at (10, 20): mx = trunc((X - 100) * 0.25) - 3 + 10,
    // my = 5 + 20 - trunc((-Z + 50) * 0.5); screen = (mx * 2, my * 0.5), truncated toward zero.
    place_unit(0, 140.0f, -10.0f, shows_on_maps, 0x2AAA, 2, true);  // (17, -5): dot (34, -2)
    place_unit(1, 300.0f, 0.0f, 0x0FFFFFFF, 0x0000, 1, true);       // no dot
    place_unit(2, 100.0f, 50.0f, 0, 0x0000, 1, false);              // (7, 25): player 2's unit
    make_player(0, 0);
    make_player(1, 2);
    checkpoint(0, 0, 0, 0.0f, 0.0f);      // not on the map
    checkpoint(1, 1, 5, 0.0f, 0.0f);      // reached
    checkpoint(2, 0, 1, 60.0f, -90.0f);   // (-3, -45): the marker
    checkpoint(3, 0, 1, 100.0f, -50.0f);  // shown too, but not the first
    store_u32(rdram, checkpoint_count, 4);
    store_u8(rdram, map_marker_shade, 0xF0);

    Commands drawn = run(func_800350D0, {10, 20});

    Commands palette = {
        {0xFC119623, 0xFF2FFFFF}, {0xE200001C, 0x00504240}, {0xFA000101, 0xFFFFFF96},
        {0xFD100000, map_image},  {0xE8000000, 0},          {0xF5000100, 0x07000000},
        {0xE6000000, 0},          {0xF0000000, 0x073FC000}, {0xE7000000, 0},
    };
    // At (20, 10), 144 × 36 pixels, 1.0 / 2 and 1.0 / 0.5 texels per pixel.
    Commands image =
        reference(func_80002920, map_image + 512, 2u, 1u, 72u, 72u, 32u, 32u, 20u, 10u, 144u, 36u, 0u, 0u, 0.5f, 2.0f);
    Commands arrows = {
        {0xFD700000, 0x800A5C00},
        {0xF5700000, 0x07000200},
        {0xE6000000, 0},
        {0xF3000000, 0x070DF800},
        {0xE7000000, 0},
        {0xF5680200, 0x00000200},
        {0xF2000000, 0x0001C0DC},
        {0xE200001C, 0x00504240},
        {0xFC119623, 0xFF2FFFFF},
        {0xE3001001, 0},
        // Player 1: colour 2, heading 0x2AAA (frame 6, row 42), at (trunc(34 - 3.5), trunc(-2.5 - 3.5)).
        {0xFA000101, 0x152A3FFF},
        {0xE4000000 | 148 << 12 | 4, 120 << 12 | 0xFE8},
        {0xE1000000, 42 << 5},
        {0xF1000000, 0x04000400},
        // Player 2: colour 1, heading 0 (frame 8, row 0), at (trunc(14 - 3.5), trunc(12.5 - 3.5)).
        {0xFA000101, 0x0B1621FF},
        {0xE4000000 | 68 << 12 | 64, 40 << 12 | 36},
        {0xE1000000, 0},
        {0xF1000000, 0x04000400},
    };
    Commands marker = {
        {0xE3001001, 0},
        {0xE200001C, 0x00504240},
        {0xFC119623, 0xFF2FFFFF},
        {0xFD700000, icons + 0x100},
        {0xF5700000, 0x07000200},
        {0xE6000000, 0},
        {0xF3000000, 0x07023800},
        {0xE7000000, 0},
        {0xF5600200, 0x00000200},
        {0xF2000000, 0x0003C020},
        {0xFA000101, 0xF0F0F0FF},
        // At (trunc(-6 - 4.5), trunc(-22.5 - 4.5)) = (-10, -27), 9 × 9 pixels.
        {0xE4000000 | 0xFFC << 12 | 0xFB8, 0xFD8 << 12 | 0xF94},
        {0xE1000000, 0},
        {0xF1000000, 0x04000400},
    };
    EXPECT_EQ(drawn, state_block + palette + image + state_block + dot(34, -2, 2) + arrows + state_block + marker);
    EXPECT_EQ(load_u8(rdram, map_marker_shade), 0x01) << "0xF0 + 0x11, modulo 256";
}

TEST_F(MapPanels, TheArrowFrameFollowsTheHeadingInSevenRowSteps) {
    struct Case {
        uint16_t heading;
        uint32_t row;
    };
    const Case cases[] = {
        {0x0000, 0},                 // frame 8, which wraps to frame 0's row
        {0x0AA9, 0},                 // still below 0xAAA
        {0x0AAA, 49},                // frame 7
        {0x2AA9, 49}, {0x2AAA, 42},  // frame 6
        {0xEAAA, 0},                 // frame 0
        {0xFFFF, 0},  {0x8000, 28},  // (0x8000 - 0xAAA) >> 13 = 3: frame 4
    };
    place_unit(0, 100.0f, -50.0f, 0, 0, 0, false);
    make_player(0, 0);
    for (const Case& c : cases) {
        store_u16(rdram, unit(0) + 0x3C, c.heading);
        Commands drawn = run(func_800350D0, {0, 0});
        ASSERT_GE(drawn.size(), 3u);
        // Without a checkpoint the arrow's rectangle and texture starts end the panel.
        EXPECT_EQ(drawn[drawn.size() - 2], (Command{0xE1000000, c.row << 5})) << std::hex << c.heading;
    }
}

TEST_F(MapPanels, TheMarkerGoesOnTheFirstUnreachedShownCheckpointAndOnlyThenAdvancesTheShade) {
    struct Checkpoint {
        uint32_t state, on_map;
    };
    struct Case {
        const char* name;
        std::vector<Checkpoint> records;
        int32_t count;
        bool marked;
    };
    const Case cases[] = {
        {"none shown", {{0, 0}, {0, 0}}, 2, false},
        {"shown ones reached", {{1, 1}, {2, 7}}, 2, false},
        {"the shown one past the count", {{0, 0}, {0, 1}}, 1, false},
        {"a negative count", {{0, 1}}, -1, false},
        {"the last one", {{1, 1}, {0, 0}, {0, 3}}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < c.records.size(); ++i) {
            checkpoint(i, c.records[i].state, c.records[i].on_map, 100.0f, -50.0f);
        }
        store_u32(rdram, checkpoint_count, static_cast<uint32_t>(c.count));
        store_u8(rdram, map_marker_shade, 0x22);
        Commands drawn = run(func_800350D0, {0, 0});
        bool marked = std::find(drawn.begin(), drawn.end(), Command{0xFD700000, icons + 0x100}) != drawn.end();
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(load_u8(rdram, map_marker_shade), c.marked ? 0x33 : 0x22);
    }
}

TEST_F(MapPanels, WithoutAMapImageTheMapPanelWritesNothingWhileTheRadarIsStillDrawn) {
    place_unit(0, 100.0f, -50.0f, shows_on_maps, 0, 0, true);
    uint32_t control = make_player(0, 0);
    store_u32(rdram, level_map_image, 0);
    store_u8(rdram, map_marker_shade, 0x22);
    checkpoint(0, 0, 1, 0.0f, 0.0f);
    store_u32(rdram, checkpoint_count, 1);
    EXPECT_TRUE(run(func_800350D0, {10, 20}).empty());
    EXPECT_EQ(load_u8(rdram, map_marker_shade), 0x22);
    EXPECT_FALSE(run(func_80035EF8, {control, 10, 20}).empty());
}

class RadarPanel : public MapPanels {
protected:
    void SetUp() override {
        MapPanels::SetUp();
        store_f32(rdram, radar_size, 72.0f);
        // Heading 8192 gives the cosine 45 degrees (factor 1) and the sine 315 degrees (factor
        // 7): the dots turn by -45 degrees. Each conversion has its own threshold 2^31.
        store_f64(rdram, cosine_factor, 1.0);
        store_f64(rdram, sine_factor, 7.0);
        store_f64(rdram, cosine_threshold, 2147483648.0);
        store_f64(rdram, sine_threshold, 2147483648.0);
        store_f32(rdram, camera + 0x10, 8192.0f);
        store_f64(rdram, radar_pixels_per_unit, 0.5);
        place_unit(0, 100.7f, 200.6f, shows_on_maps, 0, 0, true);  // the player, at (100, 200)
        control = make_player(0, 0);
    }
    // The background square at (20, 10), 144 × 36 pixels, then the 2D state.
    Commands background() {
        return reference(func_8000315C, 20u, 10u, 144u, 36u, 32u, 32u, 32u, 128u) + state_block;
    }
    uint32_t control = 0;
};

TEST_F(RadarPanel, UnitsAreChosenByTheirOffsetsBeforeTheTurnAndDrawnWhereTheTurnPutsThem) {
    // Offsets in radar pixels: dx = trunc((X - 100) * 0.5), dz = trunc(-(Z - 200) * 0.5); the
    // turned place rx = dx c - dz s, rz = dz c + dx s with c = 0.7071, s = -0.7071; shown only when
    // -36 < dx < 36 and -36 < dz < 36.
    place_unit(1, 160.0f, 140.0f, shows_on_maps, 0, 1, true);  // (30, 30): turned to (42, 0), shown
    place_unit(2, 180.0f, 200.0f, shows_on_maps, 0, 2, true);  // (40, 0): turned inside, not shown
    place_unit(3, 172.0f, 200.0f, shows_on_maps, 0, 2, true);  // (36, 0): on the edge, not shown
    place_unit(4, 30.0f, 130.0f, shows_on_maps, 0, 2, true);   // (-35, 35): turned to (0, 49), shown
    place_unit(5, 110.0f, 200.0f, 0xEFFFFFFF, 0, 1, true);     // not on radars

    Commands drawn = run(func_80035EF8, {control, 10, 20});

    // The player's own unit (0, 0) at ((10 + 36) * 2, (20 + 36) * 0.5); unit 1 at
    // ((10 + 42 + 36) * 2, (20 - 0 + 36) * 0.5); unit 4 at ((10 + 0 + 36) * 2, (20 - 49 + 36) * 0.5).
    EXPECT_EQ(drawn, background() + dot(92, 28, 0) + dot(176, 28, 1) + dot(92, 3, 2));
}

TEST_F(RadarPanel, TheSquareIsDrawnEvenWithNoUnitInPlay) {
    store_u32(rdram, active_unit_count, 0);
    EXPECT_EQ(run(func_80035EF8, {control, 10, 20}), background());
}

}  // namespace

}  // namespace map_panels_test
