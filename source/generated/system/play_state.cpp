// The play state: the screen set-up for one to four players with its view layouts, the level's
// start, the play loop over the frame builders until the play mode says to leave, and the way
// out with the next top-level state.
#include <iterator>
#include <span>

#include "frontend/front_end_layout.h"
#include "frontend/options_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/game_screens.h"
#include "units/unit_layout.h"
#include "world/view_window_layout.h"

using namespace recomp;
using namespace generated::system;
using generated::frontend::demo_mode;
using generated::frontend::screen_format_setting;
using generated::frontend::pause_menu::status_list_open;
using generated::objects::player_objects;
using generated::world::view_offset_x;
using generated::world::view_offset_y;
using generated::world::view_scale_x;
using generated::world::view_scale_y;

namespace {

constexpr uint32_t one_player_main_list = 8000;
constexpr uint32_t one_player_alternate_list = 3000;
constexpr uint32_t split_screen_list = 10000;

// The view window's scales (floats of the game's data).
constexpr uint32_t split_screen_view_scale = 0x80095A40;  // floats of the game's data
constexpr uint32_t one_player_scale_wide_x = 0x80095AA8;
constexpr uint32_t one_player_scale_wide_y = 0x80095AAC;
constexpr uint32_t one_player_scale = 0x80095AB0;
// The doubles the HUD's screen scale is divided by (game data).
constexpr uint32_t hud_width_divisor = 0x80095A98;
constexpr uint32_t hud_height_divisor = 0x80095AA0;

// The per-view set-up routines and HUD routines of each layout.
constexpr uint32_t one_player_set_up[] = {0x80069658};
constexpr uint32_t two_player_set_up[] = {0x80069864, 0x80069A98};
constexpr uint32_t three_player_set_up[] = {0x80069CE4, 0x80069E94, 0x8006A074};
constexpr uint32_t four_player_set_up[] = {0x8006A258, 0x8006A42C, 0x8006A604, 0x8006A7E4};
constexpr uint32_t two_player_hud[] = {0x80034DA0, 0x80034DE4};
// Three players use the first three HUD routines of four.
constexpr uint32_t four_player_hud[] = {0x80034E7C, 0x80034F18, 0x80034FCC, 0x80035078};
constexpr std::span<const uint32_t> three_player_hud = std::span(four_player_hud).first(3);

constexpr SceneLightFloats play_lights{0x80095A44, 0x80095A48};
constexpr uint32_t play_font_set = 0;

// Level start.
constexpr uint32_t level_work_tables = 5;
constexpr uint32_t object_pool_size = generated::objects::object_count * generated::objects::object_size;
constexpr uint32_t one_player_word = 0x801429E0;
constexpr uint32_t level_start_page = 5;
constexpr uint32_t after_exit_request_page = 4;
constexpr uint32_t level_bytes_unset[] = {split_overlay_number, generated::units::match_winner};

// The match's score limit (byte), which the main menu's multiplayer mode maps to.
using generated::units::match_score_limit;
constexpr uint8_t difficulty_by_setting[] = {3, 5, 10, 3};

// Play's frames.
constexpr uint32_t one_player_frame = 0x8000185C;
constexpr uint32_t split_screen_frame = 0x800022A0;
constexpr uint32_t all_sound = 3;  // sound effects and music

// Split-screen view records: each player object's view record (+0x20) takes the word +0x78
// of its unit record (+0x18) at +0xC8.
constexpr uint32_t player_unit = 0x18;
constexpr uint32_t player_view = 0x20;
constexpr uint32_t unit_view_word = 0x78;
constexpr uint32_t view_unit_word = 0xC8;

bool several_players(const uint8_t* rdram) {
    return static_cast<int32_t>(load_u32(rdram, player_count)) >= 2;
}

// A layout: its per-view set-up and HUD routines, and the HUD's screen area for the resolution.
void lay_out_views(uint8_t* rdram, recomp_context* ctx, std::span<const uint32_t> set_up_routines,
                   std::span<const uint32_t> hud_routines) {
    for (uint32_t k = 0; k < set_up_routines.size(); ++k) {
        store_u32(rdram, view_set_up_routines + 4 * k, set_up_routines[k]);
    }
    for (uint32_t k = 0; k < hud_routines.size(); ++k) {
        store_u32(rdram, view_hud_routines + 4 * k, hud_routines[k]);
    }
    uint32_t entry = resolution_entry(rdram);
    uint32_t width = load_u16(rdram, entry);
    uint32_t height = load_u16(rdram, entry + 2);
    // The view scale takes the two floats alone (f12, f14); the game also leaves the entry and
    // its width in a0 and a1, which it does not read.
    float x_scale = cvt_s_d(cvt_d_w(static_cast<int32_t>(width)) / load_f64(rdram, hud_width_divisor));
    float y_scale = cvt_s_d(cvt_d_w(static_cast<int32_t>(height)) / load_f64(rdram, hud_height_divisor));
    call_routine(rdram, ctx, func_8002FB7C, x_scale, y_scale);
}

// Split-screen views 0..n-1 are chained, and each player's view record learns its unit's word.
void chain_split_screen_views(uint8_t* rdram, uint32_t players) {
    for (uint32_t k = 0; k < players; ++k) {
        store_u32(rdram, split_screen_view(k) + view_record::next_view, k + 1 < players ? split_screen_view(k + 1) : 0);
        uint32_t object = load_u32(rdram, player_objects + 4 * k);
        uint32_t unit = load_u32(rdram, object + player_unit);
        store_u32(rdram, load_u32(rdram, object + player_view) + view_unit_word,
                  load_u32(rdram, unit + unit_view_word));
    }
}

}  // namespace

