// The behaviour routines of the units: one routine per state of a computer-steered unit's state
// machine (sentries, the guard, path walkers, attackers, followers, patrols), each a value of
// unit_kind_params that a unit switches to by storing another address in its word +0x54, and
// the routine of a player's unit, which runs the player's command handler and auto-targeting.
//
// Most of them start with the same sight step: the nearest-enemy search, then the sight test of
// the found target in a quarter-turn cone within the unit type's sight range. Several answer a
// noise (link flag 0x2000, set by the alert) by turning toward the noticed point until the
// notice timer has counted 4000 ticks.
#include <cstdint>

#include "frontend/options_layout.h"
#include "frontend/pause_menu_layout.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/steering_calls.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/animation_calls.h"
#include "units/attack_distances.h"
#include "units/behaviour_link.h"
#include "units/unit_layout.h"

using namespace recomp;
namespace player_view = generated::world::player_view;
using namespace generated::units;
namespace groups = generated::groups;
namespace objects = generated::objects;

namespace {

// Doubles of the game's data: the 16-bit heading to the float heading.
constexpr uint32_t guard_heading_to_float = 0x80099E38;
constexpr uint32_t walker_heading_to_float = 0x80099E58;
constexpr uint32_t attacker_heading_to_float = 0x80099E68;
// Floats of the game's data: the bounds of frame_elapsed's conversion to an unsigned integer.
constexpr uint32_t pause_tick_bound = 0x80099E30;
constexpr uint32_t guard_tick_bound = 0x80099E40;
constexpr uint32_t engaging_walker_tick_bound = 0x80099E60;
constexpr uint32_t firing_walker_tick_bound = 0x80099E64;

constexpr uint32_t enemy_cone = 0x4000;   // a quarter turn: 45 degrees to each side
constexpr uint32_t player_cone = 0x2000;  // the auto-targeting of a player's unit
constexpr uint32_t sight_retest = 2000;   // ticks a sighting is trusted without a new test
constexpr uint32_t notice_length = 4000;  // ticks a noise holds the unit's attention
constexpr uint32_t largest_turn = 768;
constexpr uint32_t dead_state = 27;

constexpr uint32_t notice_pending = 0x2000;  // link flag: a noise was reported

// The sentry's pause: 2000 ticks and a random part below 3000.
constexpr uint32_t shortest_pause = 2000;
constexpr uint32_t pause_spread = 3000;

// Animations.
constexpr uint32_t stand_animation = 6;
constexpr uint32_t walk_animation = 47;
constexpr uint32_t aim_animation = 70;
constexpr uint32_t crouch_aim_animation = 84;
constexpr uint32_t crouch_animation = 102;
// The end of a pause by the unit's state: states 17 and 22 rise with their own animation.
constexpr uint32_t rise_in_state_17 = 101;
constexpr uint32_t rise_in_state_22 = 121;

// The guard, which an attacker that lost its target goes back to.
constexpr uint32_t guard_routine = 0x80057A7C;

// Rows of unit_kind_params the code names.
constexpr uint32_t engage_row = 4;       // what a unit switches to on seeing an enemy
constexpr uint32_t path_walker_row = 5;  // what a path walker returns to
constexpr uint32_t guard_engage_column = 1;

// The held weapon's trigger state (bits 22-23 of its flags word) set to 1.
constexpr uint32_t trigger_state_two = 0x00800000;
constexpr uint32_t trigger_state_one = 0x00400000;

uint32_t target_of(const uint8_t* rdram, uint32_t unit) {
    return load_u32(rdram, unit + unit_object::target_record + target_record::target);
}

// The sight test of the unit's current target: a0 unit, a1 its record, heading, cone, the unit
// type's sight range, the level's world collision array, the link record's blocked-by word.
bool target_in_sight(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t cone) {
    uint32_t type_record = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, unit + unit_object::type));
    uint32_t range = load_u16(rdram, type_record + unit_type::sight_range);
    uint32_t link = load_u32(rdram, unit + unit_object::link);
    StackFrame frame(rdram, ctx, call_frame_size(4));  // range, array, blocked-by word, interval
    return frame.call(func_800572CC, unit, unit + unit_object::target_record,
                      static_cast<uint32_t>(load_u16(rdram, unit + unit_object::heading)), cone, range,
                      load_u32(rdram, generated::system::world_cell_table), link + link_record::blocked_by,
                      sight_retest) != 0;
}

