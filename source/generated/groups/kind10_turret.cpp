// Object kind 10: a body (part 0) carrying a turret (part 1) that turns by its own yaw and a gun
// (part 2) that pitches on it, with a weapon object (the gunner) mounted at the gun's muzzle.
// Alive, it keeps a looping sound and runs its state routine: aim and fire from where it
// stands, drive along its path and fight what comes into sight, or head for a waypoint. Killed,
// the turret is thrown off with a random drift while the body jumps, smoke rises, the wreck
// fades and the object ends.
//
// The object's part records (its +0x78) are a copy of the model's: 32 bytes each, the position
// relative to the parent part (a root part's relative to the model's origin), three rotation
// angles in radians, a scale and the parent's index (-1 for a root). The draw and the firing
// step work on a local copy to which they add the object's placement and the turret and gun
// angles; the wreck motion moves the object's own records.
#include <algorithm>
#include <cstdlib>

#include "frontend/options_layout.h"
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "groups/steering_calls.h"
#include "levels/scene_layout.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "rendering/material_commands.h"
#include "system/game_state_layout.h"
#include "triggers/effect_calls.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::float_matrix_size;
using generated::triggers::spawn_effect;
namespace link_record = generated::units::link_record;
namespace target_record = generated::units::target_record;

namespace {

// The kind's own words of its KindObject.
namespace turret_object {
constexpr uint32_t loop_sound = 0x48;                     // handle of the looping sound, 0 = none running
constexpr uint32_t turret_yaw = 0x70;                     // u16
constexpr uint32_t gun_pitch = 0x72;                      // u16
constexpr uint32_t gunner = 0x74;                         // the mounted WeaponObject, 0 = none
constexpr uint32_t parts = 0x78;                          // the object's part records
constexpr uint32_t body_rise_speed = 0x7C;                // float, after death
constexpr uint32_t turret_rise_speed = 0x80;              // float, after death
constexpr uint32_t wreck_flags = 0x84;                    // byte
constexpr uint32_t colour_entry = kind_object::side + 2;  // u16: the side word's low half
// Flags word bit: set by every update; nothing is drawn before the first.
constexpr uint32_t updated = 0x1000;
}  // namespace turret_object

namespace wreck_flag {
constexpr uint32_t turret_drifts_minus_x = 0x1;
constexpr uint32_t turret_drifts_minus_z = 0x2;
constexpr uint32_t body_landed = 0x4;
constexpr uint32_t turret_landed = 0x8;
}  // namespace wreck_flag

// A part record.
namespace part {
constexpr uint32_t position = 0x00;  // 3 floats
constexpr uint32_t rotation = 0x0C;  // 3 floats, radians
constexpr uint32_t parent = 0x1C;    // s16
constexpr uint32_t size_of = 32;
constexpr int16_t root = -1;
}  // namespace part
constexpr uint32_t part_at(uint32_t parts, uint32_t index) {
    return parts + part::size_of * index;
}
constexpr uint32_t body_part = 0;
constexpr uint32_t turret_part = 1;
constexpr uint32_t gun_part = 2;
// The node-tree routines build at most 22 parts; the local copies hold as many.
constexpr uint32_t most_parts = 22;

// A mesh's part count and its default part records.
namespace mesh {
constexpr uint32_t part_count = 0x0C;  // u16
constexpr uint32_t default_parts = 0x10;
}  // namespace mesh

// Floats and doubles of the game's data: the wreck motion of the update.
namespace wreck_constants {
constexpr uint32_t body_gravity = 0x8009A860;      // float
constexpr uint32_t body_spin_x = 0x8009A870;       // float
constexpr uint32_t body_full_turn = 0x8009A874;    // float
constexpr uint32_t body_spin_y = 0x8009A880;       // float
constexpr uint32_t drift_minus_x = 0x8009A890;     // double
constexpr uint32_t drift_plus_x = 0x8009A8A0;      // double
constexpr uint32_t drift_minus_z = 0x8009A8B0;     // double
constexpr uint32_t drift_plus_z = 0x8009A8C0;      // double
constexpr uint32_t turret_gravity = 0x8009A8D8;    // float
constexpr uint32_t turret_spin_x = 0x8009A8E8;     // float
constexpr uint32_t turret_full_turn = 0x8009A8EC;  // float
constexpr uint32_t turret_spin_y = 0x8009A8F8;     // float
constexpr uint32_t turret_spin_z = 0x8009A908;     // float
}  // namespace wreck_constants
constexpr uint32_t heading_to_yaw = 0x8009A910;  // double
// The death's jump: the random range (float) and the base vertical speeds (doubles).
constexpr uint32_t jump_random_range = 0x8009A800;
constexpr uint32_t body_base_rise = 0x8009A808;
constexpr uint32_t turret_base_rise = 0x8009A810;
constexpr uint32_t draw_angle_factor = 0x8009A918;  // double: 16-bit angle to radians
// The state routines: the sight test's eye offset (3 floats), the raise while looking and the
// value taken off again when nothing is in sight (floats), and the firing step's angle factor
// (double).
constexpr uint32_t eye_offset = 0x8009A7E4;
constexpr uint32_t angle_factor = 0x8009A7F0;
constexpr uint32_t look_raise = 0x8009A7F8;
constexpr uint32_t look_lowering = 0x8009A7FC;

constexpr uint32_t expiry_routine = 0x80064428;

// Sounds and effects.
constexpr uint32_t engine_sound = 54;
constexpr uint32_t engine_volume = 128;
constexpr uint32_t explosion_effect = 47;
constexpr uint32_t smoke_effect = 7;
constexpr float smoke_speed = -10.0f;
constexpr uint16_t smoke_heading = 0;
constexpr uint16_t smoke_elevation = 0x8000;

// The wreck's timeline in state time: its motion starts, its fade starts, it ends; a smoke puff
// each time the link's countdown word reaches the smoke interval.
constexpr uint32_t wreck_motion_start = 1000;
constexpr uint32_t fade_start = 12000;
constexpr uint32_t wreck_end = 15000;
constexpr uint32_t fade_length = wreck_end - fade_start;
constexpr uint32_t smoke_interval = 501;

constexpr uint32_t opaque = 255;
constexpr uint32_t part_draw_flags = 0x10;
constexpr float visibility_half_size = 25.0f;

// Targeting: the search range, the sight tests' arc, ranges and re-test interval, and the
// turn steps of the turret and the gun.
constexpr uint32_t search_range = 600;
constexpr uint32_t sight_arc = 0x7000;
constexpr uint32_t stationary_sight_range = 700;
constexpr uint32_t driving_sight_range = 1500;
constexpr uint32_t sight_retest_interval = 2000;
constexpr uint32_t turret_turn_step = 0x100;
constexpr uint32_t gun_turn_step = 0x20;
// Drive and fight fires once the turret and gun are this close to their aim.
constexpr int32_t turret_fire_window = 0x100;
constexpr int32_t gun_fire_window = 0x10;
// The gun's pitch limits while driving (signed 16-bit angles).
constexpr uint32_t lowest_gun_pitch = 0xF82D;
constexpr uint32_t highest_gun_pitch = 0x1555;
// Rest and drive moves only with the turret and gun back within these of 0.
constexpr uint32_t turret_rest = 0x100;
constexpr uint32_t gun_rest = 0x10;
constexpr uint32_t dead_unit_state = 27;

// The muzzle in the gun's frame.
constexpr float muzzle_point[3] = {0.0f, 0.0f, -48.5f};

// The link record's packed behaviour selectors of mode 1: the row in bits 10-13, the column in
// bits 6-9.
constexpr uint32_t mode_1_row_shift = 10;
constexpr uint32_t mode_1_column_shift = 6;

uint32_t descriptor_of(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object_type_table + 4 * load_u32(rdram, object + kind_object::type));
}

