#pragma once
// The records and tables of the groups, weapons and object kinds: the weapon and object-type
// tables (game data) with the ObjectTypeDesc and the per-type routine tables, the KindObject
// layout every object kind of this subsystem shares, and the list of group objects.
#include <cstdint>

#include "recomp/memory.h"

namespace generated::groups {

// Word per weapon type: the address of its WeaponDescriptor.
inline constexpr uint32_t weapon_descriptors = 0x800B0BC4;
// Word per projectile class: the address of its record (halfword +0x2A the damage of a hit).
inline constexpr uint32_t projectile_classes = 0x800AA994;  // also: ordnance_types, trigger_records
// Word per object type 0..17: the address of its ObjectTypeDesc, 0 when it has none.
inline constexpr uint32_t object_type_table = 0x800AFF24;  // also: unit_record_types, type_descriptors
inline constexpr uint32_t object_type_count = 18;
namespace object_type {
inline constexpr uint32_t kind = 0x00;           // behaviour kind of the objects of this type
inline constexpr uint32_t near_mesh = 0x08;      // detail entry 0: mesh, 0 = none
inline constexpr uint32_t near_distance = 0x0C;  // float: entry 0 is used beyond it
inline constexpr uint32_t far_mesh = 0x10;       // detail entry 1
inline constexpr uint32_t far_distance = 0x14;
inline constexpr uint32_t wreck_mesh = 0x18;      // drawn at 0 hit points or less; 0 = none
inline constexpr uint32_t speed = 0x30;           // float
inline constexpr uint32_t turn_step = 0x36;       // u16: the largest change of heading per update
inline constexpr uint32_t max_hit_points = 0x3C;  // u16
inline constexpr uint32_t shot_damage = 0x3E;     // s16
inline constexpr uint32_t box_extents = 0x40;     // 3 floats
}  // namespace object_type

// Per-type routine tables: one routine address per type (0 = none), called through the lookup.
inline constexpr uint32_t type_spawn_routines = 0x800AF8E0;   // a0 object, a1 its group entry
inline constexpr uint32_t type_remove_routines = 0x800AF928;  // a0 object
inline constexpr uint32_t type_death_routines = 0x800AF970;   // a0 object
inline constexpr uint32_t type_hit_routines = 0x800AF9B8;  // a0 object, a1 the ordnance; also: unit_record_hit_routines

// KindObject: the fields the object kinds of this subsystem and the group units share in their
// GameObject (beyond the pool's header).
namespace kind_object {
inline constexpr uint32_t position = 0x0C;     // floats x, y (height), z
inline constexpr uint32_t rotation = 0x18;     // 3 words handed to the model draw; +0x1C the yaw
inline constexpr uint32_t heading = 0x24;      // u16
inline constexpr uint32_t second_side = 0x26;  // byte; 255 for group units
inline constexpr uint32_t previous_clock = 0x28;
inline constexpr uint32_t clock = 0x2C;
inline constexpr uint32_t speed = 0x30;          // float
inline constexpr uint32_t acceleration = 0x34;   // float
inline constexpr uint32_t type = 0x38;           // index into object_type_table
inline constexpr uint32_t state_routine = 0x3C;  // routine address, 0 = none
inline constexpr uint32_t state_time = 0x40;     // accumulated elapsed clock
inline constexpr uint32_t link = 0x44;           // UnitLinkRecord
inline constexpr uint32_t target_record = 0x4C;  // 20 bytes
inline constexpr uint32_t flags = 0x60;
inline constexpr uint32_t side = 0x64;
inline constexpr uint32_t colour_index = 0x66;  // u16: the side word's low half, the draw colours' entry
inline constexpr uint32_t id = 0x68;            // u16
inline constexpr uint32_t hit_points = 0x6A;    // s16
inline constexpr uint32_t dead = 0x6C;          // 0 alive, 1 set by the death routines
inline constexpr uint32_t type_data = 0x70;     // the kind's own: kind 14's poses, kind 22's shot signal
inline constexpr uint32_t state = 0x72;         // u16
inline constexpr uint32_t state_words = 0x74;   // four words, cleared on every state change
inline constexpr uint32_t state_word_count = 4;
inline constexpr uint32_t private_block = 0x84;
inline constexpr uint32_t present = 0x80000000;  // flag: the group unit is in play
inline constexpr uint32_t wreck_request = 0x2000;
inline constexpr uint32_t turning = 0x800;
}  // namespace kind_object

// The routine of the object's type in the per-type routine table `table` (0 for none).
inline uint32_t type_routine(const uint8_t* rdram, uint32_t table, uint32_t object) {
    return recomp::load_u32(rdram, table + 4 * recomp::load_u32(rdram, object + kind_object::type));
}

// The group object list (object addresses, room for 32) and its count. Kind 14's texture offset
// table (12 pairs of halfwords s, t) follows the list's last slot.
inline constexpr uint32_t group_object_list = 0x8016A100;  // also: unit_record_list, unit_list
inline constexpr uint32_t group_object_capacity = 32;
inline constexpr uint32_t kind_14_texture_offsets = group_object_list + 4 * group_object_capacity;
inline constexpr uint32_t kind_14_texture_offset_count = 12;
// also: unit_by_id_count, unit_list_count, unit_record_count
inline constexpr uint32_t group_object_count = 0x8016A1B4;

// GroupEntry: 60 bytes of the level data (GameState +0x5C), the array ended by an entry whose
// type is 0; bits 30-31 of word +0x18 hold the entry's state.
namespace group_entry {
inline constexpr uint32_t size_of = 60;
inline constexpr uint32_t type = 0x00;  // 1..17; 0 ends the array
inline constexpr uint32_t side = 0x04;
inline constexpr uint32_t id = 0x08;
inline constexpr uint32_t id_low = 0x0A;       // u16: the group unit's id
inline constexpr uint32_t path = 0x0C;         // index into the level's paths, -1 = none
inline constexpr uint32_t row = 0x10;          // behaviour row
inline constexpr uint32_t column = 0x14;       // behaviour column
inline constexpr uint32_t state_word = 0x18;   // bits 30-31 the state, bits 0-29 kept
inline constexpr uint32_t selector = 0x1C;     // group selector
inline constexpr uint32_t position = 0x20;     // 3 floats
inline constexpr uint32_t rotation = 0x2C;     // 3 words
inline constexpr uint32_t first_point = 0x38;  // byte: the first path point's index
inline constexpr uint32_t no_path = 0xFFFFFFFF;
inline constexpr uint32_t state_shift = 30;
inline constexpr uint32_t kept_bits = 0x3FFFFFFF;
}  // namespace group_entry

// Entry states (group_entry::state_word bits 30-31).
namespace entry_state {
inline constexpr uint32_t out_of_play = 0;
inline constexpr uint32_t in_play = 1;
inline constexpr uint32_t destroyed = 2;
}  // namespace entry_state

inline uint32_t entry_state_of(const uint8_t* rdram, uint32_t entry) {
    return recomp::load_u32(rdram, entry + group_entry::state_word) >> group_entry::state_shift;
}

inline void set_entry_state(uint8_t* rdram, uint32_t entry, uint32_t state) {
    uint32_t kept = recomp::load_u32(rdram, entry + group_entry::state_word) & group_entry::kept_bits;
    recomp::store_u32(rdram, entry + group_entry::state_word, kept | (state & 3) << group_entry::state_shift);
}

// The state routines a type without a routine table gets for rows 5 and 3, and type 9's table
// (8 rows of 5 routine addresses), which kind 14's set-up also reads directly.
inline constexpr uint32_t follow_path_state_routine = 0x80061AA4;
inline constexpr uint32_t idle_state_routine = 0x80061A94;
inline constexpr uint32_t type_9_routine_table = 0x800B0190;
inline constexpr uint32_t routine_table_row_words = 5;

// The kinds' 76-byte model records (game data; the system layer's shared-file loader fills words
// +0x08 and +0x10 of those of kinds 13, 14, 24, 25 and 27).
inline constexpr uint32_t kind_model_records = 0x800AFA18;
namespace kind_model_record {
inline constexpr uint32_t size_of = 76;
inline constexpr uint32_t data_entry = 0x08;   // its KindDataEntry
inline constexpr uint32_t weapon_type = 0x38;  // the weapon type the objects of this record mount
}  // namespace kind_model_record
inline constexpr uint32_t kind_model_record_at(uint32_t index) {
    return kind_model_records + kind_model_record::size_of * index;
}
inline constexpr uint32_t kind_14_model_record = kind_model_record_at(9);

// PlatformState: the 88-byte state block of a kind-14 object (its +0x74), from the game heap.
namespace platform_state {
inline constexpr uint32_t size_of = 88;
inline constexpr uint32_t flags = 0x00;
inline constexpr uint32_t second_weapon = 0x04;  // WeaponObjects
inline constexpr uint32_t third_weapon = 0x08;
inline constexpr uint32_t main_weapon = 0x0C;
inline constexpr uint32_t turret_yaw = 0x10;  // u16 angles and rates from here
inline constexpr uint32_t part_3_yaw = 0x20;
inline constexpr uint32_t part_4_yaw = 0x22;
inline constexpr uint32_t main_elevation = 0x24;
inline constexpr uint32_t first_spin = 0x26;
inline constexpr uint32_t first_spin_rate = 0x28;
inline constexpr uint32_t part_7_elevation = 0x38;
inline constexpr uint32_t second_spin = 0x3A;
inline constexpr uint32_t second_spin_rate = 0x3C;
inline constexpr uint32_t part_9_elevation = 0x4C;
inline constexpr uint32_t locked_turret_yaw = 0x4E;  // u16, kept by the state routines
inline constexpr uint32_t held_elevation = 0x50;     // u16, kept by the state routines
inline constexpr uint32_t part_6_condition = 0x52;   // bytes: 0 attached, 1 flying, 2 landed
inline constexpr uint32_t part_8_condition = 0x53;
inline constexpr uint32_t part_2_condition = 0x54;
inline constexpr uint32_t created_flags = 6;  // bits 1 and 2
// Flag bits: the damage shield, and the fire requests the update carries out.
inline constexpr uint32_t shield = 0x01;
inline constexpr uint32_t third_weapon_request = 0x08;
inline constexpr uint32_t second_weapon_request = 0x10;
inline constexpr uint32_t main_weapon_request = 0x20;
}  // namespace platform_state
// Part conditions (platform_state::part_6_condition and the two after it).
namespace part_condition {
inline constexpr uint8_t attached = 0;
inline constexpr uint8_t flying = 1;
inline constexpr uint8_t landed = 2;
}  // namespace part_condition
// A kind-14 object's words: its PartPose array and its PlatformState.
namespace platform_object {
inline constexpr uint32_t poses = kind_object::type_data;
inline constexpr uint32_t state = kind_object::state_words;
}  // namespace platform_object
// A kind-14 object's PartPose array: 33 entries of 32 bytes.
inline constexpr uint32_t platform_pose_array_size = 1056;
// PartPose: the pose of one model part, relative to its parent part (a root's is in the world).
namespace part_pose {
inline constexpr uint32_t size_of = 32;
inline constexpr uint32_t position = 0x00;   // 3 floats
inline constexpr uint32_t rotation = 0x0C;   // 3 floats: x, y, z; also: angles, part_rotation
inline constexpr uint32_t scale = 0x18;      // float; a child's effective scale is its own over its parent's
inline constexpr uint32_t parent = 0x1C;     // s16 part index; -1 = none (part 0, a part blown off)
inline constexpr uint32_t copied_words = 7;  // position, rotation and scale
inline constexpr int16_t no_parent = -1;
}  // namespace part_pose

// KindDataEntry: 20-byte model records at the start of a kind's data file.
namespace kind_data_entry {
inline constexpr uint32_t size_of = 20;
inline constexpr uint32_t item_count = 0x00;    // u16: n of the two arrays
inline constexpr uint32_t first_array = 0x04;   // n segmented references to records whose +0x04 is one too
inline constexpr uint32_t second_array = 0x08;  // n segmented references
inline constexpr uint32_t pose_count = 0x0C;    // u16: PartPose entries of the template
inline constexpr uint32_t pose_template = 0x10;
}  // namespace kind_data_entry

// The fields of a group unit (an object of the group object list) that the level's rules use.
namespace group_unit {
inline constexpr uint32_t position = 0x0C;  // x, y, z (floats)
inline constexpr uint32_t value = 0x24;     // halfword the rules may set
inline constexpr uint32_t type = 0x38;
inline constexpr uint32_t behaviour = 0x3C;    // the routine of its type's table for its selectors
inline constexpr uint32_t link_record = 0x44;  // its UnitLinkRecord, 0 for none
inline constexpr uint32_t id = 0x68;           // u16
}  // namespace group_unit

// WeaponDescriptor: the cartridge record of a weapon type (word n of weapon_descriptors).
inline constexpr uint32_t weapon_type_count = 22;  // types 0 (no weapon) to 21
namespace weapon_descriptor {
inline constexpr uint32_t category = 0x00;           // s32: 1 selects the full-magazine reload rule
inline constexpr uint32_t model = 0x04;              // drawn at the weapon object, 0 = none
inline constexpr uint32_t fire_type = 0x08;          // index into weapon_fire_routines, 0 = never fires
inline constexpr uint32_t projectile_class = 0x0C;   // index into projectile_classes
inline constexpr uint32_t handling_class = 0x10;     // 0..4: the owner's aiming and holding animations
inline constexpr uint32_t extra_draw = 0x14;         // routine run for a player-held weapon, 0 = none
inline constexpr uint32_t magazine_size = 0x1C;      // s32; the full-magazine rule reads its low halfword
inline constexpr uint32_t magazine_size_low = 0x1E;  // u16
inline constexpr uint32_t cooldown = 0x20;           // clock ticks between two shots
inline constexpr uint32_t fire_intervals = 0x24;     // u32 per shooter class 0..3
inline constexpr uint32_t sway_amplitude = 0x34;     // float
inline constexpr uint32_t flags = 0x38;
inline constexpr uint32_t muzzle_height = 0x40;       // float: above the weapon's origin
inline constexpr uint32_t barrel_length = 0x44;       // float: from the weapon's origin to the muzzle
inline constexpr uint32_t flash_kind = 0x48;          // byte: the muzzle flash's first stage, 0 = none
inline constexpr uint32_t fire_sound = 0x4A;          // u16, 0 = silent
inline constexpr uint32_t noise_radius = 0x4C;        // u16: units within it are alerted, 0 = none
inline constexpr uint32_t target_range = 0x4E;        // u16: 0 = the weapon never follows the owner's target
inline constexpr uint32_t maximum_ammunition = 0x50;  // u16: the most a player's reserve holds
inline constexpr uint32_t initial_ammunition = 0x52;  // u16: a player's reserve when the weapon is given
inline constexpr uint32_t full_magazine_category = 1;
inline constexpr uint32_t loaded_at_creation = 2;  // fire type whose weapons are reloaded when created
inline constexpr uint32_t creation_sound_flag = 0x80000000;
inline constexpr uint32_t looping_sound_flag = 0x1;  // the firing sound is a loop kept alive while firing
}  // namespace weapon_descriptor

// The descriptor of weapon type `type`.
inline uint32_t weapon_descriptor_of(const uint8_t* rdram, uint32_t type) {
    return recomp::load_u32(rdram, weapon_descriptors + 4 * type);
}

// Doubles and floats of the game's data that the weapon drawing and the steering helpers both
// read.
inline constexpr uint32_t angle_to_rotation =
    0x8009AB38;  // double: 16-bit angle units to the draw angles; also: sight_target_lift (added to the target's y by
                 // the object kinds' sight test)
// Type 8's placement: scale, yaw base, pitch offset, yaw offset. Its first float is also the
// turn_arrival_distance of the turn toward a point (func_80069304).
inline constexpr uint32_t sight_placement_floats = 0x8009AB40;

// Three floats of the game's data: the scale the one-model draws of kinds 12, 22 and 23 copy onto
// their stack for every draw.
inline constexpr uint32_t kind_model_scale = 0x8009A690;

// Word per fire type: the address of its fire routine, called through the function lookup.
inline constexpr uint32_t weapon_fire_routines = 0x800B0C38;

// The emitter projectile's word the weapon clears when it is discarded (the projectile class of
// weapons whose shot keeps an emitter projectile, weapon +0x60, is objects
// ordnance_type_number::stream_head).
inline constexpr uint32_t emitter_hold = 0x84;

// WeaponObject: the kind-3 object a unit holds (unit +0x50), 148 bytes.
inline constexpr uint32_t weapon_kind = 3;
namespace weapon_object {
inline constexpr uint32_t position = 0x0C;        // floats x, y, z
inline constexpr uint32_t rotation = 0x18;        // 3 floats: pitch, -yaw, 0, rewritten by every draw
inline constexpr uint32_t previous_clock = 0x24;  // level_clock at the previous update
inline constexpr uint32_t clock = 0x28;           // level_clock at this update
inline constexpr uint32_t aim_yaw = 0x2C;         // u16
inline constexpr uint32_t aim_pitch = 0x2E;       // u16
inline constexpr uint32_t fire_yaw = 0x30;        // u16: the angles the next shot flies along
inline constexpr uint32_t fire_pitch = 0x32;      // u16
inline constexpr uint32_t spin = 0x34;            // u16: advances by spin_per_tick each clock tick
inline constexpr uint32_t weapon_type = 0x38;
inline constexpr uint32_t magazine = 0x3C;    // rounds left
inline constexpr uint32_t cleared_40 = 0x40;  // cleared at creation only
inline constexpr uint32_t charge = 0x44;      // float: the power of a charged throw
inline constexpr uint32_t last_shot = 0x48;   // level_clock of the last shot
inline constexpr uint32_t loop_sound = 0x4C;  // handle of its looping sound, 0 = none
inline constexpr uint32_t flags = 0x50;
inline constexpr uint32_t posture = 0x50;  // byte: the holder's posture (the flags' bits 24-31)
inline constexpr uint32_t discard = 0x58;  // bit 31: the next update frees the object
inline constexpr uint32_t owner = 0x5C;    // for type 17 the object it follows
inline constexpr uint32_t emitter = 0x60;  // emitter projectile of a class-9 weapon, 0 = none
inline constexpr uint32_t side = 0x68;     // given to projectiles and alerts
inline constexpr uint32_t spin_per_tick = 50;
// Flag bits.
inline constexpr uint32_t shot_fired = 0x00100000;
inline constexpr uint32_t reloaded = 0x00200000;
inline constexpr uint32_t trigger_and_posture = 0xFFC00000;  // bits 22-31, cleared at creation
inline constexpr uint32_t trigger_shift = 22;                // bits 22-23: the trigger state
inline constexpr uint32_t trigger_mask = 0x00C00000;
inline constexpr uint32_t steady = 0x01000000;          // posture 0x01: the poses leave the owner alone
inline constexpr uint32_t raised = 0x04000000;          // posture 0x04: raised, ready to fire
inline constexpr uint32_t type_9_enabled = 0x08000000;  // posture 0x08: weapons of type 9 may fire
inline constexpr uint32_t throw_pending = 0x20000000;   // posture 0x20, set in the weapon's copy only
inline constexpr uint32_t discard_request = 0x80000000;
}  // namespace weapon_object

// Trigger states (weapon_object::flags bits 22-23), written by the owner's control code.
namespace trigger {
inline constexpr uint32_t idle = 0;
inline constexpr uint32_t pressed = 1;
inline constexpr uint32_t held = 2;
inline constexpr uint32_t released = 3;
}  // namespace trigger

inline uint32_t trigger_state(const uint8_t* rdram, uint32_t weapon) {
    return (recomp::load_u32(rdram, weapon + weapon_object::flags) >> weapon_object::trigger_shift) & 3;
}

inline void set_trigger_state(uint8_t* rdram, uint32_t weapon, uint32_t state) {
    uint32_t flags = recomp::load_u32(rdram, weapon + weapon_object::flags) & ~weapon_object::trigger_mask;
    recomp::store_u32(rdram, weapon + weapon_object::flags, flags | (state << weapon_object::trigger_shift));
}

}  // namespace generated::groups
