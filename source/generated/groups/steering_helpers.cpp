// The steering and targeting helpers the object kinds share: the nearest enemy unit and the
// TargetRecord filled for it, the sight test past the level's geometry, the aiming step, the
// path following, the turns toward a point and the waypoint that leads round a box obstacle.
#include <bit>
#include <cstdlib>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/direction_calls.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/target_sight.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::DirectionAngles;
using generated::math::fast_distance;
using generated::math::ground_distance;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
namespace units = generated::units;
namespace unit_object = generated::units::unit_object;
namespace target_record = generated::units::target_record;
namespace link_record = generated::units::link_record;

namespace {

// Doubles and floats of the game's data. A time step is an unsigned word: converted through a
// double, a word with its top bit set gains 2^32 from the double each conversion names.
constexpr uint32_t move_step_unsigned_bias = 0x8009AB08;    // double
constexpr uint32_t move_arrival_distance = 0x8009AB10;      // float
constexpr uint32_t speed_gain_unsigned_bias = 0x8009AB18;   // double
constexpr uint32_t speed_floor_unsigned_bias = 0x8009AB20;  // double
constexpr uint32_t path_step_unsigned_bias = 0x8009AB28;    // double
constexpr uint32_t point_reached_distance = 0x8009AB30;     // float
constexpr uint32_t aim_heading_scale = 0x8009AB48;          // double: 16-bit heading to the yaw

// Cartridge word: non-zero makes every object kind's sight test whose interval has run out
// pass without a geometry test. No routine of the game writes it.
constexpr uint32_t kinds_always_see = 0x800B04A0;

constexpr uint32_t dead_state = 27;
constexpr uint32_t aiming_state = 1;

float bits_float(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// The unsigned word as a float, through a double as the game converts it.
float unsigned_to_float(const uint8_t* rdram, uint32_t value, uint32_t bias) {
    double d = static_cast<double>(static_cast<int32_t>(value));
    if (static_cast<int32_t>(value) < 0) {
        d += load_f64(rdram, bias);
    }
    return static_cast<float>(d);
}

uint32_t type_descriptor(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object_type_table + 4 * load_u32(rdram, object + kind_object::type));
}

void set_flag(uint8_t* rdram, uint32_t address, uint32_t flag, bool on) {
    uint32_t word = load_u32(rdram, address);
    store_u32(rdram, address, on ? word | flag : word & ~flag);
}

// The direction's angles, through a frame of their own: the record returned by value.
namespace angles_frame {
constexpr uint32_t angle_pair = 0x18;
constexpr uint32_t size = angle_pair + 8;
}  // namespace angles_frame
DirectionAngles direction_angles(uint8_t* rdram, recomp_context* ctx, const Vector3& v) {
    StackFrame frame(rdram, ctx, angles_frame::size);
    return generated::math::direction_angles(rdram, frame, angles_frame::angle_pair, v);
}

// Whether a unit may be the seeker's target before its distance counts: active, of another
// team and side than the seeker (the seeker's side word and its byte +0x26), not dead.
bool enemy_of(const uint8_t* rdram, uint32_t seeker, uint32_t unit) {
    uint32_t side = load_u32(rdram, seeker + kind_object::side);
    uint32_t team = load_u32(rdram, unit + unit_object::colour_index);
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::on_maps) != 0 && team != side &&
           team != load_u8(rdram, seeker + kind_object::second_side) &&
           load_u8(rdram, unit + unit_object::side) != side && load_u32(rdram, unit + unit_object::state) != dead_state;
}

// The sight test's frame: the triangle query's stack words, the two ends of the line and the
// out-records of the box test and the triangle query.
namespace sight_frame {
constexpr uint32_t start = call_frame_size(units::sight_walk_stack_words);
constexpr uint32_t end = start + 12;
constexpr uint32_t box_entry = end + 12;
constexpr uint32_t hit_point = box_entry + 12;
constexpr uint32_t reflected_end = hit_point + 12;
constexpr uint32_t normal = reflected_end + 12;
constexpr uint32_t size = normal + 12;
}  // namespace sight_frame

// The record-filling frame: the vector whose angles and length are written into the record.
namespace fill_frame {
constexpr uint32_t vector = 0x10;
constexpr uint32_t size = vector + 16;
}  // namespace fill_frame

// The waypoint routine's frame: the box centre returned by value.
namespace waypoint_frame {
constexpr uint32_t centre = 0x18;
constexpr uint32_t size = centre + 8;
}  // namespace waypoint_frame

