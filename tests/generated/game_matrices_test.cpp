// The game's own float matrix routines: column copies, the point transform, the 4x4 and 4x3
// products (whose output may be an operand), the 4x3 form's fixed-point conversion and the
// basis of a look direction.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "generated/routines.h"
#include "math_fixture.h"
#include "matrix_support.h"
#include "recomp/memory.h"

namespace game_matrices_test {

namespace {

using namespace matrix_support;
using recomp::load_f32;
using recomp::load_u32;
using recomp::store_f32;
using recomp::store_u32;

constexpr uint32_t matrix_a = 0x80200000;
constexpr uint32_t matrix_b = 0x80200100;
constexpr uint32_t matrix_out = 0x80200200;
constexpr uint32_t vector_out = 0x80200300;
constexpr uint32_t vector_d = 0x80200310;
constexpr uint32_t vector_p = 0x80200320;
constexpr uint32_t vector_u = 0x80200330;

constexpr uint32_t fixed_scale = 0x800991B4;
constexpr uint32_t basis_homogeneous = 0x800992C8;

using Matrix4x3 = std::array<float, 12>;

void store_floats(uint8_t* rdram, uint32_t address, const float* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        store_f32(rdram, address + 4 * i, values[i]);
    }
}

Matrix random_matrix(std::mt19937& random) {
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    Matrix m{};
    for (float& e : m) {
        e = value(random);
    }
    return m;
}

// The product summed in the order the game sums it: ((a0 b0 + a1 b1) + a2 b2) + a3 b3.
Matrix ordered_product(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            out[4 * i + j] =
                ((a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j]) + a[4 * i + 2] * b[8 + j]) + a[4 * i + 3] * b[12 + j];
    return out;
}

using GameMatrices = MathTest;

TEST_F(GameMatrices, ColumnCopiesTakeAColumnIntoARowOrAScaledVector) {
    Matrix source{};
    for (unsigned i = 0; i < 16; ++i) {
        source[i] = static_cast<float>(10 * (i / 4) + i % 4);  // (i, j) = 10 i + j
    }
    store_matrix(rdram, matrix_a, source);

    for (uint32_t column = 0; column < 4; ++column) {
        call_with(func_80041998, vector_out, matrix_a, 0.5f, column);
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(load_f32(rdram, vector_out + 4 * k), (10.0f * k + column) * 0.5f) << column << "," << k;
        }
    }

    // Four calls of the four-word copy transpose the matrix; the three-word copy leaves column 3.
    store_matrix(rdram, matrix_out, Matrix{});
    for (uint32_t i = 0; i < 4; ++i)
        call(func_800419CC, {matrix_out, matrix_a, i});
    Matrix transposed{};
    for (unsigned i = 0; i < 16; ++i) {
        transposed[i] = source[4 * (i % 4) + i / 4];
    }
    EXPECT_EQ(load_matrix(rdram, matrix_out), transposed);

    Matrix marked{};
    marked.fill(-1.0f);
    store_matrix(rdram, matrix_out, marked);
    call(func_80041A00, {matrix_out, matrix_a, 2});
    Matrix expected = marked;
    expected[8] = source[2];
    expected[9] = source[6];
    expected[10] = source[10];
    EXPECT_EQ(load_matrix(rdram, matrix_out), expected);
}

TEST_F(GameMatrices, ThePointTransformAddsInTheGamesOrderAndIgnoresTheLastElement) {
    // Column 0 is (1e8, 1, -1e8, 1): summed in order, 1e8 + 1 rounds back to 1e8 and the result
    // is 1; summed another way it would be 0 or 2.
    Matrix m = {1e8f,  2,  0,  0,  //
                1,     0,  3,  0,  //
                -1e8f, 0,  0,  0,  //
                1,     10, 20, std::numeric_limits<float>::quiet_NaN()};
    store_matrix(rdram, matrix_a, m);
    recomp::fill_console(rdram, vector_out, 0x5A, 16);
    call_with(func_80042714, matrix_a, 1.0f, 1.0f, 1.0f, vector_out);
    EXPECT_EQ(load_f32(rdram, vector_out), 1.0f);
    EXPECT_EQ(load_f32(rdram, vector_out + 4), 12.0f);
    EXPECT_EQ(load_f32(rdram, vector_out + 8), 23.0f);
    EXPECT_EQ(load_u32(rdram, vector_out + 12), 0x5A5A5A5Au) << "three components only";
}

