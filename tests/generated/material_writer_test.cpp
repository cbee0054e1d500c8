// The material writer and the per-view and highlight-overlay passes: the exact commands for
// synthetic materials and textures, the render-state shadow that keeps repeated materials
// short, the block-load arithmetic and the render-mode tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generated/routines.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/display_list_reader.h"

namespace material_writer_test {

namespace {

using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;
using test_support::Command;
using Commands = std::vector<Command>;

constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t framebuffer_index = 0x80163D10;
// Feeds the render-mode choice: in the cases below a width of 320 lets a material's anti-aliasing
// flags count, while 512 makes the writer ignore them.
constexpr uint32_t screen_width = 0x8015FBF8;
constexpr uint32_t depth_buffer_present = 0x80163D30;
constexpr uint32_t antialias_enable = 0x80163CB0;
// Gates the highlight effects. While it is 0 a highlight material is written as an ordinary
// untextured one and the overlay routines write no commands; reflections do not depend on it.
constexpr uint32_t overlay_pass_enable = 0x80163C60;
// The render mode is remembered as two words, one per cycle, but goes into the list as one command
// holding both ORed together: 0x00442078 and 0x00112078 are written as 0x00552078.
constexpr uint32_t render_mode_shadow[2] = {0x80163D20, 0x80163D28};
// The scene's lights as the material writer's light colours see them: one light, it and the
// ambient light white, so each colour written is its factor word's channels x 255 / 256.
constexpr uint32_t scene_light_count = 0x80164164;
constexpr uint32_t dynamic_light_count = 0x80164166;
// One colour word per light. The tests fill the first two entries, which serve the single scene
// light and the ambient light.
constexpr uint32_t light_colour_table = 0x80164140;

constexpr uint32_t list = 0x80310000;
constexpr uint32_t view = 0x80250000;
constexpr uint32_t material = 0x80260000;
constexpr uint32_t texture = 0x80270000;
// The texture record is a 16-byte header with the image directly behind it; a palette offset
// counts from here, not from the header.
constexpr uint32_t texels = texture + 0x10;

// The view's pairs and highlight position for framebuffer 1.
constexpr uint32_t highlight_pair = view + 0x2E8 + 32;
// Each framebuffer has its own 32-byte pair of look-at vectors, 16 bytes apiece, so index 1 lies
// 32 bytes past the first pair. Using index 1 rather than 0 shows that the routines really apply
// the index.
constexpr uint32_t reflection_pair = view + 0x328 + 32;

constexpr Command pipe_sync{0xE7000000, 0};
constexpr Command load_sync{0xE6000000, 0};
// The highlight image is 16 × 16 texels of 4 bits, 128 bytes, loaded as 64 units of 16 bits: the
// block load therefore ends at unit 0x3F. The tile size is in quarter texels, so 0x3C is texel 15.
const Commands highlight_texture_load = {
    {0xFD900000, 0x800B2790}, {0xF59001F0, 0x07010040}, load_sync, {0xF3000000, 0x0703F800}, pipe_sync,
    {0xF58003F0, 0x07010040}, {0xF2000000, 0x0703C03C},
};
// Tile 7 at the view's highlight position (0x100, 0x200) and 0x3C beyond.
constexpr Command highlight_tile_position{0xF2100200, 0x0713C23C};
const Commands highlight_tile = {{0xF58003F0, 0x07010040}, {0xD7000702, 0x03C003C0}, highlight_tile_position};
const Commands highlight_look_at = {{0xDC08000A, highlight_pair}, {0xDC08030A, highlight_pair + 0x10}};
const Commands reflection_look_at = {{0xDC08000A, reflection_pair}, {0xDC08030A, reflection_pair + 0x10}};

// Concatenates the parts in order, so that an expected list can mix shared runs of commands with
// its own. An empty part adds nothing.
Commands join(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The flag bits as the cases use them: 0x0001 textured, 0x0008 cut-out, 0x0010 reflection, 0x0020
// highlight, 0x0040 full and 0x0080 reduced anti-aliasing, 0x0200 unlit, 0x0400 smooth, 0x0800
// draw colours, 0x1000 decal. The masks are powers of two: 5 repeats the texture every 32 texels,
// and both stand in the render tile as 0x00014050.
struct MaterialSpec {
    uint16_t flags = 0;
    uint32_t colour = 0x10203080;  // R, G, B, A
    uint16_t s_mode = 0, t_mode = 0, s_mask = 5, t_mask = 5;
};

// Example formats: 0x11 is size 1 and image format 4, 8-bit intensity; 0x09 is size 1 and format
// 2, 8-bit colour-indexed; 0x22 is size 2 and format 0 with the mip-map bit, 16-bit RGBA.
struct TextureSpec {
    uint16_t format;  // texel size in bits 0-1, image format in bits 2-4, mip-mapped bit 5
    uint16_t width;
    uint16_t height;
    uint16_t palette_offset = 0;
};

class MaterialWriter : public test_support::ConsoleTest {
protected:
    // Tests with several cases call this again before each one. It returns the render-state shadow
    // to its reset values, without which a case would lack the commands its predecessor had
    // already written, and it puts the switches back to depth on, anti-aliasing off and overlay
    // off. A test must therefore change those switches after the call.
    void SetUp() override {
        ConsoleTest::SetUp();
        store_u16(rdram, scene_light_count, 1);
        store_u16(rdram, dynamic_light_count, 0);
        store_u32(rdram, light_colour_table, 0xFFFFFFFF);
        store_u32(rdram, light_colour_table + 4, 0xFFFFFFFF);
        // The head must point at the list before the reset below, which works on the shadow of the
        // current list.
        store_u32(rdram, display_list_head, list);
        call(func_80028E0C);  // the current list's shadow at its reset values
        store_u16(rdram, framebuffer_index, 1);
        store_u32(rdram, screen_width, 320);
        store_u16(rdram, depth_buffer_present, 1);
        store_u16(rdram, antialias_enable, 0);
        store_u16(rdram, overlay_pass_enable, 0);
        // The highlight position is a pair of words per framebuffer, 16 bytes apart, hence the 16
        // added for index 1. These values appear as the upper left corner of tile 7.
        store_u32(rdram, view + 0x390 + 16, 0x100);
        store_u32(rdram, view + 0x394 + 16, 0x200);
    }

    void set_material(const MaterialSpec& m) {
        store_u16(rdram, material + 0x02, m.flags);
        store_u32(rdram, material + 0x04, texture);
        store_u16(rdram, material + 0x08, m.s_mode);
        store_u16(rdram, material + 0x0A, m.t_mode);
        store_u16(rdram, material + 0x0C, m.s_mask);
        store_u16(rdram, material + 0x0E, m.t_mask);
        // The word at 0x10 is the factor for the ambient light and the one at 0x14 the factor for
        // the scene light. An unlit material uses the latter as its primitive colour instead.
        store_u32(rdram, material + 0x10, 0xAABBCCDD);
        store_u32(rdram, material + 0x14, m.colour);
    }
    void set_texture(const TextureSpec& t) {
        store_u16(rdram, texture + 0x00, t.format);
        // Height comes before width in the record, the reverse of the order in TextureSpec. Square
        // textures would hide a swap; the 32 × 16 ones do not.
        store_u16(rdram, texture + 0x04, t.height);
        store_u16(rdram, texture + 0x06, t.width);
        store_u16(rdram, texture + 0x08, t.palette_offset);
    }
    // Writes the material at `alpha`; the commands written by this call but the light colours,
    // which light_calls() gives.
    Commands write(uint32_t alpha) {
        // Starts from the present head instead of rewinding, so a second write continues the same
        // list and meets the shadow the first one left behind.
        uint32_t start = load_u32(rdram, display_list_head);
        call(func_8002982C, {view, material, alpha});
        Commands others;
        light_colour_commands.clear();
        for (const Command& command :
             test_support::commands_between(rdram, start, load_u32(rdram, display_list_head))) {
            // The upper half of the first word identifies a light-colour command; its lower half
            // is the offset of the light slot. Both resulting lists keep the order of writing.
            bool light_colour = (command.w0 & 0xFFFF0000) == 0xDB0A0000;
            (light_colour ? light_colour_commands : others).push_back(command);
        }
        return others;
    }
    // Returns every command of one routine call, light colours included, and leaves
    // light_colour_commands alone. light_calls() thus still describes the last write() after it.
    Commands run(recomp_func_t* routine, std::initializer_list<uint32_t> arguments) {
        uint32_t start = load_u32(rdram, display_list_head);
        call(routine, arguments);
        return test_support::commands_between(rdram, start, load_u32(rdram, display_list_head));
    }
    // The light colours of the last write, one pair per setting of them: the ambient light's
    // (slot 2) and the scene light's (slot 1).
    std::vector<std::vector<uint32_t>> light_calls() const {
        std::vector<std::vector<uint32_t>> calls;
        const Commands& c = light_colour_commands;
        // One setting takes four commands, because each light's colour is stored twice, at its
        // slot and 4 bytes later. The expected group is built from the first and third colours, so
        // the comparison proves the offsets and that both copies agree. The bound stops before an
        // incomplete group, which the size check after the loop reports.
        for (size_t n = 0; n + 4 <= c.size(); n += 4) {
            EXPECT_EQ(
                (Commands{{0xDB0A0018, c[n].w1},
                          {0xDB0A001C, c[n].w1},
                          {0xDB0A0000, c[n + 2].w1},
                          {0xDB0A0004, c[n + 2].w1}}),
                Commands(c.begin() + static_cast<std::ptrdiff_t>(n), c.begin() + static_cast<std::ptrdiff_t>(n) + 4));
            calls.push_back({c[n].w1, c[n + 2].w1});
        }
        EXPECT_EQ(c.size() % 4, 0u);
        return calls;
    }

    // Filled by write() and replaced at each call, so light_calls() has to be read before the next
    // write.
    Commands light_colour_commands;
};

// The light colours written for the factor words of each setting: the ambient light's from the
// first word, the scene light's from the second, each channel x 255 / 256 of the white table.
std::vector<std::vector<uint32_t>> lights_written(const std::vector<std::vector<uint32_t>>& factor_words) {
    // Multiplies each channel by 0xFF and drops the low 8 bits, which takes one off a non-zero
    // channel: 0x88 gives 136 × 255 >> 8 = 135 = 0x87, and 0 stays 0. The low byte is left at 0,
    // so 0x888888FF becomes 0x87878700.
    auto white_times = [](uint32_t factor) {
        uint32_t colour = 0;
        for (uint32_t shift : {24u, 16u, 8u}) {
            colour |= ((((factor >> shift) & 0xFF) * 0xFF) >> 8) << shift;
        }
        return colour;
    };
    std::vector<std::vector<uint32_t>> written;
    // Every entry needs both words. An empty list gives an empty result, which is how a case says
    // that no light colours are written.
    for (const std::vector<uint32_t>& words : factor_words)
        written.push_back({white_times(words[0]), white_times(words[1])});
    return written;
}

// The image is 32 × 32 bytes = 1024 bytes, or 512 units of 16 bits, so the last unit is 0x1FF. A
// line is 4 words of 8 bytes, and the line step is 2048 / 4 = 0x200. The material is drawn at
// alpha 255, yet the 0x80 in its own colour makes it translucent.
TEST_F(MaterialWriter, AnIntensityTextureLoadsAsABlockAndItsMaterialAlphaMakesItTranslucent) {
    set_material({.flags = 0x0001});
    set_texture({.format = 0x11, .width = 32, .height = 32});  // 8-bit intensity
    const Commands expected = {
        pipe_sync,
        {0xD9FFFFFF, 0x00220405},  // lit, smooth shading, culling, depth buffering
        {0xFD900000, texels},
        {0xF5900000, 0x07014050},
        load_sync,
        {0xF3000000, 0x071FF200},  // 511 units, line step 512
        pipe_sync,
        {0xF5880800, 0x00014050},  // render tile, line 4
        {0xF2000000, 0x0007C07C},
        {0xD7000002, 0x80008000},
        {0xFA000000, 0x10203080},  // the material colour, effective alpha 128
        {0xFC127E24, 0xFFFFF7FB},  // code 0x35: texel × shade, primitive alpha
        {0xE200001C, 0x00504B50},  // translucent, depth-buffered
    };
    EXPECT_EQ(write(255), expected);
    EXPECT_EQ(light_calls(), lights_written({{0x888888FF, 0xFFFFFFFF}}));

    // The same material again: no load, no colour, no combiner; the sync, the geometry pair,
    // the texture scale and the lights again.
    EXPECT_EQ(write(255), (Commands{pipe_sync, {0xD940F9FA, 0}, {0xD9FFFFFF, 0x00220405}, {0xD7000002, 0x80008000}}));
    // The list was emptied at the start of the second write, so this pair comes from that write
    // alone: light colours are sent again although nothing changed.
    EXPECT_EQ(light_calls(), lights_written({{0x888888FF, 0xFFFFFFFF}}));
}

TEST_F(MaterialWriter, BlockLoadsCountTheirUnitsAndLineStepsBySize) {
    struct Case {
        const char* name;
        TextureSpec texture;
        Command load_block;
        Command render_tile;
    };
    const Case cases[] = {
        {"4-bit 8 wide: no whole word per line, step 2048",
         {0x10, 8, 8},
         {0xF3000000, 0x0700F800},
         {0xF5800200, 0x00014050}},
        {"16-bit 32 × 16", {0x02, 32, 16}, {0xF3000000, 0x071FF100}, {0xF5101000, 0x00014050}},
        {"32-bit 16 × 16", {0x03, 16, 16}, {0xF3000000, 0x070FF100}, {0xF5180800, 0x00014050}},
        {"too large: truncated at 2047 units", {0x02, 256, 256}, {0xF3000000, 0x077FF020}, {0xF5108000, 0x00014050}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_material({.flags = 0x0201});  // unlit
        set_texture(c.texture);
        const Commands written = write(255);
        // Guards the fixed positions read next: the block load is the sixth command and the render
        // tile the eighth, after the sync, geometry mode, image, load tile and load sync.
        ASSERT_GE(written.size(), 8u);
        EXPECT_EQ(written[5], c.load_block);
        EXPECT_EQ(written[7], c.render_tile);
    }
}

TEST_F(MaterialWriter, AColourIndexedTextureLoadsItsPaletteAndTurnsThePaletteModeOn) {
    set_material({.flags = 0x0201});
    set_texture({.format = 0x09, .width = 16, .height = 16, .palette_offset = 0x100});  // 8-bit colour-indexed
    const Commands written = write(255);
    // Nine commands load the image and set its tile; the palette's seven follow. The palette load
    // ends at 0x3FC, entry 255 in quarter units, so all 256 colours are loaded.
    const Commands palette(written.begin() + 9, written.begin() + 16);
    EXPECT_EQ(palette, (Commands{{0xFD100000, texels + 0x100},
                                 {0xE8000000, 0},
                                 {0xF5000100, 0x07000000},
                                 load_sync,
                                 {0xF0000000, 0x073FC000},
                                 pipe_sync,
                                 {0xE3001001, 0x00008000}}));
    // The 8-bit image is loaded in 16-bit units, which is why its size field reads 2 and not 1.
    EXPECT_EQ(written[2], (Command{0xFD500000, texels}));
}

TEST_F(MaterialWriter, AMipMappedTextureLoadsSixLevelsWithItsClampModesCrosswise) {
    store_u16(rdram, depth_buffer_present, 0);
    store_u16(rdram, antialias_enable, 1);
    set_material({.flags = 0x0041, .s_mode = 1, .t_mode = 2});
    set_texture({.format = 0x22, .width = 32, .height = 32});
    // In a tile command the T mode sits at bit 18 and the S mode at bit 8. The expected value has
    // the material's s_mode 1 in the T place and its t_mode 2 in the S place; two different values
    // make the exchange visible.
    constexpr uint32_t modes = 1u << 18 | 2u << 8;
    // Each level starts where the previous one ends in texture memory: 32 lines of 8 words put
    // level 1 at word 0x100, 16 lines of 4 put level 2 at 0x140, then 0x150, 0x154 and 0x156.
    // Lines never fall below one word. From level to level the mask drops by one and the shift
    // rises by one, and the 5 in the texture scale command is the highest level.
    const Commands expected = {
        pipe_sync,
        {0xD9FFFFFF, 0x00220404},
        {0xFD100000, texels},
        {0xF5100000, 0x07000000},
        {0xF3000000, 0x0755C000},
        {0xF5101000, 0x00014050 | modes},
        {0xF2000000, 0x0007C07C},
        {0xF5100900, 0x01010441 | modes},
        {0xF2000000, 0x0103C03C},
        {0xF5100540, 0x0200C832 | modes},
        {0xF2000000, 0x0201C01C},
        {0xF5100350, 0x03008C23 | modes},
        {0xF2000000, 0x0300C00C},
        {0xF5100354, 0x04005014 | modes},
        {0xF2000000, 0x04004004},
        {0xF5100356, 0x05001405 | modes},
        {0xF2000000, 0x05000000},
        {0xE3000A01, 0x00100000},  // two-cycle
        {0xD7002802, 0x80008000},
        {0xE3000F00, 0x00010000},  // level of detail on
        {0xFC26A1FF, 0x1FFC923C},
        {0xE200001C, 0x0C080000 | 0x00112048},  // pass-through first cycle, anti-aliased second
    };
    EXPECT_EQ(write(255), expected);
    EXPECT_TRUE(light_calls().empty());
}

// These materials are untextured, so opacity comes from the alpha passed to write() alone: 255 is
// opaque, 128 translucent.
TEST_F(MaterialWriter, TheRenderModeFollowsDepthEdgeOpacityCutOutAndDecal) {
    struct Case {
        const char* name;
        uint16_t flags;
        uint16_t depth;
        uint16_t antialias;
        uint32_t width;
        uint32_t alpha;
        uint32_t cycle_1;
        uint32_t cycle_2;
    };
    const Case cases[] = {
        {"depth, full AA, opaque", 0x0040, 1, 1, 320, 255, 0x00442078, 0x00112078},
        {"depth, full AA, opaque decal", 0x1040, 1, 1, 320, 255, 0x00442D58, 0x00112D58},
        {"depth, full AA, translucent", 0x0040, 1, 1, 320, 128, 0x004049D8, 0x001049D8},
        {"depth, reduced AA, translucent decal", 0x1080, 1, 1, 320, 128, 0x00404E50, 0x00104E50},
        {"no depth, reduced AA, opaque", 0x0080, 0, 1, 320, 255, 0x00442008, 0x00112008},
        {"no depth, reduced AA, translucent", 0x0080, 0, 1, 320, 128, 0x00404340, 0x00104340},
        {"no depth, decal ignored", 0x1000, 0, 0, 320, 128, 0x00404340, 0x00104340},
        {"screen 512: AA flags ignored", 0x0040, 1, 1, 512, 255, 0x00442230, 0x00112230},
        {"AA off: AA flags ignored", 0x00C0, 1, 0, 320, 255, 0x00442230, 0x00112230},
        {"cut-out, no depth, plain, opaque", 0x0008, 0, 0, 320, 255, 0x0C087008, 0x03027008},
        {"cut-out, no depth, AA, translucent", 0x0048, 0, 1, 320, 128, 0x004041C8, 0x001041C8},
        {"cut-out, no depth, plain, translucent", 0x0008, 0, 0, 320, 128, 0x00404240, 0x00104240},
        {"cut-out, depth, decal not consulted", 0x1008, 1, 0, 320, 255, 0x00443078, 0x00113078},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_u16(rdram, depth_buffer_present, c.depth);
        store_u16(rdram, antialias_enable, c.antialias);
        store_u32(rdram, screen_width, c.width);
        set_material({.flags = c.flags});
        const Commands written = write(c.alpha);
        EXPECT_EQ(load_u32(rdram, render_mode_shadow[0]), c.cycle_1);
        EXPECT_EQ(load_u32(rdram, render_mode_shadow[1]), c.cycle_2);
        EXPECT_EQ(written.back(), (Command{0xE200001C, c.cycle_1 | c.cycle_2}));
    }
    // The mode the list already has is not written again.
    SetUp();
    // Without depth, flags and translucency the chosen mode equals the one the shadow holds after
    // a reset, so the list must end with some other command.
    store_u16(rdram, depth_buffer_present, 0);
    set_material({.flags = 0x0000});
    EXPECT_NE(write(255).back().w0, 0xE200001Cu) << "0x0C084000 / 0x03024000 is the reset mode";
}

TEST_F(MaterialWriter, OnlyIntensityImagesTakeTheMaterialAlpha) {
    struct Case {
        const char* name;
        uint16_t format;
        uint32_t cycle_1;
    };
    // Both cases carry alpha 0x80 in the material colour and are written at 255, so only the image
    // format can account for the difference. The first cycle's word is enough to tell the two
    // modes apart.
    for (Case c : {Case{"intensity: translucent", 0x11, 0x00404B50}, Case{"RGBA: opaque", 0x02, 0x00442230}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_material({.flags = 0x0001, .colour = 0xFFFFFF80});
        set_texture({.format = c.format, .width = 16, .height = 16});
        write(255);
        EXPECT_EQ(load_u32(rdram, render_mode_shadow[0]), c.cycle_1);
    }
}

// Alphas are multiplied and shifted down by 8 bits: the unlit case gives 0x80 × 128 >> 8 = 0x40,
// and the draw colour's 0x66 × 255 >> 8 = 0x65. The lit opaque cases stay opaque despite the 0x80
// in the material colour.
TEST_F(MaterialWriter, UntexturedMaterialsChooseTheirColoursAndCombiner) {
    struct Case {
        const char* name;
        uint16_t flags;
        uint32_t alpha;
        Commands colours;  // what follows the geometry mode, up to the render mode
        std::vector<std::vector<uint32_t>> lights;
    };
    const Case cases[] = {
        {"lit, opaque: shade", 0x0000, 255, {{0xFCFFFFFF, 0xFFFE793C}}, {{0xAABBCCDD, 0x10203080}}},
        {"lit, opaque, draw colours", 0x0800, 255, {{0xFCFFFFFF, 0xFFFE793C}}, {{0x11111111, 0x22222222}}},
        {"lit, translucent: alpha only", 0x0000, 100, {{0xFA000000, 100}, {0xFCFFC7FF, 0xFF8E7F3F}}, {}},
        // Code 0, the primitive combiner, is the reset state: not written again.
        {"unlit: the material colour", 0x0200, 128, {{0xFA000000, 0x10203040}}, {}},
        {"unlit, draw colours", 0x0A00, 255, {{0xFA000000, 0x33445565}}, {}},
        {"unlit but smooth: shade", 0x0600, 255, {{0xFCFFFFFF, 0xFFFE793C}}, {{0xAABBCCDD, 0x10203080}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // With flag 0x0800 these replace the material's own colours: the first word becomes the
        // ambient factor, the second the scene light's, and the third the primitive colour of an
        // unlit material.
        store_u32(rdram, 0x80163CE0, 0x11111111);  // the model-draw colour words
        store_u32(rdram, 0x80163CE4, 0x22222222);
        store_u32(rdram, 0x80163D18, 0x33445566);
        set_material({.flags = c.flags});
        const Commands written = write(c.alpha);
        // Cuts off the sync and geometry mode in front and the render mode at the end. The latter
        // is present in each case because SetUp turns depth on, which differs from the reset mode.
        const Commands colours(written.begin() + 2, written.end() - 1);
        EXPECT_EQ(colours, c.colours);
        EXPECT_EQ(light_calls(), lights_written(c.lights));
    }
}

// The geometry mode gains texture generation (0x00260404 against 0x00220404), and the alpha 200
// ends up in a white primitive colour, 0xFFFFFFC8.
TEST_F(MaterialWriter, AnUntexturedHighlightNeedsTheOverlayPass) {
    set_material({.flags = 0x0020});
    store_u16(rdram, depth_buffer_present, 0);
    store_u16(rdram, overlay_pass_enable, 1);
    const Commands highlight = join({{pipe_sync, {0xD9FFFFFF, 0x00260404}},
                                     highlight_texture_load,
                                     highlight_tile,
                                     {{0xFC30FE61, 0x44FE773B}, {0xFA000000, 0xFFFFFFC8}},
                                     highlight_look_at,
                                     {{0xE200001C, 0x00504340}}});
    EXPECT_EQ(write(200), highlight);
    EXPECT_EQ(light_calls(), lights_written({{0xAABBCCDD, 0x10203080}}));

    // Without the overlay pass it is an ordinary untextured material.
    SetUp();
    store_u16(rdram, depth_buffer_present, 0);
    EXPECT_EQ(write(200), (Commands{pipe_sync,
                                    {0xD9FFFFFF, 0x00220404},
                                    {0xFA000000, 200},
                                    {0xFCFFC7FF, 0xFF8E7F3F},
                                    {0xE200001C, 0x00504340}}));
}

TEST_F(MaterialWriter, AReflectionTextureScalesByItsSizeAndLoadsTheReflectionPair) {
    set_material({.flags = 0x0011});
    set_texture({.format = 0x02, .width = 32, .height = 16});
    const Commands written = write(255);
    const Commands tail(written.end() - 5, written.end());
    // The scale is (size - 1) × 64 for each axis, S in the upper half: 31 × 64 for the width of 32
    // and 15 × 64 for the height of 16.
    EXPECT_EQ(tail, join({{{0xD7000002, 31u << 22 | 15u << 6}, {0xFCFFFFFF, 0xFFFCF87C}},
                          reflection_look_at,
                          {{0xE200001C, 0x00442230 | 0x00112230}}}));
    EXPECT_EQ(written[1], (Command{0xD9FFFFFF, 0x00260405})) << "lighting and texture generation";
    EXPECT_TRUE(light_calls().empty());
}

TEST_F(MaterialWriter, FurtherViewsGetOnlyTheirLookAtAndHighlightPosition) {
    store_u16(rdram, overlay_pass_enable, 1);
    set_material({.flags = 0x0020});
    // An untextured highlight: the tile position first, then the look-at; the same view again
    // rewrites the position but not the look-at.
    EXPECT_EQ(run(func_8002CF4C, {view, material}), join({{highlight_tile_position}, highlight_look_at}));
    EXPECT_EQ(run(func_8002CF4C, {view, material}), (Commands{highlight_tile_position}));
    // The overlay update: the look-at first.
    call(func_80028E0C);
    EXPECT_EQ(run(func_8002D7FC, {view}), join({highlight_look_at, {highlight_tile_position}}));

    set_material({.flags = 0x0011});
    EXPECT_EQ(run(func_8002CF4C, {view, material}), reflection_look_at);
    set_material({.flags = 0x0021});
    EXPECT_EQ(run(func_8002CF4C, {view, material}), Commands{}) << "textured without reflection";
}

TEST_F(MaterialWriter, TheOverlayPassSetUpChoosesItsCombinerAndModeByAlpha) {
    store_u16(rdram, overlay_pass_enable, 1);
    const Commands common =
        join({{pipe_sync, {0xD9FFFFFF, 0x00260005}}, highlight_look_at, highlight_texture_load, highlight_tile});
    // The primitive colour comes last here, white with the given alpha: 128 gives 0xFFFFFF80.
    EXPECT_EQ(run(func_8002D16C, {view, 128}),
              join({common, {{0xFC309661, 0x442E7F3F}, {0xE200001C, 0x00504B50}, {0xFA000000, 0xFFFFFF80}}}));
    SetUp();
    // Needed again because SetUp has just switched the overlay pass off.
    store_u16(rdram, overlay_pass_enable, 1);
    EXPECT_EQ(run(func_8002D16C, {view, 255}), join({common, {{0xFC30FE61, 0x44FE7339}, {0xE200001C, 0x00504F50}}}))
        << "primitive colour 0xFFFFFFFF is the reset value";
}

// The same highlight material and view that produce commands with the pass enabled must leave the
// list untouched in all three routines.
TEST_F(MaterialWriter, WithoutTheOverlayPassOnlyReflectionsGetAPerViewUpdate) {
    set_material({.flags = 0x0020});
    EXPECT_EQ(run(func_8002CF4C, {view, material}), Commands{});
    EXPECT_EQ(run(func_8002D16C, {view, 128}), Commands{});
    EXPECT_EQ(run(func_8002D7FC, {view}), Commands{});
    set_material({.flags = 0x0011});
    EXPECT_EQ(run(func_8002CF4C, {view, material}), reflection_look_at);
}

}  // namespace

}  // namespace material_writer_test
