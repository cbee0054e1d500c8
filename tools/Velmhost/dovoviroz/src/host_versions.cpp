#include "recomp/host_versions.h"

#include "recomp/calls.h"

namespace recomp {

void noop_recomp(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

void zero_result_recomp(uint8_t* /*rdram*/, recomp_context* ctx) {
    set_result(ctx, 0);
}

}  // namespace recomp
