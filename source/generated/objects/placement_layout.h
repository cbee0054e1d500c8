#pragma once
// Level placement: the type codes by which rules, doors, spawn points and cameras name a thing
// (with an id), and the spawn-point records of the level's data. Shared by the reference
// lookups and the spawn points.
#include <cstdint>

namespace generated::objects {

// Reference type codes (the a1 of the placement and object lookups).
// (also: the level rules' target kinds, with three of the rules' own: triggers target_kind)
namespace reference_type {
inline constexpr uint32_t sliding_door = 2;
inline constexpr uint32_t spawn_point = 3;
inline constexpr uint32_t unit = 8;
inline constexpr uint32_t group = 11;
inline constexpr uint32_t world_collision = 13;
inline constexpr uint32_t player = 14;
}  // namespace reference_type

// Spawn-point record: 36 bytes of level data; the list ends at a record whose first word is 0.
namespace spawn_point {
inline constexpr uint32_t size = 36;
inline constexpr uint32_t tag = 0x00;  // non-zero for a real record
inline constexpr uint32_t id = 0x04;
inline constexpr uint32_t state = 0x08;        // 1 active, 0 off, other values on but idle
inline constexpr uint32_t interval = 0x0C;     // game-clock ticks between spawns
inline constexpr uint32_t count = 0x10;        // number of spawns
inline constexpr uint32_t target_type = 0x14;  // reference_type::unit or reference_type::group
inline constexpr uint32_t target_id = 0x18;
inline constexpr uint32_t active = 1;
}  // namespace spawn_point

}  // namespace generated::objects
