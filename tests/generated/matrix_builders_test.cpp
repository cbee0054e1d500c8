// The game's transform builders (the two rotation orders, translation rows and their constants,
// the fixed-point forms) and its small vector routines, on the library's sine, cosine, square
// root and matrix product running over synthetic data.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "matrix_support.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"
#include "support/trigonometry_data.h"

namespace matrix_builders_test {

namespace {

using namespace matrix_support;
using recomp::load_f32;
using recomp::store_f32;
using recomp::store_f64;
using Vector = std::array<float, 3>;

// Scratch areas in console memory: matrices lie 0x100 apart and take 64 bytes, vectors lie 0x10
// apart and take 12, so writing one leaves its neighbours alone.
constexpr uint32_t output = 0x80200000;
constexpr uint32_t second_output = 0x80200100;
constexpr uint32_t product = 0x80200200;
constexpr uint32_t fixed = 0x80200300;
constexpr uint32_t fixed_expected = 0x80200400;
constexpr uint32_t angles = 0x80200500;
constexpr uint32_t translation = 0x80200510;
constexpr uint32_t vector_a = 0x80200520;
constexpr uint32_t vector_b = 0x80200530;
constexpr uint32_t vector_c = 0x80200540;
constexpr uint32_t result = 0x80200550;
// Holds the m[3][3] that func_80027D94 writes. SetUp does not plant it, so a test calling that
// routine must store a value first.
constexpr uint32_t translation_weight = 0x80097B90;
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// Raw bits serve two ends: passing a float in an integer argument register, and comparing results
// where -0 must differ from +0.
uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// A float builder: where its angle-conversion pair (D1, D2 eight bytes on) and its m[3][3] lie.
struct Builder {
    const char* name;
    recomp_func_t* routine;
    // An angle in degrees becomes radians as degrees * D1 / D2, with pi at this address and 180
    // eight bytes further on.
    uint32_t angle_pair;
    uint32_t weight;  // 0: taken from a2
    bool z_first;
    bool translated;
};
// Tests pick entries by position, so the order matters: 0 and 1 take a translation, 2 and 3 are
// the same two orders without one, and 4 is z first with its weight passed by the caller.
const Builder builders[] = {
    {"80027480", func_80027480, 0x80097B20, 0x80097B30, false, true},
    {"8002766C", func_8002766C, 0x80097B38, 0x80097B48, true, true},
    {"80027858", func_80027858, 0x80097B50, 0x80097B60, false, false},
    {"80027A28", func_80027A28, 0x80097B68, 0x80097B78, true, false},
    {"80027BC4", func_80027BC4, 0x80097B80, 0, true, false},
};
const Builder& x_first = builders[2];
const Builder& z_first = builders[3];

class MatrixBuilders : public test_support::ConsoleTest {
protected:
    // The base class must run first because the planting below writes into the console memory.
    // Constants are planted afresh for each test, so a test may change them without restoring
    // them.
    void SetUp() override {
        ConsoleTest::SetUp();
        plant_trigonometry();
        for (const Builder& b : builders) {
            store_f64(rdram, b.angle_pair, std::numbers::pi);
            store_f64(rdram, b.angle_pair + 8, 180.0);
            // A zero here means that the builder has no weight constant, so there is no address to
            // store to.
            if (b.weight != 0) {
                store_f32(rdram, b.weight, 1.0f);
            }
        }
    }

    // The synthetic sine and cosine with the last coefficient chosen so that the polynomial
    // reaches 1 at a quarter turn: cos 0 is then exactly 1, as with the game's own data.
    void plant_trigonometry() {
        using namespace trigonometry_data;
        // Has to come before the two stores below, which replace one of the coefficients it
        // plants.
        plant(rdram);
        // Subtracting the two halves of pi in separate steps gives r close to -pi/2 with the low
        // part of pi still taken into account.
        double r = (0.0 - 0.5 * pi_high) - 0.5 * pi_low;  // the cosine's reduced argument for 0
        double r2 = r * r;
        // Solves r + r^3 (c0 + r2 (c1 + r2 (c2 + r2 c9))) = -1 for c9, peeling off one coefficient
        // per division. The polynomial is odd, so reaching -1 at r means reaching +1 at -r. Offset
        // 24 is the fourth double, after the three coefficients used here.
        double c9 = ((((-1.0 - r) / (r * r2) - coefficients[0]) / r2 - coefficients[1]) / r2 - coefficients[2]) / r2;
        store_f64(rdram, cosine_coefficients + 24, c9);
        store_f64(rdram, sine_coefficients + 24, c9);
    }

