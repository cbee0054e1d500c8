// What a player's unit does with its weapon and its surroundings each frame: the action step
// that ends most command handlers (the scope's zoom, the trigger state from the fire bits, the
// fire gate, the next and previous weapon), the weapon cycle over the owned types that have
// ammunition, the give-and-equip that level scripts use, and the use of a door in front of the
// unit.
#include <cstdint>

#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/weapon_calls.h"
#include "math/vector3.h"
#include "objects/door_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"
#include "world/player_view_layout.h"

using namespace recomp;
using namespace generated::units;
using generated::math::load_vector;
using generated::system::play_sound_effect;
namespace groups = generated::groups;
namespace objects = generated::objects;
namespace door_record = generated::objects::door_record;
namespace player_view = generated::world::player_view;

namespace {

// Floats of the game's data.
constexpr uint32_t narrowest_zoom = 0x8009A0EC;  // the zoom value never goes below it
constexpr uint32_t zoom_rate = 0x800AF5C8;       // per tick of frame_elapsed
constexpr uint32_t widest_zoom = 0x800AF5CC;     // the zoom value never goes above it
constexpr uint32_t door_reach = 0x8009A0F0;

// Action bits of the player control record.
constexpr uint32_t zoom_in_bit = 0x01;
constexpr uint32_t zoom_out_bit = 0x02;
constexpr uint32_t fire_bit = 0x10;
constexpr uint32_t jump_bit = 0x20;
constexpr uint32_t switch_bit = 0x40;  // blocks the trigger; with fire it is the weapon switch

constexpr uint32_t zoom_click_sound = 29;
constexpr uint32_t switch_sound = 21;
constexpr uint32_t player_shooter_class = 3;
constexpr uint32_t sound_stop_fade = 15;  // frames
constexpr uint32_t weapon_list_a = 1;     // the list selector of a new weapon object
constexpr int32_t last_weapon_type = 21;
constexpr uint32_t scoped_type = 3, second_scoped_type = 21;
// Weapon types 1 to 13 are raised in the eyes camera, except these.
constexpr uint32_t first_raised_type = 1, last_raised_type = 13;
constexpr bool never_raised(uint32_t type) {
    return type == 6 || (type >= 9 && type <= 12);
}

// Door use: the cone in front of the unit, the quarter turn between the door's heading and the
// unit's, and how far apart the two may be.
constexpr uint32_t door_cone = 0x4000;
constexpr uint32_t quarter_turn = 0x4000;
constexpr int32_t heading_tolerance = 0x2000;
constexpr uint32_t door_opening = 3;  // the door state a unit's use writes (the open command)
constexpr uint32_t door_use_animation = 7;

struct Buttons {
    uint32_t pressed, released, held;
};

Buttons buttons_of(const uint8_t* rdram, uint32_t control) {
    return {load_u16(rdram, control + player_control::pressed), load_u16(rdram, control + player_control::released),
            load_u16(rdram, control + player_control::held)};
}

bool player_steered(const uint8_t* rdram, uint32_t unit) {
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::player_steered) != 0;
}

// The player object of the player whose number is in the unit's flags (read for any unit).
uint32_t player_of(const uint8_t* rdram, uint32_t unit) {
    return objects::player_object(rdram,
                                  (load_u32(rdram, unit + unit_object::flags) >> unit_object::player_index_shift) & 3);
}

bool in_eyes_camera(const uint8_t* rdram, uint32_t camera) {
    return load_u32(rdram, camera + player_view::mode) == player_view::first_person;
}

uint32_t weapon_flags(const uint8_t* rdram, uint32_t weapon) {
    return load_u32(rdram, weapon + groups::weapon_object::flags);
}

// In the eyes camera a weapon that is neither steady nor raised is raised, for the types held up
// to the eye.
void raise_for_eyes_camera(uint8_t* rdram, recomp_context* ctx, uint32_t weapon) {
    if ((weapon_flags(rdram, weapon) & (groups::weapon_object::steady | groups::weapon_object::raised)) != 0) {
        return;
    }
    uint32_t type = load_u32(rdram, weapon + groups::weapon_object::weapon_type);
    if (type >= first_raised_type && type <= last_raised_type && !never_raised(type)) {
        generated::groups::raise_weapon(rdram, ctx, weapon);
    }
}

// The scope's zoom: a click when a zoom button is pressed while there is room to zoom that way,
// then the zoom value moves by the rate for each button held, within its limits.
void zoom(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t camera, const Buttons& k) {
    uint32_t value = camera + player_view::fov;
    float narrowest = load_f32(rdram, narrowest_zoom);
    float widest = load_f32(rdram, widest_zoom);
    if (((k.pressed & zoom_in_bit) != 0 && load_f32(rdram, value) > narrowest) ||
        ((k.pressed & zoom_out_bit) != 0 && load_f32(rdram, value) < widest)) {
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame,
                          {.sound = zoom_click_sound, .position = load_vector(rdram, unit + unit_object::position)});
    }
    float step = load_f32(rdram, zoom_rate) * load_f32(rdram, generated::system::elapsed_milliseconds);
    if ((k.held & zoom_in_bit) != 0) {
        float zoomed = load_f32(rdram, value) - step;
        store_f32(rdram, value, zoomed < narrowest ? narrowest : zoomed);
    }
    if ((k.held & zoom_out_bit) != 0) {
        float zoomed = load_f32(rdram, value) + step;
        store_f32(rdram, value, zoomed > widest ? widest : zoomed);
    }
}

