// The HUD around its drawing: the level's set-up (map image and parameters, the icon file and
// the scope overlay), the 2D scale words that map reference pixels onto the view and the whole
// screen, and the per-frame HUD pass that draws each player's map or radar panel and the open
// page of the in-game menu over the whole screen.
#include "frontend/front_end_drawing.h"
#include "frontend/hud_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/video_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::frontend::pause_menu::hud_image_buffer;
using generated::frontend::pause_menu::hud_image_id;

namespace {

// File names of the game's data: the HUD icon file and the first scope overlay.
constexpr uint32_t hud_icon_file_name = 0x80097F40;
constexpr uint32_t scope_image_file_name = 0x80097F50;
constexpr uint32_t hud_file_alignment = 64;
constexpr uint8_t first_scope_image = 1;

constexpr uint32_t map_size = 72;  // reference pixels, both ways

// Doubles of the game's data: the reference screen width and height the resolution table's
// sizes are divided by for the whole-screen scale.
constexpr uint32_t reference_width = 0x80097F68;
constexpr uint32_t reference_height = 0x80097F70;

// The panels' places in reference pixels: one player's in the bottom left corner, two players'
// one above the other.
constexpr int32_t panel_x = 25;
constexpr int32_t one_player_panel_rise = 97;  // above the screen's bottom
constexpr int32_t first_player_panel_y = 45;
constexpr int32_t second_player_panel_y = 158;

// A player control object's view setting: which panel the player has.
constexpr uint8_t map_panel = 1;
constexpr uint8_t radar_panel = 2;

uint32_t load_hud_file(uint8_t* rdram, recomp_context* ctx, uint32_t name) {
    return call_routine(rdram, ctx, func_8002F9AC, name, hud_file_alignment);
}

void set_up_level_map(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    store_u32(rdram, level_map_image, load_hud_file(rdram, ctx, load_u32(rdram, record + level_map::file_name)));
    store_u32(rdram, map_width, map_size);
    store_u32(rdram, map_height, map_size);
    store_u32(rdram, map_offset_x, static_cast<uint32_t>(load_s8(rdram, record + level_map::offset_x)));
    store_u32(rdram, map_offset_y, static_cast<uint32_t>(load_s8(rdram, record + level_map::offset_y)));
    store_u32(rdram, map_origin_x, load_u32(rdram, record + level_map::origin_x));
    store_u32(rdram, map_origin_z, load_u32(rdram, record + level_map::origin_z));
    store_u32(rdram, map_scale_x, load_u32(rdram, record + level_map::scale_x));
    store_u32(rdram, map_scale_z, load_u32(rdram, record + level_map::scale_z));
}

// Player `player`'s panel at (x, y): by its control object's view setting, the map, the radar
// or nothing.
void draw_player_panel(uint8_t* rdram, recomp_context* ctx, uint32_t player, int32_t x, int32_t y) {
    uint32_t control = generated::objects::player_object(rdram, player);
    switch (load_u8(rdram, control + generated::objects::player::view_setting)) {
        case map_panel:
            call_routine(rdram, ctx, func_800350D0, x, y);
            break;
        case radar_panel:
            call_routine(rdram, ctx, func_80035EF8, control, x, y);
            break;
        default:
            break;
    }
}

// With three or four players, the one map in the middle of the screen while it is switched on.
void draw_shared_map(uint8_t* rdram, recomp_context* ctx) {
    if (load_u8(rdram, split_map_visible) == 0) {
        return;
    }
    int32_t x = load_s32(rdram, generated::system::screen_width) / 2 - load_s32(rdram, map_width) / 2;
    int32_t y = load_s32(rdram, generated::system::screen_height) / 2 - load_s32(rdram, map_height) / 2;
    call_routine(rdram, ctx, func_800350D0, x, y);
}

void draw_panels(uint8_t* rdram, recomp_context* ctx) {
    switch (load_s32(rdram, generated::system::player_count)) {
        case 1:
            draw_player_panel(rdram, ctx, 0, panel_x,
                              load_s32(rdram, generated::system::screen_height) - one_player_panel_rise);
            break;
        case 2:
            draw_player_panel(rdram, ctx, 0, panel_x, first_player_panel_y);
            draw_player_panel(rdram, ctx, 1, panel_x, second_player_panel_y);
            break;
        case 3:
        case 4:
            draw_shared_map(rdram, ctx);
            break;
        default:
            break;
    }
}

}  // namespace

