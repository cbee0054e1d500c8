// The edges of a unit's life: the alert that a noise gives every unit of another side within a
// radius, the dying routine that silences and drops the weapon of a unit until it lies dead,
// the body timer that finally asks for the body's removal, and the menu hook that runs a
// pending level command.
#include <cstdint>
#include <optional>

#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/trigger_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
namespace groups = generated::groups;

namespace {

// Floats of the game's data.
constexpr uint32_t dropped_scale = 0x80099ECC;       // handed to the object creator
constexpr uint32_t dropped_half_width = 0x80099ED0;  // of the dropped object's box
constexpr uint32_t dropped_height = 0x80099ED4;

// Word: the level command record waiting to be run, or 0. The game's code never writes it.
constexpr uint32_t pending_level_command = 0x800AF524;

constexpr uint32_t notice_pending = 0x2000;  // link flag: a noise was reported
constexpr uint32_t dead_state = 27;
constexpr uint32_t removal_state = 28;  // the unit update then removes the unit
constexpr uint32_t sound_fade = 50;
constexpr uint32_t body_time_alone = 8000;        // ticks a body lies with one player
constexpr uint32_t body_time_with_others = 2000;  // with two to four
constexpr uint32_t body_timer_routine = 0x800584E4;

// The WeaponDescriptor's word naming the type of the object a dead holder drops, 0 = none.
constexpr uint32_t descriptor_dropped_object = 0x18;

// The object a dead unit drops (a pickup): its unit-style model, its team word and its box.
namespace dropped_object {
constexpr uint32_t model = 0x20;
constexpr uint32_t team = 0x24;
constexpr uint32_t box = 0x44;  // minimum x, y, z, then maximum x, y, z
constexpr uint32_t box_maximum = box + 12;
}  // namespace dropped_object

// The alert's frame: the distance's second point, y and z, as stack words.
constexpr uint32_t alert_frame_size = call_frame_size(2);
// The dying routine's frame: the object creator's heading and scale.
constexpr uint32_t drop_frame_size = call_frame_size(2);

// Whether a noise of team word `team` alerts `unit`: an active unit whose team word and side
// byte both differ from it.
bool alerted_by(const uint8_t* rdram, uint32_t unit, uint32_t team) {
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::on_maps) != 0 &&
           team != load_u32(rdram, unit + unit_object::colour_index) &&
           team != load_u8(rdram, unit + unit_object::side);
}

// Stops the held weapon's looping sound, if it has one.
void silence_weapon(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon == 0) {
        return;
    }
    uint32_t handle = load_u32(rdram, weapon + groups::weapon_object::loop_sound);
    if (handle != 0) {
        call_routine(rdram, ctx, func_8007D444, handle, sound_fade);
        store_u32(rdram, weapon + groups::weapon_object::loop_sound, 0);
    }
}

// The dead unit's weapon, when its descriptor names an object to drop and the unit still holds
// the weapon object: the unit rests on the ground, the object is created at its feet with the
// weapon's model and the unit's team word, and the unit no longer carries the weapon type.
void drop_weapon(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t anim) {
    uint32_t type = load_u32(rdram, unit + unit_object::weapon_type);
    if (type == 0) {
        return;
    }
    uint32_t descriptor = groups::weapon_descriptor_of(rdram, type);
    uint32_t drop = load_u32(rdram, descriptor + descriptor_dropped_object);
    if (drop == 0 || load_u32(rdram, unit + unit_object::weapon_object) == 0) {
        return;
    }
    float ground = load_f32(rdram, anim + anim_record::ground_height);
    store_f32(rdram, unit + unit_object::y, ground);
    if (std::optional<uint32_t> link = link_record_of(rdram, unit)) {
        store_f32(rdram, *link + link_record::ground_height, ground);
    }
    uint32_t object;
    {
        StackFrame frame(rdram, ctx, drop_frame_size);
        object = frame.call(func_8004ECE8, drop, 0u, 0u, unit + unit_object::position,
                            static_cast<uint32_t>(load_u16(rdram, unit + unit_object::heading)),
                            load_f32(rdram, dropped_scale));
    }
    // The game's code fills the object's fields without looking at the creator's result, which
    // is 0 when the object pool is full; here nothing is written then, and the unit still lets
    // go of the weapon type.
    if (object != 0) {
        store_u32(rdram, object + dropped_object::model,
                  load_u32(rdram, descriptor + groups::weapon_descriptor::model));
        store_u32(rdram, object + dropped_object::team, load_u32(rdram, unit + unit_object::colour_index));
        Vector3 p = load_vector(rdram, unit + unit_object::position);
        float w = load_f32(rdram, dropped_half_width);
        float h = load_f32(rdram, dropped_height);
        store_vector(rdram, object + dropped_object::box, Vector3{p.x - w, p.y, p.z - w});
        store_vector(rdram, object + dropped_object::box_maximum, Vector3{p.x + w, p.y + h, p.z + w});
    }
    store_u32(rdram, unit + unit_object::weapon_type, 0);
}

}  // namespace

