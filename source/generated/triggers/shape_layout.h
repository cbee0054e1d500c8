#pragma once
// Shape objects (kind 6): the record's fields, the descriptor table of the game's data and the
// descriptor fields that the update and the draw read, and the model table the draw picks from.
// The draw also reads these fields from shape records that other drawers build on their stack.
#include <cstdint>

#include "triggers/effect_layout.h"

namespace generated::triggers {

// ShapeObject: the kind-6 fields of a GameObject.
namespace shape {
inline constexpr uint32_t started = 0x0C;      // clock when the current descriptor began
inline constexpr uint32_t now = 0x10;          // clock at this update
inline constexpr uint32_t last = 0x14;         // clock at the previous update
inline constexpr uint32_t step_time = 0x18;    // now − last, or the duration while held
inline constexpr uint32_t duration = 0x1C;     // ticks of the current descriptor
inline constexpr uint32_t scale = 0x20;        // three floats
inline constexpr uint32_t position = 0x2C;     // three floats
inline constexpr uint32_t spin = 0x38;         // three angles (radians)
inline constexpr uint32_t trail_mark = 0x44;   // three floats: where the last trail was dropped
inline constexpr uint32_t trail_limit = 0x50;  // three floats: a two-point trail goes no further
inline constexpr uint32_t tail = 0x5C;         // three floats: the far end of stretched shapes
inline constexpr uint32_t spin_rate = 0x68;    // three floats per tick
inline constexpr uint32_t heading = 0x74;      // s16 angle of horizontal travel
inline constexpr uint32_t pitch = 0x76;        // s16 angle of climb
inline constexpr uint32_t speed = 0x78;        // float
inline constexpr uint32_t acceleration = 0x7C;
inline constexpr uint32_t gravity = 0x80;
inline constexpr uint32_t fall = 0x84;          // float: downward speed
inline constexpr uint32_t emitter_word = 0x88;  // the emitting effect's word +0x60
inline constexpr uint32_t tint = 0x8A;          // u16 colour index of the model colour set-up
inline constexpr uint32_t flags = 0x8C;         // u16
inline constexpr uint32_t descriptor = 0x90;    // byte: index into the descriptor table
inline constexpr uint32_t chain_count = 0x91;
inline constexpr uint32_t cleared_byte = 0x92;  // byte: cleared by the emitter
inline constexpr uint32_t visible = 0x93;       // byte: drawn only when not 0
}  // namespace shape

namespace shape_flag {
inline constexpr uint32_t two_point_trail = 0x2;
inline constexpr uint32_t two_point_trail_16 = 0x4;
inline constexpr uint32_t tail_scales_x = 0x20;
inline constexpr uint32_t tail_scales_y = 0x40;
inline constexpr uint32_t single_point_trail = 0x200;
}  // namespace shape_flag

// One word per descriptor index: the descriptor's address (game data).
inline constexpr uint32_t shape_descriptor_table = 0x800A0648;
// One word per model number: the model's address, or 0 (game data).
inline constexpr uint32_t effect_model_table = 0x800A8A70;

// ShapeDescriptor, and the bits of its flag word.
namespace shape_descriptor {
inline constexpr uint32_t model = 0x00;          // index into the model table
inline constexpr uint32_t duration = 0x04;       // ticks
inline constexpr uint32_t start_scale = 0x08;    // three floats
inline constexpr uint32_t end_scale = 0x14;      // three floats
inline constexpr uint32_t streak_length = 0x20;  // float
inline constexpr uint32_t flags = 0x28;
inline constexpr uint32_t colour_a = 0x2C;  // bytes: colour table index at the start, at the end
inline constexpr uint32_t colour_b = 0x2E;

inline constexpr uint32_t spin_first = 0x20;
inline constexpr uint32_t spin_third = 0x80;
inline constexpr uint32_t chain_on = 0x200;
inline constexpr uint32_t tail_at_target = 0x20000;
inline constexpr uint32_t no_motion = 0x80000;
inline constexpr uint32_t spin_all = 0x800000;
inline constexpr uint32_t hold_at_end = 1u << 26;  // holds every shape object playing it at its end
}  // namespace shape_descriptor

}  // namespace generated::triggers
