// The main loop: the start-up steps that run once, the initial game settings, and the loop over
// the top-level states, with the front end and the model viewer (play is in play_state.cpp).
#include <iterator>

#include "frontend/front_end_layout.h"
#include "frontend/hud_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "oslib/message_layout.h"
#include "recomp/recomp.h"
#include "system/clock_layout.h"
#include "system/frame_records.h"
#include "system/game_screens.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::system;
using generated::frontend::front_end_done;
using generated::frontend::front_end_page;
using generated::frontend::pak_flow_reason;
using generated::frontend::screen_scale_x;
using generated::frontend::screen_scale_y;
using generated::frontend::pause_menu::current_page;
using generated::rendering::frame_end_cleared_word;
using generated::rendering::frame_parity;
using generated::rendering::scene_settings::far_distance;
using generated::rendering::scene_settings::fog_enable;
using generated::rendering::scene_settings::fog_end;
using generated::rendering::scene_settings::fog_start;
using generated::rendering::scene_settings::near_distance;
using generated::triggers::mission_outcome;
using generated::units::model_viewer_mode;
using generated::units::model_viewer_mover;
using generated::units::model_viewer_record;
namespace view_frustum = generated::world::view_frustum;

namespace {

constexpr uint32_t random_seed = 12345678;
constexpr uint32_t pal_tv = 0;

// Front-end pages.
constexpr uint32_t title_page = 0;
constexpr uint32_t no_controller_page = 1;
constexpr uint32_t start_page = 2;
constexpr uint32_t controller_pak_page = 7;
constexpr uint32_t after_play_page = 5;

constexpr uint32_t rumble_port_test_mode = 2;

// The front end's screen: 320 × 240, alternate modes and an extra buffer, its display lists.
constexpr uint32_t front_end_width = 320;
constexpr uint32_t front_end_height = 240;
constexpr uint32_t front_end_flags = 12;
constexpr uint32_t front_end_main_list = 8000;
constexpr uint32_t front_end_alternate_list = 1000;
constexpr uint32_t front_end_scale_source = 0x80095A4C;  // float of the game's data
constexpr SceneLightFloats front_end_lights{0x80095A50, 0x80095A54};
constexpr uint32_t front_end_font_set = 1;
constexpr uint32_t front_end_frame = 0x800364F8;

// The model viewer.
constexpr uint32_t model_viewer_frame = 0x80002600;

// The reply queue of the cartridge read that nothing calls (nothing creates the queue either).
constexpr uint32_t cartridge_read_queue = 0x800B9800;

// Initial settings, in the order the game stores them.
struct WordSetting {
    uint32_t address;
    uint32_t value;
};
constexpr WordSetting settings_before_player_state[] = {
    {frame_parity, 0},
    {frame_counter, 0},
    {0x80101434, 0},
    {performance_display, 0},
    {sequence_entered, 0},
    {clip_ratio, 0},
    {frame_end_cleared_word, 1},
    {height_lock, 1},
    {0x8010150C, 1},
    {0x80101440, static_cast<uint32_t>(-3500)},
};
constexpr WordSetting settings_after_halfwords[] = {
    {fog_enable, 1}, {view_frustum::flag, 1}, {level_clock, 0},
    {0x80168F14, 0}, {mission_outcome, 0},    {transition_word, 20},
};
constexpr WordSetting settings_after_player_state[] = {
    {current_page, 1},         {auto_targeting, 1},       {collision_switch, 1},     {music_option, 1},
    {sound_switch, 1},         {gamma_feature, 2},        {level_end_length, 3000},  {dither_feature, 64},
    {music_volume_setting, 5}, {sound_volume_setting, 7}, {level_end_timer, 0},      {opening_timer, 0},
    {plain_switch, 0},         {player_option_bit_25, 0}, {player_option_bit_22, 0}, {player_option_bit_30, 0},
    {player_option_bit_31, 0}, {player_option_bit_27, 0}, {player_option_bit_26, 0}, {resume_word, 0},
    {titles_shown, 0},         {last_level_flag, 0},      {one_player_unit_type, 0}, {first_body_height, 0},
    {second_body_height, 0},
};
// {setting, game data}
constexpr uint32_t view_floats[][2] = {{near_distance, 0x80095A58}, {far_distance, 0x80095A5C}};
constexpr uint32_t frame_rate_setting = 0x80141C9C;

void store_settings(uint8_t* rdram, const WordSetting* first, const WordSetting* last) {
    for (const WordSetting* setting = first; setting != last; ++setting) {
        store_u32(rdram, setting->address, setting->value);
    }
}

// The cartridge read's frame: the transfer call's stack arguments, then its I/O message.
namespace cartridge_read_frame {
constexpr uint32_t io_message = 0x20;
constexpr uint32_t size = io_message + generated::oslib::io_message_size;
}  // namespace cartridge_read_frame

}  // namespace

