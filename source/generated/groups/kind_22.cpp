// Object kind 22, a group unit that is all state routine and one detail-level mesh: its update
// and draw, and the state routines the group units' types hand out. The attack cycle searches
// for an enemy unit (state 0), turns toward it (state 1) and fires once the heading is on the
// target and the target is close enough (state 4, waiting for the shot signal); the ground
// path routines follow the link record's path on the ground, one of them destroying its object
// when a player's unit touches it.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "groups/kind_ground.h"
#include "groups/skeleton_kind_layout.h"
#include "groups/steering_calls.h"
#include "levels/scene_layout.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "system/sound_calls.h"
#include "units/unit_layout.h"
#include "world/geometry_calls.h"

using namespace recomp;
using namespace generated::groups;
using generated::math::load_vector;
using generated::system::play_sound_effect;
namespace link_record = generated::units::link_record;
namespace target_record = generated::units::target_record;
namespace unit_object = generated::units::unit_object;
namespace anim_record = generated::units::anim_record;

namespace {

// The state routines of the attack cycle; the pursuit that the patrol hands type 16 to is the
// chase state routine.
constexpr uint32_t search_routine = 0x80062084;
constexpr uint32_t attack_routine = 0x80061EB4;
constexpr uint32_t firing_routine = 0x80061E08;

// Kind-22 states.
constexpr uint32_t searching = 0;
constexpr uint32_t aiming = 1;
constexpr uint32_t firing = 4;
constexpr uint32_t pursuing = 7;
// The type whose patrol pursues rather than attacks.
constexpr uint32_t pursuing_type = 16;

// Floats and doubles of the game's data.
constexpr uint32_t sight_eye_offset = 0x8009A69C;   // 3 floats
constexpr uint32_t firing_distance = 0x8009A6A8;    // float
constexpr uint32_t attack_yaw_factor = 0x8009A6B0;  // double: heading to the draw yaw
constexpr uint32_t first_path_yaw_factor = 0x8009A6B8;
constexpr uint32_t second_path_yaw_factor = 0x8009A6C0;
constexpr uint32_t third_path_yaw_factor = 0x8009A6C8;

// The search: enemy units within 300; the sight test: half a turn wide, 700 deep, tested again
// every clock tick.
constexpr uint32_t search_range = 300;
constexpr uint32_t sight_arc = 0x8000;
constexpr uint32_t sight_range = 700;
constexpr uint32_t sight_interval = 1;
constexpr Sight sight{sight_eye_offset, sight_arc, sight_range, sight_interval};
constexpr uint32_t firing_sound = 59;

// The update walker's result that frees the object.
constexpr uint32_t free_object = 2;

// The draw: the visibility cube's half size, the opacities (type 15 is drawn see-through), and
// the copied scale beyond the model draw's three stack arguments.
constexpr float visibility_half_size = 3.0f;
constexpr uint32_t see_through_type = 15;
constexpr uint32_t see_through_opacity = 196;
constexpr uint32_t solid_opacity = 254;
constexpr uint32_t draw_flags = 0;
namespace draw_frame {
constexpr uint32_t scale = 0x1C;
constexpr uint32_t size = scale + 12;
}  // namespace draw_frame

// The draw yaw +0x1C of a heading: its negated product with one of the data's doubles, stored as
// a float.
void set_yaw_from_heading(uint8_t* rdram, uint32_t object, uint32_t factor) {
    double heading = load_u16(rdram, object + kind_object::heading);
    store_f32(rdram, object + kind_object::rotation + 4, static_cast<float>(-(heading * load_f64(rdram, factor))));
}

void stand_on_ground(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    put_kind_on_ground(rdram, ctx, object);
}

uint32_t type_descriptor(const uint8_t* rdram, uint32_t object) {
    return load_u32(rdram, object_type_table + 4 * load_u32(rdram, object + kind_object::type));
}

// The ground path routines: a step along the path turning first, the ground, the yaw.
void follow_path_on_ground(uint8_t* rdram, recomp_context* ctx, uint32_t yaw_factor) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
    follow_path(rdram, frame, object, 1u);
    stand_on_ground(rdram, ctx, object);
    set_yaw_from_heading(rdram, object, yaw_factor);
    set_result(ctx, 0);
}

