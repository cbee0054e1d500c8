// Builders of the game's float-matrix group: the identity, the translation row, rotation
// blocks about y from a 16-bit angle or a given sine and cosine, the 3x3 rotation of three
// 16-bit angles (table trigonometry) or three float angles (the library's float sine and
// cosine), the rotation about a unit axis, and the transform about a pivot. Each writes only
// the elements it names. The values of one, the angle scales and the diagonal are floats of
// the game's data.
#include <cstdint>

#include "generated/routines.h"
#include "math/matrix_layout.h"
#include "math/table_trigonometry.h"
#include "math/vector3.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::math;

namespace {

constexpr uint32_t identity_diagonal = 0x80098FC0;    // float
constexpr uint32_t ground_rotation_one = 0x80098FC4;  // float: the block of angle 0 (x, z form)
constexpr uint32_t placed_rotation_one = 0x80098FC8;  // float: the block of angle 0 (x, y, z form)
constexpr uint32_t axis_rotation_one = 0x80098FCC;    // float
constexpr uint32_t euler_angle_scale = 0x800A8640;    // float: a float angle to radians
constexpr uint32_t axis_angle_scale = 0x800A8644;     // float

struct SineCosine {
    float s;
    float c;
};

SineCosine table_sine_cosine(uint8_t* rdram, recomp_context* ctx, uint32_t angle) {
    float s = table_sine(rdram, ctx, angle);
    return {s, table_cosine(rdram, ctx, angle)};
}

SineCosine float_sine_cosine(uint8_t* rdram, recomp_context* ctx, float radians) {
    float s = generated::oslib::sine(rdram, ctx, radians);
    return {s, generated::oslib::cosine(rdram, ctx, radians)};
}

void store_block(uint8_t* rdram, uint32_t matrix, const Block3& block) {
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            store_f32(rdram, matrix_element(matrix, row, column), block[row][column]);
        }
    }
}

void store_translation(uint8_t* rdram, uint32_t matrix, float x, float y, float z) {
    store_f32(rdram, matrix_element(matrix, 3, 0), x);
    store_f32(rdram, matrix_element(matrix, 3, 1), y);
    store_f32(rdram, matrix_element(matrix, 3, 2), z);
}

// The rotation about y of elements (0, 0), (0, 2), (2, 0), (2, 2).
void store_y_rotation(uint8_t* rdram, uint32_t matrix, SineCosine angle) {
    store_f32(rdram, matrix_element(matrix, 0, 0), angle.c);
    store_f32(rdram, matrix_element(matrix, 0, 2), -angle.s);
    store_f32(rdram, matrix_element(matrix, 2, 0), angle.s);
    store_f32(rdram, matrix_element(matrix, 2, 2), angle.c);
}

// The rotation about y by a 16-bit angle; angle 0 writes the float `one` on the diagonal and
// 0 off it without looking the angle up.
void store_y_rotation_of_angle(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, uint32_t angle, uint32_t one) {
    if ((angle & 0xFFFF) == 0) {
        float diagonal = load_f32(rdram, one);
        store_f32(rdram, matrix_element(matrix, 0, 0), diagonal);
        store_f32(rdram, matrix_element(matrix, 0, 2), 0.0f);
        store_f32(rdram, matrix_element(matrix, 2, 0), 0.0f);
        store_f32(rdram, matrix_element(matrix, 2, 2), diagonal);
        return;
    }
    store_y_rotation(rdram, matrix, table_sine_cosine(rdram, ctx, angle & 0xFFFF));
}

// The 3x3 rotation of three angles (x, y, z: first, second, third) for row vectors.
Block3 euler_block(SineCosine x, SineCosine y, SineCosine z) {
    return {{
        {y.c * x.c, y.c * x.s, -y.s},
        {z.s * y.s * x.c - z.c * x.s, z.c * x.c + z.s * y.s * x.s, z.s * y.c},
        {z.s * x.s + z.c * y.s * x.c, z.c * y.s * x.s - z.s * x.c, z.c * y.c},
    }};
}

}  // namespace

// The float matrix at a0: every element 0, the diagonal a float of the game's data.
extern "C" void func_80040830(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    float diagonal = load_f32(rdram, identity_diagonal);
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            store_f32(rdram, matrix_element(matrix, row, column), row == column ? diagonal : 0.0f);
        }
    }
}

// Row 3 (elements 0-2) of the float matrix at a0 = the 3-vector at a1.
extern "C" void func_80040880(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    Vector3 v = load_vector(rdram, argument(rdram, ctx, 1));
    store_translation(rdram, matrix, v.x, v.y, v.z);
}

