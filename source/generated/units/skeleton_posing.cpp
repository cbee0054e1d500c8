// Skeleton posing: a unit's clip time advanced by its model definition (looped or held at the
// end), the pair of keys the time falls between found, the clip's root motion and angles at that
// time reported to the caller, and the slot's 21 part matrices built from the interpolated
// rotations along the skeleton's parent chain. Everything is read through the current-clip
// words, so the unit's clip must be selected (func_80023560) just before.
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::float_matrix_size;
using generated::oslib::matrix_element;
using generated::oslib::unsigned_word_to_float;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t time_scale = 0x80097A04;          // float: clip-time units per key-time unit and rate
constexpr uint32_t hold_margin = 0x80097A10;         // float: a held clip stops this far before its end
constexpr uint32_t backward_margin = 0x80097A30;     // float: a backward clip starts this far before D
constexpr uint32_t last_key_offset = 0x80097A40;     // float: N less this is the last key
constexpr uint32_t forward_end_scale = 0x80097A48;   // double: the last key's root at a forward end
constexpr uint32_t forward_end_first = 0x80097A50;   // double: key 0's root taken off it
constexpr uint32_t backward_end_scale = 0x80097A58;  // double: key 0's root at a backward end
constexpr uint32_t root_motion_scale = 0x80097A60;   // double
constexpr uint32_t first_key_scale = 0x80097A78;     // double: key 0's root taken off the motion
constexpr uint32_t skeleton_scale = 0x80097A80;      // double: the root part's rows
constexpr uint32_t root_corner = 0x80097A88;         // float: element [3][3] of the root part

// The clip window: enable word, then the first and last key time of the window.
namespace clip_window {
constexpr uint32_t enabled = 0x00;
constexpr uint32_t from = 0x04;
constexpr uint32_t to = 0x08;
}  // namespace clip_window

// Options of the advance.
namespace option {
constexpr uint32_t pose = 0x0400;
constexpr uint32_t unscaled_root = 0x2000;
constexpr uint32_t turned_root = 0x4000;  // (x, y, z) reported as (x, z, -y)
}  // namespace option

constexpr uint32_t part_offset_size = 12;  // three floats per part
constexpr uint32_t angle_key_size = 6;
constexpr uint32_t rotation_key_size = 8;  // four halfwords per part
constexpr uint32_t rotation_keys_per_key = rotation_key_size * skeleton_part_count;

// The compiler's conversion of a float to an unsigned word: from 2^31 up, 2^31 is taken off
// first.
constexpr float unsigned_bound = 2147483648.0f;

// The poser's frame: above the four register slots, the aim rotation's angle triple (padded to
// 16 bytes), the interpolated quaternion, the part's local matrix and the aim matrix.
namespace pose_frame {
constexpr uint32_t aim_angles = call_frame_size(0);
constexpr uint32_t quaternion = aim_angles + 16;
constexpr uint32_t local = quaternion + 16;
constexpr uint32_t aim = local + float_matrix_size;
constexpr uint32_t size = aim + float_matrix_size;
}  // namespace pose_frame

struct Clip {
    uint32_t header;
    int32_t key_count;
    int32_t duration;
};

Clip current_clip(const uint8_t* rdram) {
    uint32_t header = load_u32(rdram, cur_clip_header);
    return {header, load_s32(rdram, header + clip_header::key_count), load_s32(rdram, header + clip_header::duration)};
}

int32_t key_time(const uint8_t* rdram, const Clip& clip, int32_t key) {
    return load_s32(rdram, clip.header + clip_header::key_times + 4 * static_cast<uint32_t>(key));
}

uint32_t root_key(const uint8_t* rdram, int32_t key) {
    return load_u32(rdram, cur_clip_root_track) + root_key_size * static_cast<uint32_t>(key);
}

// The angle track, or 0 when the clip has none (its header flag or its pointer is 0).
uint32_t angle_track(const uint8_t* rdram, const Clip& clip) {
    uint32_t track = load_u32(rdram, cur_clip_angle_track);
    return load_s32(rdram, clip.header + clip_header::has_angle_track) != 0 ? track : 0;
}

int16_t angle_of(const uint8_t* rdram, uint32_t track, int32_t key, uint32_t axis) {
    return load_s16(rdram, track + angle_key_size * static_cast<uint32_t>(key) + 2 * axis);
}

