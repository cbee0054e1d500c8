// Object kind 14, the articulated weapons platform: a ground object of up to 33 jointed parts
// carrying a main weapon on the barrel (part 10) and two secondary weapons on spinning
// assemblies (parts 6 and 8). Its update runs the state routine, then, in updates the visibility
// gate passes, poses the parts from the state block's angles, plays the damage sequence that
// blows off the assemblies and the turret (part 2), carries out the fire requests the state
// routines raise and lets the spin rates decay. Also its draw and the pose reset the scene
// player shares.
//
// Angles are 16-bit; a part's rotation gets angle x K added, K being the cartridge double at
// 0x8009AA00. The matrices of part p are built by the tree builder over parts 0..p (count p + 1).
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/platform.h"
#include "objects/object_layout.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list.h"
#include "system/game_state_layout.h"
#include "triggers/effect_calls.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::oslib::float_matrix_size;
using generated::system::level_clock;
namespace update_result = generated::objects::update_result;

namespace {

// Cartridge constants.
constexpr uint32_t angle_factor = 0x8009AA00;             // double K: 16-bit angle units to rotation units
constexpr uint32_t muzzle_distance = 0x8009A9FC;          // float L: the muzzle lies at (0, 0, -L) in its frame
constexpr uint32_t part_2_lift_at_blow_off = 0x8009AAA4;  // float

// The visibility gate's half size of the platform's box.
constexpr float gate_half_size = 25.0f;

// The blow-off: an offset of length 5 along (heading, pitch 500), an effect of type 50 there.
constexpr float blow_off_offset = 5.0f;
constexpr uint16_t blow_off_pitch = 500;
constexpr uint16_t flight_pitch = 500;
constexpr uint32_t blow_off_effect = 50;
constexpr float landing_effect_speed = std::bit_cast<float>(0x3DCCCCCDu);  // 0.1

// The ground query of a flying part: no cell out, the shared triangle, no cell to try first.
constexpr uint32_t no_first_cell = 0x3FFF;

// Spin rates fall by 50 per clock unit and are kept within 0..0x1000.
constexpr uint32_t spin_decay = 50;
constexpr int16_t top_spin_rate = 0x1000;

// The draw: no root matrix, opaque, draw flags 0x10, segment 14 at the mesh record.
constexpr uint32_t opaque_alpha = 0xFF;
constexpr uint32_t platform_draw_flags = 0x10;

// Parts driven by the state block (part index, its rotation axis, the angle's state field).
struct DrivenJoint {
    uint32_t part;
    uint32_t axis;  // 0 x, 1 y, 2 z
    uint32_t angle;
};
constexpr DrivenJoint driven_joints[] = {
    {2, 1, platform_state::turret_yaw},  {3, 1, platform_state::part_3_yaw},
    {4, 1, platform_state::part_4_yaw},  {5, 0, platform_state::main_elevation},
    {6, 2, platform_state::first_spin},  {7, 0, platform_state::part_7_elevation},
    {8, 2, platform_state::second_spin}, {9, 0, platform_state::part_9_elevation},
};

// The muzzle frames computed each visible update, in this order.
enum Muzzle : uint32_t {
    main_muzzle,
    second_muzzle,
    third_muzzle,
    muzzle_count
};
constexpr uint32_t muzzle_parts[muzzle_count] = {10, 7, 9};

// One removable part of the damage sequence.
struct RemovablePart {
    uint32_t part;
    uint32_t condition;            // its condition byte in the state block
    int16_t below;                 // blown off when the hit points are below this (0: only at exactly 0)
    uint32_t flight_speed;         // float bits
    uint32_t sink;                 // double per clock unit
    std::array<uint32_t, 3> spin;  // doubles per clock unit (x, y, z); 0: the fixed steps
    std::array<double, 3> spin_steps;
    uint32_t landing_floats;  // three floats: landing offset, effect float, lift
    uint32_t landing_effect;
    uint32_t weapon;            // the weapon whose firing loop stops
    uint32_t lift_at_blow_off;  // float added to y when blown off, 0 = none
};
// The double of part 2's y and z spins.
constexpr uint32_t part_2_side_spin = 0x8009AAE8;
constexpr RemovablePart removable_parts[] = {
    {6,
     platform_state::part_6_condition,
     0xC00,
     0x3D88882F,
     0x8009AA28,
     {0, 0, 0},
     {2, 2, 1},
     0x8009AA48,
     52,
     platform_state::second_weapon,
     0},
    {8,
     platform_state::part_8_condition,
     0x800,
     0x3D88882F,
     0x8009AA78,
     {0, 0, 0},
     {2, 2, 1},
     0x8009AA98,
     52,
     platform_state::third_weapon,
     0},
    {2,
     platform_state::part_2_condition,
     0,
     0x3DCCCC47,
     0x8009AAC8,
     {0x8009AAD8, part_2_side_spin, part_2_side_spin},
     {},
     0x8009AAF8,
     53,
     platform_state::main_weapon,
     part_2_lift_at_blow_off},
};

// One weapon's fire request.
struct FireRequest {
    uint32_t bit;
    uint32_t weapon;
    Muzzle muzzle;
    uint32_t assembly;  // condition byte that must be attached, with a target; 0 = none
};
constexpr FireRequest fire_requests[] = {
    {platform_state::main_weapon_request, platform_state::main_weapon, main_muzzle, 0},
    {platform_state::second_weapon_request, platform_state::second_weapon, second_muzzle,
     platform_state::part_6_condition},
    {platform_state::third_weapon_request, platform_state::third_weapon, third_muzzle,
     platform_state::part_8_condition},
};

// The update's frame: the largest call's three stack words (and a word that keeps the matrices
// 8-aligned), the three muzzle frames and one part matrix, then the small records handed to the
// math routines.
namespace update_frame {
constexpr uint32_t muzzles = call_frame_size(3) + 4;
constexpr uint32_t part_matrix = muzzles + muzzle_count * float_matrix_size;
constexpr uint32_t angles = part_matrix + float_matrix_size;  // two u16: heading, pitch
constexpr uint32_t vector = angles + 4;                       // 3 floats
constexpr uint32_t point = vector + 12;                       // 3 floats
constexpr uint32_t normal = point + 12;                       // 3 floats
constexpr uint32_t length = normal + 12;                      // float
constexpr uint32_t size = length + 4;
}  // namespace update_frame

struct Vec3 {
    float x, y, z;
};

Vec3 load_vec3(const uint8_t* rdram, uint32_t address) {
    return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
}

void store_vec3(uint8_t* rdram, uint32_t address, Vec3 v) {
    store_f32(rdram, address, v.x);
    store_f32(rdram, address + 4, v.y);
    store_f32(rdram, address + 8, v.z);
}

uint32_t part_address(uint32_t poses, uint32_t part) {
    return poses + part_pose::size_of * part;
}

double angle_factor_of(const uint8_t* rdram) {
    return load_f64(rdram, angle_factor);
}

// A float field += `amount` (the sum taken in double, as the game's float += double does).
void add_to_float(uint8_t* rdram, uint32_t address, double amount) {
    store_f32(rdram, address, static_cast<float>(static_cast<double>(load_f32(rdram, address)) + amount));
}

// The kind's model record (the template the parts are reset to), as the kind's shared data
// loader records it.
uint32_t model_record(const uint8_t* rdram) {
    return load_u32(rdram, kind_14_model_record + kind_model_record::data_entry);
}

// Everything one visible update works with.
struct Update {
    uint8_t* rdram;
    recomp_context* ctx;
    StackFrame& frame;
    uint32_t object;
    uint32_t poses;
    uint32_t state;
    float e;
};

// Removes the object: result 2, out of the group object list, its link record freed.
void remove_object(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t result) {
    store_u32(rdram, result, update_result::free);
    call_routine(rdram, ctx, func_800619F4, object);
    call_routine(rdram, ctx, func_800571A8, load_u32(rdram, object + kind_object::link));
}

// Parts reset to the template, part 0 placed at the object, the driven joints turned.
void pose_parts(const Update& u) {
    uint8_t* rdram = u.rdram;
    uint32_t record = model_record(rdram);
    call_routine(rdram, u.ctx, func_80066D14, u.poses, load_u32(rdram, record + kind_data_entry::pose_template),
                 static_cast<uint32_t>(load_u16(rdram, record + kind_data_entry::pose_count)));
    double k = angle_factor_of(rdram);
    double heading = load_u16(rdram, u.object + kind_object::heading);
    store_f32(rdram, u.object + kind_object::rotation + 4, static_cast<float>(-(heading * k)));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        add_to_float(rdram, u.poses + part_pose::position + 4 * axis,
                     load_f32(rdram, u.object + kind_object::position + 4 * axis));
        add_to_float(rdram, u.poses + part_pose::rotation + 4 * axis,
                     load_f32(rdram, u.object + kind_object::rotation + 4 * axis));
    }
    for (const DrivenJoint& joint : driven_joints) {
        add_to_float(rdram, part_address(u.poses, joint.part) + part_pose::rotation + 4 * joint.axis,
                     load_u16(rdram, u.state + joint.angle) * k);
    }
}

