// What ordnance does to what it reaches: direct hits along the segment it flew this step and
// explosions in a sphere around it, on units (hit points, hit flags, rumble and the kill
// message to the firing unit), unit records (their own damage and hit routines), structures
// and the world's elements (marked or destroyed), and the surface mark some types leave.
#include <cstdint>

#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_layout.h"
#include "objects/ordnance_targets.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::objects;
using generated::math::fast_distance;
namespace groups = generated::groups;
namespace kind15 = generated::system::kind15;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::units::active_unit_count;
using generated::units::active_unit_list;
namespace world_cell = generated::world::world_cell;

namespace {

// Floats of the game's data.
constexpr uint32_t record_hit_distance = 0x80099778;    // squared distance below which a record is hit
constexpr uint32_t element_centre_factor = 0x80099784;  // the element's centre and half size: box × it
constexpr uint32_t structure_centre_factor = 0x80099788;

// Unit flags a hit changes.
constexpr uint32_t unit_hit = 0x08000000;
constexpr uint32_t unit_hit_cleared = 0x04000000;

constexpr uint32_t guarded_level = 1;

// Marks a unit hit by the ordnance: flag 0x08000000 set and 0x04000000 cleared, the damage type
// and the direction of the hit (the ordnance's heading less the unit's).
void mark_unit_hit(uint8_t* rdram, uint32_t unit, uint32_t object) {
    uint32_t flags = load_u32(rdram, unit + unit::flags);
    store_u32(rdram, unit + unit::flags, (flags | unit_hit) & ~unit_hit_cleared);
    store_u8(rdram, unit + unit::damage_kind, load_u8(rdram, object + ordnance::damage_type));
    uint32_t direction = load_u16(rdram, object + ordnance::heading) - load_u16(rdram, unit + unit::heading);
    store_u16(rdram, unit + unit::hit_direction, static_cast<uint16_t>(direction));
}

// Credits the firing unit with the kill of `unit` when its hit points are gone: message 2
// through the message routine of the firing unit's kind. Nothing without an owner, a firing
// unit or a message routine. The frame holds the message's stack argument.
void send_kill_message(uint8_t* rdram, StackFrame& frame, uint32_t object, uint32_t unit) {
    if (load_s16(rdram, unit + unit::hit_points) > 0) {
        return;
    }
    uint32_t firing_unit = firing_unit_of(rdram, object);
    if (firing_unit == 0) {
        return;
    }
    uint32_t message = behaviour_routine(rdram, load_u32(rdram, firing_unit + game_object::kind), behaviour::message);
    if (message != 0) {
        frame.call(overlays::get_function(message), firing_unit, unit, message_destroyed, 0u, 0u);
    }
}

uint32_t unit_at(const uint8_t* rdram, uint32_t index) {
    return load_u32(rdram, active_unit_list + 4 * index);
}
bool unit_hittable(const uint8_t* rdram, uint32_t unit) {
    return (load_u32(rdram, unit + unit::flags) & unit::on_maps) != 0;
}

// The index of the first player whose unit is `unit`; 0 when none is.
uint32_t player_of_unit(const uint8_t* rdram, uint32_t unit) {
    uint32_t count = load_u32(rdram, generated::system::player_count);
    for (uint32_t i = 0; i < count; ++i) {
        if (load_u32(rdram, player_object(rdram, i) + player::unit) == unit) {
            return i;
        }
    }
    return 0;
}

// The explosions' and direct hits' frame: the largest call's stack arguments (the structure
// triangle test's six), then the box or scratch records the routines keep.
namespace hit_frame {
constexpr uint32_t first = 0x28;
constexpr uint32_t second = first + 12;
constexpr uint32_t third = second + 12;
constexpr uint32_t fourth = third + 12;
constexpr uint32_t size = fourth + 36;
}  // namespace hit_frame

// Whether the world element's box reaches into the sphere: the fast length of its half size
// exceeds the fast distance from the centre to its middle, less the radius.
bool element_in_reach(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t element, const Vector3& centre,
                      float radius) {
    Vector3 minimum = load_vector(rdram, element + world_cell::minimum);
    Vector3 extent = load_vector(rdram, element + world_cell::maximum) - minimum;
    float k = load_f32(rdram, element_centre_factor);
    Vector3 half{k * extent.x, k * extent.y, k * extent.z};
    Vector3 middle = minimum + half;
    float half_length = fast_distance(ctx, frame, half, Vector3{0.0f, 0.0f, 0.0f});
    return half_length > fast_distance(ctx, frame, centre, middle) - radius;
}

// A material-16 element reacts only while no scene runs and outside level 1.
bool guarded_material_may_react(const uint8_t* rdram) {
    return load_u32(rdram, generated::levels::scene::scene_active) == 0 &&
           load_u32(rdram, generated::system::current_level) != guarded_level;
}

// What an explosion does to one intact world element.
void break_element(uint8_t* rdram, recomp_context* ctx, uint32_t element) {
    uint32_t packed = load_u32(rdram, element + world_cell::packed);
    uint32_t material = element_material(rdram, element);
    if ((packed & element_field_a) == 0) {
        if (material == bare_material) {
            store_u32(rdram, element + world_cell::packed, packed & ~element_field_b);
            call_routine(rdram, ctx, func_80024560, element, destroyed_alone);
            call_routine(rdram, ctx, func_80021E44, element);
        }
        return;
    }
    bool may_react = material != scene_guarded_material || guarded_material_may_react(rdram);
    if (material >= first_breakable_material && material <= last_breakable_material) {
        store_u32(rdram, element + world_cell::packed,
                  (packed & ~(element_field_b | element_state_1_bit)) | element_state_2_bit);
    } else if (may_react) {
        call_routine(rdram, ctx, func_80024560, element, destroyed_with_parts);
    }
    if (may_react) {
        call_routine(rdram, ctx, func_80021E44, element);
    }
}

}  // namespace