// The search for the nearest enemy; 0 for a dying or dead unit.
uint32_t search(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t lead) {
    return call_routine(rdram, ctx, func_80058538, unit, unit + unit_object::target_record, lead);
}

// The look step: the search (its result not checked), then the sight test of what it found.
bool look(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    search(rdram, ctx, unit, 1);
    return target_in_sight(rdram, ctx, unit, enemy_cone);
}

bool notice_is_pending(const uint8_t* rdram, uint32_t unit) {
    return (link_word(rdram, unit, link_record::flags) & notice_pending) != 0;
}

void set_notice(uint8_t* rdram, uint32_t unit, bool pending) {
    uint32_t flags = link_word(rdram, unit, link_record::flags) & ~notice_pending;
    set_link_word(rdram, unit, link_record::flags, flags | (pending ? notice_pending : 0));
}

// frame_elapsed as an unsigned integer, with the routine's own bound of the conversion.
uint32_t frame_ticks(const uint8_t* rdram, uint32_t bound) {
    return unsigned_truncation(load_f32(rdram, generated::system::elapsed_milliseconds), load_f32(rdram, bound));
}

// The notice step, for a unit whose notice is pending: stand, turn toward the noticed point,
// count the frame's ticks; once 4000 have passed the notice ends and its timer starts again.
void notice(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t tick_bound) {
    uint32_t link = *link_record_of(rdram, unit);
    call_routine(rdram, ctx, func_80056960, unit, stand_animation);
    call_routine(rdram, ctx, func_80059CD0, unit, link + link_record::noticed_point);
    uint32_t running = call_routine(rdram, ctx, func_80056C30, link + link_record::notice_timer,
                                    frame_ticks(rdram, tick_bound), notice_length);
    set_notice(rdram, unit, running != 0);
}

// Turns the unit toward its record's bearing by at most 768 and refreshes its float heading.
void turn_toward_bearing(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t heading_to_float) {
    uint32_t bearing = load_u16(rdram, unit + unit_object::target_record + target_record::bearing);
    uint32_t current = load_u16(rdram, unit + unit_object::heading);
    uint32_t heading = generated::groups::bounded_turn(rdram, ctx, current, bearing, largest_turn) & 0xFFFF;
    store_u16(rdram, unit + unit_object::heading, static_cast<uint16_t>(heading));
    store_f32(rdram, unit + unit_object::heading_float,
              static_cast<float>(static_cast<double>(heading) * load_f64(rdram, heading_to_float)));
}

uint32_t kind_routine(uint8_t* rdram, recomp_context* ctx, uint32_t row, uint32_t column) {
    return call_routine(rdram, ctx, func_80056E04, row, column);
}

void install(uint8_t* rdram, uint32_t unit, uint32_t routine) {
    store_u32(rdram, unit + unit_object::behaviour, routine);
}

// The mode-0 column of the unit's selectors.
uint32_t mode_0_column(const uint8_t* rdram, uint32_t unit) {
    return selectors::field(link_word(rdram, unit, link_record::routine_bits), selectors::mode_0_column);
}

// An enemy was seen: the notice ends, and the link record follows the target.
void follow_seen_target(uint8_t* rdram, uint32_t unit) {
    set_notice(rdram, unit, false);
    set_link_word(rdram, unit, link_record::target, target_of(rdram, unit));
}

void set_trigger_one(uint8_t* rdram, uint32_t weapon) {
    uint32_t flags = load_u32(rdram, weapon + groups::weapon_object::flags);
    store_u32(rdram, weapon + groups::weapon_object::flags, (flags & ~trigger_state_two) | trigger_state_one);
}

void fire_gate(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    call_routine(rdram, ctx, func_8006DD70, weapon, load_u32(rdram, generated::frontend::difficulty_setting));
}

// Fire: the held weapon's trigger state becomes 1 and the fire gate runs; nothing without one.
void fire(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon != 0) {
        set_trigger_one(rdram, weapon);
        fire_gate(rdram, ctx, weapon);
    }
}

bool target_dead(const uint8_t* rdram, uint32_t target) {
    return load_u32(rdram, target + unit_object::state) == dead_state;
}

