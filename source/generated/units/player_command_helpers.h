#pragma once
// What the command handlers of a player's unit share across their files: the control record's
// action bits, the unit's ground flags, the animation setter, and the world segment test of the
// jumps, the ledge hang and the stand-up.
#include <cstdint>

#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "math/motion_calls.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/animation_calls.h"
#include "units/unit_layout.h"
#include "world/geometry_calls.h"
#include "world/world_layout.h"

namespace generated::units::commands {

// Control record action bits.
inline constexpr uint32_t strafe_bit = 0x08;
inline constexpr uint32_t fire_bit = 0x10;
inline constexpr uint32_t jump_bit = 0x20;  // a release cuts the jump's speed
inline constexpr uint32_t fire_blocker = 0x40;

inline constexpr uint32_t standing_bits = 0x00C00000;  // unit flag bits 22-23
inline constexpr uint32_t standing = 0x00800000;       // on the ground, not pushed back

inline bool holds(const uint8_t* rdram, uint32_t control, uint32_t bit) {
    return (recomp::load_u16(rdram, control + player_control::held) & bit) != 0;
}
inline bool pressed(const uint8_t* rdram, uint32_t control, uint32_t bit) {
    return (recomp::load_u16(rdram, control + player_control::pressed) & bit) != 0;
}
inline bool released(const uint8_t* rdram, uint32_t control, uint32_t bit) {
    return (recomp::load_u16(rdram, control + player_control::released) & bit) != 0;
}

inline bool standing_on_ground(const uint8_t* rdram, uint32_t unit) {
    return (recomp::load_u32(rdram, unit + unit_object::flags) & standing_bits) == standing;
}
inline bool on_ground(const uint8_t* rdram, uint32_t unit) {
    return (recomp::load_u32(rdram, unit + unit_object::flags) & unit_object::on_ground) != 0;
}

// The stick's deflection threshold as a float.
inline float threshold(const uint8_t* rdram) {
    return static_cast<float>(recomp::load_s32(rdram, generated::frontend::pause_menu::stick_threshold));
}

// The ticks of the last frame.
inline float frame_time(const uint8_t* rdram) {
    return recomp::load_f32(rdram, generated::system::elapsed_milliseconds);
}

// The frame of a world segment test: the query's four stack words, the segment's ends, and its
// hit point, reflected end and normal (the handlers read none of them).
namespace segment_frame {
inline constexpr uint32_t from = recomp::call_frame_size(4);
inline constexpr uint32_t to = from + 12;
inline constexpr uint32_t hit_point = to + 12;
inline constexpr uint32_t reflected_end = hit_point + 12;
inline constexpr uint32_t normal = reflected_end + 12;
inline constexpr uint32_t size = normal + 12 + 4;  // rounded up to 8
}  // namespace segment_frame

// The segment query over the level's world cells, between the ends written in `frame`: true
// when they block the segment. Its start is the chain's end marker: the candidate cells come
// from the spatial tree's chain for the segment.
inline bool segment_query_blocks(const uint8_t* rdram, recomp::StackFrame& frame) {
    uint32_t cells = recomp::load_u32(rdram, generated::system::world_cell_table);
    return generated::world::segment_hit(
               frame, {frame.address(segment_frame::from), frame.address(segment_frame::to), cells,
                       generated::world::world_cell::chain_end, frame.address(segment_frame::hit_point),
                       frame.address(segment_frame::reflected_end), frame.address(segment_frame::normal)}) != 0;
}

// Whether the level's world cells block the segment from `from` to `to`.
inline bool world_blocks(uint8_t* rdram, recomp_context* ctx, const generated::math::Vector3& from,
                         const generated::math::Vector3& to) {
    recomp::StackFrame frame(rdram, ctx, segment_frame::size);
    generated::math::store_vector(rdram, frame.address(segment_frame::from), from);
    generated::math::store_vector(rdram, frame.address(segment_frame::to), to);
    return segment_query_blocks(rdram, frame);
}

// Whether they block the way from `from` to that point moved `distance` along `heading`
// (func_80040600).
inline bool world_blocks_ahead(uint8_t* rdram, recomp_context* ctx, const generated::math::Vector3& from,
                               float distance, uint32_t heading) {
    recomp::StackFrame frame(rdram, ctx, segment_frame::size);
    uint32_t to = frame.address(segment_frame::to);
    generated::math::store_vector(rdram, frame.address(segment_frame::from), from);
    generated::math::store_vector(rdram, to, from);
    generated::math::move_along_heading(rdram, ctx, to, distance, heading & 0xFFFF);
    return segment_query_blocks(rdram, frame);
}

// The point the ledge and jump handlers test from: the unit's x and z at the top of its box.
inline generated::math::Vector3 box_top_point(const uint8_t* rdram, uint32_t unit) {
    return {recomp::load_f32(rdram, unit + unit_object::x),
            recomp::load_f32(rdram, anim_record_of(rdram, unit) + anim_record::box_max_y),
            recomp::load_f32(rdram, unit + unit_object::z)};
}

}  // namespace generated::units::commands
