// The fire routines a weapon type names (reached only through weapon_fire_routines) and the
// raise and hold poses. A fire routine reads the trigger state the owner's control code wrote,
// the owner's posture and unit state, and decides whether to shoot, to raise or hold the weapon,
// to charge, or to keep or stop the firing loop: single-shot, semi-automatic, automatic,
// emitter, charged lob, charged throw, thrust and the disarm tool differ here.
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/weapon_calls.h"
#include "math/distance_calls.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/ordnance_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/sound_calls.h"
#include "units/animation_calls.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::system::keep_looping_sound;
using generated::system::play_sound_effect;
using generated::units::set_animation;
namespace unit_object = generated::units::unit_object;
namespace player_control = generated::units::player_control;

namespace {

// Floats and doubles of the game's data.
constexpr uint32_t lob_charge = 0x8009AE18;          // float: the lob's power and its pitch rate
constexpr uint32_t throw_charge_low = 0x8009AE20;    // double: at or below it the charge is raised
constexpr uint32_t throw_charge_floor = 0x8009AE28;  // float
constexpr uint32_t throw_charge_high = 0x8009AE30;   // double: at or above it the charge is capped
constexpr uint32_t throw_charge_cap = 0x8009AE38;    // float
constexpr uint32_t hand_over_reach = 0x8009AE3C;     // float
constexpr uint32_t hand_over_height = 0x8009AE40;    // float
constexpr uint32_t disarm_range = 0x8009AE64;        // float
constexpr uint32_t charge_rate = 0x800B0C34;         // float

// Unit states that choose animations here.
namespace unit_state {
constexpr uint32_t standing = 5;
constexpr uint32_t state_8 = 8;
constexpr uint32_t state_9 = 9;
constexpr uint32_t state_10 = 10;
constexpr uint32_t state_11 = 11;
constexpr uint32_t state_12 = 12;
constexpr uint32_t state_17 = 17;
constexpr uint32_t state_22 = 22;
}  // namespace unit_state

// Action bits of the player's control record.
constexpr uint32_t fire_action = 0x10;
constexpr uint32_t aim_action = 0x40;

constexpr uint32_t owner_posture_raised = 0x04;
// The unit type whose computer-steered owners fire the spin-down weapon like a player.
constexpr uint32_t player_like_type = 5;
// The unit type the raise pose never counts as a guard.
constexpr uint32_t unguarded_type = 3;
// Command row of an animation during which a throw cannot start.
constexpr uint32_t no_throw_row = 13;

constexpr uint32_t lob_press_pitch = 14563;
constexpr uint32_t lob_pitch_low = 8192;
constexpr uint32_t lob_pitch_high = 16201;
constexpr uint32_t marker_pitch = 2730;  // the fire pitch the aim marker sees
constexpr uint32_t throw_pitch = 8192;
constexpr uint32_t throw_clip_time = 150;  // the owner's clip time after which the throw leaves
constexpr float thrust_reach = 7.0f;
constexpr uint32_t tool_magazine = 100;
constexpr uint32_t disarmed_projectile_class = 12;
constexpr uint32_t disarm_mark = 0x8;  // bit 3 of the projectile's flags

constexpr uint32_t spin_down_sound = 85;
constexpr uint32_t disarm_sound = 20;
constexpr uint32_t no_disarm_sound = 19;
constexpr uint32_t disarm_animation = 27;
constexpr uint32_t fade_frames = 15;

// The hand-over's frame: the point ahead of the weapon.
namespace hand_over_frame {
constexpr uint32_t point = 0x10;
constexpr uint32_t size = point + 16;
}  // namespace hand_over_frame

uint32_t descriptor_of(const uint8_t* rdram, uint32_t weapon) {
    return weapon_descriptor_of(rdram, load_u32(rdram, weapon + weapon_object::weapon_type));
}

uint32_t owner_of(const uint8_t* rdram, uint32_t weapon) {
    return load_u32(rdram, weapon + weapon_object::owner);
}

bool has_flags(const uint8_t* rdram, uint32_t weapon, uint32_t bits) {
    return (load_u32(rdram, weapon + weapon_object::flags) & bits) != 0;
}

void change_flags(uint8_t* rdram, uint32_t weapon, uint32_t cleared, uint32_t set) {
    uint32_t address = weapon + weapon_object::flags;
    store_u32(rdram, address, (load_u32(rdram, address) & ~cleared) | set);
}

bool is_raised(const uint8_t* rdram, uint32_t weapon) {
    return has_flags(rdram, weapon, weapon_object::raised);
}

bool player_steered(const uint8_t* rdram, uint32_t unit) {
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::player_steered) != 0;
}

