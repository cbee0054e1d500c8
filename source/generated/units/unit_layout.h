#pragma once
// The units' tables and records that other subsystems read: the unit types, the model
// definitions, each slot's animation record and posed skeleton, the animation clip being posed,
// the model viewer's records and the match result.
#include <cstdint>

namespace generated::units {

// Word per unit type: the address of its unit type record.
inline constexpr uint32_t unit_type_table = 0x800AC3C0;
// Word per model definition (a playback description of a clip).
inline constexpr uint32_t model_def_table = 0x800ADC4C;  // also: model_definition_table

// UnitAnimRecord: 236 bytes per unit slot, 32 slots.
inline constexpr uint32_t unit_anim_records = 0x80167190;  // also: animation_records, slot_records
inline constexpr uint32_t unit_anim_record_size = 236;
// UnitBoneBlock: 21 float part matrices (model space) per unit slot, 1,344 bytes each.
inline constexpr uint32_t unit_bone_blocks = 0x8014E678;  // also: bone_blocks
inline constexpr uint32_t unit_bone_block_size = 1344;

// The clip being posed: its six words copied from the clip record, and the skeleton's two.
inline constexpr uint32_t cur_clip_header = 0x8015FCC0;      // key count, length, key frames; also: key_table
inline constexpr uint32_t cur_clip_root_track = 0x801599D8;  // 3 floats per key; also: translation_keys
inline constexpr uint32_t cur_clip_keys = 0x8015FCE8;        // 8 bytes per key and part; also: rotation_keys
inline constexpr uint32_t cur_clip_window = 0x80160998;
inline constexpr uint32_t cur_clip_extra = 0x8015FC60;
inline constexpr uint32_t cur_clip_angle_track = 0x801599DC;
inline constexpr uint32_t skeleton_parents = 0x8015FBF0;       // s32 per part, negative for a root; also: parent_table
inline constexpr uint32_t skeleton_part_offsets = 0x8015968C;  // 3 floats per part; also: part_offsets

// The model viewer's live record and the moving record 0x160 bytes before it.
inline constexpr uint32_t model_viewer_record = 0x800B9990;  // also: viewer_reset_record
inline constexpr uint32_t model_viewer_mover = 0x800B9830;   // also: viewer_record

// The units in play: 45 words, each a unit object, packed from entry 0; the count word follows.
inline constexpr uint32_t active_unit_list = 0x801670A0;
inline constexpr uint32_t active_unit_capacity = 45;
inline constexpr uint32_t active_unit_count = active_unit_list + 4 * active_unit_capacity;

// The fields of a unit object (a kind-2 GameObject) that the HUD's panels read.
namespace unit_object {
inline constexpr uint32_t x = 0x0C;  // floats: world position
inline constexpr uint32_t z = 0x14;
inline constexpr uint32_t flags = 0x38;
inline constexpr uint32_t heading = 0x3C;       // u16, 16-bit angle
inline constexpr uint32_t colour_index = 0x78;  // word
inline constexpr uint32_t on_maps = 0x10000000;  // flag: the unit shows on maps and radars
inline constexpr uint32_t state = 0x34;          // animation state
inline constexpr uint32_t behaviour = 0x54;      // per-frame behaviour routine, 0 for none
inline constexpr uint32_t link_record = 0x5C;    // its UnitLinkRecord, 0 for none
inline constexpr uint32_t target = 0x6C;         // the object it engages, 0 for none
inline constexpr uint32_t team = 0x78;           // word; also: side
inline constexpr uint32_t id = 0x84;             // u16
inline constexpr uint32_t hit_points = 0x8A;     // s16
inline constexpr uint32_t side_byte = 0x8C;      // byte; the level's rules signal a unit through it
inline constexpr uint32_t player_unit = 0x80000000;  // flag: a player controls the unit
inline constexpr uint32_t player_index_shift = 29;   // flag bits 29-30: that player's number
}  // namespace unit_object

// UnitLinkRecord: the behaviour selectors and targets of a unit, a world object or a group unit.
namespace unit_link_record {
inline constexpr uint32_t selectors = 0x00;  // six 4-bit fields at bits 26, 22, 18, 14, 10 and 6
inline constexpr uint32_t target_object = 0x64;
inline constexpr uint32_t remembered_id = 0x68;
inline constexpr uint32_t remembered_kind = 0x6C;
inline constexpr uint32_t patrol_point = 0x70;  // three floats
inline constexpr uint32_t link_flags = 0x9C;    // upper halfword: a trigger to signal on arrival
inline constexpr uint32_t target_visible = 0x0800;
inline constexpr uint32_t alternative_walk = 0x4000;
inline constexpr uint32_t signal_on_arrival = 0x8000;
}  // namespace unit_link_record

// The unit spawn entries of the level (64 bytes, GameState +0x58): bits 30-31 of word +0x38 hold
// the entry's state.
namespace unit_placement {
inline constexpr uint32_t id = 0x04;
inline constexpr uint32_t state_word = 0x38;
}  // namespace unit_placement

// The unit state routine a player's unit runs (state 6).
inline constexpr uint32_t player_unit_routine = 0x80058C10;

// Signed byte: the player who won the match, -1 while nobody has.
inline constexpr uint32_t match_winner = 0x80168F10;

}  // namespace generated::units
