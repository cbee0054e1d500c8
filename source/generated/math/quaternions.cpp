// Quaternions: the rotation matrix of a float quaternion (x, y, z, w) and the spherical
// interpolation of two quaternions, float or packed as four signed halfwords (the animation
// keys). The constants (the value one, the thresholds, the packed scale) are the game's data.
#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "math/matrix_layout.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::math;
using generated::oslib::sine;

namespace {

constexpr uint32_t rotation_one = 0x80099008;          // double: the 1 of the diagonal
constexpr uint32_t rotation_homogeneous = 0x80099010;  // float: element (3, 3)
constexpr uint32_t packed_scale = 0x80099028;          // float: a packed component's unit

// The value one and the threshold below which (one - cosine) takes the linear blend.
struct SlerpConstants {
    uint32_t one;        // double
    uint32_t threshold;  // double
};
constexpr SlerpConstants float_slerp{0x80099018, 0x80099020};
constexpr SlerpConstants packed_slerp{0x80099030, 0x80099038};

using Quaternion = std::array<float, 4>;  // x, y, z, w

Quaternion load_quaternion(const uint8_t* rdram, uint32_t address) {
    return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8),
            load_f32(rdram, address + 12)};
}

Quaternion unpack_quaternion(const uint8_t* rdram, uint32_t address) {
    float scale = load_f32(rdram, packed_scale);
    Quaternion q{};
    for (unsigned c = 0; c < 4; ++c) {
        q[c] = cvt_s_w(load_s16(rdram, address + 2 * c)) * scale;
    }
    return q;
}

// out = q0 weighted toward q1 by t along the shorter arc: the second quaternion is negated
// when the two point apart; the sines of the arc are used unless the two are nearly equal,
// when the weights are (one - t) and t. The result is not renormalised.
void interpolate(uint8_t* rdram, recomp_context* ctx, Quaternion q0, Quaternion q1, float t, uint32_t out,
                 const SlerpConstants& constants) {
    float dot = ((q0[1] * q1[1] + q0[0] * q1[0]) + q0[2] * q1[2]) + q0[3] * q1[3];
    if (cvt_d_s(dot) < 0.0) {
        for (float& c : q1) {
            c = -c;
        }
        dot = -dot;
    }
    double one = load_f64(rdram, constants.one);
    double first_weight = one - cvt_d_s(t);
    double second_weight = cvt_d_s(t);
    if (one - cvt_d_s(dot) > load_f64(rdram, constants.threshold)) {
        call_routine(rdram, ctx, func_80042054, dot);
        float arc = result_f32(ctx);
        double arc_sine = cvt_d_s(sine(rdram, ctx, arc));
        first_weight = cvt_d_s(sine(rdram, ctx, cvt_s_d((one - cvt_d_s(t)) * cvt_d_s(arc)))) / arc_sine;
        second_weight = cvt_d_s(sine(rdram, ctx, cvt_s_d(cvt_d_s(arc) * cvt_d_s(t)))) / arc_sine;
    }
    for (unsigned c = 0; c < 4; ++c) {
        store_f32(rdram, out + 4 * c, cvt_s_d(cvt_d_s(q1[c]) * second_weight + cvt_d_s(q0[c]) * first_weight));
    }
}

}  // namespace

// The float matrix at a1 of the rotation of the quaternion at a0: the 3x3 block from the
// doubled products, the diagonal formed against a double one of the game's data; column 3 and
// row 3 are 0 but element (3, 3), a float of the game's data.
extern "C" void func_80041A2C(uint8_t* rdram, recomp_context* ctx) {
    uint32_t quaternion = argument(rdram, ctx, 0);
    uint32_t out = argument(rdram, ctx, 1);
    auto [x, y, z, w] = load_quaternion(rdram, quaternion);
    float x2 = x + x;
    float y2 = y + y;
    float z2 = z + z;
    float xx = x2 * x;
    float yy = y2 * y;
    float zz = z2 * z;
    float xy = x * y2;
    float xz = z2 * x;
    float yz = z2 * y;
    float wx = w * x2;
    float wy = w * y2;
    float wz = w * z2;
    double one = load_f64(rdram, rotation_one);
    const Block3 block = {{
        {cvt_s_d(one - cvt_d_s(zz + yy)), xy - wz, wy + xz},
        {xy + wz, cvt_s_d(one - cvt_d_s(zz + xx)), yz - wx},
        {xz - wy, yz + wx, cvt_s_d(one - cvt_d_s(yy + xx))},
    }};
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            float value = 0.0f;
            if (row < 3 && column < 3) {
                value = block[row][column];
            } else if (row == 3 && column == 3) {
                value = load_f32(rdram, rotation_homogeneous);
            }
            store_f32(rdram, matrix_element(out, row, column), value);
        }
    }
}

// Spherical interpolation of the float quaternions at a0 and a1 by t (a2, float bits) into
// the float quaternion at a3.
extern "C" void func_80041B40(uint8_t* rdram, recomp_context* ctx) {
    auto [first, second, t, out] = read_arguments<uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    interpolate(rdram, ctx, load_quaternion(rdram, first), load_quaternion(rdram, second), t, out, float_slerp);
}

// Spherical interpolation of the packed quaternions at a0 and a1 (four signed halfwords each,
// times a float of the game's data) by t (a2, float bits) into the float quaternion at a3,
// with constants of its own.
extern "C" void func_80041D1C(uint8_t* rdram, recomp_context* ctx) {
    auto [first, second, t, out] = read_arguments<uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    interpolate(rdram, ctx, unpack_quaternion(rdram, first), unpack_quaternion(rdram, second), t, out, packed_slerp);
}