// The attacker's step by the unit's state (the distance is its record's).
void attack_by_state(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t target) {
    float distance = load_f32(rdram, unit + unit_object::target_record + target_record::distance);
    auto animation = [&](uint32_t id) {
        set_animation(rdram, ctx, unit, id);
    };
    switch (load_u32(rdram, unit + unit_object::state)) {
        case 5:
            if (distance > load_f32(rdram, attack_approach_in_state_5)) {
                animation(walk_animation);
            } else if (!target_dead(rdram, target)) {
                fire(rdram, ctx, unit);
            }
            break;
        case 8:
            if (distance <= load_f32(rdram, attack_close_in_state_8)) {
                animation(stand_animation);
            } else if (distance >= load_f32(rdram, attack_far_in_state_8)) {
                animation(aim_animation);
            } else {
                // The trigger is set only for a living target, but the fire gate runs either way (it
                // ignores a missing weapon).
                uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
                if (!target_dead(rdram, target) && weapon != 0) {
                    set_trigger_one(rdram, weapon);
                }
                fire_gate(rdram, ctx, weapon);
            }
            break;
        case 9:
            if (distance <= load_f32(rdram, attack_close_in_state_9)) {
                animation(stand_animation);
            } else if (distance <= load_f32(rdram, attack_fire_range_in_state_9) && !target_dead(rdram, target)) {
                fire(rdram, ctx, unit);
            }
            break;
        case 17:
        case 22:
            fire(rdram, ctx, unit);
            break;
        default:
            break;
    }
}

// Aims at the object the link record follows and approaches it.
uint32_t approach_followed(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t lead) {
    call_routine(rdram, ctx, func_800589D4, unit, link_word(rdram, unit, link_record::target),
                 unit + unit_object::target_record, lead);
    return call_routine(rdram, ctx, func_8005947C, unit);
}

// The command handler of a player's unit, or the free movement while the player object's bit
// 22 is set. The handler is suspended while the record the menu's page table selects is open.
void run_player_command(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t player) {
    uint32_t control = load_u32(rdram, player + objects::player::input);
    if ((load_u32(rdram, player + objects::player::options) & objects::player_option::free_move) != 0) {
        call_routine(rdram, ctx, func_80053A34, control, unit);
        return;
    }
    namespace menu = generated::frontend::pause_menu;
    uint32_t page = load_u32(rdram, menu::page_table + 4 * load_u32(rdram, menu::current_page));
    if (load_u32(rdram, page + menu::menu_record::open) != 0) {
        return;
    }
    uint32_t definition = load_u32(rdram, anim_def_table + 4 * load_u32(rdram, unit + unit_object::animation));
    uint32_t row = load_u32(rdram, definition + anim_def::command_row);
    uint32_t column = load_u32(rdram, control + player_control::action);
    uint32_t handler = load_u32(rdram, unit_command_table + unit_command_row_size * row + 4 * column);
    call_indirect(rdram, ctx, handler, control, unit);
}

}  // namespace

// Sentry body: a0 unit. v0 = 0 for a dying or dead unit; with its target in sight, the turn and
// fire step's result; otherwise 0, after a turn toward a noticed point (no animation change and
// no notice timer here).
extern "C" void func_800576F4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (search(rdram, ctx, unit, 1) == 0) {
        set_result(ctx, 0);
        return;
    }
    if (target_in_sight(rdram, ctx, unit, enemy_cone)) {
        set_result(ctx, call_routine(rdram, ctx, func_80057614, unit));
        return;
    }
    if (notice_is_pending(rdram, unit)) {
        call_routine(rdram, ctx, func_80059CD0, unit, *link_record_of(rdram, unit) + link_record::noticed_point);
    }
    set_result(ctx, 0);
}

