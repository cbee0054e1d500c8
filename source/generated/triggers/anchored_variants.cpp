// The level-anchored variants of the single-point effect creator: variants 26, 28, 34, 35, 36,
// 56, 57 and 58 take their position and direction from the level's anchor tables, use some of
// them up, and decline (no object) when their anchor is missing or used up. Beside them the
// level start of the anchored chain and the clearing of the effect tallies.
#include "generated/routines.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/anchor_layout.h"
#include "triggers/effect_creation.h"
#include "triggers/effect_layout.h"
#include "triggers/level_records.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::fast_distance;
using generated::math::load_vector;
namespace world_cell = generated::world::world_cell;
using generated::math::store_vector;

namespace {

// Floats of the game's data.
constexpr uint32_t variant_28_param_a = 0x800977C4;
constexpr uint32_t variant_58_param_a = 0x800977C8;
constexpr uint32_t variant_36_param_a = 0x800977CC;
constexpr uint32_t variant_35_reach = 0x800977D0;  // an entry strictly nearer than this serves
constexpr uint32_t variant_35_param_a = 0x800977D4;

// The pitch that replaces the anchor direction's own for variant 26.
constexpr uint16_t variant_26_pitch = 2730;
constexpr uint16_t level = 0x0000;
constexpr uint16_t upward = 0x4000;
constexpr uint16_t downward = 0xC000;

enum Variant : uint32_t {
    points_24_effect = 34,
    points_26_effect = 35,
    anchor_22_effect = 26,
    anchor_25_effect = 36,
    anchor_28_effect = 28,
    anchor_28_point_effect = 58,
    points_27_chain = 56,
    points_27_effect = 57,
};

constexpr uint32_t anchored_variants[] = {26, 28, 34, 35, 36, 56, 57, 58};

int32_t load_index(const uint8_t* rdram, uint32_t halfword) {
    return static_cast<int16_t>(load_u16(rdram, halfword));
}

void add_to_counter(uint8_t* rdram, uint32_t halfword) {
    store_u16(rdram, halfword, static_cast<uint16_t>(load_u16(rdram, halfword) + 1));
}

bool present(const uint8_t* rdram, uint32_t presence) {
    return static_cast<int32_t>(load_u32(rdram, presence)) != no_anchor;
}

uint32_t entry_of(uint32_t table, int32_t index) {
    return table + anchor_entry_size * static_cast<uint32_t>(index);
}

void set_angles(uint8_t* rdram, EffectStart& start, const AnchoredRoom& room, uint16_t yaw, uint16_t pitch) {
    store_u16(rdram, room.angles, yaw);
    store_u16(rdram, room.angles + 2, pitch);
    start.angles = room.angles;
}

// The angle pair of a direction vector.
void angles_of(uint8_t* rdram, recomp_context* ctx, EffectStart& start, const AnchoredRoom& room, uint32_t direction) {
    call_routine(rdram, ctx, func_800447C4, direction, room.angles, room.length);
    start.angles = room.angles;
}

// Variant 26: at the type-22 anchor, turned along its direction with a fixed pitch; the shape
// descriptor of the anchored effects holds at its end.
bool place_at_anchor_22(uint8_t* rdram, recomp_context* ctx, EffectStart& start, const AnchoredRoom& room) {
    if (!present(rdram, effect_anchor_22_presence)) {
        return false;
    }
    call_routine(rdram, ctx, func_8001E90C, anchored_shape_descriptor, 1u);
    start.position = effect_anchor_22 + anchor_entry::point;
    angles_of(rdram, ctx, start, room, effect_anchor_22 + anchor_entry::direction);
    store_u16(rdram, room.angles + 2, variant_26_pitch);
    return true;
}

// Variants 28 and 58: at the type-28 anchor's point pointing down, or at its record's own point.
bool place_at_anchor_28(uint8_t* rdram, EffectStart& start, const AnchoredRoom& room, bool record_point) {
    if (!present(rdram, effect_anchor_28_presence)) {
        return false;
    }
    start.position = record_point ? effect_anchor_28_point : effect_anchor_28 + anchor_entry::point;
    set_angles(rdram, start, room, level, record_point ? level : downward);
    start.param_a = load_f32(rdram, record_point ? variant_58_param_a : variant_28_param_a);
    return true;
}

// Variant 36: at the type-25 anchor, which serves once.
bool place_at_anchor_25(uint8_t* rdram, EffectStart& start, const AnchoredRoom& room) {
    if (!present(rdram, effect_anchor_25_presence)) {
        return false;
    }
    start.position = effect_anchor_25 + anchor_entry::point;
    set_angles(rdram, start, room, level, upward);
    start.param_a = load_f32(rdram, variant_36_param_a);
    start.hold = 0.0f;
    store_u32(rdram, effect_anchor_25_presence, static_cast<uint32_t>(no_anchor));
    return true;
}

// Variant 35: at the first type-26 point strictly nearer to the caller's position than the
// reach.
bool place_near_points_26(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, EffectStart& start,
                          const AnchoredRoom& room) {
    int32_t last = load_index(rdram, effect_points_26_last);
    float reach = load_f32(rdram, variant_35_reach);
    for (int32_t index = 0; index <= last; ++index) {
        uint32_t point = entry_of(effect_points_26, index) + anchor_entry::point;
        if (fast_distance(ctx, frame, load_vector(rdram, start.position), load_vector(rdram, point)) < reach) {
            start.position = point;
            set_angles(rdram, start, room, level, upward);
            start.param_a = load_f32(rdram, variant_35_param_a);
            start.hold = 0.0f;
            add_to_counter(rdram, effect_points_26_spawned);
            return true;
        }
    }
    return false;
}

// Variant 34: at the type-24 point made by the world element the caller names in a1 (in place
// of an angle pair), at most one effect per point of the table.
bool place_at_element_point(uint8_t* rdram, EffectStart& start, const AnchoredRoom& room) {
    int32_t last = load_index(rdram, effect_points_24_last);
    if (load_index(rdram, effect_points_24_spawned) > last) {
        return false;
    }
    uint32_t elements = load_u32(rdram, generated::system::world_cell_table);
    int32_t element_index = static_cast<int32_t>(start.angles - elements) / static_cast<int32_t>(world_cell::size);
    for (int32_t index = 0; index <= last; ++index) {
        uint32_t entry = entry_of(effect_points_24, index);
        if (static_cast<int32_t>(load_u32(rdram, entry + anchor_entry::tag)) == element_index) {
            start.position = entry + anchor_entry::point;
            set_angles(rdram, start, room, level, upward);
            start.hold = 0.0f;
            add_to_counter(rdram, effect_points_24_spawned);
            return true;
        }
    }
    return false;
}

// Variant 56: one variant 57 effect per entry of the type-27 table, with the caller's
// arguments, which uses the table up; then the variant 56 effect itself.
bool start_points_27_chain(uint8_t* rdram, StackFrame& frame, const EffectStart& start) {
    int32_t last = load_index(rdram, effect_points_27_last);
    if (last == no_anchor) {
        return false;
    }
    if (last >= 0) {
        for (int32_t index = 0; index <= load_index(rdram, effect_points_27_last); ++index) {
            frame.call(func_80020D70, start.position, start.angles, start.param_a, start.param_b, start.hold,
                       static_cast<uint32_t>(points_27_effect));
        }
        store_u16(rdram, effect_points_27_last, static_cast<uint16_t>(no_anchor));
    }
    return true;
}

// Variant 57: at the next unused type-27 point, along its direction, with its two extents.
bool place_at_next_points_27(uint8_t* rdram, recomp_context* ctx, EffectStart& start, const AnchoredRoom& room) {
    int32_t next = load_index(rdram, effect_points_27_next);
    if (next > load_index(rdram, effect_points_27_last)) {
        return false;
    }
    uint32_t entry = entry_of(effect_points_27, next);
    start.position = entry + anchor_entry::point;
    angles_of(rdram, ctx, start, room, entry + anchor_entry::direction);
    start.param_a = 0.0f;
    start.hold = 0.0f;
    start.extent_xy = entry + anchor_entry::extent;
    add_to_counter(rdram, effect_points_27_next);
    return true;
}

// The level start's chain: variant 56 at the origin, with this param_a.
constexpr float chain_param_a = 0.6f;

// The level start's frame: the creator's two stack arguments, then the origin.
namespace chain_frame {
constexpr uint32_t origin = call_frame_size(2);  // three floats
constexpr uint32_t size = origin + 12;
}  // namespace chain_frame

}  // namespace

