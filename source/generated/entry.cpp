#include "generated/entry.h"

#include "recomp/arithmetic.h"

namespace generated {

uint64_t game_entry_address() { return recomp::sign_extend(0x80000400u); }

}  // namespace generated