// The trigger state from the fire bit: pressed 1, held 2, released 3; nothing changes while the
// switch bit is pressed or held, or when the fire bit did none of these.
void set_trigger(uint8_t* rdram, uint32_t weapon, const Buttons& k) {
    if (((k.pressed | k.held) & switch_bit) != 0) {
        return;
    }
    if ((k.pressed & fire_bit) != 0) {
        groups::set_trigger_state(rdram, weapon, groups::trigger::pressed);
    } else if ((k.held & fire_bit) != 0) {
        groups::set_trigger_state(rdram, weapon, groups::trigger::held);
    } else if ((k.released & fire_bit) != 0) {
        groups::set_trigger_state(rdram, weapon, groups::trigger::released);
    }
}

// Next weapon: the switch bit pressed without fire pressed or held and without the jump bit.
bool asks_next_weapon(const Buttons& k) {
    return (k.pressed & switch_bit) != 0 && ((k.pressed | k.held) & fire_bit) == 0 && (k.pressed & jump_bit) == 0;
}

// Previous weapon: fire pressed (without the jump bit) while the switch bit is held.
bool asks_previous_weapon(const Buttons& k) {
    return (k.held & switch_bit) != 0 && (k.pressed & (fire_bit | jump_bit)) == fire_bit;
}

void cycle_weapons(uint8_t* rdram, recomp_context* ctx, uint32_t unit, int32_t direction) {
    call_routine(rdram, ctx, func_8005AB78, unit, static_cast<uint32_t>(direction));
}

// Equips weapon type `type`: the unit's type word and a new weapon object of that type.
void equip(uint8_t* rdram, recomp_context* ctx, uint32_t unit, uint32_t type) {
    store_u32(rdram, unit + unit_object::weapon_type, type);
    uint32_t weapon = call_routine(rdram, ctx, func_8006B91C, unit, 0u, type, weapon_list_a);
    store_u32(rdram, unit + unit_object::weapon_object, weapon);
}

// The u16 of the magazine word that holds its rounds (the word's low half).
constexpr uint32_t magazine_rounds = groups::weapon_object::magazine + 2;

// Whether the door at `door` takes a unit at `unit`: idle and placed, within reach in the cone
// in front of the unit, its heading a quarter turn from the unit's within the tolerance.
bool door_usable_by(uint8_t* rdram, recomp_context* ctx, uint32_t door, uint32_t unit) {
    if (load_u32(rdram, door + door_record::placed) == 0 ||
        objects::record_state(rdram, door) != objects::door_state::closed) {
        return false;
    }
    uint32_t heading = load_u16(rdram, unit + unit_object::heading);
    StackFrame frame(rdram, ctx, call_frame_size(1));  // the cone test's range
    uint32_t in_cone = frame.call(func_800571F4, unit + unit_object::position, door + door_record::closed_position,
                                  heading, door_cone, load_f32(rdram, door_reach));
    if (in_cone == 0) {
        return false;
    }
    int32_t difference = static_cast<int16_t>(load_u16(rdram, door + door_record::heading) - heading + quarter_turn);
    return difference >= -heading_tolerance && difference <= heading_tolerance;
}

// Door headings whose doors open along the z axis: up to 0x1FFF, 0x6001 to 0x9FFF and from
// 0xE001 on.
bool opens_along_z(uint32_t heading) {
    return heading <= 0x1FFF || (heading >= 0x6001 && heading <= 0x9FFF) || heading >= 0xE001;
}

void use_door(uint8_t* rdram, recomp_context* ctx, uint32_t door, uint32_t unit) {
    uint32_t heading = load_u16(rdram, door + door_record::heading);
    store_u16(rdram, unit + unit_object::heading, static_cast<uint16_t>(heading + quarter_turn));
    call_routine(rdram, ctx, func_80048640, door, door_opening);
    uint32_t word = door + objects::door_record_word::offset;
    uint32_t direction = opens_along_z(heading) ? objects::door_record_word::direction : 0;
    store_u32(rdram, word, (load_u32(rdram, word) & ~objects::door_record_word::direction) | direction);
    call_routine(rdram, ctx, func_80056960, unit, door_use_animation);
}

}  // namespace