uint32_t link_of(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object + kind_object::link);
}

uint32_t elapsed(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object + kind_object::clock) - load_u32(rdram, object + kind_object::previous_clock);
}

void add_f32(uint8_t* rdram, uint32_t address, float value) {
    store_f32(rdram, address, load_f32(rdram, address) + value);
}

uint32_t angle_word(const uint8_t* rdram, uint32_t object, uint32_t field) {
    return load_u16(rdram, object + field);
}

// ---- the wreck motion ------------------------------------------------------------------------

// An angle advanced by `step`, less a full turn once it reaches one.
void spin_up(uint8_t* rdram, uint32_t angle, float step, uint32_t full_turn_constant) {
    float value = load_f32(rdram, angle) + step;
    float full_turn = load_f32(rdram, full_turn_constant);
    store_f32(rdram, angle, value >= full_turn ? value - full_turn : value);
}

// A coordinate moved by E × a drift rate, toward minus when `minus`, in double precision.
void drift(uint8_t* rdram, uint32_t coordinate, float e, bool minus, uint32_t minus_rate, uint32_t plus_rate) {
    double step = static_cast<double>(e) * load_f64(rdram, minus ? minus_rate : plus_rate);
    double value = static_cast<double>(load_f32(rdram, coordinate));
    store_f32(rdram, coordinate, static_cast<float>(minus ? value - step : value + step));
}

