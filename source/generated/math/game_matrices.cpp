// The game's own float matrix routines beside the library's: column copies (callers transpose
// a matrix a column at a time), the point transform, the 4x4 product and the product of the
// compact 4x3 form, the 4x3 form's conversion to the signal processor's fixed-point matrix,
// and the basis of a look direction. All arithmetic is single precision in the order written.
#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "math/matrix_layout.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::math;

namespace {

constexpr uint32_t fixed_scale = 0x800991B4;        // float: element to s15.16 units
constexpr uint32_t basis_homogeneous = 0x800992C8;  // float: element (3, 3) of the basis

constexpr uint32_t fixed_fraction_area = 0x20;

// The basis routine's frame: the side vector, normalised in place.
namespace basis_frame {
constexpr uint32_t side = 0x10;
constexpr uint32_t size = side + 12;
}  // namespace basis_frame

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - b.y * a.z, b.x * a.z - a.x * b.z, a.x * b.y - b.x * a.y};
}

}  // namespace

// a0 (3-vector) = column a3 of the float matrix at a1, rows 0-2, each times the factor a2
// (float bits).
extern "C" void func_80041998(uint8_t* rdram, recomp_context* ctx) {
    auto [out, matrix, factor, column] = read_arguments<uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    for (unsigned row = 0; row < 3; ++row) {
        store_f32(rdram, out + 4 * row, load_f32(rdram, matrix_element(matrix, row, column)) * factor);
    }
}

// Row a2 of the 4x4 matrix at a0 = column a2 of the one at a1, as plain words.
extern "C" void func_800419CC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t index = argument(rdram, ctx, 2);
    for (unsigned k = 0; k < 4; ++k) {
        store_u32(rdram, matrix_element(destination, index, k), load_u32(rdram, matrix_element(source, k, index)));
    }
}

// Elements (a2, 0..2) of the 4x4 matrix at a0 = elements (0..2, a2) of the one at a1, as words.
extern "C" void func_80041A00(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    uint32_t index = argument(rdram, ctx, 2);
    for (unsigned k = 0; k < 3; ++k) {
        store_u32(rdram, matrix_element(destination, index, k), load_u32(rdram, matrix_element(source, k, index)));
    }
}

// The point (a1, a2, a3: float bits, w = 1) times the float matrix at a0; the first three
// components go to the 3-vector at the stack argument sp+0x10. Element (3, 3) is not used.
extern "C" void func_80042714(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, x, y, z, out] = read_arguments<uint32_t, float, float, float, uint32_t>(rdram, ctx);
    std::array<float, 3> point{};
    for (unsigned column = 0; column < 3; ++column) {
        point[column] = ((x * load_f32(rdram, matrix_element(matrix, 0, column)) +
                          y * load_f32(rdram, matrix_element(matrix, 1, column))) +
                         z * load_f32(rdram, matrix_element(matrix, 2, column))) +
                        load_f32(rdram, matrix_element(matrix, 3, column));
    }
    store_vector(rdram, out, {point[0], point[1], point[2]});
}

// a2 = a0 . a1 (4x4 float matrices). The second matrix is copied whole first and each row of
// the first is read before its output row is stored, so the result may be either operand.
extern "C" void func_800427B4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t out = argument(rdram, ctx, 2);
    std::array<std::array<float, 4>, 4> second{};
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            second[row][column] = load_f32(rdram, matrix_element(b, row, column));
        }
    }
    for (unsigned row = 0; row < 4; ++row) {
        std::array<float, 4> first{};
        for (unsigned k = 0; k < 4; ++k) {
            first[k] = load_f32(rdram, matrix_element(a, row, k));
        }
        for (unsigned column = 0; column < 4; ++column) {
            float sum = ((first[0] * second[0][column] + first[1] * second[1][column]) + first[2] * second[2][column]) +
                        first[3] * second[3][column];
            store_f32(rdram, matrix_element(out, row, column), sum);
        }
    }
}

