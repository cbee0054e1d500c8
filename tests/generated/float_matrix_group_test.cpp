// The game's float-matrix group: identity and rotation-block builders, the rotations of three
// angles and about an axis, the pivot transform, direction, point and projected transforms,
// products that read while they write, copies, scalings, one-axis rotations and the view
// matrix of an object.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/memory.h"
#include "support/trigonometry_data.h"

namespace float_matrix_group_test {

namespace {

using namespace matrix_support;
using recomp::load_f32;
using recomp::store_f32;

constexpr uint32_t identity_diagonal = 0x80098FC0;
constexpr uint32_t ground_rotation_one = 0x80098FC4;
constexpr uint32_t placed_rotation_one = 0x80098FC8;
constexpr uint32_t axis_rotation_one = 0x80098FCC;
constexpr uint32_t projection_numerator = 0x80098FD0;
constexpr uint32_t euler_angle_scale = 0x800A8640;
constexpr uint32_t axis_angle_scale = 0x800A8644;

constexpr uint32_t matrix_a = 0x80200000;
constexpr uint32_t matrix_b = 0x80200100;
constexpr uint32_t matrix_out = 0x80200200;
constexpr uint32_t vector_v = 0x80200300;
constexpr uint32_t vector_w = 0x80200310;
constexpr uint32_t vector_out = 0x80200320;
constexpr uint32_t vector_target = 0x80200330;

constexpr float marker = -9.0f;
constexpr float degrees = static_cast<float>(std::numbers::pi / 180.0);

Matrix marked_matrix() {
    Matrix m{};
    m.fill(marker);
    return m;
}

// (i, j) = 10 i + j + 1: every element distinct and exact.
Matrix counting_matrix() {
    Matrix m{};
    for (unsigned i = 0; i < 16; ++i) {
        m[i] = static_cast<float>(10 * (i / 4) + i % 4 + 1);
    }
    return m;
}

// The 3x3 rotation of the group for sines and cosines of the first, second and third angle.
std::array<float, 9> group_rotation(float sx, float cx, float sy, float cy, float sz, float cz) {
    return {cy * cx,
            cy * sx,
            -sy,
            sz * sy * cx - cz * sx,
            cz * cx + sz * sy * sx,
            sz * cy,
            sz * sx + cz * sy * cx,
            cz * sy * sx - sz * cx,
            cz * cy};
}

class FloatMatrixGroup : public MathTest {
protected:
    void SetUp() override {
        MathTest::SetUp();
        trigonometry_data::plant(rdram);
        store_f32(rdram, identity_diagonal, 1.0f);
        store_f32(rdram, ground_rotation_one, 2.0f);
        store_f32(rdram, placed_rotation_one, 3.0f);
        store_f32(rdram, axis_rotation_one, 1.0f);
        store_f32(rdram, projection_numerator, 1.0f);
        store_f32(rdram, euler_angle_scale, degrees);
        store_f32(rdram, axis_angle_scale, degrees);
    }
    void put(uint32_t address, std::array<float, 3> v) {
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, address + 4 * i, v[i]);
        }
    }
    std::array<float, 3> get(uint32_t address) {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }
    float table_sine(uint32_t angle) {
        call(func_80042610, {angle});
        return f0();
    }
    float table_cosine(uint32_t angle) {
        call(func_80042670, {angle});
        return f0();
    }
};

TEST_F(FloatMatrixGroup, TheIdentityAndTheTranslationRow) {
    store_f32(rdram, identity_diagonal, 4.0f);
    store_matrix(rdram, matrix_a, marked_matrix());
    call(func_80040830, {matrix_a});
    EXPECT_EQ(load_matrix(rdram, matrix_a), (Matrix{4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}));

    put(vector_v, {5, 6, 7});
    call(func_80040880, {matrix_a, vector_v});
    EXPECT_EQ(load_matrix(rdram, matrix_a), (Matrix{4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 5, 6, 7, 4}));
}

