#include "recomp/routines.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace recomp {
namespace {

// Console threads run on different host threads, one at a time.
std::atomic<PendingRoutineStandIn*> installed_stand_in{nullptr};

}  // namespace

PendingRoutineStandIn* install_pending_stand_in(PendingRoutineStandIn* stand_in) {
    return installed_stand_in.exchange(stand_in);
}

void run_pending_routine(uint32_t address, uint8_t* rdram, recomp_context* ctx) {
    PendingRoutineStandIn* stand_in = installed_stand_in.load();
    if (stand_in != nullptr && stand_in->run(address, rdram, ctx)) {
        return;
    }
    std::fprintf(stderr, "[recomp] func_%08X was reached but is not built yet\n", address);
    // std::quick_exit does not flush stdio buffers, so pending output is written here.
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

}  // namespace recomp