float scaled(float value, double scale) {
    return cvt_s_d(cvt_d_s(value) * scale);
}
float less_scaled(float value, float taken, double scale) {
    return cvt_s_d(cvt_d_s(value) - cvt_d_s(taken) * scale);
}

// Takes the period off the time until it is below it. The game's loop never ends when a step
// leaves the time where it was (a period of 0, or one lost in the time's rounding); here the
// time restarts at 0 then.
float looped_time(float time, float period) {
    while (period <= time) {
        float after = time - period;
        if (!(after < time)) {
            return 0.0f;
        }
        time = after;
    }
    return time;
}

struct KeyPosition {
    int32_t key;
    float fraction;
};

// The last key at or before position u (truncated) and how far u lies toward the next key (toward
// the duration D from the last key); key 0 at fraction 0 from D on.
KeyPosition find_key(const uint8_t* rdram, const Clip& clip, float u) {
    int32_t v = trunc_w_s(u);
    if (v >= clip.duration) {
        return {0, 0.0f};
    }
    int32_t k = clip.key_count - 1;
    while (k >= 0 && v < key_time(rdram, clip, k)) {
        --k;
    }
    float at = cvt_s_w(key_time(rdram, clip, k));
    bool last = cvt_s_w(k) == cvt_s_w(clip.key_count) - load_f32(rdram, last_key_offset);
    float next = last ? cvt_s_w(clip.duration) : cvt_s_w(key_time(rdram, clip, k + 1));
    return {k, (u - at) / (next - at)};
}

// Bit 30 of the record's flags: whether position u lies in the clip's window (bounds included).
void mark_window(uint8_t* rdram, uint32_t record, float u) {
    uint32_t window = load_u32(rdram, cur_clip_window);
    bool inside = load_s32(rdram, window + clip_window::enabled) != 0 &&
                  cvt_s_w(load_s32(rdram, window + clip_window::from)) <= u &&
                  u <= cvt_s_w(load_s32(rdram, window + clip_window::to));
    uint32_t flags = load_u32(rdram, record + anim_record::flags);
    flags = inside ? flags | anim_record::in_window : flags & ~anim_record::in_window;
    store_u32(rdram, record + anim_record::flags, flags);
}

void store_angles(uint8_t* rdram, uint32_t out, int16_t first, int16_t second, int16_t third) {
    store_u16(rdram, out, static_cast<uint16_t>(first));
    store_u16(rdram, out + 2, static_cast<uint16_t>(second));
    store_u16(rdram, out + 4, static_cast<uint16_t>(third));
}

// The end of a clip that reports its cycle's root motion instead of looping onto key 0.
void report_clip_end(uint8_t* rdram, const Clip& clip, int32_t mode, bool from_first_key, uint32_t root_out,
                     uint32_t angles_out) {
    uint32_t track = angle_track(rdram, clip);
    Vector3 first = load_vector(rdram, root_key(rdram, 0));
    if (mode == model_def::forward_with_end) {
        int32_t last = clip.key_count - 1;
        Vector3 end = load_vector(rdram, root_key(rdram, last));
        double scale = load_f64(rdram, forward_end_scale);
        Vector3 motion{scaled(end.x, scale), scaled(end.y, scale), scaled(end.z, scale)};
        if (from_first_key) {
            double first_scale = load_f64(rdram, forward_end_first);
            motion = {less_scaled(motion.x, first.x, first_scale), less_scaled(motion.y, first.y, first_scale),
                      less_scaled(motion.z, first.z, first_scale)};
        }
        store_vector(rdram, root_out, motion);
        if (track != 0) {
            store_angles(rdram, angles_out, angle_of(rdram, track, last, 0), angle_of(rdram, track, last, 1),
                         angle_of(rdram, track, last, 2));
        } else {
            store_angles(rdram, angles_out, 0, 0, 0);
        }
        return;
    }
    double scale = load_f64(rdram, backward_end_scale);
    store_vector(
        rdram, root_out,
        from_first_key ? Vector3{} : Vector3{scaled(first.x, scale), scaled(first.y, scale), scaled(first.z, scale)});
    if (track != 0) {
        // The game's backward end writes key 0's second and third angles into the first and
        // third halfwords and leaves the second as it was.
        store_u16(rdram, angles_out, static_cast<uint16_t>(angle_of(rdram, track, 0, 1)));
        store_u16(rdram, angles_out + 4, static_cast<uint16_t>(angle_of(rdram, track, 0, 2)));
    } else {
        store_angles(rdram, angles_out, 0, 0, 0);
    }
}

