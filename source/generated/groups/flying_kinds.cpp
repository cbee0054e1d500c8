// Object kinds 11 (the rotorcraft: a body and two rotors, an engine sound) and 12 (a rigid
// flyer): their updates keep the clocks and run the state routine, which moves them, and remove
// them once it reports done; their draws pose and draw the model. Also the state routines that
// fly a group unit along its path: plainly, firing its weapon all the way, or dropping one
// object on a point.
#include <algorithm>

#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "groups/flying_kind_layout.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "groups/steering_calls.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_calls.h"
#include "oslib/arithmetic_calls.h"
#include "recomp/recomp.h"
#include "rendering/material_commands.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::groups;
namespace link_record = generated::units::link_record;
namespace update_result = generated::objects::update_result;
using generated::frontend::difficulty_setting;
using generated::math::fast_distance;
using generated::math::load_vector;

namespace {

// Doubles and floats of the game's data: the 16-bit heading to the yaw of the model's rotation
// (one per routine), the firing flyer's pitch and the three factors of the drop's reach. (Kind
// 12's model scale is the kinds' shared kind_model_scale.)
constexpr uint32_t rotorcraft_heading_to_yaw = 0x8009A958;  // double
constexpr uint32_t dropper_heading_to_yaw = 0x8009A960;     // double
constexpr uint32_t drop_fall_divisor = 0x8009A968;          // float
constexpr uint32_t drop_fall_factor = 0x8009A96C;           // float
constexpr uint32_t drop_reach_factor = 0x8009A970;          // float
constexpr uint32_t gunner_heading_to_yaw = 0x8009A978;      // double
constexpr uint32_t gunner_pitch = 0x8009A980;               // float

// The visibility test's half size of the cube round the object.
constexpr float visibility_half_size = 25.0f;
constexpr uint32_t model_draw_flags = 0x10;
constexpr uint32_t opaque = 0xFF;

// The rotorcraft's model: part 0 the body, parts 1 and 2 the rotors; the draw poses at most
// these three parts.
constexpr uint32_t rotorcraft_parts = 3;

// The ordnance class a dropper lets fall.
constexpr uint32_t dropped_ordnance_class = 13;

// The rotorcraft draw's frame: the tree draw's four stack words, then the posed parts.
namespace rotorcraft_draw_frame {
constexpr uint32_t parts = call_frame_size(4);
constexpr uint32_t size = parts + rotorcraft_parts * part_pose::size_of;
}  // namespace rotorcraft_draw_frame

// The drop's frame: the projectile creation's three stack words, then its direction angles.
namespace drop_frame {
constexpr uint32_t angles = call_frame_size(3);  // heading, elevation (u16 each)
constexpr uint32_t size = angles + 4;
}  // namespace drop_frame

// The clock of this update; the result word says "keep".
void start_update(uint8_t* rdram, uint32_t object, uint32_t result_word) {
    store_u32(rdram, object + kind_object::clock, load_u32(rdram, generated::system::level_clock));
    store_u32(rdram, result_word, update_result::keep);
}

// Runs the state routine (when there is one); once it reports done the object leaves the group
// object list, frees its link record and discards its weapon (the field `weapon_field`), and the
// walker is told to free it. True when the object was removed. The game sets the discard bit in
// the weapon object without looking at the weapon word, writing through address 0 for a unit
// whose weapon found the pool full; here a unit without a weapon object discards nothing.
bool run_state_routine(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t result_word,
                       uint32_t weapon_field) {
    uint32_t routine = load_u32(rdram, object + kind_object::state_routine);
    if (routine == 0 || call_indirect(rdram, ctx, routine, object) == 0) {
        return false;
    }
    store_u32(rdram, result_word, update_result::free);
    call_routine(rdram, ctx, func_800619F4, object);
    call_routine(rdram, ctx, func_800571A8, load_u32(rdram, object + kind_object::link));
    uint32_t weapon = load_u32(rdram, object + weapon_field);
    if (weapon != 0) {
        store_u32(rdram, weapon + weapon_object::discard,
                  load_u32(rdram, weapon + weapon_object::discard) | weapon_object::discard_request);
    }
    store_u32(rdram, object + weapon_field, 0);
    return true;
}

void finish_update(uint8_t* rdram, uint32_t object) {
    store_u32(rdram, object + kind_object::previous_clock, load_u32(rdram, object + kind_object::clock));
}

// The model's yaw from the heading: -(heading × the double at `scale`).
void face_heading(uint8_t* rdram, uint32_t object, uint32_t scale) {
    double yaw = static_cast<double>(load_u16(rdram, object + kind_object::heading)) * load_f64(rdram, scale);
    store_f32(rdram, object + kind_object::rotation + 4, -static_cast<float>(yaw));
}

bool visible(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    return call_routine(rdram, ctx, func_80060654, object, visibility_half_size) != 0;
}

void add_float(uint8_t* rdram, uint32_t address, float value) {
    store_f32(rdram, address, load_f32(rdram, address) + value);
}

// Poses the rotorcraft's parts in `parts`: the body at the object's position and rotation, the
// rotors turned by the raw 16-bit spin angle (part 1 about y, part 2 about x).
void pose_rotorcraft(uint8_t* rdram, uint32_t object, uint32_t parts) {
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        add_float(rdram, parts + part_pose::position + axis, load_f32(rdram, object + kind_object::position + axis));
        add_float(rdram, parts + part_pose::rotation + axis, load_f32(rdram, object + kind_object::rotation + axis));
    }
    float spin = static_cast<float>(load_u16(rdram, object + rotorcraft::spin));
    add_float(rdram, parts + part_pose::size_of + part_pose::rotation + 4, spin);
    add_float(rdram, parts + 2 * part_pose::size_of + part_pose::rotation, spin);
}