    // Runs a float builder into `matrix` for angles in degrees; the weight goes in a2 where the
    // builder takes it.
    Matrix build(const Builder& b, Vector degrees, uint32_t matrix = output, float weight = 1.0f) {
        // The angles stay in memory after the call, and the fixed-point test relies on that to
        // give its routine the same input. The weight parameter has an effect only on a builder
        // without its own constant; the others get the translation's address in a2, whether or not
        // they are marked as translated.
        store_vector(angles, degrees);
        call(b.routine, {matrix, angles, b.weight == 0 ? bits(weight) : translation});
        return load_matrix(rdram, matrix);
    }

    void store_vector(uint32_t address, Vector v) {
        for (uint32_t i = 0; i < 3; ++i) {
            store_f32(rdram, address + 4 * i, v[i]);
        }
    }
    Vector load_vector(uint32_t address) {
        return {load_f32(rdram, address), load_f32(rdram, address + 4), load_f32(rdram, address + 8)};
    }

    // Expected values come from the library's own sine and cosine, so they carry the same
    // approximation error as the builders and can be compared exactly.
    float sine(float radians) {
        call_with(func_80086E50, radians);
        return f0();
    }
    float cosine(float radians) {
        call_with(func_80084650, radians);
        return f0();
    }
    // The product and quotient are formed in double and rounded to float once. The single-axis
    // test compares exactly, so another rounding here could change the last bit of its expected
    // sine or cosine.
    float radians(float degrees) {
        return static_cast<float>(static_cast<double>(degrees) * std::numbers::pi / 180.0);
    }
};

// Swaps only the upper 3x3 block, for example element 1 with element 4. The last row and column
// come from the copy, so translation and weight stay where they were.
Matrix transposed_rotation(const Matrix& m) {
    Matrix t = m;
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column) {
            t[4 * row + column] = m[4 * column + row];
        }
    }
    return t;
}

// --- builders ------------------------------------------------------------------------------------

TEST_F(MatrixBuilders, ZeroAnglesGiveTheIdentityRotationWithTheTranslationRow) {
    store_vector(translation, {7.5f, -3.0f, 1024.25f});
    for (const Builder& b : builders) {
        // The filler makes an element the builder fails to write show up as a wrong value.
        recomp::fill_console(rdram, output, 0x5A, 64);
        Matrix expected = identity;
        // Matrices are stored row by row, so elements 12 to 14 are the first three of the last
        // row.
        if (b.translated) {
            expected[12] = 7.5f, expected[13] = -3.0f, expected[14] = 1024.25f;
        }
        // Compared as values: the negated sines give -0 (-sy in order A, -cy sz and -sx cy in B).
        EXPECT_EQ(build(b, {0.0f, 0.0f, 0.0f}), expected) << b.name;
    }
}

// Each builder converts its angles with its own pair of doubles and writes its own m[3][3]:
// doubling D1 or halving D2 turns half the angles into the rotation of the whole ones.
TEST_F(MatrixBuilders, EachBuilderReadsItsOwnAnglePairAndWeight) {
    for (const Builder& b : builders) {
        if (b.weight != 0) {
            // A weight of 0.5 differs from the planted 1, so the check on element 15 shows that
            // the value came from this address.
            store_f32(rdram, b.weight, 0.5f);
        }
        Matrix reference = build(b, {60.0f, 20.0f, -40.0f}, second_output, 0.5f);
        EXPECT_EQ(reference[15], 0.5f) << b.name;
        // For the first angle, 30 * 2 pi / 180 equals 60 * pi / 180. Doubling and halving are
        // exact in binary floating point, which is why the results can be compared bit for bit.
        store_f64(rdram, b.angle_pair, 2.0 * std::numbers::pi);
        EXPECT_EQ(bits_of(build(b, {30.0f, 10.0f, -20.0f}, output, 0.5f)), bits_of(reference)) << b.name << " D1";
        // D1 goes back to pi before D2 is halved; with both changed, the angles would come out at
        // four times their value instead of twice.
        store_f64(rdram, b.angle_pair, std::numbers::pi);
        store_f64(rdram, b.angle_pair + 8, 90.0);
        EXPECT_EQ(bits_of(build(b, {30.0f, 10.0f, -20.0f}, output, 0.5f)), bits_of(reference)) << b.name << " D2";
    }
}

