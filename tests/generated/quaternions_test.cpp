// Quaternions: the rotation matrix of a quaternion and the spherical interpolation of float
// and packed quaternions, each form with constants of its own.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/memory.h"
#include "support/trigonometry_data.h"

namespace quaternions_test {

namespace {

using namespace matrix_support;
using recomp::load_f32;
using recomp::store_f32;
using recomp::store_f64;
using recomp::store_u16;

constexpr uint32_t rotation_one = 0x80099008;
constexpr uint32_t rotation_homogeneous = 0x80099010;
constexpr uint32_t float_one = 0x80099018;
constexpr uint32_t float_threshold = 0x80099020;
constexpr uint32_t packed_scale = 0x80099028;
constexpr uint32_t packed_one = 0x80099030;
constexpr uint32_t packed_threshold = 0x80099038;

constexpr uint32_t quaternion_a = 0x80200000;
constexpr uint32_t quaternion_b = 0x80200010;
constexpr uint32_t quaternion_out = 0x80200020;
constexpr uint32_t matrix_out = 0x80200100;

using Quaternion = std::array<float, 4>;  // x, y, z, w

class Quaternions : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        trigonometry_data::plant(rdram);
        store_f64(rdram, float_one, 1.0);
        store_f64(rdram, float_threshold, 1e-3);
        store_f32(rdram, packed_scale, 1.0f / 16384.0f);  // 0x4000 is 1.0
        store_f64(rdram, packed_one, 1.0);
        store_f64(rdram, packed_threshold, 1e-3);
    }

    void put(uint32_t address, const Quaternion& q) {
        for (uint32_t c = 0; c < 4; ++c) {
            store_f32(rdram, address + 4 * c, q[c]);
        }
    }
    void put_packed(uint32_t address, const std::array<int16_t, 4>& q) {
        for (uint32_t c = 0; c < 4; ++c) {
            store_u16(rdram, address + 2 * c, static_cast<uint16_t>(q[c]));
        }
    }
    Quaternion out() {
        Quaternion q{};
        for (uint32_t c = 0; c < 4; ++c) {
            q[c] = load_f32(rdram, quaternion_out + 4 * c);
        }
        return q;
    }
    Quaternion slerp(const Quaternion& a, const Quaternion& b, float t) {
        put(quaternion_a, a);
        put(quaternion_b, b);
        call_with(func_80041B40, quaternion_a, quaternion_b, t, quaternion_out);
        return out();
    }
};

// The game's linear blend: single of (q1 b + q0 a) in double, a = one - t, b = t.
Quaternion blend(const Quaternion& q0, const Quaternion& q1, double one, float t) {
    Quaternion r{};
    for (unsigned c = 0; c < 4; ++c) {
        r[c] = static_cast<float>(static_cast<double>(q1[c]) * t + static_cast<double>(q0[c]) * (one - t));
    }
    return r;
}

TEST_F(Quaternions, TheIdentityQuaternionGivesTheGamesOneOnTheDiagonal) {
    store_f64(rdram, rotation_one, 2.5);
    store_f32(rdram, rotation_homogeneous, 7.0f);
    put(quaternion_a, {0, 0, 0, 1});
    Matrix marked{};
    marked.fill(-3.0f);
    store_matrix(rdram, matrix_out, marked);
    call(func_80041A2C, {quaternion_a, matrix_out});
    EXPECT_EQ(load_matrix(rdram, matrix_out), (Matrix{2.5f, 0, 0, 0, 0, 2.5f, 0, 0, 0, 0, 2.5f, 0, 0, 0, 0, 7.0f}));
}

