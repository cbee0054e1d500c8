// The graphics library's matrix routines: identity, product, point transform, the conversions
// between float matrices and the signal processor's fixed-point matrices, and the rotation,
// scale and placement builders. Everything is computed in single precision.
//
// A fixed-point matrix holds each element as s15.16 (value x 65536 in a signed 32-bit integer),
// split in halves: the 16 integer halfwords at bytes 0x00-0x1F (element (row, column) at
// 8 row + 2 column), then the 16 fraction halfwords at 0x20-0x3F in the same arrangement.
#include <array>
#include <bit>

#include "generated/routines.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::oslib;

namespace {

constexpr uint32_t fraction_area = 0x20;

// Floats of the game's data that turn the builders' angle arguments into radians.
constexpr uint32_t axis_rotation_angle_factor = 0x800B3800;
constexpr uint32_t euler_rotation_angle_factor = 0x800B3810;
constexpr uint32_t placement_angle_factor = 0x800B4020;

// Element x 65536 truncated toward zero. Elements of magnitude 32768.0 or more (but -32768.0
// itself) and not-a-number are out of the fixed-point range: the conversion then gives the
// processor's invalid-conversion result 0x7FFFFFFF, integer part 0x7FFF and fraction 0xFFFF.
uint32_t to_fixed(float element) {
    return static_cast<uint32_t>(trunc_w_s(element * 65536.0f));
}

// s15.16 to float: the integer converted, then scaled by 2^-16 (exact).
float from_fixed(uint32_t fixed) {
    return cvt_s_w(static_cast<int32_t>(fixed)) * std::bit_cast<float>(0x37800000u);
}

// Sines and cosines of roll, pitch and heading, each angle scaled to radians first.
struct EulerSines {
    float sin_roll, cos_roll, sin_pitch, cos_pitch, sin_heading, cos_heading;
};

// In the library's order: roll, pitch, heading, the sine before the cosine.
EulerSines euler_sines(uint8_t* rdram, recomp_context* ctx, float roll, float pitch, float heading,
                       uint32_t angle_factor) {
    EulerSines s{};
    float factor = load_f32(rdram, angle_factor);
    roll *= factor;
    pitch *= factor;
    heading *= factor;
    s.sin_roll = sine(rdram, ctx, roll);
    s.cos_roll = cosine(rdram, ctx, roll);
    s.sin_pitch = sine(rdram, ctx, pitch);
    s.cos_pitch = cosine(rdram, ctx, pitch);
    s.sin_heading = sine(rdram, ctx, heading);
    s.cos_heading = cosine(rdram, ctx, heading);
    return s;
}

// The 3x3 rotation of roll, then pitch, then heading, row by row.
using Rotation3 = std::array<std::array<float, 3>, 3>;

Rotation3 euler_rotation(const EulerSines& s) {
    float sin_pitch_sin_roll = s.sin_pitch * s.sin_roll;
    float sin_pitch_cos_roll = s.sin_pitch * s.cos_roll;
    return {{
        {s.cos_pitch * s.cos_heading, s.cos_pitch * s.sin_heading, -s.sin_pitch},
        {sin_pitch_sin_roll * s.cos_heading - s.cos_roll * s.sin_heading,
         s.cos_roll * s.cos_heading + sin_pitch_sin_roll * s.sin_heading, s.sin_roll * s.cos_pitch},
        {s.sin_heading * s.sin_roll + sin_pitch_cos_roll * s.cos_heading,
         s.sin_heading * sin_pitch_cos_roll - s.cos_heading * s.sin_roll, s.cos_roll * s.cos_pitch},
    }};
}

struct Placement {
    float roll, pitch, heading, scale, x, y, z;
};

// Every element of the placement matrix: the scaled rotation, then the translation row.
void build_placement(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, const Placement& p) {
    Rotation3 rotation = euler_rotation(euler_sines(rdram, ctx, p.roll, p.pitch, p.heading, placement_angle_factor));
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            store_f32(rdram, matrix_element(matrix, row, column), rotation[row][column] * p.scale);
        }
        store_f32(rdram, matrix_element(matrix, row, 3), 0.0f);
    }
    store_f32(rdram, matrix_element(matrix, 3, 0), p.x);
    store_f32(rdram, matrix_element(matrix, 3, 1), p.y);
    store_f32(rdram, matrix_element(matrix, 3, 2), p.z);
    store_f32(rdram, matrix_element(matrix, 3, 3), 1.0f);
}

