#pragma once
// The graphics library's float matrix (16 single-precision floats, row-major: element (row,
// column) at byte 16 row + 4 column; points are row vectors multiplied on the left, so row 3
// holds the translation) and the routine calls its builders share.
#include <cstdint>

#include "generated/routines.h"
#include "recomp/recomp.h"

namespace generated::oslib {

inline constexpr uint32_t float_matrix_size = 0x40;

// Console address of element (row, column) of the float matrix at `matrix`.
inline constexpr uint32_t matrix_element(uint32_t matrix, unsigned row, unsigned column) {
    return matrix + 16 * row + 4 * column;
}

inline void set_identity(uint8_t* rdram, recomp_context* ctx, uint32_t matrix) {
    recomp::call_routine(rdram, ctx, func_80086070, matrix);
}

inline float sine(uint8_t* rdram, recomp_context* ctx, float radians) {
    recomp::call_routine(rdram, ctx, func_80086E50, radians);
    return recomp::result_f32(ctx);
}

inline float cosine(uint8_t* rdram, recomp_context* ctx, float radians) {
    recomp::call_routine(rdram, ctx, func_80084650, radians);
    return recomp::result_f32(ctx);
}

}  // namespace generated::oslib