// The world matrix of `part` into `out`.
void part_matrix(const Update& u, uint32_t part, uint32_t out) {
    u.frame.call(func_80026DDC, model_record(u.rdram), u.poses, part + 1, 0u, out);
}

uint32_t muzzle_matrix(const Update& u, Muzzle muzzle) {
    return u.frame.address(update_frame::muzzles) + float_matrix_size * muzzle;
}

// The vector of `length` along (heading, pitch) into the frame's vector record.
Vec3 vector_along(const Update& u, uint16_t heading, uint16_t pitch, float length) {
    uint32_t angles = u.frame.address(update_frame::angles);
    store_u16(u.rdram, angles, heading);
    store_u16(u.rdram, angles + 2, pitch);
    uint32_t vector = u.frame.address(update_frame::vector);
    call_routine(u.rdram, u.ctx, func_8004474C, angles, length, vector);
    return load_vec3(u.rdram, vector);
}

void spawn_effect(const Update& u, uint32_t position, uint32_t angles, float speed, float second, float third,
                  uint32_t type) {
    generated::triggers::spawn_effect(u.frame, {position, angles, speed, second, third, type});
}

bool hit_points_blow_off(const RemovablePart& p, int16_t hit_points) {
    return p.below == 0 ? hit_points == 0 : hit_points < p.below;
}

