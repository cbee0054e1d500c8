/*
 * Checks the matrix and vector helpers on small inputs with hand-computed results, and the
 * float-to-int truncation at the edges of its range. Points are row vectors multiplied from the
 * left, so in a product the left matrix acts first and a translation sits in the last row.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include <ulvo/matrix_helpers.h>
#include <ulvo/vector_math.h>

#include "matrix_expectations.h"

namespace vector_math_test {

using namespace Ulvo;
using ulvo_test::expectNear;
using ulvo_test::matrixOf;

namespace {

// Puts the point in row 0 of an otherwise zero matrix, so that row 0 of the product is the
// transformed point, with w = 1 letting translations take effect.
float4 transformPoint(float3 p, const float4x4& m) {
    const float4x4 point = matrixOf({{p.x, p.y, p.z, 1.0f}, {}, {}, {}});
    return multiply(point, m)[0];
}

TEST(VectorMath, MultiplyAppliesTheLeftMatrixFirst) {
    float4x4 scale = identityMatrix4();
    scale[0][0] = 2.0f;
    scale[1][1] = 3.0f;
    const float4x4 shift = translationMatrix({1.0f, 1.0f, 0.0f});
    // Shift first: (1, 1) becomes (2, 2), then (4, 6). With the scale first, below, it becomes (2,
    // 3), then (3, 4).
    expectNear(transformPoint({1.0f, 1.0f, 0.0f}, multiply(shift, scale)), {4.0f, 6.0f, 0.0f, 1.0f}, 0.0f);
    expectNear(transformPoint({1.0f, 1.0f, 0.0f}, multiply(scale, shift)), {3.0f, 4.0f, 0.0f, 1.0f}, 0.0f);
}

TEST(VectorMath, InverseUndoesGeneralMatrices) {
    const float4x4 matrices[] = {
        identityMatrix4(),
        matrixOf({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}),
        matrixOf({{1.3f, 0, 0, 0}, {0, 1.7f, 0, 0}, {0, 0, -1.002f, -1}, {0, 0, -0.2002f, 0}}),  // perspective
        matrixOf({{0.5f, -1.25f, 2, 0.1f}, {3, 0.25f, -1, 0.2f}, {-2, 1, 0.75f, -0.3f}, {4, -5, 6, 1.5f}}),
    };
    for (const float4x4& m : matrices) {
        // Both orders are checked, as the inverse must cancel from either side.
        expectNear(multiply(m, inverse(m)), identityMatrix4(), 1e-5f);
        expectNear(multiply(inverse(m), m), identityMatrix4(), 1e-5f);
    }
}

TEST(VectorMath, InverseOfASingularMatrixIsNotFinite) {
    // Row 1 is twice row 0, so the determinant is 0.
    const float4x4 singular = matrixOf({{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 0, 1}});
    EXPECT_FALSE(ulvo_test::allFinite(inverse(singular)));
}

TEST(VectorMath, VectorBasics) {
    EXPECT_FLOAT_EQ(dot(float3{1, 2, 3}, float3{4, -5, 6}), 12.0f);
    expectNear(cross(float3{1, 0, 0}, float3{0, 1, 0}), float3{0, 0, 1}, 0.0f);
    EXPECT_FLOAT_EQ(length(float3{3, 4, 12}), 13.0f);
    expectNear(normalize(float3{0, 3, 4}), float3{0, 0.6f, 0.8f}, 1e-7f);
    float4 v{1, 2, 3, 4};
    v[2] = 9.0f;
    EXPECT_EQ(v, (float4{1, 2, 9, 4}));
    EXPECT_EQ(v[3], 4.0f);
}

TEST(VectorMath, TruncationHasADefinedResultForEveryFloat) {
    struct Case {
        float value;
        int32_t expected;
    };
    // Values outside the int32_t range, infinity and NaN all expect INT_MIN; a plain C++ cast is
    // undefined for them. -2^31 itself fits and converts exactly.
    const Case cases[] = {
        {1.9f, 1},
        {-1.9f, -1},
        {-0.5f, 0},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {-2147483648.0f, INT_MIN},
        {2147483648.0f, INT_MIN},
        {-3e9f, INT_MIN},
        {std::numeric_limits<float>::infinity(), INT_MIN},
        {std::numeric_limits<float>::quiet_NaN(), INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(truncateToInt32(c.value), c.expected);
    }
}

}  // namespace

}  // namespace vector_math_test
