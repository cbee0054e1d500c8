// The display-list commands of 2D text: the render state text is drawn with, one textured
// rectangle per glyph of the current font (left to right, or right-to-left aware for digits),
// and the colour-indexed button sprites of the text escapes. Each writes through the pointer
// word it is given and leaves it past its commands.
#include <cstdint>
#include <iterator>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/text_layout.h"

using namespace recomp;
using namespace generated::system;
using generated::rendering::append_command_at;
using generated::rendering::fixed_point_field;

namespace {

struct CommandWords {
    uint32_t w0;
    uint32_t w1;
};

// Text: one cycle, dithered translucent surfaces, the texel's intensity-alpha times the
// primitive colour, tile 0 at full scale, no perspective, detail or lookup table.
constexpr CommandWords text_render_state[] = {
    {0xE7000000, 0},          {0xE3000A01, 0},          {0xE3001801, 0x00000040}, {0xE3001A01, 0x00000020},
    {0xE200001C, 0x00504240}, {0xFC119623, 0xFF2FFFFF}, {0xD7000002, 0x10001000}, {0xE3000C00, 0},
    {0xE3000F00, 0},          {0xE3000D01, 0},          {0xE3001001, 0},
};

// A button sprite: decal colours through a 16-bit RGBA lookup table, point sampled, then the
// sprite's 256-colour palette loaded into texture memory from word 256.
constexpr CommandWords sprite_state[] = {
    {0xE7000000, 0},          {0xE3000A01, 0},          {0xFCFFFFFF, 0xFFFCF279}, {0xE200001C, 0x0F0A4000},
    {0xE3000C00, 0},          {0xE3000F00, 0},          {0xE3001201, 0},          {0xE3001402, 0x00000C00},
    {0xE3001001, 0x00008000}, {0xE3001001, 0x00008000}, {0xE200001C, 0x00504240},
};
constexpr uint32_t set_palette_image = 0xFD100000;
constexpr CommandWords palette_load[] = {
    {0xE8000000, 0}, {0xF5000100, 0x07000000}, {0xE6000000, 0}, {0xF0000000, 0x073FC000}, {0xE7000000, 0},
};

namespace command {
constexpr uint32_t set_primitive_colour = 0xFA000000;
constexpr uint32_t set_intensity_alpha_image = 0xFD680000;  // G_SETTIMG, IA 8-bit
constexpr uint32_t set_intensity_alpha_tile = 0xF5680000;   // G_SETTILE, IA 8-bit
constexpr uint32_t load_sync = 0xE6000000;
constexpr uint32_t load_tile = 0xF4000000;
constexpr uint32_t pipe_sync = 0xE7000000;
constexpr uint32_t set_tile_size = 0xF2000000;
constexpr uint32_t texture_rectangle = 0xE4000000;
constexpr uint32_t rectangle_half_1 = 0xE1000000;
constexpr uint32_t rectangle_half_2 = 0xF1000000;
}  // namespace command
// Load tile 7 and render tile 0 at texture-memory word 0, clamped in s and t.
constexpr uint32_t load_tile_descriptor = 0x07080200;
constexpr uint32_t render_tile_descriptor = 0x00080200;
constexpr uint32_t load_tile_index = 0x07000000;

// Where a rectangle's texture start and steps come from in the cartridge's data: the S and T
// factors (doubles, each followed by its double limit) and the DsDx and DtDy numerators
// (floats, each followed by its float limit).
struct RectangleFactors {
    uint32_t s_factor;
    uint32_t t_factor;
    uint32_t dsdx_numerator;
    uint32_t dtdy_numerator;
};
constexpr RectangleFactors glyph_factors{0x8009A448, 0x8009A458, 0x8009A468, 0x8009A470};
constexpr RectangleFactors lower_bar_factors{0x8009A478, 0x8009A488, 0x8009A498, 0x8009A4A0};
constexpr RectangleFactors digit_factors{0x8009A4A8, 0x8009A4B8, 0x8009A4C8, 0x8009A4D0};
constexpr uint32_t double_limit_offset = 8;
constexpr uint32_t float_limit_offset = 4;

// The texels per pixel of a sprite's rectangle, for x and y.
constexpr uint32_t sprite_step = 0x8009A35C;
constexpr uint32_t sprite_texels = 9;
constexpr uint32_t sprite_palette_size = 512;
constexpr uint32_t colour_indexed = 2;
constexpr uint32_t eight_bit_texels = 1;
constexpr uint32_t sprite_tile_step = 32;

constexpr uint8_t equals_code = 61;
constexpr uint8_t minus_code = 45;
constexpr uint32_t lower_bar_gap = 2;  // '=' is '-' and the same two pixels lower
constexpr uint32_t unsigned_bit = 0x80000000;

// A value truncated to an unsigned word as the game converts it: below the limit directly, from
// the limit up reduced by it, with bit 31 set.
uint32_t unsigned_word(double value, double limit) {
    if (value < limit) {
        return static_cast<uint32_t>(trunc_w_d(value));
    }
    return static_cast<uint32_t>(trunc_w_d(value - limit)) | unsigned_bit;
}
uint32_t unsigned_word(float value, float limit) {
    if (value < limit) {
        return static_cast<uint32_t>(trunc_w_s(value));
    }
    return static_cast<uint32_t>(trunc_w_s(value - limit)) | unsigned_bit;
}

// Everything one glyph rectangle needs.
struct GlyphDrawing {
    uint32_t pointer_word;
    uint32_t font;
    Glyph glyph;
    uint32_t height;  // texels
    uint32_t x;
    uint32_t y;
    uint32_t scaled_width;
    uint32_t scaled_height;
};

// The texture start and steps of a glyph's rectangle: its G_RDPHALF_1 and G_RDPHALF_2.
void write_rectangle_halves(uint8_t* rdram, const GlyphDrawing& drawing, const RectangleFactors& factors) {
    double s = cvt_d_w(static_cast<int32_t>(drawing.glyph.s)) * load_f64(rdram, factors.s_factor);
    double t = cvt_d_w(static_cast<int32_t>(drawing.glyph.t)) * load_f64(rdram, factors.t_factor);
    uint32_t s_start = unsigned_word(s, load_f64(rdram, factors.s_factor + double_limit_offset));
    uint32_t t_start = unsigned_word(t, load_f64(rdram, factors.t_factor + double_limit_offset));
    float dsdx = load_f32(rdram, factors.dsdx_numerator) / load_f32(rdram, text_state::scale_x);
    float dtdy = load_f32(rdram, factors.dtdy_numerator) / load_f32(rdram, text_state::scale_y);
    uint32_t dsdx_word = unsigned_word(dsdx, load_f32(rdram, factors.dsdx_numerator + float_limit_offset));
    uint32_t dtdy_word = unsigned_word(dtdy, load_f32(rdram, factors.dtdy_numerator + float_limit_offset));
    append_command_at(rdram, drawing.pointer_word, command::rectangle_half_1, s_start << 16 | (t_start & 0xFFFF));
    append_command_at(rdram, drawing.pointer_word, command::rectangle_half_2, dsdx_word << 16 | (dtdy_word & 0xFFFF));
}

// The glyph's texels loaded from the font's texture and drawn as one rectangle, `drop` pixels
// below the cursor row.
void write_glyph_rectangle(uint8_t* rdram, const GlyphDrawing& drawing, uint32_t drop) {
    uint32_t top = drawing.y + drop;
    append_command_at(rdram, drawing.pointer_word,
                      command::texture_rectangle | fixed_point_field(drawing.x + drawing.scaled_width) << 12 |
                          fixed_point_field(top + drawing.scaled_height),
                      fixed_point_field(drawing.x) << 12 | fixed_point_field(top));
}

// The eleven commands of one glyph at the cursor.
void write_glyph(uint8_t* rdram, const GlyphDrawing& drawing, const RectangleFactors& factors) {
    uint32_t pointer_word = drawing.pointer_word;
    const Glyph& glyph = drawing.glyph;
    uint32_t colour = uint32_t{load_u8(rdram, text_state::red)} << 24 |
                      uint32_t{load_u8(rdram, text_state::green)} << 16 |
                      uint32_t{load_u8(rdram, text_state::blue)} << 8 | load_u8(rdram, text_state::alpha);
    uint32_t texture_width = load_u32(rdram, drawing.font + font_record::texture_width);
    uint32_t texture = drawing.font + load_u32(rdram, drawing.font + font_record::texture_offset);
    uint32_t line = ((glyph.width + 8) * 64) & ~0x1FFu;
    uint32_t upper_left = glyph.s << 14 | glyph.t << 2;
    uint32_t lower_right = (glyph.s + glyph.width) << 14 | fixed_point_field(glyph.t + drawing.height);

    append_command_at(rdram, pointer_word, command::set_primitive_colour, colour);
    append_command_at(rdram, pointer_word, command::set_intensity_alpha_image | ((texture_width - 1) & 0xFFF), texture);
    append_command_at(rdram, pointer_word, command::set_intensity_alpha_tile | line, load_tile_descriptor);
    append_command_at(rdram, pointer_word, command::load_sync, 0);
    append_command_at(rdram, pointer_word, command::load_tile | upper_left, load_tile_index | lower_right);
    append_command_at(rdram, pointer_word, command::pipe_sync, 0);
    append_command_at(rdram, pointer_word, command::set_intensity_alpha_tile | line, render_tile_descriptor);
    append_command_at(rdram, pointer_word, command::set_tile_size | upper_left, lower_right);
    write_glyph_rectangle(rdram, drawing, 0);
    write_rectangle_halves(rdram, drawing, factors);
}

GlyphDrawing glyph_drawing(const uint8_t* rdram, uint32_t pointer_word, uint32_t font, uint8_t number) {
    GlyphDrawing drawing{};
    drawing.pointer_word = pointer_word;
    drawing.font = font;
    drawing.glyph = glyph_of(rdram, font, number);
    drawing.height = load_u32(rdram, font + font_record::glyph_height);
    drawing.x = load_u32(rdram, text_state::cursor_x);
    drawing.y = load_u32(rdram, text_state::cursor_y);
    drawing.scaled_width = static_cast<uint32_t>(scaled_x(rdram, static_cast<int32_t>(drawing.glyph.width)));
    drawing.scaled_height = static_cast<uint32_t>(
        trunc_w_s(cvt_s_w(static_cast<int32_t>(drawing.height)) * load_f32(rdram, text_state::scale_y)));
    return drawing;
}

// Counts the glyph; true for a space, whose advance it makes.
bool count_glyph_and_space(uint8_t* rdram, uint8_t code) {
    store_u8(rdram, text_state::glyph_counter, static_cast<uint8_t>(load_u8(rdram, text_state::glyph_counter) + 1));
    if (code == space_code) {
        move_cursor_x(rdram, advance(rdram, space_width));
        return true;
    }
    return false;
}

// The button sprite's frame: the rectangle's twelve stack arguments, then the local copy of the
// display-list pointer.
namespace sprite_frame {
constexpr uint32_t local_pointer = 0x40;
constexpr uint32_t size = local_pointer + 4;
}  // namespace sprite_frame

}  // namespace

