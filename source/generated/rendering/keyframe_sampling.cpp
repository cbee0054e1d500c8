// Keyframe animation sampling: an animation's time advanced against its end time (wrapped or
// clamped), the two keys around the current frame found, the root translation interpolated
// between them, and optionally every part's float matrix built from the interpolated rotations
// along the part hierarchy. The caller points the table words below at the animation first.
#include <cstdint>

#include "generated/routines.h"
#include "oslib/float_matrix.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

using namespace recomp;
using generated::oslib::float_matrix_size;
using generated::oslib::unsigned_word_to_float;
using generated::units::cur_clip_header;
using generated::units::cur_clip_keys;
using generated::units::cur_clip_root_track;
using generated::units::skeleton_parents;
using generated::units::skeleton_part_offsets;

namespace {

namespace keys {
constexpr uint32_t count = 0x00;
constexpr uint32_t length = 0x04;
constexpr uint32_t frames = 0x10;
}  // namespace keys

namespace descriptor {
constexpr uint32_t rate = 0x08;       // s32, 0 while not animating
constexpr uint32_t direction = 0x0C;  // s32: 0 backward, 1 forward, else forward without end handling
constexpr uint32_t flags = 0x14;      // u16
}  // namespace descriptor

namespace flag {
constexpr uint32_t hold_at_end = 0x0004;
constexpr uint32_t clamp = 0x0008;
constexpr uint32_t relative_root = 0x0080;
constexpr uint32_t restart = 0x0200;
}  // namespace flag

constexpr int32_t backward = 0;
constexpr int32_t forward = 1;
constexpr uint32_t pose_parts = 0x400;

// Game-data constants.
constexpr uint32_t end_time_scale = 0x80097A8C;       // C0, float
constexpr uint32_t clamp_margin = 0x80097A98;         // C1, float
constexpr uint32_t backward_margin = 0x80097AB8;      // C2, float
constexpr uint32_t last_key_offset = 0x80097AC8;      // C3, float
constexpr uint32_t root_part_weight = 0x80097AF0;     // F, float
constexpr uint32_t backward_end_scale = 0x80097AD0;   // D1, double
constexpr uint32_t forward_end_scale = 0x80097AD8;    // D2, double
constexpr uint32_t translation_scale = 0x80097AE0;    // D3, double
constexpr uint32_t root_rotation_scale = 0x80097AE8;  // D4, double

constexpr uint32_t translation_size = 12;
constexpr uint32_t rotation_key_size = 8;
constexpr uint32_t translation_row = 0x30;

// The posing frame: the blended quaternion (four floats) and its rotation matrix.
namespace pose_frame {
constexpr uint32_t quaternion = 0x10;
constexpr uint32_t rotation = quaternion + 16;
constexpr uint32_t size = rotation + float_matrix_size;
}  // namespace pose_frame

// The time word is converted as the game's compiler converts unsigned words: from a negative
// signed word by adding 2^32, to an unsigned word past 2^31 by taking 2^31 off first.
constexpr float unsigned_bound = 2147483648.0f;

uint32_t float_to_unsigned(float value) {
    return unsigned_truncation(value, unsigned_bound);
}

float time_of(const uint8_t* rdram, uint32_t time_word) {
    return unsigned_word_to_float(load_u32(rdram, time_word));
}

// Takes the end time from the time until it is below it, storing the time back at each step.
// The game's loop never ends when a step leaves the time where it was (an end time of 0 or
// less, or one lost in the time's rounding): the time then restarts at 0.
void wrap_time(uint8_t* rdram, uint32_t time_word, float end) {
    while (end <= time_of(rdram, time_word)) {
        uint32_t before = load_u32(rdram, time_word);
        uint32_t after = float_to_unsigned(time_of(rdram, time_word) - end);
        if (after >= before) {
            store_u32(rdram, time_word, 0);
            return;
        }
        store_u32(rdram, time_word, after);
    }
}

int32_t key_frame(const uint8_t* rdram, uint32_t table, int32_t key) {
    return load_s32(rdram, table + keys::frames + 4 * static_cast<uint32_t>(key));
}

uint32_t translation_of(const uint8_t* rdram, int32_t key) {
    return load_u32(rdram, cur_clip_root_track) + translation_size * static_cast<uint32_t>(key);
}

// Every axis of key `key`'s translation times `scale` into `out`, less key 0's times the same
// scale when `relative`.
void store_scaled_key(uint8_t* rdram, uint32_t out, int32_t key, double scale, bool relative) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float value = cvt_s_d(cvt_d_s(load_f32(rdram, translation_of(rdram, key) + 4 * axis)) * scale);
        if (relative) {
            value = cvt_s_d(cvt_d_s(value) - cvt_d_s(load_f32(rdram, translation_of(rdram, 0) + 4 * axis)) * scale);
        }
        store_f32(rdram, out + 4 * axis, value);
    }
}

struct KeyPosition {
    int32_t key;
    float fraction;
};

// The key at or before frame position p and how far p lies toward the next one (toward the end
// of the animation from the last key).
KeyPosition find_key(const uint8_t* rdram, uint32_t table, float p, float length) {
    int32_t frame = trunc_w_s(p);
    if (frame >= load_s32(rdram, table + keys::length)) {
        return {0, 0.0f};
    }
    int32_t count = load_s32(rdram, table + keys::count);
    int32_t i = count - 1;
    while (i > 0 && key_frame(rdram, table, i) > frame) {
        --i;
    }
    float at = cvt_s_w(key_frame(rdram, table, i));
    float next = cvt_s_w(i) == cvt_s_w(count) - load_f32(rdram, last_key_offset)
                     ? length
                     : cvt_s_w(key_frame(rdram, table, i + 1));
    return {i, (p - at) / (next - at)};
}

}  // namespace