// The main loop (a0: its argument, handed to every frame's display-list start): the start-up
// steps, then the top-level states for ever, each returning the next one. Never returns.
extern "C" void func_80000DE8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t loop_argument = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_8007924C);  // the first controller read
    call_routine(rdram, ctx, func_8007C01C, retrace_clock);
    call_routine(rdram, ctx, func_8007C01C, retrace_clock);
    call_routine(rdram, ctx, func_800799C8, 1);  // the first controller update
    call_routine(rdram, ctx, func_800005E0);
    call_routine(rdram, ctx, func_8004FF60);  // the rumble effect table
    call_routine(rdram, ctx, func_8003BBC0);
    call_routine(rdram, ctx, func_8007A3D0, random_seed);
    call_routine(rdram, ctx, func_8003CFB4);
    if (load_u32(rdram, tv_type) == pal_tv) {
        store_u32(rdram, front_end_start_page, title_page);
    }
    store_u32(rdram, main_loop_argument, loop_argument);
    call_routine(rdram, ctx, func_80000EF0);
    store_u32(rdram, last_frame_clock, call_routine(rdram, ctx, func_8007BE80, millisecond_clock));

    store_u32(rdram, game_state, front_end_state);
    while (true) {
        uint32_t next;
        switch (load_u32(rdram, game_state)) {
            case play_state:
                next = call_routine(rdram, ctx, func_80000AB4);
                break;
            case model_viewer_state:
                next = call_routine(rdram, ctx, func_80000D38);
                break;
            default:
                // The front end. A state no routine of the game returns (set from outside) leaves
                // the game's loop spinning without a state to run; here it goes to the front end.
                store_u32(rdram, retry_count, 0);
                next = call_routine(rdram, ctx, func_80000928);
                break;
        }
        store_u32(rdram, game_state, next);
    }
}

// Controller ports and the front end's first page: without a controller on port 0 the page
// that asks for one, with START held on it the controller-pak manager, else the start page.
// Players take the ports of the controllers present from port 0 on.
extern "C" void func_800005E0(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_80018214);
    uint32_t present = call_routine(rdram, ctx, func_80079E2C);
    if ((present & 1) == 0) {
        store_u32(rdram, front_end_start_page, no_controller_page);
    } else if ((buttons_pressed(rdram, 0) & button_start) != 0) {
        store_u32(rdram, front_end_start_page, controller_pak_page);
        store_u8(rdram, pak_flow_reason, 0);
    } else {
        store_u32(rdram, front_end_start_page, start_page);
    }
    store_u32(rdram, connected_controllers, 0);
    for (uint32_t port = 0; (present & (1u << port)) != 0; ++port) {
        store_u8(rdram, player_port + port, static_cast<uint8_t>(port));
        store_u32(rdram, connected_controllers, load_u32(rdram, connected_controllers) + 1);
    }
    call_routine(rdram, ctx, func_8007C328, rumble_port_test_mode);
}