// The PlayerControlRecord of a player-steered owner; 0 for a computer-controlled one.
uint32_t control_record_of(const uint8_t* rdram, uint32_t owner) {
    if (!player_steered(rdram, owner)) {
        return 0;
    }
    uint32_t index = (load_u32(rdram, owner + unit_object::flags) >> unit_object::player_index_shift) & 3;
    return load_u32(rdram, generated::objects::player_object(rdram, index) + generated::objects::player::input);
}

// The stick's y deflection as a fraction of its full scale (an integer, taken as a float).
float stick_fraction(const uint8_t* rdram, uint32_t control) {
    uint32_t full_scale = generated::frontend::pause_menu::stick_threshold;
    return load_f32(rdram, control + player_control::stick_y) / cvt_s_w(load_s32(rdram, full_scale));
}

uint32_t unit_state_of(const uint8_t* rdram, uint32_t owner) {
    return load_u32(rdram, owner + unit_object::state);
}

void copy_aim(uint8_t* rdram, uint32_t weapon) {
    store_u16(rdram, weapon + weapon_object::fire_yaw, load_u16(rdram, weapon + weapon_object::aim_yaw));
    store_u16(rdram, weapon + weapon_object::fire_pitch, load_u16(rdram, weapon + weapon_object::aim_pitch));
}

float class_speed(const uint8_t* rdram, uint32_t weapon) {
    uint32_t n = load_u32(rdram, descriptor_of(rdram, weapon) + weapon_descriptor::projectile_class);
    uint32_t record = load_u32(rdram, projectile_classes + 4 * n);
    return load_f32(rdram, record + generated::objects::ordnance_type::launch_speed);
}

// The shot; true when it fired (any nonzero v0).
bool shoot(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, float power) {
    return call_routine(rdram, ctx, func_8006BB44, weapon, power) != 0;
}

// Reloads an empty magazine; false (with the trigger state 0) when it stays empty.
bool loaded_or_idle(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    if (load_u32(rdram, weapon + weapon_object::magazine) != 0) {
        return true;
    }
    reload_weapon(rdram, ctx, weapon);
    if (load_u32(rdram, weapon + weapon_object::magazine) != 0) {
        return true;
    }
    set_trigger_state(rdram, weapon, trigger::idle);
    return false;
}

bool trigger_down(uint32_t t) {
    return t == trigger::pressed || t == trigger::held;
}

bool moving_state(uint32_t state) {
    return state == unit_state::standing || (state >= unit_state::state_8 && state <= unit_state::state_12);
}

// The raise pose's animation for an owner in `state`, 0 when the state keeps its animation.
uint32_t raise_animation(uint32_t state, uint32_t handling, bool guard) {
    bool guard_class = handling == 4 && guard;
    switch (state) {
        case unit_state::standing:
            return guard_class ? 84 : (handling == 1 || handling == 4) ? 12 : 14;
        case unit_state::state_8:
            return guard_class ? 84 : 53;
        case unit_state::state_9:
            return guard_class ? 80 : 71;
        case unit_state::state_12:
            return guard_class ? 84 : 54;
        case unit_state::state_17:
            return (handling == 1 || handling == 4) ? 88 : 90;
        case unit_state::state_22:
            return handling == 4 ? 121 : 108;
        default:
            return 0;
    }
}

// The hold pose's animation for an owner in `state`, 0 when the state keeps its animation.
uint32_t hold_animation(uint32_t state, uint32_t handling) {
    switch (state) {
        case unit_state::standing:
            return handling == 1 ? 13 : 6;
        case unit_state::state_8:
            return 51;
        case unit_state::state_9:
            return 70;
        case unit_state::state_12:
            return 52;
        case unit_state::state_17:
            return handling == 1 ? 89 : 85;
        case unit_state::state_22:
            return 109;
        default:
            return 0;
    }
}

