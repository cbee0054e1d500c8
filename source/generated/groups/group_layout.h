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

// GroupEntry: 60 bytes of the level data (GameState +0x5C); bits 30-31 of word +0x18 hold the
// entry's state.
namespace group_entry {
inline constexpr uint32_t id = 0x08;
inline constexpr uint32_t state_word = 0x18;
}  // namespace group_entry

// The fields of a group unit (an object of the group object list) that the level's rules use.
namespace group_unit {
inline constexpr uint32_t position = 0x0C;  // x, y, z (floats)
inline constexpr uint32_t value = 0x24;     // halfword the rules may set
inline constexpr uint32_t type = 0x38;
inline constexpr uint32_t behaviour = 0x3C;    // the routine of its type's table for its selectors
inline constexpr uint32_t link_record = 0x44;  // its UnitLinkRecord, 0 for none
inline constexpr uint32_t id = 0x68;           // u16
}  // namespace group_unit

}  // namespace generated::groups
