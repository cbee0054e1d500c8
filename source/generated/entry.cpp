#include "generated/entry.h"

#include "oslib/pak_layout.h"
#include "recomp/arithmetic.h"
#include "recomp/memory.h"

namespace generated {

uint64_t game_entry_address() { return recomp::sign_extend(0x80000400u); }

void init_game_data(uint8_t* rdram, recomp_context* /*ctx*/) {
    recomp::store_u32(rdram, oslib::page_table_cache::channel, oslib::page_table_cache::no_channel);
}

}  // namespace generated