// The body falls and spins until it is back on its own origin, where it rests level.
void move_body(uint8_t* rdram, uint32_t object, uint32_t parts, float e) {
    namespace c = wreck_constants;
    uint32_t body = part_at(parts, body_part);
    uint32_t rise = object + turret_object::body_rise_speed;
    add_f32(rdram, body + part::position + 4, e * load_f32(rdram, rise));
    store_f32(rdram, rise, load_f32(rdram, rise) - e * load_f32(rdram, c::body_gravity));
    spin_up(rdram, body + part::rotation, e * load_f32(rdram, c::body_spin_x), c::body_full_turn);
    spin_up(rdram, body + part::rotation + 4, e * load_f32(rdram, c::body_spin_y), c::body_full_turn);
    if (load_f32(rdram, body + part::position + 4) < 0.0f) {
        store_f32(rdram, body + part::position + 4, 0.0f);
        store_f32(rdram, body + part::rotation, 0.0f);
        store_f32(rdram, body + part::rotation + 4, 0.0f);
        store_u8(rdram, object + turret_object::wreck_flags,
                 load_u8(rdram, object + turret_object::wreck_flags) | wreck_flag::body_landed);
    }
}

// The thrown turret drifts, falls and tumbles until its height (a world height since the death
// re-rooted it) falls below 0; it keeps its last rotation.
void move_turret(uint8_t* rdram, uint32_t object, uint32_t parts, float e) {
    namespace c = wreck_constants;
    uint32_t turret = part_at(parts, turret_part);
    uint32_t flags = load_u8(rdram, object + turret_object::wreck_flags);
    drift(rdram, turret + part::position, e, (flags & wreck_flag::turret_drifts_minus_x) != 0, c::drift_minus_x,
          c::drift_plus_x);
    drift(rdram, turret + part::position + 8, e, (flags & wreck_flag::turret_drifts_minus_z) != 0, c::drift_minus_z,
          c::drift_plus_z);
    uint32_t rise = object + turret_object::turret_rise_speed;
    add_f32(rdram, turret + part::position + 4, e * load_f32(rdram, rise));
    store_f32(rdram, rise, load_f32(rdram, rise) - e * load_f32(rdram, c::turret_gravity));
    spin_up(rdram, turret + part::rotation, e * load_f32(rdram, c::turret_spin_x), c::turret_full_turn);
    spin_up(rdram, turret + part::rotation + 4, e * load_f32(rdram, c::turret_spin_y), c::turret_full_turn);
    uint32_t roll = turret + part::rotation + 8;
    float value = load_f32(rdram, roll) - e * load_f32(rdram, c::turret_spin_z);
    store_f32(rdram, roll, value < 0.0f ? value + load_f32(rdram, c::turret_full_turn) : value);
    if (load_f32(rdram, turret + part::position + 4) < 0.0f) {
        store_f32(rdram, turret + part::position + 4, 0.0f);
        store_u8(rdram, object + turret_object::wreck_flags, flags | wreck_flag::turret_landed);
    }
}

void move_wreck(uint8_t* rdram, uint32_t object, uint32_t e) {
    uint32_t parts = load_u32(rdram, object + turret_object::parts);
    float step = static_cast<float>(e);
    if ((load_u8(rdram, object + turret_object::wreck_flags) & wreck_flag::body_landed) == 0) {
        move_body(rdram, object, parts, step);
    }
    if ((load_u8(rdram, object + turret_object::wreck_flags) & wreck_flag::turret_landed) == 0) {
        move_turret(rdram, object, parts, step);
    }
}

// ---- the placed parts of the draw and the firing step -----------------------------------------