// a2 = a0 . a1 for compact 4x3 matrices taken as affine transforms: the linear parts multiply
// and row 3 of the result adds the second's translation. All of the second matrix and each row
// of the first are read before the output row is stored, so the result may be either operand.
extern "C" void func_80043C54(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t out = argument(rdram, ctx, 2);
    std::array<std::array<float, 3>, 4> second{};
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            second[row][column] = load_f32(rdram, matrix4x3_element(b, row, column));
        }
    }
    for (unsigned row = 0; row < 4; ++row) {
        std::array<float, 3> first{};
        for (unsigned k = 0; k < 3; ++k) {
            first[k] = load_f32(rdram, matrix4x3_element(a, row, k));
        }
        for (unsigned column = 0; column < 3; ++column) {
            float sum = (first[0] * second[0][column] + first[1] * second[1][column]) + first[2] * second[2][column];
            if (row == 3) {
                sum = sum + second[3][column];
            }
            store_f32(rdram, matrix4x3_element(out, row, column), sum);
        }
    }
}

// Converts the compact 4x3 matrix at a0 into the fixed-point matrix at a1: each element times
// a float of the game's data (65536 for s15.16), truncated toward zero, split into integer and
// fraction halves. The implied fourth column becomes 0 for rows 0-2 and 1.0 for row 3.
extern "C" void func_800433F8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t fixed = argument(rdram, ctx, 1);
    float scale = load_f32(rdram, fixed_scale);
    for (unsigned row = 0; row < 4; ++row) {
        std::array<uint32_t, 3> e{};
        for (unsigned column = 0; column < 3; ++column) {
            e[column] =
                static_cast<uint32_t>(trunc_w_s(scale * load_f32(rdram, matrix4x3_element(matrix, row, column))));
        }
        uint32_t homogeneous_integer = row == 3 ? 1 : 0;
        store_u32(rdram, fixed + 8 * row, (e[0] & 0xFFFF0000) | (e[1] >> 16));
        store_u32(rdram, fixed + 8 * row + 4, (e[2] & 0xFFFF0000) | homogeneous_integer);
        store_u32(rdram, fixed + fixed_fraction_area + 8 * row, (e[0] << 16) | (e[1] & 0xFFFF));
        store_u32(rdram, fixed + fixed_fraction_area + 8 * row + 4, e[2] << 16);
    }
}

// The float matrix at a0 from a look direction D (a1), a position P (a2) and an up vector U
// (a3): row 0 the side D x U normalised (by the game's normalisation, on the stack), row 1 U
// as given, row 2 U x side, row 3 P; column 3 of rows 0-2 is 0, element (3, 3) a float of the
// game's data.
extern "C" void func_80044AD4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t out = argument(rdram, ctx, 0);
    Vector3 direction = load_vector(rdram, argument(rdram, ctx, 1));
    Vector3 position = load_vector(rdram, argument(rdram, ctx, 2));
    Vector3 up = load_vector(rdram, argument(rdram, ctx, 3));

    StackFrame frame(rdram, ctx, basis_frame::size);
    uint32_t side_address = frame.address(basis_frame::side);
    store_vector(rdram, side_address, cross(direction, up));
    call_routine(rdram, ctx, func_80042204, side_address);
    Vector3 side = load_vector(rdram, side_address);
    Vector3 third = {up.y * side.z - up.z * side.y, up.z * side.x - up.x * side.z, up.x * side.y - up.y * side.x};

    const std::array<Vector3, 4> rows = {side, up, third, position};
    for (unsigned row = 0; row < 4; ++row) {
        store_f32(rdram, matrix_element(out, row, 0), rows[row].x);
        store_f32(rdram, matrix_element(out, row, 1), rows[row].y);
        store_f32(rdram, matrix_element(out, row, 2), rows[row].z);
        store_f32(rdram, matrix_element(out, row, 3), row == 3 ? load_f32(rdram, basis_homogeneous) : 0.0f);
    }
}