// Action step: a0 unit, a1 its player control record. With a weapon object: raise it in the eyes
// camera, zoom a scoped weapon, set the trigger state, run the fire gate as the player's shooter
// class, then the next or previous weapon outside the eyes camera (the weapon put in its hold pose
// first). Without one only the weapon changes run.
extern "C" void func_8005A7AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t control = argument(rdram, ctx, 1);
    uint32_t camera = load_u32(rdram, player_of(rdram, unit) + objects::player::camera);
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    Buttons k = buttons_of(rdram, control);
    bool eyes_camera = in_eyes_camera(rdram, camera);

    if (weapon == 0) {
        if (!eyes_camera && asks_next_weapon(k)) {
            cycle_weapons(rdram, ctx, unit, 1);
        } else if (!eyes_camera && asks_previous_weapon(k)) {
            cycle_weapons(rdram, ctx, unit, -1);
        }
        return;
    }
    if (eyes_camera) {
        raise_for_eyes_camera(rdram, ctx, weapon);
    }
    uint32_t type = load_u32(rdram, weapon + groups::weapon_object::weapon_type);
    if ((type == scoped_type || type == second_scoped_type) && player_steered(rdram, unit) && eyes_camera) {
        zoom(rdram, ctx, unit, camera, k);
    }
    set_trigger(rdram, weapon, k);
    call_routine(rdram, ctx, func_8006DD70, weapon, player_shooter_class);
    if (!eyes_camera && asks_next_weapon(k)) {
        call_routine(rdram, ctx, func_8006CE38, weapon);
        cycle_weapons(rdram, ctx, unit, 1);
    }
    if (!eyes_camera && asks_previous_weapon(k)) {
        call_routine(rdram, ctx, func_8006CE38, weapon);
        cycle_weapons(rdram, ctx, unit, -1);
    }
}

// Weapon cycle: a0 unit, a1 direction (+1 or -1). Not while the held weapon's trigger was just
// pressed or its posture copy is set. Stops the held weapon's loop, then walks the types from the
// one in hand in the direction (21 wraps to 0), passing over types the unit does not own; each
// owned type plays the switch sound, and the first whose reserve is not empty is equipped, the
// magazine going back to the reserve of the type in hand. Only a player's unit holding a weapon
// object reads reserves, so no other unit changes weapon here.
extern "C" void func_8005AB78(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    int32_t direction = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t weapon = load_u32(rdram, unit + unit_object::weapon_object);
    if (weapon != 0) {
        uint32_t flags = weapon_flags(rdram, weapon);
        if (groups::trigger_state(rdram, weapon) == groups::trigger::pressed || (flags >> 24) != 0) {
            return;
        }
        uint32_t handle = load_u32(rdram, weapon + groups::weapon_object::loop_sound);
        if (handle != 0) {
            call_routine(rdram, ctx, func_8007D444, handle, sound_stop_fade);
            store_u32(rdram, weapon + groups::weapon_object::loop_sound, 0);
        }
    }
    uint32_t player = player_of(rdram, unit);
    int32_t current = load_s32(rdram, unit + unit_object::weapon_type);
    uint32_t reserve = 0;
    for (int32_t type = current + direction;; type += direction) {
        if (type > last_weapon_type) {
            type = 0;
        } else if (type < 0) {
            type = last_weapon_type;
        }
        if (type == current) {
            return;
        }
        if (((load_u16(rdram, unit + unit_object::owned_weapons) >> type) & 1) == 0) {
            continue;
        }
        if (player_steered(rdram, unit) && weapon != 0) {
            reserve = call_routine(rdram, ctx, func_8004E8D8, player, static_cast<uint32_t>(type));
            if (reserve != 0) {
                call_routine(rdram, ctx, func_8004E888, player, static_cast<uint32_t>(current),
                             static_cast<uint32_t>(load_u16(rdram, weapon + magazine_rounds)));
            }
        }
        StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
        play_sound_effect(frame, {.sound = switch_sound, .position = load_vector(rdram, unit + unit_object::position)});
        if (reserve != 0) {
            if (static_cast<uint32_t>(type) != load_u32(rdram, unit + unit_object::weapon_type)) {
                equip(rdram, ctx, unit, static_cast<uint32_t>(type));
            }
            return;
        }
    }
}

// Give and equip: a0 unit, a1 weapon type. The unit owns the type from now on and holds a new
// weapon object of it, unless it holds that type already.
extern "C" void func_8005AD3C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t type = argument(rdram, ctx, 1);
    uint32_t owned = load_u16(rdram, unit + unit_object::owned_weapons) | (1u << (type & 31));
    store_u16(rdram, unit + unit_object::owned_weapons, static_cast<uint16_t>(owned));
    if (load_u32(rdram, unit + unit_object::weapon_type) != type) {
        equip(rdram, ctx, unit, type);
    }
}

// Use a door: a0 unit. The first idle, placed door of the level's list that lies within reach in
// front of the unit and faces it across a quarter turn is opened: the unit turns to face along
// it and plays animation 7, the door's direction bit says whether it opens along the z axis.
// v0 = 1 when a door was used, else 0.
extern "C" void func_8005AD94(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t list = load_u32(rdram, generated::system::door_list);
    if (list != 0) {
        for (uint32_t door = list; load_u32(rdram, door + door_record::motion_type) != 0; door += door_record::size) {
            if (door_usable_by(rdram, ctx, door, unit)) {
                use_door(rdram, ctx, door, unit);
                set_result(ctx, 1);
                return;
            }
        }
    }
    set_result(ctx, 0);
}