// The lob in unit state 17 while the trigger is held: cancel, aim or keep; then the charge, and
// the pitch steered by the stick and kept within 8192..16201.
void hold_lob(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, uint32_t owner, uint32_t control) {
    // The game reads the control record here without checking that the owner has one; a
    // computer-controlled owner has none, so it counts as no bits held or pressed and stick 0.
    uint32_t held = control != 0 ? load_u16(rdram, control + player_control::held) : 0;
    uint32_t pressed = control != 0 ? load_u16(rdram, control + player_control::pressed) : 0;
    if (is_raised(rdram, weapon)) {
        if ((held & fire_action) == 0 || ((held | pressed) & aim_action) != 0) {
            set_trigger_state(rdram, weapon, trigger::idle);
            set_animation(rdram, ctx, owner, 85);
        } else {
            set_animation(rdram, ctx, owner, 94);
        }
    } else if (((pressed | held) & aim_action) == 0) {
        set_animation(rdram, ctx, owner, 134);
    }
    float charge = load_f32(rdram, lob_charge);
    store_f32(rdram, weapon + weapon_object::charge, charge);
    uint32_t pitch_address = weapon + weapon_object::fire_pitch;
    if (control != 0) {
        float pitch = static_cast<float>(load_u16(rdram, pitch_address)) - stick_fraction(rdram, control) * charge;
        store_u16(rdram, pitch_address, static_cast<uint16_t>(trunc_w_s(pitch)));
    }
    uint32_t pitch = load_u16(rdram, pitch_address);
    if (pitch >= lob_pitch_high) {
        store_u16(rdram, pitch_address, lob_pitch_high);
    } else if (pitch <= lob_pitch_low) {
        store_u16(rdram, pitch_address, lob_pitch_low);
    }
}

// The throw's charge while the trigger is held: raised by the stick, then kept away from the
// two limits.
void charge_throw(uint8_t* rdram, uint32_t weapon, uint32_t control) {
    uint32_t charge_address = weapon + weapon_object::charge;
    if (control != 0) {
        float step = stick_fraction(rdram, control) * load_f32(rdram, charge_rate);
        store_f32(rdram, charge_address, load_f32(rdram, charge_address) + step);
    }
    if (load_f64(rdram, throw_charge_low) >= load_f32(rdram, charge_address)) {
        store_u32(rdram, charge_address, load_u32(rdram, throw_charge_floor));
    }
    if (load_f64(rdram, throw_charge_high) <= load_f32(rdram, charge_address)) {
        store_u32(rdram, charge_address, load_u32(rdram, throw_charge_cap));
    }
}

uint32_t by_throw_state(uint32_t state, uint32_t in_17, uint32_t in_22, uint32_t otherwise) {
    return state == unit_state::state_17 ? in_17 : state == unit_state::state_22 ? in_22 : otherwise;
}

// The fire routine of a computer-controlled owner of the spin-down weapon: animations by unit
// state, and in state 17 a shot whatever the posture. True when the shot was reached.
bool computer_spin_fire(uint8_t* rdram, recomp_context* ctx, uint32_t weapon, uint32_t owner) {
    uint32_t state = unit_state_of(rdram, owner);
    if (moving_state(state)) {
        set_animation(rdram, ctx, owner, 84);
    } else if (state == unit_state::state_17) {
        set_animation(rdram, ctx, owner, 93);
        shoot(rdram, ctx, weapon, class_speed(rdram, weapon));
        return true;
    } else if (state == unit_state::state_22) {
        set_animation(rdram, ctx, owner, 121);
    }
    return false;
}

}  // namespace

// The hand-over target of func_8006DCB0: does nothing.
extern "C" void func_80065978(uint8_t*, recomp_context*) {}

// Raise pose: a0 = weapon object. Clears "shot fired" and "reloaded" and gives the owner the
// aiming animation of its unit state and the weapon's handling class; a guard (an owner of a
// type other than 3 that no player steers) with handling class 4 gets the guard's animations.
extern "C" void func_8006CBB0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    change_flags(rdram, weapon, weapon_object::shot_fired | weapon_object::reloaded, 0);
    uint32_t owner = owner_of(rdram, weapon);
    uint32_t handling = load_u32(rdram, descriptor_of(rdram, weapon) + weapon_descriptor::handling_class);
    bool guard = load_u32(rdram, owner + unit_object::type) != unguarded_type && !player_steered(rdram, owner);
    uint32_t animation = raise_animation(unit_state_of(rdram, owner), handling, guard);
    if (animation != 0) {
        set_animation(rdram, ctx, owner, animation);
    }
}

