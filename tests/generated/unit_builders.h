#pragma once
// Synthetic units and the records around them, written at their console addresses as the game
// lays them out: unit objects with their UnitAnimRecord and posed parts, link records, the list
// of units in play, unit placements, unit type records, model and animation definitions, and
// the KindObjects and ObjectTypeDescs of the object kinds. A preset gives every cartridge
// constant the unit records' routines read a distinct value, so a read of the wrong address
// shows in the result.
#include <cstdint>
#include <vector>

#include "call_log.h"

namespace generated_test::units {

// The cartridge constants, as the preset writes them.
struct UnitConstants {
    float lying_half_x = 0.75f;                        // 0x8009A050
    float lying_half_z = 0.625f;                       // 0x8009A054
    float crouching_half_width = 0.875f;               // 0x8009A058
    float crouching_head_room = 0.375f;                // 0x8009A05C
    float standing_half_width = 0.5f;                  // 0x8009A060
    float standing_head_room = 0.25f;                  // 0x8009A064
    double heading_to_float = 9.5873799242852573e-05;  // 0x8009A068: 2π / 65536
    float lowest_vertical_speed = -11.5f;              // 0x800AF3A0
    uint32_t keep_ground_flag = 0x51;                  // 0x800AF3A4
    float root_height_scale = 1.125f;                  // 0x800AC2E0
    int32_t deflection_threshold = 37;                 // 0x8009BC20
    float first_player_body_size = 1.0625f;            // 0x8009987C
    float second_player_body_size = 0.9375f;           // 0x80099880
};
inline constexpr UnitConstants unit_constants{};
void preset_unit_constants(uint8_t* rdram);

struct SyntheticUnit {
    uint32_t address = 0;
    uint32_t slot = 0;
    int32_t type = 0;
    float position[3] = {};
    uint16_t heading = 0;
    int32_t animation = 6;
    uint32_t flags = 0;
    uint32_t link = 0;
    uint16_t id = 0;
    int16_t hit_points = 100;
};
// Writes the unit object (kind 2) and marks its slot's record in use.
void write_unit(uint8_t* rdram, const SyntheticUnit& unit);

uint32_t anim_record(uint32_t slot);
uint32_t link_record(uint32_t index);
// The part's translation row in the slot's bone block (model x, y, z).
void pose_part(uint8_t* rdram, uint32_t slot, uint32_t part, float x, float y, float z);

// Takes unit slot 31; from then on `log` notes "unit slots freed" in its place among the calls
// each time the slot pool's reset frees it (and takes it again for the next reset).
void watch_unit_slot_reset(CallLog& log, uint8_t* rdram);

// From now on `log` notes "movement started <record>" (the record's address in hexadecimal) in
// its place among the calls each time a unit's movement state is started in one of the 32
// records (the start sets the record's flag bit 28, which the note clears again).
void watch_movement_start(CallLog& log, uint8_t* rdram);

// The cartridge data an animation change reads, for tests whose units go through the setter,
// bind or rebind without a clip of their own: animation `ids` with one definition of state
// `state`, no model override and posture 0; model definition 0 at rate 0 (a pose changes nothing) playing an
// empty clip 0 unless anim_clip_table has one; unit type 0 of body size 1 unless
// unit_type_table has one. At `base`, 0x500 bytes.
void plant_animations(uint8_t* rdram, uint32_t base, const std::vector<uint32_t>& ids, int32_t state);

// From now on `log` notes "rebind(<unit>,<animation>,<behaviour routine>)" in its place among the
// calls each time one of `units` is rebound (func_80056C58 clears its record's word +0x98,
// which the watch keeps marked).
void watch_rebinds(CallLog& log, uint8_t* rdram, const std::vector<uint32_t>& units);

// Fills active_unit_list with `units` (and its count).
void list_active_units(uint8_t* rdram, const std::vector<uint32_t>& units);

struct SyntheticPlacement {
    int32_t type = 1;  // nonzero: a 0 ends the table
    uint32_t id = 0;
    float position[3] = {};
    uint16_t heading = 0;
    uint32_t team = 0;
    int32_t weapon_type = 0;
    int32_t posture = 0;
    int32_t path_index = -1;
    uint32_t state = 0;
};
// Writes the placements from `table` on and the entry of 0 that ends them.
void write_placements(uint8_t* rdram, uint32_t table, const std::vector<SyntheticPlacement>& placements);

struct SyntheticUnitType {
    int32_t unit_class = 0;
    float body_size = 1.0f;
    uint16_t sight_range = 0;
    int16_t hit_points[3] = {};
};
// Writes the type record at `record` and makes it entry `index` of unit_type_table.
void write_unit_type(uint8_t* rdram, uint32_t index, uint32_t record, const SyntheticUnitType& type);
// Entry `index` of model_def_table and anim_def_table.
void write_model_def(uint8_t* rdram, uint32_t index, uint32_t definition);
void write_anim_def(uint8_t* rdram, uint32_t index, uint32_t definition, int32_t unit_state);

// A level whose ground the world height query (func_80054444) finds nowhere: one world cell
// without triangles (its empty display list and the cell table at `at`, 0x100 bytes), so that
// every query gives the level's default height, here `height` on every level, and the normal
// (0, `normal_y`, 0).
void plant_level_without_floor(uint8_t* rdram, uint32_t at, float height, float normal_y = 1.0f);
// Only the default ground of the height query: `height` on every level, normal (0, `normal_y`, 0).
void set_default_ground(uint8_t* rdram, float height, float normal_y = 1.0f);

struct SyntheticObjectType {
    int32_t kind = 10;
    uint32_t near_mesh = 0;
    float near_distance = 0.0f;
    uint32_t far_mesh = 0;
    float far_distance = 0.0f;
    uint32_t wreck_mesh = 0;
    float speed = 0.0f;
    uint16_t turn_step = 0;
    uint16_t max_hit_points = 0;
};
// Writes the ObjectTypeDesc at `descriptor` and makes it entry `type` of object_type_table.
void write_object_type(uint8_t* rdram, uint32_t type, uint32_t descriptor, const SyntheticObjectType& type_desc);

struct SyntheticKindObject {
    uint32_t address = 0;
    uint32_t kind = 10;
    uint32_t type = 0;
    float position[3] = {};
    uint16_t heading = 0;
    int16_t hit_points = 1;
    uint32_t link = 0;
};
void write_kind_object(uint8_t* rdram, const SyntheticKindObject& object);

}  // namespace generated_test::units