// Samples the current animation: a0 part count, a1 descriptor, a2 address of the time word, a3
// root translation out (3 floats), stack words: options (0x400 also poses the parts), the part
// matrices. v0 = 1 when the time reached the end in this call (or the end is held), else 0.
extern "C" void func_80025770(uint8_t* rdram, recomp_context* ctx) {
    uint32_t parts = argument(rdram, ctx, 0);
    uint32_t animation = argument(rdram, ctx, 1);
    uint32_t time_word = argument(rdram, ctx, 2);
    uint32_t root = argument(rdram, ctx, 3);
    uint32_t options = argument(rdram, ctx, 4);
    uint32_t matrices = argument(rdram, ctx, 5);
    int32_t rate = load_s32(rdram, animation + descriptor::rate);
    if (rate == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t table = load_u32(rdram, cur_clip_header);
    float length = cvt_s_w(load_s32(rdram, table + keys::length));
    float end = length / cvt_s_w(rate) * load_f32(rdram, end_time_scale);
    float per_frame = end / length;
    uint32_t flags = load_u16(rdram, animation + descriptor::flags);
    if ((flags & flag::restart) != 0) {
        store_u32(rdram, time_word, 0);
    }
    uint32_t ended = 0;
    if (end <= time_of(rdram, time_word)) {
        if ((flags & flag::clamp) == 0) {
            wrap_time(rdram, time_word, end);
        } else {
            store_u32(rdram, time_word, float_to_unsigned(end - load_f32(rdram, clamp_margin)));
        }
        ended = 1;
    }
    int32_t direction = load_s32(rdram, animation + descriptor::direction);
    float time = time_of(rdram, time_word);
    float p = direction == backward ? length - load_f32(rdram, backward_margin) - time / per_frame : time / per_frame;
    auto [i, q] = find_key(rdram, table, p, length);
    int32_t j = i + 1;
    bool relative = (flags & flag::relative_root) != 0;
    if (j == load_s32(rdram, table + keys::count) && (direction == backward || direction == forward)) {
        if ((flags & flag::hold_at_end) != 0) {
            if (direction == backward && relative) {
                fill_console(rdram, root, 0, translation_size);
            } else if (direction == backward) {
                store_scaled_key(rdram, root, 0, load_f64(rdram, backward_end_scale), false);
            } else {
                store_scaled_key(rdram, root, i, load_f64(rdram, forward_end_scale), relative);
            }
            set_result(ctx, 1);
            return;
        }
        j = 0;
    }
    double scale = load_f64(rdram, translation_scale);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        float ti = load_f32(rdram, translation_of(rdram, i) + 4 * axis);
        float tj = load_f32(rdram, translation_of(rdram, j) + 4 * axis);
        float value = cvt_s_d(cvt_d_s((tj - ti) * q + ti) * scale);
        if (relative) {
            value = cvt_s_d(cvt_d_s(value) - cvt_d_s(load_f32(rdram, translation_of(rdram, 0) + 4 * axis)) * scale);
        }
        store_f32(rdram, root + 4 * axis, value);
    }
    if ((options & pose_parts) != 0) {
        call_routine(rdram, ctx, func_80025CF8, parts, static_cast<uint32_t>(i), q, matrices);
    }
    set_result(ctx, ended);
}

// Poses the parts between key a1 and the next (key 0 after the last) by the fraction a2 (float
// bits) into the a0 float matrices at a3: a root part gets the rotation's first three rows
// scaled and the row (0, 0, 0, F); any other part the rotation with its offset as row 3, times
// its parent's matrix.
extern "C" void func_80025CF8(uint8_t* rdram, recomp_context* ctx) {
    auto [parts, i, q, matrices] = read_arguments<uint32_t, int32_t, float, uint32_t>(rdram, ctx);
    int32_t j = i + 1 == load_s32(rdram, load_u32(rdram, cur_clip_header) + keys::count) ? 0 : i + 1;
    StackFrame frame(rdram, ctx, pose_frame::size);
    uint32_t quaternion = frame.address(pose_frame::quaternion);
    uint32_t rotation = frame.address(pose_frame::rotation);
    uint32_t rotations = load_u32(rdram, cur_clip_keys);
    for (uint32_t part = 0; part < parts; ++part) {
        uint32_t first = rotations + rotation_key_size * (static_cast<uint32_t>(i) * parts + part);
        uint32_t second = rotations + rotation_key_size * (static_cast<uint32_t>(j) * parts + part);
        call_routine(rdram, ctx, func_80041D1C, first, second, q, quaternion);
        call_routine(rdram, ctx, func_80041A2C, quaternion, rotation);
        uint32_t out = matrices + float_matrix_size * part;
        int32_t parent = load_s32(rdram, load_u32(rdram, skeleton_parents) + 4 * part);
        if (parent < 0) {
            double weight = load_f64(rdram, root_rotation_scale);
            for (uint32_t e = 0; e < 12; ++e) {
                store_f32(rdram, out + 4 * e, cvt_s_d(cvt_d_s(load_f32(rdram, rotation + 4 * e)) * weight));
            }
            for (uint32_t e = 12; e < 15; ++e) {
                store_f32(rdram, out + 4 * e, 0.0f);
            }
            store_f32(rdram, out + 4 * 15, load_f32(rdram, root_part_weight));
        } else {
            copy_within_console(rdram, rotation + translation_row,
                                load_u32(rdram, skeleton_part_offsets) + translation_size * part, translation_size);
            call_routine(rdram, ctx, func_800861B0, rotation,
                         matrices + float_matrix_size * static_cast<uint32_t>(parent), out);
        }
    }
}
