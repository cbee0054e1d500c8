#pragma once
// The weapon object's own steps (groups/weapon_firing.cpp, groups/weapon_fire_routines.cpp) as
// the firing routines and the player's actions call them.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::groups {

// Reloads the weapon object (func_8006C8FC).
inline void reload_weapon(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    recomp::call_routine(rdram, ctx, func_8006C8FC, weapon);
}

// Puts the weapon object into its raise pose (func_8006CBB0).
inline void raise_weapon(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    recomp::call_routine(rdram, ctx, func_8006CBB0, weapon);
}

}  // namespace generated::groups
