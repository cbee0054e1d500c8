// Spawn points (kind 16): the level lists them as 36-byte records; an active spawn point is an
// object that waits its interval, creates a unit (from a unit entry) or a group member's unit
// through the creation routine of its target type, and repeats until its count runs out or the
// record is switched away from state 1. Trigger actions switch spawn points by id.
#include <cstdint>

#include "generated/routines.h"
#include "objects/object_layout.h"
#include "objects/placement_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::objects;
using generated::system::level_clock;

namespace {

constexpr uint32_t spawn_kind = 16;
constexpr uint32_t list_a = 1;  // the creation's list selector for list A

// The creation routines, kept in the object as console code addresses and called through the
// function lookup: a0 the resolved target entry, a1 the list selector (1 = list A).
constexpr uint32_t create_unit_routine = 0x80056018;          // from a 64-byte unit entry
constexpr uint32_t create_group_member_routine = 0x80061570;  // from a 60-byte group entry
constexpr uint32_t no_routine = 0;

// Kind-16 fields of the GameObject.
namespace spawner {
constexpr uint32_t tag = 0x0C;             // the record's first word
constexpr uint32_t previous_clock = 0x10;  // level_clock at the previous update
constexpr uint32_t clock = 0x14;           // level_clock at this update
constexpr uint32_t waited = 0x18;          // ticks since the last spawn
constexpr uint32_t interval = 0x1C;
constexpr uint32_t running = 0x20;  // 1 at creation
constexpr uint32_t id = 0x24;
constexpr uint32_t record = 0x28;
constexpr uint32_t routine = 0x2C;  // console code address of the creation routine
constexpr uint32_t target = 0x30;   // the resolved target entry
constexpr uint32_t spawns_left = 0x34;
}  // namespace spawner

uint32_t creation_routine(uint32_t target_type) {
    switch (target_type) {
        case reference_type::unit:
            return create_unit_routine;
        case reference_type::group:
            return create_group_member_routine;
        default:
            return no_routine;
    }
}

uint32_t word(const uint8_t* rdram, uint32_t object, uint32_t field) {
    return load_u32(rdram, object + field);
}

}  // namespace

// Create spawn object: a0 = spawn-point record. v0 = a kind-16 object on list A set up from the
// record, or 0 when the pool is full. A target type other than 8 or 11 has no creation routine:
// the game leaves the routine field holding whatever the pool record held; here it is 0, and the
// object frees itself at its first update.
extern "C" void func_80048FFC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t record = argument(rdram, ctx, 0);
    uint32_t object = call_routine(rdram, ctx, func_80046CF0, list_a, spawn_kind);
    if (object == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + spawner::tag, load_u32(rdram, record + spawn_point::tag));
    store_u32(rdram, object + spawner::previous_clock, now);
    store_u32(rdram, object + spawner::clock, now);
    store_u32(rdram, object + spawner::waited, 0);
    store_u32(rdram, object + spawner::interval, load_u32(rdram, record + spawn_point::interval));
    store_u32(rdram, object + spawner::running, 1);
    store_u32(rdram, object + spawner::id, load_u32(rdram, record + spawn_point::id));
    store_u32(rdram, object + spawner::record, record);
    store_u32(rdram, object + spawner::spawns_left, load_u32(rdram, record + spawn_point::count));
    uint32_t target_type = load_u32(rdram, record + spawn_point::target_type);
    store_u32(rdram, object + spawner::routine, creation_routine(target_type));
    store_u32(rdram, object + spawner::target,
              call_routine(rdram, ctx, func_80049670, load_u32(rdram, record + spawn_point::target_id), target_type));
    set_result(ctx, object);
}

// Update of kind 16: a0 object, a1 address of the walker's result word. While the record's state
// is 1 the object counts the clock's advance; once it has waited the interval it calls the
// creation routine (a0 the target, a1 1 = list A), starts waiting again and uses up one spawn,
// answering 2 (free) when none is left. A record switched away from 1 frees the object at once.
// An object without a creation routine frees itself without calling anything.
extern "C" void func_80048F34(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t result_word = argument(rdram, ctx, 1);
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + spawner::clock, now);
    uint32_t record = word(rdram, object, spawner::record);
    uint32_t routine = word(rdram, object, spawner::routine);
    if (load_u32(rdram, record + spawn_point::state) != spawn_point::active || routine == no_routine) {
        store_u32(rdram, object + spawner::running, 0);
        store_u32(rdram, result_word, update_result::free);
        return;
    }
    if (word(rdram, object, spawner::running) == 1) {
        uint32_t waited = word(rdram, object, spawner::waited) + (now - word(rdram, object, spawner::previous_clock));
        store_u32(rdram, object + spawner::waited, waited);
        // The clock's ticks are compared unsigned, as every timer of the objects does.
        if (waited >= word(rdram, object, spawner::interval)) {
            call_indirect(rdram, ctx, routine, word(rdram, object, spawner::target), list_a);
            store_u32(rdram, object + spawner::waited, 0);
            int32_t left = static_cast<int32_t>(word(rdram, object, spawner::spawns_left)) - 1;
            store_u32(rdram, object + spawner::spawns_left, static_cast<uint32_t>(left));
            if (left <= 0) {
                store_u32(rdram, result_word, update_result::free);
            }
        }
    }
    store_u32(rdram, object + spawner::previous_clock, word(rdram, object, spawner::clock));
}

// Place spawn points: a0 = the level's spawn-point list (0 allowed). Creates the object of every
// record whose state is 1. No result.
extern "C" void func_800490D0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t list = argument(rdram, ctx, 0);
    if (list == 0) {
        return;
    }
    for (uint32_t record = list; load_u32(rdram, record + spawn_point::tag) != 0; record += spawn_point::size) {
        if (load_u32(rdram, record + spawn_point::state) == spawn_point::active) {
            call_routine(rdram, ctx, func_80048FFC, record);
        }
    }
}

// Set spawn-point state: a0 = id, a1 = new state. Nothing when no record has the id or its
// state is already a1; otherwise stores the state and, for a state other than 0, creates a spawn
// object for the record (one made for a state other than 1 frees itself at its first update).
// v0 = 0.
extern "C" void func_8004912C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t state = argument(rdram, ctx, 1);
    uint32_t record = call_routine(rdram, ctx, func_8004917C, id);
    if (record != 0 && load_u32(rdram, record + spawn_point::state) != state) {
        store_u32(rdram, record + spawn_point::state, state);
        if (state != 0) {
            call_routine(rdram, ctx, func_80048FFC, record);
        }
    }
    set_result(ctx, 0);
}
