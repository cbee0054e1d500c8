// A group unit's hit points: the reset to its type's maximum and the damage that, at 0, marks
// the unit's group entry destroyed and runs its type's death routine.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::groups;
using generated::system::group_entry_table;

// Hit points of group unit a0 back to its type's maximum.
extern "C" void func_80068834(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t descriptor = load_u32(rdram, object_type_table + 4 * load_u32(rdram, object + kind_object::type));
    store_u16(rdram, object + kind_object::hit_points, load_u16(rdram, descriptor + object_type::max_hit_points));
}

// Takes damage a1 (16 bits) from group unit a0's hit points; a unit at 0 or less is left
// alone. When the new value (signed 16 bits) is 0 or less the unit's entry is marked destroyed,
// the hit points become 0 and the type's death routine runs. Every hit on a live unit clears
// its state time, after the death routine. The game writes the destroyed state through the
// entry it looked up even when the id has none (address 0); here the write is skipped then,
// and the unit still dies.
extern "C" void func_80068858(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t damage = argument(rdram, ctx, 1);
    int16_t hit_points = load_s16(rdram, object + kind_object::hit_points);
    if (hit_points <= 0) {
        return;
    }
    int16_t left = static_cast<int16_t>(static_cast<uint16_t>(hit_points - damage));
    store_u16(rdram, object + kind_object::hit_points, static_cast<uint16_t>(left));
    if (left <= 0) {
        uint32_t entry = call_routine(rdram, ctx, func_800687B0, load_u32(rdram, group_entry_table),
                                      load_u16(rdram, object + kind_object::id));
        if (entry != 0) {
            set_entry_state(rdram, entry, entry_state::destroyed);
        }
        store_u16(rdram, object + kind_object::hit_points, 0);
        if (uint32_t death = type_routine(rdram, type_death_routines, object); death != 0) {
            call_indirect(rdram, ctx, death, object);
        }
    }
    store_u32(rdram, object + kind_object::state_time, 0);
}