// The local parts: the object's placement added to the body's position and rotation, the
// turret's yaw to part 1's rotation (unless `turret_may_be_root` and it is a root, thrown off)
// and the gun's pitch to part 2's.
void place_parts(uint8_t* rdram, uint32_t object, uint32_t parts, double factor, bool turret_may_be_root) {
    float yaw = static_cast<float>(angle_word(rdram, object, turret_object::turret_yaw) * factor);
    float pitch = static_cast<float>(angle_word(rdram, object, turret_object::gun_pitch) * factor);
    uint32_t body = part_at(parts, body_part);
    store_vector(rdram, body + part::position,
                 load_vector(rdram, body + part::position) + load_vector(rdram, object + kind_object::position));
    store_vector(rdram, body + part::rotation,
                 load_vector(rdram, body + part::rotation) + load_vector(rdram, object + kind_object::rotation));
    uint32_t turret = part_at(parts, turret_part);
    if (!turret_may_be_root || load_s16(rdram, turret + part::parent) != part::root) {
        Vector3 turn{load_f32(rdram, object + kind_object::rotation), yaw,
                     load_f32(rdram, object + kind_object::rotation + 8)};
        store_vector(rdram, turret + part::rotation, load_vector(rdram, turret + part::rotation) + turn);
    }
    add_f32(rdram, part_at(parts, gun_part) + part::rotation, pitch);
}

// The part count the local copies take: the mesh's, at most as many as they hold. (The game
// copies the mesh's count into an array of its frame whatever it is.)
uint32_t local_part_count(const uint8_t* rdram, uint32_t model) {
    return std::min<uint32_t>(load_u16(rdram, model + mesh::part_count), most_parts);
}

// ---- the state routines ------------------------------------------------------------------------

// The nearest enemy within the search range, then the sight test toward it with `range`.
bool sees_target(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t range) {
    if (!find_target(rdram, ctx, object, search_range)) {
        return false;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sight test's five stack words
    return target_in_sight(rdram, frame, object, {eye_offset, sight_arc, range, sight_retest_interval});
}

uint32_t target_of(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object + kind_object::target_record + target_record::target);
}

bool may_fire_at_target(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, target_of(rdram, object) + generated::units::unit_object::state) != dead_unit_state &&
           load_u32(rdram, object + turret_object::gunner) != 0;
}

// Turns the turret toward `yaw` and the gun toward `pitch` by their steps.
void turn_turret_and_gun(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t yaw, uint32_t pitch) {
    uint32_t turret = call_routine(rdram, ctx, func_800683EC, angle_word(rdram, object, turret_object::turret_yaw), yaw,
                                   turret_turn_step);
    store_u16(rdram, object + turret_object::turret_yaw, static_cast<uint16_t>(turret));
    uint32_t gun = call_routine(rdram, ctx, func_800683EC, angle_word(rdram, object, turret_object::gun_pitch), pitch,
                                gun_turn_step);
    store_u16(rdram, object + turret_object::gun_pitch, static_cast<uint16_t>(gun));
}

// The gun's aim while driving: the target's elevation held between the pitch limits.
uint32_t limited_gun_pitch(uint32_t elevation) {
    if ((elevation & 0x8000) != 0) {
        return std::max(elevation, lowest_gun_pitch);
    }
    return std::min(elevation, highest_gun_pitch);
}

// The muzzle step's frame: the stack words of its calls, the local parts, the gun's matrix, the
// muzzle, the barrel's direction, its angles and length.
namespace muzzle_frame {
constexpr uint32_t parts = call_frame_size(3);
constexpr uint32_t gun_matrix = parts + most_parts * part::size_of;
constexpr uint32_t muzzle = gun_matrix + float_matrix_size;
constexpr uint32_t direction = muzzle + 12;
constexpr uint32_t angles = direction + 12;  // heading, elevation
constexpr uint32_t length = angles + 4;
constexpr uint32_t size = length + 4;
}  // namespace muzzle_frame

// The draw's frame: the part draw's four stack words, then the local parts.
namespace draw_frame {
constexpr uint32_t parts = call_frame_size(4);
constexpr uint32_t size = parts + most_parts * part::size_of;
}  // namespace draw_frame

// The expiry's frame: the effect spawn's two stack words, then its angle pair.
namespace smoke_frame {
constexpr uint32_t angles = call_frame_size(2);
constexpr uint32_t size = angles + 8;
}  // namespace smoke_frame

// Spawns effect `effect` at `position` with no angles, speed 0.0 and its other floats 0.0.
void spawn_still_effect(uint8_t* rdram, recomp_context* ctx, uint32_t position, uint32_t effect) {
    StackFrame frame(rdram, ctx, call_frame_size(2));
    spawn_effect(frame, {.position = position, .variant = effect});
}