// Sentry with pauses: a0 unit. A hit request (unit flag bit 27) with no pause running starts a
// pause of 2000 + rand(3000) ticks in the link record's countdown and a crouch by state (v0 = 1);
// otherwise, pausing or not, the sentry body runs. A countdown that passes below 0 ends the pause
// with the state's rise animation; one that ends exactly at 0 plays none.
extern "C" void func_800577C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t countdown = link_word(rdram, unit, link_record::countdown);
    if (countdown != 0) {
        countdown -= frame_ticks(rdram, pause_tick_bound);
        if (static_cast<int32_t>(countdown) < 0) {
            countdown = 0;
            uint32_t state = load_u32(rdram, unit + unit_object::state);
            if (state == 17) {
                call_routine(rdram, ctx, func_80056960, unit, rise_in_state_17);
            } else if (state == 22) {
                call_routine(rdram, ctx, func_80056960, unit, rise_in_state_22);
            }
        }
        set_link_word(rdram, unit, link_record::countdown, countdown);
    }
    if ((load_u32(rdram, unit + unit_object::flags) & unit_object::hit_request) == 0 ||
        link_word(rdram, unit, link_record::countdown) != 0) {
        call_routine(rdram, ctx, func_800576F4, unit);
        return;  // v0 is the body's
    }
    set_link_word(rdram, unit, link_record::countdown,
                  shortest_pause + call_routine(rdram, ctx, func_800417D4, pause_spread));
    switch (load_u32(rdram, unit + unit_object::state)) {
        case 17:
        case 25:
            call_routine(rdram, ctx, func_80056960, unit, crouch_animation);
            break;
        case 18:
        case 5:
            call_routine(rdram, ctx, func_80056960, unit, crouch_aim_animation);
            break;
        default:
            break;
    }
    set_result(ctx, 1);
}

// Sentry: a0 unit. The sentry body.
extern "C" void func_80057934(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, func_800576F4, unit);  // v0 is the body's
}

// Guard: a0 unit. On seeing an enemy it turns toward it, aims (animation 70) and switches to
// unit_kind_params[4][1] (v0 = 1); otherwise it answers a pending notice (v0 = 0). A dying or
// dead guard does neither.
extern "C" void func_80057A7C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (search(rdram, ctx, unit, 1) == 0) {
        set_result(ctx, 0);
        return;
    }
    if (target_in_sight(rdram, ctx, unit, enemy_cone)) {
        follow_seen_target(rdram, unit);
        turn_toward_bearing(rdram, ctx, unit, guard_heading_to_float);
        call_routine(rdram, ctx, func_80056960, unit, aim_animation);
        install(rdram, unit, kind_routine(rdram, ctx, engage_row, guard_engage_column));
        set_result(ctx, 1);
        return;
    }
    if (notice_is_pending(rdram, unit)) {
        notice(rdram, ctx, unit, guard_tick_bound);
    }
    set_result(ctx, 0);
}

// Path walker that engages: a0 unit. On seeing an enemy it turns toward it and switches to
// unit_kind_params[4][mode-0 column] (v0 = 1); with a notice pending it answers it (v0 = 1);
// otherwise it follows its path (v0 = 0).
extern "C" void func_80057D80(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (look(rdram, ctx, unit)) {
        follow_seen_target(rdram, unit);
        turn_toward_bearing(rdram, ctx, unit, walker_heading_to_float);
        install(rdram, unit, kind_routine(rdram, ctx, engage_row, mode_0_column(rdram, unit)));
        set_result(ctx, 1);
        return;
    }
    if (notice_is_pending(rdram, unit)) {
        notice(rdram, ctx, unit, engaging_walker_tick_bound);
        set_result(ctx, 1);
        return;
    }
    call_routine(rdram, ctx, func_80057C40, unit);
    set_result(ctx, 0);
}

// Path walker that fires on the move: a0 unit. On seeing an enemy, the turn and fire step (its
// v0); with a notice pending, the notice (v0 = 1); otherwise it installs
// unit_kind_params[5][mode-0 column] (every such frame) and follows its path (v0 = 0).
extern "C" void func_80057F50(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (look(rdram, ctx, unit)) {
        set_notice(rdram, unit, false);
        set_result(ctx, call_routine(rdram, ctx, func_80057614, unit));
        return;
    }
    if (notice_is_pending(rdram, unit)) {
        notice(rdram, ctx, unit, firing_walker_tick_bound);
        set_result(ctx, 1);
        return;
    }
    install(rdram, unit, kind_routine(rdram, ctx, path_walker_row, mode_0_column(rdram, unit)));
    call_routine(rdram, ctx, func_80057C40, unit);
    set_result(ctx, 0);
}

// Attack by stance: a0 unit. Without a target it stands and goes back to guarding
// (func_80057A7C), v0 = 0; with one it turns toward it by at most 768 and approaches, stands,
// aims or fires by its state and the target's distance, v0 = 1.
extern "C" void func_800581A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t target = target_of(rdram, unit);
    if (target == 0) {
        call_routine(rdram, ctx, func_80056960, unit, stand_animation);
        install(rdram, unit, guard_routine);
        set_result(ctx, 0);
        return;
    }
    turn_toward_bearing(rdram, ctx, unit, attacker_heading_to_float);
    attack_by_state(rdram, ctx, unit, target);
    set_result(ctx, 1);
}