namespace generated::triggers {

bool is_anchored_variant(uint32_t variant) {
    for (uint32_t anchored : anchored_variants) {
        if (variant == anchored) {
            return true;
        }
    }
    return false;
}

bool place_anchored_variant(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, EffectStart& start,
                            const AnchoredRoom& room) {
    switch (start.variant) {
        case anchor_22_effect:
            return place_at_anchor_22(rdram, ctx, start, room);
        case anchor_28_effect:
            return place_at_anchor_28(rdram, start, room, false);
        case anchor_28_point_effect:
            return place_at_anchor_28(rdram, start, room, true);
        case anchor_25_effect:
            return place_at_anchor_25(rdram, start, room);
        case points_26_effect:
            return place_near_points_26(rdram, ctx, frame, start, room);
        case points_24_effect:
            return place_at_element_point(rdram, start, room);
        case points_27_chain:
            return start_points_27_chain(rdram, frame, start);
        case points_27_effect:
            return place_at_next_points_27(rdram, ctx, start, room);
        default:
            return true;
    }
}

void remember_anchored_object(uint8_t* rdram, uint32_t variant, uint32_t object) {
    if (variant == anchor_22_effect) {
        store_u32(rdram, effect_instance_26, object);
    } else if (variant == anchor_28_effect) {
        store_u32(rdram, effect_instance_28, object);
    }
}

}  // namespace generated::triggers

// Level start of the anchored effects: variant 56 at the origin, which starts one variant 57
// effect per type-27 point. No arguments.
extern "C" void func_80021DC4(uint8_t* rdram, recomp_context* ctx) {
    StackFrame frame(rdram, ctx, chain_frame::size);
    uint32_t origin = frame.address(chain_frame::origin);
    store_vector(rdram, origin, {0.0f, 0.0f, 0.0f});
    frame.call(func_80020D70, origin, 0u, chain_param_a, 0.0f, 0.0f, static_cast<uint32_t>(points_27_chain));
}

// Clears the three effect tallies. No arguments.
extern "C" void func_80021E28(uint8_t* rdram, recomp_context*) {
    for (uint32_t tally : {effect_tally_a, effect_tally_b, effect_tally_c}) {
        store_u16(rdram, tally, 0);
    }
}
