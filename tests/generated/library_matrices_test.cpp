// The library's float matrix routines: identity, product, point transform, the fixed-point
// conversions, and the rotation, scale and placement builders.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "generated/routines.h"
#include "matrix_support.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"

namespace library_matrices_test {

namespace {

using namespace matrix_support;

// The tests build a matrix in host memory, store it in one of these console slots, call the
// routine and load the slot back. A slot holds sixteen 4-byte elements, 0x40 bytes, so the 0x100
// spacing keeps an output from touching its neighbours. Element (row, column) is index 4 row +
// column, points are row vectors, and a translation therefore sits in elements 12 to 14.
constexpr uint32_t matrix_a = 0x80200000;
constexpr uint32_t matrix_b = 0x80200100;
constexpr uint32_t matrix_c = 0x80200200;
constexpr uint32_t fixed = 0x80200300;
constexpr uint32_t fixed_expected = 0x80200400;
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// The generator comes in by reference, so successive calls continue one sequence; the fixed seeds
// in the tests make each run repeat the same matrices.
Matrix random_matrix(std::mt19937& random, float range) {
    std::uniform_real_distribution<float> element(-range, range);
    Matrix m{};
    for (float& e : m) {
        e = element(random);
    }
    return m;
}

class MatrixRoutines : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        // The sine, cosine and angle conversions read their constants from console memory, so
        // these must be planted before a test calls a rotation.
        trigonometry_data::plant(rdram);
    }

    // A fixed-point matrix keeps its sixteen integer halves in the first 0x20 bytes and the
    // fractions in the next 0x20, both row by row: element (3, 3) has its halves at +0x1E and
    // +0x3E.
    uint16_t integer_half(uint32_t matrix, unsigned row, unsigned column) {
        return recomp::load_u16(rdram, matrix + 8 * row + 2 * column);
    }
    uint16_t fraction_half(uint32_t matrix, unsigned row, unsigned column) {
        return recomp::load_u16(rdram, matrix + 0x20 + 8 * row + 2 * column);
    }

    // Expected values use the console's own sine and cosine, so the error of the planted
    // polynomial is the same on both sides and bit-exact comparison is possible.
    float sine(float x) {
        call_with(func_80086E50, x);
        return f0();
    }
    float cosine(float x) {
        call_with(func_80084650, x);
        return f0();
    }

    // Each call overwrites matrix_a. The result is returned as a host copy, so a test can combine
    // several rotations by storing them in other slots.
    Matrix euler_rotation(float roll, float pitch, float heading) {
        call_with(func_80086A50, matrix_a, roll, pitch, heading);
        return load_matrix(rdram, matrix_a);
    }
};

TEST_F(MatrixRoutines, IdentityOverwritesEveryElement) {
    Matrix garbage{};
    // An element the routine failed to write would stay not-a-number. The comparison is on bits
    // because it also tells -0 from +0.
    garbage.fill(not_a_number);
    store_matrix(rdram, matrix_a, garbage);
    call(func_80086070, {matrix_a});
    EXPECT_EQ(bits_of(load_matrix(rdram, matrix_a)), bits_of(identity));
}