// The routine of a player's unit: a0 unit. The player's command handler runs (through the
// function lookup, a0 the control record, a1 the unit); then, with auto-targeting on and the
// player not looking through the unit's own eyes, a target in sight in an eighth-turn cone is
// kept. Otherwise the unit's target word is cleared. v0 = 0.
extern "C" void func_80058C10(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    bool own_eyes = false;
    if ((flags & unit_object::player_steered) != 0) {
        uint32_t player = objects::player_object(rdram, (flags >> unit_object::player_index_shift) & 3);
        uint32_t camera = load_u32(rdram, player + objects::player::camera);
        own_eyes = load_u32(rdram, camera + player_view::mode) == player_view::first_person;
        run_player_command(rdram, ctx, unit, player);
    }
    if (load_u32(rdram, generated::system::auto_targeting) != 0 && !own_eyes) {
        search(rdram, ctx, unit, 0);
        if (target_in_sight(rdram, ctx, unit, player_cone)) {
            set_result(ctx, 0);
            return;
        }
    }
    store_u32(rdram, unit + unit_object::target_record + target_record::target, 0);
    set_result(ctx, 0);
}

// Remembered object: a0 link record. Its followed-object word becomes the object its reference
// (id +0x68, reference kind +0x6C) resolves to; v0 = 1 when it resolved.
extern "C" void func_80058DA4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t link = argument(rdram, ctx, 0);
    uint32_t object = call_routine(rdram, ctx, func_80049728, load_u32(rdram, link + link_record::reference),
                                   load_u32(rdram, link + link_record::reference_type));
    store_u32(rdram, link + link_record::target, object);
    set_result(ctx, object != 0 ? 1 : 0);
}

// Follower of a remembered object: a0 unit. When the object resolves, the unit aims at it
// without lead and approaches it (v0 the approach's); otherwise v0 = 0.
extern "C" void func_80058DDC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    std::optional<uint32_t> link = link_record_of(rdram, unit);
    if (!link || call_routine(rdram, ctx, func_80058DA4, *link) == 0) {
        set_result(ctx, 0);
        return;
    }
    set_result(ctx, approach_followed(rdram, ctx, unit, 0));
}

// Engage or follow: a0 unit. An enemy in sight is attacked; else a remembered object is aimed at
// (with lead) and approached; else the unit goes back to its mode-0 routine unless it runs it.
extern "C" void func_80058E28(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (look(rdram, ctx, unit)) {
        call_routine(rdram, ctx, func_800581A0, unit);
        return;
    }
    std::optional<uint32_t> link = link_record_of(rdram, unit);
    if (link && call_routine(rdram, ctx, func_80058DA4, *link) != 0) {
        approach_followed(rdram, ctx, unit, 1);
        return;
    }
    uint32_t bits = link_word(rdram, unit, link_record::routine_bits);
    uint32_t mode_0 = kind_routine(rdram, ctx, selectors::field(bits, selectors::mode_0_row),
                                   selectors::field(bits, selectors::mode_0_column));
    if (load_u32(rdram, unit + unit_object::behaviour) != mode_0) {
        call_routine(rdram, ctx, func_80056E28, unit, 0u);
    }
}

// Follower of the last target: a0 unit. A target in sight: the turn and fire step (its v0);
// otherwise, while the link record follows an object, the unit aims at it without lead and
// approaches it, v0 = 0.
extern "C" void func_80058F38(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (look(rdram, ctx, unit)) {
        set_result(ctx, call_routine(rdram, ctx, func_80057614, unit));
        return;
    }
    if (link_word(rdram, unit, link_record::target) != 0) {
        approach_followed(rdram, ctx, unit, 0);
    }
    set_result(ctx, 0);
}

// Patrol and engage: a0 unit. Seen: engage or follow (which looks again); else walk to the patrol
// point (the detour point during a detour). v0 the routine's it forwards to.
extern "C" void func_8005A0C0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, look(rdram, ctx, unit) ? func_80058E28 : func_80059F54, unit);
}

// Patrol and fire: a0 unit. Seen: the turn and fire step; else walk to the patrol or detour
// point. v0 the routine's it forwards to.
extern "C" void func_8005A174(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    call_routine(rdram, ctx, look(rdram, ctx, unit) ? func_80057614 : func_80059F54, unit);
}