TEST_F(GameMatrices, TheProductSumsInOrderAndGivesTheSameBitsWhateverTheOutputIs) {
    std::mt19937 random(48);
    for (int round = 0; round < 50; ++round) {
        Matrix a = random_matrix(random);
        Matrix b = random_matrix(random);
        const auto expected = bits_of(ordered_product(a, b));

        store_matrix(rdram, matrix_a, a);
        store_matrix(rdram, matrix_b, b);
        call(func_800427B4, {matrix_a, matrix_b, matrix_out});
        ASSERT_EQ(bits_of(load_matrix(rdram, matrix_out)), expected) << "separate output";
        call(func_800427B4, {matrix_a, matrix_b, matrix_a});
        ASSERT_EQ(bits_of(load_matrix(rdram, matrix_a)), expected) << "output = A";
        store_matrix(rdram, matrix_a, a);
        call(func_800427B4, {matrix_a, matrix_b, matrix_b});
        ASSERT_EQ(bits_of(load_matrix(rdram, matrix_b)), expected) << "output = B";
        store_matrix(rdram, matrix_b, b);
        call(func_800427B4, {matrix_a, matrix_a, matrix_a});
        ASSERT_EQ(bits_of(load_matrix(rdram, matrix_a)), bits_of(ordered_product(a, a))) << "squared in place";
    }

    // The order of the sum shows: 1e8 + 1 is 1e8 in single precision.
    Matrix a{};
    a[0] = 1e8f, a[1] = 1, a[2] = -1e8f, a[3] = 1;
    Matrix b{};
    for (unsigned k = 0; k < 4; ++k) {
        b[4 * k] = 1;
    }
    store_matrix(rdram, matrix_a, a);
    store_matrix(rdram, matrix_b, b);
    call(func_800427B4, {matrix_a, matrix_b, matrix_out});
    EXPECT_EQ(load_f32(rdram, matrix_out), 1.0f);
}

TEST_F(GameMatrices, TheCompactProductComposesAffineTransformsWhateverTheOutputIs) {
    // A: the identity moved by (1, 2, 3); B: a scale of 2 with its rows permuted, moved by
    // (10, 20, 30). A then B takes (1, 2, 3) to its image under B.
    const Matrix4x3 a = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
    const Matrix4x3 b = {0, 2, 0, 0, 0, 2, 2, 0, 0, 10, 20, 30};
    const Matrix4x3 expected = {0, 2, 0, 0, 0, 2, 2, 0, 0, 16, 22, 34};
    for (uint32_t out : {matrix_out, matrix_a, matrix_b}) {
        store_floats(rdram, matrix_a, a.data(), 12);
        store_floats(rdram, matrix_b, b.data(), 12);
        store_f32(rdram, out + 48, 99.0f);  // after the 12 floats: untouched
        call(func_80043C54, {matrix_a, matrix_b, out});
        for (uint32_t i = 0; i < 12; ++i) {
            EXPECT_EQ(load_f32(rdram, out + 4 * i), expected[i]) << std::hex << out << " element " << std::dec << i;
        }
        EXPECT_EQ(load_f32(rdram, out + 48), 99.0f);
    }

    // Random operands: the same bits for every output.
    std::mt19937 random(4);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    Matrix4x3 x{}, y{};
    for (float& e : x) {
        e = value(random);
    }
    for (float& e : y) {
        e = value(random);
    }
    std::array<uint32_t, 12> separate{};
    for (uint32_t out : {matrix_out, matrix_a, matrix_b}) {
        store_floats(rdram, matrix_a, x.data(), 12);
        store_floats(rdram, matrix_b, y.data(), 12);
        call(func_80043C54, {matrix_a, matrix_b, out});
        for (uint32_t i = 0; i < 12; ++i) {
            if (out == matrix_out) {
                separate[i] = load_u32(rdram, out + 4 * i);
            }
            EXPECT_EQ(load_u32(rdram, out + 4 * i), separate[i]) << std::hex << out;
        }
    }
}