// The initial game settings.
extern "C" void func_80000EF0(uint8_t* rdram, recomp_context* ctx) {
    store_settings(rdram, std::begin(settings_before_player_state), std::end(settings_before_player_state));
    store_u16(rdram, fog_end, 1000);
    store_u16(rdram, fog_start, 995);
    store_settings(rdram, std::begin(settings_after_halfwords), std::end(settings_after_halfwords));
    for (const auto& [setting, source] : view_floats) {
        store_u32(rdram, setting, load_u32(rdram, source));
    }
    store_u32(rdram, frame_rate_setting, load_u32(rdram, frame_rate));
    call_routine(rdram, ctx, func_800450E4);  // closes the current page
    store_settings(rdram, std::begin(settings_after_player_state), std::end(settings_after_player_state));
}

// The front end: its screen, lights and text, then pump steps with the front-end frame (or
// steps of the controller-pak manager on its page) until the front end is done; v0 = 1, play.
extern "C" void func_80000928(uint8_t* rdram, recomp_context* ctx) {
    store_u8(rdram, rumble_check, 1);
    call_routine(rdram, ctx, func_800040AC, load_u32(rdram, music_volume_setting));
    call_routine(rdram, ctx, func_8002D954);
    recreate_game_heap(rdram, ctx);
    {
        StackFrame frame(rdram, ctx, call_frame_size(1));
        frame.call(func_800286F0, front_end_width, front_end_height, front_end_flags, front_end_main_list,
                   front_end_alternate_list);
    }
    uint32_t scale = load_u32(rdram, front_end_scale_source);
    store_u32(rdram, screen_scale_x, scale);
    store_u32(rdram, screen_scale_y, scale);
    call_routine(rdram, ctx, func_8002D9FC, 0, 0, load_u32(rdram, screen_width), load_u32(rdram, screen_height));
    set_up_scene_lights(rdram, ctx, front_end_lights);
    call_routine(rdram, ctx, func_8005E140, front_end_font_set);
    call_routine(rdram, ctx, func_800363F0);  // the front end's start

    while (load_u8(rdram, front_end_done) == 0) {
        if (load_u32(rdram, front_end_page) == controller_pak_page) {
            call_routine(rdram, ctx, func_80017D50);
        } else {
            call_routine(rdram, ctx, func_8002DA20, front_end_frame);
        }
    }
    set_result(ctx, play_state);
}

// The model viewer: pump steps with its frame until the play mode says to leave; v0 = 0, the
// front end.
extern "C" void func_80000D38(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, game_mode, play_mode::playing);
    store_u32(rdram, current_level, static_cast<uint32_t>(-1));
    store_u32(rdram, model_viewer_mode, 1);
    call_routine(rdram, ctx, func_8004052C);
    call_routine(rdram, ctx, func_80053CEC, model_viewer_mover);
    call_routine(rdram, ctx, func_80053D7C, model_viewer_record);
    call_routine(rdram, ctx, func_80023560, 0);
    while (load_u32(rdram, game_mode) != play_mode::leave_play) {
        call_routine(rdram, ctx, func_8002DA20, model_viewer_frame);
    }
    store_u32(rdram, front_end_start_page, after_play_page);
    set_result(ctx, front_end_state);
}

// Reads a2 bytes from cartridge address a0 to a1 and waits for the transfer, on the reply
// queue at 0x800B9800. Nothing in the game calls it or creates that queue.
extern "C" void func_800017D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t cartridge = argument(rdram, ctx, 0);
    uint32_t memory = argument(rdram, ctx, 1);
    uint32_t length = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, cartridge_read_frame::size);
    uint32_t io_message = frame.address(cartridge_read_frame::io_message);
    frame.call(func_80092F40, io_message, 0, 0, cartridge, memory, length, cartridge_read_queue);  // priority 0, read
    call_routine(rdram, ctx, func_80088730, cartridge_read_queue, 0, message_block);
}
