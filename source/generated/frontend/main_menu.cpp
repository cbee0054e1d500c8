// The main menu page: its enter routine, its update by screen, the first screen (players,
// start choice or multiplayer mode, code entry, options, a further page and the load row) with
// the single-player start and the way on to multiplayer, and the options screen (effect and
// music volume, difficulty, two further settings, the credits).
#include <cstdint>
#include <cstdio>

#include "frontend/front_end_layout.h"
#include "frontend/menu_commands.h"
#include "frontend/menu_layout.h"
#include "frontend/page_time.h"
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "levels/save_block.h"
#include "levels/save_layout.h"
#include "recomp/recomp.h"
#include "system/audio_layout.h"
#include "system/frame_records.h"
#include "system/game_state_layout.h"
#include "system/records.h"
#include "system/sound_calls.h"

using namespace recomp;
using namespace generated::frontend;
using generated::levels::next_level;
using generated::system::connected_controllers;
using generated::system::expansion_memory;
using generated::system::multiplayer_mode;
using generated::system::not_positional;
using generated::system::resolution_index;
// The level a single-player game starts at, chosen by a code or the load row, is the save's
// reached level.
using generated::levels::level_reached;
using generated::system::current_level;
using generated::system::music_volume_setting;
using generated::system::play_sound_effect;
using generated::system::player_count;
using generated::system::sound_volume_setting;

namespace {

constexpr int32_t main_menu_rows = 6;
constexpr int32_t options_rows = 6;
namespace main_row {
constexpr int32_t players = 0;
constexpr int32_t start_choice = 1;
constexpr int32_t code_entry = 2;
constexpr int32_t options = 3;
constexpr int32_t further_page = 4;
constexpr int32_t load = 5;
}  // namespace main_row
namespace options_row_of {
constexpr int32_t sfx_volume = 0;
constexpr int32_t music_volume = 1;
constexpr int32_t difficulty = 2;
constexpr int32_t option_row3 = 3;
constexpr int32_t screen_format = 4;
constexpr int32_t credits = 5;
}  // namespace options_row_of

// The main menu's screens (the screen word).
namespace screen {
constexpr uint32_t main = 0;
constexpr uint32_t options = 1;
constexpr uint32_t code_entry = 2;
}  // namespace screen

// The save flow's result (the save file's row), -1 when it found no save file, which disables
// the load row (word).
constexpr int32_t no_save_file = -1;

// The two-valued setting of the options screen is selectable only while the console has its
// memory expansion; the resolution index it sets comes from the game data's table.
constexpr uint32_t option_row3_map = 0x800A7268;
constexpr int32_t highest_volume = 10;
constexpr int32_t highest_difficulty = 2;
constexpr uint32_t volume_effect = 21;  // played as a sample when the effect volume changes

// The bundles' files (game data).
constexpr uint32_t menu_bundle_path = 0x80098B58;
constexpr uint32_t code_bundle_path = 0x80098B74;

constexpr uint8_t from_main_menu = 2;
constexpr uint8_t highest_multiplayer_mode = 3;
constexpr uint8_t flagged_multiplayer_mode = 3;  // started as mode 0 with the flag set

// The levels a save header's level byte may name.
constexpr uint32_t lowest_saved_level = 1;
constexpr uint32_t highest_saved_level = 16;
constexpr uint32_t first_level = 1;

void map_option_row3(uint8_t* rdram) {
    int8_t index = load_s8(rdram, option_row3);
    store_u8(rdram, resolution_index, load_u8(rdram, option_row3_map + static_cast<uint32_t>(int32_t{index})));
}

void save_settings(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_800182F0);
}

// Waits until no frame is pending, so no list still uses the bundles.
void wait_for_frames(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8002F418);
}

void free_menu_bundles(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8007871C, load_u32(rdram, menu_bundle));
    call_routine(rdram, ctx, func_8007871C, load_u32(rdram, code_bundle));
}

