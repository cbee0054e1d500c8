// The state routines of the kind-14 platform (a0 the object, v0 0 unless it says otherwise): a
// combat machine that finds a target, traverses the turret or turns the whole platform toward
// it, elevates the weapons and raises the fire requests the platform's update carries out; the
// platform's hit and death routines and the wreck timer that ends it; a joint relax step; the
// ground routines of group units that stand on, or drive along their path over, the ground; a
// do-nothing routine; and a horizontal range test. All are reached through cartridge tables
// (the rows of state routines, the per-type death and hit routines).
//
// The wanted turret yaw is rel = heading - target heading (16 bits). Yaw differences compared
// with thresholds are plain differences of the two 16-bit values, not wrapped: a turret at
// 0xFFF0 is 0xFFE0 away from 0x0010.
#include <bit>
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "groups/platform.h"
#include "groups/steering_calls.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
namespace link_record = generated::units::link_record;
namespace target_record = generated::units::target_record;

namespace {

// The state routines of the combat machine.
constexpr uint32_t idle_routine = 0x800665CC;
constexpr uint32_t search_routine = 0x80066658;
constexpr uint32_t traverse_routine = 0x800662D8;
constexpr uint32_t band_turn_routine = 0x800660E0;  // the platform turn entered inside the middle band
constexpr uint32_t wide_turn_routine = 0x800661DC;  // the platform turn entered for a wide turret angle
constexpr uint32_t aim_routine = 0x80065E64;
constexpr uint32_t main_fire_routine = 0x80066430;
constexpr uint32_t secondary_fire_routine = 0x80066514;
constexpr uint32_t wreck_timer_routine = 0x80066B28;

// Cartridge constants.
constexpr uint32_t eye_offset = 0x8009A984;        // 3 floats: the sight test's eye
constexpr uint32_t target_foot_drop = 0x8009A990;  // float taken from the target's y
constexpr uint32_t target_aim_lift = 0x8009A994;   // float added back to the aim's y
constexpr uint32_t main_fire_range = 0x8009A998;   // float: main fire only closer than this
constexpr uint32_t band_near = 0x8009A99C;         // floats: the middle band of target distances,
constexpr uint32_t band_far = 0x8009A9A0;          //   both bounds outside it
constexpr uint32_t sweep_amplitude = 0x8009A9A4;   // float
constexpr uint32_t sweep_offset = 0x8009A9A8;      // float
constexpr uint32_t drive_yaw_factors[] = {0x8009A9B0, 0x8009A9B8, 0x8009A9C0, 0x8009A9C8};  // doubles

// Search ranges and times (clock units).
constexpr uint32_t near_search = 1000;
constexpr uint32_t far_search = 1500;
constexpr uint32_t idle_time = 2000;
constexpr uint32_t main_fire_time = 3000;
constexpr uint32_t secondary_fire_time = 1000;
constexpr uint32_t wreck_time = 5001;

// Yaw differences: a turret farther than this hands over to a platform turn; nearer than
// `aim_tolerance` it aims.
constexpr int32_t turret_reach = 0x3000;
constexpr int32_t aim_tolerance = 0x100;

// The sight test: arc, range and re-test interval.
constexpr uint32_t sight_arc = 0x8000;
constexpr uint32_t sight_range = 1500;
constexpr uint32_t sight_interval = 2000;

// The main fire's sweep: its phase advances 31 angle units per clock unit of state time.
constexpr uint32_t sweep_rate = 31;
// The secondary fire spins the assemblies up by 100 per clock unit.
constexpr uint32_t spin_up = 100;

// The platform's status word: 1 dying, 2 gone.
constexpr uint32_t status_dying = 1;
constexpr uint32_t status_gone = 2;

// The hit routine: classes 1..11 count.
constexpr uint32_t first_class = 1;
constexpr uint32_t last_class = 11;
constexpr uint32_t class_damage = 0x2A;  // s16 of the class record
constexpr uint32_t jolt_effect = 7;
constexpr uint32_t impact_effect = 6;
constexpr uint32_t projectile_class_word = 0x70;
constexpr uint32_t projectile_position = 0x18;
constexpr uint16_t jolted_main_elevation = 0x4000;
constexpr uint16_t jolted_part_7_elevation = 0xC000;
constexpr int16_t first_assembly_hit_points = 0xC00;
constexpr int16_t second_assembly_hit_points = 0x800;

// The joint relax step.
constexpr uint32_t relax_step = 600;

// The aim's frame: the sight test's five stack words, then the (heading, elevation) record.
namespace aim_frame {
constexpr uint32_t angles = call_frame_size(5);
constexpr uint32_t size = angles + 4;
}  // namespace aim_frame

uint32_t state_of(const uint8_t* rdram, uint32_t object) {
    return platform::state_block(rdram, object);
}

uint32_t type_descriptor(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object_type_table + 4 * load_u32(rdram, object + kind_object::type));
}