// Hold pose: a0 = weapon object. Only while the owner's posture has the weapon raised (0x04):
// clears "shot fired" and "reloaded" and gives the owner the holding animation of its state.
extern "C" void func_8006CE38(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t owner = owner_of(rdram, weapon);
    if ((load_u8(rdram, owner + unit_object::posture) & owner_posture_raised) == 0) {
        return;
    }
    change_flags(rdram, weapon, weapon_object::shot_fired | weapon_object::reloaded, 0);
    uint32_t handling = load_u32(rdram, descriptor_of(rdram, weapon) + weapon_descriptor::handling_class);
    uint32_t animation = hold_animation(unit_state_of(rdram, owner), handling);
    if (animation != 0) {
        set_animation(rdram, ctx, owner, animation);
    }
}

// Single shot: a0 = weapon object. A press is consumed (trigger state 2) by one shot.
extern "C" void func_8006CF2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    copy_aim(rdram, weapon);
    if (trigger_state(rdram, weapon) == trigger::pressed) {
        set_trigger_state(rdram, weapon, trigger::held);
        shoot(rdram, ctx, weapon, class_speed(rdram, weapon));
    }
}

// Semi-automatic: a0 = weapon object. A press fires once when the weapon is raised and raises it
// otherwise (unless the posture is steady); holding the trigger only raises.
extern "C" void func_8006CFBC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    copy_aim(rdram, weapon);
    uint32_t t = trigger_state(rdram, weapon);
    if (t == trigger::pressed) {
        if (is_raised(rdram, weapon)) {
            set_trigger_state(rdram, weapon, trigger::held);
            if (shoot(rdram, ctx, weapon, class_speed(rdram, weapon))) {
                set_trigger_state(rdram, weapon, trigger::idle);
            }
        } else if (!has_flags(rdram, weapon, weapon_object::steady)) {
            raise_weapon(rdram, ctx, weapon);
        }
    } else if (t == trigger::held && !has_flags(rdram, weapon, weapon_object::steady | weapon_object::raised)) {
        raise_weapon(rdram, ctx, weapon);
    }
}

// Semi-automatic with the aim copied first: a0 = weapon object.
extern "C" void func_8006D0AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    copy_aim(rdram, weapon);
    call_routine(rdram, ctx, func_8006CFBC, weapon);
}

// Automatic: a0 = weapon object. While the trigger is down a raised weapon fires every time the
// gate lets it, an unraised one is raised; without the trigger the state becomes 3. The firing
// loop dies unless this call reached the shot.
extern "C" void func_8006D0D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    copy_aim(rdram, weapon);
    bool reached_shot = false;
    if (trigger_down(trigger_state(rdram, weapon))) {
        if (is_raised(rdram, weapon)) {
            reached_shot = true;
            if (shoot(rdram, ctx, weapon, class_speed(rdram, weapon))) {
                set_trigger_state(rdram, weapon, trigger::idle);
            }
        } else if (!has_flags(rdram, weapon, weapon_object::steady)) {
            raise_weapon(rdram, ctx, weapon);
        }
    } else {
        set_trigger_state(rdram, weapon, trigger::released);
    }
    if (!reached_shot) {
        keep_looping_sound(rdram, ctx, weapon + weapon_object::loop_sound, weapon + weapon_object::position, 0u, 0u);
    }
}

