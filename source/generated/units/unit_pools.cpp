// The units' fixed pools: the 32 UnitAnimRecord slots (in use while record flag bit 29 is set),
// the 80 UnitLinkRecords (in use while link flag 0x400 is set) and the list of units in play.
// Allocation is first fit; releasing never compacts.
#include "generated/routines.h"
#include "recomp/recomp.h"
#include "units/unit_layout.h"

using namespace recomp;
using namespace generated::units;

namespace {

uint32_t anim_record_flags(uint32_t slot) {
    return unit_anim_records + unit_anim_record_size * slot + anim_record::flags;
}

void clear_bits(uint8_t* rdram, uint32_t address, uint32_t bits) {
    store_u32(rdram, address, load_u32(rdram, address) & ~bits);
}

void release_link(uint8_t* rdram, uint32_t link) {
    clear_bits(rdram, link + link_record::flags, link_record::in_use);
}

}  // namespace

// Takes the lowest of the first a0 slots whose record is free and returns it; v0 = a0 when
// every one of them is taken (the unit creation searches 30, so slots 30 and 31 stay for the
// scene actors).
extern "C" void func_80056CF0(uint8_t* rdram, recomp_context* ctx) {
    int32_t searched = static_cast<int32_t>(argument(rdram, ctx, 0));
    int32_t slot = 0;
    for (; slot < searched; ++slot) {
        uint32_t flags = anim_record_flags(static_cast<uint32_t>(slot));
        if ((load_u32(rdram, flags) & anim_record::in_use) == 0) {
            store_u32(rdram, flags, load_u32(rdram, flags) | anim_record::in_use);
            break;
        }
    }
    set_result(ctx, static_cast<uint32_t>(slot));
}

// Releases slot a0 (its low 8 bits).
extern "C" void func_80056D74(uint8_t* rdram, recomp_context* ctx) {
    uint32_t slot = argument(rdram, ctx, 0) & 0xFF;
    clear_bits(rdram, anim_record_flags(slot), anim_record::in_use);
}

// Releases all 32 slots (level set-up and mission transition).
extern "C" void func_80056DC0(uint8_t* rdram, recomp_context*) {
    for (uint32_t slot = 0; slot < unit_anim_record_count; ++slot) {
        clear_bits(rdram, anim_record_flags(slot), anim_record::in_use);
    }
}

// Takes the first free one of the 80 link records from a0 and returns its address; 0 when all
// are in use.
extern "C" void func_80057164(uint8_t* rdram, recomp_context* ctx) {
    uint32_t first = argument(rdram, ctx, 0);
    for (uint32_t i = 0; i < link_record::count; ++i) {
        uint32_t link = first + link_record::size * i;
        uint32_t flags = load_u32(rdram, link + link_record::flags);
        if ((flags & link_record::in_use) == 0) {
            store_u32(rdram, link + link_record::flags, flags | link_record::in_use);
            set_result(ctx, link);
            return;
        }
    }
    set_result(ctx, 0);
}

// Frees link record a0. A unit created while every record was taken has none (0): the game
// would clear a bit at address 0x9C; here a missing record is skipped.
extern "C" void func_800571A8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t link = argument(rdram, ctx, 0);
    if (link != 0) {
        release_link(rdram, link);
    }
}

// Frees the link records at the level reset. The game's loop stops at 32 (the unit slot count)
// though the table holds 80: records 32..79 taken in one level by units, group units or camera
// objects stay taken in every later level, because their holders, all pool objects, are cleared
// right after without freeing them; levels then lose records for good until group units are not
// created and units come without one. Here all 80 are freed.
extern "C" void func_800571BC(uint8_t* rdram, recomp_context*) {
    for (uint32_t i = 0; i < link_record::count; ++i) {
        release_link(rdram, link_record::table + link_record::size * i);
    }
}

// Removes unit a0 from active_unit_list, keeping the order of the others: the entries after it
// move down by one and the slot just past the new end is cleared. The game takes one from the
// count and clears that slot whatever its search found, so a unit not in the list (its one
// caller removes a unit in it) would cost the list its last unit; here such a unit leaves the
// list as it is.
extern "C" void func_80056814(uint8_t* rdram, recomp_context* ctx) {
    uint32_t unit = argument(rdram, ctx, 0);
    uint32_t count = load_u32(rdram, active_unit_count);
    uint32_t index = 0;
    while (index < count && load_u32(rdram, active_unit_list + 4 * index) != unit) {
        ++index;
    }
    if (index == count) {
        return;
    }
    --count;
    store_u32(rdram, active_unit_count, count);
    for (; index < count; ++index) {
        store_u32(rdram, active_unit_list + 4 * index, load_u32(rdram, active_unit_list + 4 * (index + 1)));
    }
    store_u32(rdram, active_unit_list + 4 * count, 0);
}
