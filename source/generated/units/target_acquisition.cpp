// Target acquisition of the units no player steers: the nearest enemy in a cone in front of the
// unit, the TargetRecord at unit +0x60 filled with the distance, bearing (with a lead angle for
// projectile weapons) and elevation of the aim point, the sight test past the level's geometry
// with its re-test interval, and the turn toward the target that pulls the trigger.
#include <bit>

#include "frontend/options_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/target_sight.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
namespace groups = generated::groups;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t zero_distance_substitute = 0x80099E18;  // float: a 2D distance of exactly 0
constexpr uint32_t eye_fraction = 0x80099E1C;              // float: across the box in x and z
constexpr uint32_t eye_drop = 0x80099E20;                  // float: below the box's top
constexpr uint32_t heading_to_float = 0x80099E28;          // double: 16-bit heading to the float heading
constexpr uint32_t starting_best_distance = 0x80099ED8;    // float
constexpr uint32_t no_target_distance = 0x80099EDC;        // float: the best distance still means "none"
constexpr uint32_t lead_ratio_upper = 0x80099EE0;          // double
constexpr uint32_t lead_ratio_lower = 0x80099EE8;          // double
// The arc sine in radians to a 16-bit angle: two factors and the full turn taken off at or
// above it, one set for a positive ratio and one for a negative one.
struct LeadConversion {
    uint32_t first_factor;
    uint32_t second_factor;
    uint32_t full_turn;
};
constexpr LeadConversion positive_lead{0x80099EF0, 0x80099EF8, 0x80099F00};
constexpr LeadConversion negative_lead{0x80099F08, 0x80099F10, 0x80099F18};
constexpr uint32_t aim_fraction = 0x80099F20;  // float: across the target's box on all three axes

// Cartridge word: non-zero lets every sight test whose interval has run out pass without a
// geometry test. No routine of the game writes it.
constexpr uint32_t units_always_see = 0x800AF3B0;

constexpr uint32_t dying_state = 26;
constexpr uint32_t dead_state = 27;
constexpr uint32_t search_cone = 0x4000;            // a quarter turn: 45 degrees to each side
constexpr uint32_t projectile_launch_speed = 0x18;  // float of a projectile class record
// Animations during which the turn-and-fire step only switches the unit to animation 6.
constexpr uint32_t held_animation_a = 47;
constexpr uint32_t held_animation_b = 70;
constexpr uint32_t released_animation = 6;
constexpr uint32_t largest_aim_turn = 768;
// The held weapon's trigger state (bits 22-23 of its flags word) set to 1.
constexpr uint32_t trigger_state_two = 0x00800000;
constexpr uint32_t trigger_state_one = 0x00400000;

