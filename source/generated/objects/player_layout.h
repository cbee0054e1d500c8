#pragma once
// The player control objects (kind 1) and the records around them: the control object's own
// fields, the per-player input, camera and message records, the fields of the player's unit
// that the player code reads and writes, and the weapon descriptors that bound its ammunition.
// Shared by the creation, the update, the control handler and the ammunition routines.
#include <cstdint>

#include "frontend/pause_menu_layout.h"
#include "groups/group_layout.h"
#include "recomp/memory.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

namespace generated::objects {

// Word i: player i's control object.
inline constexpr uint32_t player_objects = 0x801643D0;
inline uint32_t player_object(const uint8_t* rdram, uint32_t player) {
    return recomp::load_u32(rdram, player_objects + 4 * player);
}
inline constexpr uint32_t player_kind = 1;

// PlayerControl: the kind-1 fields of a GameObject.
namespace player {
inline constexpr uint32_t previous_clock = 0x0C;  // level_clock at the previous update
inline constexpr uint32_t clock = 0x10;           // level_clock at this update
inline constexpr uint32_t unit = 0x18;
inline constexpr uint32_t input = 0x1C;
inline constexpr uint32_t camera = 0x20;
inline constexpr uint32_t head_point = 0x24;  // x, y, z (floats): the unit's head, for the first-person camera
inline constexpr uint32_t target = 0x30;      // camera target x, y, z (floats); also: player_position
inline constexpr uint32_t start_word = 0x3C;  // word +0x00 of the player's start record
inline constexpr uint32_t cleared_float = 0x40;
inline constexpr uint32_t effect_timer = 0x44;  // the hit cooldown; when it runs out, unit flag 0x02000000 is cleared
inline constexpr uint32_t countdown = 0x48;     // signed ticks, held while a scene runs
inline constexpr uint32_t ammunition = 0x4C;    // halfword per weapon n at +2n, n = 1..15
inline constexpr uint32_t start_hit_points = 0x6C;
inline constexpr uint32_t options = 0x70;  // player_option bits; also: player_flags, player_target_flags
inline constexpr uint32_t index = 0x74;    // byte
inline constexpr uint32_t message = 0x78;  // address of the player's 32-byte message buffer
inline constexpr uint32_t message_end_high = 0x80;
inline constexpr uint32_t message_end_low = 0x84;
inline constexpr uint32_t score = 0x88;          // byte: the player's kills
inline constexpr uint32_t distance_mode = 0x89;  // byte 0..2
inline constexpr uint32_t start_angle = 0x8A;    // halfword, a quarter turn (0x4000) at creation; also: last_turn_step
inline constexpr uint32_t view_setting = 0x8C;   // byte 0..2
}  // namespace player

// Option flags of the control object's word +0x70, most of them switched by the in-game menu.
namespace player_option {
inline constexpr uint32_t all_weapons = 0x80000000;
inline constexpr uint32_t full_ammunition = 0x40000000;
inline constexpr uint32_t collision_switch = 0x10000000;    // inverted with the collision switch
inline constexpr uint32_t untargetable = 0x08000000;        // drawn faded and never targeted; also: drawn_faded
inline constexpr uint32_t hidden_in_own_view = 0x04000000;  // the unit is not drawn in its player's view
inline constexpr uint32_t full_health = 0x02000000;
inline constexpr uint32_t camera_preset = 0x00800000;  // the camera preset replaces the player camera
inline constexpr uint32_t free_move = 0x00400000;      // the unit ignores gravity and the command table
}  // namespace player_option

// The per-player message records, 0..3 (each player's input record is its controller's frame
// input, its camera record its split-screen view).
inline constexpr uint32_t message_buffers = 0x80164350;
inline constexpr uint32_t message_buffer_size = 32;

// The input record the system layer fills from the player's controller each frame.
namespace input = units::player_control;

// The player's camera record is a PlayerView (world/player_view_layout.h player_view).

// The player's unit is a kind-2 object.
namespace unit = units::unit_object;

// Animation states in which the unit is dying or dead.
inline constexpr uint32_t dying_state = 26;
inline constexpr uint32_t dead_state = 27;

inline bool unit_is_player(const uint8_t* rdram, uint32_t unit) {
    return (recomp::load_u32(rdram, unit + unit::flags) & unit::player_steered) != 0;
}
// Whether the unit is a player's unit whose player object forbids targeting it.
inline bool player_unit_untargetable(const uint8_t* rdram, uint32_t unit) {
    uint32_t flags = recomp::load_u32(rdram, unit + unit::flags);
    if ((flags & unit::player_steered) == 0) {
        return false;
    }
    uint32_t player = player_object(rdram, (flags >> unit::player_index_shift) & 3);
    return (recomp::load_u32(rdram, player + player::options) & player_option::untargetable) != 0;
}
inline bool unit_is_dying(const uint8_t* rdram, uint32_t unit) {
    uint32_t state = recomp::load_u32(rdram, unit + unit::state);
    return state == dying_state || state == dead_state;
}

// The animation record of a unit, indexed by the unit's slot byte.
namespace animation_record = units::anim_record;

inline uint32_t animation_record_of(const uint8_t* rdram, uint32_t unit) {
    return units::anim_record_of(rdram, unit);
}

// The weapons a player keeps a reserve of (their descriptors: groups weapon_descriptor).
inline constexpr uint32_t first_weapon = 1;
inline constexpr uint32_t last_weapon = 15;

// The pause menu's current page: its menu record's word +0 is non-zero while the page is open.
inline uint32_t current_menu_record(const uint8_t* rdram) {
    using frontend::pause_menu::current_page;
    using frontend::pause_menu::page_table;
    return recomp::load_u32(rdram, page_table + 4 * recomp::load_u32(rdram, current_page));
}
inline bool menu_open(const uint8_t* rdram) {
    return recomp::load_u32(rdram, current_menu_record(rdram)) != 0;
}

// The view index (GameState +0xD8) with which the controls run.
inline constexpr uint32_t normal_play = 3;

}  // namespace generated::objects