// Side of the box centre that an offset (x, z) lies on: 0 the +x side, 1 the +z side, 2 the −x
// side, 3 the −z side; the centre itself is on side 3.
uint32_t box_side(int32_t x, int32_t z) {
    if (x > 0) {
        if (z > 0 && z >= x) {
            return 1;
        }
        if (z <= 0 && std::abs(z) >= x) {
            return 3;
        }
        return 0;
    }
    if (z > 0) {
        return z < std::abs(x) ? 2 : 1;
    }
    return x < z ? 2 : 3;
}

// One coordinate of the waypoint beside the box: past the box's high face by the margin when
// `high`, past its low face otherwise.
float beside(float low, float high_face, float margin, bool high) {
    return high ? high_face + margin : low - margin;
}

}  // namespace

// Nearest target: a0 = seeker object, a1 = its TargetRecord, a2 = range (integer). Among the
// active enemy units closer than the range by the fast 3D distance (strictly; ties keep the
// earlier unit), the nearest fills the record: v0 = 1. With none, only the record's target
// word is cleared: v0 = 0.
extern "C" void func_80068440(uint8_t* rdram, recomp_context* ctx) {
    uint32_t seeker = argument(rdram, ctx, 0);
    uint32_t record = argument(rdram, ctx, 1);
    float range = static_cast<float>(static_cast<int32_t>(argument(rdram, ctx, 2)));
    float best = range;
    uint32_t chosen = 0;
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the distance's second point's y and z
    for (int32_t i = 0; i < load_s32(rdram, units::active_unit_count); ++i) {
        uint32_t unit = load_u32(rdram, units::active_unit_list + 4 * static_cast<uint32_t>(i));
        if (!enemy_of(rdram, seeker, unit)) {
            continue;
        }
        float d = fast_distance(ctx, frame, load_vector(rdram, seeker + kind_object::position),
                                load_vector(rdram, unit + unit_object::position));
        if (d < best && !generated::objects::player_unit_untargetable(rdram, unit)) {
            best = d;
            chosen = unit;
        }
    }
    if (best == range || chosen == 0) {
        store_u32(rdram, record + target_record::target, 0);
        set_result(ctx, 0);
        return;
    }
    call_routine(rdram, ctx, func_80068720, seeker, chosen, record);
    set_result(ctx, 1);
}

// Turn and move toward a point: a0 = object, a1 = point (3 floats), a2 = time step (unsigned).
// The heading turns toward the point by at most the type's turn step; only once it points
// there does the object move, by time step × speed along it on the ground plane. v0 = 1 when
// the moved position is within the arrival distance of the point (fast 3D distance).
extern "C" void func_800685E8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t point = argument(rdram, ctx, 1);
    uint32_t time_step = argument(rdram, ctx, 2);
    uint32_t descriptor = type_descriptor(rdram, object);
    uint32_t position = object + kind_object::position;
    uint32_t toward = direction_angles(rdram, ctx, load_vector(rdram, point) - load_vector(rdram, position)).heading;
    uint32_t heading =
        call_routine(rdram, ctx, func_800683EC, static_cast<uint32_t>(load_u16(rdram, object + kind_object::heading)),
                     toward, static_cast<uint32_t>(load_u16(rdram, descriptor + object_type::turn_step))) &
        0xFFFF;
    store_u16(rdram, object + kind_object::heading, static_cast<uint16_t>(heading));
    if (heading == toward) {
        float distance =
            unsigned_to_float(rdram, time_step, move_step_unsigned_bias) * load_f32(rdram, object + kind_object::speed);
        call_routine(rdram, ctx, func_80040600, position, distance, heading);
    }
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the distance's second point's y and z
    float left = fast_distance(ctx, frame, load_vector(rdram, position), load_vector(rdram, point));
    set_result(ctx, left <= load_f32(rdram, move_arrival_distance) ? 1 : 0);
}