TEST_F(Quaternions, AQuaternionGivesTheElementsOfItsRotation) {
    store_f64(rdram, rotation_one, 1.0);
    store_f32(rdram, rotation_homogeneous, 1.0f);
    // A third of a turn about (1, 1, 1), exactly: rows (0, 0, 1), (1, 0, 0), (0, 1, 0).
    put(quaternion_a, {0.5f, 0.5f, 0.5f, 0.5f});
    call(func_80041A2C, {quaternion_a, matrix_out});
    EXPECT_EQ(load_matrix(rdram, matrix_out), (Matrix{0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));

    // A turn of 2 atan(0.75) about z: rows (cos, -sin), (sin, cos) with cos 0.28 and sin 0.96.
    put(quaternion_a, {0, 0, 0.6f, 0.8f});
    call(func_80041A2C, {quaternion_a, matrix_out});
    Matrix m = load_matrix(rdram, matrix_out);
    const Matrix expected = {0.28f, -0.96f, 0, 0, 0.96f, 0.28f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
    }
}

TEST_F(Quaternions, AQuaternionAndItsNegationBlendLinearlyAfterTheSecondIsNegated) {
    const Quaternion q = {0.6f, 0, 0, 0.8f};
    const Quaternion minus_q = {-0.6f, -0.0f, -0.0f, -0.8f};
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        EXPECT_EQ(slerp(q, minus_q, t), blend(q, q, 1.0, t)) << t;
    }
    // One of the game's data takes part in the weights: with one = 1.5 the blend is 1.5 q.
    // (The threshold is raised so that 1.5 - 1 still takes the blend.)
    store_f64(rdram, float_one, 1.5);
    store_f64(rdram, float_threshold, 0.75);
    EXPECT_EQ(slerp(q, minus_q, 0.25f), blend(q, q, 1.5, 0.25f));
}

TEST_F(Quaternions, NearlyEqualQuaternionsBlendAndOthersFollowTheArc) {
    const Quaternion q0 = {0, 0, 0, 1};
    const Quaternion near = {0, 0, 0.01f, 0.99995f};  // one - dot = 5e-5, below the threshold
    EXPECT_EQ(slerp(q0, near, 0.5f), blend(q0, near, 1.0, 0.5f));

    // A sixth of a turn about z, halved: a twelfth, to table precision; still unit length.
    const double half_angle = std::numbers::pi / 6.0;
    const Quaternion turn = {0, 0, static_cast<float>(std::sin(half_angle)), static_cast<float>(std::cos(half_angle))};
    for (float t : {0.25f, 0.5f, 0.75f}) {
        Quaternion r = slerp(q0, turn, t);
        EXPECT_NEAR(r[2], std::sin(half_angle * t), 2e-3) << t;
        EXPECT_NEAR(r[3], std::cos(half_angle * t), 2e-3) << t;
        EXPECT_EQ(r[0], 0.0f);
        EXPECT_NEAR(std::hypot(r[2], r[3]), 1.0, 1e-3) << t;
        EXPECT_NE(r, blend(q0, turn, 1.0, t)) << "not the linear blend";
    }
}

TEST_F(Quaternions, ThePackedFormScalesItsKeysAndUsesConstantsOfItsOwn) {
    // Keys (0, 0, 0, 1) and (0, 0, 0.5, 0.866): one - dot = 0.134. The packed threshold of 0.5
    // takes the blend where the float threshold (1e-3) follows the arc; the packed one of 1.5
    // shows in the blend's first weight.
    store_f64(rdram, packed_one, 1.5);
    store_f64(rdram, packed_threshold, 0.75);
    put_packed(quaternion_a, {0, 0, 0, 16384});
    put_packed(quaternion_b, {0, 0, 8192, 14189});
    call_with(func_80041D1C, quaternion_a, quaternion_b, 0.25f, quaternion_out);
    const Quaternion q0 = {0, 0, 0, 1};
    const Quaternion q1 = {0, 0, 0.5f, 14189.0f / 16384.0f};
    EXPECT_EQ(out(), blend(q0, q1, 1.5, 0.25f));

    EXPECT_NE(slerp(q0, q1, 0.25f), blend(q0, q1, 1.0, 0.25f)) << "the float form follows the arc";

    // Negative keys point the other way: the second is negated first.
    store_f64(rdram, packed_one, 1.0);
    put_packed(quaternion_a, {0, 0, 0, 16384});
    put_packed(quaternion_b, {0, 0, -8192, -14189});
    call_with(func_80041D1C, quaternion_a, quaternion_b, 0.25f, quaternion_out);
    EXPECT_EQ(out(), blend(q0, q1, 1.0, 0.25f));

    // With the packed threshold low, the packed form follows the arc like the float form.
    store_f64(rdram, packed_threshold, 1e-3);
    call_with(func_80041D1C, quaternion_a, quaternion_b, 0.25f, quaternion_out);
    const Quaternion packed_result = out();
    EXPECT_EQ(packed_result, slerp(q0, q1, 0.25f));
}

}  // namespace

}  // namespace quaternions_test