// Whether the object's position lies inside the box of player `player`'s unit.
bool touches_player_unit(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t player) {
    uint32_t control = generated::objects::player_object(rdram, player);
    uint32_t unit = load_u32(rdram, control + generated::objects::player::unit);
    uint32_t box = generated::units::anim_record_of(rdram, unit) + anim_record::box;
    return generated::world::point_in_box(rdram, ctx, object + kind_object::position, box);
}

// Hit points to 0 and the object's group entry destroyed. The game writes the state through the
// entry it looked up even when the id has none (address 0); here the write is skipped then.
void destroy_by_contact(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    store_u16(rdram, object + kind_object::hit_points, 0);
    uint32_t entry = call_routine(rdram, ctx, func_800687B0, load_u32(rdram, generated::system::group_entry_table),
                                  static_cast<uint32_t>(load_u16(rdram, object + kind_object::id)));
    if (entry != 0) {
        set_entry_state(rdram, entry, entry_state::destroyed);
    }
}

}  // namespace

// Path with contact destruction: a step along the path with the heading snapped toward the next
// point, the ground, then the object is destroyed (hit points 0, its group entry state 2) when
// its position lies inside a player's unit's box. The routine stays in place: a destroyed
// object keeps following its path, drawn with its type's wreck mesh. v0 = 0.
extern "C" void func_80061B2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(6));  // the path step's six stack words
    follow_path(rdram, frame, object, 0u);
    stand_on_ground(rdram, ctx, object);
    for (int32_t player = 0; player < generated::system::players(rdram); ++player) {
        if (touches_player_unit(rdram, ctx, object, static_cast<uint32_t>(player))) {
            destroy_by_contact(rdram, ctx, object);
        }
    }
    set_result(ctx, 0);
}

// Kind-22 update: a0 = object, a1 = the walker's result word. The state routine runs only while
// no scene plays; a non-zero v0 frees the object (result 2, out of the group object list, its
// link record released). The previous clock follows the clock every frame, so the time a scene
// took is never counted by the state routines.
extern "C" void func_80061CC8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    store_u32(rdram, object + kind_object::clock, load_u32(rdram, generated::system::level_clock));
    store_u32(rdram, result_word, 0);
    uint32_t routine = load_u32(rdram, object + kind_object::state_routine);
    if (routine != 0 && load_u32(rdram, generated::levels::scene::scene_active) == 0 &&
        call_indirect(rdram, ctx, routine, object) != 0) {
        store_u32(rdram, result_word, free_object);
        call_routine(rdram, ctx, func_800619F4, object);
        call_routine(rdram, ctx, func_800571A8, load_u32(rdram, object + kind_object::link));
    }
    store_u32(rdram, object + kind_object::previous_clock, load_u32(rdram, object + kind_object::clock));
}

// Kind-22 draw: a0 = view record, a1 = object. When the object passes the visibility gate, its
// detail mesh is drawn at its position and rotation with the data's scale, see-through (196)
// for type 15 and at 254 for every other type (both through the alternate list).
extern "C" void func_80061D54(uint8_t* rdram, recomp_context* ctx) {
    uint32_t view = argument(rdram, ctx, 0);
    uint32_t object = argument(rdram, ctx, 1);
    if (call_routine(rdram, ctx, func_80060654, object, visibility_half_size) == 0) {
        return;
    }
    uint32_t mesh = call_routine(rdram, ctx, func_80068324, view, object);
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t scale = frame.address(draw_frame::scale);
    copy_within_console(rdram, scale, kind_model_scale, 12);
    uint32_t opacity =
        load_u32(rdram, object + kind_object::type) == see_through_type ? see_through_opacity : solid_opacity;
    frame.call(func_80026A2C, view, mesh, object + kind_object::rotation, object + kind_object::position, scale,
               opacity, draw_flags);
}

