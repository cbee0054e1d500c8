// Determinants of 2x2, 3x3 and 4x4 float matrices, the adjugate and the inverse, which leaves
// the adjugate undivided when the determinant's magnitude is below the threshold of its sign.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "generated/routines.h"
#include "matrix_support.h"
#include "recomp/memory.h"
#include "support/console_fixture.h"

namespace matrix_inverse_test {

namespace {

using namespace matrix_support;
using recomp::store_f32;

constexpr uint32_t negative_threshold = 0x80099278;
constexpr uint32_t non_negative_threshold = 0x8009927C;
constexpr uint32_t matrix = 0x80200000;
constexpr uint32_t out = 0x80200100;

// A matrix of determinant -32, its adjugate, and the same with row 0 negated (determinant 32).
constexpr Matrix negative = {2, 0, 1, 3, 1, 1, 0, 2, 0, 3, 1, 1, 4, 1, 2, 0};
constexpr Matrix negative_adjugate = {8, -16, 8, -8, 10, -12, -6, -2, -21, 38, -13, 1, -9, -2, -1, 5};
constexpr Matrix positive = {-2, 0, -1, -3, 1, 1, 0, 2, 0, 3, 1, 1, 4, 1, 2, 0};
constexpr Matrix positive_adjugate = {8, 16, -8, 8, 10, 12, 6, 2, -21, -38, 13, -1, -9, 2, 1, -5};
// Row 1 is twice row 0.
constexpr Matrix singular = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 1};
constexpr Matrix singular_adjugate = {-6, 3, 0, 0, -6, 3, 0, 0, -2, 1, 0, 0, 6, -3, 0, 0};

Matrix divided(const Matrix& m, float d) {
    Matrix r{};
    for (unsigned i = 0; i < 16; ++i) {
        r[i] = m[i] / d;
    }
    return r;
}

class MatrixInverse : public test_support::ConsoleTest {
protected:
    Matrix inverse(const Matrix& m, float negative_limit, float non_negative_limit) {
        store_f32(rdram, negative_threshold, negative_limit);
        store_f32(rdram, non_negative_threshold, non_negative_limit);
        store_matrix(rdram, matrix, m);
        call(func_80044684, {matrix, out});
        return load_matrix(rdram, out);
    }
};

TEST_F(MatrixInverse, SmallDeterminantsExpandInTheGamesOrder) {
    call_with(func_80043F34, 3.0f, 2.0f, 5.0f, 7.0f);
    EXPECT_EQ(f0(), 11.0f);  // 3 7 - 2 5

    struct Case {
        std::array<float, 9> rows;
        float determinant;
    };
    const Case cases[] = {
        {{2, 0, 1, 1, 3, 2, 1, 1, 4}, 18},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
        {{0, 1, 0, 1, 0, 0, 0, 0, 1}, -1},
        // (P a - Q d) + g R with P a = Q d = 1e8 and g R = 1: 1 in that order, 0 if g R were
        // added to P a first.
        {{1e8f, 1e8f, -1, 1, 1, 0, 1, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        const auto& e = c.rows;
        call_with(func_80043F4C, e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
        EXPECT_EQ(f0(), c.determinant) << e[0] << " " << e[1] << " " << e[2];
    }
}

TEST_F(MatrixInverse, TheDeterminantAndTheAdjugateOfAFourByFourMatrix) {
    struct Case {
        const Matrix* m;
        const Matrix* adjugate;
        float determinant;
    };
    for (Case c : {Case{&negative, &negative_adjugate, -32}, Case{&positive, &positive_adjugate, 32},
                   Case{&singular, &singular_adjugate, 0}, Case{&identity, &identity, 1}}) {
        store_matrix(rdram, matrix, *c.m);
        call(func_80044010, {matrix});
        EXPECT_EQ(f0(), c.determinant);
        call(func_800441EC, {matrix, out});
        EXPECT_EQ(load_matrix(rdram, out), *c.adjugate) << c.determinant;
        EXPECT_EQ(load_matrix(rdram, matrix), *c.m) << "the input is left as it was";
    }
}

TEST_F(MatrixInverse, TheDeterminantIsDividedOnlyWhenItReachesTheThresholdOfItsSign) {
    struct Case {
        const Matrix* m;
        float negative_limit;
        float non_negative_limit;
        Matrix expected;
    };
    const Case cases[] = {
        {&negative, 32, 1e9f, divided(negative_adjugate, -32)},  // exactly the threshold divides
        {&negative, 33, 1, negative_adjugate},                   // below: the adjugate stays
        {&positive, 1e9f, 32, divided(positive_adjugate, 32)},
        {&positive, 1, 32.5f, positive_adjugate},
        {&singular, 1e-9f, 1e-9f, singular_adjugate},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inverse(*c.m, c.negative_limit, c.non_negative_limit), c.expected)
            << c.negative_limit << " / " << c.non_negative_limit;
    }
    // The inverse found is the inverse.
    const Matrix m = divided(negative_adjugate, -32);
    Matrix product{};
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            for (unsigned k = 0; k < 4; ++k) {
                product[4 * i + j] += negative[4 * i + k] * m[4 * k + j];
            }
    EXPECT_EQ(product, identity);
}

TEST_F(MatrixInverse, ARigidTranslationInvertsToTheOppositeTranslation) {
    EXPECT_EQ(inverse(identity, 1, 1), identity);
    Matrix moved = identity;
    moved[12] = 3, moved[13] = -4.5f, moved[14] = 10;
    Matrix expected = identity;
    expected[12] = -3, expected[13] = 4.5f, expected[14] = -10;
    EXPECT_EQ(inverse(moved, 0.5f, 0.5f), expected);
}

}  // namespace

}  // namespace matrix_inverse_test
