// Unit creation: a unit object (kind 2) made from a level placement with a slot of the
// animation records, a place in active_unit_list, its weapon object, a link record for the
// behaviour code, its first animation and its movement state.
#include <cstdint>
#include <optional>

#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::math::Vector3;
namespace system_words = generated::system;

namespace {

constexpr uint32_t unit_kind = 2;

// Game data: the heading's factor to its float (a double), the half width and the height of a
// new unit's box.
constexpr uint32_t heading_factor = 0x80099DF8;  // double
constexpr uint32_t box_half_width = 0x80099E00;  // float
constexpr uint32_t box_height = 0x80099E04;      // float

// The first animation by the placement's posture code; any other code stands (animation 6).
constexpr int32_t crouching_posture = 2;
constexpr int32_t lying_posture = 3;
constexpr uint32_t standing_animation = 6;

constexpr uint32_t list_selector_mask = 0xFF;
constexpr uint32_t active_on_creation = 1;  // creation-word bit: the unit is active at once
constexpr uint32_t no_side = 255;
constexpr int32_t no_path = -1;
constexpr uint32_t path_node_size = 16;

// Unit flags a new unit starts without (bits 31, 27, 25, 24, 21 and 20); the others stay as the
// object pool left them.
constexpr uint32_t cleared_unit_flags = 0x80000000 | 0x08000000 | 0x02000000 | 0x01000000 | 0x00200000 | 0x00100000;

// The link record's routine word: category in bits 26-29 and 18-21, variant in bits 22-25 and
// 14-17; bits 0-1 are kept, the rest cleared. Its mode-column word loses bits 28-31.
constexpr uint32_t routine_bits_kept = 0x00000003;
constexpr uint32_t mode_column_kept = 0x0FFFFFFF;
// The link flags a new record gets: 0x1000 set, 0x0800, 0x2000 and 0x4000 cleared, and the
// upper halfword cleared; the in-use bit 0x400 stays.
constexpr uint32_t link_flag_set = 0x1000;
constexpr uint32_t link_flags_cleared =
    0xFFFF0000 | link_record::alternative_walk | 0x2000 | link_record::target_visible;
// The words of a link record cleared at initialisation; the six points from +0x1C are too.
constexpr uint32_t cleared_link_words[] = {
    link_record::ground_surface,    link_record::blocked_by,    link_record::target,
    link_record::reference_type,    link_record::patrol_point,  link_record::patrol_point + 4,
    link_record::patrol_point + 8,  link_record::noticed_point, link_record::noticed_point + 4,
    link_record::noticed_point + 8, link_record::countdown,     link_record::notice_timer};
constexpr uint32_t link_point_bytes = 6 * 12;

uint32_t path_of(uint8_t* rdram, uint32_t entry) {
    int32_t index = load_s32(rdram, entry + placement::path_index);
    if (index == no_path) {
        return 0;
    }
    return load_u32(rdram, system_words::path_nodes) + path_node_size * static_cast<uint32_t>(index);
}

uint32_t first_animation(int32_t posture) {
    switch (posture) {
        case crouching_posture:
            return crouching_animation;
        case lying_posture:
            return lying_animation;
        default:
            return standing_animation;
    }
}

void append_to_active_units(uint8_t* rdram, uint32_t unit) {
    uint32_t count = load_u32(rdram, active_unit_count);
    store_u32(rdram, active_unit_list + 4 * count, unit);
    store_u32(rdram, active_unit_count, count + 1);
}

// The unit's own fields from the placement and the clock (steps before the weapon).
void lay_out_unit(uint8_t* rdram, uint32_t unit, uint32_t slot, uint32_t record, uint32_t entry, uint32_t creation) {
    store_u8(rdram, unit + unit_object::slot, static_cast<uint8_t>(slot));
    store_u32(rdram, unit + unit_object::type, load_u32(rdram, entry + placement::type));
    uint32_t now = load_u32(rdram, system_words::level_clock);
    store_u32(rdram, unit + unit_object::previous_clock, now);
    store_u32(rdram, unit + unit_object::clock, now);
    store_u32(rdram, record + anim_record::created, now);
    copy_within_console(rdram, unit + unit_object::position, entry + placement::position, 12);
    store_u16(rdram, unit + unit_object::pitch, 0);
    store_u32(rdram, unit + unit_object::angles, 0);
    store_u32(rdram, unit + unit_object::angles + 8, 0);
    store_u32(rdram, unit + unit_object::forward_speed, 0);
    store_u32(rdram, unit + unit_object::vertical_speed, 0);
    uint16_t heading = load_u16(rdram, entry + placement::heading);
    store_u16(rdram, unit + unit_object::heading, heading);
    store_f32(rdram, unit + unit_object::heading_float,
              static_cast<float>(static_cast<double>(heading) * load_f64(rdram, heading_factor)));
    uint32_t flags = load_u32(rdram, unit + unit_object::flags) & ~(cleared_unit_flags | unit_object::on_maps);
    if ((creation & active_on_creation) != 0) {
        flags |= unit_object::on_maps;
    }
    store_u32(rdram, unit + unit_object::flags, flags);
    store_u32(rdram, unit + unit_object::colour_index, load_u32(rdram, entry + placement::team));
    store_u8(rdram, unit + unit_object::side, no_side);
    uint32_t weapon = load_u32(rdram, entry + placement::weapon_type);
    store_u32(rdram, unit + unit_object::weapon_type, weapon);
    store_u16(rdram, unit + unit_object::owned_weapons,
              load_u16(rdram, entry + placement::owned_weapons) | static_cast<uint16_t>(1u << (weapon & 31)));
}

// The record's box around the unit's feet: half width F across x and z, height H up.
void place_box(uint8_t* rdram, uint32_t unit, uint32_t record) {
    Vector3 at = load_vector(rdram, unit + unit_object::position);
    float half = load_f32(rdram, box_half_width);
    float height = load_f32(rdram, box_height);
    const float box[6] = {at.x - half, at.y, at.z - half, at.x + half, at.y + height, at.z + half};
    for (uint32_t k = 0; k < 6; ++k) {
        store_f32(rdram, record + anim_record::box + 4 * k, box[k]);
    }
}

}  // namespace

