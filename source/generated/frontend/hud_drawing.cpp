/*
 * Turns the pieces of a player's HUD into display-list commands and game text calls, appended in
 * call order, so state must be written before the rectangle that relies on it. An icon takes its
 * state, a primitive colour and its texture load, then the rectangle and, directly after it, the
 * texel steps. The crosshair brings its own state and palette. Nothing is kept in C++ variables:
 * the list head, the overlay buffer with its kind byte and the message text all live in game
 * memory, shared with other drawers.
 */
#include "frontend/hud_drawing.h"

#include <algorithm>

#include "frontend/front_end_drawing.h"
#include "frontend/hud_layout.h"
#include "frontend/pause_menu_layout.h"
#include "frontend/rectangle_calls.h"
#include "generated/routines.h"
#include "objects/player_layout.h"
#include "oslib/console_time.h"
#include "rendering/display_list.h"
#include "system/text_calls.h"

using namespace recomp;
namespace player_view = generated::world::player_view;
using generated::frontend::pause_menu::hud_image_buffer;  // also: scope_image
using generated::frontend::pause_menu::hud_image_id;      // also: scope_image_kind
using generated::rendering::append_command;
using generated::rendering::display_list_head;
namespace player = generated::objects::player;

namespace generated::frontend {

namespace {

constexpr uint32_t primitive_colour_word = 0xFA000101;
constexpr Command pipe_sync{0xE7000000, 0};
constexpr Command load_sync{0xE6000000, 0};
constexpr Command no_lookup_table{0xE3001001, 0};
constexpr Command translucent_surface{0xE200001C, 0x00504240};
constexpr Command tinted_texture_combine{0xFC119623, 0xFF2FFFFF};
constexpr Command white_primitive{primitive_colour_word, 0xFFFFFFFF};
// After the 2D state: the scope image's white translucent texels, and the icons' tinted ones.
constexpr Command scope_state[] = {no_lookup_table, translucent_surface, white_primitive};
constexpr Command icon_state[] = {no_lookup_table, translucent_surface, tinted_texture_combine};

// The crosshair: its 4-bit colour-indexed texels loaded as one block into tile 7, drawn from
// tile 0 through its 16-colour palette, texel times white at alpha 196.
constexpr uint32_t crosshair_image_word = 0xFD500000;
constexpr Command crosshair_load_tile{0xF5500000, 0x07000200};
constexpr uint32_t crosshair_render_tile_word = 0xF5400000;
constexpr Command crosshair_state[] = {
    pipe_sync,
    {0xE3000A01, 0},
    translucent_surface,
    tinted_texture_combine,
    {0xE3000C00, 0},
    {0xE3000F00, 0},
    {0xE3001201, 0},
    {0xE3001402, 0x00000C00},
    {0xE3001001, 0x00008000},
    {primitive_colour_word, 0xFFFFFFC4},
};
constexpr uint32_t palette_image_word = 0xFD100000;
// Tile 7, just used for the texels, is pointed at the palette's place, so a tile sync comes first.
// The colour count is stored as last index × 4: 15 × 4 = 0x3C for 16 colours.
constexpr Command palette_load[] = {
    {0xE8000000, 0},           // G_RDPTILESYNC
    {0xF5000100, 0x07000000},  // G_SETTILE: tile 7 at texture-memory word 256
    load_sync,
    {0xF0000000, 0x0703C000},  // G_LOADTLUT: 16 colours
    pipe_sync,
};
constexpr uint32_t load_block_word = 0xF3000000;
constexpr uint32_t load_block_tile = 0x07000000;
constexpr uint32_t load_block_last_texel = 0x7FF;
constexpr uint32_t narrow_line_step = 0x800;  // dxt below 16 texels a row
constexpr uint32_t tile_size_word = 0xF2000000;
constexpr uint32_t render_tile_clamp = 0x00000200;

constexpr uint32_t icon_image_word = 0xFD700000;
constexpr Command icon_load_tile{0xF5700000, 0x07000200};

constexpr uint32_t texture_rectangle = 0xE4000000;  // G_TEXRECT, tile 0
constexpr Command texture_starts{0xE1000000, 0};    // G_RDPHALF_1
constexpr uint32_t steps_word = 0xF1000000;         // G_RDPHALF_2
constexpr uint32_t coordinate_mask = 0xFFF;

// The scope image: 320 × 240 4-bit intensity-alpha texels drawn in 32 × 32 tiles; its kind byte.
constexpr uint32_t scope_image_width = 320;
constexpr uint32_t scope_image_height = 240;
constexpr uint32_t scope_tile_step = 32;
constexpr uint8_t scope_image_kind = 2;

// The load-block word of a w × h image of 4-bit texels loaded as 16-bit words: the last word's
// index (at most 0x7FF) and the line step dxt.
uint32_t crosshair_load_word(uint32_t w, uint32_t h) {
    // Four 4-bit texels fill one 16-bit word, rounded up: 32 × 32 gives 256 words, so last is 255.
    // An empty image wraps below zero and is held at 0x7FF by the minimum.
    uint32_t last = std::min(((w * h + 3) >> 2) - 1, load_block_last_texel);
    uint32_t words_per_row = w >> 4;
    // 2048 divided by the 64-bit words in a row, rounded up. A 32-texel row has 2 words, so dxt is
    // 0x400 and a 32 × 32 image yields 0x070FF400. Under 16 texels the word count is 0, and the
    // branch avoids dividing by it.
    uint32_t dxt = words_per_row == 0 ? narrow_line_step : (load_block_last_texel + words_per_row) / words_per_row;
    return load_block_tile | last << 12 | (dxt & coordinate_mask);
}

}  // namespace

void text_state(const HudDrawing& hud) {
    call_routine(hud.rdram, hud.ctx, func_8005FAAC, display_list_head);
}
void text_at(const HudDrawing& hud, int32_t x, int32_t y) {
    generated::system::set_text_position(hud.rdram, hud.ctx, x, y);
}
void select_font_0(const HudDrawing& hud) {
    call_routine(hud.rdram, hud.ctx, func_8005E284, 0u);
}
void print_centred(const HudDrawing& hud, uint32_t text, int32_t left, int32_t right) {
    generated::system::print_centred(hud.rdram, hud.ctx, display_list_head, text, left, right);
}
// The value is sign-extended because the routine takes a 64-bit argument: -5 is passed as
// 0xFFFFFFFFFFFFFFFB, not as a large positive number.
void print_large(const HudDrawing& hud, int32_t value) {
    call_routine(hud.rdram, hud.ctx, func_8005E628, display_list_head, Word64{static_cast<uint64_t>(int64_t{value})});
}

void flat_rectangle(const HudDrawing& hud, int32_t x, int32_t y, int32_t w, int32_t h, const Colour& c) {
    fill_rectangle(hud.frame, {x, y, w, h, c.red, c.green, c.blue, opaque});
}

// The xh, yh corner goes in the first word and xl, yl in the second. From (10, 20) to (42, 60) the
// words are 0xE40A80F0 and 0x00028050. Coordinates must lie in 0 to 1023: the mask wraps others,
// so -1 becomes 1023 and 1024 becomes 0.
void write_texture_rectangle(uint8_t* rdram, const ScreenRectangle& r) {
    auto field = [](int32_t value) {
        return (static_cast<uint32_t>(value) * 4) & coordinate_mask;
    };
    append_command(rdram, texture_rectangle | field(r.xh) << 12 | field(r.yh), field(r.xl) << 12 | field(r.yl));
}

// Must directly follow write_texture_rectangle, since the three commands form one textured
// rectangle. The first half starts the texture at 0, 0; the second carries the horizontal step in
// its upper 16 bits and the vertical one in its lower, 0x0400 being one texel per pixel.
void write_texture_steps(uint8_t* rdram, uint32_t step_word) {
    write_command(rdram, texture_starts);
    append_command(rdram, steps_word, step_word);
}

void write_crosshair_texture(uint8_t* rdram) {
    uint32_t w = load_u16(rdram, crosshair_image + crosshair::width);
    uint32_t h = load_u16(rdram, crosshair_image + crosshair::height);
    append_command(rdram, crosshair_image_word, load_u32(rdram, crosshair_image + crosshair::texels));
    write_command(rdram, crosshair_load_tile);
    write_command(rdram, load_sync);
    append_command(rdram, load_block_word, crosshair_load_word(w, h));
    write_command(rdram, pipe_sync);
    // The row length in 64-bit words, rounded up: 32 texels are 16 bytes, giving 2, which lands in
    // the word as 0x400.
    append_command(rdram, crosshair_render_tile_word | ((((w >> 1) + 7) >> 3) & 0x1FF) << 9, render_tile_clamp);
    // The last texel's index in quarter texels: 32 gives 31 × 4 = 0x7C.
    append_command(rdram, tile_size_word, ((w * 4 - 4) & coordinate_mask) << 12 | ((h * 4 - 4) & coordinate_mask));
    write_commands(rdram, crosshair_state);
    append_command(rdram, palette_image_word, load_u32(rdram, crosshair_image + crosshair::palette));
    write_commands(rdram, palette_load);
}

// Needed again after the crosshair, which leaves the colour look-up on. These icons are not
// colour-indexed, so it has to be off. The tint comes from the primitive colour, which the caller
// sets separately.
void write_icon_state(uint8_t* rdram) {
    write_2d_setup(rdram);
    write_commands(rdram, icon_state);
}

void write_icon_texture(uint8_t* rdram, uint32_t entry, const IconShape& shape) {
    uint32_t icons = load_u32(rdram, hud_icon_file);
    // The table holds offsets from the file's start, so the base is added twice: entry 5 reads the
    // word at base + 20, and that offset plus the base is the image's address.
    append_command(rdram, icon_image_word, icons + load_u32(rdram, icons + 4 * entry));
    write_command(rdram, icon_load_tile);
    write_command(rdram, load_sync);
    append_command(rdram, load_block_word, shape.load_word);
    write_command(rdram, pipe_sync);
    append_command(rdram, shape.render_tile_word, render_tile_clamp);
    append_command(rdram, tile_size_word, shape.size_word);
}

// Packs red, green, blue and alpha from the top byte down: bytes 0x20, 0x80, 0x40 with alpha 0xC4
// give 0x208040C4. Alpha must not exceed 255, or its upper bits would run into blue.
uint32_t hud_colour(const uint8_t* rdram, uint32_t index, uint32_t alpha) {
    uint32_t entry = hud_colour_table + 4 * index;
    return uint32_t{load_u8(rdram, entry)} << 24 | uint32_t{load_u8(rdram, entry + 1)} << 16 |
           uint32_t{load_u8(rdram, entry + 2)} << 8 | alpha;
}

void write_primitive_colour(uint8_t* rdram, uint32_t colour) {
    append_command(rdram, primitive_colour_word, colour);
}

// Follows two links, from the control object to its camera and then to the mode word, so the
// control object must already have a camera.
bool aiming(const uint8_t* rdram, uint32_t control) {
    return load_u32(rdram, load_u32(rdram, control + player::camera) + player_view::mode) == player_view::first_person;
}

uint32_t prepare_scope_image(const HudDrawing& hud) {
    // The menu panel image uses the same buffer under kind 1. The file is therefore read only when
    // the kind differs, not on each frame, and code that puts another image there must change the
    // byte too.
    if (load_u8(hud.rdram, hud_image_id) != scope_image_kind) {
        call_routine(hud.rdram, hud.ctx, func_8002FA2C, aiming_scope_file_name, load_u32(hud.rdram, hud_image_buffer));
        store_u8(hud.rdram, hud_image_id, scope_image_kind);
    }
    uint32_t image = load_u32(hud.rdram, hud_image_buffer);
    // A result of 0 means no state was written, so the caller must then skip draw_scope_image.
    if (image != 0) {
        write_2d_setup(hud.rdram);
        write_commands(hud.rdram, scope_state);
    }
    return image;
}

void draw_scope_image(const HudDrawing& hud, uint32_t image, const ScopePlacement& p) {
    // Fifteen arguments: four go in registers and eleven on the stack, which is what
    // hud_frame_size provides. Another argument here would need a larger frame.
    hud.frame.call(func_80002D6C, display_list_head, image, 0u, scope_image_width, scope_image_height, scope_tile_step,
                   scope_tile_step, p.x, p.y, p.w, p.h, 0u, 0u, p.texels_x, p.texels_y);
}

void draw_player_message(const HudDrawing& hud, uint32_t control, int32_t y, int32_t left, int32_t right) {
    uint32_t message = load_u32(hud.rdram, control + player::message);
    // An expired message keeps its pointer but has an empty first byte, so both cases mean there
    // is nothing to draw.
    if (message == 0 || load_u8(hud.rdram, message) == 0) {
        return;
    }
    text_state(hud);
    text_at(hud, 0, y);
    select_font_0(hud);
    print_centred(hud, message, left, right);
    // The end time is a 64-bit count of microseconds split over two words. The low word alone
    // wraps after about 71 minutes, so both halves are needed.
    uint64_t end = uint64_t{load_u32(hud.rdram, control + player::message_end_high)} << 32 |
                   load_u32(hud.rdram, control + player::message_end_low);
    // Tested after printing, so even a message already past its end appears once. An end equal to
    // the current time does not count as past. Clearing writes into the text itself, so the
    // message must be in writable memory and anything else pointing to it sees it empty.
    if (end < generated::oslib::console_time_microseconds(hud.rdram, hud.ctx)) {
        store_u8(hud.rdram, message, 0);
    }
}

}  // namespace generated::frontend
