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

// Target kinds: those of the level's placement references (objects::reference_type), and three
// of the rules' own.
namespace target_kind {
inline constexpr uint32_t world_record = 0;       // a world collision record (zone tests: the unit count)
inline constexpr uint32_t world_entry = 1;        // an entry of the world lists (actions only)
inline constexpr uint32_t world_record_too = 15;  // a world collision record, like kind 0
}  // namespace target_kind

// The operands most commands start with.
namespace target_command {
inline constexpr uint32_t id = 0x04;
inline constexpr uint32_t kind = 0x08;
}  // namespace target_command

// A placement's state in bits 30-31 of its state word: 2 for "in play".
inline uint32_t placement_state(uint32_t word) {
    return word >> 30;
}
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