TEST_F(MatrixRoutines, FloatToFixedTruncatesTowardZeroAndSplitsTheHalves) {
    store_matrix(rdram, matrix_a, identity);
    call(func_80085F30, {matrix_a, fixed});
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            EXPECT_EQ(integer_half(fixed, row, column), row == column ? 1 : 0);
            EXPECT_EQ(fraction_half(fixed, row, column), 0);
        }
    }

    struct Case {
        float value;
        uint16_t integer, fraction;
    };
    // The value is multiplied by 65536, truncated and split: -0.5 gives -32768 = 0xFFFF8000, so
    // the halves are 0xFFFF and 0x8000. The integer half of a negative value is thus its floor,
    // and the fraction counts upward from there. -32768 still fits as 0x80000000, while +32768
    // would need 0x80000000 as a positive number and does not.
    const Case cases[] = {
        {-0.5f, 0xFFFF, 0x8000},
        {std::nextafter(2.0f, 0.0f), 0x0001, 0xFFFF},  // the largest float below 2.0
        {-1.5f, 0xFFFE, 0x8000},
        {1.0f / 65536.0f, 0x0000, 0x0001},
        {-1.0f / 131072.0f, 0x0000, 0x0000},  // -0.5 steps truncate to 0
        {32767.998046875f, 0x7FFF, 0xFF80},   // the largest float below 32768.0
        {-32768.0f, 0x8000, 0x0000},
        // Outside the range, and not-a-number: the invalid-conversion result 0x7FFFFFFF.
        {32768.0f, 0x7FFF, 0xFFFF},
        {-40000.0f, 0x7FFF, 0xFFFF},
        {std::numeric_limits<float>::infinity(), 0x7FFF, 0xFFFF},
        {not_a_number, 0x7FFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        // Position 6, for example, is row 1, column 2, and must change only the halves at +0x0C
        // and +0x2C; the other elements must stay 0.
        for (unsigned position = 0; position < 16; ++position) {  // each element lands in its own halves
            Matrix m{};
            m[position] = c.value;
            store_matrix(rdram, matrix_a, m);
            call(func_80085F30, {matrix_a, fixed});
            for (unsigned i = 0; i < 16; ++i) {
                bool here = i == position;
                ASSERT_EQ(integer_half(fixed, i / 4, i % 4), here ? c.integer : 0) << c.value << " at " << position;
                ASSERT_EQ(fraction_half(fixed, i / 4, i % 4), here ? c.fraction : 0) << c.value << " at " << position;
            }
        }
    }
}

TEST_F(MatrixRoutines, FixedToFloatAfterFloatToFixedTruncatesToSixteenthsOfAUnit) {
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        // Below 256 in size, a value times 65536 stays under 2^24, so the truncated integer is
        // exactly representable as a float and the way back adds no rounding of its own.
        Matrix m = random_matrix(random, 255.99f);
        store_matrix(rdram, matrix_a, m);
        call(func_80085F30, {matrix_a, fixed});
        // The argument order is the reverse of the other conversion: here the float destination
        // comes first and the fixed-point source second.
        call(func_80085FC8, {matrix_b, fixed});
        Matrix back = load_matrix(rdram, matrix_b);
        for (unsigned i = 0; i < 16; ++i) {
            // In double the scaling by 65536 is exact, so truncation to steps of 1/65536 is the
            // only loss in the expected value.
            auto expected = static_cast<float>(std::trunc(static_cast<double>(m[i]) * 65536.0) / 65536.0);
            ASSERT_EQ(std::bit_cast<uint32_t>(back[i]), std::bit_cast<uint32_t>(expected)) << m[i];
        }
    }
}

TEST_F(MatrixRoutines, FixedToFloatJoinsTheHalvesAsASignedValue) {
    // Clearing the whole matrix first makes the elements not set below exactly 0, which the last
    // check relies on.
    recomp::fill_console(rdram, fixed, 0, 0x40);
    recomp::store_u16(rdram, fixed + 0x00, 0xFFFF);  // (0, 0): -1 + 0x8000 / 65536 = -0.5
    recomp::store_u16(rdram, fixed + 0x20, 0x8000);
    recomp::store_u16(rdram, fixed + 0x1E, 0x7FFF);  // (3, 3): 32767 + 65535 / 65536, rounded to float
    recomp::store_u16(rdram, fixed + 0x3E, 0xFFFF);
    recomp::store_u16(rdram, fixed + 0x0A, 0x0002);  // (1, 1): 2 + 1 / 65536
    recomp::store_u16(rdram, fixed + 0x2A, 0x0001);
    call(func_80085FC8, {matrix_a, fixed});
    Matrix m = load_matrix(rdram, matrix_a);
    EXPECT_EQ(m[0], -0.5f);
    // The joined value 0x7FFFFFFF / 65536 is just under 32768, where neighbouring floats are 1/512
    // apart, so it rounds up to 32768.
    EXPECT_EQ(m[15], 32768.0f);
    EXPECT_EQ(m[5], 2.0f + 1.0f / 65536.0f);
    EXPECT_EQ(m[1], 0.0f);
}

