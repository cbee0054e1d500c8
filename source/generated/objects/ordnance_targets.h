#pragma once
// What ordnance reaches, as the hit, flight and stream routines see it: the world elements'
// state and material fields and the rumble a player's unit feels when it is hit or touched.
#include <cstdint>

#include "generated/routines.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/rumble_calls.h"

namespace generated::objects {

// World element state (bits 24-25 of the packed word) and fields.
inline constexpr uint32_t element_state_bits = 0x03000000;
inline constexpr uint32_t element_state_1_bit = 0x01000000;
inline constexpr uint32_t element_state_2_bit = 0x02000000;
inline constexpr uint32_t element_field_a = 0x00FFF000;  // bits 12-23
inline constexpr uint32_t element_field_b = 0x00000FFF;  // bits 0-11
inline constexpr uint32_t element_material_word = 0x24;
inline constexpr uint32_t element_material_shift = 26;
inline constexpr uint32_t destroyed_with_parts = 1;
inline constexpr uint32_t destroyed_alone = 2;
inline constexpr uint32_t first_breakable_material = 2;
inline constexpr uint32_t last_breakable_material = 8;
inline constexpr uint32_t scene_guarded_material = 16;
inline constexpr uint32_t bare_material = 24;     // the only one that reacts without a field A
inline constexpr uint32_t burning_material = 12;  // destroyed with its parts by any contact

inline uint32_t element_material(const uint8_t* rdram, uint32_t element) {
    return recomp::load_u32(rdram, element + element_material_word) >> element_material_shift;
}

// Rumble effects.
inline constexpr uint32_t direct_hit_rumble = 0;
inline constexpr uint32_t explosion_rumble = 1;

// Rumble on the controller of a player's unit, unless it is dying or dead.
inline void rumble_player_unit(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t effect) {
    constexpr uint32_t player_index_mask = 3;
    if (!unit_is_player(rdram, unit) || unit_is_dying(rdram, unit)) {
        return;
    }
    uint32_t player = (recomp::load_u32(rdram, unit + unit::flags) >> unit::player_index_shift) & player_index_mask;
    uint32_t input_record = recomp::load_u32(rdram, player_object(rdram, player) + player::input);
    system::start_rumble(rdram, ctx, recomp::load_u32(rdram, input_record + input::player_index), effect);
}

}  // namespace generated::objects
