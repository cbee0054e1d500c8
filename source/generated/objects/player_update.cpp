// The update routine of the player control objects (kind 1): timers, the control handler, the
// option flags applied to the unit, and the camera's follow offsets, distance and target.
#include <bit>
#include <cmath>

#include "generated/routines.h"
#include "levels/scene_layout.h"
#include "math/angle_conversion.h"
#include "math/table_trigonometry.h"
#include "objects/player_layout.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/trigger_layout.h"

using namespace recomp;
using namespace generated::objects;
namespace player_view = generated::world::player_view;
using generated::levels::scene::scene_active;
using generated::math::table_cosine;
using generated::math::table_sine;
using generated::system::frame_mark;
using generated::system::level_clock;
using generated::triggers::mission_outcome;
using generated::units::unit_bone_block_size;
using generated::units::unit_bone_blocks;

namespace {

// The game's conversion of a double to an unsigned word sets bit 31 from this bound; its copy
// of the bound is not among the data this routine's description names.
constexpr double unsigned_bound = 2147483648.0;

// Bits 1 to 9. apply_options ORs the mask in, so bit 0 and bits 10 to 15 keep whatever the unit
// already had.
constexpr uint32_t all_weapons_mask = 0x3FE;
constexpr uint16_t full_health = 1024;
constexpr uint16_t distance_button = 0x0001;
// Modes run from 0 to 2. The count is tied to the tables below: three floats from 0x800AAA64 end
// exactly where mode_records begins, so a mode of 3 would read a record's distance as its sideways
// factor.
constexpr uint8_t distance_modes = 3;

// Camera follow data: doubles that scale the unit's and the camera's headings into angle units,
// divide the speed, and turn the camera's heading into the offset's angle; per-mode floats and
// the approach fractions.
constexpr uint32_t unit_heading_scale = 0x800997F0;
constexpr uint32_t camera_heading_scale = 0x80099800;
constexpr uint32_t sideways_speed_divisor = 0x80099820;
constexpr uint32_t offset_angle_bias = 0x80099838;
constexpr uint32_t offset_angle_scale = 0x80099840;
constexpr uint32_t distance_speed_divisor = 0x80099850;
constexpr uint32_t sideways_mode_factors = 0x800AAA64;  // float per distance mode
constexpr uint32_t sideways_base = 0x800AADB4;
constexpr uint32_t sideways_fraction = 0x800AADC4;
constexpr uint32_t distance_fraction = 0x800AADC0;
// An output, unlike its neighbours: follow_unit stores the factor it picked here.
constexpr uint32_t chosen_speed_factor = 0x800AADBC;
constexpr uint32_t mode_records = 0x800AAA70;  // 12 bytes per mode: distance, forward and backward factors
constexpr uint32_t mode_record_size = 12;

// First person.
constexpr uint32_t first_person_distance = 0x80099858;
constexpr uint32_t linked_target_raise = 0x80099860;
constexpr uint32_t roll_bias = 0x80099868;
constexpr uint32_t heading_base = 0x8009986C;
constexpr uint32_t heading_bias = 0x80099870;
constexpr uint32_t bone_scale = 0x80099874;
// Model part 12's point (its matrix's translation) in the bone block.
constexpr uint32_t eye_point = generated::units::part_matrix::size * 12 + generated::units::part_matrix::translation_x;
constexpr uint8_t linked_target_posture = 0x04;

constexpr uint32_t target_height_margin = 0x80099878;
constexpr float wake_range = 1000.0f;

// The first-person target's frame: the placement builder's four stack arguments, then the
// matrix.
namespace eye_frame {
// The placement builder takes eight words: four register slots, then four stack arguments at 0x10
// to 0x1F. The matrix starts right after them, so the outgoing arguments cannot overwrite it.
constexpr uint32_t matrix = 0x20;
constexpr uint32_t size = matrix + generated::oslib::float_matrix_size;
}  // namespace eye_frame

// Passes a float's bits unchanged as an argument word: 1000.0f becomes 0x447A0000, not the integer
// 1000.
uint32_t word_of(float value) {
    return std::bit_cast<uint32_t>(value);
}

uint32_t to_angle(double value) {
    return generated::math::angle_from_product(value, unsigned_bound);
}

// `value` moved toward `goal` by the fraction at `fraction`.
float approach(const uint8_t* rdram, float value, float goal, uint32_t fraction) {
    // The step is a share of the remaining gap per call and takes no account of elapsed ticks.
    // With a fraction of 0.25, 100 moving toward 200 gives 125, then 143.75.
    return value + (goal - value) * load_f32(rdram, fraction);
}

void run_timers(uint8_t* rdram, uint32_t object, uint32_t elapsed) {
    int32_t countdown = load_s32(rdram, object + player::countdown);
    // The countdown is held while scene_active is nonzero; a value of 0 or below is left as it is.
    if (countdown > 0 && load_u32(rdram, scene_active) == 0) {
        countdown -= static_cast<int32_t>(elapsed);
        // The signed subtraction may pass zero, so the result is clamped: 5 left with 8 ticks
        // elapsed gives -3 and stores 0.
        store_u32(rdram, object + player::countdown, static_cast<uint32_t>(countdown < 0 ? 0 : countdown));
    }
}

void count_idle_time(uint8_t* rdram, uint32_t object, uint32_t elapsed) {
    uint32_t record = load_u32(rdram, object + player::input);
    bool busy = load_u32(rdram, record + input::action) != 0 || load_u16(rdram, record + input::held_buttons) != 0;
    // Idle time accumulates in level_clock ticks, and a single update with an action or a held
    // button restarts it from 0.
    store_u32(rdram, record + input::idle_time, busy ? 0 : load_u32(rdram, record + input::idle_time) + elapsed);
}

void apply_options(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t unit_object) {
    uint32_t options = load_u32(rdram, object + player::options);
    // The options are applied again in every update, so whatever changed since the last one is
    // overridden for as long as the bit stays set.
    if ((options & player_option::all_weapons) != 0) {
        store_u16(rdram, unit_object + unit::owned_weapons,
                  static_cast<uint16_t>(load_u16(rdram, unit_object + unit::owned_weapons) | all_weapons_mask));
    }
    if ((options & player_option::full_health) != 0) {
        store_u16(rdram, unit_object + unit::hit_points, full_health);
    }
    if ((options & player_option::full_ammunition) != 0) {
        call_routine(rdram, ctx, func_8004E6B4, object);
    }
}

void run_effect_timer(uint8_t* rdram, uint32_t object, uint32_t unit_object, uint32_t elapsed) {
    uint32_t timer = load_u32(rdram, object + player::effect_timer);
    // A timer already at 0 returns before the flag is touched, so the flag is cleared only in the
    // update where the timer runs out.
    if (timer == 0) {
        return;
    }
    // The timer is unsigned, so at most its own value is subtracted: 3 left with 5 elapsed gives 3
    // - 3 = 0 instead of wrapping to a huge count.
    timer -= timer < elapsed ? timer : elapsed;
    store_u32(rdram, object + player::effect_timer, timer);
    if (timer == 0) {
        store_u32(rdram, unit_object + unit::flags,
                  load_u32(rdram, unit_object + unit::flags) & ~unit::hit_cooldown_started);
    }
}

void cycle_distance_mode(uint8_t* rdram, uint32_t object, uint32_t unit_object) {
    uint32_t record = load_u32(rdram, object + player::input);
    uint32_t camera_record = load_u32(rdram, object + player::camera);
    // The button counts only outside menus and first person, and for a player's unit that is not
    // dying; otherwise the mode stays as it was.
    if ((load_u16(rdram, record + input::pressed) & distance_button) == 0 || menu_open(rdram) ||
        load_u32(rdram, camera_record + player_view::mode) == player_view::first_person ||
        !unit_is_player(rdram, unit_object) || unit_is_dying(rdram, unit_object)) {
        return;
    }
    uint8_t mode = static_cast<uint8_t>(load_u8(rdram, object + player::distance_mode) + 1);
    // The mode goes 0, 1, 2 and back to 0. The wrap tests for equality with 3, so it relies on the
    // stored mode being in range already.
    store_u8(rdram, object + player::distance_mode, mode == distance_modes ? 0 : mode);
}

// Third person: the sideways offset grows with the speed and the angle between the unit's and
// the camera's headings, and the distance follows the mode's record.
void follow_unit(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t unit_object, uint32_t camera_record) {
    uint32_t unit_angle =
        to_angle(cvt_d_s(load_f32(rdram, unit_object + unit::heading_float)) * load_f64(rdram, unit_heading_scale));
    uint32_t camera_angle =
        to_angle(cvt_d_s(load_f32(rdram, camera_record + player_view::yaw)) * load_f64(rdram, camera_heading_scale));
    // The mask keeps the difference within one turn of 65536 units even when the subtraction
    // wraps: 0x0100 - 0xFF00 gives 0x0200.
    uint32_t difference = (unit_angle - camera_angle) & 0xFFFF;
    uint32_t mode = load_u8(rdram, object + player::distance_mode);
    uint32_t mode_record = mode_records + mode_record_size * mode;
    float mode_distance = load_f32(rdram, mode_record);
    // The sign of the speed is dropped here, so the directions of both offsets below come from the
    // headings alone, not from whether the unit is backing up.
    float speed = std::fabs(load_f32(rdram, unit_object + unit::forward_speed));

    double sideways_scale = cvt_d_s(speed) / load_f64(rdram, sideways_speed_divisor) *
                                cvt_d_s(load_f32(rdram, sideways_mode_factors + 4 * mode)) +
                            cvt_d_s(load_f32(rdram, sideways_base));
    // The scale is cut to a whole number before use. A scale of 2.9 with speed 10 and a sine of
    // 0.5 gives a goal of 2 * 10 * 0.5 = 10, not 14.5. The goal therefore moves in steps, which
    // the approach below smooths.
    uint32_t scale = unsigned_truncation(sideways_scale, unsigned_bound);
    float sideways_goal = static_cast<float>(scale) * speed * table_sine(rdram, ctx, difference);
    float sideways =
        approach(rdram, load_f32(rdram, camera_record + player_view::sideways), sideways_goal, sideways_fraction);
    float extra = load_f32(rdram, camera_record + player_view::pull_in);
    // A positive pull_in widens the offset in proportion to the distance: with a mode distance of
    // 400 and an extra of 100 it grows by 500 / 400 = 1.25. The mode distance is the divisor, so
    // it must not be 0. The widened value is what gets stored, and the next call's approach starts
    // from it.
    if (extra > 0.0f) {
        sideways = sideways * (mode_distance + extra) / mode_distance;
    }
    store_f32(rdram, camera_record + player_view::sideways, sideways);
    uint32_t offset_angle =
        to_angle((cvt_d_s(load_f32(rdram, camera_record + player_view::yaw)) + load_f64(rdram, offset_angle_bias)) *
                 load_f64(rdram, offset_angle_scale));
    // The offset lies in the horizontal plane: x takes the sine and z the negated cosine, while
    // the y word between them is not written.
    store_f32(rdram, camera_record + player_view::position_offset, table_sine(rdram, ctx, offset_angle) * sideways);
    store_f32(rdram, camera_record + player_view::position_offset + 8,
              -(table_cosine(rdram, ctx, offset_angle) * sideways));

    float forward = cvt_s_d(cvt_d_s(speed) / load_f64(rdram, distance_speed_divisor) *
                            cvt_d_s(table_cosine(rdram, ctx, difference)));
    // A forward value of 0 or more takes the record's second float and a negative one its third.
    // It is negative when the unit's heading is more than a quarter turn from the camera's.
    float speed_factor = load_f32(rdram, mode_record + (forward >= 0.0f ? 4 : 8));
    store_f32(rdram, chosen_speed_factor, speed_factor);
    // The unsmoothed sideways goal is subtracted, without the pull_in widening. With a mode
    // distance of 400, a sideways goal of -30, a forward value of 2 and a factor of 10, the goal
    // is 400 - 30 + 20 = 390.
    float distance_goal = mode_distance - std::fabs(sideways_goal) + std::fabs(forward) * speed_factor;
    store_f32(
        rdram, camera_record + player_view::distance,
        approach(rdram, load_f32(rdram, camera_record + player_view::distance), distance_goal, distance_fraction));
}

// First person: the target is the linked object raised, or the unit's eye point (model part
// 12 of its bone block) placed by the unit's rotation and position.
void aim_first_person(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t unit_object,
                      uint32_t camera_record) {
    // Replaces the distance follow_unit has just eased, so its next approach starts from this
    // value.
    store_u32(rdram, camera_record + player_view::distance, load_u32(rdram, first_person_distance));
    uint32_t target = object + player::target;
    uint32_t linked = load_u32(rdram, unit_object + unit::weapon_object);
    if (linked != 0 && (load_u8(rdram, unit_object + unit::posture) & linked_target_posture) != 0) {
        // The linked object's position is copied whole and only its y is raised; the unit's
        // rotation and bones play no part in this case.
        copy_within_console(rdram, target, linked + unit::position, 12);
        store_f32(rdram, target + 4, load_f32(rdram, target + 4) + load_f32(rdram, linked_target_raise));
        return;
    }
    uint32_t record = animation_record_of(rdram, unit_object);
    // Bone blocks are indexed by the unit's slot, and eye_point then selects the translation of
    // part 12 inside the block.
    uint32_t eye = unit_bone_blocks + unit_bone_block_size * load_u8(rdram, unit_object + unit::slot) + eye_point;
    float roll = load_f32(rdram, unit_object + unit::angles) - load_f32(rdram, roll_bias);
    // The unit's heading enters negated, so a growing heading_float lowers the angle given to the
    // matrix.
    float heading = load_f32(rdram, heading_base) - load_f32(rdram, unit_object + unit::heading_float) +
                    load_f32(rdram, heading_bias);
    float x = load_f32(rdram, unit_object + unit::position);
    float y =
        load_f32(rdram, unit_object + unit::position + 4) + load_f32(rdram, record + animation_record::root_height);
    float z = load_f32(rdram, unit_object + unit::position + 8);
    // The matrix lives in this frame, so the frame has to last across both calls: the first fills
    // the matrix, the second reads it.
    StackFrame frame(rdram, ctx, eye_frame::size);
    uint32_t matrix = frame.address(eye_frame::matrix);
    frame.call(func_80087050, matrix, roll, heading, load_f32(rdram, unit_object + unit::angles + 8),
               load_f32(rdram, bone_scale), x, y, z);
    frame.call(func_8008628C, matrix, load_f32(rdram, eye), load_f32(rdram, eye + 4), load_f32(rdram, eye + 8), target,
               target + 4, target + 8);
}

void follow_camera(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t unit_object) {
    // When the animation asks the camera to stay, the target, offset and distance all keep their
    // last values; the caller still applies the ground limit to the target.
    if ((load_u32(rdram, animation_record_of(rdram, unit_object) + animation_record::flags) &
         animation_record::camera_stays) != 0) {
        return;
    }
    uint32_t camera_record = load_u32(rdram, object + player::camera);
    // The unit's position is the default target. It must be written before aim_first_person, which
    // replaces it.
    copy_within_console(rdram, object + player::target, unit_object + unit::position, 12);
    // Runs in first person too, so the sideways and position offsets keep following the unit
    // there; only the distance and the target are then overridden.
    follow_unit(rdram, ctx, object, unit_object, camera_record);
    if (load_u32(rdram, camera_record + player_view::mode) == player_view::first_person) {
        aim_first_person(rdram, ctx, object, unit_object, camera_record);
    }
}

void keep_target_above_ground(uint8_t* rdram, uint32_t object, uint32_t unit_object) {
    uint32_t target_y = object + player::target + 4;
    float lowest = load_f32(rdram, animation_record_of(rdram, unit_object) + animation_record::ground_height) +
                   load_f32(rdram, target_height_margin);
    // The limit only ever raises the target, and it applies to both camera modes because it runs
    // after follow_camera.
    if (load_f32(rdram, target_y) < lowest) {
        store_f32(rdram, target_y, lowest);
    }
}

}  // namespace