void end_front_end_at(uint8_t* rdram, uint32_t level) {
    store_u8(rdram, front_end_done, 1);
    store_u32(rdram, current_level, level);
}

// The level the save header's first byte names. The byte comes from the controller-pak file,
// which the user can edit: the game starts whatever level it names; here a value that names no
// level (outside 1..16) is not started, level 1, the default save's level, is, with one line on
// standard error.
uint32_t saved_level(const uint8_t* rdram) {
    uint32_t level = load_u8(rdram, generated::levels::save_block_address(rdram));
    if (level < lowest_saved_level || level > highest_saved_level) {
        std::fprintf(stderr, "[front end] the save file names level %u, which does not exist: level %u starts\n", level,
                     first_level);
        return first_level;
    }
    return level;
}

// The single-player start: level 0, or the chosen level (the saved one from the load row, a
// code's, else level 1) with the level flow's parameter.
void start_one_player_game(uint8_t* rdram, recomp_context* ctx) {
    wait_for_frames(rdram, ctx);
    free_menu_bundles(rdram, ctx);
    if (load_u32(rdram, start_choice) == 0) {
        end_front_end_at(rdram, 0);
        return;
    }
    if (load_s32(rdram, main_menu_row) == main_row::load) {
        store_u32(rdram, level_reached, saved_level(rdram));
    } else if (load_u32(rdram, chosen_level_set) == 0) {
        store_u32(rdram, level_reached, first_level);
    }
    uint32_t level = load_u32(rdram, level_reached);
    end_front_end_at(rdram, level);
    store_u32(rdram, next_level, level + 1);
}

// On to the multiplayer set-up: mode 3 goes on as mode 0 with the flag set.
void go_to_multiplayer_setup(uint8_t* rdram, recomp_context* ctx) {
    wait_for_frames(rdram, ctx);
    store_u8(rdram, multiplayer_mode_flag, 0);
    if (load_u8(rdram, multiplayer_mode) == flagged_multiplayer_mode) {
        store_u8(rdram, multiplayer_mode, 0);
        store_u8(rdram, multiplayer_mode_flag, 1);
    }
    free_menu_bundles(rdram, ctx);
    switch_page(rdram, ctx, page::multiplayer_setup);
}

// The load row is disabled without a save file, and otherwise unless one player starts at the
// chosen level.
void update_load_row(uint8_t* rdram) {
    int32_t players = load_s32(rdram, player_count);
    bool disabled;
    if (load_s32(rdram, generated::levels::save_file_index) == no_save_file) {
        disabled = true;
    } else if (players == 1) {
        disabled = load_u32(rdram, start_choice) == 0;
    } else {
        disabled = players >= 2;
    }
    store_u8(rdram, load_row_disabled, disabled ? 1 : 0);
}

// Moves the cursor by dy over rows 0..5, or over rows 0..4 while the load row is disabled,
// wrapping around.
void move_main_menu_row(uint8_t* rdram, int32_t dy) {
    int32_t rows = main_menu_rows;
    int32_t row = load_s32(rdram, main_menu_row) + dy;
    if (load_u8(rdram, load_row_disabled) != 0) {
        if (row == main_row::load) {
            row = main_row::load + dy;
        }
        if (row == -1) {
            row = -1 + dy;
        }
        rows = main_menu_rows - 1;
    }
    if (row < 0) {
        row = rows - 1;
    } else if (row >= rows) {
        row = 0;
    }
    store_word(rdram, main_menu_row, row);
}

void change_start_choice_or_mode(uint8_t* rdram, int32_t dx) {
    if (load_s32(rdram, player_count) < 2) {
        store_word(rdram, start_choice, (load_s32(rdram, start_choice) + dx) & 1);
        return;
    }
    int8_t mode = static_cast<int8_t>(load_s8(rdram, multiplayer_mode) + dx);
    if (mode < 0) {
        mode = static_cast<int8_t>(highest_multiplayer_mode);
    } else if (mode > static_cast<int8_t>(highest_multiplayer_mode)) {
        mode = 0;
    }
    store_u8(rdram, multiplayer_mode, static_cast<uint8_t>(mode));
}

