// The front end's pictures: colour-indexed images of a bundle with their palettes, the help-list
// icons, the help hint and panel every menu page can show, and the tiled page background.
// Bundles are unpacked image files: a table of offsets from the bundle's start, entry n for
// image n; a colour-indexed image is a 512-byte palette followed by its 8-bit indices.
#include <cstddef>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"

using namespace recomp;
using generated::rendering::append_command;
using generated::rendering::display_list_head;

namespace {

constexpr uint32_t front_end_bundle = 0x80164038;  // word: the front end's image bundle
constexpr uint32_t menu_help_shown = 0x800A7250;   // byte: the page's help panel is shown

// The scales (texels per pixel) of the image drawer, the icons and the help hint: game data.
constexpr uint32_t image_scale = 0x80098200;
constexpr uint32_t icon_scale = 0x800982FC;
constexpr uint32_t hint_scale = 0x80098300;

constexpr uint32_t palette_size = 512;
constexpr uint32_t colour_indexed = 2;
constexpr uint32_t eight_bit = 1;
constexpr uint32_t tile_step = 32;

// Images of the front-end bundle.
constexpr uint32_t hint_image = 14;
constexpr uint32_t background_image = 11;

struct Command {
    uint32_t word;
    uint32_t argument;
};

// The 2D set-up every front-end drawer writes before its first image: one-cycle mode, the
// image combiner and opaque render mode, no perspective, clamped detail, point filter, texture
// conversion off and the RGBA16 look-up table.
constexpr Command setup_2d[] = {
    {0xE7000000, 0},          {0xE3000A01, 0},          {0xFCFFFFFF, 0xFFFCF279},
    {0xE200001C, 0x0F0A4000}, {0xE3000C00, 0},          {0xE3000F00, 0},
    {0xE3001201, 0},          {0xE3001402, 0x00000C00}, {0xE3001001, 0x00008000},
};
constexpr Command image_combine{0xFCFFFFFF, 0xFFFCF279};
constexpr Command rgba16_lookup{0xE3001001, 0x00008000};
constexpr Command translucent_render_mode{0xE200001C, 0x00504240};

// The page background: texture intensity times a green primitive colour, no look-up table,
// image 11 (128 × 64 4-bit intensity texels) loaded as one block and drawn in 128 × 64 pixel
// rectangles over the screen, one texel per pixel.
constexpr Command background_setup[] = {
    {0xFC119623, 0xFF2FFFFF},
    {0xE3001001, 0},
    {0xFA000101, 0x236E23FF},
};
constexpr uint32_t background_image_word = 0xFD900000;
constexpr Command background_load[] = {
    {0xF5900000, 0x07000200}, {0xE6000000, 0}, {0xF3000000, 0x077FF100}, {0xE7000000, 0},
    {0xF5801000, 0x00000200}, {0xF2000000, 0x001FC0FC},
};
constexpr uint32_t texture_rectangle = 0xE4000000;              // G_TEXRECT, tile 0
constexpr Command texture_starts{0xE1000000, 0};                 // G_RDPHALF_1: s and t from 0
constexpr Command one_texel_per_pixel{0xF1000000, 0x04000400};  // G_RDPHALF_2
constexpr uint32_t background_tile_width = 128;
constexpr uint32_t background_tile_height = 64;
constexpr uint32_t background_columns = 3;
constexpr uint32_t background_rows = 4;

// The help panel and its text.
constexpr uint32_t panel_x = 40;
constexpr uint32_t panel_y = 45;
constexpr uint32_t panel_width = 240;
constexpr uint32_t panel_height = 150;
constexpr uint32_t panel_alpha = 200;
constexpr uint32_t first_line_y = 55;
constexpr uint32_t line_height = 15;
constexpr uint32_t first_icon_x = 50;
constexpr uint32_t second_icon_x = 60;
constexpr uint32_t text_left = 75;
constexpr uint32_t text_right = 275;
constexpr uint32_t left_aligned = 0;
constexpr uint32_t centred = 1;

void write(uint8_t* rdram, const Command& command) { append_command(rdram, command.word, command.argument); }
template <std::size_t N>
void write(uint8_t* rdram, const Command (&commands)[N]) {
    for (const Command& command : commands) {
        write(rdram, command);
    }
}

// Image n of a bundle: its palette for colour-indexed images, its texels otherwise.
uint32_t bundle_image(const uint8_t* rdram, uint32_t bundle, uint32_t n) {
    return bundle + load_u32(rdram, bundle + 4 * n);
}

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
void write_palette_load(uint8_t* rdram, uint32_t palette) {
    append_command(rdram, palette_image_word, palette);
    write(rdram, palette_load);
}

// Colour-indexed image n of a bundle at (x, y), w × h texels one to one, at the scale of the
// float at `scale_address`: its palette, then its indices through the tiled image routine.
void draw_indexed_image(uint8_t* rdram, recomp_context* ctx, uint32_t bundle, uint32_t n, uint32_t x, uint32_t y,
                        uint32_t w, uint32_t h, uint32_t scale_address) {
    uint32_t palette = bundle_image(rdram, bundle, n);
    write_palette_load(rdram, palette);
    float scale = load_f32(rdram, scale_address);
    StackFrame frame(rdram, ctx, 0x40);
    frame.call(func_80002920, display_list_head, palette + palette_size, colour_indexed, eight_bit, w, h, tile_step,
               tile_step, x, y, w, h, 0u, 0u, scale, scale);
}

void draw_icon(uint8_t* rdram, recomp_context* ctx, uint32_t icon, uint32_t x, uint32_t y) {
    call_routine(rdram, ctx, func_80036970, icon, x, y);
}

// The text lines of one help entry from `y` on; the y below them. An entry of another layout
// prints nothing.
uint32_t print_help_lines(uint8_t* rdram, recomp_context* ctx, uint32_t entry, uint32_t y) {
    uint32_t layout = load_u8(rdram, entry + 2);
    uint32_t line_count = load_u8(rdram, entry + 3);
    if (layout != left_aligned && layout != centred) {
        return y;
    }
    for (uint32_t k = 0; k < line_count; ++k) {
        uint32_t line = load_u32(rdram, entry + 4 + 4 * k);
        if (layout == left_aligned) {
            call_routine(rdram, ctx, func_8005E2CC, text_left, y);
            call_routine(rdram, ctx, func_8005E44C, display_list_head, line);
        } else {
            call_routine(rdram, ctx, func_8005E2CC, 0, y);
            call_routine(rdram, ctx, func_8005EA70, display_list_head, line, text_left, text_right);
        }
        y += line_height;
    }
    return y;
}

}  // namespace

