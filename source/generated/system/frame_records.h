#pragma once
// Console addresses and record layouts of the game's frame loop, shared by the main loop, the
// play-mode machine, the frame pump, the video set-up, the frame timing and the frame builders.
#include <cstdint>

#include "recomp/memory.h"
#include "rendering/display_list_layout.h"
#include "system/controller_layout.h"
#include "system/game_state_layout.h"
#include "system/scheduler_layout.h"
#include "system/video_layout.h"

namespace generated::system {

// --- top-level state ------------------------------------------------------------------------------

// The main loop's state (word): the front end, play or the model viewer; play's result is the
// next state.
inline constexpr uint32_t game_state = 0x800B9A58;
inline constexpr uint32_t next_game_state = 0x800B9A50;
inline constexpr uint32_t front_end_state = 0;
inline constexpr uint32_t play_state = 1;
inline constexpr uint32_t model_viewer_state = 2;

// The main loop's argument, handed to the display-list start of every frame (word).
inline constexpr uint32_t main_loop_argument = 0x800B9A5C;
// Clock 2 (milliseconds) at the previous frame (word): the first word of the data the boot
// clears.
inline constexpr uint32_t last_frame_clock = 0x800B97F0;

// The current split-screen layout's routines, one per player view (4 words each): the view
// set-up the world pass calls every frame, and the HUD routine.
inline constexpr uint32_t view_set_up_routines = 0x8016A200;
inline constexpr uint32_t view_hud_routines = 0x800B9A60;

// Menu settings 0..10 of the music and sound-effect volumes (words).
inline constexpr uint32_t music_volume_setting = 0x80164034;
inline constexpr uint32_t sound_volume_setting = 0x80163EDC;

// While set, the players' rumble paks are tested when the opening ends (byte).
inline constexpr uint32_t rumble_check = 0x8009B9E1;

// Play modes of the play-mode machine.
namespace play_mode {
inline constexpr uint32_t opening = 0;
inline constexpr uint32_t level_end = 1;
inline constexpr uint32_t playing = 3;
inline constexpr uint32_t restart = 4;
inline constexpr uint32_t next_level = 5;
inline constexpr uint32_t chosen_level = 6;
inline constexpr uint32_t leave_play = 7;
inline constexpr uint32_t results = 8;
inline constexpr uint32_t rumble_pak_missing = 9;
inline constexpr uint32_t waiting_for_a = 10;
inline constexpr uint32_t saving = 11;
}  // namespace play_mode

// A view (camera) record: the current view, or one of the split-screen views.
namespace view_record {
inline constexpr uint32_t overlay_active = 0xAC;      // word: the time bars are drawn only while 0
inline constexpr uint32_t frame_end_argument = 0xAE;  // signed halfword handed to the frame end
inline constexpr uint32_t list_start_a = 0xB0;        // words handed to the display-list start
inline constexpr uint32_t list_start_b = 0xBC;
inline constexpr uint32_t aspect = 0xC0;  // float: width / height
inline constexpr uint32_t next_view = 0xC4;
}  // namespace view_record

// Buttons of a ControllerRecord's pressed-this-frame halfword.
inline constexpr uint32_t controller_pressed = 0x06;
inline constexpr uint16_t button_a = 0x8000;
inline constexpr uint16_t button_b = 0x4000;
inline constexpr uint16_t button_start = 0x1000;

inline uint16_t buttons_pressed(const uint8_t* rdram, uint32_t controller) {
    return recomp::load_u16(rdram, controller_record_address(controller) + controller_pressed);
}

// --- frame pump ------------------------------------------------------------------------------------

// Frames started whose graphics task has not reported done (signed halfword).
inline constexpr uint32_t pending_frames = 0x800A57D0;
// The pump's 64-bit retrace count, and its value when the last frame was admitted.
inline constexpr uint32_t retrace_count = 0x80163C30;
inline constexpr uint32_t last_frame_retrace = 0x80163C20;
// 1 once the reset warning arrived (halfword).
inline constexpr uint32_t pre_nmi_seen = 0x80163C50;

}  // namespace generated::system
