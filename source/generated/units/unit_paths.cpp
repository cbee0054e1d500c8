// The movement steps of the behaviour routines: follow the path's waypoints, walk to a point,
// walk to the patrol point (or the detour point during a detour) and switch routine on arrival,
// approach the target, and the detour round a box of level geometry that blocked the sight of
// it. They only set the unit's heading, pitch, animation and routine; the animation's forward
// speed moves the unit.
#include <cstdint>
#include <optional>

#include "generated/routines.h"
#include "math/direction_calls.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "triggers/trigger_layout.h"
#include "units/animation_calls.h"
#include "units/behaviour_link.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::direction_angles;
using generated::math::DirectionAngles;
using generated::math::ground_distance;
using generated::math::load_vector;
using generated::math::Vector3;

namespace {

// Doubles and floats of the game's data.
constexpr uint32_t waypoint_arrival = 0x80099E48;           // double: 2D distance that reaches a waypoint
constexpr uint32_t path_heading_to_float = 0x80099E50;      // double
constexpr uint32_t approach_heading_to_float = 0x80099F78;  // double
constexpr uint32_t point_arrival = 0x8009A070;              // float: 2D distance that reaches a point
// The approach's distances by state.
constexpr uint32_t stop_in_state_9 = 0x80099FC8;
constexpr uint32_t stop_in_state_8 = 0x80099FCC;
constexpr uint32_t aim_in_state_8 = 0x80099FD0;
constexpr uint32_t walk_in_state_5 = 0x80099FD4;

constexpr uint32_t stand_animation = 6;
constexpr uint32_t walk_animation = 47;
constexpr uint32_t aim_animation = 70;
constexpr uint32_t rise_in_state_17 = 101;
constexpr uint32_t rise_in_state_22 = 121;
constexpr uint32_t largest_turn = 768;

constexpr uint32_t detour_row = 3;  // the row of unit_kind_params of the detour routines

// The trigger command that sets a level trigger flag to a value: {25, flag, value}.
constexpr uint32_t set_flag_command = 25;
namespace command = generated::triggers::command;
constexpr uint32_t set_flag_command_size = command::operand_3;  // its three words
constexpr uint32_t signal_value_shift = 15;                     // link flag bit 15: the value to signal
constexpr uint32_t signal_flag_shift = 16;                      // the link flags' upper halfword: the flag, 0 = none

// The path step's frame: the distance's two stack words, then the angle pair returned by value.
namespace path_frame {
constexpr uint32_t angle_pair = call_frame_size(2);
constexpr uint32_t size = angle_pair + 8;  // the pair, rounded up to 8
}  // namespace path_frame
// The walk's frame: the distance's two stack words, the angle pair, the trigger command.
namespace walk_frame {
constexpr uint32_t angle_pair = call_frame_size(2);
constexpr uint32_t command = angle_pair + 4;
constexpr uint32_t size = (command + set_flag_command_size + 7) & ~7u;
}  // namespace walk_frame
// The detour's frame: the box centre returned by value.
namespace centre_frame {
constexpr uint32_t centre = 0x10;
constexpr uint32_t size = centre + 8;  // the pair, rounded up to 8
}  // namespace centre_frame

// The heading and elevation toward `point` from the unit, through the record's room at
// `pair_offset` of the frame.
DirectionAngles angles_toward(uint8_t* rdram, StackFrame& frame, uint32_t pair_offset, uint32_t unit, Vector3 point) {
    return direction_angles(rdram, frame, pair_offset, point - load_vector(rdram, unit + unit_object::position));
}

void set_heading(uint8_t* rdram, uint32_t unit, uint32_t heading, uint32_t heading_to_float) {
    store_u16(rdram, unit + unit_object::heading, static_cast<uint16_t>(heading));
    store_f32(rdram, unit + unit_object::heading_float,
              static_cast<float>(static_cast<double>(heading & 0xFFFF) * load_f64(rdram, heading_to_float)));
}

// Arriving at a point in mode 0 with a flag number in the link flags' upper halfword sets that
// level trigger flag to link flag bit 15, through the trigger command "set flag".
void signal_arrival(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t link) {
    uint32_t flags = load_u32(rdram, link + link_record::flags);
    uint32_t flag = flags >> signal_flag_shift;
    if (selectors::mode(load_u32(rdram, link + link_record::routine_bits)) != 0 || flag == 0) {
        return;
    }
    uint32_t value = (flags >> signal_value_shift) & 1;
    uint32_t record = frame.address(walk_frame::command);
    store_u32(rdram, record + command::code, set_flag_command);
    store_u32(rdram, record + command::operand_1, flag);
    store_u32(rdram, record + command::operand_2, value);
    call_routine(rdram, ctx, func_80020334, record, value);
}

// The side of a box an offset (x, z) from its centre points to: 0 the +x side, 1 the +z side,
// 2 the -x side, 3 the -z side. Offsets on a diagonal or with x = 0 belong to the z sides, and
// (0, 0) to side 3.
uint32_t side_of(int32_t x, int32_t z) {
    if (x > 0) {
        if (z > 0) {
            return z >= x ? 1 : 0;
        }
        return -z >= x ? 3 : 0;
    }
    if (z > 0) {
        return z < -x ? 2 : 1;
    }
    return x < z ? 2 : 3;
}

// Where the detour goes round the box from the unit's side b: one coordinate is fixed beyond
// that side by a margin; the other lies beyond the box's edge toward the target's side, or,
// when the target is on the same axis as the unit, beyond the edge its offset points to.
struct DetourMargins {
    bool fixes_x;             // sides 0 and 2 fix x, sides 1 and 3 fix z
    bool beyond_max;          // sides 0 and 1 lie beyond the maximum, 2 and 3 beyond the minimum
    uint32_t fixed;           // the fixed coordinate's margin, also the cross margin
    uint32_t positive_cross;  // beyond the maximum when the target's offset is positive
    uint32_t negative_cross;  // beyond the minimum otherwise
};
// The ten margins, doubles of the game's data; the table names them by index.
constexpr uint32_t detour_margin_doubles = 0x80099F28;
constexpr DetourMargins detour_margins[4] = {
    {true, true, 0, 1, 6},
    {false, true, 2, 3, 9},
    {true, false, 4, 5, 6},
    {false, false, 7, 8, 9},
};

double margin(const uint8_t* rdram, uint32_t index) {
    return load_f64(rdram, detour_margin_doubles + 8 * index);
}

float beyond_max(const uint8_t* rdram, float edge, uint32_t margin_index) {
    return static_cast<float>(static_cast<double>(edge) + margin(rdram, margin_index));
}
float beyond_min(const uint8_t* rdram, float edge, uint32_t margin_index) {
    return static_cast<float>(static_cast<double>(edge) - margin(rdram, margin_index));
}

}  // namespace