// Play: the screen for the number of players, the level's start and the play loop until the
// play mode is 7; v0 = the next top-level state.
extern "C" void func_80000AB4(uint8_t* rdram, recomp_context* ctx) {
    if (!several_players(rdram)) {
        call_routine(rdram, ctx, func_8004690C);
        call_routine(rdram, ctx, func_8002D954);
        recreate_game_heap(rdram, ctx);
        call_routine(rdram, ctx, func_800006A8, one_player_main_list, one_player_alternate_list);
        store_u32(rdram, one_player_word, 0);
    } else {
        call_routine(rdram, ctx, func_80046920);
        call_routine(rdram, ctx, func_8002D954);
        recreate_game_heap(rdram, ctx);
        call_routine(rdram, ctx, func_800006A8, split_screen_list, split_screen_list);
    }
    call_routine(rdram, ctx, func_8004D0B4, level_work_tables);
    call_routine(rdram, ctx, func_8000B628);
    store_u32(rdram, generated::objects::object_pool,
              call_routine(rdram, ctx, func_80077FFC, game_heap, object_pool_size));
    call_routine(rdram, ctx, func_80060AC0);
    call_routine(rdram, ctx, func_8003E180);  // the level
    call_routine(rdram, ctx, func_80021DC4);
    store_u32(rdram, next_game_state, front_end_state);
    call_routine(rdram, ctx, func_800040AC, load_u32(rdram, music_volume_setting));
    store_u32(rdram, front_end_start_page, level_start_page);

    if (!several_players(rdram)) {
        store_u32(rdram, load_u32(rdram, current_view) + view_record::next_view, 0);
    } else {
        chain_split_screen_views(rdram, load_u32(rdram, player_count));
    }

    while (load_u32(rdram, game_mode) != play_mode::leave_play) {
        if (several_players(rdram)) {
            call_routine(rdram, ctx, func_8002DA20, split_screen_frame);
        } else if (load_u32(rdram, game_mode) == play_mode::saving) {
            call_routine(rdram, ctx, func_80018A60);
        } else {
            call_routine(rdram, ctx, func_8002DA20, one_player_frame);
        }
    }
    call_routine(rdram, ctx, func_8007D2F8, all_sound, 0);
    if (load_u8(rdram, demo_mode) != 0) {
        store_u8(rdram, demo_mode, 0);
        store_u32(rdram, front_end_start_page, after_exit_request_page);
    }
    set_result(ctx, load_u32(rdram, next_game_state));
}