// The count wraps over 1..setup_player_count; a count above it is corrected on every frame.
void change_player_count(uint8_t* rdram, int32_t dx) {
    int32_t limit = load_s32(rdram, connected_controllers);
    int32_t count = load_s32(rdram, player_count) + dx;
    if (count <= 0) {
        count = limit;
    }
    if (count > limit) {
        count = 1;
    }
    store_word(rdram, player_count, count);
}

// A on the load row: one player loads through the controller-pak page (or starts level 0
// with the start choice 0); more players go on to the multiplayer set-up.
void choose_load_row(uint8_t* rdram, recomp_context* ctx) {
    if (load_s32(rdram, player_count) != 1) {
        go_to_multiplayer_setup(rdram, ctx);
        return;
    }
    wait_for_frames(rdram, ctx);
    free_menu_bundles(rdram, ctx);
    if (load_u32(rdram, start_choice) != 0) {
        store_u8(rdram, pak_flow_reason, from_main_menu);
        switch_page(rdram, ctx, page::controller_pak);
    } else {
        end_front_end_at(rdram, 0);
    }
}

void choose_main_menu_row(uint8_t* rdram, recomp_context* ctx) {
    switch (load_s32(rdram, main_menu_row)) {
        case main_row::code_entry:
            store_u32(rdram, main_menu_screen, screen::code_entry);
            break;
        case main_row::options:
            store_u32(rdram, main_menu_screen, screen::options);
            break;
        case main_row::further_page:
            wait_for_frames(rdram, ctx);
            free_menu_bundles(rdram, ctx);
            switch_page(rdram, ctx, page::further_page);
            break;
        case main_row::load:
            choose_load_row(rdram, ctx);
            break;
        default:
            break;
    }
}

int32_t clamped_volume(int32_t volume) {
    if (volume < 0) {
        return 0;
    }
    return volume > highest_volume ? highest_volume : volume;
}

void change_options_row(uint8_t* rdram, recomp_context* ctx, int32_t d) {
    switch (load_s32(rdram, options_row)) {
        case options_row_of::sfx_volume:
            store_word(rdram, sound_volume_setting, clamped_volume(load_s32(rdram, sound_volume_setting) + d));
            call_routine(rdram, ctx, func_8003A3A0, load_u32(rdram, sound_volume_setting));
            if (d != 0) {
                StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
                play_sound_effect(frame, {.sound = volume_effect, .flags = not_positional});
            }
            break;
        case options_row_of::music_volume:
            store_word(rdram, music_volume_setting, clamped_volume(load_s32(rdram, music_volume_setting) + d));
            call_routine(rdram, ctx, func_8003A3BC, load_u32(rdram, music_volume_setting));
            break;
        case options_row_of::difficulty: {
            int32_t difficulty = load_s32(rdram, difficulty_setting) + d;
            if (difficulty < 0) {
                difficulty = highest_difficulty;
            } else if (difficulty > highest_difficulty) {
                difficulty = 0;
            }
            store_word(rdram, difficulty_setting, difficulty);
            break;
        }
        case options_row_of::option_row3: {
            uint8_t value = static_cast<uint8_t>(load_u8(rdram, option_row3) + d);
            store_u8(rdram, option_row3, load_u8(rdram, expansion_memory) != 0 ? value & 1 : 0);
            map_option_row3(rdram);
            break;
        }
        case options_row_of::screen_format:
            store_u8(rdram, screen_format_setting,
                     static_cast<uint8_t>((load_u8(rdram, screen_format_setting) + d) & 1));
            break;
        default:
            break;
    }
}

}  // namespace

