#pragma once
// Synthetic skeletons and animation clips, written as the cartridge lays them out and installed
// the game's way: a clip becomes an entry of anim_clip_table, and the clip selection
// (func_80023560) copies it and the skeleton words into the current-clip words. A preset gives
// every constant the posing routines read a distinct value (the scales exactly representable,
// so reference values can be formed in the test), and a reference pose follows the posing rules
// in host doubles.
#include <array>
#include <cstdint>
#include <vector>

#include "call_log.h"
#include "recomp/context.h"

namespace generated_test::units {

inline constexpr uint32_t skeleton_parts = 21;

using Vector3f = std::array<float, 3>;
using AngleTriple = std::array<int16_t, 3>;
using PackedRotation = std::array<int16_t, 4>;  // x, y, z, w in units of the packed scale
using Matrix4 = std::array<double, 16>;         // row-major, row vectors

// The posing constants, as the preset writes them.
struct PosingConstants {
    float time_scale = 4.0f;               // 0x80097A04
    float hold_margin = 1.0f;              // 0x80097A10
    float backward_margin = 0.5f;          // 0x80097A30
    float last_key_offset = 1.0f;          // 0x80097A40
    double forward_end_scale = 0.25;       // 0x80097A48
    double forward_end_first = 0.125;      // 0x80097A50
    double backward_end_scale = 0.5;       // 0x80097A58
    double root_motion_scale = 2.0;        // 0x80097A60
    double first_key_scale = 0.75;         // 0x80097A78
    double skeleton_scale = 1.5;           // 0x80097A80
    float root_corner = 5.0f;              // 0x80097A88
    double rotation_one = 1.0;             // 0x80099008: the 1 of the rotation's diagonal
    float rotation_corner = 1.0f;          // 0x80099010
    float packed_scale = 1.0f / 16384.0f;  // 0x80099028
    double slerp_one = 1.0;                // 0x80099030
    double slerp_threshold = 1e-3;         // 0x80099038
};
inline constexpr PosingConstants posing_constants{};
// Writes the posing constants, the math tables the slerp and the aim rotation use (the aim
// builder takes its angle in radians).
void preset_posing_constants(uint8_t* rdram);

struct SyntheticSkeleton {
    std::array<int32_t, skeleton_parts> parents{};
    std::array<Vector3f, skeleton_parts> offsets{};
};
// A tree with parents before children: part 0 the root, part p's parent (p - 1) / 2.
SyntheticSkeleton tree_skeleton();

struct SyntheticClip {
    int32_t duration = 30;
    std::vector<int32_t> key_times{0, 10, 20};
    // One record per key, and one more that only a play mode without end rules reads.
    std::vector<Vector3f> root_track{{1, 2, 3}, {4, 6, 8}, {10, 20, 30}, {100, 200, 300}};
    std::vector<AngleTriple> angle_track{};  // empty: the header flag is 0
    bool angle_pointer = true;               // false: a flagged track whose pointer is 0
    std::array<int32_t, 3> window{0, 0, 0};  // enable, from, to
    bool rest = false;                       // every key the identity rotation instead of packed_rotation's
};

// A distinct rotation for part `part` at key `key` (keys past the clip's last included).
PackedRotation packed_rotation(uint32_t key, uint32_t part);

// Writes the clip's tables from `base` (about 200 bytes a key) and its AnimClip, makes it entry `index` of
// anim_clip_table and the skeleton the animation data's; the clip still has to be selected.
void install_clip(uint8_t* rdram, uint32_t index, const SyntheticClip& clip, uint32_t base);
void install_skeleton(uint8_t* rdram, const SyntheticSkeleton& skeleton, uint32_t base);
// Selects clip `index` with the game's routine.
void select_clip(uint8_t* rdram, recomp_context* ctx, uint32_t index);

// The 21 part matrices the posing rules give between keys k and m at fraction t, the root part
// carrying the root track when `root_translation`, part `aim_part` turned by minus `aim_angle`
// (radians) about x.
std::array<Matrix4, skeleton_parts> reference_pose(const SyntheticClip& clip, const SyntheticSkeleton& skeleton,
                                                   uint32_t k, uint32_t m, float t, bool root_translation,
                                                   uint32_t aim_part = 0, float aim_angle = 0.0f);

// For tests of the posing routines' callers: clip `index` made a rest pose of `duration`
// (every rotation the identity, the root track 0) on a skeleton of the root and 20 children at
// its origin, with a skeleton scale and corner of 1, so that every posed part is the identity
// matrix; the posing constants are preset.
void plant_rest_pose(uint8_t* rdram, uint32_t index, uint32_t base, int32_t duration);
// The same rest pose on a clip of `counting_keys` keys at key times 0, 1, 2, ..., whose root track
// is `root` at every key and whose angle track's first angle is the key's number; with the time
// scale set to `rate` (the rate its caller passes) and the root motion unscaled, a pose's first
// output angle names the whole clip time it was posed at (below counting_keys).
inline constexpr uint32_t counting_keys = 128;
void plant_counting_clip(uint8_t* rdram, uint32_t index, uint32_t base, uint32_t rate, const Vector3f& root);
// From now on `log` notes "pose <slot>" in its place among the calls each time the bone block
// of one of `slots` is posed (its first word is marked after each pose).
void watch_poses(CallLog& log, uint8_t* rdram, const std::vector<uint32_t>& slots);

}  // namespace generated_test::units
