// The unit update, the update slot of behaviour kind 2: once per frame a unit advances its clip,
// falls, dies, reacts to hits, moves by its animation and its speed, runs its behaviour routine,
// is removed (state 28), collides with the world, lands, carries its weapon and burns, in that
// order. Speeds and gravity run on the unit's own elapsed time, capped at 150 ticks so a unit
// that was not updated for a long time does not jump; the clip runs on the frame's time.
#include <cstdint>
#include <optional>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "oslib/unsigned_conversion.h"
#include "recomp/indirect_calls.h"
#include "recomp/recomp.h"
#include "system/frame_records.h"
#include "system/game_state_layout.h"
#include "system/rumble_calls.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"
#include "units/unit_lookup_calls.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
using generated::oslib::unsigned_word_to_float;
using generated::system::play_sound_effect;
namespace objects = generated::objects;
namespace system_words = generated::system;
namespace weapon_object = generated::groups::weapon_object;

namespace {

// Floats of the game's data.
constexpr uint32_t gravity = 0x80099D18;
constexpr uint32_t sinking_gravity = 0x80099D2C;  // in a surface of kind 1
constexpr uint32_t lowest_vertical_speed = 0x800AF3A0;
constexpr uint32_t lowest_drop_factor = 0x80099D40;    // the largest drop of one update: this × the lowest speed
constexpr uint32_t chained_height_scale = 0x80099D58;  // double
constexpr uint32_t heading_scale = 0x80099D60;         // double: the heading halfword to the float heading
constexpr uint32_t window_root_height_scale = 0x800AC2E0;
constexpr uint32_t lethal_fall = 0x80099D68;
constexpr uint32_t harmful_fall = 0x80099D6C;
constexpr uint32_t fall_damage_divisor = 0x80099D70;
constexpr uint32_t fall_damage_factor = 0x80099D74;
constexpr uint32_t sinking_factor = 0x80099D78;
constexpr uint32_t burn_rate = 0x80099D7C;  // hit points per tick of the frame

constexpr uint32_t elapsed_cap = 150;
constexpr uint32_t player_hit_cooldown = 2000;
constexpr uint32_t burn_time = 5000;

constexpr uint32_t dying_state = 26;
constexpr uint32_t dead_state = 27;
constexpr uint32_t removed_state = 28;

// States that step sideways: to the right of the heading, and to the left.
constexpr uint32_t right_step_states[] = {10, 21, 24};
constexpr uint32_t left_step_states[] = {11, 20, 23};
constexpr uint32_t quarter_turn = 0x4000;

// A landing's sound, and the rumble effects of a lethal and a harmful fall.
constexpr uint32_t landing_sound = 23;
constexpr uint32_t lethal_fall_rumble = 2;
constexpr uint32_t harmful_fall_rumble = 0;

// A placement whose unit died is marked destroyed: state bits 30-31 = 2.
constexpr uint32_t placement_state_bits = 0xC0000000;
constexpr uint32_t placement_destroyed = 0x80000000;

// A player re-entering a game of two or more players: animation 6 with the player routine.
constexpr uint32_t reentry_animation = 6;
// A removed unit's weapon: its trigger released, and its emitter projectile told to end.
constexpr uint32_t released_trigger = 0x00C00000;
constexpr uint32_t emitter_end_word = 0x78;
constexpr uint32_t emitter_end_bit = 0x10;

// Surface kind (bits 28-29 of a ground surface's word +0x20) that kills: the unit sinks.
constexpr uint32_t surface_word = 0x20;
constexpr uint32_t surface_kind_shift = 28;
constexpr uint32_t killing_surface = 1;

// Animations that put a fire out.
constexpr uint32_t extinguishing_animations[] = {116, 117, 77, 78};
// The flames a burning unit throws every frame: one in two from its part 0 instead of its feet.
constexpr uint32_t flame_chances = 1000;
constexpr uint32_t flame_from_feet = 500;
constexpr uint32_t flame_part = 0;
constexpr float flame_speed = 0.02f;
constexpr uint32_t flame_effect = 12;

constexpr uint32_t pose_option = 0x0400;  // pose the skeleton

// The compiler's conversion of a float to an unsigned word: from 2^31 up, 2^31 is taken off
// first.
constexpr float unsigned_bound = 2147483648.0f;

// The update's frame: the stack arguments of its largest calls (the pose's three), the root
// motion the pose returns, the weapon's result word, the flame's angles and position and the
// part position the flame starts from.
namespace update_frame {
constexpr uint32_t root = call_frame_size(3);
constexpr uint32_t weapon_result = root + 12;
constexpr uint32_t flame_angles = weapon_result + 4;  // two halfwords: heading, elevation
constexpr uint32_t flame_position = flame_angles + 4;
constexpr uint32_t part_position = flame_position + 12;
constexpr uint32_t size = part_position + 12;
}  // namespace update_frame

// One update: the unit, its record and the values the steps share.
struct Update {
    uint8_t* rdram;
    recomp_context* ctx;
    StackFrame& frame;
    uint32_t unit;
    uint32_t record;
    uint32_t result_word;
    uint32_t elapsed = 0;     // e: this unit's ticks since its last update, capped
    uint32_t clip_ended = 0;  // r: the pose reached the clip's end
    Vector3 root{};           // V: the root motion of this frame's pose
};

uint32_t flags_of(const Update& u) {
    return load_u32(u.rdram, u.unit + unit_object::flags);
}
bool has_flag(const Update& u, uint32_t flag) {
    return (flags_of(u) & flag) != 0;
}
void set_flags(const Update& u, uint32_t flags) {
    store_u32(u.rdram, u.unit + unit_object::flags, flags_of(u) | flags);
}
void clear_flags(const Update& u, uint32_t flags) {
    store_u32(u.rdram, u.unit + unit_object::flags, flags_of(u) & ~flags);
}
uint32_t record_flags(const Update& u) {
    return load_u32(u.rdram, u.record + anim_record::flags);
}
uint32_t state_of(const Update& u) {
    return load_u32(u.rdram, u.unit + unit_object::state);
}
bool dying_or_dead(const Update& u) {
    return state_of(u) == dying_state || state_of(u) == dead_state;
}
bool players_unit(const Update& u) {
    return has_flag(u, unit_object::player_steered);
}
uint32_t player_of(const Update& u) {
    return objects::player_object(u.rdram, (flags_of(u) >> unit_object::player_index_shift) & 3);
}
int16_t hit_points(const Update& u) {
    return load_s16(u.rdram, u.unit + unit_object::hit_points);
}
void set_hit_points(const Update& u, int32_t points) {
    store_u16(u.rdram, u.unit + unit_object::hit_points, static_cast<uint16_t>(points));
}
uint32_t play_flags(const Update& u, uint32_t model) {
    return load_u16(u.rdram, model + model_def::play_flags);
}
float elapsed_float(const Update& u) {
    return unsigned_word_to_float(u.elapsed);
}
float frame_elapsed(const Update& u) {
    return load_f32(u.rdram, system_words::elapsed_milliseconds);
}
uint32_t position(const Update& u) {
    return u.unit + unit_object::position;
}
float unit_y(const Update& u) {
    return load_f32(u.rdram, u.unit + unit_object::y);
}
void set_unit_y(const Update& u, float y) {
    store_f32(u.rdram, u.unit + unit_object::y, y);
}

template <std::size_t N>
bool listed(uint32_t value, const uint32_t (&list)[N]) {
    for (uint32_t entry : list) {
        if (entry == value) {
            return true;
        }
    }
    return false;
}

// The unit's ticks since its last update, capped at 150; this update's clock is noted.
void take_clock(Update& u) {
    uint32_t now = load_u32(u.rdram, system_words::level_clock);
    u.elapsed = now - load_u32(u.rdram, u.unit + unit_object::previous_clock);
    store_u32(u.rdram, u.unit + unit_object::clock, now);
    if (u.elapsed > elapsed_cap) {
        u.elapsed = elapsed_cap;
    }
}

// The clip runs on the frame's time, not on the capped elapsed time.
void advance_clip_time(const Update& u) {
    uint32_t time_word = u.record + anim_record::clip_time;
    float time = unsigned_word_to_float(load_u32(u.rdram, time_word)) + frame_elapsed(u);
    store_u32(u.rdram, time_word, unsigned_truncation(time, unsigned_bound));
}

// Gravity, only while the game plays (mode 3): the vertical speed falls with the elapsed time to
// at most the lowest speed, and the drop of one update is bounded too. A clip whose open window
// asks for it (not while dead) and a player's unit in free move do not fall.
void fall(const Update& u, uint32_t model) {
    if (!has_flag(u, unit_object::on_maps) ||
        load_u32(u.rdram, system_words::game_mode) != system_words::play_mode::playing) {
        return;
    }
    bool sinking = (record_flags(u) & anim_record::camera_stays) != 0;
    float g = load_f32(u.rdram, sinking ? sinking_gravity : gravity);
    float lowest = load_f32(u.rdram, lowest_vertical_speed);
    float speed = load_f32(u.rdram, u.unit + unit_object::vertical_speed) - elapsed_float(u) * g;
    if (speed < lowest) {
        speed = lowest;
    }
    store_f32(u.rdram, u.unit + unit_object::vertical_speed, speed);
    float drop = elapsed_float(u) * speed;
    float largest_drop = load_f32(u.rdram, lowest_drop_factor) * lowest;
    if (drop < largest_drop) {
        drop = largest_drop;
    }
    bool held_by_window = (play_flags(u, model) & model_def::no_gravity_in_window) != 0 && state_of(u) != dead_state &&
                          (record_flags(u) & anim_record::in_window) != 0;
    uint32_t options = players_unit(u) ? load_u32(u.rdram, player_of(u) + objects::player::options) : 0;
    bool free_move = (options & objects::player_option::free_move) != 0;
    if (!held_by_window && !free_move) {
        set_unit_y(u, unit_y(u) + drop);
    }
}

// Hit points at or below 0 (not yet dying or dead): the unit's placement is marked destroyed, so
// it is never created again, and the death starts. Repeats each frame until the death animation
// has put the unit into state 26 or 27.
void check_death(const Update& u) {
    if (dying_or_dead(u) || hit_points(u) > 0) {
        return;
    }
    uint32_t entry = call_routine(u.rdram, u.ctx, func_80059D70, load_u32(u.rdram, system_words::unit_entry_table),
                                  static_cast<uint32_t>(load_u16(u.rdram, u.unit + unit_object::id)));
    if (entry != 0) {
        uint32_t state = load_u32(u.rdram, entry + placement::state);
        store_u32(u.rdram, entry + placement::state, (state & ~placement_state_bits) | placement_destroyed);
    }
    call_routine(u.rdram, u.ctx, func_8005960C, u.unit);
}

// A hit request runs the hit reaction once per pair of requests: the first sets bit 26, the next
// only clears the request. A player's unit reacts only when its player's cooldown has run out,
// and restarts it.
void react_to_hit(const Update& u) {
    if (!has_flag(u, unit_object::hit_request)) {
        return;
    }
    if (has_flag(u, unit_object::hit_taken)) {
        clear_flags(u, unit_object::hit_request);
        return;
    }
    set_flags(u, unit_object::hit_taken);
    if (!players_unit(u)) {
        call_routine(u.rdram, u.ctx, func_8005988C, u.unit);
        return;
    }
    uint32_t player = player_of(u);
    if (load_u32(u.rdram, player + objects::player::effect_timer) == 0) {  // the player's hit cooldown
        call_routine(u.rdram, u.ctx, func_8005988C, u.unit);
        store_u32(u.rdram, player + objects::player::effect_timer, player_hit_cooldown);
        set_flags(u, unit_object::hit_cooldown_started);
    }
}

// Poses the skeleton at the advanced clip time, every frame, active or not.
void pose(Update& u, uint32_t model) {
    call_routine(u.rdram, u.ctx, func_80023560, load_u32(u.rdram, model + model_def::clip));
    uint32_t root = u.frame.address(update_frame::root);
    u.clip_ended =
        u.frame.call(func_80024ADC, static_cast<uint32_t>(load_u8(u.rdram, u.unit + unit_object::slot)), model,
                     static_cast<uint32_t>(load_u16(u.rdram, u.record + anim_record::rate)),
                     u.record + anim_record::clip_time, root, u.record + anim_record::pose_angles, pose_option);
    u.root = load_vector(u.rdram, root);
}

// An animation that walks with its root motion moves the unit by this frame's part of it (not
// at the clip's end, where the motion starts again).
void follow_root_motion(const Update& u, uint32_t model) {
    if ((play_flags(u, model) & model_def::root_motion_moves) == 0 || u.clip_ended == 1) {
        return;
    }
    float forward = -u.root.y - load_f32(u.rdram, u.record + anim_record::root_z);
    float sideways = u.root.x - load_f32(u.rdram, u.record + anim_record::root_x);
    uint32_t heading = load_u16(u.rdram, u.unit + unit_object::heading);
    call_routine(u.rdram, u.ctx, func_80040600, position(u), forward, heading);
    call_routine(u.rdram, u.ctx, func_80040600, position(u), sideways, (heading - quarter_turn) & 0xFFFF);
}

// The heading the unit moves along: sideways in the side-stepping states.
uint32_t moving_heading(const Update& u) {
    uint32_t heading = load_u16(u.rdram, u.unit + unit_object::heading);
    uint32_t state = state_of(u);
    if (listed(state, right_step_states)) {
        return (heading + quarter_turn) & 0xFFFF;
    }
    if (listed(state, left_step_states)) {
        return (heading - quarter_turn) & 0xFFFF;
    }
    return heading;
}

// The forward move by the speed: straight while the clip's window is open (its root height then
// scaled when the clip asks for it), otherwise after the slope slide and along the committed
// ground normal.
void move_forward(Update& u, uint32_t model, uint32_t heading) {
    float distance = elapsed_float(u) * load_f32(u.rdram, u.unit + unit_object::forward_speed);
    if ((record_flags(u) & anim_record::in_window) != 0) {
        call_routine(u.rdram, u.ctx, func_80040600, position(u), distance, heading);
        if ((play_flags(u, model) & model_def::scale_root_in_window) != 0) {
            u.root.z *= load_f32(u.rdram, window_root_height_scale);
        }
        return;
    }
    Vector3 ground = load_vector(u.rdram, u.record + anim_record::ground_normal);
    call_routine(u.rdram, u.ctx, func_800544F4, u.unit, ground.x, ground.y, ground.z);
    Vector3 moving = load_vector(u.rdram, u.record + anim_record::moving_normal);
    u.frame.call(func_80040534, position(u), distance, heading, moving.x, moving.y, moving.z);
}

void keep_root_motion(const Update& u) {
    store_f32(u.rdram, u.record + anim_record::root_x, u.root.x);
    store_f32(u.rdram, u.record + anim_record::root_height, u.root.z);
    store_f32(u.rdram, u.record + anim_record::root_z, -u.root.y);
}

float root_key_height(const Update& u, uint32_t key) {
    return load_f32(u.rdram, load_u32(u.rdram, cur_clip_root_track) + root_key_size * key + root_key_z);
}

// At the clip's end: a chaining clip goes on with its next animation, first moving the unit's
// height so the root height restarts at key 0's (unless the clip holds its end); a clip that
// does not chain but corrects the height lifts the unit by its last key's root height.
void end_clip(const Update& u, uint32_t model) {
    if (u.clip_ended != 1) {
        return;
    }
    clear_flags(u, unit_object::animation_change_bits);
    uint32_t flags = play_flags(u, model);
    bool corrects = (flags & model_def::chain_height_correction) != 0;
    if ((flags & model_def::end_root_motion) != 0) {
        if (corrects && (flags & model_def::hold_at_end) == 0) {
            float start = cvt_s_d(cvt_d_s(root_key_height(u, 0)) * load_f64(u.rdram, chained_height_scale));
            set_unit_y(u, unit_y(u) + (load_f32(u.rdram, u.record + anim_record::root_height) - start));
            store_f32(u.rdram, u.record + anim_record::root_height, start);
            store_f32(u.rdram, u.record + anim_record::start_position + 4, unit_y(u));
        }
        call_routine(u.rdram, u.ctx, func_80056960, u.unit, load_u32(u.rdram, model + model_def::next_animation));
    } else if (corrects) {
        uint32_t keys = load_u32(u.rdram, load_u32(u.rdram, cur_clip_header) + clip_header::key_count);
        set_unit_y(u, unit_y(u) + root_key_height(u, keys - 1));
    }
}

void refresh_float_heading(const Update& u) {
    double heading = cvt_d_w(load_u16(u.rdram, u.unit + unit_object::heading));
    store_f32(u.rdram, u.unit + unit_object::heading_float, cvt_s_d(heading * load_f64(u.rdram, heading_scale)));
}

// The behaviour routine, unless the animation suspends it; v0 the definition afterwards (the
// routine may have changed the animation).
uint32_t run_behaviour(const Update& u) {
    uint32_t definition = animation_definition(u.rdram, u.ctx, u.unit);
    uint32_t routine = load_u32(u.rdram, u.unit + unit_object::behaviour);
    if (routine == 0 || (load_u32(u.rdram, definition + anim_def::flags) & anim_def::suspends_behaviour) != 0) {
        return definition;
    }
    call_indirect(u.rdram, u.ctx, routine, u.unit);
    return animation_definition(u.rdram, u.ctx, u.unit);
}

// The removed unit's weapon: released and discarded, its emitter projectile told to end, and its
// update run once, which frees it.
void discard_weapon(const Update& u, uint32_t weapon) {
    store_u32(u.rdram, weapon + weapon_object::flags,
              load_u32(u.rdram, weapon + weapon_object::flags) | released_trigger);
    store_u32(u.rdram, weapon + weapon_object::discard,
              load_u32(u.rdram, weapon + weapon_object::discard) | weapon_object::discard_request);
    uint32_t emitter = load_u32(u.rdram, weapon + weapon_object::emitter);
    if (emitter != 0) {
        store_u32(u.rdram, emitter + emitter_end_word, load_u32(u.rdram, emitter + emitter_end_word) | emitter_end_bit);
    }
    uint32_t result = u.frame.address(update_frame::weapon_result);
    store_u32(u.rdram, result, objects::update_result::keep);
    call_routine(u.rdram, u.ctx, func_8006AB58, weapon, result);
}

// A computer unit in state 28 leaves play: the walker frees its object, its list entry, slot
// and link record are released (the free of a missing link record does nothing) and its weapon
// is discarded.
void remove_unit(const Update& u) {
    store_u32(u.rdram, u.result_word, objects::update_result::free);
    call_routine(u.rdram, u.ctx, func_80056814, u.unit);
    call_routine(u.rdram, u.ctx, func_80056D74, static_cast<uint32_t>(load_u8(u.rdram, u.unit + unit_object::slot)));
    call_routine(u.rdram, u.ctx, func_800571A8, load_u32(u.rdram, u.unit + unit_object::link));
    uint32_t weapon = load_u32(u.rdram, u.unit + unit_object::weapon_object);
    if (weapon != 0) {
        discard_weapon(u, weapon);
    }
    store_u32(u.rdram, u.unit + unit_object::weapon_type, 0);
}

// A player's unit in state 28 re-enters a game of two or more players: standing with the player
// routine at its placement, hit points and weapon restored, not sinking or burning; each player
// whose byte is set has its marker placed at the unit.
void reenter_play(const Update& u) {
    int32_t players = system_words::players(u.rdram);
    if (players <= 1) {
        return;
    }
    call_routine(u.rdram, u.ctx, func_80056C58, u.unit, reentry_animation, player_unit_routine);
    call_routine(u.rdram, u.ctx, func_8005468C, u.unit);
    call_routine(u.rdram, u.ctx, func_8005A228, u.unit);
    call_routine(u.rdram, u.ctx, func_80054714, u.unit);
    store_u32(u.rdram, u.record + anim_record::flags, record_flags(u) & ~anim_record::camera_stays);
    clear_flags(u, unit_object::burning);
    for (int32_t d = 0; d < players; ++d) {
        uint32_t flag = u.unit + unit_object::player_flags + static_cast<uint32_t>(d);
        if (load_u8(u.rdram, flag) != 0) {
            call_routine(u.rdram, u.ctx, func_80023060, static_cast<uint32_t>(d), position(u));
            store_u8(u.rdram, flag, 0);
        }
    }
}

// The ground of this step becomes the committed ground (link record and moving normal), except
// while the animation keeps the last step's ground (a drawn unit no player steers, switched on
// by the game data) or asks for no commit. A player's unit also publishes its moving normal.
void commit_ground(const Update& u, uint32_t definition) {
    uint32_t animation_flags = load_u32(u.rdram, definition + anim_def::flags);
    bool keeps_ground = (record_flags(u) & anim_record::visible) != 0 && u.clip_ended != 1 &&
                        load_u32(u.rdram, keep_ground_switch) != 0 &&
                        (animation_flags & anim_def::keeps_drawn_ground) != 0 &&
                        (flags_of(u) & (unit_object::player_steered | unit_object::pushed_back)) == 0;
    if (!keeps_ground && (animation_flags & anim_def::no_ground_commit) == 0) {
        copy_within_console(u.rdram, u.record + anim_record::moving_normal, u.record + anim_record::ground_normal, 12);
        // A unit created while every link record was taken has none; the game would write at
        // addresses 0x0C and 0x14, here only the moving normal is committed.
        if (std::optional<uint32_t> link = link_record_of(u.rdram, u.unit)) {
            copy_within_console(u.rdram, *link + link_record::ground_height, u.record + anim_record::ground_height, 4);
            copy_within_console(u.rdram, *link + link_record::ground_surface, u.record + anim_record::ground_surface,
                                4);
        }
    }
    if (players_unit(u)) {
        copy_within_console(u.rdram, player_ground_normal, u.record + anim_record::moving_normal, 12);
    }
}

void rumble(const Update& u, uint32_t effect) {
    uint32_t input = load_u32(u.rdram, player_of(u) + objects::player::input);
    generated::system::start_rumble(u.rdram, u.ctx, load_u32(u.rdram, input + player_control::player_index), effect);
}

// A fall from above the harmful threshold: a player's unit that is not dying is harmed (in a
// one-player game) by how far the fall passed the threshold, or killed past the lethal one, and
// its controller rumbles; every unit makes the landing sound. The damage is truncated to whole
// hit points before it is taken from them (the burn, by contrast, truncates the difference).
void take_fall(const Update& u, float fall) {
    float lethal = load_f32(u.rdram, lethal_fall);
    float harmful = load_f32(u.rdram, harmful_fall);
    if (!(fall > lethal) && !(fall >= harmful)) {
        return;
    }
    bool harmed = players_unit(u) && !dying_or_dead(u);
    bool one_player = system_words::players(u.rdram) == 1;
    if (fall > lethal) {
        if (harmed) {
            if (one_player) {
                set_hit_points(u, 0);
            }
            rumble(u, lethal_fall_rumble);
        }
    } else if (harmed) {
        if (one_player) {
            float damage =
                (fall - harmful) / load_f32(u.rdram, fall_damage_divisor) * load_f32(u.rdram, fall_damage_factor);
            set_hit_points(u, hit_points(u) - trunc_w_s(damage));
        }
        rumble(u, harmful_fall_rumble);
    }
    StackFrame frame(u.rdram, u.ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame,
                      {.sound = landing_sound, .position = load_vector(u.rdram, u.unit + unit_object::position)});
}

// On the ground: the fall since the last standing height is measured (without a link record
// there is no such height and no fall), a surface of kind 1 kills the unit and lets it sink, the
// next fall is measured from here and the vertical speed stops unless a floor-like contact
// pushed the unit back.
void land(const Update& u) {
    if (!has_flag(u, unit_object::on_ground)) {
        return;
    }
    float ground = load_f32(u.rdram, u.record + anim_record::ground_height);
    std::optional<uint32_t> link = link_record_of(u.rdram, u.unit);
    if (link) {
        take_fall(u, load_f32(u.rdram, *link + link_record::fall_height) - ground);
    }
    uint32_t surface = load_u32(u.rdram, u.record + anim_record::ground_surface);
    if (surface != 0 && ((load_u32(u.rdram, surface + surface_word) >> surface_kind_shift) & 3) == killing_surface) {
        float speed = load_f32(u.rdram, u.unit + unit_object::vertical_speed);
        if ((record_flags(u) & anim_record::camera_stays) == 0 && speed < 0.0f) {
            store_f32(u.rdram, u.unit + unit_object::vertical_speed, speed * load_f32(u.rdram, sinking_factor));
        }
        store_u32(u.rdram, u.record + anim_record::flags, record_flags(u) | anim_record::camera_stays);
        set_hit_points(u, 0);
    }
    if (link) {
        store_f32(u.rdram, *link + link_record::fall_height, ground);
    }
    if (has_flag(u, unit_object::on_ground) && !has_flag(u, unit_object::pushed_back)) {
        store_f32(u.rdram, u.unit + unit_object::vertical_speed, 0.0f);
    }
}

// The held weapon goes to the unit's hand; a computer unit's firing loop stops after a pause. A
// weapon the placement discarded (the unit switched weapons) is let go.
void carry_weapon(const Update& u) {
    uint32_t weapon = load_u32(u.rdram, u.unit + unit_object::weapon_object);
    if (weapon == 0) {
        return;
    }
    uint32_t result = u.frame.address(update_frame::weapon_result);
    store_u32(u.rdram, result, objects::update_result::keep);
    call_routine(u.rdram, u.ctx, func_8006AC8C, weapon, result);
    if (!players_unit(u)) {
        call_routine(u.rdram, u.ctx, func_80054844, weapon);
    }
    if (load_u32(u.rdram, result) == objects::update_result::free) {
        store_u32(u.rdram, weapon + weapon_object::discard,
                  load_u32(u.rdram, weapon + weapon_object::discard) | weapon_object::discard_request);
        store_u32(u.rdram, u.unit + unit_object::weapon_object, 0);
    }
}

// Burning costs hit points at the burn rate per tick of the frame; the burn that takes them to 0
// credits the kill to the player who set the fire (message 2 to that player's unit). A unit at
// 0 keeps burning but loses nothing more and sends no second message.
void burn_hit_points(const Update& u) {
    if (hit_points(u) == 0) {
        return;
    }
    float burnt = cvt_s_w(hit_points(u)) - frame_elapsed(u) * load_f32(u.rdram, burn_rate);
    set_hit_points(u, trunc_w_s(burnt));
    if (hit_points(u) > 0) {
        return;
    }
    uint32_t player = objects::player_object(u.rdram, load_u8(u.rdram, u.unit + unit_object::burn_credit));
    uint32_t credited = load_u32(u.rdram, player + objects::player::unit);
    uint32_t message = objects::behaviour_routine(u.rdram, load_u32(u.rdram, credited + objects::game_object::kind),
                                                  objects::behaviour::message);
    if (message != 0) {
        u.frame.call(overlays::get_function(message), credited, u.unit, objects::message_destroyed, 0u, 0u);
    }
    set_hit_points(u, 0);
}

// A flame thrown from the unit's feet or, one time in two, from its part 0, rising at a random
// elevation.
void throw_flame(const Update& u) {
    uint32_t elevation = call_routine(u.rdram, u.ctx, func_800417D4, flame_chances);
    uint32_t angles = u.frame.address(update_frame::flame_angles);
    store_u16(u.rdram, angles, 0);
    store_u16(u.rdram, angles + 2, static_cast<uint16_t>(elevation));
    uint32_t from = u.frame.address(update_frame::flame_position);
    Vector3 at = load_vector(u.rdram, position(u));
    if (elevation >= flame_from_feet) {
        uint32_t part = u.frame.address(update_frame::part_position);
        call_routine(u.rdram, u.ctx, func_80059B58, part, u.unit, flame_part);
        at = at + load_vector(u.rdram, part);
    }
    store_vector(u.rdram, from, at);
    u.frame.call(func_80020D70, from, angles, flame_speed, 0.0f, 0.0f, flame_effect);
}

// Burning (while time passes): hit points, the animations that put the fire out, the burn timer
// (whose end puts the fire out unless the unit is dying or dead) and a flame. Otherwise an
// ignite request sets the unit burning for 5000 ticks.
void burn(const Update& u) {
    if (has_flag(u, unit_object::burning) && u.elapsed != 0) {
        burn_hit_points(u);
        if (listed(load_u32(u.rdram, u.unit + unit_object::animation), extinguishing_animations)) {
            clear_flags(u, unit_object::burning);
        }
        uint32_t timer = u.record + anim_record::burn_timer;
        int16_t left = static_cast<int16_t>(trunc_w_s(cvt_s_w(load_s16(u.rdram, timer)) - frame_elapsed(u)));
        if (left <= 0) {
            left = 0;
            if (!dying_or_dead(u)) {
                clear_flags(u, unit_object::burning);
            }
        }
        store_u16(u.rdram, timer, static_cast<uint16_t>(left));
        throw_flame(u);
    } else if (has_flag(u, unit_object::ignite_request)) {
        clear_flags(u, unit_object::ignite_request);
        set_flags(u, unit_object::burning);
        store_u16(u.rdram, u.record + anim_record::burn_timer, burn_time);
    }
}

// The steps of an active unit after its behaviour: separation and the movement step, the ground
// commit, landing, the weapon and burning.
void move_in_world(Update& u, uint32_t definition) {
    call_routine(u.rdram, u.ctx, func_8005C0C0, u.unit);
    call_routine(u.rdram, u.ctx, func_8005C220, u.unit);
    call_routine(u.rdram, u.ctx, func_8001625C, u.unit, u.record);
    commit_ground(u, definition);
    land(u);
    carry_weapon(u);
    burn(u);
}

}  // namespace