// Update of kind 1, a0 = the player control object (a1, the walker's result word, is left at
// keep: control objects are never parked or freed).
extern "C" void func_8004D900(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t now = load_u32(rdram, level_clock);
    // Unsigned subtraction stays right across a wrap of the clock: 5 - 0xFFFFFFFE is 7.
    uint32_t elapsed = now - load_u32(rdram, object + player::previous_clock);
    store_u32(rdram, object + player::clock, now);
    run_timers(rdram, object, elapsed);
    if (load_u8(rdram, frame_mark) == 0) {
        call_routine(rdram, ctx, func_80014B0C, object);
    }
    count_idle_time(rdram, object, elapsed);

    // Loaded after the control handler, so a change the handler makes to this field takes effect
    // in the same update.
    uint32_t unit_object = load_u32(rdram, object + player::unit);
    apply_options(rdram, ctx, object, unit_object);
    run_effect_timer(rdram, object, unit_object, elapsed);
    // The signed load lets hit points below zero be seen, and -20 is stored as 0. This comes after
    // apply_options, so the full health option has already refilled them. Once a mission outcome
    // is set, the value is left alone.
    if (load_s16(rdram, unit_object + unit::hit_points) < 1 && load_u32(rdram, mission_outcome) == 0) {
        store_u16(rdram, unit_object + unit::hit_points, 0);
    }
    cycle_distance_mode(rdram, object, unit_object);
    follow_camera(rdram, ctx, object, unit_object);
    keep_target_above_ground(rdram, object, unit_object);

    call_routine(rdram, ctx, func_800566C4, load_u32(rdram, unit_object + unit::position),
                 load_u32(rdram, unit_object + unit::position + 4), load_u32(rdram, unit_object + unit::position + 8),
                 word_of(wake_range));
    // Copied last, so the routines called above still find the previous clock in the object. The
    // saved clock is used rather than level_clock, so the next update measures from the same
    // moment this one did.
    store_u32(rdram, object + player::previous_clock, load_u32(rdram, object + player::clock));
}
