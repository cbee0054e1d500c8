// Units in and out of play: activation, deactivation and removal of one unit, the state changes
// of a placement or a group of placements that level triggers make, and the waking and sleeping
// of units by their distance from the player. A player's unit is never activated, deactivated
// or removed here. A placement's state (bits 30-31 of its word +0x38) is 0 out of play, 1 or 3
// in play and 2 destroyed; nothing here creates a unit for a destroyed placement or changes its
// state.
#include <bit>
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;
namespace system_words = generated::system;

namespace {

constexpr uint32_t removed_state = 28;
constexpr uint32_t armed = 1;  // creation word and list selector: list A, active, armed
constexpr uint32_t destroyed_placement = 2;

// Game data: the margin beyond the wake radius before an awake unit sleeps.
constexpr uint32_t sleep_margin = 0x80099E08;  // float

constexpr uint32_t state_shift = 30;
constexpr uint32_t state_kept_bits = 0x3FFFFFFF;
constexpr uint32_t group_key_mask = 0xFF;

// The distance routine's frame: its two stack arguments.
constexpr uint32_t distance_frame_size = call_frame_size(2);

bool is_players_unit(const uint8_t* rdram, uint32_t unit) {
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::player_steered) != 0;
}

bool is_active(const uint8_t* rdram, uint32_t unit) {
    return (load_u32(rdram, unit + unit_object::flags) & unit_object::on_maps) != 0;
}

uint32_t placement_state(const uint8_t* rdram, uint32_t entry) {
    return load_u32(rdram, entry + placement::state) >> state_shift;
}

void store_placement_state(uint8_t* rdram, uint32_t entry, uint32_t state) {
    uint32_t word = load_u32(rdram, entry + placement::state) & state_kept_bits;
    store_u32(rdram, entry + placement::state, word | state << state_shift);
}

void restart_movement(uint8_t* rdram, recomp_context* ctx, uint32_t unit) {
    call_routine(rdram, ctx, func_80017120, unit, anim_record_of(rdram, unit));
}

}  // namespace

// Activate: a0 unit object (0 allowed). A unit not steered by a player becomes active with its
// clocks at level_clock and no target, restarts its movement state, and gets a weapon object
// when it has a weapon type but no object.
extern "C" void func_800563AC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (unit == 0 || is_players_unit(rdram, unit)) {
        return;
    }
    store_u32(rdram, unit + unit_object::flags, load_u32(rdram, unit + unit_object::flags) | unit_object::on_maps);
    uint32_t now = load_u32(rdram, system_words::level_clock);
    store_u32(rdram, unit + unit_object::clock, now);
    store_u32(rdram, unit + unit_object::previous_clock, now);
    store_u32(rdram, unit + unit_object::target_record + target_record::target, 0);
    restart_movement(rdram, ctx, unit);
    uint32_t weapon_type = load_u32(rdram, unit + unit_object::weapon_type);
    if (load_u32(rdram, unit + unit_object::weapon_object) == 0 && weapon_type != 0) {
        store_u32(rdram, unit + unit_object::weapon_object,
                  call_routine(rdram, ctx, func_8006B91C, unit, 0u, weapon_type, armed));
    }
}

// Deactivate: a0 unit object (0 allowed). A unit not steered by a player stops being active.
extern "C" void func_80056474(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (unit == 0 || is_players_unit(rdram, unit)) {
        return;
    }
    store_u32(rdram, unit + unit_object::flags, load_u32(rdram, unit + unit_object::flags) & ~unit_object::on_maps);
}

// Remove: a0 unit object (0 allowed). As the deactivation, and state 28 has the next update
// remove the unit.
extern "C" void func_80056444(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    if (unit == 0 || is_players_unit(rdram, unit)) {
        return;
    }
    store_u32(rdram, unit + unit_object::flags, load_u32(rdram, unit + unit_object::flags) & ~unit_object::on_maps);
    store_u32(rdram, unit + unit_object::state, removed_state);
}