// With one angle non-zero both orders are that axis's rotation: Rx(t) = [[1,0,0],[0,c,s],[0,-s,c]],
// Ry(t) = [[c,0,-s],[0,1,0],[s,0,c]], Rz(t) = [[c,s,0],[-s,c,0],[0,0,1]].
TEST_F(MatrixBuilders, OneAngleGivesThatAxissRotationInBothOrders) {
    const float degrees = 110.0f;  // past the sine's direct range, so its reduction runs too
    float s = sine(radians(degrees));
    float c = cosine(radians(degrees));
    const Matrix axis_rotation[3] = {
        {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1},
        {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1},
        {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    };
    // The two angles left at zero contribute identity factors, because cosine 0 is exactly 1 here,
    // so the order of multiplication cannot matter.
    for (unsigned axis = 0; axis < 3; ++axis) {
        Vector degrees_per_axis{};
        degrees_per_axis[axis] = degrees;
        for (const Builder* b : {&x_first, &z_first}) {
            EXPECT_EQ(build(*b, degrees_per_axis), axis_rotation[axis]) << b->name << " axis " << axis;
        }
    }
}

// Order A applies x first (Rx Ry Rz), order B z first (Rz Ry Rx): compared with the library's
// product of the single-axis rotations, to rounding.
TEST_F(MatrixBuilders, TheOrdersComposeTheAxisRotationsXFirstAndZFirst) {
    const Vector degrees = {35.0f, -70.0f, 125.0f};
    for (const Builder* b : {&x_first, &z_first}) {
        Matrix composed = identity;
        // The product starts as the identity and is both left operand and destination below, so
        // each step appends one rotation on the right.
        store_matrix(rdram, product, composed);
        for (unsigned step = 0; step < 3; ++step) {
            // For z first the axes run 2, 1, 0, giving Rz Ry Rx; otherwise they run 0, 1, 2.
            unsigned axis = b->z_first ? 2 - step : step;
            Vector one_axis{};
            one_axis[axis] = degrees[axis];
            build(*b, one_axis, second_output);
            call(func_800861B0, {product, second_output, product});
        }
        composed = load_matrix(rdram, product);
        Matrix built = build(*b, degrees);
        // Repeated matrix products round at more places than the builder's direct formulas, so a
        // small tolerance replaces exact equality.
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_NEAR(built[i], composed[i], 1e-6f) << b->name << " element " << i;
        }
    }
}

// Transposing a product reverses its factors, and transposing a rotation negates its angle, so the
// transpose of Rx(-x) Ry(-y) Rz(-z) is Rz(z) Ry(y) Rx(x).
TEST_F(MatrixBuilders, OrderBIsTheTransposeOfOrderAAtTheNegatedAngles) {
    const Vector degrees = {30.0f, -50.0f, 110.0f};
    struct Pair {
        const Builder& a;
        const Builder& b;
    };
    store_vector(translation, {0.0f, 0.0f, 0.0f});
    // The last pair checks the builder that takes its weight in a2; build passes 1 by default,
    // matching the constant planted for x_first.
    for (Pair p : {Pair{builders[0], builders[1]}, Pair{x_first, z_first}, Pair{x_first, builders[4]}}) {
        Matrix a = build(p.a, {-degrees[0], -degrees[1], -degrees[2]});
        Matrix b = build(p.b, degrees);
        EXPECT_EQ(bits_of(b), bits_of(transposed_rotation(a))) << p.a.name << " " << p.b.name;
        // Guards the choice of angles: if both orders gave the same matrix for them, the
        // comparison above could not tell the orders apart.
        EXPECT_NE(bits_of(b), bits_of(build(p.a, degrees))) << "the orders differ";
    }
}

