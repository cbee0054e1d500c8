// The death and hit routines of the group units' types: a death routine marks its object dead
// and starts an expiry timer (state 3), which frees the wreck once more than 15000 clock ticks
// have gone by in that state; the host's persistent-remains hook may hold the timer at 9999 so
// the wreck stays. The hit routine damages a group unit by the class of the projectile that hit
// it.
#include "generated/enhancement_hooks.h"
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/sound_calls.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::load_vector;
using generated::system::play_sound_effect;

namespace {

// The expiry timers the three death routines install.
constexpr uint32_t first_expiry_timer = 0x80062490;
constexpr uint32_t second_expiry_timer = 0x800624B4;
constexpr uint32_t third_expiry_timer = 0x800624D8;

constexpr uint32_t expiring = 3;  // the state of a dead object
constexpr uint32_t dead_marker = 1;
constexpr uint32_t expiry_time = 15000;  // state time the wreck may reach and stay
constexpr uint32_t wreck_sound = 60;

// The projectile that hit: its class word, and its class record's damage halfword.
constexpr uint32_t hitting_class = 0x70;
constexpr uint32_t hitting_effect_point = 0x18;
constexpr uint32_t class_damage = 0x2A;
constexpr uint32_t halved_class = 15;
constexpr uint32_t last_class = 15;
// The effects spawned where a projectile of a damaging class hits: a burst, and a smaller one.
constexpr uint32_t burst_effect = 7;
constexpr uint32_t small_burst_effect = 6;
constexpr uint32_t no_effect = 0;

// The effect a hit of class c spawns before its damage; classes without an effect do nothing.
uint32_t hit_effect(uint32_t c) {
    switch (c) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            return burst_effect;
        case 8:
        case 12:
        case 13:
            return small_burst_effect;
        default:
            return no_effect;
    }
}

bool dead_already(const uint8_t* rdram, uint32_t object) {
    uint32_t dead = load_u32(rdram, object + kind_object::dead);
    return dead == 1 || dead == 2;
}

// The death routines: nothing for an object already dead (marker 1 or 2); otherwise the object
// is marked dead and enters the expiring state with `timer` as its routine.
void start_expiry(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t timer) {
    if (dead_already(rdram, object)) {
        return;
    }
    store_u32(rdram, object + kind_object::dead, dead_marker);
    call_routine(rdram, ctx, func_800605D4, object, expiring, timer);
}

// The expiry timers: the persistent-remains hook first (when it answers true it has held the
// state time and set v0 = 0); then the elapsed clock joins the state time, and v0 = 1 once it
// is above 15000 (taken unsigned, so a sum that wraps frees at once).
void advance_expiry(uint8_t* rdram, recomp_context* ctx) {
    if (auto* hold = generated::frame_enhancement_hooks().hold_wreck_counter; hold != nullptr && hold(rdram, ctx)) {
        return;
    }
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t elapsed =
        load_u32(rdram, object + kind_object::clock) - load_u32(rdram, object + kind_object::previous_clock);
    uint32_t time = load_u32(rdram, object + kind_object::state_time) + elapsed;
    store_u32(rdram, object + kind_object::state_time, time);
    set_result(ctx, time > expiry_time ? 1 : 0);
}

}  // namespace

// Death routine: object a0 dead, expiring with the first timer.
extern "C" void func_80062454(uint8_t* rdram, recomp_context* ctx) {
    start_expiry(rdram, ctx, argument(rdram, ctx, 0), first_expiry_timer);
}

// The three expiry timers: a0 = object; v0 = 1 when it is to be freed.
extern "C" void func_80062490(uint8_t* rdram, recomp_context* ctx) {
    advance_expiry(rdram, ctx);
}

extern "C" void func_800624B4(uint8_t* rdram, recomp_context* ctx) {
    advance_expiry(rdram, ctx);
}

extern "C" void func_800624D8(uint8_t* rdram, recomp_context* ctx) {
    advance_expiry(rdram, ctx);
}

// Death routine with a sound: object a0 plays sound 60 where it is, then dies as the first,
// expiring with the second timer. An object already dead plays nothing.
extern "C" void func_800624FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (dead_already(rdram, object)) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame, {.sound = wreck_sound, .position = load_vector(rdram, object + kind_object::position)});
    start_expiry(rdram, ctx, object, second_expiry_timer);
}

// Death routine: object a0 dead, expiring with the third timer.
extern "C" void func_8006258C(uint8_t* rdram, recomp_context* ctx) {
    start_expiry(rdram, ctx, argument(rdram, ctx, 0), third_expiry_timer);
}

// Hit: a0 = the group unit hit, a1 = the hitting projectile, a2 = a word handed to the effect.
// A unit at 0 hit points or less, or a class (a1 +0x70) outside 1..15, is left alone. Classes
// 1-5, 8, 12 and 13 spawn their effect at the projectile and do their class's damage; class 15
// does half its damage (toward 0) and requests the wreck (flag 0x2000) when that leaves exactly 0
// hit points; the other classes do nothing.
extern "C" void func_800625C8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t hitting = argument(rdram, ctx, 1);
    uint32_t effect_word = argument(rdram, ctx, 2);
    uint32_t c = load_u32(rdram, hitting + hitting_class);
    if (load_s16(rdram, unit + kind_object::hit_points) <= 0 || c < 1 || c > last_class) {
        return;
    }
    int16_t damage = load_s16(rdram, load_u32(rdram, projectile_classes + 4 * c) + class_damage);
    if (c == halved_class) {
        call_routine(rdram, ctx, func_80068858, unit, static_cast<uint32_t>(damage / 2));
        if (load_s16(rdram, unit + kind_object::hit_points) == 0) {
            store_u32(rdram, unit + kind_object::flags,
                      load_u32(rdram, unit + kind_object::flags) | kind_object::wreck_request);
        }
        return;
    }
    uint32_t effect = hit_effect(c);
    if (effect == no_effect) {
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the effect's float and type
    frame.call(func_80020D70, hitting + hitting_effect_point, 0u, 0.0f, effect_word, 0.0f, effect);
    call_routine(rdram, ctx, func_80068858, unit, static_cast<uint32_t>(damage));
}
