/*
 * Builds small pieces of game state directly in emulated console memory so that tests can run unit
 * code against them. The write and plant helpers fill records at addresses the caller picks and,
 * where a table points to such records, store the pointer there too. The watch helpers put a known
 * value into memory, then register a callback with the call log that reports when the value has
 * changed and puts it back. Memory is the only state they share, so units and their slots should
 * be set up before a watcher that depends on them.
 */
#include "unit_builders.h"

#include "groups/group_layout.h"
#include "objects/object_layout.h"
#include "recomp/memory.h"
#include "support/geometry_lists.h"
#include "units/unit_layout.h"

namespace generated_test::units {

using namespace generated::units;
using namespace recomp;
namespace groups = generated::groups;

// Writes the shared constants to the fixed addresses listed here. heading_to_float is the one
// 64-bit value: it fills 0x8009A068 to 0x8009A06F, so nothing else may be placed in its second
// word.
void preset_unit_constants(uint8_t* rdram) {
    const UnitConstants& c = unit_constants;
    store_f32(rdram, 0x8009A050, c.lying_half_x);
    store_f32(rdram, 0x8009A054, c.lying_half_z);
    store_f32(rdram, 0x8009A058, c.crouching_half_width);
    store_f32(rdram, 0x8009A05C, c.crouching_head_room);
    store_f32(rdram, 0x8009A060, c.standing_half_width);
    store_f32(rdram, 0x8009A064, c.standing_head_room);
    store_f64(rdram, 0x8009A068, c.heading_to_float);
    store_f32(rdram, 0x800AF3A0, c.lowest_vertical_speed);
    store_u32(rdram, 0x800AF3A4, c.keep_ground_flag);
    store_f32(rdram, 0x800AC2E0, c.root_height_scale);
    store_u32(rdram, 0x8009BC20, static_cast<uint32_t>(c.deflection_threshold));
    store_f32(rdram, 0x8009987C, c.first_player_body_size);
    store_f32(rdram, 0x80099880, c.second_player_body_size);
}

uint32_t anim_record(uint32_t slot) {
    return unit_anim_records + unit_anim_record_size * slot;
}
// Inside the body, the name before :: is looked up among namespaces and types only, so
// link_record::table still resolves although this function has the same name.
uint32_t link_record(uint32_t index) {
    return link_record::table + link_record::size * index;
}

// Fills only the listed fields; other bytes of the object keep what they held. The slot must be
// below unit_anim_record_count, since it is used unchecked to index the animation records.
void write_unit(uint8_t* rdram, const SyntheticUnit& unit) {
    uint32_t u = unit.address;
    store_u32(rdram, u + generated::objects::game_object::kind, 2);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, u + unit_object::position + 4 * axis, unit.position[axis]);
    }
    store_u32(rdram, u + unit_object::type, static_cast<uint32_t>(unit.type));
    store_u32(rdram, u + unit_object::animation, static_cast<uint32_t>(unit.animation));
    store_u32(rdram, u + unit_object::flags, unit.flags);
    store_u16(rdram, u + unit_object::heading, unit.heading);
    store_u32(rdram, u + unit_object::link, unit.link);
    store_u16(rdram, u + unit_object::id, unit.id);
    store_u8(rdram, u + unit_object::slot, static_cast<uint8_t>(unit.slot));
    // The cast keeps the low 16 bits, so a negative value such as -1 is stored as 0xFFFF.
    store_u16(rdram, u + unit_object::hit_points, static_cast<uint16_t>(unit.hit_points));
    uint32_t flags = anim_record(unit.slot) + anim_record::flags;
    // The bit is ORed in so that other flags already set on the slot's record survive.
    store_u32(rdram, flags, load_u32(rdram, flags) | anim_record::in_use);
}

// Sets only the translation of one part's matrix; the rotation part stays as it was. Part 3 of
// slot 2 is found at unit_bone_blocks + 2 * unit_bone_block_size + 3 * part_matrix::size.
void pose_part(uint8_t* rdram, uint32_t slot, uint32_t part, float x, float y, float z) {
    uint32_t matrix = unit_bone_blocks + unit_bone_block_size * slot + part_matrix::size * part;
    store_f32(rdram, matrix + part_matrix::translation_x, x);
    store_f32(rdram, matrix + part_matrix::translation_y, y);
    store_f32(rdram, matrix + part_matrix::translation_z, z);
}

// Uses the last animation record as a sentinel: its in_use bit is set here, and finding it clear
// means the slots were reset. The store replaces the whole flags word, and the last slot looks
// occupied from then on, so tests should not count on it being free.
void watch_unit_slot_reset(CallLog& log, uint8_t* rdram) {
    const uint32_t flags = anim_record(unit_anim_record_count - 1) + anim_record::flags;
    store_u32(rdram, flags, anim_record::in_use);
    log.watch([rdram, flags](std::vector<std::string>& lines) {
        if ((load_u32(rdram, flags) & anim_record::in_use) == 0) {
            lines.push_back("unit slots freed");
            // Arms the sentinel again so that a later reset is reported too. Several resets
            // between two runs of the callback give a single line.
            store_u32(rdram, flags, anim_record::in_use);
        }
    });
}

