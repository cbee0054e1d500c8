// The skeleton-animated group units, kinds 13, 24, 25 and 27: each update advances the clip time,
// runs the state routine, poses the skeleton for the state's clip and moves the object by the
// clip's root motion over the ground; each draw draws the posed skeleton. Kinds 13, 24 and 25
// also honour the present bit and the hold bit, push out of the other group units, smoke once
// marked and fade out while dead. Kind 27 scales its root motion by the leap scale the pursuit
// routines set, moves the other way along its heading and is always drawn opaque.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "groups/skeleton_kind_layout.h"
#include "math/motion_calls.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::move_along_heading;

namespace {

// The update walker's result that frees the object.
constexpr uint32_t free_object = 2;

// Flag bits of +0x60 these kinds use besides the present bit.
constexpr uint32_t hold = 0x800;  // no root motion in this update
constexpr uint32_t smoke_request = 0x2000;
constexpr uint32_t smoking = 0x4000;

// The smoke puff: effect 12 rising (angles 0, 0x4000) at 0.02.
constexpr uint32_t smoke_effect = 12;
constexpr float smoke_speed = 0.02f;
constexpr uint32_t smoke_angles = 0x4000;  // heading 0 in the high halfword, elevation 0x4000 in the low

constexpr float push_out_half_size = 5.0f;

// The draw: the visibility cube's half size, the opaque alpha and the wreck's lifetime the fade
// counts down from.
constexpr float visibility_half_size = 3.0f;
constexpr float kind_27_visibility_half_size = 30.0f;
constexpr uint32_t opaque = 255;
constexpr uint32_t dead_marker = 1;
constexpr uint32_t expiry_time = 15000;
constexpr float unsigned_bound = 2147483648.0f;  // 2^31: the compiler's unsigned conversions
constexpr float unsigned_range = 4294967296.0f;  // 2^32

// The root of the clip at the current clip time, as the posing writes it: x sideways, y forward,
// z the height offset.
struct Root {
    float x, y, z;
};

// The update's frame: the root the posing writes, then the puff's position and angles.
namespace update_frame {
constexpr uint32_t root = 0x18;
constexpr uint32_t puff_position = root + 12;
constexpr uint32_t puff_angles = puff_position + 12;
constexpr uint32_t size = puff_angles + 8;
}  // namespace update_frame

// The draw's frame: the skeleton draw's four stack arguments, then its rotation and position.
namespace draw_frame {
constexpr uint32_t rotation = 0x20;
constexpr uint32_t position = rotation + 12;
constexpr uint32_t size = position + 12;
}  // namespace draw_frame

// What sets kinds 13, 24 and 25 apart; the floats and doubles are of the game's data.
struct SkeletonKind {
    uint32_t bones;
    uint32_t draw_flags;
    uint32_t puff_raise;       // float: the puff's height above the position
    bool puff_at_root;         // the puff starts at the position moved by the previous root
    uint32_t rotation_offset;  // float added to the draw rotation's x
    uint32_t fade_divisor;     // float
    uint32_t fade_multiplier;  // float
};
constexpr SkeletonKind kind_13{32, 0x10, 0x8009A71C, false, 0x8009A720, 0x8009A730, 0x8009A734};
constexpr SkeletonKind kind_24{33, 0, 0x8009A77C, true, 0x8009A780, 0x8009A790, 0x8009A794};
constexpr SkeletonKind kind_25{34, 0x10, 0x8009A74C, true, 0x8009A750, 0x8009A760, 0x8009A764};

// Kind 27's draw: 35 bones, drawn with flags 0x10, its rotation offsets on x and y.
constexpr uint32_t kind_27_bones = 35;
constexpr uint32_t kind_27_draw_flags = 0x10;
constexpr uint32_t kind_27_rotation_x_offset = 0x8009A7E0;  // float
constexpr uint32_t kind_27_rotation_y_offset = 0x8009A7DC;  // float

// An unsigned word as a float, as the game converts it: signed, then 2^32 added to a word whose
// top bit is set.
float unsigned_to_float(uint32_t value) {
    float f = static_cast<float>(static_cast<int32_t>(value));
    return static_cast<int32_t>(value) < 0 ? f + unsigned_range : f;
}

float field(const uint8_t* rdram, uint32_t object, uint32_t offset) {
    return load_f32(rdram, object + offset);
}

uint32_t heading_plus(const uint8_t* rdram, uint32_t object, uint32_t quarter_turns) {
    return (load_u16(rdram, object + kind_object::heading) + quarter_turns) & 0xFFFF;
}

// Result 2, out of the group object list, its link record released.
void remove_object(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t result_word) {
    store_u32(rdram, result_word, free_object);
    call_routine(rdram, ctx, func_800619F4, object);
    call_routine(rdram, ctx, func_800571A8, load_u32(rdram, object + kind_object::link));
}

// The clip time moves on by the last frame's advance, added as a float and truncated back.
void advance_clip_time(uint8_t* rdram, uint32_t object) {
    uint32_t address = object + skeleton_kind::clip_time;
    float sum = unsigned_to_float(load_u32(rdram, address)) + load_f32(rdram, generated::system::elapsed_milliseconds);
    store_u32(rdram, address, unsigned_truncation(sum, unsigned_bound));
}

// Runs the stored state routine, if any: true when it reports the object done.
bool state_routine_done(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    uint32_t routine = load_u32(rdram, object + kind_object::state_routine);
    return routine != 0 && call_indirect(rdram, ctx, routine, object) != 0;
}

// Poses the object for its state; the clip-end flag takes the posing's v0.
Root pose(uint8_t* rdram, StackFrame& frame, uint32_t object) {
    uint32_t root = frame.address(update_frame::root);
    uint32_t ended = frame.call(func_80060490, object, root);
    store_u16(rdram, object + skeleton_kind::clip_end, static_cast<uint16_t>(ended));
    return {load_f32(rdram, root), load_f32(rdram, root + 4), load_f32(rdram, root + 8)};
}

bool clip_just_ended(const uint8_t* rdram, uint32_t object) {
    return load_u16(rdram, object + skeleton_kind::clip_end) == 1;
}

void keep_root(uint8_t* rdram, uint32_t object, const Root& root) {
    store_f32(rdram, object + skeleton_kind::root_x, root.x);
    store_f32(rdram, object + skeleton_kind::root_z, root.z);
    store_f32(rdram, object + skeleton_kind::minus_root_y, -root.y);
}

void stand_on_ground(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    store_f32(rdram, object + kind_object::position + 4, kind_ground_height(rdram, ctx, object));
}

// One smoke puff at the kind's puff position.
void puff(uint8_t* rdram, StackFrame& frame, const SkeletonKind& kind, uint32_t object) {
    uint32_t at = frame.address(update_frame::puff_position);
    float raise = load_f32(rdram, kind.puff_raise);
    float x = field(rdram, object, kind_object::position);
    float y = field(rdram, object, kind_object::position + 4) + raise;
    float z = field(rdram, object, kind_object::position + 8);
    if (kind.puff_at_root) {
        x += field(rdram, object, skeleton_kind::root_x);
        y += field(rdram, object, skeleton_kind::root_z);
        z += field(rdram, object, skeleton_kind::minus_root_y);
    }
    store_f32(rdram, at, x);
    store_f32(rdram, at + 4, y);
    store_f32(rdram, at + 8, z);
    uint32_t angles = frame.address(update_frame::puff_angles);
    store_u32(rdram, angles, smoke_angles);
    frame.call(func_80020D70, at, angles, smoke_speed, 0.0f, 0.0f, smoke_effect);
}

// A smoking object puffs in every update with a clock advance; a smoke request turns into
// smoking in an update without a puff, so the first puff comes an update later.
void smoke(uint8_t* rdram, StackFrame& frame, const SkeletonKind& kind, uint32_t object, uint32_t elapsed) {
    uint32_t flags = load_u32(rdram, object + kind_object::flags);
    if ((flags & smoking) != 0 && elapsed != 0) {
        puff(rdram, frame, kind, object);
    } else if ((flags & smoke_request) != 0) {
        store_u32(rdram, object + kind_object::flags, (flags & ~smoke_request) | smoking);
    }
}

// The update of kinds 13, 24 and 25. The forward root motion moves the object only forward (a
// clip starting again does not pull it back); the sideways one keeps its sign; neither moves it
// in the update in which the clip ends or while the hold bit is set.
void update_skeleton_kind(uint8_t* rdram, recomp_context* ctx, const SkeletonKind& kind) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    uint32_t flags_address = object + kind_object::flags;
    store_u32(rdram, flags_address, load_u32(rdram, flags_address) & ~hold);
    if (load_u32(rdram, object + skeleton_kind::pose_block) == 0) {
        remove_object(rdram, ctx, object, result_word);
        return;
    }
    advance_clip_time(rdram, object);
    uint32_t clock = load_u32(rdram, generated::system::level_clock);
    store_u32(rdram, object + kind_object::clock, clock);
    store_u32(rdram, result_word, 0);
    uint32_t elapsed = clock - load_u32(rdram, object + kind_object::previous_clock);
    if (state_routine_done(rdram, ctx, object) || (load_u32(rdram, flags_address) & kind_object::present) == 0) {
        remove_object(rdram, ctx, object, result_word);
        return;
    }
    StackFrame frame(rdram, ctx, update_frame::size);
    Root root = pose(rdram, frame, object);
    float forward = -root.y - field(rdram, object, skeleton_kind::minus_root_y);
    if (forward > 0.0f) {
        forward = 0.0f;
    }
    float sideways = root.x - field(rdram, object, skeleton_kind::root_x);
    stand_on_ground(rdram, ctx, object);
    if ((load_u32(rdram, flags_address) & hold) == 0 && !clip_just_ended(rdram, object)) {
        move_along_heading(rdram, ctx, object + kind_object::position, forward, heading_plus(rdram, object, 0x8000));
        move_along_heading(rdram, ctx, object + kind_object::position, sideways, heading_plus(rdram, object, 0x4000));
    }
    keep_root(rdram, object, root);
    frame.call(func_800606A8, object, push_out_half_size);
    smoke(rdram, frame, kind, object, elapsed);
    store_u32(rdram, object + kind_object::previous_clock, clock);
}

