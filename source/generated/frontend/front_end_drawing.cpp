#include "frontend/front_end_drawing.h"

#include "frontend/front_end_layout.h"
#include "generated/routines.h"
#include "rendering/display_list.h"
#include "system/text_calls.h"

using namespace recomp;
using generated::rendering::append_command;
using generated::rendering::display_list_head;

namespace generated::frontend {
namespace {

constexpr Command setup_2d[] = {
    {0xE7000000, 0}, {0xE3000A01, 0}, {0xFCFFFFFF, 0xFFFCF279}, {0xE200001C, 0x0F0A4000}, {0xE3000C00, 0},
    {0xE3000F00, 0}, {0xE3001201, 0}, {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000},
};

// Image n of a bundle: its palette for colour-indexed images, its texels otherwise.
uint32_t bundle_image(const uint8_t* rdram, uint32_t bundle, uint32_t n) {
    return bundle + load_u32(rdram, bundle + 4 * n);
}

constexpr uint32_t palette_size = 512;
constexpr uint32_t colour_indexed = 2;
constexpr uint32_t eight_bit = 1;
constexpr uint32_t tile_step = 32;

// Loads the 256-colour RGBA16 palette at `palette` into the upper half of texture memory: its
// image (RGBA16, width 1), then tile 7 at texture-memory word 0x100 loaded with 256 colours.
constexpr uint32_t palette_image_word = 0xFD100000;
constexpr Command palette_load[] = {
    {0xE8000000, 0},           // G_RDPTILESYNC
    {0xF5000100, 0x07000000},  // G_SETTILE
    {0xE6000000, 0},           // G_RDPLOADSYNC
    {0xF0000000, 0x073FC000},  // G_LOADTLUT
    {0xE7000000, 0},           // G_RDPPIPESYNC
};

// The page background: texture intensity times a green primitive colour, no look-up table,
// image 11 (128 × 64 4-bit intensity texels) loaded as one block and drawn in 128 × 64 pixel
// rectangles over the screen, one texel per pixel.
constexpr uint32_t background_image = 11;
constexpr Command background_setup[] = {
    {0xFC119623, 0xFF2FFFFF},
    {0xE3001001, 0},
    {0xFA000101, 0x236E23FF},
};
constexpr uint32_t background_image_word = 0xFD900000;
constexpr Command background_load[] = {
    {0xF5900000, 0x07000200}, {0xE6000000, 0},          {0xF3000000, 0x077FF100},
    {0xE7000000, 0},          {0xF5801000, 0x00000200}, {0xF2000000, 0x001FC0FC},
};
constexpr uint32_t texture_rectangle = 0xE4000000;              // G_TEXRECT, tile 0
constexpr Command texture_starts{0xE1000000, 0};                // G_RDPHALF_1: s and t from 0
constexpr Command one_texel_per_pixel{0xF1000000, 0x04000400};  // G_RDPHALF_2
constexpr uint32_t background_tile_width = 128;
constexpr uint32_t background_tile_height = 64;
constexpr uint32_t background_columns = 3;
constexpr uint32_t background_rows = 4;

}  // namespace

void write_commands(uint8_t* rdram, std::span<const Command> commands) {
    for (const Command& command : commands) {
        append_command(rdram, command.word, command.argument);
    }
}

void write_2d_setup(uint8_t* rdram) {
    write_commands(rdram, setup_2d);
}

void draw_indexed_image(uint8_t* rdram, recomp_context* ctx, uint32_t bundle, uint32_t n, uint32_t x, uint32_t y,
                        uint32_t w, uint32_t h, uint32_t scale_address) {
    uint32_t palette = bundle_image(rdram, bundle, n);
    append_command(rdram, palette_image_word, palette);
    write_commands(rdram, palette_load);
    float scale = load_f32(rdram, scale_address);
    StackFrame frame(rdram, ctx, call_frame_size(12));
    frame.call(func_80002920, display_list_head, palette + palette_size, colour_indexed, eight_bit, w, h, tile_step,
               tile_step, x, y, w, h, 0u, 0u, scale, scale);
}

void write_page_background(uint8_t* rdram) {
    write_2d_setup(rdram);
    write_commands(rdram, background_setup);
    uint32_t texels = bundle_image(rdram, load_u32(rdram, front_end_bundle), background_image);
    append_command(rdram, background_image_word, texels);
    write_commands(rdram, background_load);
    for (uint32_t row = 0; row < background_rows; ++row) {
        for (uint32_t column = 0; column < background_columns; ++column) {
            uint32_t x = column * background_tile_width;
            uint32_t y = row * background_tile_height;
            uint32_t right = x + background_tile_width;
            uint32_t bottom = y + background_tile_height;
            append_command(rdram, texture_rectangle | (right * 4) << 12 | bottom * 4, (x * 4) << 12 | y * 4);
            write_command(rdram, texture_starts);
            write_command(rdram, one_texel_per_pixel);
        }
    }
}

void print_centred(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word, uint32_t text) {
    constexpr uint32_t screen_left = 0;
    constexpr uint32_t screen_right = 320;
    generated::system::print_centred(rdram, ctx, pointer_word, text, screen_left, screen_right);
}

void print_centred_line(uint8_t* rdram, recomp_context* ctx, uint32_t pointer_word, uint32_t x, uint32_t y,
                        uint32_t text) {
    generated::system::set_text_position(rdram, ctx, x, y);
    print_centred(rdram, ctx, pointer_word, text);
}

}  // namespace generated::frontend
