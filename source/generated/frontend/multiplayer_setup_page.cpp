// The multiplayer set-up page: the start-up's default choices, the page's enter routine (its
// images, the scene's lights, view and models), its input (each player edits three choices and
// declares ready; B goes back, all ready ends the front end) and the level preparation's step
// that writes the choices into the level's unit table.
#include <cstdint>

#include "frontend/front_end_layout.h"
#include "frontend/menu_commands.h"
#include "frontend/menu_layout.h"
#include "frontend/setup_layout.h"
#include "generated/routines.h"
#include "levels/save_layout.h"
#include "recomp/recomp.h"
#include "system/controller_layout.h"
#include "system/frame_records.h"
#include "system/game_screens.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::frontend;
using generated::levels::level_reached;
using generated::system::controller_record_address;
using generated::system::current_view;
using generated::system::player_count;
using generated::system::player_port;
using generated::units::model_viewer_mover;
using generated::units::model_viewer_record;
using generated::units::unit_model_files;
namespace unit_model_file = generated::units::unit_model_file;
using generated::world::player_views;

namespace {

// Start-up defaults of players 0..3: the first and second choices are the player's number, the
// second choice's values these.
constexpr uint32_t default_values[mp_player_slots] = {1, 8, 10, 11};
constexpr uint8_t default_third_choice = 0;

// The page's image file (game data) and font.
constexpr uint32_t mp_images_path = 0x80098CB0;
constexpr uint32_t page_font = 0;

// The scene: one light with its direction from these floats, and a fixed camera (mode 5) at
// (-5, 5, z) with the distance, z and field of view from the game's data.
constexpr generated::system::SceneLightFloats light_floats{0x80098CD0, 0x80098CD4};
constexpr uint32_t fixed_camera = 5;
constexpr float camera_x = -5.0f;
constexpr float camera_y = 5.0f;
constexpr uint32_t camera_z = 0x80098CD8;
constexpr uint32_t camera_field_of_view = 0x80098CDC;
constexpr uint32_t camera_distance = 0x80098CE0;
constexpr uint32_t view_distance = 0xA4;

// Third choice 2 for everyone when the main menu started the flagged mode.
constexpr uint8_t flagged_third_choice = 2;

// The choices' ranges: the first 0..3, the third 0..2; the second's highest value is the
// word of this table (game data) for the level reached, which the main menu's codes set.
constexpr int32_t highest_first_choice = 3;
constexpr int32_t highest_third_choice = 2;
constexpr int32_t highest_row = 2;
constexpr uint32_t second_choice_limits = 0x800A7F44;

// B goes back to this page.
constexpr uint32_t previous_page = 10;

// The level's player placements (72 bytes, key word +0x0C) and unit-table entries (64 bytes;
// word +0 the value, word +0x1C the first choice).
constexpr uint32_t placement_size = 72;
constexpr uint32_t placement_key = 0x0C;
constexpr uint32_t unit_entry_size = 64;
constexpr uint32_t unit_first_choice = 0x1C;

int32_t wrapped(int32_t value, int32_t highest) {
    if (value > highest) {
        return 0;
    }
    return value < 0 ? highest : value;
}

uint32_t players(const uint8_t* rdram) {
    int32_t count = load_s32(rdram, player_count);
    return count < 0 ? 0 : static_cast<uint32_t>(count);
}

// The player's commands: the newly pressed buttons OR the stick's directions of the player's
// controller, through the button filter, with the menu sounds played.
uint32_t player_commands(uint8_t* rdram, recomp_context* ctx, uint32_t player) {
    uint32_t controller = load_u8(rdram, player_port + player);
    uint32_t buttons = load_u16(rdram, controller_record_address(controller) + pressed_buttons) |
                       call_routine(rdram, ctx, func_800370B4, controller);
    buttons = call_routine(rdram, ctx, func_80039CCC, buttons);
    call_routine(rdram, ctx, func_80037260, buttons);
    return buttons;
}

// Waits until no frame uses the page's models and images, then frees them.
void free_page_blocks(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8002F418);
    for (uint32_t k = 0; k < mp_model_count; ++k) {
        call_routine(rdram, ctx, func_8007871C, load_u32(rdram, mp_model_blocks + 4 * k));
    }
    call_routine(rdram, ctx, func_8007871C, load_u32(rdram, mp_images));
}

// A player who is not ready edits the row's choice by the horizontal step, then moves the row.
void edit_choices(uint8_t* rdram, uint32_t player, uint32_t commands) {
    uint32_t record = mp_setup_record(player);
    uint32_t row_word = mp_setup_rows + 4 * player;
    int32_t delta = horizontal_step(commands);
    switch (load_s32(rdram, row_word)) {
        case 0:
            store_word(rdram, record + mp_record::first_choice,
                       wrapped(load_s32(rdram, record + mp_record::first_choice) + delta, highest_first_choice));
            break;
        case 1: {
            int32_t limit = load_s32(rdram, second_choice_limits + 4 * load_u32(rdram, level_reached));
            int32_t choice = wrapped(load_s32(rdram, record + mp_record::second_choice) + delta, limit);
            store_word(rdram, record + mp_record::second_choice, choice);
            store_u32(rdram, record + mp_record::value,
                      load_u32(rdram, mp_value_table + 4 * static_cast<uint32_t>(choice)));
            break;
        }
        case 2: {
            int32_t choice = load_s8(rdram, record + mp_record::third_choice) + delta;
            store_u8(rdram, record + mp_record::third_choice,
                     static_cast<uint8_t>(wrapped(choice, highest_third_choice)));
            break;
        }
        default:
            break;
    }
    store_word(rdram, row_word, wrapped(load_s32(rdram, row_word) + vertical_step(commands), highest_row));
}

}  // namespace

