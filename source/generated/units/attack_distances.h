#pragma once
// The attackers' distances of the game's data (floats), read by the behaviour routines of the
// units. The first is also read by the first-person camera set-up, as the first of its three
// offset floats.
#include <cstdint>

namespace generated::units {

inline constexpr uint32_t attack_close_in_state_9 = 0x80099EB8;  // also: first_person_offset
inline constexpr uint32_t attack_fire_range_in_state_9 = 0x80099EBC;
inline constexpr uint32_t attack_close_in_state_8 = 0x80099EC0;
inline constexpr uint32_t attack_far_in_state_8 = 0x80099EC4;
inline constexpr uint32_t attack_approach_in_state_5 = 0x80099EC8;

}  // namespace generated::units
