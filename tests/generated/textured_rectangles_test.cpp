// The 2D rectangles: the tiled image routines' commands word by word (cells, the narrower last
// column, rectangles starting off the screen, line lengths per texel size, the intensity-alpha
// variant), the areas they leave empty, and the flat rectangle with the host's skip query.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace textured_rectangles_test {

namespace {

using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;
using test_support::Command;
using Commands = std::vector<Command>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t texels = 0x80200000;
constexpr uint32_t step_factor = 0x80095B30;
constexpr uint32_t intensity_alpha_step_factor = 0x80095B34;

// The arguments of the tiled image routines, with a 72-texel wide 8-bit colour-indexed image
// drawn one texel per pixel in 32-texel tiles by default.
struct TiledImage {
    uint32_t format = 2;
    uint32_t size = 1;
    uint32_t width = 72;
    uint32_t step_s = 32;
    uint32_t step_t = 32;
    int32_t x = 0;
    int32_t y = 0;
    int32_t area_width = 64;
    int32_t area_height = 32;
    int32_t s_origin = 0;
    int32_t t_origin = 0;
    float per_pixel_s = 1.0f;
    float per_pixel_t = 1.0f;
};

class TexturedRectangles : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u32(rdram, display_list_head, list);
        store_f32(rdram, step_factor, 1024.0f);  // one texel per pixel: a step word of 0x0400
        store_f32(rdram, intensity_alpha_step_factor, 1024.0f);
    }
    void TearDown() override {
        generated::install_frame_enhancement_hooks({});
    }

    uint32_t head() const {
        return load_u32(rdram, display_list_head);
    }

    // The commands the tiled image routine wrote.
    Commands draw(const TiledImage& image) {
        uint32_t start = head();
        call_with(func_80002920, display_list_head, texels, image.format, image.size, image.width, 96u, image.step_s,
                  image.step_t, image.x, image.y, image.area_width, image.area_height, image.s_origin, image.t_origin,
                  image.per_pixel_s, image.per_pixel_t);
        return test_support::commands_up_to_head(rdram, start);
    }
    // The same through the intensity-alpha routine (which takes no size argument).
    Commands draw_intensity_alpha(const TiledImage& image) {
        uint32_t start = head();
        call_with(func_80002D6C, display_list_head, texels, 0x5555u, image.width, 96u, image.step_s, image.step_t,
                  image.x, image.y, image.area_width, image.area_height, image.s_origin, image.t_origin,
                  image.per_pixel_s, image.per_pixel_t);
        return test_support::commands_up_to_head(rdram, start);
    }

    // The flat rectangle's commands.
    Commands flat(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t red, uint32_t green, uint32_t blue,
                  uint32_t alpha) {
        uint32_t start = head();
        call_with(func_8000315C, display_list_head, x, y, width, height, red, green, blue, alpha);
        return test_support::commands_up_to_head(rdram, start);
    }
};

// Cell k of a draw: its ten commands.
Commands cell(const Commands& commands, std::size_t k) {
    return Commands(commands.begin() + 10 * k, commands.begin() + 10 * (k + 1));
}

TEST_F(TexturedRectangles, EachCellLoadsItsTileAndDrawsOneRectangle) {
    TiledImage image;
    image.x = 10;
    image.y = 20;
    Commands commands = draw(image);
    const Commands expected = {
        // The first cell: texels 0..32 × 0..32 drawn at (10, 20)-(42, 52).
        {0xFD480047, texels},
        {0xF5480A00, 0x07080200},
        {0xE6000000, 0},
        {0xF4000000, 0x07080080},
        {0xE7000000, 0},
        {0xF5480A00, 0x00080200},
        {0xF2000000, 0x00080080},
        {0xE40A80D0, 0x00028050},
        {0xE1000000, 0},
        {0xF1000000, 0x04000400},
        // The second: texels 32..64 at (42, 20)-(74, 52).
        {0xFD480047, texels},
        {0xF5480A00, 0x07080200},
        {0xE6000000, 0},
        {0xF4080000, 0x07100080},
        {0xE7000000, 0},
        {0xF5480A00, 0x00080200},
        {0xF2000000, 0x00080080},
        {0xE41280D0, 0x000A8050},
        {0xE1000000, 0},
        {0xF1000000, 0x04000400},
    };
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(head(), list + 8 * 20);
}