// Fill the target record: a0 = seeker, a1 = target unit, a2 = TargetRecord. The record gets the
// exact distance to the target's position, its heading and elevation (and the length again
// from the vector routine) and the target; v0 = 1.
extern "C" void func_80068720(uint8_t* rdram, recomp_context* ctx) {
    uint32_t seeker = argument(rdram, ctx, 0);
    uint32_t target = argument(rdram, ctx, 1);
    uint32_t record = argument(rdram, ctx, 2);
    Vector3 v = load_vector(rdram, target + unit_object::position) - load_vector(rdram, seeker + kind_object::position);
    call_routine(rdram, ctx, func_80084640, generated::math::dot(v, v));
    store_f32(rdram, record + target_record::distance, result_f32(ctx));
    StackFrame frame(rdram, ctx, fill_frame::size);
    uint32_t vector = frame.address(fill_frame::vector);
    store_vector(rdram, vector, v);
    call_routine(rdram, ctx, func_800447C4, vector, record + target_record::bearing, record + target_record::distance);
    store_u32(rdram, record + target_record::target, target);
    set_result(ctx, 1);
}

// Path following: a0 = position (3 floats), a1 = heading (u16), a2 = path record (0: nothing
// happens), a3 = current point index (byte), sp+0x10 = speed (float), sp+0x14 = acceleration
// (float), sp+0x18 = time step (unsigned), sp+0x1C = maximum speed (float), sp+0x20 = turn step
// (low 16 bits), sp+0x24 = turn-first flag. The speed grows by time step × acceleration up to
// the maximum; the object aims at the current point (one further on once it is within the
// reached distance) and moves toward it by time step × speed. With turn-first it only turns,
// by at most the turn step, until it faces the point. v0 = 0 (the time step without a path).
extern "C" void func_800688F4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t position = argument(rdram, ctx, 0);
    uint32_t heading_address = argument(rdram, ctx, 1);
    uint32_t path = argument(rdram, ctx, 2);
    uint32_t index_address = argument(rdram, ctx, 3);
    uint32_t speed_address = argument(rdram, ctx, 4);
    uint32_t acceleration_address = argument(rdram, ctx, 5);
    uint32_t time_step = argument(rdram, ctx, 6);
    float maximum = bits_float(argument(rdram, ctx, 7));
    uint32_t turn_step = argument(rdram, ctx, 8) & 0xFFFF;
    uint32_t turn_first = argument(rdram, ctx, 9);
    if (path == 0) {
        set_result(ctx, time_step);
        return;
    }
    float acceleration = load_f32(rdram, acceleration_address);
    float speed =
        load_f32(rdram, speed_address) + unsigned_to_float(rdram, time_step, speed_gain_unsigned_bias) * acceleration;
    if (speed <= 0.0f) {
        speed = unsigned_to_float(rdram, time_step, speed_floor_unsigned_bias) * acceleration;
    } else if (speed > maximum) {
        speed = maximum;
    }
    store_f32(rdram, speed_address, speed);
    float step = unsigned_to_float(rdram, time_step, path_step_unsigned_bias) * speed;
    uint32_t index = load_u8(rdram, index_address);
    uint32_t current = call_routine(rdram, ctx, func_800406F8, path, index);
    uint32_t next = call_routine(rdram, ctx, func_80040724, path, index);
    uint32_t after = call_routine(rdram, ctx, func_800406F8, path, next);
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the distance's second point's y and z
    if (fast_distance(ctx, frame, load_vector(rdram, position), load_vector(rdram, current)) <=
        load_f32(rdram, point_reached_distance)) {
        store_u8(rdram, index_address, static_cast<uint8_t>(next));
        current = after;
    }
    DirectionAngles toward = direction_angles(rdram, ctx, load_vector(rdram, current) - load_vector(rdram, position));
    uint32_t heading = load_u16(rdram, heading_address);
    if (turn_first != 0 && heading != toward.heading) {
        heading = call_routine(rdram, ctx, func_800683EC, heading, toward.heading, turn_step);
        store_u16(rdram, heading_address, static_cast<uint16_t>(heading));
        set_result(ctx, 0);
        return;
    }
    store_u16(rdram, heading_address, static_cast<uint16_t>(toward.heading));
    call_routine(rdram, ctx, func_80040668, position, step, (toward.heading << 16) | toward.elevation);
    set_result(ctx, 0);
}

