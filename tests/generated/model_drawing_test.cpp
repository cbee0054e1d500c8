// Model drawing: a MeshList drawn once per player view that sees it (list choice by alpha, the
// room check, visibility, segment 15, lighting, the two passes with materials, view changes and
// tile offsets), and the placement wrappers that build its matrices first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/calls.h"
#include "team_colours.h"

namespace model_drawing_test {

namespace {

using namespace generated_test;
using namespace matrix_support;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u16;
using recomp::store_u32;
using Lines = std::vector<std::string>;

constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
constexpr uint32_t meshes = 0x80260000;
constexpr uint32_t material = 0x80260100;
constexpr uint32_t highlight_material = 0x80260120;
constexpr uint32_t part_lists[2] = {0x80350000, 0x80350100};
constexpr uint32_t matrix = 0x80270000;
constexpr uint32_t position = 0x80270100;
constexpr uint32_t tile_offsets = 0x80270200;
// The light tables: the scene light count, the pool of light blocks and the dynamic lights.
constexpr uint32_t scene_light_count = 0x80164164;  // halfword
constexpr uint32_t light_block_pool = 0x80164160;
constexpr uint32_t light_pool = 0x80280000;
constexpr uint32_t dynamic_light_table = 0x801640B0;
constexpr uint32_t dynamic_lights = 0x80281000;
// The model-matrix builder's six conversion pairs and its element (3, 3).
constexpr uint32_t builder_conversions = 0x80099150;
constexpr uint32_t builder_homogeneous = 0x800991B0;
constexpr uint32_t light_block_index = 0x80164138;  // halfword

std::string hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class ModelDrawing : public DisplayListTest {
protected:
    void SetUp() override {
        DisplayListTest::SetUp();
        plant_team_colours(rdram);
        store_u16(rdram, scene_light_count, 0xFFFF);  // lighting off: no light commands
        store_u32(rdram, light_block_pool, light_pool);
        store_u32(rdram, dynamic_light_table, dynamic_lights);
        start_frame(0, 0);
        // Two views chained, identity view matrices, the second moved 50 forward: it sees only
        // points more than 60 in front of the first.
        matrix_support::chain_two_views(rdram, views);
        for (uint32_t k = 0; k < 2; ++k) {
            store_u16(rdram, views[k] + 0xCA, static_cast<uint16_t>(7 + k));
        }
        store_f32(rdram, 0x80097B0C, 1.0f);  // the visibility scale
        store_u16(rdram, meshes, 2);
        store_u32(rdram, meshes + 4, 0x80260040);
        store_u32(rdram, meshes + 8, 0x80260060);
        for (uint32_t i = 0; i < 2; ++i) {
            store_u32(rdram, 0x80260040 + 4 * i, material);
            store_u32(rdram, 0x80260060 + 4 * i, part_lists[i]);
        }
        store_u32(rdram, material, 0);  // untextured, lit
        store_u32(rdram, material + 0x14, 0x10203080);
        place(-30);
    }

    void place(float z) {
        store_f32(rdram, position, 0);
        store_f32(rdram, position + 4, 0);
        store_f32(rdram, position + 8, z);
    }

    // The commands of one draw, main list then alternate list, as a story.
    struct Written {
        Lines main;
        Lines alternate;
    };
    Written draw(uint32_t alpha, uint32_t flags, uint32_t tiles = 0, uint32_t mesh = meshes) {
        uint32_t main_start = head();
        uint32_t alternate_start = load_u32(rdram, frame_globals::alt_list_parked);
        call(func_800265FC, {views[0], mesh, matrix, position, alpha, flags, tiles});
        EXPECT_EQ(recomp::load_u16(rdram, frame_globals::alt_list_active), 0u) << "output ends on the main list";
        return {story(written_since(main_start)),
                story(test_support::commands_between(rdram, alternate_start,
                                                     load_u32(rdram, frame_globals::alt_list_parked)))};
    }
    // A material begins with a pipe sync and its geometry mode; a view change's pipe sync is
    // followed by its matrices.
    static Lines story(const Commands& commands) {
        Lines lines;
        for (size_t n = 0; n < commands.size(); ++n) {
            const Command& c = commands[n];
            bool geometry_follows = n + 1 < commands.size() && commands[n + 1].w0 >> 24 == 0xD9;
            if (c.w0 == 0xE7000000 && geometry_follows) {
                lines.push_back("material");
            }
            if (c.w0 == 0xDB06003C) {
                lines.push_back("segment 15 " + hex(c.w1));
            }
            if (c.w0 == 0xD9FFFFFF && c.w1 == 0x00020000) {
                lines.push_back("lighting");
            }
            if (c.w0 == 0xDB020000 && n + 1 < commands.size()) {  // the first light lies at block + 8
                lines.push_back(std::to_string(c.w1 / 24) + " lights of block " + hex(commands[n + 1].w1 - 8));
            }
            if (c.w0 == 0xD9FFFFFF && c.w1 == 0x00260005) {
                lines.back() = "overlay material";
            }
            if (c.w0 == 0xDC080008) {
                lines.push_back(c.w1 < views[1] ? "view 0" : "view 1");
            }
            if (c.w0 == 0xDC08000A) {
                lines.push_back("look-at");
            }
            if ((c.w0 & 0xFF000000) == 0xF2000000 && c.w1 == 0) {
                lines.push_back("tile " + hex(c.w0 & 0xFFFFFF));
            }
            if (c.w0 == 0xDE000000) {
                lines.push_back("list " + hex(c.w1));
            }
        }
        return lines;
    }
};

TEST_F(ModelDrawing, AnOpaqueModelIsDrawnPartByPartForEveryViewThatSeesIt) {
    struct Case {
        const char* name;
        float z;
        uint32_t flags;
        Lines expected;
    };
    const Case cases[] = {
        {"outside every view: nothing", 10, 0, {}},
        {"the first view",
         -30,
         0,
         {"segment 15 270000", "material", "view 0", "list 80350000", "material", "list 80350100"}},
        {"both views: the full material once, the view changed before each list",
         -70,
         0,
         {"segment 15 270000", "material", "view 0", "list 80350000", "view 1", "list 80350000", "material", "view 0",
          "list 80350100", "view 1", "list 80350100"}},
        {"the second view skipped",
         -70,
         0x2,
         {"segment 15 270000", "material", "view 0", "list 80350000", "material", "list 80350100"}},
        {"no culling: the first view only, unseen or not",
         10,
         0x20,
         {"segment 15 270000", "material", "view 0", "list 80350000", "material", "list 80350100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        place(c.z);
        Written w = draw(255, c.flags);
        EXPECT_EQ(w.main, c.expected);
        EXPECT_TRUE(w.alternate.empty());
    }
}

TEST_F(ModelDrawing, ATranslucentModelGoesToTheAlternateListUnlessItIsNearlyFull) {
    Written w = draw(128, 0);
    EXPECT_TRUE(w.main.empty());
    EXPECT_EQ(w.alternate,
              (Lines{"segment 15 270000", "material", "view 0", "list 80350000", "material", "list 80350100"}));

    // Fewer than 150 slots left in the alternate list: the draw is skipped.
    SetUp();
    set_capacities(400, 100);
    start_frame(0, 0);
    w = draw(128, 0);
    EXPECT_TRUE(w.main.empty());
    EXPECT_TRUE(w.alternate.empty());
}

TEST_F(ModelDrawing, ALitModelTurnsLightingOnWritesItsLightSetAndAdvancesTheLightSlot) {
    // One scene light, and a dynamic light at the model's position, which only a light set for
    // that position takes.
    store_u16(rdram, scene_light_count, 1);
    store_f32(rdram, dynamic_lights + 0x08, -30.0f);
    store_f32(rdram, dynamic_lights + 0x0C, 100.0f);
    store_u16(rdram, dynamic_lights + 0x10, 1);
    store_u16(rdram, 0x801640B4, 1);  // the cursor past it
    store_u16(rdram, 0x801640B8, 1);  // one live light
    store_u16(rdram, light_block_index, 3);
    Written w = draw(255, 0x10);
    ASSERT_GE(w.main.size(), 3u);
    EXPECT_EQ(w.main[0], "segment 15 270000");
    EXPECT_EQ(w.main[1], "lighting");
    EXPECT_EQ(w.main[2], "2 lights of block " + hex(light_pool + 3 * 120));
    EXPECT_EQ(recomp::load_u16(rdram, light_block_index), 4u);
    // Lighting already on in the list: not written again. An empty model writes only its segment
    // and lights, in the next block.
    store_u16(rdram, meshes, 0);
    EXPECT_EQ(draw(255, 0x10).main, (Lines{"segment 15 270000", "2 lights of block " + hex(light_pool + 4 * 120)}));
}

TEST_F(ModelDrawing, TileOffsetsFollowTheFullMaterialOfEachPart) {
    store_u16(rdram, tile_offsets, 0x1123);
    store_u16(rdram, tile_offsets + 2, 0x0456);
    store_u16(rdram, tile_offsets + 4, 0x0010);
    store_u16(rdram, tile_offsets + 6, 0x0020);
    place(-70);
    EXPECT_EQ(draw(255, 0, tile_offsets).main,
              (Lines{"segment 15 270000", "material", "tile 123456", "view 0", "list 80350000", "view 1",
                     "list 80350000", "material", "tile 10020", "view 0", "list 80350100", "view 1", "list 80350100"}));
}

TEST_F(ModelDrawing, PerViewColoursRewriteTheMaterialForEveryView) {
    place(-70);
    EXPECT_EQ(draw(255, 0x40).main,
              (Lines{"segment 15 270000", "material", "view 0", "list 80350000", "material", "view 1", "list 80350000",
                     "material", "view 0", "list 80350100", "material", "view 1", "list 80350100"}));
    EXPECT_EQ(colour_entry_set(rdram), 8u) << "each view's colour index before its material: view 1's last";
}

TEST_F(ModelDrawing, OnlyPartsWithBothHighlightBitsGetTheOverlayPassAndOnlyWithItOn) {
    // The second model part is a textured highlight (bits 0x21); the first has only the highlight bit.
    constexpr uint32_t texture = 0x80260200;
    store_u32(rdram, 0x80260040, material);
    store_u32(rdram, 0x80260044, highlight_material);
    store_u32(rdram, material, 0x20);
    store_u32(rdram, highlight_material, 0x21);
    store_u32(rdram, highlight_material + 4, texture);
    store_u16(rdram, texture + 4, 16);
    store_u16(rdram, texture + 6, 16);
    place(-70);
    for (uint16_t overlay : {1, 0}) {
        SCOPED_TRACE(overlay);
        store_u16(rdram, 0x80163C60, overlay);
        Lines w = draw(255, 0).main;
        const Lines overlay_pass = {"overlay material", "look-at", "view 0",       "list 80350100",
                                    "look-at",          "view 1",  "list 80350100"};
        ASSERT_GE(w.size(), overlay_pass.size());
        const Lines tail(w.end() - static_cast<long>(overlay_pass.size()), w.end());
        EXPECT_EQ(tail == overlay_pass, overlay == 1);
    }
}

TEST_F(ModelDrawing, TheDefaultMaterialFlagDrawsEveryPartWithTheDefaultMaterial) {
    store_u32(rdram, 0x800A51D8, 0x200);       // unlit
    store_u32(rdram, 0x80260040, 0x80AAAA00);  // never read
    store_u16(rdram, scene_light_count, 0);    // a lit material would write the ambient colour
    uint32_t start = head();
    draw(255, 0x80);
    for (const Command& command : written_since(start)) {
        EXPECT_NE(command.w0 & 0xFFFF0000, 0xDB0A0000u) << "the unlit default, not the lit part material";
    }
}

TEST_F(ModelDrawing, TheAnglesWrapperBuildsItsMatrixIntoTheNextSlot) {
    constexpr uint32_t angles = 0x80270300;
    constexpr uint32_t scales = 0x80270320;
    for (uint32_t i = 0; i < 3; ++i) {
        store_f32(rdram, angles + 4 * i, 0.5f * (i + 1));
        store_f32(rdram, scales + 4 * i, 2.0f + i);
    }
    // The builder's data: the sine table, an angle of 1.0 a quarter turn.
    math_data::plant(rdram);
    for (uint32_t lookup = 0; lookup < 6; ++lookup) {
        recomp::store_f64(rdram, builder_conversions + 16 * lookup, 16384.0);
        recomp::store_f64(rdram, builder_conversions + 16 * lookup + 8, math_data::two_to_the_31);
    }
    store_f32(rdram, builder_homogeneous, 1.0f);
    store_u32(rdram, frame_globals::matrix_slot_count, 4);
    const uint32_t area = load_u32(rdram, frame_globals::matrix_area);
    const uint32_t slot = area + 0x140 + 64 * 4;
    uint32_t start = head();
    call(func_80026A2C, {views[0], 0, angles, position, scales, 255, 0});
    EXPECT_EQ(head(), start) << "no MeshList: nothing";
    call(func_80026A2C, {views[0], meshes, angles, position, scales, 255, 0});
    EXPECT_EQ(story(written_since(start)).front(), "segment 15 " + hex(slot - 0x80000000));
    EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), 5u);
    // The slot holds the fixed-point form of the builder's matrix of the angles, the scales and
    // the position in the builder's order (nine distinct values: any other order differs).
    constexpr uint32_t reference_float = 0x80330000;
    constexpr uint32_t reference = 0x80330100;
    call_with(func_80043074, reference_float, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 0.0f, 0.0f, -30.0f);
    call(func_80085F30, {reference_float, reference});
    EXPECT_EQ(console_bytes(rdram, slot, 64), console_bytes(rdram, reference, 64));
}

TEST_F(ModelDrawing, AUnitModelIsPlacedFromItsSlotsPartMatricesAndPointsSegment14AtItsFile) {
    constexpr uint32_t angles = 0x80270300;
    constexpr uint32_t model_file = 0x80280000;
    constexpr uint32_t slot = 2;
    constexpr uint32_t part_5 = 0x8014E678 + 1344 * slot + 64 * 5;
    store_matrix(rdram, part_5, identity);
    for (uint32_t offset = 0; offset < 12; offset += 4) {
        store_u32(rdram, model_file + 12 + offset, load_u32(rdram, meshes + offset));
    }
    store_f32(rdram, angles + 4, 0.25f);
    for (uint32_t segment_14 : {0u, 0x80290000u}) {
        SCOPED_TRACE(segment_14);
        uint32_t start = head();
        EXPECT_EQ(call(func_80024704, {slot, 0, 1, views[0], angles, position, std::bit_cast<uint32_t>(2.0f),
                                       model_file, 255, 0, segment_14}),
                  0u);
        const Commands written = written_since(start);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written[0], (Command{0xDB060038, (segment_14 != 0 ? segment_14 : model_file) - 0x80000000}));
        const uint32_t fixed = load_u32(rdram, frame_globals::matrix_area) + 0x19140 + 1344 * slot;
        EXPECT_EQ(story(written)[0], "segment 15 " + hex(fixed - 0x80000000));
        // The unit's sixth part matrix was the identity: its placed matrix is the placement itself.
        constexpr uint32_t placement = 0x80330000;
        constexpr uint32_t reference = 0x80330100;
        call_with(func_80087050, placement, 0.0f, 0.25f, 0.0f, 2.0f, 0.0f, 0.0f, -30.0f);
        call(func_80085F30, {placement, reference});
        EXPECT_EQ(matrix_support::console_bytes(rdram, fixed + 64 * 5, 64),
                  matrix_support::console_bytes(rdram, reference, 64));
    }
}

TEST_F(ModelDrawing, AModelWithItsOwnPartMatricesTakesConsecutiveSlots) {
    constexpr uint32_t angles = 0x80270300;
    constexpr uint32_t parts = 0x80280000;
    store_f32(rdram, 0x80097A00, 1.0f);
    store_u32(rdram, frame_globals::matrix_slot_count, 10);
    const uint32_t first = load_u32(rdram, frame_globals::matrix_area) + 0x140 + 64 * 10;
    uint32_t start = head();
    call(func_8002492C, {3, 0, parts, views[0], angles, position, 0, 255});
    EXPECT_EQ(head(), start);
    call(func_8002492C, {3, meshes, parts, views[0], angles, position, 0, 255});
    const Commands written = written_since(start);
    EXPECT_EQ(written[0], (Command{0xDB060038, meshes - 0x80000000}));
    EXPECT_EQ(story(written)[0], "segment 15 " + hex(first - 0x80000000));
    EXPECT_EQ(load_u32(rdram, frame_globals::matrix_slot_count), 13u);
}

TEST_F(ModelDrawing, TheFieldSetterFollowsTheRecordChain) {
    constexpr uint32_t records = 0x80280000;
    // Record 0 always; records 1 and 2 continue the chain; record 3 has word +4 zero.
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t r = records + 0x2C * k;
        store_u32(rdram, r + 0x20, 0xFFFFFFFF);
        store_u32(rdram, r + 4, k < 3 ? 1 : 0);
        store_u32(rdram, r + 0x24, 1u << 23);
    }
    call(func_80024560, {records, 0x6});  // low two bits: 2
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(load_u32(rdram, records + 0x2C * k + 0x20), k < 3 ? 0xFEFFFFFFu : 0xFFFFFFFFu) << k;
    }
    store_u32(rdram, records + 0x2C + 0x24, 0);  // bit 23 clear on record 1: only record 0
    call(func_80024560, {records, 1});
    EXPECT_EQ(load_u32(rdram, records + 0x20), 0xFDFFFFFFu);
    EXPECT_EQ(load_u32(rdram, records + 0x2C + 0x20), 0xFEFFFFFFu);
}

}  // namespace

}  // namespace model_drawing_test