// An attached part whose threshold is crossed comes loose where it stands, 5 units out along the
// platform's heading, with an effect there and its weapon's firing loop stopped.
void blow_off(const Update& u, const RemovablePart& p) {
    uint8_t* rdram = u.rdram;
    uint32_t matrix = u.frame.address(update_frame::part_matrix);
    part_matrix(u, p.part, matrix);
    Vec3 world = load_vec3(rdram, generated::oslib::matrix_element(matrix, 3, 0));
    Vec3 offset = vector_along(u, load_u16(rdram, u.object + kind_object::heading), blow_off_pitch, blow_off_offset);
    Vec3 at{world.x + offset.x, world.y + offset.y, world.z + offset.z};
    uint32_t point = u.frame.address(update_frame::point);
    store_vec3(rdram, point, at);
    spawn_effect(u, point, u.frame.address(update_frame::angles), 0.0f, 0.0f, 0.0f, blow_off_effect);
    platform::stop_weapon_loop(rdram, u.ctx, u.state, p.weapon);
    uint32_t pose = part_address(u.poses, p.part);
    store_u16(rdram, pose + part_pose::parent, static_cast<uint16_t>(part_pose::no_parent));
    if (p.lift_at_blow_off != 0) {
        at.y += load_f32(rdram, p.lift_at_blow_off);
    }
    store_vec3(rdram, pose + part_pose::position, at);
    store_u8(rdram, u.state + p.condition, part_condition::flying);
}

// A flying part moves along (heading - turret yaw, pitch 500), sinks and tumbles by e; once at or
// below the ground (plus its landing offset) it lands with an effect and a lift.
void fly(const Update& u, const RemovablePart& p) {
    uint8_t* rdram = u.rdram;
    uint32_t pose = part_address(u.poses, p.part);
    uint16_t heading = static_cast<uint16_t>(load_u16(rdram, u.object + kind_object::heading) -
                                             load_u16(rdram, u.state + platform_state::turret_yaw));
    Vec3 v = vector_along(u, heading, flight_pitch, std::bit_cast<float>(p.flight_speed));
    Vec3 at = load_vec3(rdram, pose + part_pose::position);
    at = {at.x + u.e * v.x, at.y + u.e * v.y, at.z + u.e * v.z};
    at.y = static_cast<float>(at.y - u.e * load_f64(rdram, p.sink));
    store_vec3(rdram, pose + part_pose::position, at);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        double factor = p.spin[axis] != 0 ? load_f64(rdram, p.spin[axis]) : p.spin_steps[axis];
        add_to_float(rdram, pose + part_pose::rotation + 4 * axis, u.e * factor);
    }
    u.frame.call(func_80054444, pose + part_pose::position, 0.0f, u.frame.address(update_frame::normal), 0u,
                 generated::units::shared_ground_triangle, 0u, no_first_cell);
    float ground = result_f32(u.ctx);
    float landing_offset = load_f32(rdram, p.landing_floats);
    if (at.y <= ground + landing_offset) {
        spawn_effect(u, pose + part_pose::position, 0u, landing_effect_speed, 0.0f,
                     load_f32(rdram, p.landing_floats + 4), p.landing_effect);
        store_f32(rdram, pose + part_pose::position + 4, at.y + load_f32(rdram, p.landing_floats + 8));
        store_u8(rdram, u.state + p.condition, part_condition::landed);
    }
}