uint32_t turn_step(const uint8_t* rdram, uint32_t object) {
    return load_u16(rdram, type_descriptor(rdram, object) + object_type::turn_step);
}

void change_state(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t routine) {
    call_routine(rdram, ctx, func_80061A88, object, routine);
}

uint32_t state_time(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object + kind_object::state_time);
}

void count_state_time(uint8_t* rdram, uint32_t object) {
    store_u32(rdram, object + kind_object::state_time, state_time(rdram, object) + platform::elapsed(rdram, object));
}

uint32_t target_of(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object + kind_object::target_record + target_record::target);
}

float target_distance(const uint8_t* rdram, uint32_t object) {
    return load_f32(rdram, object + kind_object::target_record + target_record::distance);
}

uint16_t target_heading(const uint8_t* rdram, uint32_t object) {
    return load_u16(rdram, object + kind_object::target_record + target_record::bearing);
}

// rel: the turret yaw that points at the target.
uint32_t wanted_turret_yaw(const uint8_t* rdram, uint32_t object) {
    return (load_u16(rdram, object + kind_object::heading) - target_heading(rdram, object)) & 0xFFFF;
}

// The plain (unwrapped) difference a - b of two 16-bit angles, both ways, against `limit`.
bool apart_more_than(uint32_t a, uint32_t b, int32_t limit) {
    int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(b);
    return d > limit || -d > limit;
}

uint16_t turn(uint8_t* rdram, recomp_context* ctx, uint32_t angle, uint32_t toward, uint32_t step) {
    return static_cast<uint16_t>(bounded_turn(rdram, ctx, angle, toward & 0xFFFF, step));
}

// Turns the u16 field at `address` toward `toward`.
void turn_field(uint8_t* rdram, recomp_context* ctx, uint32_t address, uint32_t toward, uint32_t step) {
    store_u16(rdram, address, turn(rdram, ctx, load_u16(rdram, address), toward, step));
}

void raise_requests(uint8_t* rdram, uint32_t state, uint32_t bits) {
    store_u32(rdram, state + platform_state::flags, load_u32(rdram, state + platform_state::flags) | bits);
}

// The platform turn (two copies at two addresses): the turret back to 0, the heading toward the
// target (aim once it points there), the platform on the ground.
void platform_turn(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    if (!find_target(rdram, ctx, object, near_search)) {
        change_state(rdram, ctx, object, idle_routine);
        set_result(ctx, 0);
        return;
    }
    uint32_t state = state_of(rdram, object);
    uint32_t step = turn_step(rdram, object);
    if (load_u16(rdram, state + platform_state::turret_yaw) != 0) {
        turn_field(rdram, ctx, state + platform_state::turret_yaw, 0, step);
    }
    uint16_t toward = target_heading(rdram, object);
    turn_field(rdram, ctx, object + kind_object::heading, toward, step);
    if (load_u16(rdram, object + kind_object::heading) == toward) {
        change_state(rdram, ctx, object, aim_routine);
    }
    put_kind_on_ground(rdram, ctx, object);
    set_result(ctx, 0);
}

// Drives along the link record's path (turning first), stands on the ground and sets the yaw
// from the heading with this copy's factor.
void drive_along_path(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t yaw_factor) {
    {
        StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
        follow_path(rdram, frame, object, 1u);
    }
    put_kind_on_ground(rdram, ctx, object);
    double heading = load_u16(rdram, object + kind_object::heading);
    store_f32(rdram, object + kind_object::rotation + 4, static_cast<float>(-(heading * load_f64(rdram, yaw_factor))));
    set_result(ctx, 0);
}

// What a hit of each class does.
struct HitClass {
    uint32_t effect;    // 0 = none
    bool damages;       // while unshielded
    bool shield_proof;  // damages always, and stops the platform
    bool jolts;         // raises the weapons afterwards
};

HitClass hit_class(uint32_t c) {
    switch (c) {
        case 1:
        case 4:
            return {jolt_effect, true, false, true};
        case 7:
        case 8:
        case 10:
            return {impact_effect, true, false, false};
        case 11:
            return {impact_effect, true, true, false};
        default:
            return {0, false, false, false};
    }
}