TEST_F(FloatMatrixGroup, RotationBlocksAboutYWriteOnlyTheirElementsAndSkipTheTableAtAngleZero) {
    // The table is spoilt: an angle of 0 (or 0x10000) must not look it up.
    recomp::fill_console(rdram, math_data::sine_table, 0x7F, 4 * math_data::sine_table_entries);
    Matrix expected = marked_matrix();
    expected[0] = expected[10] = 2.0f, expected[2] = expected[8] = 0.0f, expected[12] = 5, expected[14] = 7;
    store_matrix(rdram, matrix_a, marked_matrix());
    call_with(func_8004089C, matrix_a, 5.0f, 7.0f, 0x10000u);
    EXPECT_EQ(load_matrix(rdram, matrix_a), expected);

    expected[0] = expected[10] = 3.0f, expected[13] = 6;
    store_matrix(rdram, matrix_a, marked_matrix());
    call_with(func_80040920, matrix_a, 5.0f, 6.0f, 7.0f, 0u);
    EXPECT_EQ(load_matrix(rdram, matrix_a), expected);

    // Any other angle takes the table's sine s and cosine c: (0, 0) = c, (0, 2) = -s,
    // (2, 0) = s, (2, 2) = c.
    math_data::plant(rdram);
    float s = table_sine(0x1234), c = table_cosine(0x1234);
    expected[0] = expected[10] = c, expected[2] = -s, expected[8] = s;
    store_matrix(rdram, matrix_a, marked_matrix());
    call_with(func_80040920, matrix_a, 5.0f, 6.0f, 7.0f, 0xABCD1234u);
    EXPECT_EQ(load_matrix(rdram, matrix_a), expected);
    expected[13] = marker;
    store_matrix(rdram, matrix_a, marked_matrix());
    call_with(func_8004089C, matrix_a, 5.0f, 7.0f, 0x1234u);
    EXPECT_EQ(load_matrix(rdram, matrix_a), expected);

    // Given sine and cosine.
    expected[0] = expected[10] = 0.8f, expected[2] = -0.6f, expected[8] = 0.6f, expected[13] = 6;
    store_matrix(rdram, matrix_a, marked_matrix());
    call_with(func_800409A8, matrix_a, 5.0f, 6.0f, 7.0f, 0.6f, 0.8f);
    EXPECT_EQ(load_matrix(rdram, matrix_a), expected);
}

TEST_F(FloatMatrixGroup, ThreeAngleRotationsWriteTheBlockFromTableOrFloatTrigonometry) {
    const uint32_t angles[3] = {0x0300, 0x1100, 0xF200};  // whole table steps: exact entries
    float s[3], c[3];
    for (int k = 0; k < 3; ++k) {
        s[k] = table_sine(angles[k]), c[k] = table_cosine(angles[k]);
    }
    std::array<float, 9> block = group_rotation(s[0], c[0], s[1], c[1], s[2], c[2]);
    store_matrix(rdram, matrix_a, marked_matrix());
    call(func_800409D4, {matrix_a, 0x10000 | angles[0], angles[1], angles[2]});
    Matrix m = load_matrix(rdram, matrix_a);
    for (unsigned i = 0; i < 16; ++i) {
        unsigned row = i / 4, column = i % 4;
        float expected = row < 3 && column < 3 ? block[3 * row + column] : marker;
        EXPECT_EQ(std::bit_cast<uint32_t>(m[i]), std::bit_cast<uint32_t>(expected)) << i;
    }

    // The float form: the same rotation from angles in degrees (the planted scale), to float
    // precision rather than table precision.
    put(vector_v, {0x0300 * 360.0f / 65536.0f, 0x1100 * 360.0f / 65536.0f, -0x0E00 * 360.0f / 65536.0f});
    store_matrix(rdram, matrix_b, marked_matrix());
    call(func_80040B2C, {matrix_b, vector_v});
    Matrix f = load_matrix(rdram, matrix_b);
    for (unsigned i = 0; i < 16; ++i) {
        if (i % 4 == 3 || i >= 12) {
            EXPECT_EQ(f[i], marker) << i;
        } else {
            EXPECT_NEAR(f[i], m[i], 2e-5f) << i;
        }
    }
}

