/*
 * Writes synthetic clips and skeletons into emulated memory and works out, in host doubles, the
 * matrices that posing them should give. A test presets the constants, installs a clip and a
 * skeleton, selects the clip and then compares the game's pose with the reference. Both sides take
 * their keys from packed_rotation and their scales from posing_constants, so a change to either
 * moves both together. The rest-pose and counting clips overwrite some of the preset constants, so
 * they call the preset first.
 */
#include "skeleton_builders.h"

#include <cmath>

#include "generated/routines.h"
#include "math_fixture.h"
#include "recomp/recomp.h"
#include "support/trigonometry_data.h"

namespace generated_test::units {

using namespace recomp;

namespace {

constexpr uint32_t anim_clip_table = 0x801CD7F4;
constexpr uint32_t skeleton_parents_word = 0x801CC50C;
constexpr uint32_t skeleton_offsets_word = 0x801CC520;

// Where install_clip puts each table of a clip of `keys` keys, one after the other from its base.
struct ClipArea {
    uint32_t header, root_track, rotation_keys, window, extra, angle_track, anim_clip, end;
};
// Lays the tables out back to back, each start rounded up to 16 bytes. For 3 keys the root track
// lands at base + 0x20, the rotations at + 0x50, the window at + 0x2F0, the angle track at +
// 0x310, the six-word record at + 0x330 and the end at + 0x350.
ClipArea clip_area(uint32_t base, uint32_t keys) {
    auto after = [](uint32_t address, uint32_t size) {
        return (address + size + 15) & ~15u;
    };
    ClipArea a{};
    a.header = base;
    a.root_track = after(a.header, 0x10 + 4 * keys);
    a.rotation_keys = after(a.root_track, 12 * (keys + 1));
    // One rotation key is 21 parts of four halfwords, 168 bytes. The tables with one record per
    // key reserve keys + 1 records, for the extra record past the last key.
    a.window = after(a.rotation_keys, 168 * (keys + 1));
    a.extra = after(a.window, 12);
    a.angle_track = after(a.extra, 8);
    a.anim_clip = after(a.angle_track, 6 * (keys + 1));
    a.end = after(a.anim_clip, 24);
    return a;
}

using Quaternion = std::array<double, 4>;

Quaternion unpacked(const PackedRotation& packed) {
    Quaternion q{};
    for (uint32_t c = 0; c < 4; ++c) {
        q[c] = static_cast<double>(packed[c] * posing_constants.packed_scale);
    }
    return q;
}

// The spherical interpolation of the posing rules, not renormalised.
Quaternion slerp(Quaternion a, Quaternion b, double t) {
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation, so flipping b on a negative dot product
    // makes the interpolation take the shorter way round.
    if (dot < 0.0) {
        for (double& c : b) {
            c = -c;
        }
        dot = -dot;
    }
    double wa = 1.0 - t, wb = t;
    // For nearly equal keys sin(theta) goes to 0 and the division would blow up, so within the
    // threshold the plain linear weights 1 - t and t stand.
    if (1.0 - dot > posing_constants.slerp_threshold) {
        double theta = std::acos(dot);
        wa = std::sin((1.0 - t) * theta) / std::sin(theta);
        wb = std::sin(t * theta) / std::sin(theta);
    }
    Quaternion q{};
    for (uint32_t c = 0; c < 4; ++c) {
        q[c] = wa * a[c] + wb * b[c];
    }
    return q;
}

// A quaternion that turns by a about x gives the rows (0, cos a, -sin a) and (0, sin a, cos a)
// here, the opposite sense to x_rotation(a). Keep the two signs apart when changing either one.
Matrix4 rotation_matrix(const Quaternion& q) {
    auto [x, y, z, w] = q;
    return {1 - 2 * (y * y + z * z),
            2 * (x * y - w * z),
            2 * (x * z + w * y),
            0,
            2 * (x * y + w * z),
            1 - 2 * (x * x + z * z),
            2 * (y * z - w * x),
            0,
            2 * (x * z - w * y),
            2 * (y * z + w * x),
            1 - 2 * (x * x + y * y),
            0,
            0,
            0,
            0,
            1};
}

// With row vectors, a is applied first and b second, so a child's local matrix goes on the left
// and its parent's pose on the right.
Matrix4 product(const Matrix4& a, const Matrix4& b) {
    Matrix4 p{};
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            for (uint32_t k = 0; k < 4; ++k) {
                p[4 * r + c] += a[4 * r + k] * b[4 * k + c];
            }
        }
    }
    return p;
}

