// Operations of the game's float-matrix group: direction, point and projected-point transforms,
// products that read their operands while they write (the output must be another matrix), a
// scaled copy, a transposed copy, row and column scalings, rotating a matrix about one axis,
// and the view matrix of an object's matrix. Single precision, summed in the order written.
#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "math/matrix_layout.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::math;
using generated::oslib::float_matrix_size;

namespace {

constexpr uint32_t projection_numerator = 0x80098FD0;  // float: divided by w

// One-axis rotations' frame: the rotation matrix T.
namespace axis_rotation_frame {
constexpr uint32_t rotation = 0x10;
constexpr uint32_t size = rotation + float_matrix_size;
}  // namespace axis_rotation_frame

// View matrix's frame: the object's position and the transformed position.
namespace view_frame {
constexpr uint32_t position = 0x10;
constexpr uint32_t moved_position = position + 12;
constexpr uint32_t size = moved_position + 12;
}  // namespace view_frame

float element(const uint8_t* rdram, uint32_t matrix, unsigned row, unsigned column) {
    return load_f32(rdram, matrix_element(matrix, row, column));
}

// (v.x M(0, j) + v.y M(1, j)) + v.z M(2, j): column j of the 3x3 block applied to v.
float direction_component(const uint8_t* rdram, uint32_t matrix, const Vector3& v, unsigned column) {
    return (v.x * element(rdram, matrix, 0, column) + v.y * element(rdram, matrix, 1, column)) +
           v.z * element(rdram, matrix, 2, column);
}

// The body of the two direction transforms, which are the same code in the game.
void transform_direction(uint8_t* rdram, uint32_t matrix, uint32_t vector, uint32_t out) {
    Vector3 v = load_vector(rdram, vector);
    for (unsigned column = 0; column < 3; ++column) {
        store_f32(rdram, out + 4 * column, direction_component(rdram, matrix, v, column));
    }
}

// out(i, j) = sum over k < size of A(i, k) B(k, j), element by element in memory order, each
// stored as soon as it is summed.
void multiply_storing_each_element(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t out, unsigned size) {
    for (unsigned row = 0; row < size; ++row) {
        for (unsigned column = 0; column < size; ++column) {
            float sum = element(rdram, a, row, 0) * element(rdram, b, 0, column);
            for (unsigned k = 1; k < size; ++k) {
                sum = sum + element(rdram, a, row, k) * element(rdram, b, k, column);
            }
            store_f32(rdram, matrix_element(out, row, column), sum);
        }
    }
}

// The rotation T about one axis: the identity with the cosine and sine of the 16-bit angle in
// the rows and columns of the two other axes.
struct AxisElements {
    unsigned first;   // T(first, first) = c, T(first, second) = s
    unsigned second;  // T(second, first) = -s, T(second, second) = c
};

// out = M's 3x3 block times T, with column 3 and row 3 copied from M.
void rotate_about_axis(uint8_t* rdram, recomp_context* ctx, AxisElements axis) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    uint32_t angle = argument(rdram, ctx, 2) & 0xFFFF;
    float s = table_sine(rdram, ctx, angle);
    float c = table_cosine(rdram, ctx, angle);

    StackFrame frame(rdram, ctx, axis_rotation_frame::size);
    uint32_t rotation = frame.address(axis_rotation_frame::rotation);
    call_routine(rdram, ctx, func_80040830, rotation);
    store_f32(rdram, matrix_element(rotation, axis.first, axis.first), c);
    store_f32(rdram, matrix_element(rotation, axis.first, axis.second), s);
    store_f32(rdram, matrix_element(rotation, axis.second, axis.first), -s);
    store_f32(rdram, matrix_element(rotation, axis.second, axis.second), c);
    call_routine(rdram, ctx, func_800411A0, matrix, rotation, out);
    for (unsigned k = 0; k < 4; ++k) {
        store_u32(rdram, matrix_element(out, k, 3), load_u32(rdram, matrix_element(matrix, k, 3)));
    }
    for (unsigned k = 0; k < 3; ++k) {
        store_u32(rdram, matrix_element(out, 3, k), load_u32(rdram, matrix_element(matrix, 3, k)));
    }
}

}  // namespace

// a2 = the 3-vector at a1 transformed as a direction by the float matrix at a0 (no translation).
extern "C" void func_80040DB4(uint8_t* rdram, recomp_context* ctx) {
    transform_direction(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2));
}

// The same code as func_80040DB4 at an address of its own (the view matrix calls this one).
extern "C" void func_80040E48(uint8_t* rdram, recomp_context* ctx) {
    transform_direction(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2));
}

// a2 = the point at a1 transformed by the float matrix at a0 (row 3 added). Each component is
// stored after its own translation element is read, so a2 may be row 3 of the matrix itself.
extern "C" void func_80040EDC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    Vector3 v = load_vector(rdram, argument(rdram, ctx, 1));
    uint32_t out = argument(rdram, ctx, 2);
    for (unsigned column = 0; column < 3; ++column) {
        store_f32(rdram, out + 4 * column,
                  direction_component(rdram, matrix, v, column) + element(rdram, matrix, 3, column));
    }
}

