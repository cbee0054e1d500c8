// Determinants of 2x2, 3x3 and 4x4 float matrices by cofactor expansion, the adjugate, and the
// 4x4 inverse as the adjugate divided by the determinant. There is no pivoting: when the
// determinant's magnitude is below a threshold of the game's data (one for a negative and one
// for a non-negative determinant) the adjugate is left undivided and no one is told, which is
// what the world queries that call the inverse expect.
#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "math/matrix_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::math;

namespace {

constexpr uint32_t negative_threshold = 0x80099278;      // float
constexpr uint32_t non_negative_threshold = 0x8009927C;  // float

// The determinant of M without `skipped_row` and `skipped_column` by the game's 3x3
// determinant, its nine arguments taken column by column (the remaining columns in increasing
// order, each by increasing row).
float minor_determinant(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t matrix, unsigned skipped_row,
                        unsigned skipped_column) {
    std::array<float, 9> e{};
    unsigned n = 0;
    for (unsigned column = 0; column < 4; ++column) {
        for (unsigned row = 0; row < 4; ++row) {
            if (column != skipped_column && row != skipped_row) {
                e[n++] = load_f32(rdram, matrix_element(matrix, row, column));
            }
        }
    }
    frame.call(func_80043F4C, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
    return result_f32(ctx);
}

float determinant2(uint8_t* rdram, recomp_context* ctx, float a, float b, float c, float d) {
    call_routine(rdram, ctx, func_80043F34, a, b, c, d);
    return result_f32(ctx);
}

}  // namespace

// f0 = a d - b c for a (f12), b (f14), c (a2) and d (a3, float bits).
extern "C" void func_80043F34(uint8_t* rdram, recomp_context* ctx) {
    auto [a, b, c, d] = read_arguments<float, float, float, float>(rdram, ctx);
    set_result_f32(ctx, a * d - b * c);
}

// f0 = the determinant of the rows (a, b, c), (d, e, f), (g, h, i): a in f12, b in f14, c and d
// in a2 and a3, e to i at sp+0x10..0x20 (float bits). Expanded along the first column.
extern "C" void func_80043F4C(uint8_t* rdram, recomp_context* ctx) {
    auto [a, b, c, d, e, f, g, h, i] =
        read_arguments<float, float, float, float, float, float, float, float, float>(rdram, ctx);
    float p = determinant2(rdram, ctx, e, f, h, i);
    float q = determinant2(rdram, ctx, b, c, h, i);
    float r = determinant2(rdram, ctx, b, c, e, f);
    set_result_f32(ctx, (p * a - q * d) + g * r);
}

// f0 = the determinant of the float matrix at a0, expanded along row 0.
extern "C" void func_80044010(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the 3x3 determinant's five stack arguments
    std::array<float, 4> minors{};
    for (unsigned column = 0; column < 4; ++column) {
        minors[column] = minor_determinant(rdram, ctx, frame, matrix, 0, column);
    }
    auto m = [&](unsigned column) {
        return load_f32(rdram, matrix_element(matrix, 0, column));
    };
    set_result_f32(ctx, ((m(0) * minors[0] - minors[1] * m(1)) + minors[2] * m(2)) - minors[3] * m(3));
}

// The float matrix at a1 = the adjugate of the one at a0, element by element in memory order:
// (i, j) is the signed minor of M without row j and column i. M is read again after elements
// of the output are written, so the output must be another matrix.
extern "C" void func_800441EC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    StackFrame frame(rdram, ctx, call_frame_size(5));  // the 3x3 determinant's five stack arguments
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            float cofactor = minor_determinant(rdram, ctx, frame, matrix, column, row);
            if (((row + column) & 1) != 0) {
                cofactor = -cofactor;
            }
            store_f32(rdram, matrix_element(out, row, column), cofactor);
        }
    }
}

// The float matrix at a1 = the inverse of the one at a0: the adjugate, each element divided by
// the determinant in memory order when the determinant's magnitude reaches the threshold for
// its sign; below it the adjugate stays undivided. The output must be another matrix.
extern "C" void func_80044684(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    call_routine(rdram, ctx, func_800441EC, matrix, out);
    call_routine(rdram, ctx, func_80044010, matrix);
    float determinant = result_f32(ctx);
    float magnitude = determinant;
    uint32_t threshold = non_negative_threshold;
    if (determinant < 0.0f) {
        magnitude = -determinant;
        threshold = negative_threshold;
    }
    if (!(load_f32(rdram, threshold) <= magnitude)) {
        return;
    }
    for (unsigned element = 0; element < 16; ++element) {
        uint32_t address = out + 4 * element;
        store_f32(rdram, address, load_f32(rdram, address) / determinant);
    }
}