TEST_F(FloatMatrixGroup, TheAxisRotationTurnsAboutTheAxisAndReadsItsOne) {
    // A quarter turn about z: x -> y, y -> -x for row vectors.
    store_matrix(rdram, matrix_a, marked_matrix());
    call_with(func_80040C80, matrix_a, 0.0f, 0.0f, 1.0f, 90.0f);
    Matrix m = load_matrix(rdram, matrix_a);
    const Matrix expected = {0, 1, 0, marker, -1, 0, 0, marker, 0, 0, 1, marker, marker, marker, marker, marker};
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], expected[i], 2e-5f) << i;  // the planted polynomial's precision
    }

    // At angle 0 (sine 0, cosine c) the game's one enters every element: (1 - x^2) c + x^2 on
    // the diagonal, xy (1 - c) + s z off it.
    store_f32(rdram, axis_rotation_one, 3.0f);
    call_with(func_80084650, 0.0f);
    const float c = f0();
    const float a = std::sqrt(1.0f / 3.0f);
    call_with(func_80040C80, matrix_a, a, a, a, 0.0f);
    m = load_matrix(rdram, matrix_a);
    EXPECT_EQ(m[0], (3.0f - a * a) * c + a * a);
    EXPECT_EQ(m[5], m[0]);
    EXPECT_EQ(m[1], (a * a) * (3.0f - c) + 0.0f * a);
    EXPECT_EQ(m[4], (a * a) * (3.0f - c) - 0.0f * a);
}

TEST_F(FloatMatrixGroup, ThePivotTransformRotatesAboutThePivotAndKeepsTheLastElement) {
    store_matrix(rdram, matrix_a, marked_matrix());
    store_f32(rdram, matrix_a + 0x3C, 1.0f);
    put(vector_v, {1, 0, 0});                                           // pivot
    put(vector_w, {10, 20, 30});                                        // translation
    call(func_80041634, {matrix_a, vector_v, vector_w, 0, 0x4000, 0});  // a quarter turn, second angle
    Matrix m = load_matrix(rdram, matrix_a);
    float s = table_sine(0x4000), c = table_cosine(0x4000);
    std::array<float, 9> block = group_rotation(0, 1, s, c, 0, 1);
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            EXPECT_EQ(m[4 * row + column], block[3 * row + column]);
        }
        EXPECT_EQ(m[4 * row + 3], 0.0f);
    }
    // Row 3 = pivot R + translation: (1, 0, 0) R is row 0 of R.
    EXPECT_EQ(m[12], (block[0] + 0.0f * block[3]) + 0.0f * block[6] + 10.0f);
    EXPECT_EQ(m[13], 20.0f + block[1]);
    EXPECT_EQ(m[14], 30.0f + block[2]);
    EXPECT_EQ(m[15], 1.0f) << "(3, 3) is left as it was";
}

