// The play-mode machine, run once per play frame: the level's opening with the rumble-pak test,
// the wait for A, the count-down at the level's end, the results screen, and the mission-end
// actions that end play (mode 7) with the next top-level state.
#include <algorithm>

#include "frontend/front_end_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "levels/level_layout.h"
#include "levels/save_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/clock_layout.h"
#include "system/frame_records.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
namespace player_view = generated::world::player_view;
using namespace generated::system;
using generated::frontend::demo_mode;
using generated::frontend::pause_menu::status_list_open;
using generated::levels::level_reached;
using generated::levels::next_level;
using generated::objects::player_object;
using generated::objects::player_objects;
using generated::triggers::mission_outcome;

namespace {

// The opening.
constexpr uint32_t earliest_skip = 251;  // milliseconds of opening before A or START ends it

// The level's end.
constexpr int32_t first_special_level = 25;
constexpr int32_t final_level = 27;
constexpr uint32_t final_level_page = 11;

// Levels won in sequence record their successor, at most level 16.
constexpr int32_t last_recorded_level = 16;
// Both set: A on the results resumes play instead of restarting the level.
constexpr uint32_t resume_words[] = {resume_word, generated::triggers::checkpoint_valid};

// controller_wait_flags, per player: 1 while the player's controller has no ready rumble pak
// and A was not pressed. The player objects' records: the input record, whose player index
// selects the player's port, and the unit and camera records read at the level's end.
namespace objects = generated::objects;
namespace player_control = generated::units::player_control;
namespace unit_object = generated::units::unit_object;

constexpr uint32_t first_play_stage = 3;
constexpr uint32_t rumble_ports = 4;

uint32_t players(const uint8_t* rdram) {
    return load_u32(rdram, player_count);
}

// The controller port of a player, through the player object's controller record.
uint32_t player_port_of(const uint8_t* rdram, uint32_t player) {
    uint32_t controller = load_u32(rdram, player_object(rdram, player) + objects::player::input);
    return load_u8(rdram, player_port + load_u32(rdram, controller + player_control::player_index));
}

void add_to_word(uint8_t* rdram, uint32_t address, uint32_t amount) {
    store_u32(rdram, address, load_u32(rdram, address) + amount);
}

void leave_play(uint8_t* rdram, uint32_t next_state) {
    store_u32(rdram, game_mode, play_mode::leave_play);
    store_u32(rdram, next_game_state, next_state);
}

// Stops every port's rumble and resets the rumble service's port state.
void stop_rumble(uint8_t* rdram, recomp_context* ctx) {
    call_routine(rdram, ctx, func_8007C548);
    call_routine(rdram, ctx, func_800505D0);
}
// ... and has the rumble service serve every port again at once.
void stop_rumble_and_serve(uint8_t* rdram, recomp_context* ctx) {
    stop_rumble(rdram, ctx);
    call_routine(rdram, ctx, func_80050620);
}

// Tests every player's rumble pak: rumble_check stays set while some player's is not ready.
void test_rumble_paks(uint8_t* rdram, recomp_context* ctx) {
    store_u8(rdram, rumble_check, 0);
    for (uint32_t player = 0; player < players(rdram); ++player) {
        store_u8(rdram, controller_wait_flags + player, 0);
        if (call_routine(rdram, ctx, func_8007C338, player_port_of(rdram, player)) == 0) {
            store_u8(rdram, controller_wait_flags + player, 1);
            store_u8(rdram, rumble_check, 1);
        }
    }
}

// Play starts waiting for A; with one player the millisecond clock holds still meanwhile.
void wait_for_a(uint8_t* rdram, recomp_context* ctx) {
    store_u32(rdram, game_mode, play_mode::waiting_for_a);
    if (players(rdram) == 1) {
        call_routine(rdram, ctx, func_8007BE0C, millisecond_clock);
        store_u8(rdram, status_list_open, 1);
    }
}

void run_opening(uint8_t* rdram, recomp_context* ctx, uint32_t step) {
    if (uint32_t routine = load_u32(rdram, opening_routine); routine != 0) {
        call_indirect(rdram, ctx, routine);
    }
    uint32_t timer = load_u32(rdram, opening_timer);
    bool skipped = (buttons_pressed(rdram, 0) & (button_a | button_start)) != 0 && timer >= earliest_skip;
    if (skipped || timer >= load_u32(rdram, opening_length)) {
        call_routine(rdram, ctx, func_8001380C);  // ends the running scene
        if (load_u8(rdram, rumble_check) != 0) {
            test_rumble_paks(rdram, ctx);
        }
        call_routine(rdram, ctx, func_80006950);  // clears the pressed buttons
        if (load_u8(rdram, demo_mode) != 0) {
            store_u32(rdram, game_mode, play_mode::leave_play);
        } else if (load_u8(rdram, rumble_check) != 0) {
            test_rumble_paks(rdram, ctx);
            if (load_u8(rdram, rumble_check) != 0) {
                call_routine(rdram, ctx, func_8007BE0C, millisecond_clock);
                store_u32(rdram, game_mode, play_mode::rumble_pak_missing);
            } else {
                wait_for_a(rdram, ctx);
            }
        } else {
            wait_for_a(rdram, ctx);
        }
    }
    add_to_word(rdram, opening_timer, step);
}

void run_level_end(uint8_t* rdram, recomp_context* ctx, uint32_t step) {
    add_to_word(rdram, level_end_timer, step);
    for (uint32_t player = 0; player < players(rdram); ++player) {
        uint32_t object = player_object(rdram, player);
        uint32_t view = load_u32(rdram, object + objects::player::camera);
        if (load_u32(rdram, load_u32(rdram, object + objects::player::unit) + unit_object::weapon_object) != 0 &&
            load_u32(rdram, view + player_view::mode) == player_view::first_person) {
            call_routine(rdram, ctx, func_8000AD08, view, load_u8(rdram, object + objects::player::index));
        }
    }
    if (load_u32(rdram, level_end_timer) < load_u32(rdram, level_end_length)) {
        return;
    }
    stop_rumble_and_serve(rdram, ctx);
    call_routine(rdram, ctx, func_80003F38);  // silences the objects' looping sounds
    int32_t level = static_cast<int32_t>(load_u32(rdram, current_level));
    if (level < first_special_level) {
        store_u32(rdram, game_mode, play_mode::results);
        call_routine(rdram, ctx, func_8007BE0C, millisecond_clock);
        if (level != 0) {
            call_routine(rdram, ctx, func_8001367C);
            if (load_u32(rdram, mission_outcome) == 1) {
                store_u32(rdram, level_reached, static_cast<uint32_t>(std::min(level + 1, last_recorded_level)));
            }
        }
    } else if (level == final_level) {
        leave_play(rdram, front_end_state);
        store_u32(rdram, front_end_start_page, final_level_page);
        store_u8(rdram, credits_final, 1);
    } else {
        store_u32(rdram, game_mode, play_mode::chosen_level);
    }
}

void run_results(uint8_t* rdram, recomp_context* ctx) {
    stop_rumble_and_serve(rdram, ctx);
    uint16_t pressed = buttons_pressed(rdram, 0);
    bool a = (pressed & button_a) != 0;
    bool b = (pressed & button_b) != 0;
    if (!a && !b) {
        return;
    }
    call_routine(rdram, ctx, func_8007BD9C, millisecond_clock);
    uint32_t level = load_u32(rdram, current_level);
    if (load_u32(rdram, mission_outcome) == 1 && level != 0) {
        store_u32(rdram, retry_count, 0);
        store_u32(rdram, game_mode, play_mode::next_level);
        if (a && !b) {
            call_routine(rdram, ctx, func_800182F0);  // saves; a failed save sets mode 11, the in-level save flow
            store_u8(rdram, rumble_check, 1);
        }
    } else if (b) {
        call_routine(rdram, ctx, func_8003E6E0);
        leave_play(rdram, front_end_state);
        store_u32(rdram, level_reached, 1);
    } else if (load_u32(rdram, resume_words[0]) != 0 && load_u32(rdram, resume_words[1]) != 0) {
        call_routine(rdram, ctx, func_8001E99C);
        store_u32(rdram, game_mode, play_mode::playing);
    } else {
        store_u32(rdram, game_mode, play_mode::restart);
        add_to_word(rdram, retry_count, 1);
    }
}

void run_rumble_pak_missing(uint8_t* rdram, recomp_context* ctx) {
    store_u8(rdram, rumble_check, 0);
    for (uint32_t player = 0; player < players(rdram); ++player) {
        if ((buttons_pressed(rdram, player_port_of(rdram, player)) & button_a) != 0) {
            store_u8(rdram, controller_wait_flags + player, 0);
        }
        if (load_u8(rdram, controller_wait_flags + player) != 0) {
            store_u8(rdram, rumble_check, 1);
        }
    }
    if (load_u8(rdram, rumble_check) != 0) {
        return;
    }
    stop_rumble_and_serve(rdram, ctx);
    for (uint32_t port = 0; port < rumble_ports; ++port) {
        call_routine(rdram, ctx, func_8007C3A0, port, 1);
    }
    store_u8(rdram, rumble_check, 0);
    call_routine(rdram, ctx, func_80006950);
    store_u32(rdram, game_mode, play_mode::waiting_for_a);
    store_u8(rdram, status_list_open, 1);
}

void run_waiting_for_a(uint8_t* rdram, recomp_context* ctx) {
    if ((buttons_pressed(rdram, 0) & button_a) == 0 && players(rdram) == 1) {
        return;
    }
    call_routine(rdram, ctx, func_80006950);
    store_u32(rdram, game_mode, play_mode::playing);
    store_u32(rdram, play_stage, first_play_stage);
    store_u32(rdram, current_view, split_screen_views);
    store_u32(rdram, opening_timer, 0);
    store_u8(rdram, status_list_open, 0);
    call_routine(rdram, ctx, func_8007BD9C, millisecond_clock);
}

}  // namespace

