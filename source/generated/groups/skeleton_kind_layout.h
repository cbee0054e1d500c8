#pragma once
// The skeleton-animated group units (kinds 13, 24, 25 and 27): the words their KindObject gives
// to the clip they play, the pursuit's chase routine, and the leap scale the pursuit routines hand
// to kind 27's root motion.
#include <cstdint>

namespace generated::groups {

namespace skeleton_kind {
inline constexpr uint32_t clip_end = 0x70;      // u16: 1 when the state's clip ended in the last update
inline constexpr uint32_t clip_time = 0x74;     // u32, cleared on every state change
inline constexpr uint32_t root_x = 0x78;        // float: root x of the previous update
inline constexpr uint32_t root_z = 0x7C;        // float: root z (the height offset) of the previous update
inline constexpr uint32_t minus_root_y = 0x80;  // float: minus the root y of the previous update
inline constexpr uint32_t pose_block = 0x84;    // the bone matrices, 0 = none
}  // namespace skeleton_kind

// The pursuit's chase state routine, which the patrol also hands objects of type 16 to.
inline constexpr uint32_t chase_state_routine = 0x800634FC;  // also: pursuit_routine

// Float word, one for the whole game: the scale of kind 27's root motion, set when a leap starts
// (target distance over a divisor) and when it ends.
inline constexpr uint32_t leap_scale = 0x800B049C;

}  // namespace generated::groups