void damage(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t amount) {
    call_routine(rdram, ctx, func_80068858, object, amount);
}

// What a hit of each projectile class does.
enum class HitEffect {
    nothing,
    glance,
    damage,
    stopping_damage
};
struct ClassHit {
    HitEffect effect;
    uint32_t damage;  // for HitEffect::damage
};
constexpr uint32_t highest_hit_class = 13;
constexpr ClassHit class_hits[highest_hit_class + 1] = {
    {HitEffect::nothing, 0},         {HitEffect::glance, 0},          {HitEffect::nothing, 0},
    {HitEffect::nothing, 0},         {HitEffect::glance, 0},          {HitEffect::nothing, 0},
    {HitEffect::damage, 2048},       {HitEffect::damage, 409},        {HitEffect::damage, 1024},
    {HitEffect::nothing, 0},         {HitEffect::damage, 409},        {HitEffect::damage, 2048},
    {HitEffect::stopping_damage, 0}, {HitEffect::stopping_damage, 0},
};
// A projectile class record's damage of a hit (s16).
constexpr uint32_t class_hit_damage = 0x2A;
// The hitting object's class word and position.
constexpr uint32_t hitter_class = 0x70;
constexpr uint32_t hitter_position = 0x18;

}  // namespace

// Update: a0 = the object, a1 = the update walker's result word. Adds the elapsed clock to the
// state time, moves the wreck once the object has been dead for 1000, runs the state routine (a
// non-zero answer ends the object: result word 2, out of the group list, link record freed, the
// gunner discarded), then turns the body to the heading, keeps the looping sound alive and marks
// the object updated.
extern "C" void func_800645E0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    store_u32(rdram, object + kind_object::clock, load_u32(rdram, generated::system::level_clock));
    uint32_t e = elapsed(rdram, object);
    uint32_t state_time = load_u32(rdram, object + kind_object::state_time) + e;
    store_u32(rdram, object + kind_object::state_time, state_time);
    store_u32(rdram, result_word, generated::objects::update_result::keep);
    if (load_u32(rdram, object + kind_object::dead) == 1 && state_time > wreck_motion_start) {
        move_wreck(rdram, object, e);
    }
    if (uint32_t routine = load_u32(rdram, object + kind_object::state_routine); routine != 0) {
        if (call_indirect(rdram, ctx, routine, object) != 0) {
            store_u32(rdram, result_word, generated::objects::update_result::free);
            call_routine(rdram, ctx, func_800619F4, object);
            call_routine(rdram, ctx, func_800571A8, link_of(rdram, object));
            if (uint32_t gunner = load_u32(rdram, object + turret_object::gunner); gunner != 0) {
                store_u32(rdram, gunner + weapon_object::discard,
                          load_u32(rdram, gunner + weapon_object::discard) | weapon_object::discard_request);
                store_u32(rdram, object + turret_object::gunner, 0);
            }
            return;
        }
    }
    float yaw =
        static_cast<float>(-(angle_word(rdram, object, kind_object::heading) * load_f64(rdram, heading_to_yaw)));
    store_f32(rdram, object + kind_object::rotation + 4, yaw);
    call_routine(rdram, ctx, func_80003E3C, object + turret_object::loop_sound, object + kind_object::position,
                 engine_sound, engine_volume);
    store_u32(rdram, object + kind_object::flags,
              load_u32(rdram, object + kind_object::flags) | turret_object::updated);
    store_u32(rdram, object + kind_object::previous_clock, load_u32(rdram, object + kind_object::clock));
}