TEST_F(MatrixRoutines, ProductSumsFromZeroInOrderOfK) {
    Matrix a{};
    a[0] = 1.0e8f, a[1] = 1.0f, a[2] = -1.0e8f;  // row 0: 1 is lost to 1e8 before -1e8 comes
    a[4] = a[5] = a[6] = a[7] = -1.0f;           // row 1: four products of -0
    Matrix b{};
    b[0] = b[4] = b[8] = b[12] = 1.0f;  // column 0 all ones, column 1 all zeros
    store_matrix(rdram, matrix_a, a);
    store_matrix(rdram, matrix_b, b);
    call(func_800861B0, {matrix_a, matrix_b, matrix_c});
    Matrix product = load_matrix(rdram, matrix_c);
    // Floats near 1e8 are 8 apart, so adding 1 changes nothing. Any order that cancelled the two
    // large terms first would leave 1.
    EXPECT_EQ(std::bit_cast<uint32_t>(product[0]), 0u);      // ((1e8 + 1) - 1e8), not 1
    // A sum that started from the first product instead of from 0.0 would stay -0, with bits
    // 0x80000000.
    EXPECT_EQ(std::bit_cast<uint32_t>(product[4 + 1]), 0u);  // 0.0 + -0.0 is +0.0
}

TEST_F(MatrixRoutines, ProductTransformsByTheFirstOperandThenTheSecond) {
    Matrix translate = identity;
    translate[12] = 1.0f, translate[13] = 2.0f, translate[14] = 3.0f;
    Matrix scale = identity;
    scale[0] = 2.0f, scale[5] = 4.0f, scale[10] = 8.0f;
    store_matrix(rdram, matrix_a, translate);
    store_matrix(rdram, matrix_b, scale);
    call(func_800861B0, {matrix_a, matrix_b, matrix_c});
    Matrix expected = scale;
    // The translation of the first operand passes through the second: 1 * 2, 2 * 4 and 3 * 8. With
    // the operands exchanged it would stay 1, 2, 3.
    expected[12] = 2.0f, expected[13] = 8.0f, expected[14] = 24.0f;  // (p + t) scaled
    EXPECT_EQ(load_matrix(rdram, matrix_c), expected);
}

TEST_F(MatrixRoutines, ProductMayBeWrittenOverEitherOperand) {
    std::mt19937 random(11);
    for (int round = 0; round < 50; ++round) {
        Matrix a = random_matrix(random, 100.0f);
        Matrix b = random_matrix(random, 100.0f);
        store_matrix(rdram, matrix_a, a);
        store_matrix(rdram, matrix_b, b);
        call(func_800861B0, {matrix_a, matrix_b, matrix_c});
        // The result in a slot of its own is the reference. A routine that wrote elements while it
        // still had to read them would give other bits in the two overlapping calls.
        auto separate = bits_of(load_matrix(rdram, matrix_c));

        call(func_800861B0, {matrix_a, matrix_b, matrix_a});
        EXPECT_EQ(bits_of(load_matrix(rdram, matrix_a)), separate);
        // The previous call replaced the first operand with the product, so it has to be restored;
        // matrix_b still holds its own value.
        store_matrix(rdram, matrix_a, a);
        call(func_800861B0, {matrix_a, matrix_b, matrix_b});
        EXPECT_EQ(bits_of(load_matrix(rdram, matrix_b)), separate);
    }
}