// a2 = the point at a1 transformed by the float matrix at a0 with the projective column: each
// of x, y, z times (a float of the game's data / w). A w of 0 gives IEEE infinities or
// not-a-number, without a trap.
extern "C" void func_80040F88(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    Vector3 v = load_vector(rdram, argument(rdram, ctx, 1));
    uint32_t out = argument(rdram, ctx, 2);
    std::array<float, 4> p{};
    for (unsigned column = 0; column < 4; ++column) {
        p[column] = direction_component(rdram, matrix, v, column) + element(rdram, matrix, 3, column);
    }
    float factor = load_f32(rdram, projection_numerator) / p[3];
    for (unsigned column = 0; column < 3; ++column) {
        store_f32(rdram, out + 4 * column, p[column] * factor);
    }
}

// The float matrix at a1 = the one at a0 with its 3x3 block times the factor a2 (float bits);
// the other elements are copied as they are.
extern "C" void func_80041094(uint8_t* rdram, recomp_context* ctx) {
    auto [source, destination, factor] = read_arguments<uint32_t, uint32_t, float>(rdram, ctx);
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            uint32_t from = matrix_element(source, row, column);
            uint32_t to = matrix_element(destination, row, column);
            if (row < 3 && column < 3) {
                store_f32(rdram, to, load_f32(rdram, from) * factor);
            } else {
                store_u32(rdram, to, load_u32(rdram, from));
            }
        }
    }
}

// a2 = a0 . a1 (4x4 float matrices), each element stored as soon as it is summed: the output
// must be neither operand.
extern "C" void func_80041100(uint8_t* rdram, recomp_context* ctx) {
    multiply_storing_each_element(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2), 4);
}

// The 3x3 block of a2 = the 3x3 block of a0 times that of a1; the other elements of a2 stay as
// they are. Each element is stored as soon as it is summed: the output must be neither operand.
extern "C" void func_800411A0(uint8_t* rdram, recomp_context* ctx) {
    multiply_storing_each_element(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), argument(rdram, ctx, 2), 3);
}

// The view matrix (a1) of an object whose float matrix is at a0: the position out (a2) is the
// object's position (row 3), the target out (a3) that position plus row 2; the view matrix is
// the group's identity with the transposed rotation, its first and third axes reversed, and
// row 3 the position taken through that rotation and negated.
extern "C" void func_80041228(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    uint32_t position_out = argument(rdram, ctx, 2);
    uint32_t target_out = argument(rdram, ctx, 3);
    Vector3 position = {element(rdram, matrix, 3, 0), element(rdram, matrix, 3, 1), element(rdram, matrix, 3, 2)};
    store_vector(rdram, position_out, position);
    store_vector(rdram, target_out,
                 {position.x + element(rdram, matrix, 2, 0), position.y + element(rdram, matrix, 2, 1),
                  position.z + element(rdram, matrix, 2, 2)});

    call_routine(rdram, ctx, func_80040830, out);
    for (unsigned j = 0; j < 3; ++j) {
        store_f32(rdram, matrix_element(out, j, 0), -element(rdram, matrix, 0, j));
        store_f32(rdram, matrix_element(out, j, 1), element(rdram, matrix, 1, j));
        store_f32(rdram, matrix_element(out, j, 2), -element(rdram, matrix, 2, j));
    }

    StackFrame frame(rdram, ctx, view_frame::size);
    uint32_t position_address = frame.address(view_frame::position);
    uint32_t moved_address = frame.address(view_frame::moved_position);
    store_vector(rdram, position_address, position);
    call_routine(rdram, ctx, func_80040E48, out, position_address, moved_address);
    Vector3 moved = load_vector(rdram, moved_address);
    store_f32(rdram, matrix_element(out, 3, 0), -moved.x);
    store_f32(rdram, matrix_element(out, 3, 1), -moved.y);
    store_f32(rdram, matrix_element(out, 3, 2), -moved.z);
}

// The 3x3 block of the float matrix at a1 = the transpose of that of a0 (word copies); the
// other elements of a1 stay as they are.
extern "C" void func_80041348(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            store_u32(rdram, matrix_element(destination, column, row),
                      load_u32(rdram, matrix_element(source, row, column)));
        }
    }
}

// Rows 0, 1, 2 of the 3x3 block of the float matrix at a0 times a1, a2, a3 (float bits).
extern "C" void func_80041390(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, first, second, third] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    const std::array<float, 3> factors = {first, second, third};
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            uint32_t address = matrix_element(matrix, row, column);
            store_f32(rdram, address, load_f32(rdram, address) * factors[row]);
        }
    }
}

// Columns 0, 1, 2 of the 3x3 block of the float matrix at a0 times a1, a2, a3 (float bits).
extern "C" void func_800416C8(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, first, second, third] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    const std::array<float, 3> factors = {first, second, third};
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            uint32_t address = matrix_element(matrix, row, column);
            store_f32(rdram, address, load_f32(rdram, address) * factors[column]);
        }
    }
}

// a1 = the float matrix at a0 rotated about z by the 16-bit angle a2 (3x3 block times the
// rotation; column 3 and row 3 copied). a0 and a1 must be different matrices.
extern "C" void func_8004140C(uint8_t* rdram, recomp_context* ctx) {
    rotate_about_axis(rdram, ctx, {0, 1});
}

// The same about y.
extern "C" void func_800414C4(uint8_t* rdram, recomp_context* ctx) {
    rotate_about_axis(rdram, ctx, {2, 0});
}

// The same about x.
extern "C" void func_8004157C(uint8_t* rdram, recomp_context* ctx) {
    rotate_about_axis(rdram, ctx, {1, 2});
}