// Draw: a0 = the view record, a1 = the object. Once updated and visible, the three parts are
// drawn from a local copy placed at the object with the turret's yaw and the gun's pitch, in the
// object's draw colours; the wreck fades out between state times 12000 and 15000. A detail pick
// that gives no mesh draws nothing (the game reads the part count through address 0).
extern "C" void func_80064AE8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if ((load_u32(rdram, object + kind_object::flags) & turret_object::updated) == 0 ||
        call_routine(rdram, ctx, func_80060654, object, visibility_half_size) == 0) {
        return;
    }
    uint32_t model = call_routine(rdram, ctx, func_80068324, view, object);
    if (model == 0) {
        return;
    }
    uint32_t count = local_part_count(rdram, model);
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t parts = frame.address(draw_frame::parts);
    call_routine(rdram, ctx, func_80026F90, parts, load_u32(rdram, object + turret_object::parts), count);
    call_routine(rdram, ctx, func_8002925C);
    generated::rendering::append_command(rdram, generated::rendering::gbi::set_segment_14,
                                         generated::rendering::physical(model));
    place_parts(rdram, object, parts, load_f64(rdram, draw_angle_factor), true);

    float distance = fast_distance(ctx, frame, load_vector(rdram, object + kind_object::position),
                                   load_vector(rdram, view + generated::world::player_view::eye));
    call_routine(rdram, ctx, func_8005A6E8, load_u16(rdram, object + turret_object::colour_entry), distance);

    uint32_t alpha = opaque;
    uint32_t state_time = load_u32(rdram, object + kind_object::state_time);
    if (load_u32(rdram, object + kind_object::dead) == 1 && state_time > fade_start) {
        uint32_t faded = (wreck_end - state_time) * opaque / fade_length;
        alpha = faded < 256 ? faded : opaque;
    }
    alpha = alpha * load_u8(rdram, generated::rendering::material::draw_environment_alpha) / opaque;
    frame.call(func_80026B3C, view, model, parts, count, 0u, alpha, part_draw_flags, 0u);
}

// Death: a0 = the object. Unless already dead (marker 1 or 2): dead marker 1, random rise
// speeds for the body and the turret, a random drift direction for the turret, which is cut
// loose from the body where it stands (its position becomes a world position), the expiry
// routine installed and an explosion at the object.
extern "C" void func_8006430C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t marker = load_u32(rdram, object + kind_object::dead);
    if (marker == 1 || marker == 2) {
        return;
    }
    store_u32(rdram, object + kind_object::dead, 1);
    float range = load_f32(rdram, jump_random_range);
    call_routine(rdram, ctx, func_80041778, range);
    store_f32(rdram, object + turret_object::body_rise_speed,
              static_cast<float>(static_cast<double>(result_f32(ctx)) + load_f64(rdram, body_base_rise)));
    call_routine(rdram, ctx, func_80041778, range);
    store_f32(rdram, object + turret_object::turret_rise_speed,
              static_cast<float>(static_cast<double>(result_f32(ctx)) + load_f64(rdram, turret_base_rise)));
    uint32_t random = call_routine(rdram, ctx, func_8007A408);
    store_u8(rdram, object + turret_object::wreck_flags, static_cast<uint8_t>((random >> 16) & 3));

    uint32_t parts = load_u32(rdram, object + turret_object::parts);
    call_routine(rdram, ctx, func_80026FB0, parts, turret_part, 0u);
    uint32_t turret = part_at(parts, turret_part) + part::position;
    store_vector(rdram, turret, load_vector(rdram, turret) + load_vector(rdram, object + kind_object::position));
    call_routine(rdram, ctx, func_80061A88, object, expiry_routine);
    spawn_still_effect(rdram, ctx, object + kind_object::position, explosion_effect);
}

// Expiry (the wreck's state routine): a0 = the object. The host's persistent-remains hook may
// hold the state time at 9999 first (v0 = 0). Otherwise the elapsed clock is added to the state
// time and to the link's countdown word, which sends up a smoke puff each time it reaches 501;
// above state time 15000 the looping sound stops and v0 = 1 ends the object, else v0 = 0.
extern "C" void func_80064428(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (auto* hold = generated::frame_enhancement_hooks().hold_wreck_counter; hold != nullptr && hold(rdram, ctx)) {
        return;
    }
    uint32_t e = elapsed(rdram, object);
    uint32_t state_time = load_u32(rdram, object + kind_object::state_time) + e;
    store_u32(rdram, object + kind_object::state_time, state_time);
    uint32_t smoke_timer = link_of(rdram, object) + link_record::countdown;
    store_u32(rdram, smoke_timer, load_u32(rdram, smoke_timer) + e);
    if (load_u32(rdram, smoke_timer) >= smoke_interval) {
        StackFrame frame(rdram, ctx, smoke_frame::size);
        uint32_t angles = frame.address(smoke_frame::angles);
        store_u16(rdram, angles, smoke_heading);
        store_u16(rdram, angles + 2, smoke_elevation);
        frame.call(func_80020D70, object + kind_object::position, angles, smoke_speed, 0.0f, 0.0f, smoke_effect);
        store_u32(rdram, smoke_timer, 0);
    }
    if (state_time > wreck_end) {
        call_routine(rdram, ctx, func_80003E3C, object + turret_object::loop_sound, 0u, 0u, engine_volume);
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, 0);
}

