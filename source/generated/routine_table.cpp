// The table of every recompiled routine, the bodies of the routines not built yet, and the
// entries of the console-library routines the runtime replaces.
#include "generated/routines.h"
#include "recomp/host_versions.h"

#define BUILT(address, size)
#define PENDING(address, size) \
    extern "C" void func_##address(uint8_t* rdram, recomp_context* ctx) { recomp::run_pending_routine(0x##address, rdram, ctx); }
#define HOST(address, function) \
    extern "C" void func_##address(uint8_t* rdram, recomp_context* ctx) { recomp::function(rdram, ctx); }
#include "routines.inc"
#undef BUILT
#undef PENDING
#undef HOST

namespace generated {
namespace {

constexpr recomp::RoutineInfo routine_table[] = {
#define BUILT(address, size) {0x##address, size, func_##address, true},
#define PENDING(address, size) {0x##address, size, func_##address, false},
#define HOST(address, function) {0x##address, 0, func_##address, true},
#include "routines.inc"
#undef BUILT
#undef PENDING
#undef HOST
};

}  // namespace

std::span<const recomp::RoutineInfo> game_routines() { return routine_table; }

}  // namespace generated