float bits_float(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

bool dying_or_dead(const uint8_t* rdram, uint32_t unit) {
    uint32_t state = load_u32(rdram, unit + unit_object::state);
    return state == dying_state || state == dead_state;
}

// Whether unit `t` may be chosen as the seeker `u`'s enemy before any distance is measured:
// active, of another team and side (the team word is compared with the other's side byte both
// ways) and neither dying nor dead.
bool enemy_candidate(const uint8_t* rdram, uint32_t u, uint32_t t) {
    uint32_t u_team = load_u32(rdram, u + unit_object::colour_index);
    uint32_t t_team = load_u32(rdram, t + unit_object::colour_index);
    return (load_u32(rdram, t + unit_object::flags) & unit_object::on_maps) != 0 && u_team != t_team &&
           load_u8(rdram, u + unit_object::side) != t_team && u_team != load_u8(rdram, t + unit_object::side) &&
           !dying_or_dead(rdram, t);
}

// The point at `fraction` across the box of the unit's UnitAnimRecord on all three axes.
Vector3 box_point(const uint8_t* rdram, uint32_t anim, float fraction) {
    Vector3 minimum = load_vector(rdram, anim + anim_record::box);
    Vector3 maximum = load_vector(rdram, anim + anim_record::box + 12);
    return {minimum.x + (maximum.x - minimum.x) * fraction, minimum.y + (maximum.y - minimum.y) * fraction,
            minimum.z + (maximum.z - minimum.z) * fraction};
}

// The eye point of a unit: across its box by the eye fraction in x and z, the eye drop below
// its top.
Vector3 eye_point(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    uint32_t anim = call_routine(rdram, ctx, func_80059C6C, unit);
    float f = load_f32(rdram, eye_fraction);
    Vector3 minimum = load_vector(rdram, anim + anim_record::box);
    Vector3 maximum = load_vector(rdram, anim + anim_record::box + 12);
    return {minimum.x + (maximum.x - minimum.x) * f, maximum.y - load_f32(rdram, eye_drop),
            minimum.z + (maximum.z - minimum.z) * f};
}

// The record-filling frame: the angle pair the direction routine returns.
namespace fill_frame {
constexpr uint32_t angle_pair = 0x18;
constexpr uint32_t size = angle_pair + 8;
}  // namespace fill_frame

// The sight test's frame: the triangle query's stack words, then the two eye points and the
// out-records of the box test and the triangle query.
namespace sight_frame {
constexpr uint32_t unit_eye = call_frame_size(sight_walk_stack_words);
constexpr uint32_t target_eye = unit_eye + 12;
constexpr uint32_t box_entry = target_eye + 12;
constexpr uint32_t hit_point = box_entry + 12;
constexpr uint32_t reflected_end = hit_point + 12;
constexpr uint32_t normal = reflected_end + 12;
constexpr uint32_t size = normal + 12;
}  // namespace sight_frame

// The lead angle's candidate m: the arc sine of |e| in 16-bit angle units, taken as u16 (its
// complement for a negative e).
uint32_t lead_candidate(uint8_t* rdram, recomp_context* ctx, float e) {
    const LeadConversion& set = e >= 0.0f ? positive_lead : negative_lead;
    call_routine(rdram, ctx, func_80041F80, e >= 0.0f ? e : -e);
    double angle =
        static_cast<double>(result_f32(ctx)) * load_f64(rdram, set.first_factor) * load_f64(rdram, set.second_factor);
    double full_turn = load_f64(rdram, set.full_turn);
    if (angle >= full_turn) {
        angle -= full_turn;
    }
    uint32_t truncated = static_cast<uint32_t>(trunc_w_d(angle));
    return (e >= 0.0f ? truncated : ~truncated) & 0xFFFF;
}

}  // namespace

// Range and cone test between positions: a0 = position A, a1 = position B (3 floats each),
// a2 = heading, a3 = cone width (16-bit angles), sp+0x10 = range (float). v0 = 1 when the fast
// 2D distance from A to B is not above the range and B's bearing lies within half the cone on
// either side of the heading. A distance of exactly 0 is replaced by the game's substitute
// before it divides.
extern "C" void func_800571F4(uint8_t* rdram, recomp_context* ctx) {
    auto [a, b, heading, cone, range] = read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, float>(rdram, ctx);
    float dx = load_f32(rdram, b) - load_f32(rdram, a);
    float dz = load_f32(rdram, b + 8) - load_f32(rdram, a + 8);
    call_routine(rdram, ctx, func_80042440, dx, dz);
    float d = result_f32(ctx);
    if (d > range) {
        set_result(ctx, 0);
        return;
    }
    if (d == 0.0f) {
        d = load_f32(rdram, zero_distance_substitute);
    }
    uint32_t angle = call_routine(rdram, ctx, func_800421C4, dx, -dz / d);
    int32_t relative = static_cast<int16_t>(static_cast<uint16_t>(angle - heading));
    int32_t half = static_cast<int32_t>((cone & 0xFFFF) >> 1);
    set_result(ctx, -half <= relative && relative <= half ? 1 : 0);
}