void watch_movement_start(CallLog& log, uint8_t* rdram) {
    for (uint32_t slot = 0; slot < unit_anim_record_count; ++slot) {
        uint32_t flags = anim_record(slot) + anim_record::flags;
        // Old movement_ready bits are dropped first, otherwise the callback would report movements
        // that began before the watch.
        store_u32(rdram, flags, load_u32(rdram, flags) & ~anim_record::movement_ready);
    }
    log.watch([rdram](std::vector<std::string>& lines) {
        // Lines come out in slot order, not in the order the movements started.
        for (uint32_t slot = 0; slot < unit_anim_record_count; ++slot) {
            uint32_t flags = anim_record(slot) + anim_record::flags;
            if ((load_u32(rdram, flags) & anim_record::movement_ready) != 0) {
                lines.push_back("movement started " + hex(anim_record(slot)));
                store_u32(rdram, flags, load_u32(rdram, flags) & ~anim_record::movement_ready);
            }
        }
    });
}

// Lays out one block from base: the definition at +0, the model at +0x400, the clip at +0x440 and
// the unit type at +0x480. With base 0x80300000 the clip sits at 0x80300440. The caller must keep
// this whole range free.
void plant_animations(uint8_t* rdram, uint32_t base, const std::vector<uint32_t>& ids, int32_t state) {
    constexpr uint32_t anim_clip_table = 0x801CD7F4;
    const uint32_t model = base + 0x400, clip = base + 0x440, type = base + 0x480;
    const uint32_t definition = base;  // shared by every id
    // Must come before the loop, because write_anim_def stores the state inside this record and a
    // later fill would erase it.
    fill_console(rdram, definition, 0, 0x20);
    for (uint32_t id : ids) {
        write_anim_def(rdram, id, definition, state);
    }
    // The fill runs from +0x400 to +0x47F, so it zeroes the clip at +0x440 as well.
    fill_console(rdram, model, 0, 0x80);
    write_model_def(rdram, 0, model);
    // Entry 0 is filled only when empty, so a clip or unit type the test planted earlier is kept.
    // Model entry 0 above is replaced regardless.
    if (load_u32(rdram, anim_clip_table) == 0) {
        store_u32(rdram, anim_clip_table, clip);
    }
    if (load_u32(rdram, unit_type_table) == 0)
        write_unit_type(rdram, 0, type, SyntheticUnitType{.body_size = 1.0f});
}

// Detects a rebind by its side effect on the rebind_cleared word, which is preloaded with a
// marker. Any other value found there later counts as a rebind.
void watch_rebinds(CallLog& log, uint8_t* rdram, const std::vector<uint32_t>& units) {
    constexpr uint32_t marker = 0xFFFFFFFF;
    auto cleared_word = [rdram](uint32_t unit) {
        return anim_record_of(rdram, unit) + anim_record::rebind_cleared;
    };
    for (uint32_t unit : units) {
        store_u32(rdram, cleared_word(unit), marker);
    }
    // The unit list is captured by copy, so the caller's vector may go away, but rdram is a bare
    // pointer and must outlive the callback.
    log.watch([rdram, units, cleared_word](std::vector<std::string>& lines) {
        for (uint32_t unit : units) {
            if (load_u32(rdram, cleared_word(unit)) != marker) {
                // Animation and behaviour are read when the callback runs, so they show the unit's
                // values at that moment.
                lines.push_back("rebind(" + hex(unit) + "," + hex(load_u32(rdram, unit + unit_object::animation)) +
                                "," + hex(load_u32(rdram, unit + unit_object::behaviour)) + ")");
                store_u32(rdram, cleared_word(unit), marker);
            }
        }
    });
}

// Entries past the new count are left in place; an empty list just sets the count to 0.
void list_active_units(uint8_t* rdram, const std::vector<uint32_t>& units) {
    for (uint32_t i = 0; i < units.size(); ++i) {
        store_u32(rdram, active_unit_list + 4 * i, units[i]);
    }
    store_u32(rdram, active_unit_count, static_cast<uint32_t>(units.size()));
}

// Writes the placements back to back and ends them with an entry whose type is 0. Two placements
// put that end mark at table + 2 * placement::size, and an empty list puts it at table itself. A
// placement of type 0 would therefore look like the end.
void write_placements(uint8_t* rdram, uint32_t table, const std::vector<SyntheticPlacement>& placements) {
    uint32_t entry = table;
    for (const SyntheticPlacement& p : placements) {
        store_u32(rdram, entry + placement::type, static_cast<uint32_t>(p.type));
        store_u32(rdram, entry + placement::id, p.id);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, entry + placement::position + 4 * axis, p.position[axis]);
        }
        store_u16(rdram, entry + placement::heading, p.heading);
        store_u32(rdram, entry + placement::team, p.team);
        store_u32(rdram, entry + placement::weapon_type, static_cast<uint32_t>(p.weapon_type));
        store_u32(rdram, entry + placement::posture, static_cast<uint32_t>(p.posture));
        store_u32(rdram, entry + placement::path_index, static_cast<uint32_t>(p.path_index));
        store_u32(rdram, entry + placement::state, p.state);
        entry += placement::size;
    }
    store_u32(rdram, entry + placement::type, 0);
}