// The play-mode machine: one step of the current play mode (modes 2, 3, 7 and 11 and above
// do nothing here).
extern "C" void func_800010DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t step = load_u32(rdram, level_clock) - load_u32(rdram, previous_frame_clock);
    switch (load_u32(rdram, game_mode)) {
        case play_mode::opening:
            run_opening(rdram, ctx, step);
            break;
        case play_mode::level_end:
            run_level_end(rdram, ctx, step);
            break;
        case play_mode::restart:
            call_routine(rdram, ctx, func_8003E6E0);
            leave_play(rdram, play_state);
            stop_rumble(rdram, ctx);
            break;
        case play_mode::next_level:
            if (load_u32(rdram, current_level) != 0) {
                call_routine(rdram, ctx, func_8003E704);
            }
            leave_play(rdram, play_state);
            break;
        case play_mode::chosen_level:
            call_routine(rdram, ctx, func_8003E758, load_u32(rdram, next_level));
            leave_play(rdram, play_state);
            break;
        case play_mode::results:
            run_results(rdram, ctx);
            break;
        case play_mode::rumble_pak_missing:
            run_rumble_pak_missing(rdram, ctx);
            break;
        case play_mode::waiting_for_a:
            run_waiting_for_a(rdram, ctx);
            break;
        default:
            break;
    }
}