// Sight test: a0 = unit, a1 = its TargetRecord (unit +0x60), a2 = heading, a3 = cone width,
// sp+0x10 = range (low 16 bits), sp+0x14 = world collision array (0: no geometry test),
// sp+0x18 = address of the blocked-by word, sp+0x1C = re-test interval (clock ticks). v0 = 1
// when the target is in sight; the link record's visible flag holds the answer. Within the
// interval of the last sighting (the clock word at unit +0x68) the cached answer is returned
// with no geometry test. A unit without a link record (unit +0x5C is 0): the game's code clears
// and sets the flag, reads and writes the blocked-by word and hands the triangle query a first
// triangle through link record 0; here those steps are skipped, its blocked-by word reads as 0
// and the query gets no first triangle.
extern "C" void func_800572CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t record = argument(rdram, ctx, 1);
    uint32_t heading = argument(rdram, ctx, 2);
    uint32_t cone = argument(rdram, ctx, 3);
    uint32_t range = argument(rdram, ctx, 4) & 0xFFFF;
    uint32_t array = argument(rdram, ctx, 5);
    uint32_t blocked_by = argument(rdram, ctx, 6);
    uint32_t interval = argument(rdram, ctx, 7);
    if (dying_or_dead(rdram, unit)) {
        set_result(ctx, 0);
        return;
    }
    std::optional<uint32_t> link = link_record_of(rdram, unit);
    auto set_visible = [&] {
        if (link) {
            store_u32(rdram, *link + link_record::flags,
                      load_u32(rdram, *link + link_record::flags) | link_record::target_visible);
        }
    };
    auto store_blocked_by = [&](uint32_t entry) {
        if (link) {
            store_u32(rdram, blocked_by, entry);
        }
    };
    if (link) {
        store_u32(rdram, *link + link_record::flags,
                  load_u32(rdram, *link + link_record::flags) & ~link_record::target_visible);
    }
    if (load_u32(rdram, record + target_record::target) == 0 ||
        call_routine(rdram, ctx, func_800575AC, record, heading, cone, range) == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t since_seen = load_u32(rdram, unit + unit_object::clock) -
                          load_u32(rdram, unit + unit_object::target_record + target_record::last_seen);
    if (since_seen < interval) {
        bool clear = !link || load_u32(rdram, blocked_by) == 0;
        if (clear) {
            set_visible();
        }
        set_result(ctx, clear ? 1 : 0);
        return;
    }
    if (load_u32(rdram, units_always_see) != 0) {
        set_visible();
        set_result(ctx, 1);
        return;
    }
    uint32_t target = load_u32(rdram, record + target_record::target);
    if (array != 0) {
        StackFrame frame(rdram, ctx, sight_frame::size);
        SightWalk walk{array,
                       frame.address(sight_frame::unit_eye),
                       frame.address(sight_frame::target_eye),
                       frame.address(sight_frame::box_entry),
                       frame.address(sight_frame::hit_point),
                       frame.address(sight_frame::reflected_end),
                       frame.address(sight_frame::normal),
                       link ? *link + link_record::sight_triangle : 0};
        store_vector(rdram, walk.start, eye_point(rdram, ctx, unit));
        store_vector(rdram, walk.end, eye_point(rdram, ctx, target));
        uint32_t entry = first_blocking_entry(rdram, ctx, frame, walk);
        if (entry != 0) {
            store_blocked_by(entry);
            set_result(ctx, 0);
            return;
        }
    }
    store_u16(rdram, record + target_record::seen_x, truncated_halfword(load_f32(rdram, target + unit_object::x)));
    store_u16(rdram, record + target_record::seen_z, truncated_halfword(load_f32(rdram, target + unit_object::z)));
    store_u32(rdram, record + target_record::last_seen, load_u32(rdram, generated::system::level_clock));
    store_blocked_by(0);
    set_visible();
    set_result(ctx, 1);
}

// Range and cone test of a TargetRecord: a0 = record, a1 = heading, a2 = cone width, a3 = range
// (16 bits each). v0 = 1 when the record has a target closer than the range whose bearing lies
// within half the cone on either side of the heading.
extern "C" void func_800575AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t heading = argument(rdram, ctx, 1);
    uint32_t cone = argument(rdram, ctx, 2);
    uint32_t range = argument(rdram, ctx, 3);
    set_result(ctx, target_within_cone(rdram, record, heading, cone, range) ? 1 : 0);
}