TEST_F(TexturedRectangles, AreasAreCoveredRowByRowAndTheLastCellsEndAtTheAreasEdges) {
    TiledImage image;
    image.area_width = 40;   // one full column of 32 and one of 8
    image.area_height = 48;  // one full row of 32 and one of 16
    image.s_origin = 4;
    image.t_origin = 8;
    Commands commands = draw(image);
    ASSERT_EQ(commands.size(), 40u);
    struct Expected {
        Command load;
        Command rectangle;
    };
    const Expected cells[] = {
        {{0xF4010020, 0x070900A0}, {0xE4080080, 0x00000000}},  // (0, 0): texels 4..36 × 8..40
        {{0xF4090020, 0x071100A0}, {0xE40A0080, 0x00080000}},  // (32, 0) to the area's right edge at 40
        {{0xF40100A0, 0x07090120}, {0xE40800C0, 0x00000080}},  // (0, 32) to its bottom edge at 48
        {{0xF40900A0, 0x07110120}, {0xE40A00C0, 0x00080080}},
    };
    for (std::size_t k = 0; k < 4; ++k) {
        Commands drawn = cell(commands, k);
        EXPECT_EQ(drawn[3], cells[k].load) << "cell " << k;
        EXPECT_EQ(drawn[7], cells[k].rectangle) << "cell " << k;
    }
}

TEST_F(TexturedRectangles, ARectangleStartingOffTheScreenStartsItsTextureWhereTheScreenBegins) {
    TiledImage image;
    image.x = -10;  // s: (-40 × 0x400) >> 7 = -320
    image.y = -8;
    image.per_pixel_t = 0.5f;  // dtdy 0x200, rows of 64 pixels: t: (-32 × 0x200) >> 7 = -128
    image.area_width = 40;
    image.area_height = 32;
    Commands commands = draw(image);
    ASSERT_EQ(commands.size(), 20u);                            // the columns at -10 and 22
    EXPECT_EQ(commands[7], (Command{0xE4058060, 0x00000000}));  // xl and yl 0, xh 22, yh 24
    EXPECT_EQ(commands[8], (Command{0xE1000000, 320u << 16 | 128}));
    EXPECT_EQ(commands[9], (Command{0xF1000000, 0x04000200}));
    EXPECT_EQ(commands[10 + 8], (Command{0xE1000000, 128}));  // the second column starts on the screen
}

TEST_F(TexturedRectangles, TheLineLengthCountsTexelBytesAsTextureMemoryHoldsThem) {
    struct Case {
        uint32_t size;
        uint32_t step_s;
        uint32_t tile_word;
    };
    const Case cases[] = {
        {0, 31, 0xF5000000},  // 4-bit texels: line 0, as the game computes it
        {1, 31, 0xF5080800},  // 32 bytes: 4 words
        {2, 31, 0xF5101000},  // 64 bytes: 8 words
        {3, 31, 0xF5181000},  // 32-bit texels take two bytes in each of the two banks
        {1, 32, 0xF5080A00},  // 33 bytes round up to 5 words
        {5, 15, 0xF5081400},  // an unknown size counts its value in bytes: 16 × 5 bytes
    };
    for (const Case& c : cases) {
        TiledImage image;
        image.format = 0;
        image.size = c.size;
        image.step_s = c.step_s;
        image.area_width = 8;
        image.area_height = 8;
        Commands commands = draw(image);
        ASSERT_EQ(commands.size(), 10u) << "size " << c.size;
        EXPECT_EQ(commands[1].w0, c.tile_word) << "size " << c.size;
        EXPECT_EQ(commands[5].w0, c.tile_word) << "size " << c.size;
        EXPECT_EQ(commands[0].w0, 0xFD000047 | (c.size & 3) << 19) << "size " << c.size;
    }
}

TEST_F(TexturedRectangles, IntensityAlphaImagesLoadHalfTheTexelsPerRowAsEightBitOnes) {
    TiledImage image;
    image.width = 33;  // odd: 16 bytes per row
    image.s_origin = 4;
    image.area_width = 40;
    image.area_height = 32;
    store_f32(rdram, intensity_alpha_step_factor, 512.0f);
    Commands commands = draw_intensity_alpha(image);
    ASSERT_EQ(commands.size(), 20u);
    const Commands first_cell = {
        {0xFD68000F, texels},     {0xF5680400, 0x07080200},  // (33 >> 1 = 16 + 7) >> 3 = 2 words per row
        {0xE6000000, 0},          {0xF4008000, 0x07048080},  // s 4 and 36 in 8-bit texels
        {0xE7000000, 0},          {0xF5600400, 0x00080200},  // drawn as 4-bit intensity-alpha
        {0xF2000000, 0x00080080}, {0xE4080080, 0x00000000},
        {0xE1000000, 0},          {0xF1000000, 0x02000200},  // the intensity-alpha factor
    };
    EXPECT_EQ(cell(commands, 0), first_cell);
    EXPECT_EQ(commands[13], (Command{0xF4048000, 0x07088080}));  // s 36 .. 68
}

TEST_F(TexturedRectangles, TheStepFactorsAreReadAtEachCall) {
    TiledImage image;
    image.area_width = 8;
    image.area_height = 8;
    image.per_pixel_s = 0.75f;
    image.per_pixel_t = 2.0f;
    store_f32(rdram, step_factor, 100.0f);
    EXPECT_EQ(draw(image)[9], (Command{0xF1000000, 75u << 16 | 200}));
    store_f32(rdram, step_factor, -100.0f);
    EXPECT_EQ(draw(image)[9], (Command{0xF1000000, 0xFFB5FF38}));
}