void write_unit_type(uint8_t* rdram, uint32_t index, uint32_t record, const SyntheticUnitType& type) {
    store_u32(rdram, record + unit_type::unit_class, static_cast<uint32_t>(type.unit_class));
    store_f32(rdram, record + unit_type::body_size, type.body_size);
    store_u16(rdram, record + unit_type::sight_range, type.sight_range);
    // One 16-bit value per skill level, so skill 2 lands 4 bytes after hit_points.
    for (uint32_t skill = 0; skill < 3; ++skill) {
        store_u16(rdram, record + unit_type::hit_points + 2 * skill, static_cast<uint16_t>(type.hit_points[skill]));
    }
    store_u32(rdram, unit_type_table + 4 * index, record);
}

void write_model_def(uint8_t* rdram, uint32_t index, uint32_t definition) {
    store_u32(rdram, model_def_table + 4 * index, definition);
}

// The state lives in the definition, not in the table, so ids that share a definition also share
// its state and the last write wins.
void write_anim_def(uint8_t* rdram, uint32_t index, uint32_t definition, int32_t unit_state) {
    store_u32(rdram, definition + anim_def::unit_state, static_cast<uint32_t>(unit_state));
    store_u32(rdram, anim_def_table + 4 * index, definition);
}

// Both height words get the same value, so the result does not depend on which level is current.
void set_default_ground(uint8_t* rdram, float height, float normal_y) {
    constexpr uint32_t default_normal_y = 0x80099CE8, level_1_height = 0x80099CEC, other_level_height = 0x80099CF0;
    store_f32(rdram, default_normal_y, normal_y);
    store_f32(rdram, level_1_height, height);
    store_f32(rdram, other_level_height, height);
}

// Plants a geometry list that is ended without any content and one world cell, reaching 1e6 each
// way on all axes, that refers to it. The ground height and normal then come from the defaults set
// at the end.
void plant_level_without_floor(uint8_t* rdram, uint32_t at, float height, float normal_y) {
    constexpr uint32_t world_cell_table = 0x8010149C;
    // The cells start 0x10 bytes after the list, so the empty list has to fit in that space.
    const uint32_t cells = at + 0x10;
    test_support::GeometryList(rdram, at).end();
    test_support::write_world_cells(
        rdram, cells,
        {test_support::WorldCell{at, {-1e6f, -1e6f, -1e6f, 1e6f, 1e6f, 1e6f}}, test_support::WorldCell{}});
    store_u32(rdram, world_cell_table, cells);
    set_default_ground(rdram, height, normal_y);
}

void write_object_type(uint8_t* rdram, uint32_t type, uint32_t descriptor, const SyntheticObjectType& type_desc) {
    namespace field = groups::object_type;
    store_u32(rdram, descriptor + field::kind, static_cast<uint32_t>(type_desc.kind));
    store_u32(rdram, descriptor + field::near_mesh, type_desc.near_mesh);
    store_f32(rdram, descriptor + field::near_distance, type_desc.near_distance);
    store_u32(rdram, descriptor + field::far_mesh, type_desc.far_mesh);
    store_f32(rdram, descriptor + field::far_distance, type_desc.far_distance);
    store_u32(rdram, descriptor + field::wreck_mesh, type_desc.wreck_mesh);
    store_f32(rdram, descriptor + field::speed, type_desc.speed);
    store_u16(rdram, descriptor + field::turn_step, type_desc.turn_step);
    store_u16(rdram, descriptor + field::max_hit_points, type_desc.max_hit_points);
    // The table holds 4-byte pointers: type 5 is stored at object_type_table + 20.
    store_u32(rdram, groups::object_type_table + 4 * type, descriptor);
}

// Unlike write_unit, this takes the kind from the caller and marks no animation slot as used.
void write_kind_object(uint8_t* rdram, const SyntheticKindObject& object) {
    namespace field = groups::kind_object;
    uint32_t o = object.address;
    store_u32(rdram, o + generated::objects::game_object::kind, object.kind);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store_f32(rdram, o + field::position + 4 * axis, object.position[axis]);
    }
    store_u16(rdram, o + field::heading, object.heading);
    store_u32(rdram, o + field::type, object.type);
    store_u32(rdram, o + field::link, object.link);
    store_u16(rdram, o + field::hit_points, static_cast<uint16_t>(object.hit_points));
}

}  // namespace generated_test::units
