#pragma once
// The emitter settings: console globals that the emitter-setting steps of effect scripts and the
// ring emitter write, and that the shape emitter reads when its flags ask for them. Nothing
// clears them; each keeps the value last written.
#include <cstdint>

namespace generated::triggers {

inline constexpr uint32_t emitter_tail_x = 0x8014D8F8;          // float: tail x with emitter flag 0x20
inline constexpr uint32_t emitter_tail_y = emitter_tail_x + 4;  // float: tail y with emitter flag 0x40
// Three floats: the spin angles with emitter flag 0x8.
inline constexpr uint32_t emitter_spin = 0x8014D908;
// u16 angles added to the effect's heading and pitch with emitter flag 0x1.
inline constexpr uint32_t emitter_heading = 0x8014D918;
inline constexpr uint32_t emitter_pitch = emitter_heading + 2;
// Three floats: speed, acceleration and gravity with emitter flag 0x1; the speed is also the
// factor of emitter flag 0x80.
inline constexpr uint32_t emitter_motion = 0x8014D91C;
inline constexpr uint32_t emitter_speed = emitter_motion;

}  // namespace generated::triggers