// Sight test: a0 = seeker, a1 = eye offset (3 floats), a2 = TargetRecord, a3 = reference
// heading, sp+0x10 = arc width, sp+0x14 = range (16 bits each), sp+0x18 = world collision array
// (0: no geometry test), sp+0x1C = address of the blocked-by word, sp+0x20 = re-test interval.
// v0 = 1 when the target is in sight. Within the interval of the last sighting (the word at
// seeker +0x54, the record's clock word when the record is at +0x4C) the cached answer is
// returned with no geometry test. The line runs from the seeker's eye to a point lifted above
// the target's position. A seeker without a link record (+0x44 is 0): the game's code hands the
// triangle query link record 0's triangle to try first; here the query gets none.
extern "C" void func_80068CC4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t seeker = argument(rdram, ctx, 0);
    uint32_t eye_offset = argument(rdram, ctx, 1);
    uint32_t record = argument(rdram, ctx, 2);
    uint32_t heading = argument(rdram, ctx, 3);
    uint32_t arc = argument(rdram, ctx, 4);
    uint32_t range = argument(rdram, ctx, 5);
    uint32_t array = argument(rdram, ctx, 6);
    uint32_t blocked_by = argument(rdram, ctx, 7);
    uint32_t interval = argument(rdram, ctx, 8);
    uint32_t target = load_u32(rdram, record + target_record::target);
    if (target == 0 || call_routine(rdram, ctx, func_800575AC, record, heading, arc, range) == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t since_seen = load_u32(rdram, seeker + kind_object::clock) -
                          load_u32(rdram, seeker + kind_object::target_record + target_record::last_seen);
    if (since_seen < interval) {
        set_result(ctx, load_u32(rdram, blocked_by) == 0 ? 1 : 0);
        return;
    }
    if (load_u32(rdram, kinds_always_see) != 0) {
        set_result(ctx, 1);
        return;
    }
    Vector3 target_position = load_vector(rdram, target + unit_object::position);
    if (array != 0) {
        uint32_t link = load_u32(rdram, seeker + kind_object::link);
        StackFrame frame(rdram, ctx, sight_frame::size);
        units::SightWalk walk{array,
                              frame.address(sight_frame::start),
                              frame.address(sight_frame::end),
                              frame.address(sight_frame::box_entry),
                              frame.address(sight_frame::hit_point),
                              frame.address(sight_frame::reflected_end),
                              frame.address(sight_frame::normal),
                              link != 0 ? link + link_record::sight_triangle : 0};
        store_vector(rdram, walk.start,
                     load_vector(rdram, seeker + kind_object::position) + load_vector(rdram, eye_offset));
        Vector3 end = target_position;
        end.y = static_cast<float>(static_cast<double>(end.y) + load_f64(rdram, angle_to_rotation));
        store_vector(rdram, walk.end, end);
        uint32_t entry = units::first_blocking_entry(rdram, ctx, frame, walk);
        if (entry != 0) {
            store_u32(rdram, blocked_by, entry);
            set_result(ctx, 0);
            return;
        }
    }
    store_u16(rdram, record + target_record::seen_x, units::truncated_halfword(target_position.x));
    store_u16(rdram, record + target_record::seen_z, units::truncated_halfword(target_position.z));
    store_u32(rdram, record + target_record::last_seen, load_u32(rdram, generated::system::level_clock));
    store_u32(rdram, blocked_by, 0);
    set_result(ctx, 1);
}

// Arc and range test of a TargetRecord: a0 = record, a1 = reference heading, a2 = arc width,
// a3 = range (16 bits each); the units' func_800575AC test. v0 = 1 within arc and range.
extern "C" void func_80068F04(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t heading = argument(rdram, ctx, 1);
    uint32_t arc = argument(rdram, ctx, 2);
    uint32_t range = argument(rdram, ctx, 3);
    set_result(ctx, units::target_within_cone(rdram, record, heading, arc, range) ? 1 : 0);
}