// Explosion on units: a0 ordnance, a1 radius (float bits). Every hittable unit within the
// radius (fast distance) is rumbled (a player's) and, while it has hit points, loses the
// type's damage scaled by (radius − d) / radius, is marked hit and, at 0, credited as a kill to
// the firing unit. The firing unit itself is not spared. The count is read again after each unit.
extern "C" void func_8004C074(uint8_t* rdram, recomp_context* ctx) {
    auto [object, radius] = read_arguments<uint32_t, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, call_frame_size(2));
    Vector3 centre = load_vector(rdram, object + ordnance::position);
    float type_damage = static_cast<float>(load_s16(rdram, ordnance_type_of(rdram, object) + ordnance_type::damage));
    for (uint32_t i = 0; i < load_u32(rdram, active_unit_count); ++i) {
        uint32_t unit = unit_at(rdram, i);
        if (!unit_hittable(rdram, unit)) {
            continue;
        }
        float d = fast_distance(ctx, frame, centre, load_vector(rdram, unit + unit::position));
        if (d > radius) {
            continue;
        }
        rumble_player_unit(rdram, ctx, unit, explosion_rumble);
        int16_t hit_points = load_s16(rdram, unit + unit::hit_points);
        if (hit_points <= 0) {
            continue;
        }
        float damage = (radius - d) / radius * type_damage;
        float remaining = static_cast<float>(hit_points);
        int32_t left = damage < remaining ? trunc_w_s(remaining - damage) : 0;
        store_u16(rdram, unit + unit::hit_points, static_cast<uint16_t>(left));
        mark_unit_hit(rdram, unit, object);
        send_kill_message(rdram, frame, object, unit);
    }
}

