// Level placement references: the lookups by which trigger rules, doors, spawn points and
// cameras find a thing from a type code and an id. A placement lookup answers the level-data
// record (sliding door, spawn point, unit entry, group entry, world collision record); an object
// lookup answers the object in play (unit object, player control object).
#include <cstdint>

#include "generated/routines.h"
#include "objects/door_layout.h"
#include "objects/placement_layout.h"
#include "objects/player_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"

using namespace recomp;
using namespace generated::objects;
using generated::system::group_entry_table;
using generated::system::players;
using generated::system::sliding_door_list;
using generated::system::unit_entry_table;
using generated::system::world_cell_table;

namespace {

constexpr uint32_t world_collision_record_size = 44;
// A unit object's position (three floats) and its 16-bit id in the active unit list.
constexpr uint32_t unit_position = 0x0C;

// The first record of the list at `list` (records of `size` bytes, ended by a record whose
// first word is 0) whose word at `key_offset` equals `id`; 0 for list address 0 or no match.
uint32_t find_record(const uint8_t* rdram, uint32_t list, uint32_t size, uint32_t key_offset, uint32_t id) {
    if (list == 0) {
        return 0;
    }
    for (uint32_t record = list; load_u32(rdram, record) != 0; record += size) {
        if (load_u32(rdram, record + key_offset) == id) {
            return record;
        }
    }
    return 0;
}

}  // namespace

// Find sliding-door record: a0 = id. v0 = the first 52-byte record of the level's sliding-door
// list whose +0x2C equals the id, or 0.
extern "C" void func_80047B48(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    set_result(ctx, find_record(rdram, load_u32(rdram, sliding_door_list), sliding_door::size, sliding_door::id, id));
}

// Find spawn-point record: a0 = id. v0 = the first 36-byte record of the level's spawn-point
// list whose +0x04 equals the id, or 0.
extern "C" void func_8004917C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    set_result(ctx, find_record(rdram, load_u32(rdram, generated::system::spawn_point_list), spawn_point::size,
                                spawn_point::id, id));
}

// The spawn-point object lookup: the game keeps no object per spawn point to answer, so v0 = 0
// whatever a0 holds.
extern "C" void func_800491BC(uint8_t*, recomp_context* ctx) {
    set_result(ctx, 0);
}

// Resolve placement reference: a0 = id, a1 = type code. v0 = the level-data record: type 2 a
// sliding door, 3 a spawn point, 8 and 14 a unit entry, 11 a group entry, 13 the world collision
// record with that index; 0 for every other type or when nothing matches.
extern "C" void func_80049670(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t type = argument(rdram, ctx, 1);
    uint32_t found = 0;
    switch (type) {
        case reference_type::sliding_door:
            found = call_routine(rdram, ctx, func_80047B48, id);
            break;
        case reference_type::spawn_point:
            found = call_routine(rdram, ctx, func_8004917C, id);
            break;
        case reference_type::unit:
        case reference_type::player:
            found = call_routine(rdram, ctx, func_80059D70, load_u32(rdram, unit_entry_table), id);
            break;
        case reference_type::group:
            found = call_routine(rdram, ctx, func_800687B0, load_u32(rdram, group_entry_table), id);
            break;
        case reference_type::world_collision:
            // The index is not checked against the table, as in the game.
            found = load_u32(rdram, world_cell_table) + world_collision_record_size * id;
            break;
        default:
            break;
    }
    set_result(ctx, found);
}

// Resolve object reference: a0 = id, a1 = type code. v0 = the object in play: type 8 the unit
// object with that 16-bit id, 14 the player control object with that id, 3 the spawn-point
// lookup (always 0); 0 for every other type.
extern "C" void func_80049728(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t type = argument(rdram, ctx, 1);
    uint32_t found = 0;
    switch (type) {
        case reference_type::unit:
            found = call_routine(rdram, ctx, func_80059DAC, id);
            break;
        case reference_type::player:
            found = call_routine(rdram, ctx, func_8004E840, id);
            break;
        case reference_type::spawn_point:
            found = call_routine(rdram, ctx, func_800491BC, id);
            break;
        default:
            break;
    }
    set_result(ctx, found);
}

// Position of a reference: a0 = an object resolved by func_80049728, a1 = its type code. v0 =
// the address of its position: type 8 the unit object's, 14 the position of the player's unit
// (control object word +0x18); 0 for every other type.
extern "C" void func_8004979C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t type = argument(rdram, ctx, 1);
    uint32_t position = 0;
    if (type == reference_type::unit) {
        position = object + unit_position;
    } else if (type == reference_type::player) {
        position = load_u32(rdram, object + player::unit) + unit_position;
    }
    set_result(ctx, position);
}

// Find player: a0 = id. v0 = the first player control object in use (player_objects[0 ..
// player_count − 1]) whose +0x3C equals the id, or 0; a2 = that player's index + 1 (without a
// match, the number of players looked at).
extern "C" void func_8004E840(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    int32_t count = players(rdram);
    int32_t looked_at = 0;
    uint32_t found = 0;
    while (looked_at < count && found == 0) {
        uint32_t object = player_object(rdram, static_cast<uint32_t>(looked_at));
        ++looked_at;
        if (load_u32(rdram, object + player::start_word) == id) {
            found = object;
        }
    }
    set_argument(ctx, 2, static_cast<uint32_t>(looked_at));  // a2, which the game leaves for its caller
    set_result(ctx, found);
}