// The fixed-point placement's frame: the float temporary above the register slots.
namespace fixed_placement_frame {
constexpr uint32_t temporary = 0x10;
constexpr uint32_t size = temporary + float_matrix_size;
}  // namespace fixed_placement_frame

}  // namespace

// Converts the float matrix at a0 into the fixed-point matrix at a1, a row's column pair at a
// time: the integer word holds both integer halves, the fraction word both fractions.
extern "C" void func_80085F30(uint8_t* rdram, recomp_context* ctx) {
    uint32_t source = argument(rdram, ctx, 0);
    uint32_t destination = argument(rdram, ctx, 1);
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned pair = 0; pair < 2; ++pair) {
            uint32_t first = to_fixed(load_f32(rdram, matrix_element(source, row, 2 * pair)));
            uint32_t second = to_fixed(load_f32(rdram, matrix_element(source, row, 2 * pair + 1)));
            uint32_t word = destination + 8 * row + 4 * pair;
            store_u32(rdram, word, (first & 0xFFFF0000) | (second >> 16));
            store_u32(rdram, word + fraction_area, (first << 16) | (second & 0xFFFF));
        }
    }
}

// Converts the fixed-point matrix at a1 into the float matrix at a0.
extern "C" void func_80085FC8(uint8_t* rdram, recomp_context* ctx) {
    uint32_t destination = argument(rdram, ctx, 0);
    uint32_t source = argument(rdram, ctx, 1);
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned pair = 0; pair < 2; ++pair) {
            uint32_t integers = load_u32(rdram, source + 8 * row + 4 * pair);
            uint32_t fractions = load_u32(rdram, source + fraction_area + 8 * row + 4 * pair);
            uint32_t first = (integers & 0xFFFF0000) | (fractions >> 16);
            uint32_t second = (integers << 16) | (fractions & 0xFFFF);
            store_f32(rdram, matrix_element(destination, row, 2 * pair), from_fixed(first));
            store_f32(rdram, matrix_element(destination, row, 2 * pair + 1), from_fixed(second));
        }
    }
}

// Sets the float matrix at a0 to the identity.
extern "C" void func_80086070(uint8_t* rdram, recomp_context* ctx) {
    uint32_t matrix = argument(rdram, ctx, 0);
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            store_f32(rdram, matrix_element(matrix, row, column), row == column ? 1.0f : 0.0f);
        }
    }
}

// a2 = a0 . a1. Every element is summed from 0.0 over k = 0..3 in that order, into a
// temporary copied out at the end, so the result may be either operand.
extern "C" void func_800861B0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t a = argument(rdram, ctx, 0);
    uint32_t b = argument(rdram, ctx, 1);
    uint32_t result = argument(rdram, ctx, 2);
    std::array<float, 16> product{};
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (unsigned k = 0; k < 4; ++k) {
                sum = sum + load_f32(rdram, matrix_element(a, row, k)) * load_f32(rdram, matrix_element(b, k, column));
            }
            product[4 * row + column] = sum;
        }
    }
    for (unsigned i = 0; i < 16; ++i) {
        store_f32(rdram, result + 4 * i, product[i]);
    }
}

// Transforms the point (x, y, z, 1) by the matrix at a0 into the floats the three stack
// arguments point at; column 3 is not used.
extern "C" void func_8008628C(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, x, y, z, out_x, out_y, out_z] =
        read_arguments<uint32_t, float, float, float, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const uint32_t outputs[3] = {out_x, out_y, out_z};
    for (unsigned column = 0; column < 3; ++column) {
        float value = x * load_f32(rdram, matrix_element(matrix, 0, column)) +
                      y * load_f32(rdram, matrix_element(matrix, 1, column)) +
                      z * load_f32(rdram, matrix_element(matrix, 2, column)) +
                      load_f32(rdram, matrix_element(matrix, 3, column));
        store_f32(rdram, outputs[column], value);
    }
}