// Automatic with a spin-down: a0 = weapon object. A player's owner (or one of type 5) fires a
// raised weapon; a computer's owner is animated by its state and fires in state 17 whatever its
// posture. When nothing was fired, or the magazine is empty, a running loop stops and sound 85
// plays once.
extern "C" void func_8006D1D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    copy_aim(rdram, weapon);
    uint32_t owner = owner_of(rdram, weapon);
    bool stopped = true;
    uint32_t t = trigger_state(rdram, weapon);
    if (trigger_down(t)) {
        if (load_u32(rdram, owner + unit_object::type) == player_like_type || player_steered(rdram, owner)) {
            if (is_raised(rdram, weapon)) {
                shoot(rdram, ctx, weapon, class_speed(rdram, weapon));
                stopped = false;
            } else if (!has_flags(rdram, weapon, weapon_object::steady | weapon_object::raised)) {
                raise_weapon(rdram, ctx, weapon);
            }
        } else if (computer_spin_fire(rdram, ctx, weapon, owner)) {
            stopped = false;
        }
    }
    if (!trigger_down(t) && unit_state_of(rdram, owner) == unit_state::state_17) {
        set_animation(rdram, ctx, owner, 93);
    }
    if (load_u32(rdram, weapon + weapon_object::magazine) == 0) {
        stopped = true;
    }
    if (stopped && load_u32(rdram, weapon + weapon_object::loop_sound) != 0) {
        call_routine(rdram, ctx, func_80003E3C, weapon + weapon_object::loop_sound, 0u, 0u, 0u);
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = spin_down_sound, .position = load_vector(rdram, weapon + weapon_object::position)});
    }
}

// Charged lob: a0 = weapon object. Only the fire yaw follows the aim. A press sets the fire
// pitch to 14563; while held the owner aims (state 17: the stick steers the pitch within
// 8192..16201), and the release throws.
extern "C" void func_8006D398(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    store_u16(rdram, weapon + weapon_object::fire_yaw, load_u16(rdram, weapon + weapon_object::aim_yaw));
    uint32_t owner = owner_of(rdram, weapon);
    uint32_t control = control_record_of(rdram, owner);
    uint32_t t = trigger_state(rdram, weapon);
    if (t == trigger::pressed) {
        store_u16(rdram, weapon + weapon_object::fire_pitch, lob_press_pitch);
    }
    if (t == trigger::held) {
        uint32_t state = unit_state_of(rdram, owner);
        if (moving_state(state)) {
            set_animation(rdram, ctx, owner, 84);
        } else if (state == unit_state::state_17) {
            hold_lob(rdram, ctx, weapon, owner, control);
        } else if (state == unit_state::state_22) {
            set_animation(rdram, ctx, owner, 121);
        }
    }
    if (t == trigger::released) {
        set_animation(rdram, ctx, owner, 95);
        shoot(rdram, ctx, weapon, class_speed(rdram, weapon));
    }
}

// Emitter weapon: a0 = weapon object. While the trigger is down a raised weapon feeds the
// stream; the release lets the stream fade. The loop dies unless this call fired.
extern "C" void func_8006D608(uint8_t* rdram, recomp_context* ctx) {
    namespace stream = generated::objects::stream;
    uint32_t weapon = argument(rdram, ctx, 0);
    copy_aim(rdram, weapon);
    bool fired = false;
    uint32_t t = trigger_state(rdram, weapon);
    if (trigger_down(t)) {
        if (is_raised(rdram, weapon)) {
            fired = shoot(rdram, ctx, weapon, class_speed(rdram, weapon));
        } else if (!has_flags(rdram, weapon, weapon_object::steady | weapon_object::raised)) {
            raise_weapon(rdram, ctx, weapon);
        }
    }
    if (t == trigger::released) {
        uint32_t head = load_u32(rdram, weapon + weapon_object::emitter);
        uint32_t record = head != 0 ? load_u32(rdram, head + generated::objects::ordnance::stream_record) : 0;
        if (record != 0) {
            store_u32(rdram, record + stream::flags,
                      load_u32(rdram, record + stream::flags) | generated::objects::stream_flag::fading);
        }
        keep_looping_sound(rdram, ctx, weapon + weapon_object::loop_sound, weapon + weapon_object::position, 0u, 0u);
    }
    uint32_t flags = load_u32(rdram, weapon + weapon_object::flags);
    if ((flags & weapon_object::shot_fired) != 0 && (flags & weapon_object::reloaded) == 0) {
        change_flags(rdram, weapon, weapon_object::shot_fired | weapon_object::reloaded, 0);
    }
    if (!fired) {
        keep_looping_sound(rdram, ctx, weapon + weapon_object::loop_sound, weapon + weapon_object::position, 0u, 0u);
    }
}