// The play screen: video set-up for the resolution (display lists of a0 main and a1
// alternate commands), volumes, the view layout for the number of players, view, text and
// lights, and the level's difficulty from the setting (values other than 0..3 leave it).
extern "C" void func_800006A8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t main_length = argument(rdram, ctx, 0);
    uint32_t alternate_length = argument(rdram, ctx, 1);
    if (several_players(rdram)) {
        store_u8(rdram, resolution_index, 0);
    }
    uint32_t entry = resolution_entry(rdram);
    {
        StackFrame frame(rdram, ctx, call_frame_size(1));
        frame.call(func_800286F0, load_u16(rdram, entry), load_u16(rdram, entry + 2), load_u8(rdram, entry + 4),
                   main_length, alternate_length);
    }
    call_routine(rdram, ctx, func_80004138, load_u32(rdram, sound_volume_setting));
    call_routine(rdram, ctx, func_800040AC, load_u32(rdram, music_volume_setting));
    store_u8(rdram, rumble_enabled, 1);

    switch (load_u32(rdram, player_count)) {
        case 1:
            call_routine(rdram, ctx, func_80001F40);
            break;
        case 2:
            call_routine(rdram, ctx, func_8000201C);
            break;
        case 3:
            call_routine(rdram, ctx, func_800020D0);
            break;
        case 4:
            call_routine(rdram, ctx, func_800021AC);
            break;
        default:
            break;
    }
    if (several_players(rdram)) {
        uint32_t scale = load_u32(rdram, split_screen_view_scale);
        store_u32(rdram, view_scale_x, scale);
        store_u32(rdram, view_scale_y, scale);
    }
    store_u32(rdram, view_offset_x, 0);
    store_u32(rdram, view_offset_y, 0);

    call_routine(rdram, ctx, func_800694D0);
    call_routine(rdram, ctx, func_8005E140, play_font_set);
    call_routine(rdram, ctx, func_8005E284, 0);
    set_up_scene_lights(rdram, ctx, play_lights);
    call_routine(rdram, ctx, func_80021E28);
    call_routine(rdram, ctx, func_8002FA80);

    store_u8(rdram, status_list_open, 0);
    store_u32(rdram, shared_file_handles, 0);
    for (uint32_t byte : level_bytes_unset) {
        store_u8(rdram, byte, 0xFF);
    }
    uint32_t difficulty = static_cast<uint32_t>(load_s8(rdram, multiplayer_mode));
    if (difficulty < std::size(difficulty_by_setting)) {
        store_u8(rdram, match_score_limit, difficulty_by_setting[difficulty]);
    }
}

// One player's view layout; the view window takes the wide-screen pair of scales when the
// screen format setting asks for it.
extern "C" void func_80001F40(uint8_t* rdram, recomp_context* ctx) {
    lay_out_views(rdram, ctx, one_player_set_up, {});
    bool wide = load_s8(rdram, screen_format_setting) != 0 && load_u32(rdram, player_count) == 1;
    store_u32(rdram, view_scale_x, load_u32(rdram, wide ? one_player_scale_wide_x : one_player_scale));
    store_u32(rdram, view_scale_y, load_u32(rdram, wide ? one_player_scale_wide_y : one_player_scale));
}

// Two players' view layout.
extern "C" void func_8000201C(uint8_t* rdram, recomp_context* ctx) {
    lay_out_views(rdram, ctx, two_player_set_up, two_player_hud);
}

// Three players' view layout.
extern "C" void func_800020D0(uint8_t* rdram, recomp_context* ctx) {
    lay_out_views(rdram, ctx, three_player_set_up, three_player_hud);
}

// Four players' view layout.
extern "C" void func_800021AC(uint8_t* rdram, recomp_context* ctx) {
    lay_out_views(rdram, ctx, four_player_set_up, four_player_hud);
}