// Firing: waits (v0 0) until the shot signal is set, then goes back to aiming and hits the
// target unit once: the type's shot damage, never more than the health left, and the unit's hit
// requested (flag bit 27 set, bit 26 cleared). A target at 0 health or less is left alone. The
// game reads the target's health through a target word of 0; here no target only goes back to
// aiming. v0 = 0.
extern "C" void func_80061E08(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    // The shot signal: bit 0 of the object's type-data halfword, set outside the kind.
    if ((load_u16(rdram, object + kind_object::type_data) & 1) == 0) {
        set_result(ctx, 0);
        return;
    }
    call_routine(rdram, ctx, func_800605D4, object, aiming, attack_routine);
    uint32_t target = load_u32(rdram, object + kind_object::target_record + target_record::target);
    int16_t health = target != 0 ? load_s16(rdram, target + unit_object::hit_points) : 0;
    if (health > 0) {
        int16_t damage = load_s16(rdram, type_descriptor(rdram, object) + object_type::shot_damage);
        int16_t taken = damage < health ? damage : health;
        store_u16(rdram, target + unit_object::hit_points, static_cast<uint16_t>(health - taken));
        uint32_t flags = load_u32(rdram, target + unit_object::flags);
        store_u32(rdram, target + unit_object::flags, (flags | unit_object::hit_request) & ~unit_object::hit_taken);
    }
    set_result(ctx, 0);
}

// Attack: with an enemy unit within 300 in sight, the object aims (state 1, turning toward the
// bearing), and fires (sound 59, firing routine in state 4) when its heading is exactly the
// bearing and the target is nearer than the firing distance; the yaw follows the heading and
// the object stands on the ground. Without one, the search routine is installed in state 0
// unless it is already in place. v0 = 0.
extern "C" void func_80061EB4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    bool found = find_target(rdram, ctx, object, search_range);
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the sight test's five stack words
    if (found && target_in_sight(rdram, frame, object, sight)) {
        call_routine(rdram, ctx, func_80069410, object);
        uint32_t record = object + kind_object::target_record;
        if (load_u16(rdram, object + kind_object::heading) == load_u16(rdram, record + target_record::bearing) &&
            load_f32(rdram, record + target_record::distance) < load_f32(rdram, firing_distance)) {
            StackFrame frame(rdram, ctx, call_frame_size(5));  // the sound's five stack words
            play_sound_effect(frame,
                              {.sound = firing_sound, .position = load_vector(rdram, object + kind_object::position)});
            call_routine(rdram, ctx, func_800605D4, object, firing, firing_routine);
        }
        set_yaw_from_heading(rdram, object, attack_yaw_factor);
        stand_on_ground(rdram, ctx, object);
    } else if (load_u32(rdram, object + kind_object::state_routine) != search_routine) {
        call_routine(rdram, ctx, func_800605D4, object, searching, search_routine);
    }
    set_result(ctx, 0);
}

// Sets the turning flag (0x800) of object a0; v0 = 0.
extern "C" void func_80062070(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    store_u32(rdram, object + kind_object::flags, load_u32(rdram, object + kind_object::flags) | kind_object::turning);
    set_result(ctx, 0);
}

// Search: the turning flag set; with an enemy unit within 300 the attack runs at once, else the
// flag setter. v0 = 0.
extern "C" void func_80062084(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    store_u32(rdram, object + kind_object::flags, load_u32(rdram, object + kind_object::flags) | kind_object::turning);
    if (find_target(rdram, ctx, object, search_range)) {
        call_routine(rdram, ctx, func_80061EB4, object);
    } else {
        call_routine(rdram, ctx, func_80062070, object);
    }
    set_result(ctx, 0);
}

// The three ground path routines: a step along the path turning first, the ground, and the yaw
// from the heading with each routine's own factor. v0 = 0.
extern "C" void func_800620FC(uint8_t* rdram, recomp_context* ctx) {
    follow_path_on_ground(rdram, ctx, first_path_yaw_factor);
}

extern "C" void func_800621F4(uint8_t* rdram, recomp_context* ctx) {
    follow_path_on_ground(rdram, ctx, second_path_yaw_factor);
}

extern "C" void func_800622EC(uint8_t* rdram, recomp_context* ctx) {
    follow_path_on_ground(rdram, ctx, third_path_yaw_factor);
}

// Patrol: with an enemy unit within 300, type 16 starts its pursuit (state 7) and every other
// type attacks at once; without one, a step of the third ground path routine. v0 = 0.
extern "C" void func_800623E4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (!find_target(rdram, ctx, object, search_range)) {
        call_routine(rdram, ctx, func_800622EC, object);
    } else if (load_u32(rdram, object + kind_object::type) == pursuing_type) {
        call_routine(rdram, ctx, func_800605D4, object, pursuing, chase_state_routine);
    } else {
        call_routine(rdram, ctx, func_80061EB4, object);
    }
    set_result(ctx, 0);
}