// The text render state: eleven commands through the pointer word at a0.
extern "C" void func_8005FAAC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    for (const CommandWords& words : text_render_state) {
        append_command_at(rdram, pointer_word, words.w0, words.w1);
    }
}

// One glyph of character a1 of the current font at the cursor, through the pointer word at a0;
// the cursor then moves on by its scaled width. A space only moves the cursor, a code without a
// glyph does nothing, '=' is drawn as '-' twice, two pixels apart. Every call is counted.
extern "C" void func_8005EF28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    auto code = static_cast<uint8_t>(argument(rdram, ctx, 1));
    if (count_glyph_and_space(rdram, code)) {
        return;
    }
    bool equals = code == equals_code;
    uint32_t font = load_u32(rdram, text_state::font_record);
    uint8_t number = glyph_number(rdram, font, equals ? minus_code : code);
    if (number == font_record::no_glyph) {
        return;
    }
    GlyphDrawing drawing = glyph_drawing(rdram, pointer_word, font, number);
    write_glyph(rdram, drawing, glyph_factors);
    if (equals) {
        write_glyph_rectangle(rdram, drawing, lower_bar_gap);
        write_rectangle_halves(rdram, drawing, lower_bar_factors);
    }
    move_cursor_x(rdram, advance(rdram, static_cast<int32_t>(drawing.glyph.width)));
}