// Follow the path: a0 unit. Walks (animation 47) toward its current waypoint; within the arrival
// distance of it the index moves to the next point and the unit already heads for that one. The
// heading is set straight (no turn limit); v0 = 0.
extern "C" void func_80057C40(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    set_animation(rdram, ctx, unit, walk_animation);
    uint32_t path = load_u32(rdram, unit + unit_object::path);
    uint32_t index = load_u8(rdram, unit + unit_object::waypoint);
    uint32_t current = call_routine(rdram, ctx, func_800406F8, path, index);
    uint32_t next_index = call_routine(rdram, ctx, func_80040724, path, index);
    uint32_t next = call_routine(rdram, ctx, func_800406F8, path, next_index);
    StackFrame frame(rdram, ctx, path_frame::size);
    float distance =
        ground_distance(ctx, frame, load_vector(rdram, unit + unit_object::position), load_vector(rdram, current));
    if (!(static_cast<double>(distance) > load_f64(rdram, waypoint_arrival))) {
        store_u8(rdram, unit + unit_object::waypoint, static_cast<uint8_t>(next_index));
        current = next;
    }
    DirectionAngles angles = angles_toward(rdram, frame, path_frame::angle_pair, unit, load_vector(rdram, current));
    set_heading(rdram, unit, angles.heading, path_heading_to_float);
    set_result(ctx, 0);
}

