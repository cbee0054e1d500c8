// The controller set-up page's drawing: the tiled background, the banner and the players'
// headers, each player's column with the glyph of the button every action holds, the row labels
// (the player's row in yellow) and the help.
#include <cstdint>

#include "frontend/front_end_drawing.h"
#include "frontend/front_end_layout.h"
#include "frontend/menu_layout.h"
#include "frontend/setup_layout.h"
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::system::connected_controllers;

namespace {

// Texels per pixel of the page's pictures and of the button glyphs (game data floats).
constexpr uint32_t picture_scale = 0x80098CA8;
constexpr uint32_t glyph_scale = 0x80098CAC;
// The glyph picture of each glyph number, and the label picture of each row (bytes, game data).
constexpr uint32_t glyph_pictures = 0x800A7EB0;
constexpr uint32_t row_label_pictures = 0x800A7EC4;
constexpr uint32_t help_list = 0x800A74EC;

struct Picture {
    uint32_t image;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
constexpr Picture banner{17, 25, 17, 269, 50};
constexpr uint32_t first_header_image = 13;
constexpr uint32_t header_y = 69;
constexpr uint32_t header_width = 61;
constexpr uint32_t header_height = 15;
constexpr uint32_t column_image = 1;
constexpr uint32_t column_y = 84;
constexpr uint32_t column_width = 60;
constexpr uint32_t column_height = 127;

// Player p's column starts at x 32 + 65 p; row r's line at y 94 + 10 r.
constexpr uint32_t first_column_x = 32;
constexpr uint32_t column_step = 65;
constexpr uint32_t first_row_y = 94;
constexpr uint32_t row_step = 10;
constexpr uint32_t glyph_x = 48;
constexpr uint32_t glyph_size = 9;
constexpr uint32_t label_x = 4;
constexpr uint32_t label_width = 38;
constexpr uint32_t label_height = 9;

constexpr Command tinted_texture_combine{0xFC119623, 0xFF2FFFFF};
constexpr Command yellow{0xFA000101, 0xFFFF00FF};
constexpr Command white{0xFA000101, 0xFFFFFFFF};

uint32_t column_x(uint32_t player) {
    return first_column_x + column_step * player;
}
uint32_t row_y(uint32_t row) {
    return first_row_y + row_step * row;
}

uint32_t players_taking_part(const uint8_t* rdram) {
    int32_t players = load_s32(rdram, connected_controllers);
    return players < 0 ? 0 : static_cast<uint32_t>(players);
}

void draw_page_picture(uint8_t* rdram, recomp_context* ctx, const Picture& picture) {
    draw_indexed_image(rdram, ctx, load_u32(rdram, setup_images), picture.image, picture.x, picture.y, picture.width,
                       picture.height, picture_scale);
}

// The banner and the header of every player taking part (player 0's always).
void draw_headers(uint8_t* rdram, recomp_context* ctx) {
    write_2d_setup(rdram);
    write_command(rdram, rgba16_lookup);
    draw_page_picture(rdram, ctx, banner);
    for (uint32_t player = 0; player < button_map_count; ++player) {
        if (player == 0 || players_taking_part(rdram) > player) {
            draw_page_picture(rdram, ctx,
                              {first_header_image + player, column_x(player), header_y, header_width, header_height});
        }
    }
}

// Each player's column with the glyph of every action's button.
void draw_columns(uint8_t* rdram, recomp_context* ctx) {
    write_command(rdram, translucent_render_mode);
    for (uint32_t player = 0; player < players_taking_part(rdram); ++player) {
        uint32_t x = column_x(player);
        draw_page_picture(rdram, ctx, {column_image, x, column_y, column_width, column_height});
        for (uint32_t row = 0; row < static_cast<uint32_t>(action_rows); ++row) {
            uint32_t glyph_number = call_routine(rdram, ctx, func_8003BC54, player, row);
            uint32_t glyph = load_u8(rdram, glyph_pictures + glyph_number);
            draw_indexed_image(rdram, ctx, load_u32(rdram, front_end_bundle), glyph, x + glyph_x, row_y(row),
                               glyph_size, glyph_size, glyph_scale);
        }
    }
}

// Each player's row labels, the player's row in yellow.
void draw_row_labels(uint8_t* rdram, recomp_context* ctx) {
    write_2d_setup(rdram);
    write_command(rdram, tinted_texture_combine);
    write_command(rdram, translucent_render_mode);
    for (uint32_t player = 0; player < players_taking_part(rdram); ++player) {
        int32_t cursor = load_s32(rdram, setup_rows + 4 * player);
        for (uint32_t row = 0; row <= static_cast<uint32_t>(done_row); ++row) {
            write_command(rdram, static_cast<int32_t>(row) == cursor ? yellow : white);
            uint32_t label = load_u8(rdram, row_label_pictures + row);
            draw_page_picture(rdram, ctx, {label, column_x(player) + label_x, row_y(row), label_width, label_height});
        }
    }
}

}  // namespace

// Controller set-up draw (a0 = the address of the display-list write pointer).
extern "C" void func_8003A808(uint8_t* rdram, recomp_context* ctx) {
    write_page_background(rdram);
    draw_headers(rdram, ctx);
    draw_columns(rdram, ctx);
    draw_row_labels(rdram, ctx);
    call_routine(rdram, ctx, func_80036C3C, help_list);
}