TEST_F(MatrixBuilders, TheFixedPointFormsConvertTheirFloatTwin) {
    struct Twin {
        recomp_func_t* fixed_form;
        const Builder& float_form;
    };
    const Twin twins[] = {{func_80027638, builders[0]},
                          {func_80027824, builders[1]},
                          {func_800279F4, builders[2]},
                          {func_80027D60, builders[3]}};
    store_vector(translation, {12.5f, -7.25f, 300.0f});
    for (const Twin& twin : twins) {
        // Leaves the float matrix at output, which the library conversion turns into the expected
        // bytes, and leaves the angles in place for the fixed form.
        build(twin.float_form, {15.0f, 95.0f, -160.0f});
        call(func_80085F30, {output, fixed_expected});
        recomp::fill_console(rdram, fixed, 0x5A, 64);
        // Saved before the call so that a routine returning with a shifted stack pointer is
        // caught.
        uint64_t sp = ctx.r29;
        call(twin.fixed_form, {fixed, angles, translation});
        EXPECT_EQ(console_bytes(rdram, fixed, 64), console_bytes(rdram, fixed_expected, 64)) << twin.float_form.name;
        EXPECT_EQ(ctx.r29, sp) << "the stack is given back";
    }
}

TEST_F(MatrixBuilders, TheLastRowSettersLeaveTheRotationRows) {
    // Sixteen distinct values, so a write to the wrong element is visible.
    Matrix m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    store_matrix(rdram, output, m);
    store_f32(rdram, translation_weight, 0.75f);
    store_vector(vector_a, {-1.5f, 2.5f, 1e6f});
    call(func_80027D94, {output, vector_a});
    Matrix with_row = m;
    with_row[12] = -1.5f, with_row[13] = 2.5f, with_row[14] = 1e6f, with_row[15] = 0.75f;
    EXPECT_EQ(load_matrix(rdram, output), with_row);

    // This setter takes the float itself as raw bits. The expected matrix keeps the row set above,
    // so a change to elements 12 to 14 would fail the comparison.
    call(func_80027DBC, {output, bits(-2.0f)});
    with_row[15] = -2.0f;
    EXPECT_EQ(load_matrix(rdram, output), with_row);
}

// --- vectors -------------------------------------------------------------------------------------

TEST_F(MatrixBuilders, APointIsTransformedByTheRotationRowsAndTheTranslationRow) {
    // Column 3 is never read: not-a-number there would show.
    Matrix m = {2, 0, 1, not_a_number, 0, 3, 0, not_a_number, 1, 0, 4, not_a_number, 10, 20, 30, not_a_number};
    store_matrix(rdram, output, m);
    store_vector(vector_a, {1.0f, 2.0f, 3.0f});
    call(func_80027DC4, {output, vector_a, result});
    // Each component sums one column weighted by the point, plus the last row: x = 1*2 + 2*0 + 3*1
    // + 10 = 15. Small integers keep the float results exact.
    EXPECT_EQ(load_vector(result), (Vector{2 + 3 + 10, 6 + 20, 1 + 12 + 30}));
}

TEST_F(MatrixBuilders, CrossProducts) {
    struct Case {
        Vector a, b, cross;
    };
    // The second case swaps the operands and so flips the sign. The third gives 3*7 - 4*6 = -3,
    // 4*5 - 2*7 = 6 and 2*6 - 3*5 = -3. Parallel vectors give zero.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{2, 3, 4}, {5, 6, 7}, {-3, 6, -3}},
        {{1, 2, 3}, {2, 4, 6}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        store_vector(vector_a, c.a);
        store_vector(vector_b, c.b);
        call(func_80027E70, {vector_a, vector_b, result});
        EXPECT_EQ(load_vector(result), c.cross);
    }
}

TEST_F(MatrixBuilders, NormalisingReturnsTheLengthAndLeavesAZeroVector) {
    struct Case {
        Vector v;
        float length;
        Vector normalised;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0.0f, {0, 0, 0}},
        {{3, 4, 0}, 5.0f, {0.6f, 0.8f, 0.0f}},
        {{0, -2, 0}, 2.0f, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        store_vector(vector_a, c.v);
        // Works in place: the vector's address is the only argument, the length comes back in f0
        // and the scaled vector overwrites the input.
        call_with(func_80027FA0, vector_a);
        EXPECT_EQ(f0(), c.length);
        EXPECT_EQ(load_vector(vector_a), c.normalised);
    }
}