TEST_F(MatrixRoutines, TransformSumsInRowOrderAndIgnoresColumnThree) {
    Matrix m = identity;
    m[4 * 2 + 0] = 1.0f;  // x' = x + y + z
    m[4 * 1 + 0] = 1.0f;
    m[4 * 3 + 1] = 10.0f;  // y' = y + 10
    // Any use of column three would turn an output into not-a-number.
    m[3] = m[7] = m[11] = m[15] = not_a_number;
    store_matrix(rdram, matrix_a, m);
    constexpr uint32_t outputs = 0x80200500;
    // The three output addresses are given out of order, x at +0, y at +8 and z at +4, so the
    // routine must write through each pointer and not assume adjacent words.
    call_with(func_8008628C, matrix_a, 1.0e8f, 1.0f, -1.0e8f, outputs, outputs + 8, outputs + 4);
    EXPECT_EQ(std::bit_cast<uint32_t>(recomp::load_f32(rdram, outputs)), 0u);  // ((1e8 + 1) - 1e8)
    EXPECT_EQ(recomp::load_f32(rdram, outputs + 8), 11.0f);
    EXPECT_EQ(recomp::load_f32(rdram, outputs + 4), -1.0e8f);
}

TEST_F(MatrixRoutines, NormaliseScalesByTheReciprocalLengthAndLeavesZeroToNotANumber) {
    constexpr uint32_t vector = 0x80200500;
    // The routine takes a pointer to each component and replaces the values in place. Keeping the
    // components 0x10 apart shows that it does not treat them as one packed vector.
    auto normalise = [&](float x, float y, float z) {
        recomp::store_f32(rdram, vector, x);
        recomp::store_f32(rdram, vector + 0x10, y);
        recomp::store_f32(rdram, vector + 0x20, z);
        call(func_800869A0, {vector, vector + 0x10, vector + 0x20});
        return std::array<float, 3>{recomp::load_f32(rdram, vector), recomp::load_f32(rdram, vector + 0x10),
                                    recomp::load_f32(rdram, vector + 0x20)};
    };
    struct Case {
        float x, y, z, length;
    };
    for (Case c : {Case{3, 4, 0, 5}, Case{1, 2, 2, 3}, Case{0, 0, -0.25f, 0.25f}, Case{-6, 0, 8, 10}}) {
        // Multiplying by the rounded reciprocal can differ in the last bit from dividing by the
        // length, so the expected values are formed the same way. The lengths are exact: 1, 2, 2
        // gives the root of 9.
        float reciprocal = 1.0f / c.length;
        auto unit = normalise(c.x, c.y, c.z);
        EXPECT_EQ(std::bit_cast<uint32_t>(unit[0]), std::bit_cast<uint32_t>(c.x * reciprocal));
        EXPECT_EQ(std::bit_cast<uint32_t>(unit[1]), std::bit_cast<uint32_t>(c.y * reciprocal));
        EXPECT_EQ(std::bit_cast<uint32_t>(unit[2]), std::bit_cast<uint32_t>(c.z * reciprocal));
    }
    // A zero vector has length 0 and an infinite reciprocal, and 0 times infinity is not-a-number.
    auto zero = normalise(0, 0, 0);
    EXPECT_TRUE(std::isnan(zero[0]) && std::isnan(zero[1]) && std::isnan(zero[2]));

    // Not-a-number elements convert to the invalid-conversion result.
    Matrix m{};
    // This takes the not-a-number that the routine itself produced, whose bits need not equal
    // those of the constant used in the other tests.
    m.fill(zero[0]);
    store_matrix(rdram, matrix_a, m);
    call(func_80085F30, {matrix_a, fixed});
    EXPECT_EQ(integer_half(fixed, 2, 1), 0x7FFF);
    EXPECT_EQ(fraction_half(fixed, 2, 1), 0xFFFF);
}