void damage_sequence(const Update& u) {
    int16_t hit_points = load_s16(u.rdram, u.object + kind_object::hit_points);
    for (const RemovablePart& p : removable_parts) {
        uint32_t pose = part_address(u.poses, p.part);
        if (load_s16(u.rdram, pose + part_pose::parent) != part_pose::no_parent) {
            if (hit_points_blow_off(p, hit_points)) {
                blow_off(u, p);
            }
        } else if (load_u8(u.rdram, u.state + p.condition) == part_condition::flying) {
            fly(u, p);
        }
    }
}

// Fires one weapon from its muzzle frame: the muzzle L in front of the frame, aimed along the
// barrel (the main weapon) or at the target, the trigger pressed and the fire gate asked.
void fire(const Update& u, const FireRequest& r, uint32_t weapon) {
    uint8_t* rdram = u.rdram;
    uint32_t matrix = muzzle_matrix(u, r.muzzle);
    uint32_t point = u.frame.address(update_frame::point);
    u.frame.call(func_8008628C, matrix, 0.0f, 0.0f, -load_f32(rdram, muzzle_distance), point, point + 4, point + 8);
    Vec3 muzzle = load_vec3(rdram, point);
    Vec3 from = r.assembly == 0 ? load_vec3(rdram, generated::oslib::matrix_element(matrix, 3, 0)) : muzzle;
    Vec3 to = r.assembly == 0 ? muzzle
                              : load_vec3(rdram, load_u32(rdram, u.object + kind_object::target_record +
                                                                     generated::units::target_record::target) +
                                                     kind_object::position);
    uint32_t vector = u.frame.address(update_frame::vector);
    store_vec3(rdram, vector, {to.x - from.x, to.y - from.y, to.z - from.z});
    call_routine(rdram, u.ctx, func_800447C4, vector, weapon + weapon_object::aim_yaw,
                 u.frame.address(update_frame::length));
    store_vec3(rdram, weapon + weapon_object::position, muzzle);
    set_trigger_state(rdram, weapon, trigger::pressed);
    call_routine(rdram, u.ctx, func_8006DD70, weapon, load_u32(rdram, generated::frontend::difficulty_setting));
}

// Each raised request whose weapon can fire now is served; the others stay raised. The game
// serves a request of a weapon word 0 and writes into address 0; here it stays raised.
void serve_fire_requests(const Update& u) {
    uint8_t* rdram = u.rdram;
    bool has_target =
        load_u32(rdram, u.object + kind_object::target_record + generated::units::target_record::target) != 0;
    for (const FireRequest& r : fire_requests) {
        uint32_t flags = load_u32(rdram, u.state + platform_state::flags);
        uint32_t weapon = load_u32(rdram, u.state + r.weapon);
        bool ready =
            r.assembly == 0 || (load_u8(rdram, u.state + r.assembly) == part_condition::attached && has_target);
        if ((flags & r.bit) == 0 || !ready || weapon == 0) {
            continue;
        }
        store_u32(rdram, u.state + platform_state::flags, flags & ~r.bit);
        fire(u, r, weapon);
    }
}

// The rate read as a signed halfword, kept within 0..0x1000.
uint16_t clamped_spin_rate(uint32_t rate) {
    int16_t value = static_cast<int16_t>(static_cast<uint16_t>(rate));
    return static_cast<uint16_t>(value < 0 ? 0 : value > top_spin_rate ? top_spin_rate : value);
}

void spin(uint8_t* rdram, uint32_t state, uint32_t elapsed) {
    for (auto [angle, rate] : {std::pair{platform_state::first_spin, platform_state::first_spin_rate},
                               std::pair{platform_state::second_spin, platform_state::second_spin_rate}}) {
        uint16_t r = load_u16(rdram, state + rate);
        store_u16(rdram, state + angle, static_cast<uint16_t>(load_u16(rdram, state + angle) + r));
        store_u16(rdram, state + rate, clamped_spin_rate(r - spin_decay * elapsed));
    }
}

