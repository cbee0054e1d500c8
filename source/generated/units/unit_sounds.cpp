// The units' sounds: the two sound events of a player unit's current animation (with the
// muzzle-flash shake of sounds 30 and 31), the death sound chosen at random, the class-8 test
// with its sound mapping, and the stop of a weapon's firing loop after a pause in its shots.
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "math/vector3.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::system::play_sound_effect;
namespace weapon_object = generated::groups::weapon_object;

namespace {

// The death sounds (game data): five words each, the sound in the low halfword; the first table
// for units of any class but 8, the second for class 8.
constexpr uint32_t death_sounds = 0x8009A150;
constexpr uint32_t class_8_death_sounds = 0x8009A164;
constexpr uint32_t death_sound_choices = 4;
// A class-8 death sound 76 plays 6 semitones higher.
constexpr uint32_t raised_death_sound = 76;
constexpr float raised_pitch = 6.0f;

// The class whose event sounds are mapped by func_8005BED0.
constexpr int32_t mapped_class = 8;

// Sounds of an animation's events that fire the muzzle flash (with flashes on), and what the
// flash adds: a view shake and sound 6.
constexpr uint32_t flash_sound_low = 30;
constexpr uint32_t flash_sound_high = 31;
constexpr uint32_t flash_shake_radius = 500;
constexpr float flash_shake_amplitude = 3.0f;
constexpr uint32_t flash_shake_duration = 200;
constexpr uint32_t flash_extra_sound = 6;
constexpr uint32_t flash_extra_volume = 100;

// One of the animation definition's two sound events: its key and sound bytes, the unit flag
// that notes it fired (cleared by every binding) and the volume of a flash sound.
struct SoundEvent {
    uint32_t key;
    uint32_t sound;
    uint32_t fired_flag;
    uint32_t flash_volume;
};
constexpr SoundEvent first_event{0x18, 0x19, 0x00000002, 64};
constexpr SoundEvent second_event{0x1A, 0x1B, 0x00000001, 96};

// Weapon types with a firing loop, and the pause after the last shot that ends it.
constexpr uint32_t loop_weapon_types[] = {2, 8, 16, 20};
constexpr uint32_t loop_pause = 1000;

bool is_mapped_class(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    return call_routine(rdram, ctx, func_8005BEA8, unit) == 0;
}

void fire_event(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t definition, const SoundEvent& event) {
    uint32_t sound = load_u8(rdram, definition + event.sound);
    uint32_t current_key = load_u8(rdram, anim_record_of(rdram, unit) + anim_record::key_index);
    uint32_t flags = load_u32(rdram, unit + unit_object::flags);
    if (sound == 0 || current_key < load_u8(rdram, definition + event.key) || (flags & event.fired_flag) != 0) {
        return;
    }
    if (is_mapped_class(rdram, ctx, unit)) {
        sound = call_routine(rdram, ctx, func_8005BED0, sound);
    }
    store_u32(rdram, unit + unit_object::flags, load_u32(rdram, unit + unit_object::flags) | event.fired_flag);
    if (sound != flash_sound_low && sound != flash_sound_high) {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame, {.sound = sound, .position = load_vector(rdram, unit + unit_object::position)});
        return;
    }
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(
        frame,
        {.sound = sound, .volume = event.flash_volume, .position = load_vector(rdram, unit + unit_object::position)});
    if (load_u32(rdram, generated::system::first_body_height) != 0) {
        call_routine(rdram, ctx, func_8000B660, unit + unit_object::position, flash_shake_radius, flash_shake_amplitude,
                     flash_shake_duration);
        play_sound_effect(frame, {.sound = flash_extra_sound,
                                  .volume = flash_extra_volume,
                                  .position = load_vector(rdram, unit + unit_object::position)});
    }
}

}  // namespace

// Sound events: a0 unit object. Only a player's unit has them: each of its animation's two
// events (sound 0 = none) fires once per binding, when the record's current key reaches the
// event's key.
extern "C" void func_80053EC0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if ((load_u32(rdram, unit + unit_object::flags) & unit_object::player_steered) == 0) {
        return;
    }
    uint32_t animation = load_u32(rdram, unit + unit_object::animation);
    uint32_t definition = load_u32(rdram, anim_def_table + 4 * animation);
    fire_event(rdram, ctx, unit, definition, first_event);
    fire_event(rdram, ctx, unit, definition, second_event);
}

// Stops the firing loop of weapon object a0: only weapons of the looping types, and only once
// more than 1000 clock units passed since the last shot while the loop's handle is set.
extern "C" void func_80054844(uint8_t* rdram, recomp_context* ctx) {
    uint32_t weapon = argument(rdram, ctx, 0);
    uint32_t type = load_u32(rdram, weapon + weapon_object::weapon_type);
    bool loops = false;
    for (uint32_t looping : loop_weapon_types) {
        loops = loops || type == looping;
    }
    if (!loops) {
        return;
    }
    uint32_t since_shot =
        load_u32(rdram, weapon + weapon_object::clock) - load_u32(rdram, weapon + weapon_object::last_shot);
    if (since_shot > loop_pause && load_u32(rdram, weapon + weapon_object::loop_sound) != 0) {
        call_routine(rdram, ctx, func_80003E3C, weapon + weapon_object::loop_sound, weapon + weapon_object::position,
                     0u, 0u);
    }
}

// Death sound: a0 unit object. One of four sounds picked at random from its class's table,
// played at the unit.
extern "C" void func_8005BD58(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t choice = call_routine(rdram, ctx, func_800417D4, death_sound_choices);
    if (!is_mapped_class(rdram, ctx, unit)) {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame, {.sound = load_u16(rdram, death_sounds + 4 * choice + 2),
                                  .position = load_vector(rdram, unit + unit_object::position)});
        return;
    }
    uint32_t entry = class_8_death_sounds + 4 * choice;
    float pitch = load_u32(rdram, entry) == raised_death_sound ? raised_pitch : 0.0f;
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
    play_sound_effect(frame, {.sound = load_u16(rdram, entry + 2),
                              .pitch = pitch,
                              .position = load_vector(rdram, unit + unit_object::position)});
}

// v0 = 1 when unit a0's type record is not of class 8, else 0.
extern "C" void func_8005BEA8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t type = load_u32(rdram, unit_type_table + 4 * load_u32(rdram, unit + unit_object::type));
    set_result(ctx, load_s32(rdram, type + unit_type::unit_class) != mapped_class ? 1 : 0);
}

// The sound a class-8 unit plays for event sound a0: 22 becomes 75; 24, 25, 26, 46, 47 and 48
// become 76; any other sound stays.
extern "C" void func_8005BED0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t sound = argument(rdram, ctx, 0);
    switch (sound) {
        case 22:
            sound = 75;
            break;
        case 24:
        case 25:
        case 26:
        case 46:
        case 47:
        case 48:
            sound = 76;
            break;
        default:
            break;
    }
    set_result(ctx, sound);
}
