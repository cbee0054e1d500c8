#include "ulvo/draw_call.h"

namespace Ulvo {
namespace {

// +-1.0 in the texture rectangle's s5.10 steps.
bool isUnitStep(int16_t step) {
    return step == 1024 || step == -1024;
}

}  // namespace

bool DrawCall::hasUnitTexelStep() const {
    return isUnitStep(rectDsdx) && isUnitStep(rectDtdy);
}

}  // namespace Ulvo
