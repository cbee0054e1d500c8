#pragma once
// Kind-15 objects (placed scenery that turns once triggered) and the level's table of them,
// shared by their placement and update and by the area routines that count their triggers.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::system::kind15 {

inline constexpr uint32_t object_kind = 15;
// The update routine of the kind, func_8005CFC0: its entry in the object behaviour table.
inline constexpr uint32_t update_routine = 0x8005CFC0;

// The placed objects in placement order, at most 100, then a 0 word.
inline constexpr uint32_t object_table = 0x80169F20;  // also: structure_list
inline constexpr uint32_t table_capacity = 100;

// The object's fields after the GameObject header.
namespace field {
inline constexpr uint32_t parameter_index = 0x0C;  // also: structure type
inline constexpr uint32_t state = 0x10;
inline constexpr uint32_t previous_clock = 0x14;
inline constexpr uint32_t current_clock = 0x18;
inline constexpr uint32_t placement = 0x1C;  // also: model_record
inline constexpr uint32_t display_entry = 0x20;
inline constexpr uint32_t matrix = 0x24;    // address of its display list's matrix
inline constexpr uint32_t position = 0x28;  // three floats
inline constexpr uint32_t angles = 0x34;    // three floats handed to the matrix builders; also: orientation
inline constexpr uint32_t angle_1 = 0x34;
inline constexpr uint32_t angle_2 = 0x38;
inline constexpr uint32_t angle_3 = 0x3C;
inline constexpr uint32_t placed_angle = 0x40;       // halfword, then a 0 halfword
inline constexpr uint32_t trigger_direction = 0x44;  // halfword; also: hit_heading
inline constexpr uint32_t bounds_minimum = 0x48;     // three floats each, from the list walk
inline constexpr uint32_t bounds_maximum = 0x54;
inline constexpr uint32_t trigger_code = 0x60;  // byte; also: damage_type
}  // namespace field

namespace state {
inline constexpr uint32_t at_rest = 0;
inline constexpr uint32_t triggered = 1;
inline constexpr uint32_t turning_away = 2;
inline constexpr uint32_t at_limit = 3;
inline constexpr uint32_t turning_back = 4;
}  // namespace state

// Each object's parameter record, by its parameter index (word table): the trigger threshold
// and the value an area adds up.
inline constexpr uint32_t parameter_records = 0x800AF650;  // also: structure_types
inline constexpr uint32_t parameter_threshold = 0x10;
inline constexpr uint32_t parameter_value = 0x14;

inline uint32_t table_object(const uint8_t* rdram, int32_t index) {
    return recomp::load_u32(rdram, object_table + 4 * static_cast<uint32_t>(index));
}

inline uint32_t parameter_record(const uint8_t* rdram, uint32_t object) {
    return recomp::load_u32(rdram, parameter_records + 4 * recomp::load_u32(rdram, object + field::parameter_index));
}

}  // namespace generated::system::kind15
