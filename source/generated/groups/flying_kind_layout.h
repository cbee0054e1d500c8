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
inline constexpr uint32_t engine_sound = 0x48;  // handle of the looping engine sound, 0 = none
inline constexpr uint32_t colour_index = 0x66;  // u16: the side word's low half, the draw colours' entry
inline constexpr uint32_t weapon = 0x70;        // its WeaponObject, 0 = none
inline constexpr uint32_t spin = 0x74;          // u16: the rotors' angle
inline constexpr uint32_t spin_rate = 0x76;     // u16: angle units per clock unit
inline constexpr uint32_t fall_speed = 0x78;    // float, downward, once dead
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

// The ground query's frame: its three stack words, then the normal it writes.
namespace flying_ground_frame {
inline constexpr uint32_t normal = recomp::call_frame_size(3);
inline constexpr uint32_t size = normal + 12;
}  // namespace flying_ground_frame

// The height of the ground under the object, found through its link record's surface and
// points (mode 1, no element tried first).
inline float ground_height_under(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    namespace link_record = units::link_record;
    constexpr uint32_t query_mode = 1;
    constexpr uint32_t no_first_element = 0x3FFF;
    uint32_t link = recomp::load_u32(rdram, object + kind_object::link);
    recomp::StackFrame frame(rdram, ctx, flying_ground_frame::size);
    frame.call(func_80054444, object + kind_object::position, 0.0f, frame.address(flying_ground_frame::normal),
               link + link_record::ground_surface, link + link_record::points, query_mode, no_first_element);
    return recomp::result_f32(ctx);
}

}  // namespace generated::groups