// Direct hit on units: a0 ordnance, a1 address for the contact point. The first hittable unit
// other than the firing unit whose box the segment from the position to the previous position
// meets, and that still has hit points, takes the type's full damage (type 15 none), is marked
// hit with the index of the player who fired, and at 0 credits the kill. A player's unit met
// by the segment is rumbled even when dead; the segment passes through the dead. v0 = the unit
// hit, or 0.
extern "C" void func_8004C2C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t contact = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, call_frame_size(1));
    uint32_t firing_unit = firing_unit_of(rdram, object);
    for (uint32_t i = 0; i < load_u32(rdram, active_unit_count); ++i) {
        uint32_t unit = unit_at(rdram, i);
        if (!unit_hittable(rdram, unit) || unit == firing_unit) {
            continue;
        }
        uint32_t box = animation_record_of(rdram, unit) + animation_record::box;
        if (call_routine(rdram, ctx, func_8000EF5C, object + ordnance::position, object + ordnance::previous_position,
                         box, contact) == 0) {
            continue;
        }
        rumble_player_unit(rdram, ctx, unit, direct_hit_rumble);
        int32_t hit_points = load_s16(rdram, unit + unit::hit_points);
        if (hit_points <= 0) {
            continue;
        }
        if (load_u32(rdram, object + ordnance::type) != ordnance_type_number::stream_puff) {
            int32_t left = hit_points - load_s16(rdram, ordnance_type_of(rdram, object) + ordnance_type::damage);
            store_u16(rdram, unit + unit::hit_points, static_cast<uint16_t>(left < 0 ? 0 : left));
        }
        mark_unit_hit(rdram, unit, object);
        store_u8(rdram, unit + unit::burn_credit, static_cast<uint8_t>(player_of_unit(rdram, firing_unit)));
        send_kill_message(rdram, frame, object, unit);
        set_result(ctx, unit);
        return;
    }
    set_result(ctx, 0);
}

// Explosion on unit records: a0 ordnance, a1 radius (float bits). Every record whose type has a
// descriptor and lies within the radius (fast distance) takes the type's damage scaled by
// (radius − d) / radius, truncated to 16 bits, through its own damage routine.
extern "C" void func_8004C520(uint8_t* rdram, recomp_context* ctx) {
    auto [object, radius] = read_arguments<uint32_t, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, call_frame_size(2));
    Vector3 centre = load_vector(rdram, object + ordnance::position);
    float type_damage = static_cast<float>(load_s16(rdram, ordnance_type_of(rdram, object) + ordnance_type::damage));
    for (uint32_t i = 0; i < load_u32(rdram, groups::group_object_count); ++i) {
        uint32_t record = load_u32(rdram, groups::group_object_list + 4 * i);
        uint32_t type = load_u32(rdram, record + groups::group_unit::type);
        if (load_u32(rdram, groups::object_type_table + 4 * type) == 0) {
            continue;
        }
        float d = fast_distance(ctx, frame, centre, load_vector(rdram, record + groups::group_unit::position));
        if (d <= radius) {
            int16_t damage = static_cast<int16_t>(trunc_w_s((radius - d) / radius * type_damage));
            call_routine(rdram, ctx, func_80068858, record, static_cast<uint32_t>(static_cast<int32_t>(damage)));
        }
    }
}