// Hit: a0 = the object, a1 = the hitting object (its class word +0x70, its position +0x18). Only
// an object with hit points takes hits: classes 1 and 4 glance off (a puff and maybe a sound at
// the hit), 6 to 8, 10 and 11 deal their fixed damage, 12 and 13 the class record's damage and
// stop the object; the others do nothing.
extern "C" void func_800644FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t hitter = argument(rdram, ctx, 1);
    if (load_s16(rdram, object + kind_object::hit_points) < 1) {
        return;
    }
    uint32_t hit_class = load_u32(rdram, hitter + hitter_class);
    if (hit_class > highest_hit_class) {
        return;
    }
    const ClassHit& hit = class_hits[hit_class];
    switch (hit.effect) {
        case HitEffect::nothing:
            break;
        case HitEffect::glance:
            spawn_still_effect(rdram, ctx, hitter + hitter_position, smoke_effect);
            call_routine(rdram, ctx, func_8004D844, hitter + hitter_position);
            break;
        case HitEffect::damage:
            damage(rdram, ctx, object, hit.damage);
            break;
        case HitEffect::stopping_damage: {
            uint32_t record = load_u32(rdram, projectile_classes + 4 * hit_class);
            damage(rdram, ctx, object, static_cast<uint32_t>(load_s16(rdram, record + class_hit_damage)));
            store_f32(rdram, object + kind_object::speed, 0.0f);
            store_f32(rdram, object + kind_object::acceleration, 0.0f);
            break;
        }
    }
}

// Stationary aim and fire: a0 = the object. With an enemy within 600 in sight (arc 0x7000,
// range 700) the turret turns toward its heading and the gun toward its elevation, and the gun
// fires unless the target is dead or there is no gunner. The object then follows the ground.
// v0 = 0.
extern "C" void func_80063B0C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (sees_target(rdram, ctx, object, stationary_sight_range)) {
        uint32_t record = object + kind_object::target_record;
        turn_turret_and_gun(rdram, ctx, object, load_u16(rdram, record + target_record::bearing),
                            load_u16(rdram, record + target_record::elevation));
        if (may_fire_at_target(rdram, object)) {
            call_routine(rdram, ctx, func_80063E50, object);
        }
    }
    put_kind_on_ground(rdram, ctx, object);
    set_result(ctx, 0);
}

// Waypoint step: a0 = the object. It heads for the link's patrol point; once there, the state
// routine of its behaviour's mode 1 is written in directly (the state time is kept) and v0 = 1,
// else v0 = 0.
extern "C" void func_80063C48(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t link = link_of(rdram, object);
    if (call_routine(rdram, ctx, func_800685E8, object, link + link_record::patrol_point, elapsed(rdram, object)) ==
        0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t selectors = load_u32(rdram, link + link_record::routine_bits);
    uint32_t routine = call_routine(rdram, ctx, func_80060A00, load_u32(rdram, object + kind_object::type),
                                    (selectors >> mode_1_row_shift) & 15, (selectors >> mode_1_column_shift) & 15);
    store_u32(rdram, object + kind_object::state_routine, routine);
    set_result(ctx, 1);
}

// Waypoint switch: a0 = the object; v0 = the waypoint step's answer.
extern "C" void func_80063CC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    set_result(ctx, call_routine(rdram, ctx, func_80063C48, object));
}

// Rest and drive: a0 = the object. Only with the turret and gun back at rest and a speed and an
// acceleration does it follow its path (turning first); the turret and gun turn back toward 0,
// and the object follows the ground. v0 = 0.
extern "C" void func_80063CDC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (angle_word(rdram, object, turret_object::turret_yaw) < turret_rest &&
        angle_word(rdram, object, turret_object::gun_pitch) < gun_rest &&
        load_f32(rdram, object + kind_object::speed) != 0.0f &&
        load_f32(rdram, object + kind_object::acceleration) != 0.0f) {
        StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
        follow_path(rdram, frame, object, 1u);
    }
    turn_turret_and_gun(rdram, ctx, object, 0, 0);
    put_kind_on_ground(rdram, ctx, object);
    set_result(ctx, 0);
}