// Automatic with the fire pitch left at 2730 for the aim marker: a0 = weapon object.
extern "C" void func_8006D740(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_8006D0D4, weapon);
    store_u16(rdram, weapon + weapon_object::fire_pitch, marker_pitch);
}

// Charged throw: a0 = weapon object. A press starts the wind-up (charge = the class speed), the
// stick charges while held, the release starts the throw animation and marks the throw pending;
// the throw leaves on the first call after the owner's clip time passes 150.
extern "C" void func_8006D76C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t owner = owner_of(rdram, weapon);
    uint32_t record = generated::units::anim_record_of(rdram, owner);
    if (!loaded_or_idle(rdram, ctx, weapon)) {
        return;
    }
    store_u16(rdram, weapon + weapon_object::fire_pitch, throw_pitch);
    store_u16(rdram, weapon + weapon_object::fire_yaw, load_u16(rdram, owner + unit_object::heading));
    uint32_t control = control_record_of(rdram, owner);
    if (has_flags(rdram, weapon, weapon_object::throw_pending)) {
        if (load_u32(rdram, record + generated::units::anim_record::clip_time) > throw_clip_time) {
            shoot(rdram, ctx, weapon, load_f32(rdram, weapon + weapon_object::charge));
            change_flags(rdram, weapon, weapon_object::throw_pending, 0);
        }
        return;
    }
    uint32_t state = unit_state_of(rdram, owner);
    uint32_t t = trigger_state(rdram, weapon);
    if (t == trigger::pressed) {
        namespace units = generated::units;
        uint32_t definition =
            load_u32(rdram, units::anim_def_table + 4 * load_u32(rdram, owner + unit_object::animation));
        if (load_u32(rdram, definition + units::anim_def::command_row) == no_throw_row) {
            return;
        }
        store_f32(rdram, weapon + weapon_object::charge, class_speed(rdram, weapon));
        set_animation(rdram, ctx, owner, by_throw_state(state, 97, 118, 23));
    }
    if (t == trigger::held) {
        charge_throw(rdram, weapon, control);
    }
    if (t == trigger::released && (load_u8(rdram, owner + unit_object::posture) & owner_posture_raised) != 0) {
        set_animation(rdram, ctx, owner, by_throw_state(state, 99, 120, 25));
        set_trigger_state(rdram, weapon, trigger::released);
        change_flags(rdram, weapon, 0, weapon_object::throw_pending);
    }
}

// Thrust: a0 = weapon object. A press swings the owner (animation 96) and fires from 7.0 ahead
// of the owner along its heading; the weapon is put back where it was.
extern "C" void func_8006DA28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    if (!loaded_or_idle(rdram, ctx, weapon)) {
        return;
    }
    copy_aim(rdram, weapon);
    if (trigger_state(rdram, weapon) != trigger::pressed) {
        return;
    }
    uint32_t owner = owner_of(rdram, weapon);
    set_animation(rdram, ctx, owner, 96);
    set_trigger_state(rdram, weapon, trigger::held);
    uint32_t position = weapon + weapon_object::position;
    uint32_t saved[3];
    for (uint32_t k = 0; k < 3; ++k) {
        saved[k] = load_u32(rdram, position + 4 * k);
        store_u32(rdram, position + 4 * k, load_u32(rdram, owner + unit_object::position + 4 * k));
    }
    call_routine(rdram, ctx, func_80040600, position, thrust_reach,
                 static_cast<uint32_t>(load_u16(rdram, owner + unit_object::heading)));
    shoot(rdram, ctx, weapon, 0.0f);
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, position + 4 * k, saved[k]);
    }
}

// Tool with unlimited use: a0 = weapon object. The magazine never runs out (refilled to 100); a
// trigger down uses the tool, and a use that fired runs the disarm.
extern "C" void func_8006DB38(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    if (load_s32(rdram, weapon + weapon_object::magazine) <= 0) {
        store_u32(rdram, weapon + weapon_object::magazine, tool_magazine);
    }
    if (!trigger_down(trigger_state(rdram, weapon))) {
        return;
    }
    set_trigger_state(rdram, weapon, trigger::held);
    shoot(rdram, ctx, weapon, 0.0f);
    uint32_t flags = load_u32(rdram, weapon + weapon_object::flags);
    if ((flags & weapon_object::shot_fired) != 0 && (flags & weapon_object::reloaded) == 0) {
        call_routine(rdram, ctx, func_8006E2B8, weapon);
    }
}