// One placement's state: a0 placement table, a1 unit id, a2 new state 0..3. A nonzero state
// creates and activates a unit (a further one on a change between two nonzero states) and is
// stored even when the creation failed; state 0 removes the unit with that id. A destroyed
// placement creates nothing and keeps its state.
extern "C" void func_8005649C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t table = argument(rdram, ctx, 0);
    uint32_t id = argument(rdram, ctx, 1);
    uint32_t state = argument(rdram, ctx, 2);
    uint32_t entry = call_routine(rdram, ctx, func_80059D70, table, id);
    if (entry == 0) {
        return;
    }
    uint32_t current = placement_state(rdram, entry);
    if (current == state) {
        return;
    }
    if (state != 0) {
        if (current != destroyed_placement) {
            uint32_t unit = call_routine(rdram, ctx, func_80056018, entry, state);
            call_routine(rdram, ctx, func_800563AC, unit);
            store_placement_state(rdram, entry, state);
        }
        return;
    }
    call_routine(rdram, ctx, func_80056444, call_routine(rdram, ctx, func_80059DAC, id));
    if (current != destroyed_placement) {
        store_placement_state(rdram, entry, 0);
    }
}

// A group's state: a0 placement table (nothing when 0 or empty), a1 group key (a byte), a2 new
// state 0..3. Every entry of the group that is neither destroyed nor in the new state takes it
// first; then its unit is activated (created on list A, active and armed, when it has none) or,
// for state 0, removed.
extern "C" void func_80056598(uint8_t* rdram, recomp_context* ctx) {
    uint32_t table = argument(rdram, ctx, 0);
    uint32_t key = argument(rdram, ctx, 1) & group_key_mask;
    uint32_t state = argument(rdram, ctx, 2);
    if (table == 0 || load_u32(rdram, table) == 0) {
        return;
    }
    for (uint32_t entry = table; load_u32(rdram, entry + placement::type) != 0; entry += placement::size) {
        uint32_t current = placement_state(rdram, entry);
        if (current == destroyed_placement || current == state ||
            load_u32(rdram, entry + placement::group_key) != key) {
            continue;
        }
        store_placement_state(rdram, entry, state);
        uint32_t unit = call_routine(rdram, ctx, func_80059DAC, load_u32(rdram, entry + placement::id));
        if (state == 0) {
            call_routine(rdram, ctx, func_80056444, unit);
        } else if (unit != 0) {
            call_routine(rdram, ctx, func_800563AC, unit);
            restart_movement(rdram, ctx, unit);
        } else {
            call_routine(rdram, ctx, func_80056018, entry, armed);
        }
    }
}

// Wake and sleep by distance: a0, a1, a2 point (float bits), a3 radius (float bits). Each unit of
// active_unit_list (the count read again every step) is measured on x and z: an inactive one
// within the radius wakes and restarts its movement state; an active one beyond the radius plus
// the margin sleeps unless its record is visible.
extern "C" void func_800566C4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t x = argument(rdram, ctx, 0);
    uint32_t y = argument(rdram, ctx, 1);
    uint32_t z = argument(rdram, ctx, 2);
    float radius = std::bit_cast<float>(argument(rdram, ctx, 3));
    StackFrame frame(rdram, ctx, distance_frame_size);
    for (uint32_t i = 0; i < load_u32(rdram, active_unit_count); ++i) {
        uint32_t unit = load_u32(rdram, active_unit_list + 4 * i);
        uint32_t at = unit + unit_object::position;
        frame.call(func_800422A0, x, y, z, load_u32(rdram, at), load_u32(rdram, at + 4), load_u32(rdram, at + 8));
        float distance = result_f32(ctx);
        if (is_active(rdram, unit)) {
            bool visible =
                (load_u32(rdram, anim_record_of(rdram, unit) + anim_record::flags) & anim_record::visible) != 0;
            if (distance > radius + load_f32(rdram, sleep_margin) && !visible) {
                call_routine(rdram, ctx, func_80056474, unit);
            }
        } else if (distance <= radius) {
            call_routine(rdram, ctx, func_800563AC, unit);
            restart_movement(rdram, ctx, unit);
        }
    }
}