// The alpha of a dead object fades with the time left of its wreck's lifetime.
uint32_t fade_alpha(const uint8_t* rdram, const SkeletonKind& kind, uint32_t object) {
    if (load_u32(rdram, object + kind_object::dead) != dead_marker) {
        return opaque;
    }
    float left = unsigned_to_float(expiry_time - load_u32(rdram, object + kind_object::state_time));
    float scaled = left / load_f32(rdram, kind.fade_divisor) * load_f32(rdram, kind.fade_multiplier);
    uint32_t a = unsigned_truncation(scaled, unsigned_bound);
    return a < 256 ? a : opaque;
}

// Draws the posed skeleton at the position raised by the clip's height offset, its rotation moved
// by the float at `x_offset` on x and by the one at `y_offset` on y (0: y kept as it is).
void draw_skeleton(uint8_t* rdram, recomp_context* ctx, uint32_t view, uint32_t object, uint32_t bones,
                   uint32_t x_offset, uint32_t y_offset, uint32_t draw_flags, uint32_t alpha) {
    uint32_t mesh = call_routine(rdram, ctx, func_80068324, view, object);
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t rotation = frame.address(draw_frame::rotation);
    uint32_t position = frame.address(draw_frame::position);
    float yaw = field(rdram, object, kind_object::rotation + 4);
    store_f32(rdram, rotation, field(rdram, object, kind_object::rotation) + load_f32(rdram, x_offset));
    store_f32(rdram, rotation + 4, y_offset != 0 ? yaw + load_f32(rdram, y_offset) : yaw);
    store_f32(rdram, rotation + 8, field(rdram, object, kind_object::rotation + 8));
    store_f32(rdram, position, field(rdram, object, kind_object::position));
    store_f32(rdram, position + 4,
              field(rdram, object, kind_object::position + 4) + field(rdram, object, skeleton_kind::root_z));
    store_f32(rdram, position + 8, field(rdram, object, kind_object::position + 8));
    frame.call(func_8002492C, bones, mesh, load_u32(rdram, object + skeleton_kind::pose_block), view, rotation,
               position, draw_flags, alpha);
}

