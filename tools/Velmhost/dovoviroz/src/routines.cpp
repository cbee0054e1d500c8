#include "recomp/routines.h"

#include <cstdio>
#include <cstdlib>

namespace recomp {

void run_pending_routine(uint32_t address, uint8_t* /*rdram*/, recomp_context* /*ctx*/) {
    std::fprintf(stderr, "[recomp] func_%08X was reached but is not built yet\n", address);
    std::fflush(nullptr);
    std::quick_exit(EXIT_FAILURE);
}

}  // namespace recomp