// How far ahead of the drop point the object must let go: its speed times the time an object
// takes to fall from its height to the drop point's, times a factor. Not a number when it is
// below the drop point.
float drop_reach(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    float height =
        load_f32(rdram, object + kind_object::position + 4) - load_f32(rdram, object + flyer::drop_point + 4);
    float under_root = (height * 2.0f / load_f32(rdram, drop_fall_divisor)) * load_f32(rdram, drop_fall_factor);
    float root = generated::oslib::square_root(rdram, ctx, under_root);
    return load_f32(rdram, object + kind_object::speed) * load_f32(rdram, drop_reach_factor) * root;
}

// The fast 2D distance from the object to the drop point (x and z of each, passed as words).
float distance_to_drop_point(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    uint32_t position = object + kind_object::position;
    uint32_t point = object + flyer::drop_point;
    call_routine(rdram, ctx, func_800424B4, load_u32(rdram, position), load_u32(rdram, position + 8),
                 load_u32(rdram, point), load_u32(rdram, point + 8));
    return result_f32(ctx);
}

// Lets the dropped ordnance fall from the object, along its heading, at its speed.
void drop_ordnance(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    StackFrame frame(rdram, ctx, drop_frame::size);
    uint32_t angles = frame.address(drop_frame::angles);
    store_u16(rdram, angles, load_u16(rdram, object + kind_object::heading));
    store_u16(rdram, angles + 2, 0);
    generated::objects::launch_ordnance(
        frame, {object + kind_object::position, object + kind_object::rotation, angles, dropped_ordnance_class, object,
                load_f32(rdram, object + kind_object::speed), load_u32(rdram, object + kind_object::side)});
}

}  // namespace

// Kind 11 update: a0 object, a1 the walker's result word. The state routine runs; once it
// reports done the object is removed (result 2) with its clock of the previous update kept.
// Otherwise the model faces the heading, 0 hit points become 1 while the craft is above the
// ground, and the engine sound follows it.
extern "C" void func_800656CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    start_update(rdram, object, result_word);
    if (run_state_routine(rdram, ctx, object, result_word, rotorcraft::weapon)) {
        return;
    }
    face_heading(rdram, object, rotorcraft_heading_to_yaw);
    float ground = kind_ground_height(rdram, ctx, object);
    if (load_s16(rdram, object + kind_object::hit_points) == 0 &&
        load_f32(rdram, object + kind_object::position + 4) > ground) {
        store_u16(rdram, object + kind_object::hit_points, 1);
    }
    call_routine(rdram, ctx, func_80003E3C, object + rotorcraft::engine_sound, object + kind_object::position,
                 rotorcraft::engine_sound_number, rotorcraft::engine_volume);
    finish_update(rdram, object);
}