TEST_F(MatrixRoutines, AxisRotationNormalisesTheAxisInItsArgumentWordsAndTakesSineAndCosine) {
    // Called with the arguments set directly, so the argument words sit at known addresses.
    const float angle = 90.0f;
    // The arguments are the matrix, the angle and the axis (0, 0, 2): x and y travel in a2 and a3,
    // z in the stack word at +0x10. Normalising in place turns that z from 2 into 1.
    call(func_800866C0, {matrix_a, std::bit_cast<uint32_t>(angle), 0, 0, std::bit_cast<uint32_t>(2.0f)});
    EXPECT_EQ(recomp::load_f32(rdram, stack_top + 8), 0.0f);  // the home words of a2 and a3
    EXPECT_EQ(recomp::load_f32(rdram, stack_top + 0xC), 0.0f);
    EXPECT_EQ(recomp::load_f32(rdram, stack_top + 0x10), 1.0f);

    float radians = angle * trigonometry_data::degrees_to_radians;
    float s = sine(radians);
    float c = cosine(radians);
    Matrix expected = identity;
    // For a rotation about z, the row vector (1, 0, 0) becomes (c, s, 0), so a positive angle
    // turns x towards y.
    expected[0] = c, expected[1] = s;
    expected[4] = -s, expected[5] = c;
    Matrix m = load_matrix(rdram, matrix_a);
    EXPECT_EQ(m, expected);
}

TEST_F(MatrixRoutines, AxisRotationIsOrthonormalAndKeepsItsAxis) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> component(-2.0f, 2.0f);
    std::uniform_real_distribution<float> degrees(-360.0f, 360.0f);
    for (int round = 0; round < 100; ++round) {
        float x = component(random), y = component(random), z = component(random);
        call_with(func_800866C0, matrix_a, degrees(random), x, y, z);
        Matrix m = load_matrix(rdram, matrix_a);
        float length = std::sqrt(x * x + y * y + z * z);
        const float axis[3] = {x / length, y / length, z / length};
        for (unsigned j = 0; j < 3; ++j) {
            // The axis as a row vector times the matrix must give the axis back, since a rotation
            // leaves its own axis in place.
            float image = axis[0] * m[j] + axis[1] * m[4 + j] + axis[2] * m[8 + j];
            EXPECT_NEAR(image, axis[j], 5e-5);
            for (unsigned k = 0; k < 3; ++k) {
                // Rows j and k have dot product 1 when they are the same row and 0 otherwise,
                // which is what makes the 3 by 3 part orthonormal.
                float row_dot = m[4 * j] * m[4 * k] + m[4 * j + 1] * m[4 * k + 1] + m[4 * j + 2] * m[4 * k + 2];
                EXPECT_NEAR(row_dot, j == k ? 1.0f : 0.0f, 5e-5);
            }
            EXPECT_EQ(m[4 * j + 3], 0.0f);
            EXPECT_EQ(m[12 + j], 0.0f);
        }
        EXPECT_EQ(m[15], 1.0f);
    }
}

TEST_F(MatrixRoutines, EulerRotationIsRollThenPitchThenHeading) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> degrees(-180.0f, 180.0f);
    for (int round = 0; round < 50; ++round) {
        float roll = degrees(random), pitch = degrees(random), heading = degrees(random);
        Matrix whole = euler_rotation(roll, pitch, heading);
        // This element is a single negated sine with no further products or sums, so it can be
        // compared bit for bit, unlike the composed matrix below.
        EXPECT_EQ(std::bit_cast<uint32_t>(whole[2]),
                  std::bit_cast<uint32_t>(-sine(pitch * trigonometry_data::degrees_to_radians)));
        store_matrix(rdram, matrix_b, euler_rotation(roll, 0, 0));
        store_matrix(rdram, matrix_c, euler_rotation(0, pitch, 0));
        // The product applies its first operand first, so roll stays on the left and heading is
        // multiplied in last. Writing over matrix_b relies on the routine allowing its output to
        // be an operand.
        call(func_800861B0, {matrix_b, matrix_c, matrix_b});
        store_matrix(rdram, matrix_c, euler_rotation(0, 0, heading));
        call(func_800861B0, {matrix_b, matrix_c, matrix_b});
        Matrix composed = load_matrix(rdram, matrix_b);
        for (unsigned i = 0; i < 16; ++i) {
            // cos(0) of the planted Taylor polynomial is 1 + 4e-6: three factors of it.
            EXPECT_NEAR(whole[i], composed[i], 5e-5) << i;
        }
        EXPECT_EQ(whole[15], 1.0f);
    }
}