TEST_F(GameMatrices, TheFixedPointConversionSplitsHalvesAndSetsTheHomogeneousOne) {
    store_f32(rdram, fixed_scale, 65536.0f);
    const Matrix4x3 zero{};
    store_floats(rdram, matrix_a, zero.data(), 12);
    recomp::fill_console(rdram, matrix_out, 0xA5, 64);
    call(func_800433F8, {matrix_a, matrix_out});
    for (uint32_t word = 0; word < 16; ++word) {
        EXPECT_EQ(load_u32(rdram, matrix_out + 4 * word), word == 7 ? 1u : 0u) << "word " << word;
    }

    // Row 0 (1.5, -0.5, 2.25), row 3 (-1, 0, 3.75); truncation toward zero of the last bits.
    const Matrix4x3 m = {1.5f, -0.5f, 2.25f, 0, 0, 0, 0, 0, 1.0f / 131072.0f, -1, 0, 3.75f};
    store_floats(rdram, matrix_a, m.data(), 12);
    call(func_800433F8, {matrix_a, matrix_out});
    const std::array<uint32_t, 16> expected = {
        0x0001FFFF, 0x00020000, 0, 0, 0, 0, 0xFFFF0000, 0x00030001,  // integer halves
        0x80008000, 0x40000000, 0, 0, 0, 0, 0x00000000, 0xC0000000,  // fraction halves
    };
    for (uint32_t word = 0; word < 16; ++word) {
        EXPECT_EQ(load_u32(rdram, matrix_out + 4 * word), expected[word]) << "word " << word;
    }

    // The scale is the game's float: twice 65536 doubles every value.
    store_f32(rdram, fixed_scale, 131072.0f);
    call(func_800433F8, {matrix_a, matrix_out});
    EXPECT_EQ(load_u32(rdram, matrix_out), 0x0003FFFFu);
}

TEST_F(GameMatrices, TheBasisKeepsUpAsGivenAndBuildsTheOtherRowsPerpendicularToIt) {
    // D looks along -z; U = (0, 3, 1) is neither unit nor perpendicular to D. The side D x U
    // = (3, 0, 0) is normalised by the game's routine (the fixture's unit length is 2).
    store_f32(rdram, basis_homogeneous, 4.0f);
    const float d[3] = {0, 0, -1}, p[3] = {5, 6, 7}, u[3] = {0, 3, 1};
    store_floats(rdram, vector_d, d, 3);
    store_floats(rdram, vector_p, p, 3);
    store_floats(rdram, vector_u, u, 3);
    Matrix marked{};
    marked.fill(-9.0f);
    store_matrix(rdram, matrix_out, marked);
    uint32_t sp = static_cast<uint32_t>(ctx.r29);

    call(func_80044AD4, {matrix_out, vector_d, vector_p, vector_u});
    const Matrix expected = {2, 0, 0,  0,  //
                             0, 3, 1,  0,  //
                             0, 2, -6, 0,  //
                             5, 6, 7,  4};
    EXPECT_EQ(load_matrix(rdram, matrix_out), expected);
    EXPECT_EQ(static_cast<uint32_t>(ctx.r29), sp);

    // Any up vector: rows 0 and 2 are perpendicular to it and to each other.
    const float tilted_u[3] = {0.3f, 1.0f, 0.4f}, tilted_d[3] = {1.0f, -0.2f, 0.5f};
    store_floats(rdram, vector_u, tilted_u, 3);
    store_floats(rdram, vector_d, tilted_d, 3);
    call(func_80044AD4, {matrix_out, vector_d, vector_p, vector_u});
    Matrix m = load_matrix(rdram, matrix_out);
    auto dot = [&](unsigned r, const float* v) {
        return m[4 * r] * v[0] + m[4 * r + 1] * v[1] + m[4 * r + 2] * v[2];
    };
    EXPECT_NEAR(dot(0, tilted_u), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(2, tilted_u), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(0, &m[8]), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(0, tilted_d), 0.0f, 1e-5f) << "the side is perpendicular to the direction too";
    EXPECT_NEAR(std::sqrt(dot(0, &m[0])), 2.0f, 1e-5f);
    EXPECT_EQ(m[4], 0.3f);
    EXPECT_EQ(m[5], 1.0f);
    EXPECT_EQ(m[6], 0.4f);
}

}  // namespace

}  // namespace game_matrices_test