// Main menu enter: the two-valued setting's mapped value, both bundles loaded, the page time
// started, the code entry cleared with its first message and no code-chosen level, and both
// volumes applied.
extern "C" void func_80038D70(uint8_t* rdram, recomp_context* ctx) {
    map_option_row3(rdram);
    store_u32(rdram, menu_bundle, call_routine(rdram, ctx, func_80036750, menu_bundle_path));
    store_u32(rdram, code_bundle, call_routine(rdram, ctx, func_80036750, code_bundle_path));
    start_page_time(rdram, ctx);
    call_routine(rdram, ctx, func_80038BA0);
    store_u32(rdram, code_message, first_code_message);
    store_u32(rdram, chosen_level_set, 0);
    call_routine(rdram, ctx, func_80004138, load_u32(rdram, sound_volume_setting));
    call_routine(rdram, ctx, func_800040AC, load_u32(rdram, music_volume_setting));
}

// Main menu update: the update of the screen shown; another screen number does nothing.
extern "C" void func_8003A6B8(uint8_t* rdram, recomp_context* ctx) {
    switch (load_u32(rdram, main_menu_screen)) {
        case screen::main:
            call_routine(rdram, ctx, func_80039D04);
            break;
        case screen::options:
            call_routine(rdram, ctx, func_8003A3D8);
            break;
        case screen::code_entry:
            call_routine(rdram, ctx, func_8003A194);
            break;
        default:
            break;
    }
}

// First screen update: the load row's state, then (unless Z or the help panel takes the
// frame) the cursor, the row's value, Start and A.
extern "C" void func_80039D04(uint8_t* rdram, recomp_context* ctx) {
    update_load_row(rdram);
    uint32_t commands = read_menu_commands(rdram, ctx);
    if (help_panel_takes_commands(rdram, commands)) {
        return;
    }
    move_main_menu_row(rdram, vertical_step(commands));
    int32_t dx = horizontal_step(commands);
    int32_t row = load_s32(rdram, main_menu_row);
    if (row == main_row::start_choice) {
        change_start_choice_or_mode(rdram, dx);
    }
    if (row == main_row::players) {
        change_player_count(rdram, dx);
    }
    if ((commands & menu_command::start) != 0) {
        if (load_s32(rdram, player_count) == 1) {
            start_one_player_game(rdram, ctx);
        } else {
            go_to_multiplayer_setup(rdram, ctx);
        }
    }
    if ((commands & menu_command::a) != 0) {
        choose_main_menu_row(rdram, ctx);
    }
}

// Options update: the cursor and the row's setting; A saves the settings (and on the last row
// leaves for the credits), B saves them and returns to the first screen.
extern "C" void func_8003A3D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t commands = read_menu_commands(rdram, ctx);
    if (help_panel_takes_commands(rdram, commands)) {
        return;
    }
    int32_t d = horizontal_step(commands);
    int32_t row = load_s32(rdram, options_row);
    if ((commands & menu_command::up) != 0) {
        --row;
    }
    if ((commands & menu_command::down) != 0) {
        ++row;
    }
    if (row < 0) {
        row = options_rows - 1;
    } else if (row >= options_rows) {
        row = 0;
    }
    store_word(rdram, options_row, row);
    change_options_row(rdram, ctx, d);
    if ((commands & menu_command::a) != 0) {
        save_settings(rdram, ctx);
        if (load_s32(rdram, options_row) == options_row_of::credits) {
            wait_for_frames(rdram, ctx);
            free_menu_bundles(rdram, ctx);
            switch_page(rdram, ctx, page::credits);
        }
    }
    if ((commands & menu_command::b) != 0) {
        save_settings(rdram, ctx);
        store_u32(rdram, main_menu_screen, screen::main);
    }
}

// Applies effect volume a0 (0..10).
extern "C" void func_8003A3A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t volume = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_80004138, volume);
}

// Applies music volume a0 (0..10).
extern "C" void func_8003A3BC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t volume = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_800040AC, volume);
}
