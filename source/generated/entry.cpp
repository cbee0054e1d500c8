#include "generated/entry.h"

#include "oslib/pak_layout.h"
#include "recomp/arithmetic.h"
#include "recomp/memory.h"
#include "system/boot_layout.h"

namespace generated {

// Widens the 32-bit boot address as MIPS registers hold it: 0x80000400 would become
// 0xFFFFFFFF80000400.
uint64_t game_entry_address() {
    return recomp::sign_extend(system::boot_code);
}

void init_game_data(uint8_t* rdram, recomp_context* /*ctx*/) {
    // The page-table cache starts out belonging to no channel.
    recomp::store_u32(rdram, oslib::page_table_cache::channel, oslib::page_table_cache::no_channel);
}

}  // namespace generated