TEST_F(MatrixRoutines, ScaleIsTheIdentityWithTheScalesOnTheDiagonal) {
    Matrix garbage{};
    garbage.fill(7.0f);
    store_matrix(rdram, matrix_a, garbage);
    call_with(func_80086D70, matrix_a, 2.0f, -3.0f, 0.5f);
    Matrix expected = identity;
    expected[0] = 2.0f, expected[5] = -3.0f, expected[10] = 0.5f;
    EXPECT_EQ(bits_of(load_matrix(rdram, matrix_a)), bits_of(expected));
}

TEST_F(MatrixRoutines, PlacementIsTheScaledEulerRotationWithTheTranslation) {
    std::mt19937 random(21);
    std::uniform_real_distribution<float> degrees(-180.0f, 180.0f);
    for (int round = 0; round < 50; ++round) {
        float roll = degrees(random), pitch = degrees(random), heading = degrees(random);
        Matrix rotation = euler_rotation(roll, pitch, heading);
        // The placement reads its own angle factor: the Euler rotation's no longer matters.
        recomp::store_f32(rdram, trigonometry_data::angle_factors[1], 0.0f);
        Matrix garbage{};
        garbage.fill(not_a_number);
        store_matrix(rdram, matrix_b, garbage);
        // The scale 1.5 applies to the rotation only. The translation must arrive as 10, -20, 30
        // and not as 15, -30, 45.
        call_with(func_80087050, matrix_b, roll, pitch, heading, 1.5f, 10.0f, -20.0f, 30.0f);
        Matrix m = load_matrix(rdram, matrix_b);
        for (unsigned row = 0; row < 3; ++row) {
            for (unsigned column = 0; column < 3; ++column) {
                ASSERT_EQ(std::bit_cast<uint32_t>(m[4 * row + column]),
                          std::bit_cast<uint32_t>(rotation[4 * row + column] * 1.5f));
            }
            EXPECT_EQ(std::bit_cast<uint32_t>(m[4 * row + 3]), 0u);
        }
        EXPECT_EQ(m[12], 10.0f);
        EXPECT_EQ(m[13], -20.0f);
        EXPECT_EQ(m[14], 30.0f);
        EXPECT_EQ(m[15], 1.0f);
        // The next round's Euler rotation needs the angle factor that was zeroed above, so the
        // data is planted again before the loop repeats.
        trigonometry_data::plant(rdram);
    }
}

TEST_F(MatrixRoutines, FixedPlacementIsTheConvertedFloatPlacement) {
    for (float scale : {1.0f, 0.25f, 100.0f}) {
        call_with(func_80087050, matrix_a, 30.0f, -45.0f, 200.0f, scale, 1.5f, -2.25f, 1000.0f);
        call(func_80085F30, {matrix_a, fixed_expected});
        call_with(func_80087228, fixed, 30.0f, -45.0f, 200.0f, scale, 1.5f, -2.25f, 1000.0f);
        // Both routes must agree in all 0x40 bytes. The translation -2.25, for instance, is -3 +
        // 0.75 and must be stored as 0xFFFD and 0xC000 either way.
        EXPECT_EQ(console_bytes(rdram, fixed, 0x40), console_bytes(rdram, fixed_expected, 0x40)) << scale;
    }
}

}  // namespace

}  // namespace library_matrices_test
