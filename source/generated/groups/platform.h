#pragma once
// What the kind-14 platform's update and its state, hit and death routines share: the object's
// state block, the time since its previous update and the silencing of a weapon's firing loop.
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "recomp/recomp.h"
#include "system/sound_calls.h"

namespace generated::groups::platform {

// The volume a silenced firing loop is given with sound 0.
inline constexpr uint32_t silenced_volume = 0x80;

inline uint32_t state_block(const uint8_t* rdram, uint32_t object) {
    return recomp::load_u32(rdram, object + platform_object::state);
}

// e: the clock units between the object's previous update and this one (32-bit difference,
// read as unsigned).
inline uint32_t elapsed(const uint8_t* rdram, uint32_t object) {
    return recomp::load_u32(rdram, object + kind_object::clock) -
           recomp::load_u32(rdram, object + kind_object::previous_clock);
}

// Stops the firing loop of the weapon object in the state block's word `weapon_field`. The game
// goes through a weapon word of 0 (its creation failed with the object pool full) and writes
// the handle word at address 0x4C; here that weapon is skipped.
inline void stop_weapon_loop(uint8_t* rdram, recomp_context* ctx, uint32_t state, uint32_t weapon_field) {
    uint32_t weapon = recomp::load_u32(rdram, state + weapon_field);
    if (weapon != 0) {
        system::keep_looping_sound(rdram, ctx, weapon + weapon_object::loop_sound, 0u, 0u, silenced_volume);
    }
}

}  // namespace generated::groups::platform