// Create a unit: a0 placement, a1 creation word (low byte: the object list, 1 = list A; bit 0:
// active at once; nonzero: armed with a weapon object). v0 = the unit object, or 0 when no
// slot or no object was free (the slot is released and active_unit_list stays as it was).
extern "C" void func_80056018(uint8_t* rdram, recomp_context* ctx) {
    uint32_t entry = argument(rdram, ctx, 0);
    uint32_t creation = argument(rdram, ctx, 1);
    uint32_t slot = call_routine(rdram, ctx, func_80056CF0, unit_slot_count);
    if (slot == unit_slot_count) {
        set_result(ctx, 0);
        return;
    }
    uint32_t record = unit_anim_records + unit_anim_record_size * slot;
    uint32_t record_flags = load_u32(rdram, record + anim_record::flags);
    store_u32(rdram, record + anim_record::flags, (record_flags | anim_record::visible) & ~anim_record::camera_stays);
    uint32_t unit = call_routine(rdram, ctx, func_80046CF0, creation & list_selector_mask, unit_kind);
    if (unit == 0) {
        call_routine(rdram, ctx, func_80056D74, slot);
        set_result(ctx, 0);
        return;
    }
    append_to_active_units(rdram, unit);
    lay_out_unit(rdram, unit, slot, record, entry, creation);
    uint32_t weapon = 0;
    if (creation != 0) {
        weapon = call_routine(rdram, ctx, func_8006B91C, unit, 0u, load_u32(rdram, entry + placement::weapon_type),
                              creation);
    }
    store_u32(rdram, unit + unit_object::weapon_object, weapon);

    uint32_t link = call_routine(rdram, ctx, func_80057164, link_record::table);
    store_u32(rdram, unit + unit_object::link, link);
    call_routine(rdram, ctx, func_80056F30, unit, entry);
    if (link != 0) {
        store_u32(rdram, link + link_record::ground_height, load_u32(rdram, unit + unit_object::y));
    }

    // The behaviour routine of the placement's (row, column), read with both words whole.
    uint32_t row = load_u32(rdram, entry + placement::kind_row);
    uint32_t column = load_u32(rdram, entry + placement::kind_column);
    uint32_t behaviour = load_u32(rdram, unit_kind_params + unit_kind_row_size * row + 4 * column);
    call_routine(rdram, ctx, func_80056C58, unit, first_animation(load_s32(rdram, entry + placement::posture)),
                 behaviour);

    uint32_t type = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, entry + placement::type));
    uint32_t skill = load_u32(rdram, generated::frontend::difficulty_setting);
    store_u16(rdram, unit + unit_object::hit_points, load_u16(rdram, type + unit_type::hit_points + 2 * skill));
    store_u32(rdram, unit + unit_object::path, path_of(rdram, entry));
    store_u8(rdram, unit + unit_object::waypoint, 0);
    store_u32(rdram, unit + unit_object::player_flags, 0);
    store_u16(rdram, unit + unit_object::id, load_u16(rdram, entry + placement::id_halfword));
    call_routine(rdram, ctx, func_80059CB0, unit + unit_object::target_record);
    place_box(rdram, unit, record);
    call_routine(rdram, ctx, func_80017120, unit, record);
    set_result(ctx, unit);
}

// Link record initialisation: a0 unit object, a1 its placement. Nothing when the unit has no
// link record. The record takes the placement's behaviour category and variant and path, and
// starts with its points, references and timers cleared.
extern "C" void func_80056F30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t entry = argument(rdram, ctx, 1);
    std::optional<uint32_t> link = link_record_of(rdram, unit);
    if (!link) {
        return;
    }
    uint32_t category = load_u32(rdram, entry + placement::kind_row) & 15;
    uint32_t variant = load_u32(rdram, entry + placement::kind_column) & 15;
    uint32_t routine = load_u32(rdram, *link + link_record::routine_bits) & routine_bits_kept;
    routine |= category << 26 | category << 18 | variant << 22 | variant << 14;
    store_u32(rdram, *link + link_record::routine_bits, routine);
    store_u32(rdram, *link + link_record::mode_column,
              load_u32(rdram, *link + link_record::mode_column) & mode_column_kept);
    store_u32(rdram, *link + link_record::path_node, path_of(rdram, entry));
    store_u8(rdram, *link + link_record::path_byte, 0);
    for (uint32_t word : cleared_link_words) {
        store_u32(rdram, *link + word, 0);
    }
    fill_console(rdram, *link + link_record::points, 0, link_point_bytes);
    uint32_t flags = load_u32(rdram, *link + link_record::flags);
    store_u32(rdram, *link + link_record::flags, (flags | link_flag_set) & ~link_flags_cleared);
    store_u32(rdram, *link + link_record::fall_height, load_u32(rdram, unit + unit_object::y));
}