// Update slot of units: a0 unit object, a1 address of the walker's result word (2 when a
// computer unit in state 28 leaves play; otherwise left as it is). No result.
extern "C" void func_800548CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, update_frame::size);
    Update u{rdram, ctx, frame, unit, anim_record_of(rdram, unit), result_word};

    uint32_t model = model_definition(u.rdram, u.ctx, u.unit);
    call_routine(rdram, ctx, func_800598E0, unit);
    take_clock(u);
    advance_clip_time(u);
    copy_within_console(rdram, u.record + anim_record::start_position, position(u), 12);
    fall(u, model);
    check_death(u);
    react_to_hit(u);

    model = model_definition(u.rdram, u.ctx, u.unit);
    pose(u, model);
    follow_root_motion(u, model);
    uint32_t heading = moving_heading(u);
    call_routine(rdram, ctx, func_80053EC0, unit);
    move_forward(u, model, heading);
    keep_root_motion(u);
    end_clip(u, model);
    refresh_float_heading(u);
    uint32_t definition = run_behaviour(u);

    if (state_of(u) == removed_state) {
        if (!players_unit(u)) {
            remove_unit(u);
            return;  // the next update's clock is never needed
        }
        reenter_play(u);
    }
    if (has_flag(u, unit_object::on_maps)) {
        move_in_world(u, definition);
    }
    copy_within_console(rdram, unit + unit_object::previous_clock, unit + unit_object::clock, 4);
}
