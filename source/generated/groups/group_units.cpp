// Group entries and the group units made from them: the look-ups of an entry by id and of a
// group unit by id, the creation of a group unit with its type's spawn routine, putting it in
// and out of play, the batch and single state changes the level set-up and the trigger commands
// make, and the group object list.
//
// Entry states move between 0 (out of play) and 1 (in play; 3 through a single change). A
// destroyed entry (2, set by the damage routine) is never touched by a batch change and only
// set back to 0 by a single change. A unit taken out of play keeps its object, its place in the
// list and its hit points; a batch change reuses that object, a single change makes a new one.
#include "generated/routines.h"
#include "groups/group_layout.h"
#include "recomp/recomp.h"
#include "system/game_state_layout.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::groups;
namespace link_record = generated::units::link_record;
using generated::system::level_clock;
using generated::system::path_nodes;

namespace {

// Float of the game's data: a new group unit's acceleration.
constexpr uint32_t group_unit_acceleration = 0x8009A68C;

// The level's path records are 16 bytes each.
constexpr uint32_t path_record_size = 16;
// Flags a new group unit starts without: bits 12 to 14.
constexpr uint32_t creation_cleared_flags = 0x7000;
// The object list a group change creates its units in: list A.
constexpr uint32_t list_a = 1;

uint32_t list_count(const uint8_t* rdram) {
    return load_u32(rdram, group_object_count);
}

uint32_t list_slot(uint32_t index) {
    return group_object_list + 4 * index;
}

// The fields every group unit takes from its entry and its type's descriptor; the link record
// gets the first path point when the entry names a path, and the object stands on that point.
void fill_group_unit(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t entry, uint32_t descriptor) {
    uint32_t link = load_u32(rdram, object + kind_object::link);
    store_u8(rdram, object + kind_object::second_side, 255);
    store_u32(rdram, object + kind_object::side, load_u32(rdram, entry + group_entry::side));
    store_u32(rdram, object + kind_object::type, load_u32(rdram, entry + group_entry::type));
    uint32_t now = load_u32(rdram, level_clock);
    store_u32(rdram, object + kind_object::previous_clock, now);
    store_u32(rdram, object + kind_object::clock, now);
    for (uint32_t k = 0; k < 3; ++k) {
        store_u32(rdram, object + kind_object::rotation + 4 * k,
                  load_u32(rdram, entry + group_entry::rotation + 4 * k));
        store_u32(rdram, object + kind_object::position + 4 * k,
                  load_u32(rdram, entry + group_entry::position + 4 * k));
    }
    store_u8(rdram, link + link_record::path_byte, 0);
    uint32_t path = load_u32(rdram, entry + group_entry::path);
    if (path != group_entry::no_path) {
        uint32_t first_point = load_u8(rdram, entry + group_entry::first_point);
        store_u8(rdram, link + link_record::path_byte, static_cast<uint8_t>(first_point));
        uint32_t record = load_u32(rdram, path_nodes) + path_record_size * path;
        store_u32(rdram, link + link_record::path_node, record);
        uint32_t point = call_routine(rdram, ctx, func_800406F8, record, first_point);
        copy_within_console(rdram, object + kind_object::position, point, 12);
    }
    store_u16(rdram, object + kind_object::heading, 0);
    store_u32(rdram, object + kind_object::speed, load_u32(rdram, descriptor + object_type::speed));
    store_u32(rdram, object + kind_object::acceleration, load_u32(rdram, group_unit_acceleration));
    store_u32(rdram, object + kind_object::state_routine, 0);
    store_u32(rdram, object + kind_object::dead, 0);
    store_u16(rdram, object + kind_object::id, load_u16(rdram, entry + group_entry::id_low));
    uint32_t flags = load_u32(rdram, object + kind_object::flags);
    store_u32(rdram, object + kind_object::flags, flags & ~creation_cleared_flags);
    store_u16(rdram, object + kind_object::hit_points, load_u16(rdram, descriptor + object_type::max_hit_points));
}

}  // namespace

// The first group entry of the array a0 (0 allowed) whose id word is a1; v0 = 0 when none.
extern "C" void func_800687B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t entry = argument(rdram, ctx, 0);
    uint32_t id = argument(rdram, ctx, 1);
    if (entry != 0) {
        for (; load_u32(rdram, entry + group_entry::type) != 0; entry += group_entry::size_of) {
            if (load_u32(rdram, entry + group_entry::id) == id) {
                set_result(ctx, entry);
                return;
            }
        }
    }
    set_result(ctx, 0);
}

// The first group unit of the group object list whose 16-bit id equals the whole of a0; v0 = 0
// when none.
extern "C" void func_800687EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t id = argument(rdram, ctx, 0);
    uint32_t count = list_count(rdram);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t object = load_u32(rdram, list_slot(i));
        if (load_u16(rdram, object + kind_object::id) == id) {
            set_result(ctx, object);
            return;
        }
    }
    set_result(ctx, 0);
}

