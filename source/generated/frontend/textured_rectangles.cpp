// The 2D screen rectangles every front-end page, screen and HUD element draws through: an
// image of any format covering a screen area tile by tile, the same for 4-bit intensity-alpha
// images loaded as 8-bit ones, and a rectangle of one flat colour. Each is given the address of
// the display-list pointer word it writes through.
#include <cstdint>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"

using namespace recomp;
using generated::rendering::append_command_at;
using generated::rendering::fixed_point_field;

namespace {

// The cartridge's factors from texels per screen pixel to the rectangle's step words.
constexpr uint32_t step_factor = 0x80095B30;
constexpr uint32_t intensity_alpha_step_factor = 0x80095B34;

namespace command {
constexpr uint32_t set_texture_image = 0xFD000000;  // G_SETTIMG
constexpr uint32_t set_tile = 0xF5000000;           // G_SETTILE
constexpr uint32_t load_tile = 0xF4000000;          // G_LOADTILE
constexpr uint32_t set_tile_size = 0xF2000000;      // G_SETTILESIZE
constexpr uint32_t load_sync = 0xE6000000;          // G_RDPLOADSYNC
constexpr uint32_t pipe_sync = 0xE7000000;          // G_RDPPIPESYNC
constexpr uint32_t texture_rectangle = 0xE4000000;  // G_TEXRECT
constexpr uint32_t rectangle_half_1 = 0xE1000000;   // G_RDPHALF_1: the texture starts
constexpr uint32_t rectangle_half_2 = 0xF1000000;   // G_RDPHALF_2: the steps
constexpr uint32_t set_combine = 0xFCFFFFFF;        // G_SETCOMBINE
constexpr uint32_t set_render_mode = 0xE200001C;    // G_SETOTHERMODE_L, render mode
constexpr uint32_t set_primitive_colour = 0xFA000101;
}  // namespace command

// The second words of the two tiles: load tile 7 and render tile 0, both at texture-memory word
// 0, palette 0, clamped in s and t, no mask, no shift.
constexpr uint32_t load_tile_descriptor = 0x07080200;
constexpr uint32_t render_tile_descriptor = 0x00080200;
constexpr uint32_t load_tile_index = 0x07000000;

// The tiled image routines' intensity-alpha words: the image and load tile as 8-bit texels, the
// render tile as 4-bit ones.
constexpr uint32_t intensity_alpha_8_bit_image = 0xFD680000;
constexpr uint32_t intensity_alpha_8_bit_tile = 0xF5680000;
constexpr uint32_t intensity_alpha_4_bit_tile = 0xF5600000;

// The flat rectangle: colour and alpha from the primitive colour in both cycles; the opaque and
// translucent surface render modes; one texel per pixel.
constexpr uint32_t primitive_colour_combine = 0xFFFDF6FB;
constexpr uint32_t opaque_surface = 0x0F0A4000;
constexpr uint32_t translucent_surface = 0x00504240;
constexpr uint32_t one_texel_per_pixel = 0x04000400;
constexpr uint32_t opaque_alpha = 255;

// Coordinates are console words: they wrap, and compare as signed values.
bool before(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a) < static_cast<int32_t>(b);
}
uint32_t earlier(uint32_t a, uint32_t b) {
    return before(b, a) ? b : a;
}

// Moves a coordinate on by a positive pitch; false when it would pass the largest coordinate
// (a wrapped coordinate would start the row or column again and never end it).
bool advance(uint32_t& coordinate, int32_t pitch) {
    int64_t next = int64_t{static_cast<int32_t>(coordinate)} + pitch;
    coordinate = static_cast<uint32_t>(next);
    return next <= INT32_MAX;
}

// What a tiled image routine is given, and the words it computes once.
struct TiledImage {
    uint32_t pointer_word;
    uint32_t texels;
    uint32_t step_s;
    uint32_t step_t;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t s_origin;
    uint32_t t_origin;
    float texels_per_pixel_s;
    float texels_per_pixel_t;
    uint32_t image_word;
    uint32_t load_tile_word;
    uint32_t render_tile_word;
    bool loads_half_bytes;  // 4-bit texels loaded as 8-bit ones: the s fields count 8-bit texels
};

// The s and t fields of G_LOADTILE's first word (upper-left texel) or second word
// (lower-right texel).
uint32_t load_tile_fields(const TiledImage& image, uint32_t s, uint32_t t, bool lower_right) {
    uint32_t s_field = fixed_point_field(s) << 12;
    if (image.loads_half_bytes) {
        s_field = lower_right ? (s & 0x7FF) << 13 : (s << 13) & 0xFFF000;
    }
    return s_field | fixed_point_field(t);
}

// A rectangle corner's field: the coordinate in 10.2 as a signed 16-bit value, 0 when not
// positive, else its low 12 bits.
uint32_t corner_field(uint32_t pixels) {
    int16_t scaled = static_cast<int16_t>(pixels * 4);
    return scaled > 0 ? static_cast<uint32_t>(scaled) & 0xFFF : 0;
}