// Walk to a point: a0 unit, a1 point (3 floats). Walks (animation 47 with link flag 0x4000, else
// 70) with heading and pitch set straight toward it; v0 = 1 once its 2D distance is within the
// arrival distance, where a unit in mode 0 signals its arrival flag.
extern "C" void func_80059DF4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t point = argument(rdram, ctx, 1);
    bool alternative = (link_word(rdram, unit, link_record::flags) & link_record::alternative_walk) != 0;
    set_animation(rdram, ctx, unit, alternative ? walk_animation : aim_animation);
    StackFrame frame(rdram, ctx, walk_frame::size);
    DirectionAngles angles = angles_toward(rdram, frame, walk_frame::angle_pair, unit, load_vector(rdram, point));
    store_u16(rdram, unit + unit_object::heading, angles.heading);
    store_u16(rdram, unit + unit_object::pitch, angles.elevation);
    if (ground_distance(ctx, frame, load_vector(rdram, point), load_vector(rdram, unit + unit_object::position)) >
        load_f32(rdram, point_arrival)) {
        set_result(ctx, 0);
        return;
    }
    if (std::optional<uint32_t> link = link_record_of(rdram, unit)) {
        signal_arrival(rdram, ctx, frame, *link);
    }
    set_result(ctx, 1);
}

// Walk to the patrol point, or to the detour point during a detour: a0 unit. On arrival (v0 = 1)
// the unit stands; a detour's end reinstalls the routine it ran before (mode 0 again); a patrol
// point reached switches it to its mode-1 routine, which becomes its mode-0 and current routine
// too. A unit without a link record has no point to walk to (v0 = 0).
extern "C" void func_80059F54(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    std::optional<uint32_t> link = link_record_of(rdram, unit);
    if (!link) {
        set_result(ctx, 0);
        return;
    }
    bool detour = selectors::mode(load_u32(rdram, *link + link_record::routine_bits)) == selectors::detour_mode;
    uint32_t point = *link + (detour ? link_record::detour_point : link_record::patrol_point);
    if (call_routine(rdram, ctx, func_80059DF4, unit, point) == 0) {
        set_result(ctx, 0);
        return;
    }
    set_animation(rdram, ctx, unit, stand_animation);
    using namespace selectors;
    uint32_t bits = load_u32(rdram, *link + link_record::routine_bits);
    if (mode(bits) == detour_mode) {
        store_u32(rdram, unit + unit_object::behaviour,
                  call_routine(rdram, ctx, func_80056E04, field(bits, current_row), field(bits, current_column)));
        store_u32(rdram, *link + link_record::routine_bits, bits & without_mode);
    } else {
        uint32_t row = field(bits, mode_1_row);
        uint32_t column = field(bits, mode_1_column);
        store_u32(rdram, unit + unit_object::behaviour, call_routine(rdram, ctx, func_80056E04, row, column));
        bits = with_field(with_field(bits, mode_0_row, row), mode_0_column, column);
        bits = with_field(with_field(bits, current_row, row), current_column, column);
        store_u32(rdram, *link + link_record::routine_bits, bits);
    }
    set_result(ctx, 1);
}

// Approach the target: a0 unit. With a blocked sight (the link record's blocked-by word) a detour
// round the blocking entry's box toward the last-seen point starts, and a unit standing still
// (forward speed exactly 0.0) starts walking; v0 = 0. Otherwise the unit turns toward the
// bearing by at most 768 and walks, stands, aims or rises by state and distance; v0 = 1 when a
// unit in state 9 has come close enough.
extern "C" void func_8005947C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t blocked_by = link_word(rdram, unit, link_record::blocked_by);
    if (blocked_by != 0) {
        uint32_t record = unit + unit_object::target_record;
        uint32_t seen = (static_cast<uint32_t>(load_u16(rdram, record + target_record::seen_x)) << 16) |
                        load_u16(rdram, record + target_record::seen_z);
        call_routine(rdram, ctx, func_80059008, unit, seen, blocked_by + 8);
        if (load_f32(rdram, unit + unit_object::forward_speed) == 0.0f) {
            set_animation(rdram, ctx, unit, walk_animation);
        }
        set_result(ctx, 0);
        return;
    }
    uint32_t bearing = load_u16(rdram, unit + unit_object::target_record + target_record::bearing);
    uint32_t heading =
        call_routine(rdram, ctx, func_800683EC, static_cast<uint32_t>(load_u16(rdram, unit + unit_object::heading)),
                     bearing, largest_turn);
    set_heading(rdram, unit, heading, approach_heading_to_float);
    float distance = load_f32(rdram, unit + unit_object::target_record + target_record::distance);
    uint32_t arrived = 0;
    switch (load_u32(rdram, unit + unit_object::state)) {
        case 5:
            if (distance >= load_f32(rdram, walk_in_state_5)) {
                set_animation(rdram, ctx, unit, walk_animation);
            }
            break;
        case 8:
            if (distance <= load_f32(rdram, stop_in_state_8)) {
                set_animation(rdram, ctx, unit, stand_animation);
            } else if (distance >= load_f32(rdram, aim_in_state_8)) {
                set_animation(rdram, ctx, unit, aim_animation);
            }
            break;
        case 9:
            if (distance <= load_f32(rdram, stop_in_state_9)) {
                set_animation(rdram, ctx, unit, stand_animation);
                arrived = 1;
            }
            break;
        case 17:
            set_animation(rdram, ctx, unit, rise_in_state_17);
            break;
        case 22:
            set_animation(rdram, ctx, unit, rise_in_state_22);
            break;
        default:
            break;
    }
    set_result(ctx, arrived);
}