TEST_F(MatrixBuilders, ThePlaneThroughThreePointsIsItsUnitNormalAndDistance) {
    struct Case {
        Vector a, b, c;
        std::array<float, 4> plane;
    };
    // The normal is the normalised cross product of b - a and c - a, and the fourth value is minus
    // its dot product with a. In the third case the edges (0, 0, 3) and (2, 0, 0) cross to (0, 6,
    // 0), giving normal (0, 1, 0) and distance -1. A dot product of +0 negates to -0, which the
    // bit comparison below requires.
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, -0.0f}},
        {{0, 0, 2}, {3, 0, 2}, {0, 5, 2}, {0, 0, 1, -2}},
        {{1, 1, 1}, {1, 1, 4}, {3, 1, 1}, {0, 1, 0, -1}},
        {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 0, -0.0f}},  // degenerate: no normal
    };
    constexpr uint32_t plane = 0x80200600;
    for (const Case& c : cases) {
        store_vector(vector_a, c.a);
        store_vector(vector_b, c.b);
        store_vector(vector_c, c.c);
        uint64_t sp = ctx.r29;
        call(func_80027ED4, {vector_a, vector_b, vector_c, plane});
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(bits(load_f32(rdram, plane + 4 * i)), bits(c.plane[i])) << i;
        }
        EXPECT_EQ(ctx.r29, sp);
    }
}

TEST_F(MatrixBuilders, TheReflectionRemovesOrMirrorsTheNormalComponent) {
    struct Case {
        Vector v, n;
        float k;
        Vector expected;
    };
    // The result is v - (1 + k)(v . n) n. In the last case (1 + 0.5) * -2 = -3, so y becomes -4 +
    // 3 * 0.5 = -2.5; the normal is used at its given length, without normalising.
    const Case cases[] = {
        {{1, -1, 0}, {0, 1, 0}, 1.0f, {1, 1, 0}},         // mirrored
        {{1, -1, 0}, {0, 1, 0}, 0.0f, {1, 0, 0}},         // slides along the plane
        {{2, -4, 6}, {0, 0.5f, 0}, 0.5f, {2, -2.5f, 6}},  // d = -2, t = -3
    };
    for (const Case& c : cases) {
        store_vector(vector_a, c.v);
        store_vector(vector_b, c.n);
        call(func_80028020, {vector_a, vector_b, bits(c.k), result});
        EXPECT_EQ(load_vector(result), c.expected) << c.k;
    }
}

TEST_F(MatrixBuilders, TheCornersOfARectangleInXAndZ) {
    constexpr uint32_t corners = 0x80200700;
    struct Case {
        Vector a, b;
        std::array<float, 8> x_z;  // x and z of the four corners
    };
    // Corners come as (min x, min z), (max x, max z), (max x, min z), (min x, max z). The first
    // case spans x 1 to 3 and z 2 to 4, and the y values of the inputs play no part.
    const Case cases[] = {
        {{1, 5, 4}, {3, 7, 2}, {1, 2, 3, 4, 3, 2, 1, 4}},
        {{3, 0, 2}, {1, 0, 4}, {1, 2, 3, 4, 3, 2, 1, 4}},  // the points in the other order
        {{6, 0, 2}, {6, 0, 4}, {6, 2, 6, 4, 6, 2, 6, 4}},  // equal x
    };
    for (const Case& c : cases) {
        // Each corner takes 12 bytes, and the filler lets the loop below confirm that the middle
        // word of each is untouched.
        recomp::fill_console(rdram, corners, 0x5A, 48);
        store_vector(vector_a, c.a);
        store_vector(vector_b, c.b);
        call(func_8002F480, {corners, vector_a, vector_b});
        for (uint32_t corner = 0; corner < 4; ++corner) {
            EXPECT_EQ(load_f32(rdram, corners + 12 * corner), c.x_z[2 * corner]) << corner;
            EXPECT_EQ(recomp::load_u32(rdram, corners + 12 * corner + 4), 0x5A5A5A5Au) << "y not written";
            EXPECT_EQ(load_f32(rdram, corners + 12 * corner + 8), c.x_z[2 * corner + 1]) << corner;
        }
    }
    // Not-a-number compares false, so B's coordinate becomes the minimum.
    store_vector(vector_a, {1, 0, 2});
    // Only x is not-a-number. The second corner's x, at offset 12, is the maximum, so A's 1 must
    // appear there while B's value lands in the first corner.
    store_vector(vector_b, {not_a_number, 0, 4});
    call(func_8002F480, {corners, vector_a, vector_b});
    EXPECT_TRUE(std::isnan(load_f32(rdram, corners)));
    EXPECT_EQ(load_f32(rdram, corners + 12), 1.0f);
}

}  // namespace

}  // namespace matrix_builders_test