// Elements (3, 0) = x (a1) and (3, 2) = z (a2) of the float matrix at a0, and its rotation
// about y by the 16-bit angle a3.
extern "C" void func_8004089C(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, x, z, angle] = read_arguments<uint32_t, float, float, uint32_t>(rdram, ctx);
    store_f32(rdram, matrix_element(matrix, 3, 0), x);
    store_f32(rdram, matrix_element(matrix, 3, 2), z);
    store_y_rotation_of_angle(rdram, ctx, matrix, angle, ground_rotation_one);
}

// Row 3 of the float matrix at a0 = (a1, a2, a3) and its rotation about y by the 16-bit angle
// at sp+0x10.
extern "C" void func_80040920(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, x, y, z, angle] = read_arguments<uint32_t, float, float, float, uint32_t>(rdram, ctx);
    store_translation(rdram, matrix, x, y, z);
    store_y_rotation_of_angle(rdram, ctx, matrix, angle, placed_rotation_one);
}

// Row 3 of the float matrix at a0 = (a1, a2, a3) and its rotation about y of sine sp+0x10 and
// cosine sp+0x14.
extern "C" void func_800409A8(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, x, y, z, s, c] = read_arguments<uint32_t, float, float, float, float, float>(rdram, ctx);
    store_translation(rdram, matrix, x, y, z);
    store_y_rotation(rdram, matrix, {s, c});
}

// The 3x3 block of the float matrix at a0 = the rotation of the 16-bit angles a1, a2, a3.
extern "C" void func_800409D4(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    uint32_t first = argument(rdram, ctx, 1);
    uint32_t second = argument(rdram, ctx, 2);
    uint32_t third = argument(rdram, ctx, 3);
    SineCosine x = table_sine_cosine(rdram, ctx, first & 0xFFFF);
    SineCosine y = table_sine_cosine(rdram, ctx, second & 0xFFFF);
    SineCosine z = table_sine_cosine(rdram, ctx, third & 0xFFFF);
    store_block(rdram, matrix, euler_block(x, y, z));
}

// The 3x3 block of the float matrix at a0 = the rotation of the three float angles at a1,
// each scaled to radians by a float of the game's data.
extern "C" void func_80040B2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    Vector3 angles = load_vector(rdram, argument(rdram, ctx, 1));
    float scale = load_f32(rdram, euler_angle_scale);
    SineCosine x = float_sine_cosine(rdram, ctx, angles.x * scale);
    SineCosine y = float_sine_cosine(rdram, ctx, angles.y * scale);
    SineCosine z = float_sine_cosine(rdram, ctx, angles.z * scale);
    store_block(rdram, matrix, euler_block(x, y, z));
}

// The 3x3 block of the float matrix at a0 = the rotation about the unit axis (a1, a2, a3) by
// the float angle at sp+0x10 (scaled to radians by a float of the game's data).
extern "C" void func_80040C80(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, x, y, z, angle] = read_arguments<uint32_t, float, float, float, float>(rdram, ctx);
    SineCosine a = float_sine_cosine(rdram, ctx, angle * load_f32(rdram, axis_angle_scale));
    float one = load_f32(rdram, axis_rotation_one);
    float d = one - a.c;
    float xx = x * x;
    float yy = y * y;
    float zz = z * z;
    float xy = x * y;
    float xz = x * z;
    float yz = y * z;
    store_block(rdram, matrix,
                {{
                    {(one - xx) * a.c + xx, xy * d + a.s * z, xz * d - a.s * y},
                    {xy * d - a.s * z, (one - yy) * a.c + yy, yz * d + a.s * x},
                    {xz * d + a.s * y, yz * d - a.s * x, (one - zz) * a.c + zz},
                }});
}

// The float matrix at a0 as the rotation of the 16-bit angles a3, sp+0x10, sp+0x14 about the
// pivot at a1, then moved by the translation at a2: column 3 of rows 0-2 is 0, the 3x3 block
// the rotation R, row 3 = pivot R + translation. Element (3, 3) is left as it is. Built from
// the group's own rotation, translation and point transform, the last writing row 3 in place.
extern "C" void func_80041634(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, pivot, translation, first, second, third] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    for (unsigned row = 0; row < 3; ++row) {
        store_f32(rdram, matrix_element(matrix, row, 3), 0.0f);
    }
    call_routine(rdram, ctx, func_800409D4, matrix, first, second, third);
    call_routine(rdram, ctx, func_80040880, matrix, translation);
    call_routine(rdram, ctx, func_80040EDC, matrix, pivot, matrix_element(matrix, 3, 0));
}