// Colour-indexed image a1 of the bundle at a0 at (a2, a3), sp+0x10 × sp+0x14 pixels. Callers
// write the 2D set-up first.
extern "C" void func_80036820(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bundle = argument(rdram, ctx, 0);
    uint32_t n = argument(rdram, ctx, 1);
    uint32_t x = argument(rdram, ctx, 2);
    uint32_t y = argument(rdram, ctx, 3);
    uint32_t width = argument(rdram, ctx, 4);
    uint32_t height = argument(rdram, ctx, 5);
    draw_indexed_image(rdram, ctx, bundle, n, x, y, width, height, image_scale);
}

// Help-list icon a0 (its low byte; 0 draws nothing) of the front-end bundle at (a1, a2), 9 × 9
// pixels, translucent.
extern "C" void func_80036970(uint8_t* rdram, recomp_context* ctx) {
    uint32_t icon = argument(rdram, ctx, 0) & 0xFF;
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    if (icon == 0) {
        return;
    }
    constexpr uint32_t icon_size = 9;
    write(rdram, setup_2d);
    write(rdram, rgba16_lookup);
    write(rdram, translucent_render_mode);
    draw_indexed_image(rdram, ctx, load_u32(rdram, front_end_bundle), icon, x, y, icon_size, icon_size, icon_scale);
}

// The help hint in the lower left corner, and while the page's help is shown the panel with the
// entries of the help list at a0: each entry's two icons and its lines, left-aligned or centred.
extern "C" void func_80036C3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    write(rdram, setup_2d);
    write(rdram, image_combine);
    write(rdram, rgba16_lookup);
    write(rdram, translucent_render_mode);
    constexpr uint32_t hint_x = 23;
    constexpr uint32_t hint_y = 211;
    constexpr uint32_t hint_width = 34;
    constexpr uint32_t hint_height = 13;
    draw_indexed_image(rdram, ctx, load_u32(rdram, front_end_bundle), hint_image, hint_x, hint_y, hint_width,
                       hint_height, hint_scale);
    if (load_u8(rdram, menu_help_shown) == 0) {
        return;
    }
    {
        StackFrame frame(rdram, ctx, 0x28);
        frame.call(func_8000315C, display_list_head, panel_x, panel_y, panel_width, panel_height, 0u, 0u, 0u,
                   panel_alpha);
    }
    call_routine(rdram, ctx, func_8005E284, 0);
    call_routine(rdram, ctx, func_8005E348, 255, 255, 255, 255);
    uint32_t y = first_line_y;
    uint32_t count = load_u32(rdram, list);
    for (uint32_t e = 0; e < count; ++e) {
        uint32_t entry = load_u32(rdram, list + 4 + 4 * e);
        draw_icon(rdram, ctx, load_u8(rdram, entry), first_icon_x, y);
        draw_icon(rdram, ctx, load_u8(rdram, entry + 1), second_icon_x, y);
        call_routine(rdram, ctx, func_8005FAAC, display_list_head);
        y = print_help_lines(rdram, ctx, entry, y);
    }
}

// The page background: image 11 of the front-end bundle, 4-bit intensity tinted green, in twelve
// 128 × 64 rectangles, four rows of three from the top left corner.
extern "C" void func_80037328(uint8_t* rdram, recomp_context* /*ctx*/) {
    write(rdram, setup_2d);
    write(rdram, background_setup);
    uint32_t texels = bundle_image(rdram, load_u32(rdram, front_end_bundle), background_image);
    append_command(rdram, background_image_word, texels);
    write(rdram, background_load);
    for (uint32_t row = 0; row < background_rows; ++row) {
        for (uint32_t column = 0; column < background_columns; ++column) {
            uint32_t x = column * background_tile_width;
            uint32_t y = row * background_tile_height;
            uint32_t right = x + background_tile_width;
            uint32_t bottom = y + background_tile_height;
            append_command(rdram, texture_rectangle | (right * 4) << 12 | bottom * 4, (x * 4) << 12 | y * 4);
            write(rdram, texture_starts);
            write(rdram, one_texel_per_pixel);
        }
    }
}