TEST_F(TexturedRectangles, AreasWithoutHeightOrWidthOrWithEndlessLoopsWriteNothing) {
    struct Case {
        int32_t width;
        int32_t height;
        float per_pixel;
        const char* what;
    };
    const Case cases[] = {
        {64, 0, 1.0f, "no height"},
        {64, -5, 1.0f, "negative height"},
        {0, 32, 1.0f, "no width"},
        {-3, 32, 1.0f, "negative width"},
        // More texels per pixel than a tile step: the game's columns would never advance.
        {64, 32, 64.0f, "pitch 0"},
        {64, 32, -1.0f, "negative pitch"},
    };
    for (const Case& c : cases) {
        TiledImage image;
        image.area_width = c.width;
        image.area_height = c.height;
        image.per_pixel_s = c.per_pixel;
        uint32_t start = head();
        EXPECT_EQ(draw(image), Commands{}) << c.what;
        EXPECT_EQ(draw_intensity_alpha(image), Commands{}) << c.what;
        EXPECT_EQ(head(), start) << c.what;
    }
}

// A scale of 0 gives the largest pitch: the game's next coordinate would wrap round to a
// negative one and the area would never end; the row and the column end after their first
// cell instead.
TEST_F(TexturedRectangles, APitchThatWouldWrapACoordinateEndsTheRowAndTheColumn) {
    TiledImage image;
    image.x = 10;
    image.y = 10;
    image.area_width = 200;
    image.area_height = 200;
    image.per_pixel_s = 0.0f;
    image.per_pixel_t = 0.0f;
    Commands commands = draw(image);
    ASSERT_EQ(commands.size(), 10u);
    EXPECT_EQ(commands[9], (Command{0xF1000000, 0}));
}

TEST_F(TexturedRectangles, TheImageIsWrittenThroughThePointerWordItIsGiven) {
    constexpr uint32_t other_pointer = 0x80250000;
    constexpr uint32_t other_list = 0x80310000;
    store_u32(rdram, other_pointer, other_list);
    call_with(func_80002920, other_pointer, texels, 2u, 1u, 72u, 96u, 32u, 32u, 0u, 0u, 8u, 8u, 0u, 0u, 1.0f, 1.0f);
    EXPECT_EQ(load_u32(rdram, other_pointer), other_list + 80);
    EXPECT_EQ(test_support::read_commands(rdram, other_list, 1)[0], (Command{0xFD480047, texels}));
    EXPECT_EQ(head(), list);
}

TEST_F(TexturedRectangles, TheFlatRectangleIsOpaqueOnlyForAlpha255) {
    const Commands opaque = {
        {0xE7000000, 0},          {0xFCFFFFFF, 0xFFFDF6FB}, {0xE200001C, 0x0F0A4000}, {0xFA000101, 0x010203FF},
        {0xE41B8118, 0x00028050}, {0xE1000000, 0},          {0xF1000000, 0x04000400},
    };
    EXPECT_EQ(flat(10, 20, 100, 50, 1, 2, 3, 255), opaque);
    EXPECT_EQ(head(), list + 56);

    Commands translucent = opaque;
    translucent[2].w1 = 0x00504240;
    translucent[3].w1 = 0x010203FE;
    EXPECT_EQ(flat(10, 20, 100, 50, 1, 2, 3, 254), translucent);
    // Only the colours' low bytes count; an alpha word of 0x1FF is not 255.
    translucent[3].w1 = 0x010203FF;
    EXPECT_EQ(flat(10, 20, 100, 50, 0x101, 0x102, 0x103, 0x1FF), translucent);
}

TEST_F(TexturedRectangles, TheFlatRectangleMasksNegativeCoordinatesWithoutClipping) {
    Commands commands = flat(-4, -2, 10, 10, 0, 0, 0, 255);
    ASSERT_EQ(commands.size(), 7u);
    EXPECT_EQ(commands[4], (Command{0xE4018020, 0x00FF0FF8}));
}

bool skip_answer = false;
unsigned skip_queries = 0;
bool skip_query() {
    ++skip_queries;
    return skip_answer;
}

TEST_F(TexturedRectangles, TheFlatRectangleIsLeftOutWhileTheHostSkipsThePass) {
    generated::install_frame_enhancement_hooks({.pass_skips_draw = skip_query});
    skip_queries = 0;
    skip_answer = true;
    EXPECT_EQ(flat(0, 0, 8, 8, 0, 0, 0, 255), Commands{});
    EXPECT_EQ(head(), list);
    skip_answer = false;
    EXPECT_EQ(flat(0, 0, 8, 8, 0, 0, 0, 255).size(), 7u);
    EXPECT_EQ(skip_queries, 2u);  // asked at every call
    generated::install_frame_enhancement_hooks({});
    EXPECT_EQ(flat(0, 0, 8, 8, 0, 0, 0, 255).size(), 7u);  // without a hook the game's own code draws
}

}  // namespace

}  // namespace textured_rectangles_test