// Automatic with a fade-out: a0 = weapon object. While the trigger is down it fires; otherwise a
// running sound fades over 15 frames and sound 85 plays once.
extern "C" void func_8006DBC8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    copy_aim(rdram, weapon);
    if (trigger_down(trigger_state(rdram, weapon))) {
        shoot(rdram, ctx, weapon, class_speed(rdram, weapon));
        return;
    }
    uint32_t handle = load_u32(rdram, weapon + weapon_object::loop_sound);
    if (handle != 0) {
        call_routine(rdram, ctx, func_8007D444, handle, fade_frames);
        store_u32(rdram, weapon + weapon_object::loop_sound, 0);
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = spin_down_sound, .position = load_vector(rdram, weapon + weapon_object::position)});
    }
}

// A fire routine without effect: a0 = weapon object. On a press it hands the weapon's position
// and a point ahead of it along the owner's heading to func_80065978, which does nothing. Unlike
// the other fire routines it does not copy the aim into the fire angles.
extern "C" void func_8006DCB0(uint8_t* rdram, recomp_context* ctx) {
    using generated::math::table_cosine;
    using generated::math::table_sine;
    uint32_t weapon = argument(rdram, ctx, 0);
    if (trigger_state(rdram, weapon) != trigger::pressed) {
        return;
    }
    uint32_t heading = load_u16(rdram, owner_of(rdram, weapon) + unit_object::heading);
    float reach = load_f32(rdram, hand_over_reach);
    uint32_t position = weapon + weapon_object::position;
    StackFrame frame(rdram, ctx, hand_over_frame::size);
    uint32_t point = frame.address(hand_over_frame::point);
    store_f32(rdram, point, load_f32(rdram, position) + table_sine(rdram, ctx, heading) * reach);
    store_f32(rdram, point + 4, load_f32(rdram, position + 4) + load_f32(rdram, hand_over_height));
    store_f32(rdram, point + 8, load_f32(rdram, position + 8) - table_cosine(rdram, ctx, heading) * reach);
    frame.call(func_80065978, position, point);
}

// A fire routine without effect: a0 = weapon object. (The game reads a constant vector, the
// weapon's position and the current view's record here and uses none of them.) It does not copy
// the aim into the fire angles.
extern "C" void func_8006DDEC(uint8_t*, recomp_context*) {}

// Disarm: a0 = weapon object. Every active projectile of class 12 still marked (bit 3 of its
// flags) within range of the weapon loses the mark; sound 20 and the owner's animation 27 follow
// when any did, sound 19 otherwise.
extern "C" void func_8006E2B8(uint8_t* rdram, recomp_context* ctx) {
    namespace objects = generated::objects;
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t position = weapon + weapon_object::position;
    bool hit = false;
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the distance call's two stack words
    for (int32_t index = load_s16(rdram, objects::active_list_a); index != objects::end_of_list;) {
        uint32_t object = objects::object_address(rdram, index);
        index = load_s16(rdram, object + objects::game_object::next);
        uint32_t flags = load_u32(rdram, object + objects::ordnance::flags);
        if (load_u32(rdram, object + objects::game_object::kind) != objects::ordnance_kind ||
            load_u32(rdram, object + objects::ordnance::type) != disarmed_projectile_class ||
            (flags & disarm_mark) == 0) {
            continue;
        }
        float distance = fast_distance(ctx, frame, load_vector(rdram, position),
                                       load_vector(rdram, object + objects::ordnance::position));
        if (load_f32(rdram, disarm_range) >= distance) {
            store_u32(rdram, object + objects::ordnance::flags, flags & ~disarm_mark);
            hit = true;
        }
    }
    if (hit) {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = disarm_sound, .position = load_vector(rdram, weapon + weapon_object::position)});
        set_animation(rdram, ctx, owner_of(rdram, weapon), disarm_animation);
    } else {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = no_disarm_sound, .position = load_vector(rdram, weapon + weapon_object::position)});
    }
}