// Rotation by the angle a1 about the axis (a2, a3, sp + 0x10). The axis is normalised in the
// routine's own argument words: x and y go to the home words of a2 and a3 (sp + 8, sp + 0xC),
// z is already at sp + 0x10.
extern "C" void func_800866C0(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, angle, axis_x, axis_y, axis_z] = read_arguments<uint32_t, float, float, float, float>(rdram, ctx);
    uint32_t slot_x = static_cast<uint32_t>(ctx->r29) + 8;
    uint32_t slot_y = static_cast<uint32_t>(ctx->r29) + 0xC;
    uint32_t slot_z = stack_argument_address(ctx, 4);
    store_f32(rdram, slot_x, axis_x);
    store_f32(rdram, slot_y, axis_y);
    call_routine(rdram, ctx, func_800869A0, slot_x, slot_y, slot_z);
    float x = load_f32(rdram, slot_x);
    float y = load_f32(rdram, slot_y);
    float z = load_f32(rdram, slot_z);

    float radians = angle * load_f32(rdram, axis_rotation_angle_factor);
    float s = sine(rdram, ctx, radians);
    float c = cosine(rdram, ctx, radians);
    float t = 1.0f - c;
    float xx = x * x;
    float yy = y * y;
    float zz = z * z;
    float xy = y * x;
    float xz = x * z;
    float yz = y * z;

    set_identity(rdram, ctx, matrix);
    // (The matrix address is captured by copy: clang before 16 cannot capture a structured binding.)
    auto set = [&, target = matrix](unsigned row, unsigned column, float value) {
        store_f32(rdram, matrix_element(target, row, column), value);
    };
    set(0, 0, (1.0f - xx) * c + xx);
    set(1, 1, yy + (1.0f - yy) * c);
    set(2, 2, zz + (1.0f - zz) * c);
    set(0, 1, t * xy + z * s);
    set(1, 0, t * xy - z * s);
    set(0, 2, xz * t - y * s);
    set(2, 0, y * s + xz * t);
    set(1, 2, yz * t + x * s);
    set(2, 1, yz * t - x * s);
}

// Normalises the vector whose x, y and z floats a0, a1 and a2 point at. A zero vector is not
// guarded against: its components become not-a-number.
extern "C" void func_800869A0(uint8_t* rdram, recomp_context* ctx) {
    uint32_t px = argument(rdram, ctx, 0);
    uint32_t py = argument(rdram, ctx, 1);
    uint32_t pz = argument(rdram, ctx, 2);
    float x = load_f32(rdram, px);
    float y = load_f32(rdram, py);
    float z = load_f32(rdram, pz);
    float reciprocal = 1.0f / sqrt_s(z * z + (y * y + x * x));
    store_f32(rdram, px, x * reciprocal);
    store_f32(rdram, py, y * reciprocal);
    store_f32(rdram, pz, z * reciprocal);
}

// Rotation from the roll a1, pitch a2 and heading a3.
extern "C" void func_80086A50(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, roll, pitch, heading] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    Rotation3 rotation = euler_rotation(euler_sines(rdram, ctx, roll, pitch, heading, euler_rotation_angle_factor));
    set_identity(rdram, ctx, matrix);
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            store_f32(rdram, matrix_element(matrix, row, column), rotation[row][column]);
        }
    }
}

// Scale matrix: the identity with x, y and z (a1..a3) on the diagonal.
extern "C" void func_80086D70(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, x, y, z] = read_arguments<uint32_t, float, float, float>(rdram, ctx);
    set_identity(rdram, ctx, matrix);
    store_f32(rdram, matrix_element(matrix, 0, 0), x);
    store_f32(rdram, matrix_element(matrix, 1, 1), y);
    store_f32(rdram, matrix_element(matrix, 2, 2), z);
    store_f32(rdram, matrix_element(matrix, 3, 3), 1.0f);
}

// Placement matrix: the rotation of roll a1, pitch a2 and heading a3 scaled by sp + 0x10, then
// the translation sp + 0x14..0x1C.
extern "C" void func_80087050(uint8_t* rdram, recomp_context* ctx) {
    auto [matrix, roll, pitch, heading, scale, x, y, z] =
        read_arguments<uint32_t, float, float, float, float, float, float, float>(rdram, ctx);
    build_placement(rdram, ctx, matrix, {roll, pitch, heading, scale, x, y, z});
}

// The placement matrix in fixed point: built in a float temporary of the routine's frame,
// then converted into a0.
extern "C" void func_80087228(uint8_t* rdram, recomp_context* ctx) {
    auto [fixed, roll, pitch, heading, scale, x, y, z] =
        read_arguments<uint32_t, float, float, float, float, float, float, float>(rdram, ctx);
    StackFrame frame(rdram, ctx, fixed_placement_frame::size);
    uint32_t temporary = frame.address(fixed_placement_frame::temporary);
    build_placement(rdram, ctx, temporary, {roll, pitch, heading, scale, x, y, z});
    frame.call(func_80085F30, temporary, fixed);
}