// The texture start (10.5) that makes a rectangle beginning at `scaled` (10.2; negative: off
// the screen's left or top edge) show the part of the image it would have shown drawn whole.
uint32_t texture_start(int32_t scaled, int16_t step) {
    if (scaled >= 0) {
        return 0;
    }
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(scaled) * static_cast<uint32_t>(step)) >> 7;
    if ((step >= 0 && v > 0) || (step < 0 && v < 0)) {
        v = 0;
    }
    return static_cast<uint32_t>(-static_cast<int64_t>(v));
}

// Where one cell lies on the screen and in the image.
struct Cell {
    uint32_t x;
    uint32_t y;
    uint32_t s;
    uint32_t t;
    uint32_t right;
    uint32_t bottom;
};

// The words of the image routine's rectangles that do not change from cell to cell.
struct CellWords {
    uint32_t tile_size;
    uint32_t steps;
    int16_t dsdx;
    int16_t dtdy;
};

// One cell: its tile loaded, set up as the render tile and drawn as one rectangle.
void write_cell(uint8_t* rdram, const TiledImage& image, const Cell& cell, const CellWords& words) {
    uint32_t pointer_word = image.pointer_word;
    append_command_at(rdram, pointer_word, image.image_word, image.texels);
    append_command_at(rdram, pointer_word, image.load_tile_word, load_tile_descriptor);
    append_command_at(rdram, pointer_word, command::load_sync, 0);
    append_command_at(rdram, pointer_word, command::load_tile | load_tile_fields(image, cell.s, cell.t, false),
                      load_tile_index | load_tile_fields(image, cell.s + image.step_s, cell.t + image.step_t, true));
    append_command_at(rdram, pointer_word, command::pipe_sync, 0);
    append_command_at(rdram, pointer_word, image.render_tile_word, render_tile_descriptor);
    append_command_at(rdram, pointer_word, command::set_tile_size, words.tile_size);
    append_command_at(rdram, pointer_word,
                      command::texture_rectangle | corner_field(cell.right) << 12 | corner_field(cell.bottom),
                      corner_field(cell.x) << 12 | corner_field(cell.y));
    // The left edge is tested as the signed 16-bit field, the top edge as a whole word.
    uint32_t s_start = texture_start(static_cast<int16_t>(cell.x * 4), words.dsdx);
    uint32_t t_start = texture_start(static_cast<int32_t>(cell.y * 4), words.dtdy);
    append_command_at(rdram, pointer_word, command::rectangle_half_1, s_start << 16 | (t_start & 0xFFFF));
    append_command_at(rdram, pointer_word, command::rectangle_half_2, words.steps);
}

// Covers the image's screen area row by row, each row column by column, one cell per tile
// step; the last column and row end at the area's edge. The game's loops would never end for a
// pitch of 0 or less (more texels per pixel than a tile step) or one that carries a coordinate
// past the largest: such an area is left undrawn, and such a row or column ends there.
void draw_tiled_image(uint8_t* rdram, const TiledImage& image, uint32_t factor_address) {
    uint32_t area_right = image.x + image.width;
    uint32_t area_bottom = image.y + image.height;
    if (!before(image.y, area_bottom)) {
        return;
    }
    float factor = load_f32(rdram, factor_address);
    CellWords words{};
    words.dsdx = static_cast<int16_t>(trunc_w_s(image.texels_per_pixel_s * factor));
    words.dtdy = static_cast<int16_t>(trunc_w_s(image.texels_per_pixel_t * factor));
    words.steps = static_cast<uint32_t>(static_cast<uint16_t>(words.dsdx)) << 16 | static_cast<uint16_t>(words.dtdy);
    words.tile_size = (image.step_s & 0x3FF) << 14 | fixed_point_field(image.step_t);
    int32_t column_pitch = trunc_w_s(cvt_s_w(static_cast<int32_t>(image.step_s)) / image.texels_per_pixel_s);
    int32_t row_pitch = trunc_w_s(cvt_s_w(static_cast<int32_t>(image.step_t)) / image.texels_per_pixel_t);
    if (column_pitch <= 0 || row_pitch <= 0) {
        return;
    }
    uint32_t y = image.y;
    uint32_t t = image.t_origin;
    do {
        uint32_t row_bottom = y + static_cast<uint32_t>(row_pitch);
        if (before(image.x, area_right)) {
            uint32_t x = image.x;
            uint32_t s = image.s_origin;
            do {
                uint32_t right = earlier(x + static_cast<uint32_t>(column_pitch), area_right);
                write_cell(rdram, image, Cell{x, y, s, t, right, earlier(row_bottom, area_bottom)}, words);
                s += image.step_s;
            } while (advance(x, column_pitch) && before(x, area_right));
        }
        t += image.step_t;
    } while (advance(y, row_pitch) && before(y, area_bottom));
}

// 64-bit words of texture memory per row of a tile `texels` wide at `bytes` per texel.
uint32_t tile_line(uint32_t texels, uint32_t bytes) {
    return ((texels * bytes + 7) >> 3) & 0x1FF;
}

