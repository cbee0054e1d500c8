// Scalar routines under the matrix builders and much of the game's math.
#include "generated/routines.h"
#include "recomp/recomp.h"

using namespace recomp;

// Single-precision square root of f12 in f0; a negative argument gives not-a-number.
extern "C" void func_80084640(uint8_t* rdram, recomp_context* ctx) {
    auto [x] = read_arguments<float>(rdram, ctx);
    set_result_f32(ctx, sqrt_s(x));
}