TEST_F(FloatMatrixGroup, DirectionPointAndProjectedTransforms) {
    Matrix m = counting_matrix();  // column 3 (w) = (4, 14, 24, 34)
    store_matrix(rdram, matrix_a, m);
    put(vector_v, {1, -1, 2});
    // Direction: (1 - 11) + 2 21 = (32, 34, 36) for columns 0..2 (values 1+j, 11+j, 21+j).
    for (recomp_func_t* routine : {func_80040DB4, func_80040E48}) {
        put(vector_out, {marker, marker, marker});
        call(routine, {matrix_a, vector_v, vector_out});
        EXPECT_EQ(get(vector_out), (std::array<float, 3>{32, 34, 36}));
    }
    call(func_80040EDC, {matrix_a, vector_v, vector_out});
    EXPECT_EQ(get(vector_out), (std::array<float, 3>{63, 66, 69}));  // + (31, 32, 33)
    // w = (4 - 14 + 48) + 34 = 72; each of x, y, z times (numerator 1 / 72).
    call(func_80040F88, {matrix_a, vector_v, vector_out});
    const float factor = 1.0f / 72.0f;
    EXPECT_EQ(get(vector_out), (std::array<float, 3>{63 * factor, 66 * factor, 69 * factor}));

    // w = 0: IEEE infinities, and 0 times infinity is not-a-number; nothing traps.
    Matrix flat = m;
    flat[3] = flat[7] = flat[11] = flat[15] = 0.0f;
    flat[12] = -63 + 31;  // x of the point becomes 0
    store_matrix(rdram, matrix_a, flat);
    call(func_80040F88, {matrix_a, vector_v, vector_out});
    std::array<float, 3> p = get(vector_out);
    EXPECT_TRUE(std::isnan(p[0]));
    EXPECT_EQ(p[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(p[2], std::numeric_limits<float>::infinity());
}

TEST_F(FloatMatrixGroup, ProductsStoreEachElementAsSoonAsItIsSummed) {
    // A separate output: the sums in order (1e8 + 1 is 1e8 in single precision).
    Matrix a = counting_matrix();
    a[0] = 1e8f, a[1] = 1, a[2] = -1e8f, a[3] = 1;
    Matrix b = identity;
    b[4] = b[8] = b[12] = 1;  // column 0 all ones
    store_matrix(rdram, matrix_a, a);
    store_matrix(rdram, matrix_b, b);
    store_matrix(rdram, matrix_out, marked_matrix());
    call(func_80041100, {matrix_a, matrix_b, matrix_out});
    Matrix m = load_matrix(rdram, matrix_out);
    EXPECT_EQ(m[0], 1.0f);
    for (unsigned i = 0; i < 16; ++i) {
        unsigned row = i / 4, column = i % 4;
        if (i == 0) {
            continue;
        }
        float expected = column == 0 ? ((a[4 * row] + a[4 * row + 1]) + a[4 * row + 2]) + a[4 * row + 3] : a[i];
        EXPECT_EQ(m[i], expected) << i;
    }

    // The 3x3 product leaves the other elements of its output.
    store_matrix(rdram, matrix_out, marked_matrix());
    call(func_800411A0, {matrix_a, matrix_b, matrix_out});
    m = load_matrix(rdram, matrix_out);
    EXPECT_EQ(m[0], 0.0f) << "1e8 + 1 - 1e8";
    EXPECT_EQ(m[4], 11.0f + 12.0f + 13.0f);
    EXPECT_EQ(m[5], 12.0f);
    for (unsigned i : {3u, 7u, 11u, 12u, 13u, 14u, 15u}) {
        EXPECT_EQ(m[i], marker) << i;
    }

    // With the output on the first operand, element (0, 1) already sees the new (0, 0): the
    // routines must not be given an operand as output.
    Matrix first = identity;
    Matrix second = identity;
    second[0] = 2, second[1] = 3;
    store_matrix(rdram, matrix_a, first);
    store_matrix(rdram, matrix_b, second);
    call(func_80041100, {matrix_a, matrix_b, matrix_a});
    EXPECT_EQ(load_f32(rdram, matrix_a + 4), 6.0f) << "2 3, not 1 3";
}

TEST_F(FloatMatrixGroup, CopiesAndScalingsOfTheThreeByThreeBlock) {
    const Matrix m = counting_matrix();
    store_matrix(rdram, matrix_a, m);
    call_with(func_80041094, matrix_a, matrix_b, 0.5f);
    Matrix scaled = load_matrix(rdram, matrix_b);
    for (unsigned i = 0; i < 16; ++i) {
        bool in_block = i % 4 < 3 && i < 12;
        EXPECT_EQ(scaled[i], in_block ? m[i] * 0.5f : m[i]) << i;
    }

    store_matrix(rdram, matrix_b, marked_matrix());
    call(func_80041348, {matrix_a, matrix_b});
    Matrix transposed = load_matrix(rdram, matrix_b);
    for (unsigned i = 0; i < 16; ++i) {
        unsigned row = i / 4, column = i % 4;
        EXPECT_EQ(transposed[i], row < 3 && column < 3 ? m[4 * column + row] : marker) << i;
    }

    call_with(func_80041390, matrix_a, 2.0f, 3.0f, 4.0f);
    Matrix rows = load_matrix(rdram, matrix_a);
    store_matrix(rdram, matrix_a, m);
    call_with(func_800416C8, matrix_a, 2.0f, 3.0f, 4.0f);
    Matrix columns = load_matrix(rdram, matrix_a);
    for (unsigned i = 0; i < 16; ++i) {
        unsigned row = i / 4, column = i % 4;
        bool in_block = row < 3 && column < 3;
        EXPECT_EQ(rows[i], in_block ? m[i] * (2.0f + row) : m[i]) << i;
        EXPECT_EQ(columns[i], in_block ? m[i] * (2.0f + column) : m[i]) << i;
    }
}

TEST_F(FloatMatrixGroup, OneAxisRotationsTurnTheBlockAndCopyRowAndColumnThree) {
    struct Case {
        recomp_func_t* routine;
        unsigned first, second;  // T(first, first) = c, T(first, second) = s, T(second, first) = -s
    };
    const Case cases[] = {{func_8004140C, 0, 1}, {func_800414C4, 2, 0}, {func_8004157C, 1, 2}};
    const uint32_t angle = 0x2A00;
    float s = table_sine(angle), c = table_cosine(angle);
    const Matrix m = counting_matrix();
    for (const Case& k : cases) {
        Matrix t = identity;
        t[4 * k.first + k.first] = c, t[4 * k.first + k.second] = s;
        t[4 * k.second + k.first] = -s, t[4 * k.second + k.second] = c;
        store_matrix(rdram, matrix_a, m);
        store_matrix(rdram, matrix_out, marked_matrix());
        call(k.routine, {matrix_a, matrix_out, 0x30000 | angle});
        Matrix r = load_matrix(rdram, matrix_out);
        for (unsigned i = 0; i < 16; ++i) {
            unsigned row = i / 4, column = i % 4;
            float expected = m[i];
            if (row < 3 && column < 3) {
                expected = (m[4 * row] * t[column] + m[4 * row + 1] * t[4 + column]) + m[4 * row + 2] * t[8 + column];
            }
            EXPECT_EQ(std::bit_cast<uint32_t>(r[i]), std::bit_cast<uint32_t>(expected))
                << k.first << k.second << " " << i;
        }
    }
}

TEST_F(FloatMatrixGroup, TheViewMatrixOfAnObjectLooksAlongItsThirdAxisFromItsPosition) {
    // An object turned a quarter about y (its third axis along +x) at (5, 6, 7).
    const Matrix object = {0, 0, -1, 0,  //
                           0, 1, 0,  0,  //
                           1, 0, 0,  0,  //
                           5, 6, 7,  1};
    store_matrix(rdram, matrix_a, object);
    store_matrix(rdram, matrix_out, marked_matrix());
    store_f32(rdram, identity_diagonal, 2.0f);  // (3, 3) comes from the group's identity
    call(func_80041228, {matrix_a, matrix_out, vector_out, vector_target});
    EXPECT_EQ(get(vector_out), (std::array<float, 3>{5, 6, 7}));
    EXPECT_EQ(get(vector_target), (std::array<float, 3>{6, 6, 7}));
    // out(j, 0) = -M(0, j), out(j, 1) = M(1, j), out(j, 2) = -M(2, j); row 3 = -(t through it).
    const Matrix expected = {-0.0f, 0,  -1,    0,  //
                             -0.0f, 1,  -0.0f, 0,  //
                             1,     0,  -0.0f, 0,  //
                             -7,    -6, 5,     2};
    EXPECT_EQ(load_matrix(rdram, matrix_out), expected);
}

}  // namespace

}  // namespace float_matrix_group_test