// Waypoint round a box: a0 = object, a1 = packed point (x in the high halfword, z in the low,
// signed), a2 = box (min x, y, z, max x, y, z), a3 = margin (integer). The sides of the box
// centre that the object and the point lie on choose a corner or face point of the box grown by
// the margin, at the box's bottom; it goes to the link record's detour point and the link's
// blocked-by word is cleared. v0 = 1. An object without a link record (+0x44 is 0) keeps no
// waypoint: the game's code writes it through link record 0, here nothing is written.
extern "C" void func_80068F6C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t packed = argument(rdram, ctx, 1);
    uint32_t box = argument(rdram, ctx, 2);
    float margin = static_cast<float>(static_cast<int32_t>(argument(rdram, ctx, 3)));
    int32_t cx;
    int32_t cz;
    {
        StackFrame frame(rdram, ctx, waypoint_frame::size);
        uint32_t centre = frame.call_for_record(func_800449AC, waypoint_frame::centre, box);
        cx = load_s16(rdram, centre);
        cz = load_s16(rdram, centre + 2);
    }
    int32_t ox =
        static_cast<int16_t>(trunc_w_s(load_f32(rdram, object + kind_object::position) - static_cast<float>(cx)));
    int32_t oz =
        static_cast<int16_t>(trunc_w_s(load_f32(rdram, object + kind_object::position + 8) - static_cast<float>(cz)));
    int32_t px = static_cast<int16_t>(static_cast<uint16_t>((packed >> 16) - static_cast<uint32_t>(cx)));
    int32_t pz = static_cast<int16_t>(static_cast<uint16_t>(packed - static_cast<uint32_t>(cz)));
    uint32_t b = box_side(ox, oz);
    uint32_t a = box_side(px, pz);
    Vector3 low = load_vector(rdram, box);
    Vector3 high = load_vector(rdram, box + 12);
    Vector3 waypoint{0.0f, low.y, 0.0f};
    if (b == 0 || b == 2) {
        waypoint.x = beside(low.x, high.x, margin, b == 0);
        waypoint.z = beside(low.z, high.z, margin, a == 1 || ((a == 0 || a == 2) && pz > 0));
    } else {
        waypoint.z = beside(low.z, high.z, margin, b == 1);
        waypoint.x = beside(low.x, high.x, margin, a == 0 || ((a == 1 || a == 3) && px > 0));
    }
    uint32_t link = load_u32(rdram, object + kind_object::link);
    if (link != 0) {
        store_vector(rdram, link + link_record::detour_point, waypoint);
        store_u32(rdram, link + link_record::blocked_by, 0);
    }
    set_result(ctx, 1);
}

// Turn toward a point: a0 = object, a1 = point (3 floats). As func_800685E8 without moving;
// the object's turning flag is set while the heading still differs from the point's. v0 = 1
// when the fast 2D distance to the point is within the arrival distance.
extern "C" void func_80069304(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t point = argument(rdram, ctx, 1);
    uint32_t descriptor = type_descriptor(rdram, object);
    uint32_t position = object + kind_object::position;
    uint32_t toward = direction_angles(rdram, ctx, load_vector(rdram, point) - load_vector(rdram, position)).heading;
    uint32_t heading =
        call_routine(rdram, ctx, func_800683EC, static_cast<uint32_t>(load_u16(rdram, object + kind_object::heading)),
                     toward, static_cast<uint32_t>(load_u16(rdram, descriptor + object_type::turn_step))) &
        0xFFFF;
    store_u16(rdram, object + kind_object::heading, static_cast<uint16_t>(heading));
    set_flag(rdram, object + kind_object::flags, kind_object::turning, heading != toward);
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the distance's second point's y and z
    float left = ground_distance(ctx, frame, load_vector(rdram, position), load_vector(rdram, point));
    set_result(ctx, left <= load_f32(rdram, sight_placement_floats) ? 1 : 0);
}

// Aiming step of a state routine: a0 = object with its TargetRecord at +0x4C. The object enters
// state 1, its turning flag tells whether its link record holds a blocking entry, and its
// heading turns toward the record's bearing by at most the type's turn step, the yaw following.
// v0 = 0. An object without a link record has no blocked-by word: the game's code reads it
// through link record 0, here the flag stays clear.
extern "C" void func_80069410(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t descriptor = type_descriptor(rdram, object);
    set_flag(rdram, object + kind_object::flags, kind_object::turning, false);
    call_routine(rdram, ctx, func_800605AC, object, aiming_state);
    uint32_t link = load_u32(rdram, object + kind_object::link);
    if (link != 0 && load_u32(rdram, link + link_record::blocked_by) != 0) {
        set_flag(rdram, object + kind_object::flags, kind_object::turning, true);
    }
    uint32_t heading =
        call_routine(
            rdram, ctx, func_800683EC, static_cast<uint32_t>(load_u16(rdram, object + kind_object::heading)),
            static_cast<uint32_t>(load_u16(rdram, object + kind_object::target_record + target_record::bearing)),
            static_cast<uint32_t>(load_u16(rdram, descriptor + object_type::turn_step))) &
        0xFFFF;
    store_u16(rdram, object + kind_object::heading, static_cast<uint16_t>(heading));
    store_f32(rdram, object + kind_object::rotation + 4,
              static_cast<float>(-(static_cast<double>(heading) * load_f64(rdram, aim_heading_scale))));
    set_result(ctx, 0);
}
