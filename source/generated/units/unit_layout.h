#pragma once
// The units' records and tables: the unit object (a kind-2 GameObject), the pool of 32
// UnitAnimRecords with their posed skeletons, the 80 UnitLinkRecords, the list of units in play,
// the level's unit placements, the player control record, the cartridge tables of unit types,
// model and animation definitions, behaviour routines and commands, the animation clip being
// posed, the model viewer's records and the match result.
#include <cstdint>
#include <optional>

#include "recomp/memory.h"

namespace generated::units {

// Word per unit type: the address of its unit type record.
inline constexpr uint32_t unit_type_table = 0x800AC3C0;
namespace unit_type {
inline constexpr uint32_t unit_class = 0x04;   // s32 0..10: loaded unit model and detail record
inline constexpr uint32_t body_size = 0x08;    // float: scales box, draw height and model
inline constexpr uint32_t sight_range = 0x0C;  // u16
inline constexpr uint32_t hit_points = 0x0E;   // s16 per skill setting 0..2
}  // namespace unit_type

// Word per model definition (a playback description of a clip).
inline constexpr uint32_t model_def_table = 0x800ADC4C;  // also: model_definition_table
namespace model_def {
inline constexpr uint32_t forward_speed = 0x00;   // float
inline constexpr uint32_t vertical_speed = 0x04;  // float
inline constexpr uint32_t rate = 0x0A;            // u16 playback rate
inline constexpr uint32_t play_mode = 0x0C;
inline constexpr uint32_t clip = 0x10;
inline constexpr uint32_t play_flags = 0x14;  // u16
// Play flags.
inline constexpr uint32_t end_root_motion = 0x0004;          // the clip's end reports the cycle's root motion
inline constexpr uint32_t hold_at_end = 0x0008;              // also: the end chains without a height correction
inline constexpr uint32_t chain_height_correction = 0x0010;  // the clip's end corrects the unit's height
inline constexpr uint32_t root_motion_moves = 0x0020;        // the unit walks with the root motion
inline constexpr uint32_t root_from_first_key = 0x0080;      // root motion relative to key 0
inline constexpr uint32_t no_gravity_in_window = 0x0100;     // no falling while the clip's window is open
inline constexpr uint32_t still_pose = 0x0200;               // the clip time stays 0
inline constexpr uint32_t scale_root_in_window = 0x0800;     // the root height is scaled while the window is open
inline constexpr uint32_t no_ground_lift = 0x1000;           // no centre-segment query, no lift onto the ground
// Play modes.
inline constexpr int32_t backward = 0;
inline constexpr int32_t forward_with_end = 1;    // any other mode plays forward without end rules
inline constexpr uint32_t next_animation = 0x18;  // animation id that follows the clip
}  // namespace model_def

// Word per clip index: the address of its AnimClip, six words (header, root track, rotation
// keys, window, extra record, angle track).
inline constexpr uint32_t anim_clip_table = 0x801CD7F4;  // also: pose_set_table
namespace anim_clip {
inline constexpr uint32_t extra = 0x10;  // the clip's extra record, 0 = none
}  // namespace anim_clip
// The clip header.
namespace clip_header {
inline constexpr uint32_t key_count = 0x00;
inline constexpr uint32_t duration = 0x04;  // key-time units
inline constexpr uint32_t has_angle_track = 0x0C;
inline constexpr uint32_t key_times = 0x10;  // s32 per key, ascending
}  // namespace clip_header
// The root track: per key the root's model x, y and z (floats).
inline constexpr uint32_t root_key_size = 12;
inline constexpr uint32_t root_key_z = 8;

// Word per animation id: the address of its animation definition.
inline constexpr uint32_t anim_def_table = 0x800AF11C;
namespace anim_def {
inline constexpr uint32_t unit_state = 0x00;
inline constexpr uint32_t command_row = 0x04;
inline constexpr uint32_t model_override = 0x08;  // nonzero: its low halfword is the model id
inline constexpr uint32_t flags = 0x0C;
inline constexpr uint32_t posture = 0x13;       // byte
inline constexpr uint32_t hit_reaction = 0x14;  // animation id, 0 = none
// Flags.
inline constexpr uint32_t suspends_behaviour = 0x2;  // the unit's behaviour routine does not run
inline constexpr uint32_t no_ground_commit = 0x4;
inline constexpr uint32_t keeps_drawn_ground = 0x8;  // while drawn, keep the last step's ground (with the switch below)
}  // namespace anim_def
// Word (game data): nonzero lets animations with anim_def::keeps_drawn_ground skip the ground commit.
inline constexpr uint32_t keep_ground_switch = 0x800AF3A4;

// Rows of five words, each a per-frame behaviour routine of computer-steered units.
inline constexpr uint32_t unit_kind_params = 0x800AF528;
inline constexpr uint32_t unit_kind_row_size = 20;
// Rows of 13 words, each a command handler of player-steered units; the row is the animation's
// command row, the column the player's command code.
inline constexpr uint32_t unit_command_table = 0x800ABE40;
inline constexpr uint32_t unit_command_row_size = 52;

// UnitAnimRecord: 236 bytes per unit slot, 32 slots.
inline constexpr uint32_t unit_anim_records = 0x80167190;  // also: animation_records, slot_records
inline constexpr uint32_t unit_anim_record_size = 236;
inline constexpr uint32_t unit_anim_record_count = 32;
// Units search only the first 30 slots; slots 30 and 31 stay free for the scene actors.
inline constexpr uint32_t unit_slot_count = 30;
namespace anim_record {
inline constexpr uint32_t model_id = 0x00;  // u16: index into model_def_table
inline constexpr uint32_t rate = 0x02;      // u16; also: the scene's part limit
inline constexpr uint32_t clip_time = 0x04;
inline constexpr uint32_t root_x = 0x08;       // floats: the root motion of the last pose
inline constexpr uint32_t root_height = 0x0C;  // added to the unit's height for its box and drawing
inline constexpr uint32_t root_z = 0x10;
inline constexpr uint32_t bind_position = 0x14;   // 3 floats
inline constexpr uint32_t start_position = 0x20;  // 3 floats
inline constexpr uint32_t box = 0x2C;             // minimum x, y, z, then maximum x, y, z
inline constexpr uint32_t box_min_x = box;
inline constexpr uint32_t box_min_y = box + 4;
inline constexpr uint32_t box_min_z = box + 8;
inline constexpr uint32_t box_max_x = box + 12;
inline constexpr uint32_t box_max_y = box + 16;
inline constexpr uint32_t box_max_z = box + 20;
inline constexpr uint32_t box_size = 24;
// The movement state: the box at the end of the previous movement step, the last good
// position, the position at the end of the last accepted step, and the ground of the previous
// step (height and normal).
inline constexpr uint32_t previous_box = 0x44;
inline constexpr uint32_t last_good_position = 0x5C;  // 3 floats
inline constexpr uint32_t step_position = 0x68;       // 3 floats
inline constexpr uint32_t step_y = step_position + 4;
inline constexpr uint32_t previous_ground_height = 0x74;  // float
inline constexpr uint32_t previous_ground_normal = 0x78;  // 3 floats
inline constexpr uint32_t previous_min_y = 0x84;          // float: the box's minimum y before the last update
inline constexpr uint32_t aim_part = 0x88;
inline constexpr uint32_t aim_angle = 0x90;       // float
inline constexpr uint32_t rebind_cleared = 0x98;  // word set to 0 by a rebind
inline constexpr uint32_t pose_angles = 0xA8;     // 3 halfwords: the angle output of the pose
inline constexpr uint32_t ground_normal = 0xB0;   // 3 floats; also: record_ground_b0
inline constexpr uint32_t ground_surface = 0xBC;
inline constexpr uint32_t ground_height = 0xC0;  // float
// 3 floats: the ground normal used for moving; also: record_ground_normal
inline constexpr uint32_t moving_normal = 0xC4;
inline constexpr uint32_t burn_timer = 0xDC;  // s16
inline constexpr uint32_t created = 0xE0;     // level_clock at creation
inline constexpr uint32_t key_index = 0xE4;   // byte; also: walk phase
inline constexpr uint32_t flags = 0xE8;
inline constexpr uint32_t visible = 0x80000000;
inline constexpr uint32_t in_window = 0x40000000;  // the clip position lies in the clip's window
inline constexpr uint32_t in_use = 0x20000000;
// Bit 24: the unit stands in a surface of kind 1 and is not lifted onto the ground; the
// player's camera does not follow it then. Also: record_grounded, record_camera_stays.
inline constexpr uint32_t camera_stays = 0x01000000;
inline constexpr uint32_t movement_ready = 0x10000000;  // the movement state is initialised
inline constexpr uint32_t ground_known = 0x08000000;    // the ground fields are valid
inline constexpr uint32_t ceiling_pushed = 0x00800000;  // a ceiling pushed the unit down this step
}  // namespace anim_record

// UnitBoneBlock: 21 float part matrices (model space) per unit slot, 1,344 bytes each.
inline constexpr uint32_t unit_bone_blocks = 0x8014E678;  // also: bone_blocks
inline constexpr uint32_t skeleton_part_count = 21;
inline constexpr uint32_t unit_bone_block_size = 64 * skeleton_part_count;
namespace part_matrix {
inline constexpr uint32_t size = 64;
inline constexpr uint32_t translation_x = 0x30;  // the translation row: model x, y, z
inline constexpr uint32_t translation_y = 0x34;
inline constexpr uint32_t translation_z = 0x38;  // model z: the part's height
}  // namespace part_matrix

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
namespace model_viewer {
inline constexpr uint32_t position = 0x00;  // floats x, y, z
inline constexpr uint32_t x = position;
inline constexpr uint32_t y = position + 4;
inline constexpr uint32_t z = position + 8;
inline constexpr uint32_t angles = 0x0C;        // floats: the three view angles
inline constexpr uint32_t pitch = angles;       // turned by the stick's y axis
inline constexpr uint32_t free_turn = 0x10;     // turned by the stick's x axis in the free mode
inline constexpr uint32_t clip_turn = 0x14;     // turned by the stick's x axis in the clip mode
inline constexpr uint32_t setting_18 = 0x18;    // s32, only initialised here
inline constexpr uint32_t toggle = 0x1C;        // 0 or 1, flipped by Z with L or R held
inline constexpr uint32_t frame_index = 0x20;   // 0 .. 7
inline constexpr uint32_t countdown = 0x24;     // frames until the next frame index
inline constexpr uint32_t frame_length = 0x28;  // frames per frame index
inline constexpr uint32_t setting_2c = 0x2C;    // s32, only initialised here
inline constexpr uint32_t setting_34 = 0x34;    // s32, only initialised here
inline constexpr uint32_t part = 0x3C;          // selected part, -1 (none) .. 21
inline constexpr uint32_t clip = 0x40;          // clip index 0 .. 218
inline constexpr uint32_t setting_44 = 0x44;    // s32, only initialised here
inline constexpr uint32_t rate = 0x48;          // float: the clip's playback rate
inline constexpr uint32_t clip_time = 0x4C;     // u32, advanced by the posing code
inline constexpr uint32_t setting_50 = 0x50;    // s32, only initialised here
inline constexpr uint32_t setting_54 = 0x54;    // u16, only initialised here
}  // namespace model_viewer
// The viewer's mode word (in the world record at 0x80141430): 1 the clip mode, 0 the free mode.
inline constexpr uint32_t model_viewer_mode = 0x80141C98;  // also: model_viewer_flag

// The unit classes (unit_type::unit_class): each has a model file, loaded once per level into
// its word of level_unit_models, and a detail record of the unit drawing.
inline constexpr uint32_t unit_class_count = 11;
inline constexpr uint32_t level_unit_models = 0x80167160;
// The unit model files (game data): one 12-byte record per unit class.
inline constexpr uint32_t unit_model_files = 0x800AC3F0;  // also: mp_model_table
namespace unit_model_file {
inline constexpr uint32_t name = 0x00;              // address of the file name
inline constexpr uint32_t loader_parameter = 0x04;  // u16: the number of MeshList records; also: mesh_lists
// u16, nonzero: takes class 0's shared entries; also: shares_first_model
inline constexpr uint32_t shares_class_0 = 0x06;
inline constexpr uint32_t size = 12;
}  // namespace unit_model_file

// The team colour tables (game data): four tables of four RGBA words, indexed by a colour entry
// (a unit's colour_index halfword), one table per draw colour word.
inline constexpr uint32_t team_colour_tables = 0x800AC2A0;
inline constexpr uint32_t team_colour_table_size = 16;
inline constexpr uint32_t team_colour_table_count = 4;

// The floor triangle (three vertices, nine floats) the world height query (func_80054444) writes
// the floor it found into, for the callers that keep no triangle of their own.
inline constexpr uint32_t shared_ground_triangle = 0x80167120;

// The units in play: 45 words, each a unit object, packed from entry 0; the count word follows.
inline constexpr uint32_t active_unit_list = 0x801670A0;
inline constexpr uint32_t active_unit_capacity = 45;
inline constexpr uint32_t active_unit_count = active_unit_list + 4 * active_unit_capacity;
// The ground normal under the player's unit (3 floats), just before the count.
inline constexpr uint32_t player_ground_normal = active_unit_count - 12;

// The unit object: a kind-2 GameObject (the pool's header is the object pool's).
namespace unit_object {
inline constexpr uint32_t position = 0x0C;  // floats x, y (height), z
inline constexpr uint32_t x = position;
inline constexpr uint32_t y = position + 4;
inline constexpr uint32_t z = position + 8;
inline constexpr uint32_t angles = 0x18;               // 3 floats: pitch-like draw angle, heading, roll-like draw angle
inline constexpr uint32_t heading_float = angles + 4;  // the heading halfword times a constant
inline constexpr uint32_t type = 0x24;                 // index into unit_type_table
inline constexpr uint32_t previous_clock = 0x28;       // level_clock at the previous update
inline constexpr uint32_t clock = 0x2C;                // level_clock at this update
inline constexpr uint32_t animation = 0x30;            // index into anim_def_table
inline constexpr uint32_t state = 0x34;
inline constexpr uint32_t flags = 0x38;
inline constexpr uint32_t posture = 0x3A;         // byte
inline constexpr uint32_t heading = 0x3C;         // u16, 16-bit angle
inline constexpr uint32_t pitch = 0x3E;           // u16; also: heading turn
inline constexpr uint32_t turn_rate = 0x40;       // u16
inline constexpr uint32_t forward_speed = 0x44;   // float
inline constexpr uint32_t vertical_speed = 0x48;  // float; also: slide_speed
// Flag bits: 0 and 1 are cleared by every animation change; bit 22 keeps the vertical speed
// across one.
inline constexpr uint32_t animation_change_bits = 0x00000003;
inline constexpr uint32_t keeps_vertical_speed = 0x00400000;  // also: sliding
inline constexpr uint32_t weapon_type = 0x4C;
inline constexpr uint32_t weapon_object = 0x50;  // the held WeaponObject, or 0
inline constexpr uint32_t behaviour = 0x54;      // routine address, 0 = none
inline constexpr uint32_t body_timer = 0x58;
inline constexpr uint32_t link = 0x5C;           // UnitLinkRecord, or 0 when none was free
inline constexpr uint32_t target_record = 0x60;  // 20 bytes
inline constexpr uint32_t damage_kind = 0x74;    // byte
inline constexpr uint32_t burn_credit = 0x75;    // byte: player index credited with a burn kill
inline constexpr uint32_t hit_direction = 0x76;  // u16
// word: the team word (markers and zones compare it as their owner id), its low halfword the
// colour entry; also: unit_owner_id
inline constexpr uint32_t colour_index = 0x78;
inline constexpr uint32_t path = 0x7C;
inline constexpr uint32_t player_flags = 0x80;          // 4 bytes, one per player
inline constexpr uint32_t id = 0x84;                    // u16
inline constexpr uint32_t owned_weapons = 0x86;         // u16 mask
inline constexpr uint32_t slot = 0x88;                  // byte: its UnitAnimRecord and UnitBoneBlock
inline constexpr uint32_t waypoint = 0x89;              // byte
inline constexpr uint32_t hit_points = 0x8A;            // s16
inline constexpr uint32_t side = 0x8C;                  // byte
inline constexpr uint32_t player_steered = 0x80000000;  // flag: a player controls the unit; also: player_unit
inline constexpr uint32_t player_index_shift = 29;      // flag bits 29-30: that player's number
inline constexpr uint32_t player_index_bits = 0x60000000;
// flag: active; the unit shows on maps and radars and can be hit; also: hittable
inline constexpr uint32_t on_maps = 0x10000000;
inline constexpr uint32_t on_ground = 0x00800000;      // flag: set and cleared by the movement step
inline constexpr uint32_t pushed_back = 0x00400000;    // flag: a floor-like contact put the unit back
inline constexpr uint32_t ground_bit_16 = 0x00010000;  // flag: cleared with on_ground when airborne
inline constexpr uint32_t hit_request = 0x08000000;    // flag: set by damage code
inline constexpr uint32_t hit_taken = 0x04000000;      // flag: the reaction to the request ran
// flag: a player unit's reaction started the cooldown (the player's effect timer); also: effect
inline constexpr uint32_t hit_cooldown_started = 0x02000000;
inline constexpr uint32_t burning = 0x00200000;
inline constexpr uint32_t ignite_request = 0x00100000;
}  // namespace unit_object

// The UnitAnimRecord of a unit, by its slot byte.
inline uint32_t anim_record_of(const uint8_t* rdram, uint32_t unit) {
    return unit_anim_records + unit_anim_record_size * recomp::load_u8(rdram, unit + unit_object::slot);
}

// Animation ids whose box the box-and-heights routine lays out apart.
inline constexpr uint32_t lying_animation = 105;
inline constexpr uint32_t second_lying_animation = 131;
inline constexpr uint32_t crouching_animation = 85;

// The unit's TargetRecord (also kept by the object kinds that aim): 20 bytes.
namespace target_record {
inline constexpr uint32_t distance = 0x00;   // float
inline constexpr uint32_t bearing = 0x04;    // u16
inline constexpr uint32_t elevation = 0x06;  // u16
inline constexpr uint32_t last_seen = 0x08;  // level_clock
inline constexpr uint32_t target = 0x0C;
inline constexpr uint32_t seen_x = 0x10;  // s16
inline constexpr uint32_t seen_z = 0x12;  // s16
inline constexpr uint32_t size = 20;
}  // namespace target_record

// UnitLinkRecord: 160-byte records, 80 of them, shared by units, world objects and group units.
namespace link_record {
inline constexpr uint32_t table = 0x801609A8;
inline constexpr uint32_t size = 160;
inline constexpr uint32_t count = 80;
inline constexpr uint32_t routine_bits = 0x00;  // bits 26..29 category, 22..25 variant
inline constexpr uint32_t mode_column = 0x04;   // bits 28..31
inline constexpr uint32_t path_node = 0x08;
inline constexpr uint32_t ground_surface = 0x0C;
inline constexpr uint32_t blocked_by = 0x10;
inline constexpr uint32_t ground_height = 0x14;  // float
inline constexpr uint32_t fall_height = 0x18;    // float
inline constexpr uint32_t points = 0x1C;         // six 3-float points of the behaviour code
// The fourth point: also the triangle the sight tests' triangle query tries first.
inline constexpr uint32_t sight_triangle = points + 36;
inline constexpr uint32_t target = 0x64;     // resolved record
inline constexpr uint32_t reference = 0x68;  // the entry's id, looked up by its type
inline constexpr uint32_t reference_type = 0x6C;
inline constexpr uint32_t patrol_point = 0x70;  // also: link_ledge_point, the ledge a climb found
inline constexpr uint32_t detour_point = 0x7C;
inline constexpr uint32_t noticed_point = 0x88;
inline constexpr uint32_t countdown = 0x94;
inline constexpr uint32_t notice_timer = 0x98;
inline constexpr uint32_t flags = 0x9C;  // 0x400 in use
inline constexpr uint32_t path_byte = 0x9F;
inline constexpr uint32_t in_use = 0x400;
inline constexpr uint32_t target_visible = 0x0800;
inline constexpr uint32_t alternative_walk = 0x4000;
inline constexpr uint32_t signal_on_arrival = 0x8000;  // the upper halfword names a trigger to signal
}  // namespace link_record

// The unit's link record; none when its creation found every record taken (+0x5C is 0), which
// every user skips.
inline std::optional<uint32_t> link_record_of(const uint8_t* rdram, uint32_t unit) {
    uint32_t link = recomp::load_u32(rdram, unit + unit_object::link);
    return link != 0 ? std::optional<uint32_t>(link) : std::nullopt;
}

// UnitPlacement: 64-byte entries of the level's unit placement table (system::unit_entry_table),
// ending at an entry whose first word is 0.
namespace placement {
inline constexpr uint32_t size = 64;
inline constexpr uint32_t type = 0x00;  // nonzero in every entry of the table
inline constexpr uint32_t id = 0x04;    // key of the placement search
inline constexpr uint32_t id_halfword = 0x06;
inline constexpr uint32_t group_key = 0x08;
inline constexpr uint32_t position = 0x0C;  // 3 floats
inline constexpr uint32_t heading = 0x18;   // u16
inline constexpr uint32_t team = 0x1C;
inline constexpr uint32_t weapon_type = 0x20;
inline constexpr uint32_t owned_weapons = 0x26;  // u16
inline constexpr uint32_t posture = 0x28;
inline constexpr uint32_t path_index = 0x2C;  // -1 = no path
inline constexpr uint32_t kind_row = 0x30;
inline constexpr uint32_t kind_column = 0x34;
inline constexpr uint32_t state = 0x38;  // bits 30..31
}  // namespace placement

// The unit state routine a player's unit runs (state 6).
inline constexpr uint32_t player_unit_routine = 0x80058C10;

// PlayerControlRecord: 48 bytes per player at system::controller_frame_inputs, filled from the
// player's controller each frame.
namespace player_control {
inline constexpr uint32_t size = 48;
inline constexpr uint32_t buttons = 0x00;  // halfword, newly pressed
inline constexpr uint32_t released_buttons = 0x02;
inline constexpr uint32_t held_buttons = 0x04;
inline constexpr uint32_t pressed = 0x06;    // action bits newly pressed
inline constexpr uint32_t released = 0x08;   // action bits released
inline constexpr uint32_t held = 0x0A;       // action bits held
inline constexpr uint32_t look_rate = 0x10;  // float: the first-person look rate
inline constexpr uint32_t stick_x = 0x14;
inline constexpr uint32_t stick_y = 0x18;
inline constexpr uint32_t magnitude = 0x1C;
inline constexpr uint32_t action = 0x20;        // word: the command code
inline constexpr uint32_t player_index = 0x24;  // word: the controller port
inline constexpr uint32_t controller = 0x26;    // its low halfword
inline constexpr uint32_t idle_time = 0x28;
inline constexpr uint32_t stick_angle = 0x2C;           // halfword
inline constexpr uint32_t previous_stick_angle = 0x2E;  // halfword
}  // namespace player_control

// Signed byte: the player who won the match, -1 while nobody has.
inline constexpr uint32_t match_winner = 0x80168F10;
// Signed byte: the score that wins a multi-player match, set by the play set-up.
inline constexpr uint32_t match_score_limit = 0x80168F11;  // also: level_difficulty

}  // namespace generated::units