// Start-up: each player's default choices.
extern "C" void func_8003CFB4(uint8_t* rdram, recomp_context* /*ctx*/) {
    for (uint32_t player = 0; player < mp_player_slots; ++player) {
        uint32_t record = mp_setup_record(player);
        store_u32(rdram, record + mp_record::first_choice, player);
        store_u32(rdram, record + mp_record::value, default_values[player]);
        store_u32(rdram, record + mp_record::second_choice, player);
        store_u8(rdram, record + mp_record::third_choice, default_third_choice);
    }
}

// Multiplayer set-up enter: font 0 and the page's images, the scene's light and its fixed view
// (made the current view), the eleven models, the model viewer's records, and nobody ready.
extern "C" void func_8003BD24(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8005E284, page_font);
    store_u32(rdram, mp_images, call_routine(rdram, ctx, func_80036750, mp_images_path));
    generated::system::set_up_scene_lights(rdram, ctx, light_floats);
    {
        constexpr float no_angle = 0.0f;
        StackFrame frame(rdram, ctx, call_frame_size(5));
        frame.call(func_80009794, player_views, fixed_camera, camera_x, camera_y, load_f32(rdram, camera_z), no_angle,
                   no_angle, no_angle, load_f32(rdram, camera_field_of_view));
    }
    store_u32(rdram, current_view, player_views);
    store_u32(rdram, player_views + view_distance, load_u32(rdram, camera_distance));
    for (uint32_t k = 0; k < mp_model_count; ++k) {
        uint32_t entry = unit_model_files + unit_model_file::size * k;
        uint32_t block = call_routine(rdram, ctx, func_800272D4, load_u32(rdram, entry + unit_model_file::name),
                                      load_u16(rdram, entry + unit_model_file::loader_parameter));
        store_u32(rdram, mp_model_blocks + 4 * k, block);
        if (load_u16(rdram, entry + unit_model_file::shares_class_0) != 0) {
            call_routine(rdram, ctx, func_80027294, block, load_u32(rdram, mp_model_blocks));
        }
    }
    call_routine(rdram, ctx, func_80053CEC, model_viewer_mover);
    call_routine(rdram, ctx, func_80053D7C, model_viewer_record);
    for (uint32_t player = 0; player < mp_player_slots; ++player) {
        store_u8(rdram, mp_ready + player, 0);
    }
    if (load_u8(rdram, multiplayer_mode_flag) != 0) {
        for (uint32_t player = 0; player < mp_player_slots; ++player) {
            store_u8(rdram, mp_setup_record(player) + mp_record::third_choice, flagged_third_choice);
        }
    }
}

// Multiplayer set-up input, once per frame: each player in turn goes back with B (the page's
// blocks freed, back to the previous page, nothing more this frame), toggles ready with A, and
// while not ready edits the choices; when every player is ready at the end, the blocks are
// freed and the front end ends.
extern "C" void func_8003D0F4(uint8_t* rdram, recomp_context* ctx) {
    if (load_s32(rdram, player_count) <= 0) {
        return;
    }
    bool all_ready = true;
    for (uint32_t player = 0; player < players(rdram); ++player) {
        uint32_t commands = player_commands(rdram, ctx, player);
        if ((commands & menu_command::b) != 0) {
            free_page_blocks(rdram, ctx);
            switch_page(rdram, ctx, previous_page);
            return;
        }
        uint32_t ready = mp_ready + player;
        if ((commands & menu_command::a) != 0) {
            if (load_u8(rdram, ready) == 0) {
                store_u32(rdram, mp_joined + 4 * player, 1);
            }
            store_u8(rdram, ready, load_u8(rdram, ready) ^ 1);
        }
        if (load_u8(rdram, ready) == 0) {
            all_ready = false;
            edit_choices(rdram, player, commands);
        }
    }
    if (all_ready) {
        free_page_blocks(rdram, ctx);
        store_u8(rdram, front_end_done, 1);
    }
}

// Level preparation (a0 = the level's player placements, a1 = its unit table): the values of
// the four records go into the first word of unit entries 0..3; each player's entry, found by
// the placement's key, takes the record's value and first choice; the entry after the players
// ends the table.
//
// A key that no entry holds is skipped: the game would write through the look-up's 0 result.
extern "C" void func_8003D018(uint8_t* rdram, recomp_context* ctx) {
    uint32_t placements = argument(rdram, ctx, 0);
    uint32_t units = argument(rdram, ctx, 1);
    for (uint32_t player = 0; player < mp_player_slots; ++player) {
        store_u32(rdram, units + unit_entry_size * player, load_u32(rdram, mp_setup_record(player) + mp_record::value));
    }
    for (uint32_t player = 0; player < players(rdram); ++player) {
        uint32_t key = load_u32(rdram, placements + placement_size * player + placement_key);
        uint32_t entry = call_routine(rdram, ctx, func_80059D70, units, key);
        if (entry == 0) {
            continue;
        }
        uint32_t record = mp_setup_record(player);
        store_u32(rdram, entry, load_u32(rdram, record + mp_record::value));
        store_u32(rdram, entry + unit_first_choice, load_u32(rdram, record + mp_record::first_choice));
    }
    store_u32(rdram, units + unit_entry_size * load_u32(rdram, player_count), 0);
}
