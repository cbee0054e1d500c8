#pragma once
// Scripted scenes: the SceneScript record of the level data, its event records, and the scene
// state words the player, its event lists, its 2D pass and its set-up share.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::levels::scene {

// The current level's directory of scenes: {count; address of each SceneScript}.
inline constexpr uint32_t directory = 0x801014E0;

// SceneScript (level data).
namespace script {
inline constexpr uint32_t start = 0x00;
inline constexpr uint32_t end = 0x04;  // below shortest_end the scene never becomes active
inline constexpr uint32_t camera_track = 0x0C;
inline constexpr uint32_t actor_count = 0x10;
inline constexpr uint32_t actors = 0x14;
inline constexpr uint32_t unit_track_count = 0x18;
inline constexpr uint32_t unit_tracks = 0x1C;
inline constexpr uint32_t sound_count = 0x20;
inline constexpr uint32_t sounds = 0x24;
inline constexpr uint32_t music_count = 0x28;
inline constexpr uint32_t music = 0x2C;
inline constexpr uint32_t caption_count = 0x30;
inline constexpr uint32_t captions = 0x34;
inline constexpr uint32_t far_distance = 0x38;  // float: the view's far distance while the scene runs
inline constexpr uint32_t control_count = 0x3C;
inline constexpr uint32_t controls = 0x40;
inline constexpr uint32_t window_count = 0x44;  // viewport windows n; the keys are n + 1
inline constexpr uint32_t viewport_keys = 0x48;
inline constexpr uint32_t panel_count = 0x4C;
inline constexpr uint32_t panels = 0x50;
inline constexpr uint32_t next_level = 0x54;      // copied to the next-level word when >= 0
inline constexpr uint32_t followed_track = 0x58;  // unit track whose unit the player's unit becomes; < 0 none
}  // namespace script
inline constexpr int32_t shortest_end = 100;

// Sizes of the records of the script's lists.
inline constexpr uint32_t actor_size = 32;
inline constexpr uint32_t unit_track_size = 12;
inline constexpr uint32_t unit_window_size = 20;
inline constexpr uint32_t unit_step_size = 40;
inline constexpr uint32_t sound_event_size = 40;
inline constexpr uint32_t music_event_size = 20;
inline constexpr uint32_t control_event_size = 40;
inline constexpr uint32_t camera_key_size = 24;
inline constexpr uint32_t actor_key_size = 24;
inline constexpr uint32_t actor_track_header_size = 8;

// Camera track {key count; address of the keys}; key: time, position, packed quaternion.
namespace camera_key {
inline constexpr uint32_t time = 0x00;
inline constexpr uint32_t position = 0x04;
inline constexpr uint32_t rotation = 0x10;
}  // namespace camera_key

namespace control_event {
inline constexpr uint32_t start = 0x00;
inline constexpr uint32_t end = 0x04;
inline constexpr uint32_t type = 0x08;
inline constexpr uint32_t code = 0x0C;
inline constexpr uint32_t target = 0x10;  // type 1: list index addressed; type 4: world piece
inline constexpr uint32_t fired_key = 0x18;
inline constexpr uint32_t actor_command = 1;
inline constexpr uint32_t effect_burst = 4;
}  // namespace control_event

namespace unit_track {
inline constexpr uint32_t unit_id = 0x00;
inline constexpr uint32_t window_count = 0x04;
inline constexpr uint32_t windows = 0x08;
}  // namespace unit_track

namespace unit_window {
inline constexpr uint32_t start = 0x00;
inline constexpr uint32_t end = 0x04;
inline constexpr uint32_t weapon = 0x08;  // second_armed_weapon selects the second armed record
inline constexpr uint32_t step_count = 0x0C;
inline constexpr uint32_t steps = 0x10;
inline constexpr uint32_t second_armed_weapon = 8;
}  // namespace unit_window

namespace unit_step {
inline constexpr uint32_t model_id = 0x02;  // unsigned halfword
inline constexpr uint32_t start = 0x04;
inline constexpr uint32_t end = 0x08;
}  // namespace unit_step

namespace actor {
inline constexpr uint32_t group = 0x00;  // group figures: the group id; moving pieces: the world piece
inline constexpr uint32_t type = 0x04;
inline constexpr uint32_t parameter = 0x08;     // effect variant, weapon, or the group figure's state word
inline constexpr uint32_t block = 0x0C;         // heap block of the actor, 0 when none
inline constexpr uint32_t sound_handle = 0x10;  // looping sound, 0 when none
inline constexpr uint32_t track_count = 0x14;
inline constexpr uint32_t tracks = 0x18;  // headers {key count; address of the keys}
inline constexpr uint32_t time = 0x1C;    // group figures: advanced by the frame time while moving
inline constexpr uint32_t group_figure = 1;
inline constexpr uint32_t effect_point = 3;
inline constexpr uint32_t moving_piece = 4;
inline constexpr uint32_t group_figure_variant = 5;
}  // namespace actor

// Actor key: time, position (three floats), three unsigned halfword angles.
namespace actor_key {
inline constexpr uint32_t time = 0x00;
inline constexpr uint32_t position = 0x04;
inline constexpr uint32_t angles = 0x10;
}  // namespace actor_key