// A jolt raises the main elevation while assembly 1 is attached above its threshold, and
// part 7's elevation while assembly 2 is attached above its threshold.
void jolt(uint8_t* rdram, uint32_t object, uint32_t state) {
    int16_t hit_points = load_s16(rdram, object + kind_object::hit_points);
    if (load_u8(rdram, state + platform_state::part_6_condition) == part_condition::attached &&
        hit_points > first_assembly_hit_points) {
        store_u16(rdram, state + platform_state::main_elevation, jolted_main_elevation);
    }
    if (load_u8(rdram, state + platform_state::part_8_condition) == part_condition::attached &&
        hit_points > second_assembly_hit_points) {
        store_u16(rdram, state + platform_state::part_7_elevation, jolted_part_7_elevation);
    }
}

}  // namespace

// Aim: with the target still found within 1500 and in sight, the weapons are elevated toward
// its lifted point; then main fire (turret on the wanted yaw, target near enough), back to the
// traverse (turret 0x100 or more off) or secondary fire. Without it: idle.
extern "C" void func_80065E64(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, aim_frame::size);
    uint32_t record = object + kind_object::target_record;
    if (!find_target(rdram, ctx, object, far_search) ||
        !target_in_sight(rdram, frame, object, {eye_offset, sight_arc, sight_range, sight_interval})) {
        change_state(rdram, ctx, object, idle_routine);
        set_result(ctx, 0);
        return;
    }
    uint32_t target = target_of(rdram, object);
    auto coordinate = [rdram](uint32_t of, uint32_t axis) {
        return load_f32(rdram, of + kind_object::position + 4 * axis);
    };
    float dx = coordinate(target, 0) - coordinate(object, 0);
    float dy = (coordinate(target, 1) - load_f32(rdram, target_foot_drop)) - coordinate(object, 1) +
               load_f32(rdram, target_aim_lift);
    float dz = coordinate(target, 2) - coordinate(object, 2);
    uint32_t angles = frame.call_for_record(func_80042550, aim_frame::angles, dx, dy, dz);
    store_u16(rdram, record + target_record::bearing, load_u16(rdram, angles));
    uint16_t elevation = load_u16(rdram, angles + 2);
    store_u16(rdram, record + target_record::elevation, elevation);

    uint32_t state = state_of(rdram, object);
    uint32_t step = turn_step(rdram, object);
    uint32_t lowered = (0u - elevation) & 0xFFFF;
    for (uint32_t field :
         {platform_state::main_elevation, platform_state::part_7_elevation, platform_state::part_9_elevation}) {
        turn_field(rdram, ctx, state + field, lowered, step);
    }
    uint32_t rel = wanted_turret_yaw(rdram, object);
    uint16_t turret = load_u16(rdram, state + platform_state::turret_yaw);
    if (turret == rel && target_distance(rdram, object) < load_f32(rdram, main_fire_range)) {
        store_u16(rdram, state + platform_state::locked_turret_yaw, turret);
        change_state(rdram, ctx, object, main_fire_routine);
    } else if (apart_more_than(turret, rel, aim_tolerance - 1)) {
        change_state(rdram, ctx, object, traverse_routine);
    } else {
        store_u16(rdram, state + platform_state::locked_turret_yaw, turret);
        store_u16(rdram, state + platform_state::held_elevation,
                  load_u16(rdram, state + platform_state::main_elevation));
        change_state(rdram, ctx, object, secondary_fire_routine);
    }
    set_result(ctx, 0);
}

// Stand on ground: the object on the ground under it; at 0 hit points or less, the wreck timer.
extern "C" void func_80065DF4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    put_kind_on_ground(rdram, ctx, object);
    if (load_s16(rdram, object + kind_object::hit_points) <= 0) {
        change_state(rdram, ctx, object, wreck_timer_routine);
    }
    set_result(ctx, 0);
}

// Platform turn, entered inside the middle band of target distances.
extern "C" void func_800660E0(uint8_t* rdram, recomp_context* ctx) {
    platform_turn(rdram, ctx, argument(rdram, ctx, 0));
}

// Platform turn, entered with the turret too far off.
extern "C" void func_800661DC(uint8_t* rdram, recomp_context* ctx) {
    platform_turn(rdram, ctx, argument(rdram, ctx, 0));
}