// angle[k] + truncate((angle[m] - angle[k]) f) for each of the three.
void interpolate_angles(uint8_t* rdram, uint32_t track, int32_t k, int32_t m, float f, uint32_t out) {
    int16_t result[3];
    for (uint32_t axis = 0; axis < 3; ++axis) {
        int32_t from = angle_of(rdram, track, k, axis);
        int32_t to = angle_of(rdram, track, m, axis);
        result[axis] = static_cast<int16_t>(from + trunc_w_s(cvt_s_w(to - from) * f));
    }
    store_angles(rdram, out, result[0], result[1], result[2]);
}

uint32_t rotation_key(const uint8_t* rdram, int32_t key, uint32_t part) {
    return load_u32(rdram, cur_clip_keys) + rotation_keys_per_key * static_cast<uint32_t>(key) +
           rotation_key_size * part;
}

// The root part: rows 0 to 2 of the local rotation scaled by the skeleton scale; row 3 the root
// track interpolated at (k, m, t) and scaled the same way on the model screen (current_level
// -1), else the origin; element [3][3] the game's corner value.
void pose_root_part(uint8_t* rdram, uint32_t local, uint32_t out, int32_t k, int32_t m, float t) {
    double scale = load_f64(rdram, skeleton_scale);
    for (uint32_t e = 0; e < 12; ++e) {
        store_f32(rdram, out + 4 * e, scaled(load_f32(rdram, local + 4 * e), scale));
    }
    Vector3 translation{};
    if (load_s32(rdram, generated::system::current_level) == -1) {
        Vector3 a = load_vector(rdram, root_key(rdram, k));
        Vector3 b = load_vector(rdram, root_key(rdram, m));
        translation = {scaled((b.x - a.x) * t + a.x, scale), scaled((b.y - a.y) * t + a.y, scale),
                       scaled((b.z - a.z) * t + a.z, scale)};
    }
    store_vector(rdram, matrix_element(out, 3, 0), translation);
    store_f32(rdram, matrix_element(out, 3, 3), load_f32(rdram, root_corner));
}

}  // namespace

// Advances and poses unit slot a0's clip: a1 model definition, a2 rate (0: nothing is done),
// a3 address of the clip-time word; stack words: the root-motion output (3 floats), the angle
// output (3 halfwords) and the options (0x0400 pose, 0x2000 root motion unscaled, 0x4000 root
// motion turned to (x, z, -y)). v0 = 1 when the time reached the clip's end in this call (looped
// or held), or when a clip with end-of-clip root motion reached its last key; else 0.
extern "C" void func_80024ADC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t slot = argument(rdram, ctx, 0);
    uint32_t model = argument(rdram, ctx, 1);
    int32_t rate = static_cast<int32_t>(argument(rdram, ctx, 2));
    uint32_t time_word = argument(rdram, ctx, 3);
    uint32_t root_out = argument(rdram, ctx, 4);
    uint32_t angles_out = argument(rdram, ctx, 5);
    uint32_t options = argument(rdram, ctx, 6);
    if (rate == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t record = unit_anim_records + unit_anim_record_size * slot;
    Clip clip = current_clip(rdram);
    float duration = cvt_s_w(clip.duration);
    float period = duration / cvt_s_w(rate) * load_f32(rdram, time_scale);
    float key_time_unit = period / duration;
    uint32_t flags = load_u16(rdram, model + model_def::play_flags);
    int32_t mode = load_s32(rdram, model + model_def::play_mode);

    if ((flags & model_def::still_pose) != 0) {
        store_u32(rdram, time_word, 0);
    }
    uint32_t ended = 0;
    float time = unsigned_word_to_float(load_u32(rdram, time_word));
    if (period <= time) {
        time =
            (flags & model_def::hold_at_end) != 0 ? period - load_f32(rdram, hold_margin) : looped_time(time, period);
        store_u32(rdram, time_word, unsigned_truncation(time, unsigned_bound));
        ended = 1;
    }
    time = unsigned_word_to_float(load_u32(rdram, time_word));
    float u = mode != model_def::backward ? time / key_time_unit
                                          : duration - load_f32(rdram, backward_margin) - time / key_time_unit;

    auto [k, f] = find_key(rdram, clip, u);
    store_u8(rdram, record + anim_record::key_index, static_cast<uint8_t>(k));
    mark_window(rdram, record, u);

    int32_t m = k + 1;
    bool from_first_key = (flags & model_def::root_from_first_key) != 0;
    if ((mode == model_def::backward || mode == model_def::forward_with_end) && m == clip.key_count) {
        if ((flags & model_def::end_root_motion) != 0) {
            report_clip_end(rdram, clip, mode, from_first_key, root_out, angles_out);
            set_result(ctx, 1);
            return;
        }
        m = 0;
    }

    call_routine(rdram, ctx, func_80041948, root_key(rdram, k), root_key(rdram, m), root_out, f);
    Vector3 motion = load_vector(rdram, root_out);
    if ((options & option::unscaled_root) == 0) {
        double scale = load_f64(rdram, root_motion_scale);
        motion = {scaled(motion.x, scale), scaled(motion.y, scale), scaled(motion.z, scale)};
    }
    if ((options & option::turned_root) != 0) {
        motion = {motion.x, motion.z, -motion.y};
    }
    uint32_t track = angle_track(rdram, clip);
    if (track != 0) {
        interpolate_angles(rdram, track, k, m, f, angles_out);
    } else {
        store_angles(rdram, angles_out, 0, 0, 0);
    }
    if (from_first_key) {
        Vector3 first = load_vector(rdram, root_key(rdram, 0));
        double scale = load_f64(rdram, first_key_scale);
        motion = {less_scaled(motion.x, first.x, scale), less_scaled(motion.y, first.y, scale),
                  less_scaled(motion.z, first.z, scale)};
    }
    store_vector(rdram, root_out, motion);

    if ((options & option::pose) != 0) {
        call_routine(rdram, ctx, func_80025390, slot, static_cast<uint32_t>(k), f);
    }
    set_result(ctx, ended);
}

