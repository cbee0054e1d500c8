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
}  // namespace unit_object

// Signed byte: the player who won the match, -1 while nobody has.
inline constexpr uint32_t match_winner = 0x80168F10;

}  // namespace generated::units
