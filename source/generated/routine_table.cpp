// The table of every recompiled routine, and the bodies of the routines not built yet.
#include "generated/routines.h"

#define BUILT(address, size)
#define PENDING(address, size) \
    extern "C" void func_##address(uint8_t* rdram, recomp_context* ctx) { recomp::run_pending_routine(0x##address, rdram, ctx); }
#include "routines.inc"
#undef BUILT
#undef PENDING

namespace generated {
namespace {

constexpr recomp::RoutineInfo routine_table[] = {
#define BUILT(address, size) {0x##address, size, func_##address, true},
#define PENDING(address, size) {0x##address, size, func_##address, false},
#include "routines.inc"
#undef BUILT
#undef PENDING
};

}  // namespace

std::span<const recomp::RoutineInfo> game_routines() { return routine_table; }

}  // namespace generated