// One glyph of character a1 for right-to-left digits: right to left the cursor moves first and
// the glyph is drawn at the moved cursor, left to right it moves after; by the fixed advance
// while that is switched on, else by the glyph's width. Any other direction leaves the cursor.
extern "C" void func_8005F5C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    auto code = static_cast<uint8_t>(argument(rdram, ctx, 1));
    if (count_glyph_and_space(rdram, code)) {
        return;
    }
    uint32_t font = load_u32(rdram, text_state::font_record);
    uint8_t number = glyph_number(rdram, font, code);
    if (number == font_record::no_glyph) {
        return;
    }
    int32_t step = load_u8(rdram, text_state::fixed_advance_on) != 0
                       ? load_s32(rdram, text_state::fixed_advance)
                       : static_cast<int32_t>(glyph_of(rdram, font, number).width);
    int32_t direction = load_s32(rdram, text_state::direction);
    if (direction == -1) {
        move_cursor_x(rdram, scaled_x(rdram, -step));
    }
    write_glyph(rdram, glyph_drawing(rdram, pointer_word, font, number), digit_factors);
    if (direction == 1) {
        move_cursor_x(rdram, scaled_x(rdram, step));
    }
}

// Button sprite a1 (low byte; 0 draws nothing) of the button-sprite file at (a2, a3): its
// palette loaded as the lookup table, then its 9 × 9 colour-indexed texels drawn as a textured
// rectangle one texel per pixel. The host may enlarge an enhanced sprite's texture in the
// rectangle's arguments before the rectangle is drawn.
extern "C" void func_8005DED0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t pointer_word = argument(rdram, ctx, 0);
    auto id = static_cast<uint8_t>(argument(rdram, ctx, 1));
    uint32_t x = argument(rdram, ctx, 2);
    uint32_t y = argument(rdram, ctx, 3);
    if (id == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, sprite_frame::size);
    uint32_t local_pointer = frame.address(sprite_frame::local_pointer);
    store_u32(rdram, local_pointer, load_u32(rdram, pointer_word));

    uint32_t sprite_file = load_u32(rdram, text_state::sprite_file);
    uint32_t palette = sprite_file + load_u32(rdram, sprite_file + 4 * id);
    for (const CommandWords& words : sprite_state) {
        append_command_at(rdram, local_pointer, words.w0, words.w1);
    }
    append_command_at(rdram, local_pointer, set_palette_image, palette);
    for (const CommandWords& words : palette_load) {
        append_command_at(rdram, local_pointer, words.w0, words.w1);
    }

    // The rectangle's stack arguments, from sp+0x10: texture width and height, tile steps, the
    // screen position and size, the first texel and the texels per pixel.
    uint32_t step = load_u32(rdram, sprite_step);
    const uint32_t stack_words[] = {
        sprite_texels, sprite_texels, sprite_tile_step, sprite_tile_step, x, y, sprite_texels, sprite_texels, 0, 0,
        step,          step};
    for (unsigned n = 0; n < std::size(stack_words); ++n) {
        frame.set_stack_argument(4 + n, stack_words[n]);
    }
    if (auto fix_sprite = generated::button_prompt_hooks().fix_sprite) {
        ctx->r24 = id;  // the game holds the sprite id in t8 here
        fix_sprite(rdram, ctx);
    }
    uint32_t w[std::size(stack_words)];
    for (unsigned n = 0; n < std::size(stack_words); ++n) {
        w[n] = load_u32(rdram, stack_argument_address(ctx, 4 + n));
    }
    frame.call(func_80002920, local_pointer, palette + sprite_palette_size, colour_indexed, eight_bit_texels, w[0],
               w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
    store_u32(rdram, pointer_word, load_u32(rdram, local_pointer));
}