// Fire from the muzzle: a0 = the object (a1 is not read). The gun's world matrix is composed
// from the model's default parts placed like the draw's; the gunner is put at the muzzle
// (0, 0, -48.5 in the gun's frame), aimed along the barrel, its trigger pressed, and the fire
// gate decides by the skill setting whether it fires.
extern "C" void func_80063E50(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t model = load_u32(rdram, descriptor_of(rdram, object) + object_type::near_mesh);
    StackFrame frame(rdram, ctx, muzzle_frame::size);
    uint32_t parts = frame.address(muzzle_frame::parts);
    call_routine(rdram, ctx, func_80026F90, parts, load_u32(rdram, model + mesh::default_parts),
                 local_part_count(rdram, model));
    double factor = load_f64(rdram, angle_factor);
    place_parts(rdram, object, parts, factor, false);

    uint32_t matrix = frame.address(muzzle_frame::gun_matrix);
    frame.call(func_80026DDC, model, parts, gun_part + 1, 0u, matrix);
    uint32_t muzzle = frame.address(muzzle_frame::muzzle);
    frame.call(func_8008628C, matrix, muzzle_point[0], muzzle_point[1], muzzle_point[2], muzzle, muzzle + 4,
               muzzle + 8);
    uint32_t direction = frame.address(muzzle_frame::direction);
    store_vector(rdram, direction,
                 load_vector(rdram, muzzle) - load_vector(rdram, generated::oslib::matrix_element(matrix, 3, 0)));
    uint32_t angles = frame.address(muzzle_frame::angles);
    call_routine(rdram, ctx, func_800447C4, direction, angles, frame.address(muzzle_frame::length));

    uint32_t gunner = load_u32(rdram, object + turret_object::gunner);
    uint32_t yaw = load_u16(rdram, angles);
    store_u16(rdram, gunner + weapon_object::aim_yaw, static_cast<uint16_t>(yaw));
    store_u16(rdram, gunner + weapon_object::aim_pitch, load_u16(rdram, angles + 2));
    store_f32(rdram, gunner + weapon_object::rotation, 0.0f);
    store_f32(rdram, gunner + weapon_object::rotation + 4, static_cast<float>(((0u - yaw) & 0xFFFF) * factor));
    store_f32(rdram, gunner + weapon_object::rotation + 8, 0.0f);
    copy_within_console(rdram, gunner + weapon_object::position, muzzle, 12);
    set_trigger_state(rdram, gunner, trigger::pressed);
    call_routine(rdram, ctx, func_8006DD70, gunner, load_u32(rdram, generated::frontend::difficulty_setting));
}

// Drive and fight: a0 = the object. Nothing while a scene plays. The object looks from a raised
// height: with an enemy within 600 in sight (arc 0x7000, range 1500) the height goes back, the
// turret turns toward the heading minus the target's bearing and the gun toward its elevation
// within the pitch limits, and the gun fires once both are nearly there (unless the target is
// dead or there is no gunner); the object neither drives nor follows the ground then. Without,
// the lowering value comes off the height and it rests and drives. v0 = 0.
extern "C" void func_800640EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (load_u32(rdram, generated::levels::scene::scene_active) != 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t height = object + kind_object::position + 4;
    add_f32(rdram, height, load_f32(rdram, look_raise));
    if (!sees_target(rdram, ctx, object, driving_sight_range)) {
        store_f32(rdram, height, load_f32(rdram, height) - load_f32(rdram, look_lowering));
        call_routine(rdram, ctx, func_80063CDC, object);
        set_result(ctx, 0);
        return;
    }
    store_f32(rdram, height, load_f32(rdram, height) - load_f32(rdram, look_raise));
    uint32_t record = object + kind_object::target_record;
    uint32_t yaw =
        (angle_word(rdram, object, kind_object::heading) - load_u16(rdram, record + target_record::bearing)) & 0xFFFF;
    uint32_t pitch = limited_gun_pitch(load_u16(rdram, record + target_record::elevation));
    turn_turret_and_gun(rdram, ctx, object, yaw, pitch);
    int32_t yaw_off =
        static_cast<int32_t>(angle_word(rdram, object, turret_object::turret_yaw)) - static_cast<int32_t>(yaw);
    int32_t pitch_off =
        static_cast<int32_t>(angle_word(rdram, object, turret_object::gun_pitch)) - static_cast<int32_t>(pitch);
    if (std::abs(yaw_off) < turret_fire_window && std::abs(pitch_off) < gun_fire_window &&
        may_fire_at_target(rdram, object)) {
        call_routine(rdram, ctx, func_80063E50, object);
    }
    set_result(ctx, 0);
}
