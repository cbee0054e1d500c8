#pragma once
// The weapon and object-type tables of the groups, weapons and object kinds that other
// subsystems read (game data), and the list of group objects.
#include <cstdint>

namespace generated::groups {

// Word per weapon type: the address of its WeaponDescriptor.
inline constexpr uint32_t weapon_descriptors = 0x800B0BC4;
// Word per projectile class: the address of its record (halfword +0x2A the damage of a hit).
inline constexpr uint32_t projectile_classes = 0x800AA994;  // also: ordnance_types, trigger_records
// Word per object type 0..17: the address of its ObjectTypeDesc, 0 when it has none.
inline constexpr uint32_t object_type_table = 0x800AFF24;  // also: unit_record_types, type_descriptors
// The group object list (object addresses, room for 32) and its count.
inline constexpr uint32_t group_object_list = 0x8016A100;   // also: unit_record_list, unit_list
inline constexpr uint32_t group_object_count = 0x8016A1B4;  // also: unit_by_id_count, unit_list_count

}  // namespace generated::groups
