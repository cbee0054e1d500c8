#pragma once
// The float matrix routines of math/game_matrices.cpp as other routines call them: a point through a
// 4x4 float matrix, and the product of two.
#include <cstdint>

#include "generated/routines.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

namespace generated::math {

// Writes the point times the float matrix at `matrix`, its translation added, to `out` (three
// floats) (func_80042714); the caller's frame has room for the stack word.
inline void transform_point(recomp::StackFrame& frame, uint32_t matrix, const Vector3& point, uint32_t out) {
    frame.call(func_80042714, matrix, point.x, point.y, point.z, out);
}

// Writes the product a × b of two float matrices (a applied first) to `out`, which may be a or b
// (func_800427B4).
inline void multiply_matrices(uint8_t* rdram, recomp_context* ctx, uint32_t a, uint32_t b, uint32_t out) {
    recomp::call_routine(rdram, ctx, func_800427B4, a, b, out);
}

}  // namespace generated::math
