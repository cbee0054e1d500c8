#include "recomp/host_versions.h"

namespace recomp {

void noop_recomp(uint8_t* /*rdram*/, recomp_context* /*ctx*/) {}

}  // namespace recomp
