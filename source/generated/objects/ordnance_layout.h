#pragma once
// Ordnance (kind 7: everything a unit fires or drops) and its ejected fragments (kind 8): the
// objects' own fields, their flags, the ordnance and fragment type descriptors of the game's
// data, and the targets that hits and explosions reach (units, unit records, structures).
// Shared by the ordnance objects, the fragments, the hit routines and the flight routines.
#include <cstdint>

#include "groups/group_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/arithmetic.h"
#include "recomp/memory.h"
#include "system/kind15_layout.h"

namespace generated::objects {

inline constexpr uint32_t ordnance_kind = 7;
inline constexpr uint32_t fragment_kind = 8;

// OrdnanceObject: the kind-7 fields of a GameObject.
namespace ordnance {
inline constexpr uint32_t previous_clock = 0x0C;      // level_clock of the previous update
inline constexpr uint32_t clock = 0x10;               // level_clock of this update
inline constexpr uint32_t age = 0x14;                 // clock steps summed since creation
inline constexpr uint32_t position = 0x18;            // 3 floats
inline constexpr uint32_t previous_position = 0x24;   // 3 floats: the position before this step
inline constexpr uint32_t rotation = 0x30;            // 3 floats: the model's angles
inline constexpr uint32_t spin_angle = rotation + 8;  // float: the angle spinning types turn
inline constexpr uint32_t trail_point = 0x3C;         // 3 floats: where the last trail piece ended
inline constexpr uint32_t launch_point = 0x48;        // 3 floats
inline constexpr uint32_t spin_rate = 0x54;           // float: spin change per clock unit
inline constexpr uint32_t angles = 0x58;              // heading, then pitch (u16 each)
inline constexpr uint32_t heading = angles;
inline constexpr uint32_t pitch = angles + 2;
inline constexpr uint32_t speed = 0x5C;         // float: distance per clock unit along heading and pitch
inline constexpr uint32_t acceleration = 0x60;  // float: speed change per clock unit
inline constexpr uint32_t cleared_word = 0x64;
inline constexpr uint32_t fall_speed = 0x68;       // float: gravity gathered, taken off the vertical speed
inline constexpr uint32_t travel = 0x6C;           // float: horizontal distance flown
inline constexpr uint32_t type = 0x70;             // index into groups::projectile_classes
inline constexpr uint32_t damage_type = type + 3;  // byte: the type's low byte, left in what it damages
inline constexpr uint32_t flags = 0x78;
inline constexpr uint32_t stream_record = 0x7C;  // a stream head's StreamRecord
inline constexpr uint32_t stream_head = 0x80;    // a stream puff's head object
inline constexpr uint32_t owner = 0x84;          // the firer's record, 0 for none
inline constexpr uint32_t tint = 0x88;
inline constexpr uint32_t colour_index = tint + 2;  // u16: the draw-colour index
}  // namespace ordnance

namespace ordnance_flag {
inline constexpr uint32_t gravity = 0x2;
inline constexpr uint32_t bounces = 0x4;
inline constexpr uint32_t hidden = 0x8;
inline constexpr uint32_t drained = 0x10;  // hidden too; a stream head is freed once its ring is empty
inline constexpr uint32_t faces_flight = 0x20;
inline constexpr uint32_t updated = 0x40;
inline constexpr uint32_t first_drawable_passed = 0x80;
inline constexpr uint32_t spark_spawned = 0x100;
inline constexpr uint32_t slowed = 0x200;
inline constexpr uint32_t extra_draw_flag = 0x800;
inline constexpr uint32_t whistle_played = 0x1000;
}  // namespace ordnance_flag

// Ordnance types named by the routines.
namespace ordnance_type_number {
inline constexpr uint32_t growing_shape = 5;
inline constexpr uint32_t stream_head = 9;   // also: emitter_projectile_class, emitter
inline constexpr uint32_t stream_puff = 15;  // also: emitter_puff
}  // namespace ordnance_type_number

// The OrdnanceType descriptor of an ordnance type: word n of the projectile classes
// (groups::projectile_classes, game data).
namespace ordnance_type {
inline constexpr uint32_t model = 0x04;          // 0 = none: drawn at the object's rotation
inline constexpr uint32_t second_model = 0x08;   // 0 = none: drawn facing the flight, or tinted
inline constexpr uint32_t scale = 0x0C;          // float, the same on all three axes
inline constexpr uint32_t fragment_type = 0x10;  // 0 = no fragment
inline constexpr uint32_t flags = 0x14;          // the object's first flags
inline constexpr uint32_t launch_speed = 0x18;   // float: the speed a weapon's shot gives it
inline constexpr uint32_t gravity = 0x1C;        // float: fall-speed gain per clock unit
inline constexpr uint32_t flight_routine = 0x20;
inline constexpr uint32_t impact_routine = 0x24;     // 0 = none; a0 = the object
inline constexpr uint32_t explosion_radius = 0x28;   // byte, world units
inline constexpr uint32_t detonation_effect = 0x29;  // byte: effect variant, 0 = none
inline constexpr uint32_t damage = 0x2A;             // s16
}  // namespace ordnance_type

// StreamRecord: 32 bytes, the record a stream head (ordnance type 9) keeps in stream_record.
inline constexpr uint32_t stream_record_size = 32;
namespace stream {
inline constexpr uint32_t slots = 0x00;  // its slot block: a ring of 15 puff addresses
inline constexpr uint32_t flags = 0x04;
inline constexpr uint32_t lifetime = 0x08;  // of a puff, in clock units
inline constexpr uint32_t light_a = 0x0C;   // dynamic light handles
inline constexpr uint32_t light_b = 0x10;
inline constexpr uint32_t intensity = 0x14;    // 0 to 0xFFFF
inline constexpr uint32_t read_index = 0x18;   // u16
inline constexpr uint32_t count = 0x1A;        // u16
inline constexpr uint32_t write_index = 0x1C;  // u16
}  // namespace stream
namespace stream_flag {
inline constexpr uint32_t in_use = 0x1;
inline constexpr uint32_t light_a_valid = 0x2;
inline constexpr uint32_t light_b_valid = 0x4;
inline constexpr uint32_t fading = 0x8;  // the stream is not being fed
}  // namespace stream_flag
inline constexpr uint32_t stream_ring_capacity = 15;

inline uint32_t ordnance_type_of(const uint8_t* rdram, uint32_t object) {
    return recomp::load_u32(rdram, groups::projectile_classes + 4 * recomp::load_u32(rdram, object + ordnance::type));
}

// The clock step of an update (clock less previous clock, unsigned), added to the age as the
// game adds it: both words widened to floats as unsigned, the sum converted back through the
// unsigned range. Returns the step.
inline uint32_t advance_age(uint8_t* rdram, uint32_t object) {
    constexpr float unsigned_bound = 2147483648.0f;  // the game's bound for float-to-unsigned conversion
    uint32_t dt =
        recomp::load_u32(rdram, object + ordnance::clock) - recomp::load_u32(rdram, object + ordnance::previous_clock);
    float age = oslib::unsigned_word_to_float(recomp::load_u32(rdram, object + ordnance::age)) +
                oslib::unsigned_word_to_float(dt);
    recomp::store_u32(rdram, object + ordnance::age, recomp::unsigned_truncation(age, unsigned_bound));
    return dt;
}

// FragmentObject: the kind-8 fields of a GameObject.
namespace fragment {
inline constexpr uint32_t previous_clock = 0x0C;
inline constexpr uint32_t clock = 0x10;
inline constexpr uint32_t position = 0x14;  // 3 floats
inline constexpr uint32_t rotation = 0x20;  // 3 floats, never changed
inline constexpr uint32_t cleared_word = 0x2C;
inline constexpr uint32_t fall_speed = 0x30;  // float
inline constexpr uint32_t angles = 0x34;      // heading, then pitch (u16 each)
inline constexpr uint32_t heading = angles;
inline constexpr uint32_t pitch = angles + 2;
inline constexpr uint32_t speed = 0x38;  // float
inline constexpr uint32_t type = 0x3C;   // index into fragment_types
inline constexpr uint32_t tint = 0x40;
inline constexpr uint32_t colour_index = tint + 2;  // u16
}  // namespace fragment

// Word per fragment type: the address of its FragmentType descriptor (game data).
inline constexpr uint32_t fragment_types = 0x800AAA24;
namespace fragment_type {
inline constexpr uint32_t model = 0x04;
inline constexpr uint32_t scale = 0x08;  // 3 floats
}  // namespace fragment_type

// Hits test the group units of the group-object list (groups::group_object_list) and their
// types' hit routines; a group unit's hit centre lies this descriptor float of its type above its
// position (the height of its box extents).
inline constexpr uint32_t unit_record_hit_height = groups::object_type::box_extents + 4;

// Structures: the placed kind-15 objects (system::kind15::object_table, a 0-terminated list);
// hits mark them. A structure's placement record (kind15 field::placement) has its display
// list at +0x04; its type (field::parameter_index) selects a record of
// system::kind15::parameter_records, laid out here as the hits read it.
inline constexpr uint32_t structure_model_list = 0x04;
namespace structure_type {
inline constexpr uint32_t width = 0x08;   // float
inline constexpr uint32_t height = 0x0C;  // float
}  // namespace structure_type

// The unit that fired an ordnance object: word +0x5C of its owner, 0 without an owner.
inline constexpr uint32_t owner_firing_unit = 0x5C;
inline uint32_t firing_unit_of(const uint8_t* rdram, uint32_t object) {
    uint32_t owner = recomp::load_u32(rdram, object + ordnance::owner);
    return owner == 0 ? 0 : recomp::load_u32(rdram, owner + owner_firing_unit);
}

}  // namespace generated::objects