// Turn and fire: a0 = unit. v0 = 0 when the unit's record has no target. A unit playing
// animation 47 or 70 is only switched to animation 6; any other turns toward the record's
// bearing by at most 768 and, unless the target is dead, sets its weapon's trigger state to 1
// and passes it to the fire gate with the skill setting as the shooter class.
extern "C" void func_80057614(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t record = unit + unit_object::target_record;
    uint32_t target = load_u32(rdram, record + target_record::target);
    if (target == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t animation = load_u32(rdram, unit + unit_object::animation);
    if (animation == held_animation_a || animation == held_animation_b) {
        call_routine(rdram, ctx, func_80056960, unit, released_animation);
        set_result(ctx, 1);
        return;
    }
    uint32_t heading =
        call_routine(rdram, ctx, func_800683EC, static_cast<uint32_t>(load_u16(rdram, unit + unit_object::heading)),
                     static_cast<uint32_t>(load_u16(rdram, record + target_record::bearing)), largest_aim_turn);
    store_u16(rdram, unit + unit_object::heading, static_cast<uint16_t>(heading));
    store_f32(rdram, unit + unit_object::heading_float,
              static_cast<float>(static_cast<double>(heading & 0xFFFF) * load_f64(rdram, heading_to_float)));
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (load_u32(rdram, target + unit_object::state) != dead_state && weapon != 0) {
        uint32_t flags = load_u32(rdram, weapon + groups::weapon_object::flags);
        store_u32(rdram, weapon + groups::weapon_object::flags, (flags & ~trigger_state_two) | trigger_state_one);
        call_routine(rdram, ctx, func_8006DD70, weapon, load_u32(rdram, generated::frontend::difficulty_setting));
    }
    set_result(ctx, 1);
}

// Nearest enemy: a0 = unit, a1 = its TargetRecord, a2 = lead flag (passed to func_800589D4).
// v0 = 0 for a dying or dead unit (its record untouched), else 1. The active units are searched
// in list order within a quarter-turn cone ahead; the cone test compares the candidate's fast
// 2D distance with the best fast 3D distance so far, so a later candidate at the same distance
// replaces the earlier. With no enemy found only the record's target word is cleared.
extern "C" void func_80058538(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t record = argument(rdram, ctx, 1);
    uint32_t lead = argument(rdram, ctx, 2);
    if (dying_or_dead(rdram, unit)) {
        set_result(ctx, 0);
        return;
    }
    float best = load_f32(rdram, starting_best_distance);
    uint32_t chosen = 0;
    uint32_t heading = load_u16(rdram, unit + unit_object::heading);
    for (int32_t i = 0; i < load_s32(rdram, active_unit_count); ++i) {
        uint32_t candidate = load_u32(rdram, active_unit_list + 4 * static_cast<uint32_t>(i));
        if (!enemy_candidate(rdram, unit, candidate)) {
            continue;
        }
        StackFrame frame(rdram, ctx, call_frame_size(2));  // the range; the distance's second point's y and z
        if (frame.call(func_800571F4, unit + unit_object::position, candidate + unit_object::position, heading,
                       search_cone, best) == 0) {
            continue;
        }
        float d = fast_distance(ctx, frame, load_vector(rdram, unit + unit_object::position),
                                load_vector(rdram, candidate + unit_object::position));
        if (generated::objects::player_unit_untargetable(rdram, candidate)) {
            continue;
        }
        best = d;
        chosen = candidate;
    }
    if (best != load_f32(rdram, no_target_distance) && chosen != 0) {
        call_routine(rdram, ctx, func_800589D4, unit, chosen, record, lead);
    } else {
        store_u32(rdram, record + target_record::target, 0);
    }
    set_result(ctx, 1);
}

// Lead angle: a0 = bearing to the target, a1 = the target's heading (16-bit angles), a2 = the
// target's speed, a3 = the projectile's speed (float bits). v0 = the angle to add to the bearing
// so that a projectile meets a target keeping its heading and speed (the intercept triangle),
// 0 when the target moves along the bearing, when the sine ratio lies at or beyond the game's
// bounds, or when the chosen solution does not close on the target.
extern "C" void func_800587C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t bearing = argument(rdram, ctx, 0);
    uint32_t target_heading = argument(rdram, ctx, 1);
    float speed = bits_float(argument(rdram, ctx, 2));
    float projectile_speed = bits_float(argument(rdram, ctx, 3));
    uint32_t theta = (target_heading - bearing) & 0xFFFF;
    if (theta == 0) {
        set_result(ctx, 0);
        return;
    }
    call_routine(rdram, ctx, func_80042610, theta);
    float e = result_f32(ctx) * speed / projectile_speed;
    if (static_cast<double>(e) >= load_f64(rdram, lead_ratio_upper) ||
        load_f64(rdram, lead_ratio_lower) >= static_cast<double>(e)) {
        set_result(ctx, 0);
        return;
    }
    uint32_t alpha = lead_candidate(rdram, ctx, e);
    uint32_t beta = (0x8000 - alpha) & 0xFFFF;
    call_routine(rdram, ctx, func_80042670, theta);
    float closing = result_f32(ctx) * speed;
    call_routine(rdram, ctx, func_80042670, alpha);
    float cos_alpha = result_f32(ctx);
    call_routine(rdram, ctx, func_80042670, beta);
    float cos_beta = result_f32(ctx);
    uint32_t angle = cos_alpha >= cos_beta ? alpha : beta;
    float cosine = cos_alpha >= cos_beta ? cos_alpha : cos_beta;
    set_result(ctx, projectile_speed * cosine - closing > 0.0f ? angle : 0);
}