// The rotation about x by `angle` as the builder of three angles makes it from (angle, 0, 0):
// rows (1, 0, 0), (0, cos, sin), (0, -sin, cos).
Matrix4 x_rotation(double angle) {
    double s = std::sin(angle), c = std::cos(angle);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

}  // namespace

// The tables and constants go to fixed addresses, so a test that wants another value has to store
// it after this call, as plant_rest_pose does.
void preset_posing_constants(uint8_t* rdram) {
    math_data::plant(rdram);
    trigonometry_data::plant(rdram);
    const PosingConstants& c = posing_constants;
    store_f32(rdram, 0x80097A04, c.time_scale);
    store_f32(rdram, 0x80097A10, c.hold_margin);
    store_f32(rdram, 0x80097A30, c.backward_margin);
    store_f32(rdram, 0x80097A40, c.last_key_offset);
    store_f64(rdram, 0x80097A48, c.forward_end_scale);
    store_f64(rdram, 0x80097A50, c.forward_end_first);
    store_f64(rdram, 0x80097A58, c.backward_end_scale);
    store_f64(rdram, 0x80097A60, c.root_motion_scale);
    store_f64(rdram, 0x80097A78, c.first_key_scale);
    store_f64(rdram, 0x80097A80, c.skeleton_scale);
    store_f32(rdram, 0x80097A88, c.root_corner);
    store_f64(rdram, 0x80099008, c.rotation_one);
    store_f32(rdram, 0x80099010, c.rotation_corner);
    store_f32(rdram, 0x80099028, c.packed_scale);
    store_f64(rdram, 0x80099030, c.slerp_one);
    store_f64(rdram, 0x80099038, c.slerp_threshold);
    // The rotation builder of the aim part: radians = angle x 1 / 1, element (3, 3) 1.
    store_f64(rdram, 0x80097B50, 1.0);
    store_f64(rdram, 0x80097B58, 1.0);
    store_f32(rdram, 0x80097B60, 1.0f);
}

SyntheticSkeleton tree_skeleton() {
    SyntheticSkeleton skeleton;
    for (uint32_t p = 0; p < skeleton_parts; ++p) {
        skeleton.parents[p] = p == 0 ? -1 : static_cast<int32_t>((p - 1) / 2);
        // The offsets differ from part to part, so that a swapped part shows: part 4 gets (0.5,
        // 2.0, -0.75).
        skeleton.offsets[p] = {0.5f * static_cast<float>(p % 3), 1.0f + 0.25f * static_cast<float>(p), -0.75f};
    }
    return skeleton;
}

PackedRotation packed_rotation(uint32_t key, uint32_t part) {
    // A unit quaternion about an axis that turns with the part, by an angle that grows with the
    // key; parts of odd number point the other way, so that some pairs take the negated key.
    double angle = 0.3 + 0.4 * key + 0.05 * part;
    double ax = 1.0, ay = 0.5 * static_cast<double>(part % 4), az = 0.25 * static_cast<double>(part % 5);
    double length = std::sqrt(ax * ax + ay * ay + az * az);
    double s = std::sin(angle / 2) / length;
    // Odd parts flip their sign at odd keys, so neighbouring keys have a negative dot product
    // there and the negating branch of the interpolation is exercised. Even parts keep their sign.
    double sign = (part % 2 == 1 && key % 2 == 1) ? -1.0 : 1.0;
    auto pack = [sign](double v) {
        // A component is at most 1 in size, so the packed value stays within 16384 and fits
        // int16_t. Key 0 of part 0 packs to (2448, 0, 0, 16200).
        return static_cast<int16_t>(std::lround(sign * v * 16384.0));
    };
    return {pack(ax * s), pack(ay * s), pack(az * s), pack(std::cos(angle / 2))};
}