void draw_skeleton_kind(uint8_t* rdram, recomp_context* ctx, const SkeletonKind& kind) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if (call_routine(rdram, ctx, func_80060654, object, visibility_half_size) == 0) {
        return;
    }
    draw_skeleton(rdram, ctx, view, object, kind.bones, kind.rotation_offset, 0, kind.draw_flags,
                  fade_alpha(rdram, kind, object));
}

}  // namespace

// The updates: a0 = object, a1 = the update walker's result word (0 keep, 2 free).
extern "C" void func_800626D8(uint8_t* rdram, recomp_context* ctx) {
    update_skeleton_kind(rdram, ctx, kind_13);
}
extern "C" void func_80062B14(uint8_t* rdram, recomp_context* ctx) {
    update_skeleton_kind(rdram, ctx, kind_25);
}
extern "C" void func_80062F90(uint8_t* rdram, recomp_context* ctx) {
    update_skeleton_kind(rdram, ctx, kind_24);
}

// The draws: a0 = view record, a1 = object.
extern "C" void func_800629A4(uint8_t* rdram, recomp_context* ctx) {
    draw_skeleton_kind(rdram, ctx, kind_13);
}
extern "C" void func_80062E20(uint8_t* rdram, recomp_context* ctx) {
    draw_skeleton_kind(rdram, ctx, kind_25);
}
extern "C" void func_8006329C(uint8_t* rdram, recomp_context* ctx) {
    draw_skeleton_kind(rdram, ctx, kind_24);
}

