// Player markers (object kind 19) of the multiplayer levels: each player's marker starts at the
// player's zone (kind 29, created here with it) and spins there until a unit of another player
// comes close and takes it, or its owner's unit recovers it after it was dropped. A taken marker
// travels with its unit and is not drawn; a dropped one lies where it fell and goes home after
// 5000 clock ticks. Every take and return shows a five-second message to the marker's owner.
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "objects/object_layout.h"
#include "objects/player_layout.h"
#include "oslib/console_time.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/marker_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::load_vector;
using generated::math::store_vector;
using generated::math::Vector3;
namespace objects = generated::objects;
namespace unit = generated::objects::unit;

namespace {

// Floats, doubles, texts and tables of the game's data.
constexpr uint32_t reach_squared = 0x800979C0;             // float: a unit this close takes the marker
constexpr uint32_t draw_scale = 0x800979C4;                // three floats
constexpr uint32_t spin_to_rotation = 0x800979D0;          // double
constexpr uint32_t marker_angle_to_rotation = 0x800979D8;  // double
constexpr uint32_t zone_angle_to_rotation = 0x800979F0;    // double
constexpr uint32_t zone_radius = 0x800979F8;               // float
constexpr uint32_t taken_back_text = 0x800979A0;           // the owner recovered its dropped marker
constexpr uint32_t taken_text = 0x800979B0;                // another player took the marker
constexpr uint32_t returned_text = 0x800979E0;             // the dropped marker went home
constexpr uint32_t marker_models = 0x800A508C;             // word n: the model of owner id n

constexpr uint32_t on_list_a = 1;
constexpr uint16_t spin_step = 255;
constexpr uint32_t return_delay = 5000;     // clock ticks a marker stays dropped
constexpr uint64_t message_time = 5000000;  // microseconds a message is shown
constexpr uint32_t draw_alpha = 255;
constexpr uint32_t draw_flags = 0;
constexpr uint32_t no_first_element = 0x3FFF;  // the height query tries no element first

// The height query's frame: its three stack arguments, then the surface normal it writes.
namespace ground_frame {
constexpr uint32_t normal = call_frame_size(3);
constexpr uint32_t size = normal + 12;
}  // namespace ground_frame

// The draw's frame: the model draw's three stack arguments, then the copy of the scale.
namespace draw_frame {
constexpr uint32_t scale = call_frame_size(3);
constexpr uint32_t size = scale + 12;
}  // namespace draw_frame

// The height of the world under the point at `point` (its y is read by the query too).
float ground_height(uint8_t* rdram, recomp_context* ctx, uint32_t point) {
    StackFrame frame(rdram, ctx, ground_frame::size);
    frame.call(func_80054444, point, 0.0f, frame.address(ground_frame::normal), 0u,
               generated::units::shared_ground_triangle, 0u, no_first_element);
    return result_f32(ctx);
}

// x and z from P, the height under that spot from the world: the spot's own y word is what the
// query sees of its height.
void place_on_ground(uint8_t* rdram, recomp_context* ctx, uint32_t spot, uint32_t p) {
    Vector3 source = load_vector(rdram, p);
    store_f32(rdram, spot, source.x);
    store_f32(rdram, spot + 8, source.z);
    store_f32(rdram, spot + 4, ground_height(rdram, ctx, spot));
}

// Shows the text to the marker's owner until five seconds from now.
void tell_owner(uint8_t* rdram, recomp_context* ctx, uint32_t marker_object, uint32_t text) {
    uint64_t end = generated::oslib::console_time_microseconds(rdram, ctx) + message_time;
    uint32_t owner = objects::player_object(rdram, load_u8(rdram, marker_object + marker::owner_player));
    call_routine(rdram, ctx, func_8004E7F8, owner, text, Word64{end});
}

float squared_distance(const Vector3& a, const Vector3& b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Whether a unit may take the marker: close enough and neither dying nor dead.
bool within_reach(const uint8_t* rdram, uint32_t marker_object, uint32_t unit_object) {
    float reach = load_f32(rdram, reach_squared);
    return squared_distance(load_vector(rdram, marker_object + marker::position),
                            load_vector(rdram, unit_object + unit::position)) < reach &&
           !objects::unit_is_dying(rdram, unit_object);
}

// The message of a take by the unit, or 0 when the unit leaves the marker alone: another
// player's unit always takes it, the owner's only away from its zone.
uint32_t take_message(const uint8_t* rdram, uint32_t marker_object, uint32_t unit_object) {
    if (load_u32(rdram, unit_object + unit::colour_index) != load_u32(rdram, marker_object + marker::owner_id)) {
        return taken_text;
    }
    return load_u32(rdram, marker_object + marker::mode) != marker_mode::at_zone ? taken_back_text : 0;
}

}  // namespace

// Level routine: creates every player's zone and marker at the player's unit, then moves them
// into the active lists.
extern "C" void func_80022FC8(uint8_t* rdram, recomp_context* ctx) {
    for (int32_t i = 0; i < generated::system::players(rdram); ++i) {
        uint32_t unit_object = load_u32(rdram, objects::player_object(rdram, i) + objects::player::unit);
        uint32_t created =
            call_routine(rdram, ctx, func_800231F0, static_cast<uint32_t>(i),
                         load_u32(rdram, unit_object + unit::colour_index), unit_object + unit::position, 0u);
        store_u32(rdram, player_zone_objects + 4 * i, created);
    }
    call_routine(rdram, ctx, func_80046E14);
}

// Empty routine.
extern "C" void func_80022E68(uint8_t*, recomp_context*) {}

// Creates player a0's (low byte, signed) zone for owner id a1 at the spot of the position at a2
// facing angle a3 (low 16 bits), with the player's marker registered there. v0 = the zone, or 0
// with nothing made when the pool is exhausted. When only the marker cannot be made the player's
// marker word becomes 0 and the zone keeps no link.
extern "C" void func_800231F0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t player_argument = argument(rdram, ctx, 0);
    uint32_t id = argument(rdram, ctx, 1);
    uint32_t p = argument(rdram, ctx, 2);
    uint32_t angle_argument = argument(rdram, ctx, 3);
    int32_t player = static_cast<int8_t>(player_argument);
    uint16_t angle = static_cast<uint16_t>(angle_argument);
    uint32_t created = call_routine(rdram, ctx, func_80046CF0, on_list_a, zone_kind);
    if (created == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t clock = load_u32(rdram, generated::system::level_clock);
    store_u32(rdram, created + zone::previous_clock, clock);
    store_u32(rdram, created + zone::clock, clock);
    place_on_ground(rdram, ctx, created + zone::centre, p);
    store_u16(rdram, created + zone::angle, angle);
    store_u32(rdram, created + zone::owner_id, id);
    float turn = static_cast<float>(-(static_cast<double>(angle) * load_f64(rdram, zone_angle_to_rotation)));
    store_vector(rdram, created + zone::rotation, {0.0f, turn, 0.0f});
    store_f32(rdram, created + zone::radius, load_f32(rdram, zone_radius));
    store_u32(rdram, created + zone::unused_word, 0);
    store_u32(rdram, created + zone::cleared_word, 0);
    store_u32(rdram, created + zone::registered, 0);
    store_u8(rdram, created + zone::registered + player, 1);
    store_u8(rdram, created + zone::owner_player, static_cast<uint8_t>(player));
    uint32_t marker_object = call_routine(rdram, ctx, func_80022E70, player_argument, id, p, angle_argument);
    store_u32(rdram, player_marker_objects + 4 * player, marker_object);
    if (marker_object != 0) {
        store_u32(rdram, marker_object + marker::link, created);
    }
    set_result(ctx, created);
}

// Creates player a0's (low byte) marker for owner id a1 at the spot of the position at a2,
// turned by angle a3 (low 16 bits); that spot is its home. v0 = the marker, or 0 when the pool
// is exhausted.
extern "C" void func_80022E70(uint8_t* rdram, recomp_context* ctx) {
    uint8_t player = static_cast<uint8_t>(argument(rdram, ctx, 0));
    uint32_t id = argument(rdram, ctx, 1);
    uint32_t p = argument(rdram, ctx, 2);
    uint16_t angle = static_cast<uint16_t>(argument(rdram, ctx, 3));
    uint32_t created = call_routine(rdram, ctx, func_80046CF0, on_list_a, marker_kind);
    if (created == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t clock = load_u32(rdram, generated::system::level_clock);
    store_u32(rdram, created + marker::previous_clock, clock);
    store_u32(rdram, created + marker::clock, clock);
    place_on_ground(rdram, ctx, created + marker::position, p);
    store_u16(rdram, created + marker::spin, angle);
    float turn = static_cast<float>(-(static_cast<double>(angle) * load_f64(rdram, marker_angle_to_rotation)));
    store_vector(rdram, created + marker::rotation, {0.0f, turn, 0.0f});
    store_u32(rdram, created + marker::model, load_u32(rdram, marker_models + 4 * id));
    store_u32(rdram, created + marker::link, 0);
    copy_within_console(rdram, created + marker::home, created + marker::position, 12);
    store_u32(rdram, created + marker::mode, marker_mode::at_zone);
    store_u32(rdram, created + marker::dropped_time, 0);
    store_u32(rdram, created + marker::owner_id, id);
    store_u8(rdram, created + marker::owner_player, player);
    set_result(ctx, created);
}

// Update of kind 19 (entered at 0x80022BB0), a0 = the marker. A dropped marker counts its time
// and goes home after 5000 ticks; every marker not taken spins and is taken by the units of the
// players that reach it. The walker's result word is left alone: the marker stays in its list.
extern "C" void func_80022BA4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t marker_object = argument(rdram, ctx, 0);
    store_u32(rdram, marker_object + marker::clock, load_u32(rdram, generated::system::level_clock));
    uint32_t mode = load_u32(rdram, marker_object + marker::mode);
    if (mode != marker_mode::taken) {
        if (mode == marker_mode::dropped) {
            uint32_t dropped = load_u32(rdram, marker_object + marker::dropped_time) +
                               (load_u32(rdram, marker_object + marker::clock) -
                                load_u32(rdram, marker_object + marker::previous_clock));
            store_u32(rdram, marker_object + marker::dropped_time, dropped);
            if (dropped >= return_delay) {
                call_routine(rdram, ctx, func_800230EC, marker_object);
            }
        }
        store_u16(rdram, marker_object + marker::spin,
                  static_cast<uint16_t>(load_u16(rdram, marker_object + marker::spin) + spin_step));
        // The loop reads the mode afresh for every player: a take earlier in it counts.
        for (int32_t i = 0; i < generated::system::players(rdram); ++i) {
            uint32_t unit_object = load_u32(rdram, objects::player_object(rdram, i) + objects::player::unit);
            if (!within_reach(rdram, marker_object, unit_object)) {
                continue;
            }
            uint32_t text = take_message(rdram, marker_object, unit_object);
            if (text == 0) {
                continue;
            }
            uint32_t owner_low_byte = load_u32(rdram, marker_object + marker::owner_id) & 0xFF;
            call_routine(rdram, ctx, func_80023198, owner_low_byte, unit_object);
            tell_owner(rdram, ctx, marker_object, text);
        }
    }
    store_u32(rdram, marker_object + marker::previous_clock, load_u32(rdram, marker_object + marker::clock));
}

// Draw of kind 19, a0 = the draw walker's argument, a1 = the marker: a taken marker is not
// drawn; any other is drawn with its spin as the y rotation, at full alpha.
extern "C" void func_80022DDC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first_view = argument(rdram, ctx, 0);
    uint32_t marker_object = argument(rdram, ctx, 1);
    if (load_u32(rdram, marker_object + marker::mode) == marker_mode::taken) {
        return;
    }
    double spin = load_u16(rdram, marker_object + marker::spin);
    store_f32(rdram, marker_object + marker::rotation_y, static_cast<float>(spin * load_f64(rdram, spin_to_rotation)));
    StackFrame frame(rdram, ctx, draw_frame::size);
    uint32_t scale = frame.address(draw_frame::scale);
    copy_within_console(rdram, scale, draw_scale, 12);
    frame.call(func_80026A2C, first_view, load_u32(rdram, marker_object + marker::model),
               marker_object + marker::rotation, marker_object + marker::position, scale, draw_alpha, draw_flags);
}