// Level HUD set-up (no arguments): the level's map record from level_map_table by
// current_level; with one, its map image file (64-byte aligned, 0 when it cannot be loaded), a
// 72 × 72 panel and the record's offsets, origin and scales; without one the map words keep
// their values but the image word is 0. Then the HUD icon file and the first scope overlay.
// The buffers come from the game heap and are never freed here: each level start replaces them.
extern "C" void func_8002FA80(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, level_map_image, 0);
    uint32_t level = load_u32(rdram, generated::system::current_level);
    uint32_t record = load_u32(rdram, level_map_table + 4 * level);
    store_u32(rdram, level_map_record, record);
    if (record != 0) {
        set_up_level_map(rdram, ctx, record);
    }
    store_u32(rdram, hud_icon_file, load_hud_file(rdram, ctx, hud_icon_file_name));
    store_u32(rdram, hud_image_buffer, load_hud_file(rdram, ctx, scope_image_file_name));
    store_u8(rdram, hud_image_id, first_scope_image);
}

// View scale: f12, f14 = the view's 2D scale. Also sets the whole-screen scale: the resolution
// table's entry width and height over the reference width and height, divided in double
// precision and stored as floats.
extern "C" void func_8002FB7C(uint8_t* rdram, recomp_context* ctx) {
    auto [x_scale, y_scale] = read_arguments<float, float>(rdram, ctx);
    store_f32(rdram, hud_scale_x, x_scale);
    store_f32(rdram, hud_scale_y, y_scale);
    uint32_t entry = generated::system::resolution_entry(rdram);
    double width = cvt_d_w(static_cast<int32_t>(load_u16(rdram, entry + generated::system::resolution::width)));
    double height = cvt_d_w(static_cast<int32_t>(load_u16(rdram, entry + generated::system::resolution::height)));
    store_f32(rdram, screen_scale_x, cvt_s_d(width / load_f64(rdram, reference_width)));
    store_f32(rdram, screen_scale_y, cvt_s_d(height / load_f64(rdram, reference_height)));
}

// View margins: f12, f14 = the view's left and top margins, stored truncated toward zero.
extern "C" void func_8002FBFC(uint8_t* rdram, recomp_context* ctx) {
    auto [left, top] = read_arguments<float, float>(rdram, ctx);
    store_u32(rdram, view_margin_x, static_cast<uint32_t>(trunc_w_s(left)));
    store_u32(rdram, view_margin_y, static_cast<uint32_t>(trunc_w_s(top)));
}

// The HUD pass of a frame (no arguments): the 2D state, then, at the whole screen's scale, the
// players' map or radar panels by the player count, and the in-game menu's current page when it
// is open. The view's scale is in force again afterwards.
extern "C" void func_8002FC1C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view_scale_x = load_u32(rdram, hud_scale_x);
    uint32_t view_scale_y = load_u32(rdram, hud_scale_y);
    write_2d_setup(rdram);
    store_u32(rdram, hud_scale_x, load_u32(rdram, screen_scale_x));
    store_u32(rdram, hud_scale_y, load_u32(rdram, screen_scale_y));
    draw_panels(rdram, ctx);
    if (generated::objects::menu_open(rdram)) {
        call_routine(rdram, ctx, func_8004556C, generated::objects::current_menu_record(rdram));
    }
    store_u32(rdram, hud_scale_x, view_scale_x);
    store_u32(rdram, hud_scale_y, view_scale_y);
}