// Kind-27 update: a0 = object, a1 = the update walker's result word. The flags word plays no
// part. The root motion, scaled by the leap scale, moves the object along its heading as root y
// falls (a root y growing back does not move it) and toward heading - 0x4000 as root x grows;
// not in the update in which the clip ends. A pose block freed by the type's remove routine is
// cleared there, so the object is removed rather than posed into freed memory.
extern "C" void func_80063814(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    if (load_u32(rdram, object + skeleton_kind::pose_block) == 0) {
        remove_object(rdram, ctx, object, result_word);
        return;
    }
    advance_clip_time(rdram, object);
    store_u32(rdram, object + kind_object::clock, load_u32(rdram, generated::system::level_clock));
    store_u32(rdram, result_word, 0);
    if (state_routine_done(rdram, ctx, object)) {
        remove_object(rdram, ctx, object, result_word);
        return;
    }
    StackFrame frame(rdram, ctx, update_frame::size);
    Root root = pose(rdram, frame, object);
    float sideways = root.x - field(rdram, object, skeleton_kind::root_x);
    float forward = -root.y - field(rdram, object, skeleton_kind::minus_root_y);
    if (forward < 0.0f) {
        forward = 0.0f;
    }
    stand_on_ground(rdram, ctx, object);
    float scale = load_f32(rdram, leap_scale);
    if (!clip_just_ended(rdram, object)) {
        move_along_heading(rdram, ctx, object + kind_object::position, forward * scale, heading_plus(rdram, object, 0));
        move_along_heading(rdram, ctx, object + kind_object::position, sideways * scale,
                           heading_plus(rdram, object, 0xC000));
    }
    keep_root(rdram, object, root);
    store_u32(rdram, object + kind_object::previous_clock, load_u32(rdram, object + kind_object::clock));
}

// Kind-27 draw: a0 = view record, a1 = object. Opaque, also while dead.
extern "C" void func_80063A20(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if (call_routine(rdram, ctx, func_80060654, object, kind_27_visibility_half_size) == 0) {
        return;
    }
    draw_skeleton(rdram, ctx, view, object, kind_27_bones, kind_27_rotation_x_offset, kind_27_rotation_y_offset,
                  kind_27_draw_flags, opaque);
}