// Viewport key: window i of the 2D pass runs from key i to key i + 1.
namespace viewport_key {
inline constexpr uint32_t size = 32;
inline constexpr uint32_t start = 0x00;
inline constexpr uint32_t end = 0x04;
inline constexpr uint32_t effect = 0x08;
inline constexpr uint32_t x = 0x0C;
inline constexpr uint32_t y = 0x10;
inline constexpr uint32_t width = 0x14;
inline constexpr uint32_t height = 0x18;
inline constexpr uint32_t field_of_view = 0x1C;  // float, degrees
inline constexpr uint32_t noise_effect = 1;
}  // namespace viewport_key

namespace music_event {
inline constexpr uint32_t start = 0x00;
inline constexpr uint32_t end = 0x04;
inline constexpr uint32_t fired_key = 0x08;
inline constexpr uint32_t track = 0x0E;  // unsigned halfword
inline constexpr uint32_t playing = 0x10;
}  // namespace music_event

namespace sound_event {
inline constexpr uint32_t start = 0x00;
inline constexpr uint32_t end = 0x04;
inline constexpr uint32_t fired_key = 0x08;
inline constexpr uint32_t effect = 0x0C;  // unsigned halfword
inline constexpr uint32_t volume = 0x0E;  // unsigned halfword
inline constexpr uint32_t flags = 0x10;
inline constexpr uint32_t position = 0x14;  // three floats
inline constexpr uint32_t priority = 0x20;  // signed halfword
inline constexpr uint32_t handle = 0x24;
}  // namespace sound_event

// --- scene state ---------------------------------------------------------------------------------

inline constexpr uint32_t current_scene = 0x80146AC8;
// The running scene's script record.
inline uint32_t current_script(const uint8_t* rdram) {
    return recomp::load_u32(rdram, current_scene);
}
inline constexpr uint32_t scene_active = 0x80163BA8;  // non-zero while a scene runs
inline constexpr uint32_t frame = 0x801466A0;
inline constexpr uint32_t clock = 0x801467D4;
inline constexpr uint32_t length = 0x80146740;
inline constexpr uint32_t pending_index = 0x801468B0;  // negative: none
inline constexpr uint32_t list_index = 0x80146768;
inline constexpr uint32_t camera_key_index = 0x801466B0;
inline constexpr uint32_t unit_entry = 0x80146744;
inline constexpr uint32_t pose_setup = 0x80146760;

// This frame's type-1 control events in window: count and addresses.
inline constexpr uint32_t control_list_count = 0x80146ACC;
inline constexpr uint32_t control_list = 0x80146770;

// Keys of the events that fired in this scene: a ring of 50 words, its count and next slot.
inline constexpr uint32_t fired_ring = 0x801467D8;
inline constexpr uint32_t fired_count = 0x801468A4;
inline constexpr uint32_t fired_next = 0x801468AC;
inline constexpr uint32_t fired_ring_size = 50;

// The UnitAnimRecord slot of each unit track; no_unit_slot marks a track that got none.
inline constexpr uint32_t unit_slots = 0x801466C0;
inline constexpr uint32_t no_unit_slot = 0xFFFFFFFF;

inline constexpr uint32_t camera_object = 0x80146AC4;
inline constexpr uint32_t kind14_block = 0x80146758;

// The view words the set-up replaces and the end puts back.
inline constexpr uint32_t saved_scale_x = 0x80146948;
inline constexpr uint32_t saved_scale_y = 0x8014694C;
inline constexpr uint32_t saved_far_distance = 0x80146754;

// The scene viewport in pixels (x, y, width, height), its field of view in degrees, and the x
// offset of the noise overlay's wandering line inside it.
inline constexpr uint32_t viewport_x = 0x8009BF80;
inline constexpr uint32_t viewport_y = 0x8009BF84;
inline constexpr uint32_t viewport_width = 0x8009BF88;
inline constexpr uint32_t viewport_height = 0x8009BF8C;
inline constexpr uint32_t view_angle = 0x8014674C;
inline constexpr uint32_t noise_line = 0x801468A0;

// Factors from the 2D pass's design units to pixels (floats) and their divisors (game data).
inline constexpr uint32_t scale_x = 0x80146944;
inline constexpr uint32_t scale_y = 0x801468D4;
inline constexpr uint32_t width_divisor = 0x80096530;   // double
inline constexpr uint32_t height_divisor = 0x80096538;  // double

// The shared record of object kind 10 (word): the scene's actors of that kind take their parts
// from it, and the figures of other types take it as their model record.
inline constexpr uint32_t kind10_record = 0x800AFA20;

// The posed figure and the two kind-3 records it fires with.
inline constexpr uint32_t figure = 0x801469C0;
inline constexpr uint32_t armed_a = 0x80146950;
inline constexpr uint32_t armed_b = 0x801468D8;
inline constexpr uint32_t armed_current = 0x80146A54;
inline constexpr uint32_t armed_position = 0x0C;  // three floats
inline constexpr uint32_t armed_weapon = 0x38;
inline constexpr uint32_t armed_sound_handle = 0x4C;
inline constexpr uint32_t armed_owner = 0x5C;
inline constexpr uint32_t armed_group_parameter = 0x68;

// The last state word seen per actor index, for the group-member variants that run a state.
inline constexpr uint32_t actor_state = 0x80146A58;
inline constexpr uint32_t actor_state_count = 26;

}  // namespace generated::levels::scene