// Kind 11 draw: a0 view record, a1 object. A visible craft is drawn with the mesh of its detail
// level, the body placed at the object and the rotors turned by the spin angle, in the draw
// colours of its colour index at its distance from the eye, with the alpha those leave. The
// parts beyond the third are not drawn: the game poses them past the end of its array of
// three. A mesh of 0 (none for this distance) draws nothing.
extern "C" void func_80065800(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if (!visible(rdram, ctx, object)) {
        return;
    }
    uint32_t mesh = call_routine(rdram, ctx, func_80068324, view, object);
    if (mesh == 0) {
        return;
    }
    uint32_t count = std::min<uint32_t>(load_u16(rdram, mesh + kind_data_entry::pose_count), rotorcraft_parts);
    StackFrame frame(rdram, ctx, rotorcraft_draw_frame::size);
    uint32_t parts = frame.address(rotorcraft_draw_frame::parts);
    call_routine(rdram, ctx, func_80026F90, parts, load_u32(rdram, mesh + kind_data_entry::pose_template), count);
    pose_rotorcraft(rdram, object, parts);
    float distance = fast_distance(ctx, frame, load_vector(rdram, object + kind_object::position),
                                   load_vector(rdram, view + generated::world::player_view::eye));
    call_routine(rdram, ctx, func_8005A6E8, static_cast<uint32_t>(load_u16(rdram, object + rotorcraft::colour_index)),
                 distance);
    uint32_t alpha = load_u8(rdram, generated::rendering::material::draw_environment_alpha);
    frame.call(func_80026B3C, view, mesh, parts, count, 0u, alpha, model_draw_flags, 0u);
}

// Path flight state routine with one drop (a0 object): flies the path, faces the heading, and
// once (byte +0x70 bit 0) lets an object of class 13 fall when the drop point is within reach.
// v0 = 0.
extern "C" void func_80065988(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
    follow_path(rdram, frame, object, 0u);
    face_heading(rdram, object, dropper_heading_to_yaw);
    float reach = drop_reach(rdram, ctx, object);
    uint8_t flags = load_u8(rdram, object + flyer::drop_flags);
    if ((flags & flyer::dropped) == 0 && distance_to_drop_point(rdram, ctx, object) <= reach) {
        drop_ordnance(rdram, ctx, object);
        store_u8(rdram, object + flyer::drop_flags, static_cast<uint8_t>(flags | flyer::dropped));
    }
    set_result(ctx, 0);
}

// Path flight state routine firing all the way (a0 object): flies the path, faces the heading
// at the firing pitch, and keeps its weapon at the object with the trigger pressed through the
// fire gate. The game aims the weapon from a value it never computes; here the weapon aims
// along the heading at elevation 0. The game also uses the weapon word unchecked, writing
// through address 0 for a flyer whose weapon found the pool full; here such a flyer only flies.
// v0 = 0.
extern "C" void func_80065B1C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
    follow_path(rdram, frame, object, 0u);
    face_heading(rdram, object, gunner_heading_to_yaw);
    store_u32(rdram, object + kind_object::rotation, load_u32(rdram, gunner_pitch));
    uint32_t weapon = load_u32(rdram, object + flyer::weapon);
    if (weapon != 0) {
        store_u16(rdram, weapon + weapon_object::aim_yaw, load_u16(rdram, object + kind_object::heading));
        store_u16(rdram, weapon + weapon_object::aim_pitch, 0);
        copy_within_console(rdram, weapon + weapon_object::position, object + kind_object::position, 12);
        set_trigger_state(rdram, weapon, trigger::pressed);
        call_routine(rdram, ctx, func_8006DD70, weapon, load_u32(rdram, difficulty_setting));
    }
    set_result(ctx, 0);
}

// Path flight state routine (a0 object): flies the path. v0 = 0.
extern "C" void func_80065C38(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
    follow_path(rdram, frame, object, 0u);
    set_result(ctx, 0);
}

// An empty routine of the module, never called.
extern "C" void func_80065CB8(uint8_t*, recomp_context*) {}

// Kind 12 update: a0 object, a1 the walker's result word. The state routine runs and, once it
// reports done, the object is removed (result 2); the clock of this update is kept either way.
extern "C" void func_80065CC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    start_update(rdram, object, result_word);
    run_state_routine(rdram, ctx, object, result_word, flyer::weapon);
    finish_update(rdram, object);
}

// Kind 12 draw: a0 view record, a1 object. A visible flyer is drawn whole with the mesh of its
// detail level at its rotation and position, at the model scale, opaque.
extern "C" void func_80065D58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if (!visible(rdram, ctx, object)) {
        return;
    }
    uint32_t mesh = call_routine(rdram, ctx, func_80068324, view, object);
    StackFrame frame(rdram, ctx, call_frame_size(3));
    frame.call(func_80026A2C, view, mesh, object + kind_object::rotation, object + kind_object::position,
               kind_model_scale, opaque, model_draw_flags);
}
