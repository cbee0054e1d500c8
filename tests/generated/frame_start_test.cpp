// The frame start: both lists given the default state, the view cleared in its three styles
// (with the letterbox bands), images, geometry mode, fog, clip ratio and projection; the
// full-screen fills and the edge rows.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "display_list_fixture.h"
#include "generated/routines.h"

namespace frame_start_test {

namespace {

using namespace generated_test;
using namespace generated_test::frame_globals;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

Commands join(std::initializer_list<Commands> parts) {
    Commands joined;
    for (const Commands& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// The view (8, 20) to (311, 219) as the fill rectangle's words.
constexpr Command view_fill = {0xF64DC36C, 0x00020050};

// What the list set-up writes into the main list behind the default state.
const Commands list_set_up_tail = {
    {0xD9FFFFFF, 0x00200405},      {0xDB060000, 0},          {0xDC080008, 0x00163D68},
    {0xED000000, 320 << 12 | 240}, {0xFF10013F, 0x00400000},
};

// A view clear with `fill`, the depth cleared behind it.
Commands view_clear(uint32_t fill, const Commands& bands = {}) {
    return join({{{0xE7000000, 0}, {0xE3000A01, 0x00300000}, {0xE200001C, 0}, {0xF7000000, fill}, view_fill},
                 bands,
                 {{0xE7000000, 0},
                  {0xFF10013F, 0x00480000},
                  {0xF7000000, 0xFFFCFFFC},
                  view_fill,
                  {0xE7000000, 0},
                  {0xE3000A01, 0},
                  {0xE200001C, 0x0C192230}}});
}

// Images, texturing, geometry mode and fog (colour 0x40608020, 996 to 1000) behind the clear.
Commands frame_state(uint32_t geometry_mode) {
    return {{0xFF10013F, 0x00400000},    {0xFE000000, 0x00480000}, {0xD7000002, 0x80008000},
            {0xD9FFFFFF, geometry_mode}, {0xF8000000, 0x40608020}, {0xDB080000, 0x7D008400}};
}

// The projection's normalisation: 131072 over near + far (10 + 5000).
const Command normalisation = {0xDB0E0000, 26};

using FrameStart = DisplayListTest;

TEST_F(FrameStart, AFrameWritesTheDefaultStateInBothListsThenTheClearImagesFogClipRatioAndProjection) {
    store_u32(rdram, clip_ratio, 2);
    store_u32(rdram, fog_enable, 1);
    store_u16(rdram, 0x80164138, 77);
    store_u32(rdram, matrix_slot_count, 9);
    start_frame(1, 0, 45.0f, 1.25f);

    EXPECT_EQ(main_list(), join({default_render_state,
                                 list_set_up_tail,
                                 view_clear(0xFFFFFFFF),
                                 frame_state(0x00210004),
                                 {{0xDB040004, 2}, {0xDB04000C, 2}, {0xDB040014, 0xFFFE}, {0xDB04001C, 0xFFFE}},
                                 {normalisation}}));
    EXPECT_EQ(alternate_list(), default_render_state);
    EXPECT_EQ(load_u32(rdram, display_list_start), list_buffers[0]);
    EXPECT_EQ(load_u32(rdram, alt_list_start), alternate_start(0));
    EXPECT_EQ(load_u16(rdram, alt_list_active), 0u);
    EXPECT_EQ(load_u32(rdram, matrix_slot_count), 0u);
    EXPECT_EQ(load_u16(rdram, 0x80164138), 0u);  // cleared with framebuffer index 0
    EXPECT_EQ(load_u32(rdram, far_distance_copy), std::bit_cast<uint32_t>(5000.0f));

    // The music step found the fading song still sounding; the projection in the even frame's matrix area is the one of
    // the caller's field of view and aspect, the scene's near and far planes and the game's scale.
    EXPECT_EQ(load_u32(rdram, 0x80142148), 2u);
    Projection expected = expected_projection(45.0f, 1.25f);
    EXPECT_EQ(matrix_bytes(rdram, 0x800DDA90), expected.matrix);
    EXPECT_EQ(expected.normalisation, normalisation.w1);
    EXPECT_NE(expected.matrix, expected_projection(45.0f, 1.5f).matrix);  // the aspect shows

    // The shadow holds the reset values again although the clear left its own render mode.
    EXPECT_EQ(load_u32(rdram, 0x80163D20), 0x0C084000u);
    EXPECT_EQ(load_u32(rdram, 0x80163CF0), 0u);
}

TEST_F(FrameStart, TheParitiesChooseTheBuffersTheMatrixAreaAndTheColourImage) {
    store_u32(rdram, frame_parity, 1);
    store_u16(rdram, framebuffer_index, 1);
    store_u16(rdram, 0x80164138, 77);
    start_frame(0, 0, 30.0f, 1.5f);
    EXPECT_EQ(load_u32(rdram, display_list_start), list_buffers[1]);
    EXPECT_EQ(load_u32(rdram, alt_list_start), alternate_start(1));
    EXPECT_EQ(load_u32(rdram, matrix_area), 0x800BA140u);
    EXPECT_EQ(matrix_bytes(rdram, 0x800BA140), expected_projection(30.0f, 1.5f).matrix);
    EXPECT_EQ(matrix_bytes(rdram, 0x800DDA90), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(main_list().at(26), (Command{0xFF10013F, 0x00440000}));
    EXPECT_EQ(load_u16(rdram, 0x80164138), 77u);  // kept with framebuffer index 1
}

TEST_F(FrameStart, TheClearIsWhiteForA1ThenFogColourForA2ElseBlackAfterAnOptionalBlackScreen) {
    struct Case {
        uint32_t white;
        uint32_t fog;
        uint8_t black_request;
        Commands clear;
    };
    const Commands black_screen = {{0xE7000000, 0}, {0xE3000A01, 0x00300000}, {0xE200001C, 0}, {0xF7000000, 0x00010001},
                                   {0xF64FC3BC, 0}, {0xE7000000, 0},          {0xE3000A01, 0}};
    const Case cases[] = {
        {1, 1, 0, view_clear(0xFFFFFFFF)}, {1, 0, 0, view_clear(0xFFFFFFFF)},
        {0, 1, 0, view_clear(0x43214321)},  // the fog colour in RGBA5551
        {0, 0, 0, view_clear(0x00010001)}, {0, 0, 1, join({black_screen, view_clear(0x00010001)})},
    };
    for (const Case& c : cases) {
        store_u8(rdram, clear_to_black_request, c.black_request);
        start_frame(c.white, c.fog);
        EXPECT_EQ(main_list(),
                  join({default_render_state, list_set_up_tail, c.clear, frame_state(0x00200004), {normalisation}}))
            << c.white << " " << c.fog << " " << int(c.black_request);
    }
}

bool widescreen_answer = false;
bool widescreen_applied() {
    return widescreen_answer;
}

TEST_F(FrameStart, LetterboxBandsOnlyInSinglePlayerFramesWithTheLetterboxOnAndNoWidescreenPatch) {
    // Above the view: (8, 0) to (311, 19); below it: (8, 220) to (311, 239).
    const Commands bands = {{0xF7000000, 0x00010001}, {0xF64DC04C, 0x00020000}, {0xF64DC3BC, 0x00020370}};
    struct Case {
        uint32_t players;
        uint8_t letterbox;
        bool widescreen;
        bool banded;
    };
    const Case cases[] = {
        {1, 1, false, true}, {2, 1, false, false}, {1, 0, false, false}, {1, 1, true, false}, {4, 0, true, false},
    };
    generated::install_frame_enhancement_hooks({.widescreen_applied = widescreen_applied});
    for (const Case& c : cases) {
        store_u32(rdram, player_count, c.players);
        store_u8(rdram, letterbox_enable, c.letterbox);
        widescreen_answer = c.widescreen;
        uint32_t start = head();
        call(func_8002E440);
        EXPECT_EQ(written_since(start), view_clear(0x43214321, c.banded ? bands : Commands{}))
            << c.players << " " << int(c.letterbox) << " " << c.widescreen;
    }
    // Without a host hook the game's own letterbox is drawn.
    generated::install_frame_enhancement_hooks({});
    store_u32(rdram, player_count, 1);
    store_u8(rdram, letterbox_enable, 1);
    uint32_t start = head();
    call(func_8002E440);
    EXPECT_EQ(written_since(start), view_clear(0x43214321, bands));
}

TEST_F(FrameStart, FogFactorsFollowTheRangeAndAnEmptyRangeGivesTheProcessorsQuotients) {
    struct Case {
        uint16_t start;
        uint16_t end;
        uint32_t factors;
    };
    const Case cases[] = {
        {996, 1000, 0x7D008400},  // 32000 and -31744
        {0, 1000, 0x00800080},    // 128 and 128
        {900, 1000, 0x0500FC00},  // 1280 and -1024
        {1000, 996, 0x83007D00},  // a reversed range: -32000 and 32000
        {500, 500, 0xFFFFFFFF},   // 128000 - 128000 = 0 divided by 0: -1 and -1
        {600, 600, 0xFFFF0001},   // a negative dividend divided by 0 gives 1
    };
    for (Case c : cases) {
        store_u16(rdram, fog_start, c.start);
        store_u16(rdram, fog_end, c.end);
        start_frame(0, 0);
        Commands list = main_list();
        EXPECT_EQ(list.at(list.size() - 2), (Command{0xDB080000, c.factors})) << c.start << " " << c.end;
    }
}

TEST_F(FrameStart, ClipRatiosOneToSixWriteFourWordsAndOthersNone) {
    struct Case {
        int32_t ratio;
        Commands written;
    };
    const Case cases[] = {
        {1, {{0xDB040004, 1}, {0xDB04000C, 1}, {0xDB040014, 0xFFFF}, {0xDB04001C, 0xFFFF}}},
        {6, {{0xDB040004, 6}, {0xDB04000C, 6}, {0xDB040014, 0xFFFA}, {0xDB04001C, 0xFFFA}}},
        {0, {}},
        {7, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        store_u32(rdram, clip_ratio, static_cast<uint32_t>(c.ratio));
        start_frame(0, 0);
        Commands list = main_list();
        Commands tail(list.end() - 1 - static_cast<std::ptrdiff_t>(c.written.size()), list.end() - 1);
        EXPECT_EQ(tail, c.written) << c.ratio;
        EXPECT_EQ(list.at(list.size() - 2 - c.written.size()).w0, 0xDB080000u) << c.ratio;
    }
}

TEST_F(FrameStart, AFullScreenFillUsesTheShadowForCycleTypeAndRenderMode) {
    call(func_80028A1C);
    uint32_t start = head();
    call(func_80029500, {255, 255, 255});
    const Command screen = {0xF64FC3BC, 0};  // (0, 0) to (319, 239)
    EXPECT_EQ(written_since(start), (Commands{{0xE7000000, 0},
                                              {0xE3000A01, 0x00300000},
                                              {0xE200001C, 0},
                                              {0xF7000000, 0xFFFFFFFF},
                                              screen,
                                              {0xE7000000, 0},
                                              {0xE3000A01, 0}}));
    // A second fill: the first restored one-cycle mode, but the render mode stays 0.
    start = head();
    call(func_80029500, {0, 0, 0});
    EXPECT_EQ(written_since(start), (Commands{{0xE7000000, 0},
                                              {0xE3000A01, 0x00300000},
                                              {0xF7000000, 0x00010001},
                                              screen,
                                              {0xE7000000, 0},
                                              {0xE3000A01, 0}}));
    EXPECT_EQ(load_u32(rdram, 0x80163D20), 0u);
    EXPECT_EQ(load_u32(rdram, 0x80163D28), 0u);
}

TEST_F(FrameStart, TheDepthClearLeavesTheDepthBufferAsColourImageInFillMode) {
    call(func_80028A1C);
    uint32_t start = head();
    call(func_800296EC);
    const Commands depth_clear = {{0xE7000000, 0},          {0xFE000000, 0x00480000}, {0xE3000A01, 0x00300000},
                                  {0xFF10013F, 0x00480000}, {0xF7000000, 0xFFFCFFFC}, {0xF64FC3BC, 0}};
    EXPECT_EQ(written_since(start), depth_clear);
    EXPECT_EQ(load_u32(rdram, 0x80163CF0), 0x00300000u);
    start = head();
    call(func_800296EC);  // already in fill mode
    Commands again = depth_clear;
    again.erase(again.begin() + 2);
    EXPECT_EQ(written_since(start), again);
}

TEST_F(FrameStart, TheEdgeRowsAreBlackLinesAtTheViewsTopAndBottomUnlessTheWidescreenPatchIsApplied) {
    generated::install_frame_enhancement_hooks({.widescreen_applied = widescreen_applied});
    widescreen_answer = false;
    uint32_t start = head();
    call(func_8002E7B0);
    // Two translucent black flat rectangles of 304 × 1 at (8, 20) and (8, 219).
    auto row = [](Command rectangle) {
        return Commands{{0xE7000000, 0}, {0xFCFFFFFF, 0xFFFDF6FB}, {0xE200001C, 0x00504240}, {0xFA000101, 0},
                        rectangle,       {0xE1000000, 0},          {0xF1000000, 0x04000400}};
    };
    EXPECT_EQ(written_since(start), join({row({0xE44E0054, 0x00020050}), row({0xE44E0370, 0x0002036C})}));
    widescreen_answer = true;
    start = head();
    call(func_8002E7B0);
    EXPECT_EQ(written_since(start), Commands{});
}

TEST_F(FrameStart, TheFrameIntervalTakesTheLowHalfOfA0) {
    call(func_8002DBCC, {0xABCD0003});
    EXPECT_EQ(load_u16(rdram, 0x80163C2A), 3u);
}

}  // namespace

}  // namespace frame_start_test