// Turret traverse: the target within 1500 (else idle); inside the middle band, or with the
// turret more than 0x3000 off, a platform turn; otherwise the turret turns toward the wanted
// yaw and, once within 0xFF of it, aims.
extern "C" void func_800662D8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (!find_target(rdram, ctx, object, far_search)) {
        change_state(rdram, ctx, object, idle_routine);
        set_result(ctx, 0);
        return;
    }
    uint32_t rel = wanted_turret_yaw(rdram, object);
    float d = target_distance(rdram, object);
    if (d > load_f32(rdram, band_near) && d < load_f32(rdram, band_far)) {
        change_state(rdram, ctx, object, band_turn_routine);
        set_result(ctx, 0);
        return;
    }
    uint32_t state = state_of(rdram, object);
    if (apart_more_than(load_u16(rdram, state + platform_state::turret_yaw), rel, turret_reach)) {
        change_state(rdram, ctx, object, wide_turn_routine);
        set_result(ctx, 0);
        return;
    }
    turn_field(rdram, ctx, state + platform_state::turret_yaw, rel, turn_step(rdram, object));
    if (!apart_more_than(load_u16(rdram, state + platform_state::turret_yaw), rel, aim_tolerance - 1)) {
        change_state(rdram, ctx, object, aim_routine);
    }
    set_result(ctx, 0);
}

// Main weapon fire: the turret sweeps round the locked yaw by the sine of the state time; after
// 3000 back to idle; the main weapon's fire request is raised while there is a target.
extern "C" void func_80066430(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t state = state_of(rdram, object);
    uint32_t phase = (state_time(rdram, object) * sweep_rate) & 0xFFFF;
    call_routine(rdram, ctx, func_80042610, phase);
    float sweep = result_f32(ctx) * load_f32(rdram, sweep_amplitude) - load_f32(rdram, sweep_offset);
    uint32_t yaw = load_u16(rdram, state + platform_state::locked_turret_yaw) + static_cast<uint32_t>(trunc_w_s(sweep));
    store_u16(rdram, state + platform_state::turret_yaw, static_cast<uint16_t>(yaw));
    if (state_time(rdram, object) > main_fire_time) {
        change_state(rdram, ctx, object, idle_routine);
    }
    count_state_time(rdram, object);
    if (target_of(rdram, object) != 0) {
        raise_requests(rdram, state, platform_state::main_weapon_request);
    }
    set_result(ctx, 0);
}

// Secondary weapons fire: both assemblies spin up, the main weapon and part 7 hold the held
// elevation; after 1000 back to the traverse; both secondary requests are raised while there is
// a target.
extern "C" void func_80066514(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t state = state_of(rdram, object);
    uint32_t gain = spin_up * platform::elapsed(rdram, object);
    for (uint32_t rate : {platform_state::first_spin_rate, platform_state::second_spin_rate}) {
        store_u16(rdram, state + rate, static_cast<uint16_t>(load_u16(rdram, state + rate) + gain));
    }
    uint16_t held = load_u16(rdram, state + platform_state::held_elevation);
    store_u16(rdram, state + platform_state::main_elevation, held);
    store_u16(rdram, state + platform_state::part_7_elevation, held);
    if (state_time(rdram, object) > secondary_fire_time) {
        change_state(rdram, ctx, object, traverse_routine);
    }
    count_state_time(rdram, object);
    if (target_of(rdram, object) != 0) {
        raise_requests(rdram, state, platform_state::second_weapon_request | platform_state::third_weapon_request);
    }
    set_result(ctx, 0);
}

// Idle: after 2000, a target within 1000 starts the traverse, none the search; the state time
// counts on (from 0 after a change).
extern "C" void func_800665CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (state_time(rdram, object) > idle_time) {
        store_u32(rdram, object + kind_object::state_time, 0);
        change_state(rdram, ctx, object,
                     find_target(rdram, ctx, object, near_search) ? traverse_routine : search_routine);
    }
    count_state_time(rdram, object);
    set_result(ctx, 0);
}

// Do nothing: the object keeps its state.
extern "C" void func_80066650(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 0);
}

// Search: a target within 1500 starts the traverse; otherwise idle runs in the same call.
extern "C" void func_80066658(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (find_target(rdram, ctx, object, far_search)) {
        change_state(rdram, ctx, object, traverse_routine);
    } else {
        call_routine(rdram, ctx, func_800665CC, object);
    }
    set_result(ctx, 0);
}

// Drive along the path on the ground, four copies with their own yaw factors.
extern "C" void func_800666AC(uint8_t* rdram, recomp_context* ctx) {
    drive_along_path(rdram, ctx, argument(rdram, ctx, 0), drive_yaw_factors[0]);
}

