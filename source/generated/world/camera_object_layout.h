#pragma once
// Camera objects: the level's 64-byte camera set-up entries, the fields of a kind-0 game object
// that a camera uses, the link records and the world object list.
#include <cstdint>

#include "units/unit_layout.h"

namespace generated::world {

// Camera set-up entry: the level's array (word at level_camera_entries) ends at an entry whose
// kind word is 0; two more entries are built into the game's data.
namespace camera_entry {
inline constexpr uint32_t size = 64;
inline constexpr uint32_t kind = 0x00;         // nonzero; kind 6 lives only while a scene runs
inline constexpr uint32_t id = 0x04;           // word compared with the id
inline constexpr uint32_t id_halfword = 0x06;  // its low halfword, the object's id
inline constexpr uint32_t position = 0x0C;     // 3 floats
inline constexpr uint32_t angles = 0x18;       // 3 floats
inline constexpr uint32_t category = 0x24;     // routine category
inline constexpr uint32_t variant = 0x28;      // routine variant
inline constexpr uint32_t path_index = 0x2C;
inline constexpr uint32_t record = 0x30;       // id of the referenced thing, 0 = none
inline constexpr uint32_t record_type = 0x34;  // 3, 8 or 14
inline constexpr uint32_t fov = 0x38;
inline constexpr uint32_t flags = 0x3C;  // bits 30..23 follow flags, bit 31 instantiated
inline constexpr uint32_t instantiated = 0x80000000;
}  // namespace camera_entry

inline constexpr uint32_t builtin_camera_entry = 0x8009BC60;  // used for id 9999
inline constexpr uint32_t player_camera_id = 9999;
inline constexpr uint32_t path_node_size = 16;
inline constexpr uint32_t camera_routine_table = 0x8009BEC4;  // five routines per category

// Camera object: a GameObject of kind 0.
namespace camera_object {
inline constexpr uint32_t position = 0x0C;  // 3 floats
inline constexpr uint32_t angles = 0x18;    // 3 floats
inline constexpr uint32_t steering = 0x24;  // handed to the steering routine
inline constexpr uint32_t previous_clock = 0x28;
inline constexpr uint32_t clock = 0x2C;
inline constexpr uint32_t speed = 0x30;
inline constexpr uint32_t steering_word = 0x34;
inline constexpr uint32_t routine = 0x38;       // console address, 0 = none
inline constexpr uint32_t link = 0x3C;          // UnitLinkRecord
inline constexpr uint32_t kind = 0x40;          // kind of the set-up entry
inline constexpr uint32_t follow_flags = 0x44;  // bit 31: the object's view becomes current
inline constexpr uint32_t view = 0x48;          // PlayerView
inline constexpr uint32_t fov = 0x5C;
inline constexpr uint32_t id = 0x68;          // halfword
inline constexpr uint32_t list_flags = 0x6A;  // halfword
inline constexpr uint32_t listed = 0x8000;
inline constexpr uint32_t marked = 0x4000;
inline constexpr uint32_t scene_kind = 6;
}  // namespace camera_object

// The link records are the units'.
namespace link_record = units::link_record;

inline constexpr uint32_t world_object_list = 0x80146618;
inline constexpr uint32_t world_object_count = 0x80142910;
inline constexpr uint32_t world_object_capacity = 32;  // the word after the array is shake_sign

}  // namespace generated::world
