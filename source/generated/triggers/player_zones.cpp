// Player zones (object kind 29) of the multiplayer levels: invisible places where the markers
// (kind 19) are collected. When its owner's unit is inside its radius, a zone registers every
// marker the unit carries and puts them at its centre; once every player's marker is registered
// at one zone, the mission-complete sequence starts (game mode 1).
#include <cstdint>

#include "generated/routines.h"
#include "math/distance_calls.h"
#include "math/vector3.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "triggers/marker_layout.h"

using namespace recomp;
using namespace generated::triggers;
using generated::math::fast_distance;
using generated::math::load_vector;
using generated::math::Vector3;
namespace objects = generated::objects;
namespace system_words = generated::system;
namespace unit = generated::objects::unit;

namespace {

constexpr uint32_t mission_complete_mode = 1;
constexpr uint32_t mission_complete_timer = 500;

uint32_t unit_of_player(const uint8_t* rdram, int32_t player) {
    return load_u32(rdram, objects::player_object(rdram, static_cast<uint32_t>(player)) + objects::player::unit);
}

// Whether every player's marker counts as at the zone (true without players).
bool holds_every_marker(const uint8_t* rdram, uint32_t zone_object) {
    for (int32_t j = 0; j < system_words::players(rdram); ++j) {
        if ((load_u8(rdram, zone_object + zone::registered + j) & 1) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Update of kind 29, a0 = the zone (the walker's result word a1 is left alone: the zone stays in
// its list). The owner's unit within the radius (its edge included) delivers what it carries;
// a zone holding every marker starts the mission end: game mode 1 and the level end's timer at
// 500, set only when the game mode is not 1 already (set again on every later update, they would
// hold the timer near 500, below the level end's length, and the mission would never end).
extern "C" void func_80023400(uint8_t* rdram, recomp_context* ctx) {
    uint32_t zone_object = argument(rdram, ctx, 0);
    store_u32(rdram, zone_object + zone::clock, load_u32(rdram, system_words::level_clock));
    StackFrame frame(rdram, ctx, call_frame_size(2));  // the distance's second point's y and z
    for (int32_t i = 0; i < system_words::players(rdram); ++i) {
        uint32_t unit_object = unit_of_player(rdram, i);
        float distance = fast_distance(ctx, frame, load_vector(rdram, zone_object + zone::centre),
                                       load_vector(rdram, unit_object + unit::position));
        if (load_f32(rdram, zone_object + zone::radius) >= distance &&
            load_s8(rdram, zone_object + zone::owner_player) == i) {
            call_routine(rdram, ctx, func_8002336C, zone_object, unit_object);
        }
    }
    if (holds_every_marker(rdram, zone_object) && load_u32(rdram, system_words::game_mode) != mission_complete_mode) {
        store_u32(rdram, system_words::game_mode, mission_complete_mode);
        store_u32(rdram, system_words::level_end_timer, mission_complete_timer);
    }
    store_u32(rdram, zone_object + zone::previous_clock, load_u32(rdram, zone_object + zone::clock));
}

// Draw of kind 29: the zone is invisible.
extern "C" void func_80023534(uint8_t*, recomp_context*) {}

// Registration, a0 = the zone, a1 = its owner's unit: every marker the unit carries counts as at
// the zone from now on, lies at its centre and is no longer carried; the owner's own marker is
// back at its zone (mode 0), another player's is at another player's zone (mode 2).
extern "C" void func_8002336C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t zone_object = argument(rdram, ctx, 0);
    uint32_t unit_object = argument(rdram, ctx, 1);
    for (int32_t j = 0; j < system_words::players(rdram); ++j) {
        uint32_t carried = unit_object + unit::player_flags + j;
        if (load_u8(rdram, carried) == 0) {
            continue;
        }
        store_u8(rdram, zone_object + zone::registered + j, 1);
        store_u8(rdram, carried, 0);
        uint32_t marker_object = load_u32(rdram, player_marker_objects + 4 * j);
        bool own = load_s8(rdram, zone_object + zone::owner_player) == j;
        store_u32(rdram, marker_object + marker::mode, own ? marker_mode::at_zone : marker_mode::at_other_zone);
        copy_within_console(rdram, marker_object + marker::position, zone_object + zone::centre, 12);
    }
}