// The root and angle tracks are copied at their own length, while clip_area reserves keys + 1
// records for each. A longer track would run into the table after it.
void install_clip(uint8_t* rdram, uint32_t index, const SyntheticClip& clip, uint32_t base) {
    const uint32_t keys = static_cast<uint32_t>(clip.key_times.size());
    const ClipArea area = clip_area(base, keys);
    store_u32(rdram, area.header, keys);
    store_u32(rdram, area.header + 4, static_cast<uint32_t>(clip.duration));
    store_u32(rdram, area.header + 8, 0);
    // The flag follows the track's contents and the pointer below follows angle_pointer, so a test
    // can build a flagged track whose pointer is 0.
    store_u32(rdram, area.header + 0x0C, clip.angle_track.empty() ? 0 : 1);
    for (uint32_t k = 0; k < keys; ++k) {
        store_u32(rdram, area.header + 0x10 + 4 * k, static_cast<uint32_t>(clip.key_times[k]));
    }
    for (uint32_t k = 0; k < clip.root_track.size(); ++k) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, area.root_track + 12 * k + 4 * axis, clip.root_track[k][axis]);
        }
    }
    // The loop runs one past the last key on purpose: the reserved extra record gets a valid
    // rotation too.
    for (uint32_t k = 0; k <= keys; ++k) {
        for (uint32_t p = 0; p < skeleton_parts; ++p) {
            // With a packed scale of 1 / 16384, a w of 16384 is exactly 1, which makes this the
            // identity quaternion.
            PackedRotation r = clip.rest ? PackedRotation{0, 0, 0, 16384} : packed_rotation(k, p);
            for (uint32_t c = 0; c < 4; ++c) {
                store_u16(rdram, area.rotation_keys + 168 * k + 8 * p + 2 * c, static_cast<uint16_t>(r[c]));
            }
        }
    }
    for (uint32_t k = 0; k < clip.angle_track.size(); ++k) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_u16(rdram, area.angle_track + 6 * k + 2 * axis, static_cast<uint16_t>(clip.angle_track[k][axis]));
        }
    }
    for (uint32_t w = 0; w < 3; ++w) {
        store_u32(rdram, area.window + 4 * w, static_cast<uint32_t>(clip.window[w]));
    }
    const uint32_t words[6] = {area.header, area.root_track, area.rotation_keys,
                               area.window, area.extra,      clip.angle_pointer ? area.angle_track : 0};
    for (uint32_t w = 0; w < 6; ++w) {
        store_u32(rdram, area.anim_clip + 4 * w, words[w]);
    }
    // The table holds the address of the six-word record, not of the header, and this store
    // replaces whatever clip had the index before.
    store_u32(rdram, anim_clip_table + 4 * index, area.anim_clip);
}

uint32_t installed_clip_end(const SyntheticClip& clip, uint32_t base) {
    return clip_area(base, static_cast<uint32_t>(clip.key_times.size())).end;
}

void install_skeleton(uint8_t* rdram, const SyntheticSkeleton& skeleton, uint32_t base) {
    // The parents take 21 * 4 = 84 bytes and so end well before 0x100; the offsets then run on to
    // base + 0x1FC.
    const uint32_t offsets = base + 0x100;
    for (uint32_t p = 0; p < skeleton_parts; ++p) {
        store_u32(rdram, base + 4 * p, static_cast<uint32_t>(skeleton.parents[p]));
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store_f32(rdram, offsets + 12 * p + 4 * axis, skeleton.offsets[p][axis]);
        }
    }
    store_u32(rdram, skeleton_parents_word, base);
    store_u32(rdram, skeleton_offsets_word, offsets);
}

// The clip and the skeleton must be installed first, since the selection copies their words as
// they stand at that moment.
void select_clip(uint8_t* rdram, recomp_context* ctx, uint32_t index) {
    call_routine(rdram, ctx, func_80023560, index);
}

namespace {

// The root and 20 children at its origin.
void install_rest_skeleton(uint8_t* rdram, uint32_t base) {
    SyntheticSkeleton skeleton;
    for (uint32_t p = 1; p < skeleton_parts; ++p) {
        skeleton.parents[p] = 0;
    }
    skeleton.parents[0] = -1;
    install_skeleton(rdram, skeleton, base);
}

}  // namespace

// The preset comes first because it writes a skeleton scale of 1.5 and a corner of 5, which the
// two stores after it replace with 1. The four zero root records match the three default key times
// plus the extra one.
void plant_rest_pose(uint8_t* rdram, uint32_t index, uint32_t base, int32_t duration) {
    preset_posing_constants(rdram);
    store_f64(rdram, 0x80097A80, 1.0);
    store_f32(rdram, 0x80097A88, 1.0f);
    SyntheticClip clip{.duration = duration, .root_track = std::vector<Vector3f>(4, Vector3f{}), .rest = true};
    install_clip(rdram, index, clip, base);
    install_rest_skeleton(rdram, installed_clip_end(clip, base));
}