// Detour point round a box: a0 unit, a1 packed point (x high halfword, z low, s16 each), a2 box
// (min x, y, z, max x, y, z). The point beyond the box from the unit's side toward the point's
// side becomes the link record's detour point at the box's floor; the detour routine of the
// current column (row 3) is installed, the blocked-by word cleared and the mode set to 2 (the
// current row and column stay for the return). A unit without a link record is left as it is.
extern "C" void func_80059008(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t packed = argument(rdram, ctx, 1);
    uint32_t box = argument(rdram, ctx, 2);
    std::optional<uint32_t> link = link_record_of(rdram, unit);
    if (!link) {
        return;
    }
    StackFrame frame(rdram, ctx, centre_frame::size);
    uint32_t centre = frame.call_for_record(func_800449AC, centre_frame::centre, box);
    int16_t cx = load_s16(rdram, centre);
    int16_t cz = load_s16(rdram, centre + 2);
    int16_t tx = static_cast<int16_t>(static_cast<int16_t>(packed >> 16) - cx);
    int16_t tz = static_cast<int16_t>(static_cast<int16_t>(packed & 0xFFFF) - cz);
    int16_t ux = static_cast<int16_t>(trunc_w_s(load_f32(rdram, unit + unit_object::x) - static_cast<float>(cx)));
    int16_t uz = static_cast<int16_t>(trunc_w_s(load_f32(rdram, unit + unit_object::z) - static_cast<float>(cz)));
    uint32_t b = side_of(ux, uz);
    uint32_t a = side_of(tx, tz);
    Vector3 minimum = load_vector(rdram, box);
    Vector3 maximum = load_vector(rdram, box + 12);
    const DetourMargins& m = detour_margins[b];
    // The fixed coordinate beyond the unit's side; the other along the box's other axis.
    float fixed_min = m.fixes_x ? minimum.x : minimum.z;
    float fixed_max = m.fixes_x ? maximum.x : maximum.z;
    float cross_min = m.fixes_x ? minimum.z : minimum.x;
    float cross_max = m.fixes_x ? maximum.z : maximum.x;
    float fixed = m.beyond_max ? beyond_max(rdram, fixed_max, m.fixed) : beyond_min(rdram, fixed_min, m.fixed);
    float cross;
    if ((a & 1) != (b & 1)) {
        // The target lies on a side of the other axis: round the corner toward it.
        bool toward_max = a == 0 || a == 1;
        cross = toward_max ? beyond_max(rdram, cross_max, m.fixed) : beyond_min(rdram, cross_min, m.fixed);
    } else {
        int16_t offset = m.fixes_x ? tz : tx;
        cross = offset > 0 ? beyond_max(rdram, cross_max, m.positive_cross)
                           : beyond_min(rdram, cross_min, m.negative_cross);
    }
    float x = m.fixes_x ? fixed : cross;
    float z = m.fixes_x ? cross : fixed;
    store_f32(rdram, *link + link_record::detour_point, x);
    store_f32(rdram, *link + link_record::detour_point + 4, minimum.y);
    store_f32(rdram, *link + link_record::detour_point + 8, z);
    uint32_t bits = load_u32(rdram, *link + link_record::routine_bits);
    store_u32(rdram, unit + unit_object::behaviour,
              call_routine(rdram, ctx, func_80056E04, detour_row, selectors::field(bits, selectors::current_column)));
    store_u32(rdram, *link + link_record::blocked_by, 0);
    store_u32(rdram, *link + link_record::routine_bits,
              (load_u32(rdram, *link + link_record::routine_bits) & selectors::without_mode) |
                  (selectors::detour_mode << selectors::mode_shift));
}