// Direct hit on unit records: a0 ordnance. The first record other than the firing unit whose
// hit centre (its position raised by its type's height) lies closer to the flown segment than
// the game's limit (squared distance) is hit: the type's detonation effect is spawned at the
// ordnance (when it has one) and the record type's hit routine called (when it has one).
// v0 = the record, or 0. A record whose type has no descriptor is passed over: the game would
// read its height from address 0x44 and fault.
extern "C" void func_8004C648(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, hit_frame::size);
    uint32_t centre = frame.address(hit_frame::first);
    uint32_t offset = frame.address(hit_frame::second);
    uint32_t firing_unit = firing_unit_of(rdram, object);
    for (uint32_t i = 0; i < load_u32(rdram, groups::group_object_count); ++i) {
        uint32_t record = load_u32(rdram, groups::group_object_list + 4 * i);
        if (record == firing_unit) {
            continue;
        }
        uint32_t type = load_u32(rdram, record + groups::group_unit::type);
        uint32_t descriptor = load_u32(rdram, groups::object_type_table + 4 * type);
        if (descriptor == 0) {
            continue;
        }
        Vector3 raised = load_vector(rdram, record + groups::group_unit::position);
        raised.y += load_f32(rdram, descriptor + unit_record_hit_height);
        store_vector(rdram, centre, raised);
        call_routine(rdram, ctx, func_8000EE20, object + ordnance::position, object + ordnance::previous_position,
                     centre, offset);
        if (!(result_f32(ctx) < load_f32(rdram, record_hit_distance))) {
            continue;
        }
        uint32_t effect = load_u8(rdram, ordnance_type_of(rdram, object) + ordnance_type::detonation_effect);
        if (effect != 0) {
            frame.call(func_80020D70, object + ordnance::position, 0u, 0.0f, 0.0f, 0.0f, effect);
        }
        uint32_t hit_routine = load_u32(rdram, groups::type_hit_routines + 4 * type);
        if (hit_routine != 0) {
            call_indirect(rdram, ctx, hit_routine, record, object);
        }
        set_result(ctx, record);
        return;
    }
    set_result(ctx, 0);
}

// Surface mark: a0 point. The point's y is compared with the top of the highest world box
// spanning its x and z; a point at or below that top is set onto it and a mark record written
// there (v0 = 1); a point above it is left alone (v0 = 0).
extern "C" void func_8004CA20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t point = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, hit_frame::size);
    uint32_t top = frame.address(hit_frame::first);
    uint32_t zero = frame.address(hit_frame::second);
    copy_within_console(rdram, top, point, 12);
    call_routine(rdram, ctx, func_8005439C, top);
    float top_y = load_f32(rdram, top + 4);
    if (!(top_y >= load_f32(rdram, point + 4))) {
        set_result(ctx, 0);
        return;
    }
    store_f32(rdram, point + 4, top_y);
    store_vector(rdram, zero, Vector3{0.0f, 0.0f, 0.0f});
    call_routine(rdram, ctx, func_80019998, point, zero, 0u);
    set_result(ctx, 1);
}

// Explosion on structures: a0 ordnance, a1 radius (float bits). Every structure within the
// radius (fast distance to its position) takes the damage type.
extern "C" void func_8004CB08(uint8_t* rdram, recomp_context* ctx) {
    auto [object, radius] = read_arguments<uint32_t, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, call_frame_size(2));
    Vector3 centre = load_vector(rdram, object + ordnance::position);
    for (uint32_t entry = kind15::object_table; load_u32(rdram, entry) != 0; entry += 4) {
        uint32_t structure = load_u32(rdram, entry);
        if (fast_distance(ctx, frame, centre, load_vector(rdram, structure + kind15::field::position)) <= radius) {
            store_u8(rdram, structure + kind15::field::trigger_code, load_u8(rdram, object + ordnance::damage_type));
        }
    }
}

// Explosion on world elements: a0 world root, a1 centre (three floats), a2 radius (float bits).
// The elements the spatial tree finds in the box around the sphere, and that reach into it, are
// broken when intact: with a field A, materials 2 to 8 become destroyed alone (fields B and bit
// 24 cleared), others destroyed with their linked parts; without one only material 24 reacts.
// Material 16 reacts only while no scene runs and outside level 1. Each broken element spawns
// its effect.
extern "C" void func_8004CBA0(uint8_t* rdram, recomp_context* ctx) {
    auto [root, centre_address, radius] = read_arguments<uint32_t, uint32_t, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, hit_frame::size);
    uint32_t minimum = frame.address(hit_frame::first);
    uint32_t maximum = frame.address(hit_frame::second);
    Vector3 centre = load_vector(rdram, centre_address);
    store_vector(rdram, minimum, Vector3{centre.x - radius, centre.y - radius, centre.z - radius});
    store_vector(rdram, maximum, Vector3{centre.x + radius, centre.y + radius, centre.z + radius});
    uint32_t index = call_routine(rdram, ctx, func_8004FDC4, root, minimum, maximum);
    for (; index != world_cell::chain_end;
         index = load_u16(rdram, root + world_cell::size * index + world_cell::chain) & world_cell::chain_mask) {
        uint32_t element = root + world_cell::size * index;
        if (!element_in_reach(rdram, ctx, frame, element, centre, radius)) {
            continue;
        }
        if ((load_u32(rdram, element + world_cell::packed) & element_state_bits) != 0) {
            continue;
        }
        break_element(rdram, ctx, element);
    }
}