// Player a0's (low byte) marker is taken by the unit a1: the zone it was linked to no longer
// counts it, and the unit carries it. v0 = 1.
extern "C" void func_80023198(uint8_t* rdram, recomp_context* ctx) {
    uint8_t player = static_cast<uint8_t>(argument(rdram, ctx, 0));
    uint32_t unit_object = argument(rdram, ctx, 1);
    uint32_t marker_object = load_u32(rdram, player_marker_objects + 4 * player);
    uint32_t linked = load_u32(rdram, marker_object + marker::link);
    if (linked != 0 && load_u32(rdram, linked + objects::game_object::kind) == zone_kind) {
        store_u8(rdram, linked + zone::registered + player, 0);
    }
    store_u32(rdram, marker_object + marker::mode, marker_mode::taken);
    store_u32(rdram, marker_object + marker::link, unit_object);
    store_u8(rdram, unit_object + unit::player_flags + player, 1);
    set_result(ctx, 1);
}

// Player a0's (low byte) marker is dropped at the spot of the position at a1 (on the ground
// there) and starts counting its time.
extern "C" void func_80023060(uint8_t* rdram, recomp_context* ctx) {
    uint8_t player = static_cast<uint8_t>(argument(rdram, ctx, 0));
    uint32_t p = argument(rdram, ctx, 1);
    uint32_t marker_object = load_u32(rdram, player_marker_objects + 4 * player);
    Vector3 spot = load_vector(rdram, p);
    store_f32(rdram, marker_object + marker::position, spot.x);
    store_f32(rdram, marker_object + marker::position + 8, spot.z);
    store_f32(rdram, marker_object + marker::position + 4, ground_height(rdram, ctx, p));
    store_u32(rdram, marker_object + marker::link, 0);
    store_u32(rdram, marker_object + marker::dropped_time, 0);
    store_u32(rdram, marker_object + marker::mode, marker_mode::dropped);
}

// The marker a0 goes back to its home, and its owner is told.
extern "C" void func_800230EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t marker_object = argument(rdram, ctx, 0);
    copy_within_console(rdram, marker_object + marker::position, marker_object + marker::home, 12);
    store_u32(rdram, marker_object + marker::link, 0);
    store_u32(rdram, marker_object + marker::mode, marker_mode::at_zone);
    tell_owner(rdram, ctx, marker_object, returned_text);
}
