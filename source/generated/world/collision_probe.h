#pragma once
// CollisionProbe: a segment A→B in world coordinates that asks questions of the level's
// triangles. Three result slots: test 0 (the segment's first crossing) writes slot 0, test 2
// (the end point's nearest steep triangle) writes slot 2; slot 1 is reset and converted like
// the others but no test writes it. Unit movement keeps probes on its stack; the ground probe
// is a fixed global.
#include <cstdint>

namespace generated::world {

namespace collision_probe {
inline constexpr uint32_t size = 0x1FC;
inline constexpr uint32_t slot_count = 3;
inline constexpr uint32_t start = 0x000;  // A, three floats
inline constexpr uint32_t end = 0x00C;    // B, three floats
inline constexpr uint32_t flags = 0x018;  // halfword

// Slot k's hit point, surface normal, hit cell, best distance so far, the hit part's matrix
// (local to world) and its normal matrix. Between the walk and the conversion the point and
// normal are in the hit part's local space.
inline constexpr uint32_t hit_point(uint32_t k) {
    return 0x01C + 12 * k;
}
inline constexpr uint32_t normal(uint32_t k) {
    return 0x040 + 12 * k;
}
inline constexpr uint32_t cell(uint32_t k) {
    return 0x064 + 4 * k;
}
inline constexpr uint32_t best_distance(uint32_t k) {
    return 0x070 + 4 * k;
}
inline constexpr uint32_t part_matrix(uint32_t k) {
    return 0x07C + 64 * k;
}
inline constexpr uint32_t normal_matrix(uint32_t k) {
    return 0x13C + 64 * k;
}
}  // namespace collision_probe

// Bits of the flags halfword.
namespace probe_flags {
inline constexpr uint32_t crossing_test = 1u << 0;  // test 0 into slot 0
inline constexpr uint32_t slot_1 = 1u << 1;         // slot 1 enabled, no test
inline constexpr uint32_t wall_test = 1u << 2;      // test 2 into slot 2
inline constexpr uint32_t requests = crossing_test | slot_1 | wall_test;
inline constexpr uint32_t hit_shift = 8;  // bit 8 + k: slot k holds a hit
inline constexpr uint32_t hits = 7u << hit_shift;
inline constexpr uint32_t hit(uint32_t k) {
    return 1u << (hit_shift + k);
}
}  // namespace probe_flags

// The vertical probe the ground queries answer with.
inline constexpr uint32_t ground_probe = 0x80146AE0;

}  // namespace generated::world
