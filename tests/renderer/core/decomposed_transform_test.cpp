/*
 * Checks how a 4x4 matrix is split into rotation, scale, skew, translation and perspective, how
 * these parts are put together again and how two such sets are blended. Matrices act on row
 * vectors: the translation is row 3, and the left factor of a product is applied first. The
 * decomposition tests hand a matrix to the constructor and compare the parts or the recomposed
 * matrix. The blending tests fill the parts by hand, so they do not depend on decomposition.
 * Quaternions are stored as x, y, z, w.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <ulvo/decomposed_transform.h>
#include <ulvo/matrix_helpers.h>

#include "matrix_expectations.h"

namespace decomposed_transform_test {

using namespace Ulvo;
using ulvo_test::expectNear;
using ulvo_test::matrixOf;

namespace {

// The flip flag is not passed on, so a mirrored matrix has to come back from its negative scales
// and its rotation alone.
float4x4 compose(const DecomposedTransform& d) {
    return composeTransform(d.rotation, d.scale, d.skew, d.translation, d.perspective);
}

// A rotation of angle about a unit axis as a 4x4 matrix (rows are the rotated basis).
float4x4 axisRotation(float3 axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // For the z axis row 0 becomes (c, s, 0): a positive angle turns x towards y, the same sense
    // as quaternion() below.
    return matrixOf({{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0},
                     {t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0},
                     {t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0},
                     {0, 0, 0, 1}});
}

// The axis must have unit length, or the result is no unit quaternion. A half turn about z gives
// {0, 0, 1, 0}.
float4 quaternion(float3 axis, float angle) {
    const float s = std::sin(angle / 2.0f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)};
}

TEST(DecomposedTransform, DefaultIsAllZeroAndInvalid) {
    const DecomposedTransform d;
    // Even w is 0 here, so a default object is not the identity; the blending tests have to set a
    // usable rotation themselves.
    EXPECT_EQ(d.rotation, float4{});
    EXPECT_EQ(d.scale, float4{});
    EXPECT_EQ(d.perspective, float4{});
    EXPECT_FALSE(d.flip);
    EXPECT_FALSE(d.valid);
}

TEST(DecomposedTransform, ScaleAndTranslation) {
    const DecomposedTransform d(matrixOf({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}));
    ASSERT_TRUE(d.valid);
    EXPECT_EQ(d.scale, (float4{2, 3, 4, 0}));
    EXPECT_EQ(d.skew, (float4{0, 0, 0, 0}));
    EXPECT_EQ(d.rotation, (float4{0, 0, 0, 1}));
    EXPECT_EQ(d.translation, (float4{5, 6, 7, 1}));
    EXPECT_EQ(d.perspective, (float4{0, 0, 0, 1}));
    EXPECT_FALSE(d.flip);
}

TEST(DecomposedTransform, MirroredBasisIsAFlipWithAHalfTurn) {
    const DecomposedTransform d(matrixOf({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}));
    ASSERT_TRUE(d.valid);
    EXPECT_TRUE(d.flip);
    // All three scales change sign, not x alone. What is left of the basis is diag(1, -1, -1), a
    // half turn about x, hence the quaternion {1, 0, 0, 0}; multiplied by -1 it gives diag(-1, 1,
    // 1) again.
    EXPECT_EQ(d.scale, (float4{-1, -1, -1, 0}));
    EXPECT_EQ(d.rotation, (float4{1, 0, 0, 0}));
}

TEST(DecomposedTransform, DegenerateMatricesAreInvalid) {
    // m[3][3] = 0: a pure perspective projection.
    const DecomposedTransform projection(
        matrixOf({{1.3f, 0, 0, 0}, {0, 1.7f, 0, 0}, {0, 0, -1.002f, -1}, {0, 0, -0.2002f, 0}}));
    // Normalising divides by m[3][3], so 0 has no result. The parts must then stay zero rather
    // than hold half-finished values.
    EXPECT_FALSE(projection.valid);
    EXPECT_EQ(projection.rotation, float4{});
    EXPECT_EQ(projection.scale, float4{});
    EXPECT_EQ(projection.skew, float4{});
    EXPECT_EQ(projection.translation, float4{});
    EXPECT_EQ(projection.perspective, float4{});
    EXPECT_FALSE(projection.flip);

    // A flattened axis: the upper 3x3 is singular.
    const DecomposedTransform flattened(matrixOf({{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}));
    EXPECT_FALSE(flattened.valid);
}

TEST(DecomposedTransform, ComposeAfterDecomposeGivesTheNormalisedInput) {
    const float4x4 rotation = axisRotation(normalize(float3{1, 2, -0.5f}), 0.8f);
    float4x4 rigid = rotation;
    rigid[3] = float4{-3, 4, 10, 1};
    // The scale is the left factor, so it acts before the rotation and leaves the translation row
    // at (-3, 4, 10).
    float4x4 scaled = multiply(matrixOf({{2, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}}), rigid);
    float4x4 skewed = multiply(matrixOf({{1, 0, 0, 0}, {0.3f, 1, 0, 0}, {-0.2f, 0.4f, 1, 0}, {0, 0, 0, 1}}), scaled);
    float4x4 mirrored = multiply(matrixOf({{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}), scaled);
    float4x4 halfTurn = axisRotation({0, 1, 0}, std::numbers::pi_v<float>);  // trace -1: the other branch
    float4x4 weighted = rigid;
    for (size_t i = 0; i < 4; ++i) {
        // Scaling all 16 elements keeps the same homogeneous transform, so decomposition has to
        // divide the 2 out.
        weighted[i] = weighted[i] * 2.0f;  // m[3][3] = 2
    }
    float4x4 projective = rigid;
    // Nonzero entries in column 3 make w depend on x and z, which exercises the perspective part;
    // m[3][3] stays 1.
    projective[0][3] = 0.1f;
    projective[2][3] = -0.05f;

    const struct {
        const char* name;
        float4x4 matrix;
    } cases[] = {{"rigid", rigid},       {"scaled", scaled},     {"skewed", skewed},        {"mirrored", mirrored},
                 {"halfTurn", halfTurn}, {"weighted", weighted}, {"projective", projective}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecomposedTransform d(c.matrix);
        ASSERT_TRUE(d.valid);
        float4x4 normalised = c.matrix;
        for (size_t i = 0; i < 4; ++i) {
            // Recomposition cannot restore the overall weight, so the input is divided by m[3][3]
            // first. For "weighted" this gives the rigid matrix; the other cases have 1 there and
            // do not change.
            normalised[i] = normalised[i] / c.matrix[3][3];
        }
        expectNear(compose(d), normalised, 2e-5f);
        EXPECT_NEAR(length(d.rotation), 1.0f, 1e-6f);
    }
}

TEST(DecomposedTransform, DecompositionSeparatesSkewFromScale) {
    const float4x4 skewed = matrixOf({{2, 0, 0, 0}, {0.6f, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}});
    const DecomposedTransform d(skewed);
    ASSERT_TRUE(d.valid);
    // The y scale is 3, not the length of row 1 (about 3.06): the part along x is taken out before
    // the length is measured.
    expectNear(d.scale, {2, 3, 4, 0}, 1e-6f);
    expectNear(d.skew, {0, 0, 0.2f, 0}, 1e-6f);  // row 1 leans along x by 0.6 per 3 units
    expectNear(d.rotation, {0, 0, 0, 1}, 1e-6f);
}

TEST(DecomposedTransform, LerpTakesEachPartOnlyWhenItsFlagIsSet) {
    DecomposedTransform a;
    a.translation = {0, 0, 0, 1};
    a.scale = {1, 1, 1, 0};
    a.skew = {0, 0, 0, 0};
    a.perspective = {0, 0, 0, 1};
    a.rotation = {0, 0, 0, 1};
    a.valid = true;
    // Every part of b differs from a, w components included, and b stays invalid while its flip is
    // set. The result therefore shows which input a value was taken from.
    DecomposedTransform b;
    b.translation = {4, 8, -4, 3};
    b.scale = {3, 5, 1, 7};
    b.skew = {2, 0, -2, 5};
    b.perspective = {4, 0, 0, 5};
    b.rotation = quaternion({0, 0, 1}, 1.0f);
    b.flip = true;

    const DecomposedTransform none = lerpDecomposedTransform(a, b, 0.25f, false, false, false, false, false, false);
    // A part whose flag is off is taken whole from b, w included, while flip and valid follow a.
    EXPECT_EQ(none.translation, b.translation);
    EXPECT_EQ(none.scale, b.scale);
    EXPECT_EQ(none.skew, b.skew);
    EXPECT_EQ(none.perspective, b.perspective);
    EXPECT_EQ(none.rotation, b.rotation);
    EXPECT_FALSE(none.flip);
    EXPECT_TRUE(none.valid);

    const DecomposedTransform all = lerpDecomposedTransform(a, b, 0.25f, true, true, true, true, true, false);
    EXPECT_EQ(all.translation, (float4{1, 2, -1, 1}));  // w from a
    EXPECT_EQ(all.scale, (float4{1.5f, 2, 1, 0}));
    EXPECT_EQ(all.skew, (float4{0.5f, 0, -0.5f, 0}));
    // Perspective blends all four components: w is 1 + (5 - 1) * 0.25 = 2. Translation, scale and
    // skew keep the w of a.
    EXPECT_EQ(all.perspective, (float4{1, 0, 0, 2}));
    EXPECT_NEAR(length(all.rotation), 1.0f, 1e-6f);
}

TEST(DecomposedTransform, RotationLerpTakesTheShorterWay) {
    DecomposedTransform a;
    a.rotation = quaternion(normalize(float3{1, 1, 0}), 0.6f);
    DecomposedTransform b;
    // A plain blend of q and -q at 0.5 would be zero and could not be normalised, so the sign of
    // one has to be turned first.
    b.rotation = a.rotation * -1.0f;  // the same rotation
    for (bool spherical : {false, true}) {
        const DecomposedTransform mid =
            lerpDecomposedTransform(a, b, 0.5f, false, true, false, false, false, spherical);
        expectNear(mid.rotation, a.rotation, 1e-6f);
    }

    // Two rotations more than a half turn apart as quaternions (negative dot product) meet
    // half-way on the short arc: 170 degrees and -170 degrees about z meet at 180.
    a.rotation = quaternion({0, 0, 1}, 170.0f * std::numbers::pi_v<float> / 180.0f);
    // The quaternions are about (0, 0, 0.996, 0.087) and (0, 0, -0.996, 0.087), with dot product
    // -0.985. With b negated the w parts cancel and the mean normalises to {0, 0, 1, 0}.
    b.rotation = quaternion({0, 0, 1}, -170.0f * std::numbers::pi_v<float> / 180.0f);
    const DecomposedTransform mid = lerpDecomposedTransform(a, b, 0.5f, false, true, false, false, false, false);
    expectNear(mid.rotation, {0, 0, 1, 0}, 1e-6f);
}

TEST(DecomposedTransform, SphericalRotationWeight) {
    DecomposedTransform a;
    a.rotation = quaternion({0, 1, 0}, 0.4f);
    DecomposedTransform b = a;
    // Identical rotations: sin(theta) is 0, so the weight is the plain one and q stays.
    const DecomposedTransform same = lerpDecomposedTransform(a, b, 0.3f, false, true, false, false, false, true);
    expectNear(same.rotation, a.rotation, 1e-6f);

    // A quarter turn: theta is the angle between the quaternions (pi / 4) and the weight of b is
    // sin(t theta) / sin(theta); the end points are reached exactly.
    a.rotation = {0, 0, 0, 1};
    b.rotation = quaternion({0, 0, 1}, std::numbers::pi_v<float> / 2.0f);
    const float theta = std::numbers::pi_v<float> / 4.0f;
    // w is 0.383 / 0.707 = 0.541, a little over one half. The weight of a is 1 - w, so the blend
    // needs normalising and turns by about 48.9 degrees, not the 45 of an exact slerp.
    const float w = std::sin(0.5f * theta) / std::sin(theta);
    const float4 blended = a.rotation + (b.rotation - a.rotation) * w;
    const DecomposedTransform half = lerpDecomposedTransform(a, b, 0.5f, false, true, false, false, false, true);
    expectNear(half.rotation, blended / length(blended), 1e-6f);
    expectNear(lerpDecomposedTransform(a, b, 0.0f, false, true, false, false, false, true).rotation, a.rotation, 1e-6f);
    expectNear(lerpDecomposedTransform(a, b, 1.0f, false, true, false, false, false, true).rotation, b.rotation, 1e-6f);
}

}  // namespace

}  // namespace decomposed_transform_test
