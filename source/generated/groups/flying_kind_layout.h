#pragma once
// The fields of the flying group units beyond the shared KindObject: kind 11 (a body with two
// spinning rotors, a looping engine sound and one weapon) and kind 12 with the flight state
// routines (one weapon, and a point to drop one object on). Written by their spawn routines,
// read by their updates, draws and state routines.
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

namespace generated::groups {

// Kind 11.
namespace rotorcraft {
inline constexpr uint32_t engine_sound = 0x48;   // handle of the looping engine sound, 0 = none
inline constexpr uint32_t colour_index = 0x66;   // u16: the side word's low half, the draw colours' entry
inline constexpr uint32_t weapon = 0x70;         // its WeaponObject, 0 = none
inline constexpr uint32_t spin = 0x74;           // u16: the rotors' angle
inline constexpr uint32_t spin_rate = 0x76;      // u16: angle units per clock unit
inline constexpr uint32_t fall_speed = 0x78;     // float, downward, once dead
inline constexpr uint32_t death_heading = 0x7C;  // u16: the heading it had when it died
inline constexpr uint16_t first_spin_rate = 500;
inline constexpr uint32_t engine_sound_number = 10;
inline constexpr uint32_t engine_volume = 0x80;
}  // namespace rotorcraft

// Kind 12 and the flight state routines.
namespace flyer {
inline constexpr uint32_t drop_flags = 0x70;  // byte: bit 0 once the drop has been made
inline constexpr uint32_t weapon = 0x74;      // its WeaponObject, 0 = none
inline constexpr uint32_t drop_point = 0x78;  // 3 floats
inline constexpr uint8_t dropped = 0x1;
}  // namespace flyer

}  // namespace generated::groups
