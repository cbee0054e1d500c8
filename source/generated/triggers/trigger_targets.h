#pragma once
// How the level's rules name what they test or act on: an id and a target kind, two operand
// words of the command, and the look-ups that find a unit, a group unit or a player's unit by
// id. Shared by the conditions and the actions.
#include <cstdint>

#include "generated/routines.h"
#include "objects/placement_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"

namespace generated::triggers {

// Target kinds: those of the level's placement references, and three of the rules' own.
namespace target_kind {
inline constexpr uint32_t world_record = 0;  // a world collision record (zone tests: the unit count)
inline constexpr uint32_t world_entry = 1;   // an entry of the world lists (actions only)
inline constexpr uint32_t sliding_door = objects::reference_type::sliding_door;
inline constexpr uint32_t spawn_point = objects::reference_type::spawn_point;
inline constexpr uint32_t unit = objects::reference_type::unit;
inline constexpr uint32_t group = objects::reference_type::group;
inline constexpr uint32_t world_collision = objects::reference_type::world_collision;
inline constexpr uint32_t player = objects::reference_type::player;
inline constexpr uint32_t world_record_too = 15;  // a world collision record, like kind 0
}  // namespace target_kind

// The operands most commands start with.
namespace target_command {
inline constexpr uint32_t id = 0x04;
inline constexpr uint32_t kind = 0x08;
}  // namespace target_command

// A world collision record (44 bytes of the table at GameState +0x6C): its state in bits 0-1 of
// byte +32.
inline constexpr uint32_t world_record_size = 44;
inline constexpr uint32_t world_record_state = 32;
inline constexpr uint32_t world_record_state_bits = 3;

// A placement's state in bits 30-31 of its state word: 2 for "in play".
inline uint32_t placement_state(uint32_t word) { return word >> 30; }
inline constexpr uint32_t placement_in_play = 2;

// The unit object with the id (0 for none).
inline uint32_t find_unit(uint8_t* rdram, recomp_context* ctx, uint32_t id) {
    return recomp::call_routine(rdram, ctx, func_80059DAC, id);
}
// The group unit with the id (0 for none).
inline uint32_t find_group_unit(uint8_t* rdram, recomp_context* ctx, uint32_t id) {
    return recomp::call_routine(rdram, ctx, func_800687EC, id);
}
// The unit of the player whose control object has the id (0 for none, or a player without one).
inline uint32_t find_player_unit(uint8_t* rdram, recomp_context* ctx, uint32_t id) {
    uint32_t player = recomp::call_routine(rdram, ctx, func_8004E840, id);
    return player == 0 ? 0 : recomp::load_u32(rdram, player + objects::player::unit);
}

}  // namespace generated::triggers