// Direct hit on structures: a0 ordnance, a1 address for the contact point. Never for type 9.
// A structure whose sphere (centre raised by K × its type's height, radius K × the larger of
// width and height) the flown segment comes near is tested triangle by triangle; on contact it
// takes the damage type and the ordnance's heading. v0 = 1 on contact, else 0.
extern "C" void func_8004CE84(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t contact = argument(rdram, ctx, 1);
    if (load_u32(rdram, object + ordnance::type) == ordnance_type_number::stream_head) {
        set_result(ctx, 0);
        return;
    }
    StackFrame frame(rdram, ctx, hit_frame::size);
    uint32_t centre = frame.address(hit_frame::first);
    uint32_t offset = frame.address(hit_frame::second);
    uint32_t previous = object + ordnance::previous_position;
    uint32_t position = object + ordnance::position;
    for (uint32_t entry = kind15::object_table; load_u32(rdram, entry) != 0; entry += 4) {
        uint32_t structure = load_u32(rdram, entry);
        uint32_t type = kind15::parameter_record(rdram, structure);
        float k = load_f32(rdram, structure_centre_factor);
        float width = load_f32(rdram, type + structure_type::width);
        float height = load_f32(rdram, type + structure_type::height);
        Vector3 raised = load_vector(rdram, structure + kind15::field::position);
        raised.y += k * height;
        store_vector(rdram, centre, raised);
        float r = k * (width > height ? width : height);
        call_routine(rdram, ctx, func_8000EE20, previous, position, centre, offset);
        if (!(result_f32(ctx) <= r * r)) {
            continue;
        }
        uint32_t list = load_u32(rdram, load_u32(rdram, structure + kind15::field::placement) + structure_model_list);
        uint32_t hit = frame.call(func_8000D714, list, previous, position, structure + kind15::field::position,
                                  structure + kind15::field::angles, contact, frame.address(hit_frame::second),
                                  frame.address(hit_frame::third), frame.address(hit_frame::fourth), 0u);
        if (hit != 0) {
            store_u8(rdram, structure + kind15::field::trigger_code, load_u8(rdram, object + ordnance::damage_type));
            store_u16(rdram, structure + kind15::field::trigger_direction, load_u16(rdram, object + ordnance::heading));
            set_result(ctx, 1);
            return;
        }
    }
    set_result(ctx, 0);
}

// Explosion routine (an impact routine of the ordnance types): a0 ordnance. With the type's
// radius: units, unit records, the world's elements around the ordnance, then the structures
// when the level's structure set-up list is not empty. A level without that list (word 0) has
// no structures: the game would read its first word at address 0 and fault.
extern "C" void func_8004D014(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    float radius =
        static_cast<float>(load_u8(rdram, ordnance_type_of(rdram, object) + ordnance_type::explosion_radius));
    call_routine(rdram, ctx, func_8004C074, object, radius);
    call_routine(rdram, ctx, func_8004C520, object, radius);
    call_routine(rdram, ctx, func_8004CBA0, load_u32(rdram, generated::system::world_cell_table),
                 object + ordnance::position, radius);
    uint32_t structures = load_u32(rdram, generated::system::structure_setup_list);
    if (structures != 0 && load_u32(rdram, structures) != 0) {
        call_routine(rdram, ctx, func_8004CB08, object, radius);
    }
}