void arm_shield(uint8_t* rdram, uint32_t state) {
    uint32_t flags = load_u32(rdram, state + platform_state::flags);
    if ((flags & platform_state::created_flags) == 0) {
        store_u32(rdram, state + platform_state::flags, flags | platform_state::shield);
    }
}

void visible_update(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t elapsed) {
    StackFrame frame(rdram, ctx, update_frame::size);
    Update u{rdram,
             ctx,
             frame,
             object,
             load_u32(rdram, object + platform_object::poses),
             platform::state_block(rdram, object),
             static_cast<float>(elapsed)};
    pose_parts(u);
    for (uint32_t m = 0; m < muzzle_count; ++m) {
        part_matrix(u, muzzle_parts[m], muzzle_matrix(u, static_cast<Muzzle>(m)));
    }
    damage_sequence(u);
    serve_fire_requests(u);
    spin(rdram, u.state, elapsed);
    arm_shield(rdram, u.state);
}

}  // namespace

// Pose reset: a0 destination PartPose array, a1 template array, a2 part count (low 16 bits).
// Position, rotation and scale of each part come back from the template, except for parts that
// have been blown off (parent -1), which keep their own free pose; part 0 is always reset.
extern "C" void func_80066D14(uint8_t* rdram, recomp_context* ctx) {
    uint32_t poses = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t count = argument(rdram, ctx, 2) & 0xFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t pose = part_address(poses, i);
        if (i != 0 && load_s16(rdram, pose + part_pose::parent) == part_pose::no_parent) {
            continue;
        }
        for (uint32_t word = 0; word < part_pose::copied_words; ++word) {
            store_u32(rdram, pose + 4 * word, load_u32(rdram, part_address(source, i) + 4 * word));
        }
    }
}

// Update of a kind-14 platform: a0 object, a1 result word. An object without its pose array or
// state block, or whose state routine asks for it, is removed (result 2); otherwise the result
// is 0 and, when the visibility gate passes, the platform is posed, loses parts, fires and its
// spin rates decay. The three weapons' firing loops are checked every update.
extern "C" void func_80066E7C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result = argument(rdram, ctx, 1);
    uint32_t state = platform::state_block(rdram, object);
    if (load_u32(rdram, object + platform_object::poses) == 0 || state == 0) {
        remove_object(rdram, ctx, object, result);
        return;
    }
    // The game checks a weapon word of 0 too, reading the weapon at address 0; here it is skipped.
    for (uint32_t field : {platform_state::main_weapon, platform_state::second_weapon, platform_state::third_weapon}) {
        if (uint32_t weapon = load_u32(rdram, state + field); weapon != 0) {
            call_routine(rdram, ctx, func_80054844, weapon);
        }
    }
    store_u32(rdram, object + kind_object::clock, load_u32(rdram, level_clock));
    store_u32(rdram, result, update_result::keep);
    uint32_t elapsed = platform::elapsed(rdram, object);
    if (uint32_t routine = load_u32(rdram, object + kind_object::state_routine); routine != 0) {
        if (call_indirect(rdram, ctx, routine, object) != 0) {
            remove_object(rdram, ctx, object, result);
            return;
        }
    }
    store_u32(rdram, object + kind_object::previous_clock, load_u32(rdram, object + kind_object::clock));
    if (call_routine(rdram, ctx, func_80060654, object, gate_half_size) == 0) {
        return;
    }
    visible_update(rdram, ctx, object, elapsed);
}

// Draw of a kind-14 platform: a0 view record, a1 object. When the visibility gate passes, the
// mesh of the detail pick is drawn with the object's parts, segment 14 pointing at the mesh and
// the kind's texture offsets. The game draws a pick of no mesh too, reading its part count at
// address 0x0C; here nothing is drawn then.
extern "C" void func_80068260(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if (call_routine(rdram, ctx, func_80060654, object, gate_half_size) == 0) {
        return;
    }
    uint32_t mesh = call_routine(rdram, ctx, func_80068324, view, object);
    if (mesh == 0) {
        return;
    }
    call_routine(rdram, ctx, func_8002925C);
    generated::rendering::append_command(rdram, generated::rendering::gbi::set_segment_14,
                                         generated::rendering::physical(mesh));
    StackFrame frame(rdram, ctx, call_frame_size(4));
    frame.call(func_80026B3C, view, mesh, load_u32(rdram, object + platform_object::poses),
               static_cast<uint32_t>(load_u16(rdram, mesh + kind_data_entry::pose_count)), 0u, opaque_alpha,
               platform_draw_flags, kind_14_texture_offsets);
}