// Alert: a0 radius (low 16 bits), a1..a3 the noise's point x, y, z (float bits), sp+0x10 the
// source's team word. Every active unit of another team and side whose fast 3D distance from the
// point is at most the radius notices it: its link record's notice is (again) pending, with the
// timer restarted and the noticed point moved there. A unit without a link record is skipped.
extern "C" void func_80057950(uint8_t* rdram, recomp_context* ctx) {
    auto [radius_word, x, y, z, team] = read_arguments<uint32_t, float, float, float, uint32_t>(rdram, ctx);
    float radius = static_cast<float>(radius_word & 0xFFFF);
    StackFrame frame(rdram, ctx, alert_frame_size);
    for (int32_t i = 0; i < load_s32(rdram, active_unit_count); ++i) {
        uint32_t unit = load_u32(rdram, active_unit_list + 4 * static_cast<uint32_t>(i));
        if (!alerted_by(rdram, unit, team)) {
            continue;
        }
        float distance = fast_distance(ctx, frame, Vector3{x, y, z}, load_vector(rdram, unit + unit_object::position));
        std::optional<uint32_t> link = link_record_of(rdram, unit);
        if (distance <= radius && link) {
            store_u32(rdram, *link + link_record::flags, load_u32(rdram, *link + link_record::flags) | notice_pending);
            store_u32(rdram, *link + link_record::notice_timer, 0);
            store_vector(rdram, *link + link_record::noticed_point, Vector3{x, y, z});
        }
    }
}

// Dying routine: a0 unit. Every call stops the held weapon's looping sound (fade 50). Until the
// unit's state is dead (27) v0 = 0; then the body timer takes over from the next frame (its
// count starting at 0), the weapon is dropped as an object once, and v0 = 1.
extern "C" void func_80058394(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t anim = call_routine(rdram, ctx, func_80059C6C, unit);
    silence_weapon(rdram, ctx, unit);
    if (load_u32(rdram, unit + unit_object::state) != dead_state) {
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, unit + unit_object::behaviour, body_timer_routine);
    store_u32(rdram, unit + unit_object::body_timer, 0);
    drop_weapon(rdram, ctx, unit, anim);
    set_result(ctx, 1);
}

// Body timer: a0 unit. Counts the clock ticks of each frame lying dead; past 8000 (2000 when two
// or more play) the unit's state becomes 28 for removal and v0 = 1, else v0 = 0. The host's
// persistent-remains hook, when it answers true, keeps the body: v0 = 0 at once.
extern "C" void func_800584E4(uint8_t* rdram, recomp_context* ctx) {
    bool (*keep_body)(uint8_t*, recomp_context*) = generated::frame_enhancement_hooks().keep_body;
    if (keep_body != nullptr && keep_body(rdram, ctx)) {
        return;  // the hook has set v0
    }
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t elapsed = load_u32(rdram, unit + unit_object::clock) - load_u32(rdram, unit + unit_object::previous_clock);
    uint32_t timer = load_u32(rdram, unit + unit_object::body_timer) + elapsed;
    store_u32(rdram, unit + unit_object::body_timer, timer);
    uint32_t limit = generated::system::players(rdram) >= 2 ? body_time_with_others : body_time_alone;
    if (timer > limit) {
        store_u32(rdram, unit + unit_object::state, removal_state);
        set_result(ctx, 1);
        return;
    }
    set_result(ctx, 0);
}

// Pending level command: no arguments. With a record in the pending word, the level command
// routine its first word selects runs through the function lookup (a0 the record, a1 1) and v0
// is its result; v0 = 0 without a record or for an entry of 0.
extern "C" void func_80058BC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t command = load_u32(rdram, pending_level_command);
    if (command == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t routine = load_u32(rdram, generated::triggers::action_routines + 4 * load_u32(rdram, command));
    if (routine == 0) {
        set_result(ctx, 0);
        return;
    }
    set_result(ctx, call_indirect(rdram, ctx, routine, command, 1u));
}
