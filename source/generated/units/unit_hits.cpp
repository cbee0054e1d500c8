// A unit's reactions to being hit and to dying. The hit reaction plays the animation the current
// animation's definition names and puts the held weapon's trigger back to idle. The death picks a
// death animation by how the unit died (burning, sinking), what it was doing (its state) and
// where the blow came from (the quadrant of the last hit's direction, for some kinds of damage),
// and hands the unit to the dying behaviour routine.
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::system::play_sound_effect;
namespace weapon_object = generated::groups::weapon_object;

namespace {

// The behaviour routine of a dying unit, until it lies dead.
constexpr uint32_t dying_routine = 0x80058394;

constexpr uint32_t dying_state = 26;
constexpr uint32_t dead_state = 27;

// Burning (or about to) dies with animation 133 and sound 26; sinking with animation 125.
constexpr uint32_t burning_or_igniting = unit_object::burning | unit_object::ignite_request;
constexpr uint32_t burning_death = 133;
constexpr uint32_t burning_death_sound = 26;
constexpr uint32_t sinking_death = 125;

// A state that binds no death animation: the death only plays its sound.
constexpr uint32_t no_animation = 0;

// Kinds of damage (unit byte +0x74) whose death depends on the blow's quadrant with the first
// table row; every other kind takes the second.
constexpr uint32_t heavy_damage_kinds[] = {6, 7, 8, 13};
// Death animations by quadrant of the blow (0 = the quarter turn centred on the heading, then
// with increasing angle).
constexpr uint32_t heavy_damage_deaths[] = {129, 128, 130, 128};
constexpr uint32_t other_damage_deaths[] = {125, 127, 126, 127};
// Animation 129 (heavy damage from the front) plays a second death sound.
constexpr uint32_t front_quadrant = 0;
constexpr uint32_t eighth_turn = 0x2000;
constexpr uint32_t half_turn = 0x8000;

bool heavy_damage(uint32_t kind) {
    for (uint32_t heavy : heavy_damage_kinds) {
        if (kind == heavy) {
            return true;
        }
    }
    return false;
}

void play_death_sound(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    call_routine(rdram, ctx, func_8005BD58, unit);
}

// The death animation of a unit in `state` that neither burns nor sinks (no_animation for state
// 28). States are compared unsigned, so negative ones count as 30 and above.
uint32_t death_animation(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t state) {
    uint32_t direction = load_u16(rdram, unit + unit_object::hit_direction);
    switch (state) {
        case 0:
            return 125;
        case 1:
        case 2:
        case 3:
        case 4:
            return 127;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 18: {
            uint32_t quadrant = ((direction + eighth_turn) & 0xFFFF) >> 14;
            if (!heavy_damage(load_u8(rdram, unit + unit_object::damage_kind))) {
                return other_damage_deaths[quadrant];
            }
            if (quadrant == front_quadrant) {
                play_death_sound(rdram, ctx, unit);
            }
            return heavy_damage_deaths[quadrant];
        }
        case 15:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
            return 124;
        case 16:
        case 17:
        case 25:
        case 29:
            return direction >= half_turn ? 122 : 123;
        case 28:
            return no_animation;
        default:
            return 127;
    }
}

}  // namespace

// Hit reaction: a0 unit object. The current animation's hit reaction (if any) is set, and the
// held weapon's trigger goes back to idle, so a hit unit stops firing.
extern "C" void func_8005988C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t definition = call_routine(rdram, ctx, func_80059C94, unit);
    uint32_t reaction = load_u32(rdram, definition + anim_def::hit_reaction);
    if (reaction != 0) {
        call_routine(rdram, ctx, func_80056960, unit, reaction);
    }
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon != 0) {
        store_u32(rdram, weapon + weapon_object::flags,
                  load_u32(rdram, weapon + weapon_object::flags) & ~weapon_object::trigger_mask);
    }
}

// Death: a0 unit object. Nothing for a unit already dying or dead (states 26, 27). A burning
// unit dies with animation 133 and sound 26; a sinking one with animation 125, keeping its
// vertical speed; any other plays a death sound and the animation of its state and the blow.
// The dying routine becomes its behaviour routine.
extern "C" void func_8005960C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t state = load_u32(rdram, unit + unit_object::state);
    if (state == dying_state || state == dead_state) {
        return;
    }
    if ((load_u32(rdram, unit + unit_object::flags) & burning_or_igniting) != 0) {
        call_routine(rdram, ctx, func_80056C58, unit, burning_death, dying_routine);
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = burning_death_sound, .position = load_vector(rdram, unit + unit_object::position)});
        return;
    }
    if ((load_u32(rdram, anim_record_of(rdram, unit) + anim_record::flags) & anim_record::camera_stays) != 0) {
        uint32_t speed = load_u32(rdram, unit + unit_object::vertical_speed);
        call_routine(rdram, ctx, func_80056C58, unit, sinking_death, dying_routine);
        store_u32(rdram, unit + unit_object::vertical_speed, speed);
        play_death_sound(rdram, ctx, unit);
        return;
    }
    play_death_sound(rdram, ctx, unit);
    uint32_t animation = death_animation(rdram, ctx, unit, state);
    if (animation != no_animation) {
        call_routine(rdram, ctx, func_80056C58, unit, animation, dying_routine);
    }
}