// Creates the group unit of entry a0 in the object list a1 (low byte; 1 = list A): an object of
// its type's kind, appended to the group object list, with a link record filled from the entry,
// its shared fields set and its type's spawn routine run. v0 = the object, or 0 when there is
// none. The game creates it whatever the list holds and whether or not a link record is free;
// here nothing is created when the list's 32 slots are taken (an append would overwrite kind
// 14's table and the count) or when no link record is free (a unit without one would write
// through address 0), and v0 = 0 as for a full pool. The link record is taken before the
// object, so neither is left taken when the other is missing.
extern "C" void func_80061570(uint8_t* rdram, recomp_context* ctx) {
    uint32_t entry = argument(rdram, ctx, 0);
    uint32_t selector = argument(rdram, ctx, 1) & 0xFF;
    uint32_t count = list_count(rdram);
    if (count >= group_object_capacity) {
        set_result(ctx, 0);
        return;
    }
    uint32_t link = call_routine(rdram, ctx, func_80057164, link_record::table);
    if (link == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t descriptor = load_u32(rdram, object_type_table + 4 * load_u32(rdram, entry + group_entry::type));
    uint32_t object =
        call_routine(rdram, ctx, func_80046CF0, selector, load_u32(rdram, descriptor + object_type::kind));
    if (object == 0) {
        call_routine(rdram, ctx, func_800571A8, link);
        set_result(ctx, 0);
        return;
    }
    store_u32(rdram, list_slot(count), object);
    store_u32(rdram, group_object_count, count + 1);
    store_u32(rdram, object + kind_object::link, link);
    call_routine(rdram, ctx, func_800608C4, object, entry);
    fill_group_unit(rdram, ctx, object, entry, descriptor);
    if (uint32_t spawn = type_routine(rdram, type_spawn_routines, object); spawn != 0) {
        call_indirect(rdram, ctx, spawn, object, entry);
    }
    set_result(ctx, object);
}

// Puts group unit a0 (0: nothing) in play: its present flag is set and, when the update walker
// parked it in a B list, it goes back to list A.
extern "C" void func_80061758(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (object == 0) {
        return;
    }
    store_u32(rdram, object + kind_object::flags, load_u32(rdram, object + kind_object::flags) | kind_object::present);
    call_routine(rdram, ctx, func_800475A4, object);
}

// Takes group unit a0 (0: nothing) out of play: its present flag is cleared and its type's
// remove routine runs. The object stays in the pool and in the group object list.
extern "C" void func_80061784(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    if (object == 0) {
        return;
    }
    store_u32(rdram, object + kind_object::flags, load_u32(rdram, object + kind_object::flags) & ~kind_object::present);
    if (uint32_t remove = type_routine(rdram, type_remove_routines, object); remove != 0) {
        call_indirect(rdram, ctx, remove, object);
    }
}

// Batch change: every entry of the array a0 (0 allowed) whose group selector is a1's low byte,
// whose state is not 2 and not already a2 (compared whole), goes to a2. A nonzero a2 & 3 puts the
// entry's unit in play (reusing its object, or creating one in list A) and leaves the entry in
// state 1; otherwise the unit is taken out of play and the entry goes to 0.
extern "C" void func_800617DC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t entry = argument(rdram, ctx, 0);
    uint32_t selector = argument(rdram, ctx, 1) & 0xFF;
    uint32_t requested = argument(rdram, ctx, 2);
    if (entry == 0) {
        return;
    }
    for (; load_u32(rdram, entry + group_entry::type) != 0; entry += group_entry::size_of) {
        uint32_t state = entry_state_of(rdram, entry);
        if (state == entry_state::destroyed || state == requested ||
            load_u32(rdram, entry + group_entry::selector) != selector) {
            continue;
        }
        set_entry_state(rdram, entry, requested);
        uint32_t object = call_routine(rdram, ctx, func_800687EC, load_u32(rdram, entry + group_entry::id));
        if ((requested & 3) != 0) {
            if (object == 0) {
                object = call_routine(rdram, ctx, func_80061570, entry, list_a);
            }
            call_routine(rdram, ctx, func_80061758, object);
            set_entry_state(rdram, entry, entry_state::in_play);
        } else {
            call_routine(rdram, ctx, func_80061784, object);
            set_entry_state(rdram, entry, entry_state::out_of_play);
        }
    }
}

// Single change: the entry of array a0 with id a1 goes to state a2 (nothing when there is no such
// entry or it is already in a2). A nonzero a2 creates a new unit in list A and puts it in play
// (not for a destroyed entry), the entry taking a2 & 3; 0 takes the unit with that id out of play
// and sets the entry to 0, a destroyed one too.
extern "C" void func_80061904(uint8_t* rdram, recomp_context* ctx) {
    uint32_t array = argument(rdram, ctx, 0);
    uint32_t id = argument(rdram, ctx, 1);
    uint32_t requested = argument(rdram, ctx, 2);
    uint32_t entry = call_routine(rdram, ctx, func_800687B0, array, id);
    if (entry == 0) {
        return;
    }
    uint32_t state = entry_state_of(rdram, entry);
    if (state == requested) {
        return;
    }
    if (requested != 0) {
        if (state == entry_state::destroyed) {
            return;
        }
        uint32_t object = call_routine(rdram, ctx, func_80061570, entry, list_a);
        call_routine(rdram, ctx, func_80061758, object);
        set_entry_state(rdram, entry, requested);
        return;
    }
    uint32_t object = call_routine(rdram, ctx, func_800687EC, load_u32(rdram, entry + group_entry::id));
    call_routine(rdram, ctx, func_80061784, object);
    set_entry_state(rdram, entry, entry_state::out_of_play);
}

// Removes object a0 from the group object list, closing the gap. The game's scan ends at the
// last slot when the object is not in the list and drops that slot's object; here an object
// not in the list leaves the list as it is.
extern "C" void func_800619F4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t object = argument(rdram, ctx, 0);
    uint32_t count = list_count(rdram);
    uint32_t index = 0;
    while (index < count && load_u32(rdram, list_slot(index)) != object) {
        ++index;
    }
    if (index == count) {
        return;
    }
    for (uint32_t i = index + 1; i < count; ++i) {
        store_u32(rdram, list_slot(i - 1), load_u32(rdram, list_slot(i)));
    }
    store_u32(rdram, group_object_count, count - 1);
    store_u32(rdram, list_slot(count - 1), 0);
}