// The flat rectangle is left out while the host's 2D pass of a widescreen frame asks for it
// (the game's own code draws it).
bool pass_skips_draw() {
    bool (*hook)() = generated::frame_enhancement_hooks().pass_skips_draw;
    return hook != nullptr && hook();
}

}  // namespace

// Covers the screen area (sp+0x20 x, sp+0x24 y, sp+0x28 width, sp+0x2C height) with the image
// at a1 (format a2, texel size a3, sp+0x10 texels per row), one tile of (sp+0x18 + 1) ×
// (sp+0x1C + 1) texels at a time from texel (sp+0x30, sp+0x34), at sp+0x38 / sp+0x3C texels
// per pixel; written through the pointer word at a0. Nothing is written for an area of no
// height.
extern "C" void func_80002920(uint8_t* rdram, recomp_context* ctx) {
    [[maybe_unused]] auto [pointer_word, texels, format, size, image_width, image_height, step_s, step_t, x, y, width,
                           height, s_origin, t_origin, per_pixel_s, per_pixel_t] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float, float>(rdram, ctx);
    // Bytes per texel in a texture-memory row: a 32-bit texel's two halves lie in two banks.
    uint32_t line_bytes = size == 0 ? 0 : size == 1 ? 1 : size == 2 || size == 3 ? 2 : size;
    uint32_t format_bits = (format & 7) << 21 | (size & 3) << 19;
    uint32_t tile_word = command::set_tile | format_bits | tile_line(step_s + 1, line_bytes) << 9;
    TiledImage image{pointer_word,
                     texels,
                     step_s,
                     step_t,
                     x,
                     y,
                     width,
                     height,
                     s_origin,
                     t_origin,
                     per_pixel_s,
                     per_pixel_t,
                     command::set_texture_image | format_bits | ((image_width - 1) & 0xFFF),
                     tile_word,
                     tile_word,
                     false};
    draw_tiled_image(rdram, image, step_factor);
}

// The tiled image for 4-bit intensity-alpha texels, loaded as 8-bit ones of half the count per
// row: a3 texels per row (a2 not read), sp+0x14 / sp+0x18 tile steps, sp+0x1C x, sp+0x20 y,
// sp+0x24 width, sp+0x28 height, sp+0x2C / sp+0x30 first texel, sp+0x34 / sp+0x38 texels per
// pixel.
extern "C" void func_80002D6C(uint8_t* rdram, recomp_context* ctx) {
    [[maybe_unused]] auto [pointer_word, texels, format, image_width, image_height, step_s, step_t, x, y, width, height,
                           s_origin, t_origin, per_pixel_s, per_pixel_t] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t, uint32_t, uint32_t, uint32_t, float, float>(rdram, ctx);
    uint32_t line = tile_line((step_s + 1) >> 1, 1);
    TiledImage image{pointer_word,
                     texels,
                     step_s,
                     step_t,
                     x,
                     y,
                     width,
                     height,
                     s_origin,
                     t_origin,
                     per_pixel_s,
                     per_pixel_t,
                     intensity_alpha_8_bit_image | (((image_width >> 1) - 1) & 0xFFF),
                     intensity_alpha_8_bit_tile | line << 9,
                     intensity_alpha_4_bit_tile | line << 9,
                     true};
    draw_tiled_image(rdram, image, intensity_alpha_step_factor);
}

// A rectangle of one flat colour through the pointer word at a0: a1 x, a2 y, a3 width,
// sp+0x10 height, sp+0x14..sp+0x20 red, green, blue and alpha; opaque when the alpha word is
// 255, else translucent. Not clipped. Nothing is written while the host skips the 2D pass.
extern "C" void func_8000315C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    uint32_t x = argument(rdram, ctx, 1);
    uint32_t y = argument(rdram, ctx, 2);
    uint32_t width = argument(rdram, ctx, 3);
    uint32_t height = argument(rdram, ctx, 4);
    uint32_t red = argument(rdram, ctx, 5);
    uint32_t green = argument(rdram, ctx, 6);
    uint32_t blue = argument(rdram, ctx, 7);
    uint32_t alpha = argument(rdram, ctx, 8);
    if (pass_skips_draw()) {
        return;
    }
    append_command_at(rdram, pointer_word, command::pipe_sync, 0);
    append_command_at(rdram, pointer_word, command::set_combine, primitive_colour_combine);
    append_command_at(rdram, pointer_word, command::set_render_mode,
                      alpha == opaque_alpha ? opaque_surface : translucent_surface);
    append_command_at(rdram, pointer_word, command::set_primitive_colour,
                      red << 24 | ((green << 16) & 0xFFFFFF) | (blue & 0xFF) << 8 | (alpha & 0xFF));
    append_command_at(rdram, pointer_word,
                      command::texture_rectangle | fixed_point_field(x + width) << 12 | fixed_point_field(y + height),
                      (x & 0x3FF) << 14 | fixed_point_field(y));
    append_command_at(rdram, pointer_word, command::rectangle_half_1, 0);
    append_command_at(rdram, pointer_word, command::rectangle_half_2, one_texel_per_pixel);
}