// Key k sits at time k and carries the angle k, so a pose at time 37 gives a first angle of 37. As
// in plant_rest_pose, the overrides have to follow the preset.
void plant_counting_clip(uint8_t* rdram, uint32_t index, uint32_t base, uint32_t rate, const Vector3f& root) {
    preset_posing_constants(rdram);
    store_f32(rdram, 0x80097A04, static_cast<float>(rate));
    store_f64(rdram, 0x80097A60, 1.0);
    store_f64(rdram, 0x80097A80, 1.0);
    store_f32(rdram, 0x80097A88, 1.0f);
    SyntheticClip clip{.duration = static_cast<int32_t>(counting_keys), .rest = true};
    clip.key_times.clear();
    clip.root_track.assign(counting_keys + 1, root);
    for (uint32_t k = 0; k <= counting_keys; ++k) {
        // The tracks get 129 records but the key times only 128, because the last record is the
        // one past the final key.
        if (k < counting_keys) {
            clip.key_times.push_back(static_cast<int32_t>(k));
        }
        clip.angle_track.push_back({static_cast<int16_t>(k), 0, 0});
    }
    install_clip(rdram, index, clip, base);
    // The skeleton goes right behind the clip, so the caller must keep free the clip's room and
    // another 0x1FC bytes from there.
    install_rest_skeleton(rdram, installed_clip_end(clip, base));
}

void watch_poses(CallLog& log, uint8_t* rdram, const std::vector<uint32_t>& slots) {
    constexpr uint32_t marker = 0xDEADBEEF;
    for (uint32_t slot : slots) {
        store_u32(rdram, 0x8014E678 + 1344 * slot, marker);
    }
    // The slots are captured by value because the log runs this later, after the caller's vector
    // may be gone; rdram must outlive the log's use. Two poses of a slot between two runs give one
    // line, since the mark is put back only here.
    log.watch([rdram, slots](std::vector<std::string>& lines) {
        for (uint32_t slot : slots) {
            // A block is 21 matrices of 64 bytes, 1344 in all.
            const uint32_t block = 0x8014E678 + 1344 * slot;
            if (load_u32(rdram, block) != marker) {
                lines.push_back("pose " + std::to_string(slot));
                store_u32(rdram, block, marker);
            }
        }
    });
}

// Parents must come before their children in the skeleton, because a child multiplies by its
// parent's finished pose. The rotations come from packed_rotation whatever clip.rest says, and the
// scales from posing_constants, so the result does not describe the rest-pose or counting clips.
std::array<Matrix4, skeleton_parts> reference_pose(const SyntheticClip& clip, const SyntheticSkeleton& skeleton,
                                                   uint32_t k, uint32_t m, float t, bool root_translation,
                                                   uint32_t aim_part, float aim_angle) {
    const PosingConstants& c = posing_constants;
    std::array<Matrix4, skeleton_parts> pose{};
    for (uint32_t p = 0; p < skeleton_parts; ++p) {
        Matrix4 local = rotation_matrix(slerp(unpacked(packed_rotation(k, p)), unpacked(packed_rotation(m, p)), t));
        if (skeleton.parents[p] < 0) {
            for (uint32_t e = 0; e < 12; ++e) {
                local[e] *= c.skeleton_scale;
            }
            for (uint32_t axis = 0; axis < 3; ++axis) {
                double from = clip.root_track[k][axis], to = clip.root_track[m][axis];
                // Keys 0 and 1 of the default track at t = 0.5 give an x of (1 + 1.5) * 1.5 =
                // 3.75.
                local[12 + axis] = root_translation ? (from + (to - from) * t) * c.skeleton_scale : 0.0;
            }
            // The children have 1 in their own corner, so the product hands the root's corner down
            // and each part of the tree ends with 5 there.
            local[15] = c.root_corner;
            pose[p] = local;
            continue;
        }
        for (uint32_t axis = 0; axis < 3; ++axis) {
            local[12 + axis] = skeleton.offsets[p][axis];
        }
        // Part 0 is the default and means no aim. The turn goes on the left, so it acts in the
        // part's own space and leaves the offset in the last row unchanged.
        if (p != 0 && p == aim_part) {
            local = product(x_rotation(-static_cast<double>(aim_angle)), local);
        }
        pose[p] = product(local, pose[static_cast<uint32_t>(skeleton.parents[p])]);
    }
    return pose;
}

}  // namespace generated_test::units