// Poses unit slot a0 between key a1 and the next (key 0 after the last) at fraction a2 (float
// bits): each of the 21 parts, in table order, gets its interpolated rotation; the root part
// keeps it scaled with the root translation as row 3, any other part takes its offset as row 3,
// the aim rotation when it is the record's aim part, and its parent's matrix.
extern "C" void func_80025390(uint8_t* rdram, recomp_context* ctx) {
    auto [slot, k, t] = read_arguments<uint32_t, int32_t, float>(rdram, ctx);
    Clip clip = current_clip(rdram);
    int32_t m = k + 1 == clip.key_count ? 0 : k + 1;
    uint32_t record = unit_anim_records + unit_anim_record_size * slot;
    uint32_t block = unit_bone_blocks + unit_bone_block_size * slot;
    uint32_t aim_part = load_u32(rdram, record + anim_record::aim_part);

    StackFrame frame(rdram, ctx, pose_frame::size);
    uint32_t aim = frame.address(pose_frame::aim);
    uint32_t quaternion = frame.address(pose_frame::quaternion);
    uint32_t local = frame.address(pose_frame::local);
    if (aim_part != 0) {
        uint32_t angles = frame.address(pose_frame::aim_angles);
        store_vector(rdram, angles, Vector3{-load_f32(rdram, record + anim_record::aim_angle), 0.0f, 0.0f});
        call_routine(rdram, ctx, func_80027858, aim, angles);
    }
    uint32_t parents = load_u32(rdram, skeleton_parents);
    uint32_t offsets = load_u32(rdram, skeleton_part_offsets);
    for (uint32_t part = 0; part < skeleton_part_count; ++part) {
        call_routine(rdram, ctx, func_80041D1C, rotation_key(rdram, k, part), rotation_key(rdram, m, part), t,
                     quaternion);
        call_routine(rdram, ctx, func_80041A2C, quaternion, local);
        uint32_t out = block + float_matrix_size * part;
        int32_t parent = load_s32(rdram, parents + 4 * part);
        if (parent < 0) {
            pose_root_part(rdram, local, out, k, m, t);
            continue;
        }
        copy_within_console(rdram, matrix_element(local, 3, 0), offsets + part_offset_size * part, part_offset_size);
        if (part != 0 && part == aim_part) {
            call_routine(rdram, ctx, func_800861B0, aim, local, local);
        }
        call_routine(rdram, ctx, func_800861B0, local, block + float_matrix_size * static_cast<uint32_t>(parent), out);
    }
}