extern "C" void func_800667A4(uint8_t* rdram, recomp_context* ctx) {
    drive_along_path(rdram, ctx, argument(rdram, ctx, 0), drive_yaw_factors[1]);
}

extern "C" void func_8006689C(uint8_t* rdram, recomp_context* ctx) {
    drive_along_path(rdram, ctx, argument(rdram, ctx, 0), drive_yaw_factors[2]);
}

extern "C" void func_80066994(uint8_t* rdram, recomp_context* ctx) {
    drive_along_path(rdram, ctx, argument(rdram, ctx, 0), drive_yaw_factors[3]);
}

// Death routine of the platform: once only (status word 0), it is marked dying, the wreck timer
// takes over and the firing loops of weapons 1, 3 and 2 stop.
extern "C" void func_80066A8C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t status = load_u32(rdram, object + kind_object::dead);
    if (status == status_dying || status == status_gone) {
        return;
    }
    store_u32(rdram, object + kind_object::dead, status_dying);
    change_state(rdram, ctx, object, wreck_timer_routine);
    uint32_t state = state_of(rdram, object);
    for (uint32_t weapon : {platform_state::main_weapon, platform_state::third_weapon, platform_state::second_weapon}) {
        platform::stop_weapon_loop(rdram, ctx, state, weapon);
    }
}

// Wreck timer: counts the state time; v0 = 1 (the object ends) from 5001 on.
extern "C" void func_80066B28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    count_state_time(rdram, object);
    set_result(ctx, state_time(rdram, object) >= wreck_time ? 1 : 0);
}

// Hit routine of the platform: a0 the platform, a1 the projectile. A live platform struck by a
// projectile of class 1..11 shows the class's effect at the projectile and takes the class's
// damage (unless its shield is up, except for class 11, which also stops it); classes 1 and 4
// jolt its weapons up.
extern "C" void func_80066B4C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t projectile = argument(rdram, ctx, 1);
    if (load_s16(rdram, object + kind_object::hit_points) <= 0) {
        return;
    }
    uint32_t c = load_u32(rdram, projectile + projectile_class_word);
    if (c < first_class || c > last_class) {
        return;
    }
    uint32_t class_record = load_u32(rdram, projectile_classes + 4 * c);
    HitClass hit = hit_class(c);
    if (hit.effect != 0) {
        StackFrame frame(rdram, ctx, call_frame_size(2));
        frame.call(func_80020D70, projectile + projectile_position, 0u, 0.0f, 0.0f, 0.0f, hit.effect);
    }
    uint32_t state = state_of(rdram, object);
    if (hit.shield_proof) {
        store_f32(rdram, object + kind_object::speed, 0.0f);
    }
    bool shielded = (load_u32(rdram, state + platform_state::flags) & platform_state::shield) != 0;
    if (hit.damages && (hit.shield_proof || !shielded)) {
        call_routine(rdram, ctx, func_80068858, object,
                     static_cast<uint32_t>(load_u16(rdram, class_record + class_damage)), class_record);
    }
    if (hit.jolts) {
        jolt(rdram, object, state);
    }
}

// Joint relax step: the main elevation comes down by 600 to 0, part 7's elevation goes up by
// 600 until it wraps to 0.
extern "C" void func_80066DC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t state = state_of(rdram, argument(rdram, ctx, 0));
    uint32_t main = load_u16(rdram, state + platform_state::main_elevation);
    if (main != 0) {
        store_u16(rdram, state + platform_state::main_elevation,
                  static_cast<uint16_t>(main < relax_step ? 0 : main - relax_step));
    }
    uint32_t part_7 = load_u16(rdram, state + platform_state::part_7_elevation);
    if (part_7 != 0) {
        uint32_t raised = part_7 + relax_step;
        store_u16(rdram, state + platform_state::part_7_elevation, static_cast<uint16_t>(raised > 0xFFFF ? 0 : raised));
    }
}

// Horizontal range test: a0..a3 x1, y1, z1, x2, stack words y2, z2 and the range (float bits).
// v0 = 0 when the fast horizontal distance is at most the range, -1 beyond.
extern "C" void func_80066E24(uint8_t* rdram, recomp_context* ctx) {
    uint32_t words[7];
    for (uint32_t n = 0; n < 7; ++n) {
        words[n] = argument(rdram, ctx, n);
    }
    StackFrame frame(rdram, ctx, call_frame_size(2));
    frame.call(func_800422A0, words[0], words[1], words[2], words[3], words[4], words[5]);
    set_result(ctx, result_f32(ctx) <= std::bit_cast<float>(words[6]) ? 0u : 0xFFFFFFFFu);
}