// Fill the target record: a0 = unit, a1 = target unit, a2 = TargetRecord, a3 = lead flag.
// A unit holding a weapon aims from the weapon's position at the point across the target's box
// by the aim fraction; one without aims from its own position at the target's. The record gets
// the exact distance, the bearing (plus the lead angle when asked for and the weapon's
// projectiles have a launch speed), the elevation and the target; v0 = 1.
extern "C" void func_800589D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t target = argument(rdram, ctx, 1);
    uint32_t record = argument(rdram, ctx, 2);
    uint32_t lead = argument(rdram, ctx, 3);
    uint32_t descriptor = groups::weapon_descriptor_of(rdram, load_u32(rdram, unit + unit_object::weapon_type));
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    Vector3 v = weapon != 0 ? box_point(rdram, anim_record_of(rdram, target), load_f32(rdram, aim_fraction)) -
                                  load_vector(rdram, weapon + groups::weapon_object::position)
                            : load_vector(rdram, target + unit_object::position) -
                                  load_vector(rdram, unit + unit_object::position);
    call_routine(rdram, ctx, func_80084640, generated::math::dot(v, v));
    store_f32(rdram, record + target_record::distance, result_f32(ctx));
    {
        StackFrame frame(rdram, ctx, fill_frame::size);
        uint32_t pair = frame.call_for_record(func_80042550, fill_frame::angle_pair, v.x, v.y, v.z);
        store_u16(rdram, record + target_record::bearing, load_u16(rdram, pair));
        store_u16(rdram, record + target_record::elevation, load_u16(rdram, pair + 2));
    }
    if (lead != 0 && descriptor != 0) {
        uint32_t projectile =
            load_u32(rdram, groups::projectile_classes +
                                4 * load_u32(rdram, descriptor + groups::weapon_descriptor::projectile_class));
        if (projectile != 0 && load_f32(rdram, projectile + projectile_launch_speed) != 0.0f) {
            uint32_t bearing = load_u16(rdram, record + target_record::bearing);
            uint32_t angle = call_routine(rdram, ctx, func_800587C8, bearing,
                                          static_cast<uint32_t>(load_u16(rdram, target + unit_object::heading)),
                                          load_u32(rdram, target + unit_object::forward_speed),
                                          load_u32(rdram, projectile + projectile_launch_speed));
            store_u16(rdram, record + target_record::bearing, static_cast<uint16_t>(bearing + angle));
        }
    }
    store_u32(rdram, record + target_record::target, target);
    set_result(ctx, 1);
}
