/*
 * Checks the matrix helpers against values worked out by hand and against cameras built here from
 * known parameters. consoleMatrix packs fixed-point elements for the conversion test, while
 * perspective and rigidView supply the matrices that the splitting and read-out tests must take
 * apart again. Vectors are rows multiplied from the left, so translation sits in row 3 and the
 * projective terms in column 3. Results are compared exactly where the arithmetic leaves no
 * rounding, otherwise with a tolerance.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include <ulvo/matrix_helpers.h>

#include "matrix_expectations.h"

namespace matrix_helpers_test {

using namespace Ulvo;
using ulvo_test::expectNear;
using ulvo_test::matrixOf;

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A console fixed-point matrix as 16 words in host byte order: the console's word k holds
// half-words 2k (high) and 2k + 1 (low); the integer parts fill words 0-7, the fractions 8-15.
std::array<uint8_t, 64> consoleMatrix(const std::array<int32_t, 16>& fixedElements) {
    std::array<uint32_t, 16> words{};
    for (size_t k = 0; k < 8; ++k) {
        // Unsigned values make the right shift below bring in zeros; a negative element would
        // otherwise smear its sign over the upper half-word.
        const auto high = static_cast<uint32_t>(fixedElements[2 * k]);
        const auto low = static_cast<uint32_t>(fixedElements[2 * k + 1]);
        // With elements 0x00018000 and 0xFFFDC000, word 0 becomes 0x0001FFFD and word 8 becomes
        // 0x8000C000.
        words[k] = (high & 0xFFFF0000u) | (low >> 16);
        words[8 + k] = (high << 16) | (low & 0xFFFFu);
    }
    std::array<uint8_t, 64> bytes{};
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// The -1 in row 2 makes w equal to -z, so the camera looks down negative z. After the division by
// w, z = -nearPlane lands on -1 and z = -farPlane on 1.
float4x4 perspective(float fov, float aspect, float nearPlane, float farPlane) {
    const float sy = 1.0f / std::tan(fov / 2.0f);
    const float a = -(farPlane + nearPlane) / (farPlane - nearPlane);
    const float b = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    return matrixOf({{sy / aspect, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, a, -1}, {0, 0, b, 0}});
}

float4x4 rigidView(float yaw, float3 position) {
    float4x4 view = identityMatrix4();
    const float3x3 rotation = rotationMatrixY3(yaw);
    for (size_t i = 0; i < 3; ++i) {
        // Rows of a float3x3 are float4 with a zero last element, so copying them whole keeps
        // column 3 affine.
        view[i] = rotation[i];
    }
    view[3] = float4{position.x, position.y, position.z, 1.0f};
    return view;
}

// Exact comparison is possible because dividing by 65536 only changes a float's exponent; rounding
// can come only from fitting a 32-bit integer into a float's 24-bit significand.
TEST(MatrixHelpers, FixedMatrixConvertsEveryElementFrom16Dot16) {
    const struct {
        uint32_t fixed;
        float value;
    } elements[16] = {
        {0x00018000, 1.5f},
        {0xFFFDC000, -2.25f},
        {0x00000000, 0.0f},
        {0x7FFFFFFF, 32768.0f},  // 32767.99998 rounds to the nearest float
        {0x80000000, -32768.0f},
        {0x00000001, 1.0f / 65536.0f},
        {0xFFFFFFFF, -1.0f / 65536.0f},
        {0x00648000, 100.5f},
        {0x00010000, 1.0f},
        {0xFFFF0000, -1.0f},
        {0x0000FFFF, 65535.0f / 65536.0f},
        {0xFFFF8000, -0.5f},
        {0x12345678, 4660.337768554688f},
        {0xFFFF0001, -65535.0f / 65536.0f},
        {0x00020000, 2.0f},
        {0x00000100, 1.0f / 256.0f},
    };
    std::array<int32_t, 16> fixed{};
    for (size_t n = 0; n < 16; ++n) {
        fixed[n] = static_cast<int32_t>(elements[n].fixed);
    }
    const std::array<uint8_t, 64> bytes = consoleMatrix(fixed);
    const float4x4 m = fixedMatrixToFloat(bytes.data());
    for (size_t n = 0; n < 16; ++n) {
        EXPECT_EQ(m[n / 4][n % 4], elements[n].value) << "element " << n;
    }
}

// Each expected value follows from converting the element to 16.16, replacing one half and
// converting back. The integer half carries the sign and the fraction counts upward from it, so
// clearing the fraction of -1.25 gives -2, not -1.
TEST(MatrixHelpers, ElementSettersReplaceOneHalfOfTheFixedPointValue) {
    float4x4 m = matrixOf({{1.5f, 2.75f, -1.25f, nan}, {}, {}, {}});
    setMatrixElementInteger(m, 0, 0, 0xFFFF);   // 0x00018000 -> 0xFFFF8000
    setMatrixElementFraction(m, 0, 1, 0x4000);  // 0x0002C000 -> 0x00024000
    setMatrixElementFraction(m, 0, 2, 0x0000);  // 0xFFFEC000 -> 0xFFFE0000
    setMatrixElementFraction(m, 0, 3, 0x0001);  // NaN truncates to 0x80000000
    setMatrixElementInteger(m, 1, 1, 0x0003);   // 0 -> 0x00030000
    EXPECT_FLOAT_EQ(m[0][0], -0.5f);
    EXPECT_FLOAT_EQ(m[0][1], 2.25f);
    EXPECT_FLOAT_EQ(m[0][2], -2.0f);
    // The kept upper half 0x8000 and the new fraction 0x0001 form 0x80000001, which is -2147483647
    // in 65536ths.
    EXPECT_FLOAT_EQ(m[0][3], -2147483647.0f / 65536.0f);
    EXPECT_FLOAT_EQ(m[1][1], 3.0f);
}

TEST(MatrixHelpers, ClassificationComparesExactly) {
    float4x4 projective = identityMatrix4();
    projective[0][3] = 0.5f;
    float4x4 scaledW = identityMatrix4();
    scaledW[3][3] = 2.0f;
    float4x4 nanW = identityMatrix4();
    // NaN compares unequal to 1, so the matrix must not pass as affine.
    nanW[3][3] = nan;
    float4x4 nearlyIdentity = identityMatrix4();
    nearlyIdentity[2][1] = 1e-30f;
    float4x4 negativeZeros = identityMatrix4();
    // Negative zero equals zero as a float but differs in its bits, so a bytewise comparison would
    // fail this case.
    negativeZeros[1][0] = -0.0f;
    float4x4 translated = translationMatrix({1, 2, 3});

    EXPECT_TRUE(isAffineMatrix(identityMatrix4()));
    EXPECT_TRUE(isAffineMatrix(translated));
    EXPECT_FALSE(isAffineMatrix(projective));
    EXPECT_FALSE(isAffineMatrix(scaledW));
    EXPECT_FALSE(isAffineMatrix(nanW));

    EXPECT_TRUE(isIdentityMatrix(identityMatrix4()));
    EXPECT_TRUE(isIdentityMatrix(negativeZeros));
    EXPECT_FALSE(isIdentityMatrix(nearlyIdentity));
    EXPECT_FALSE(isIdentityMatrix(translated));
}

// The cases place the tolerance around 0 between 5e-7 and 2e-6. A w of -1 counts as projective, so
// the sign matters.
TEST(MatrixHelpers, ProjectiveWIsNeitherZeroNorOne) {
    struct Case {
        float w;
        bool projective;
    };
    const Case cases[] = {{0.0f, false}, {5e-7f, false}, {1.0f, false}, {1.0f + 5e-7f, false},
                          {2e-6f, true}, {0.5f, true},   {1.01f, true}, {-1.0f, true}};
    for (const Case& c : cases) {
        float4x4 m = identityMatrix4();
        m[3][3] = c.w;
        EXPECT_EQ(hasProjectiveW(m), c.projective) << c.w;
    }
}

TEST(MatrixHelpers, SplitViewProjectionRecoversACameraAndItsPerspective) {
    const float4x4 view = rigidView(0.3f, {4.0f, -2.0f, -12.0f});
    const float4x4 projection = perspective(1.0f, 4.0f / 3.0f, 0.5f, 200.0f);
    float4x4 splitView;
    float4x4 splitProjection;
    // The view is the left factor because row vectors meet it first.
    splitViewProjection(multiply(view, projection), splitView, splitProjection);
    expectNear(splitView, view, 1e-5f);
    expectNear(splitProjection, projection, 1e-4f);
}

TEST(MatrixHelpers, SplitViewProjectionOfAnOrthographicMatrixKeepsItWhole) {
    // Column 3 is 0, 0, 0, 1, so w stays 1 and there is no perspective to separate from a view.
    const float4x4 orthographic = matrixOf({{0.01f, 0, 0, 0}, {0, 0.02f, 0, 0}, {0, 0, -0.001f, 0}, {-1, 1, 0, 1}});
    float4x4 view;
    float4x4 projection;
    splitViewProjection(orthographic, view, projection);
    EXPECT_EQ(view, identityMatrix4());
    EXPECT_EQ(projection, orthographic);
}

TEST(MatrixHelpers, Builders) {
    constexpr float quarterTurn = std::numbers::pi_v<float> / 2.0f;
    // The float nearest to a quarter turn has a cosine of about -4e-8 instead of 0, hence the
    // small tolerance.
    expectNear(rotationMatrixX3(quarterTurn), float3x3{{{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}}}}, 1e-7f);
    expectNear(rotationMatrixY3(quarterTurn), float3x3{{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}}}}, 1e-7f);
    EXPECT_EQ(rotationMatrixX3(0.0f), identityMatrix3());
    // Comparing addresses checks that both calls return a reference to one shared object.
    EXPECT_EQ(&identityMatrix3(), &identityMatrix3());
    EXPECT_EQ(translationMatrix({1, 2, 3}), matrixOf({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}));

    const float4x4 full = matrixOf({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    EXPECT_EQ(loadMatrix3x3(full), (float3x3{{{{1, 2, 3, 0}, {5, 6, 7, 0}, {9, 10, 11, 0}}}}));
    // The trace covers the upper 3x3 only: 1 + 6 + 11 = 18, without the 16 in the corner.
    EXPECT_FLOAT_EQ(matrixTrace3(full), 18.0f);
    EXPECT_FLOAT_EQ(matrixTrace3(loadMatrix3x3(full)), 18.0f);

    const float3x3 axes{{{{3, 0, 4, 0}, {0, -2, 0, 0}, {1, 1, 1, 0}}}};
    const float r = 1.0f / std::sqrt(3.0f);
    // Each row is scaled by its own length: (3, 0, 4) has length 5 and gives (0.6, 0, 0.8), while
    // -2 becomes -1 and keeps its direction.
    expectNear(normalizeAxes3(axes), float3x3{{{{0.6f, 0, 0.8f, 0}, {0, -1, 0, 0}, {r, r, r, 0}}}}, 1e-6f);
}

TEST(MatrixHelpers, ProjectionReadOutsOfAPerspectiveMatrix) {
    const float4x4 m = perspective(1.0f, 1.5f, 0.5f, 100.0f);
    // Here m[2][2] is about -1.01005 and m[3][2] about -1.00503, so the near plane is -1.00503 /
    // (-1.01005 - 1) = 0.5.
    EXPECT_NEAR(projectionNearPlane(m), 0.5f, 1e-5f);
    EXPECT_NEAR(projectionFarPlane(m), 100.0f, 1e-2f);
    EXPECT_NEAR(projectionFov(m), 1.0f, 1e-6f);
}

TEST(MatrixHelpers, ProjectionReadOutsKeepTheirLowerBoundsAndNaN) {
    // (m[3][2] + m[3][3]) / (m[2][2] + m[2][3]) = 0.000001.
    const float4x4 tinyNear = matrixOf({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0.000001f, 0}});
    // The quotient 0.000001 lies below both limits, so each function returns its own: 0.00001 for
    // near, 0.0001 for far.
    EXPECT_FLOAT_EQ(projectionNearPlane(tinyNear), 0.00001f);
    EXPECT_FLOAT_EQ(projectionFarPlane(tinyNear), 0.0001f);
    const float4x4 flat = matrixOf({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    EXPECT_FLOAT_EQ(projectionFov(flat), 0.01f);
    const float4x4 zero;
    // The near quotient is 0 / 0 here. The NaN has to survive the lower bound, so the order of
    // operands in that clamp matters: a maximum that drops NaN would return the bound instead.
    EXPECT_TRUE(std::isnan(projectionNearPlane(zero)));
    EXPECT_TRUE(std::isnan(projectionFarPlane(zero)));
    EXPECT_TRUE(std::isnan(projectionFov(zero)));
}

TEST(MatrixHelpers, LerpMatrixBlendsEveryElement) {
    const float4x4 from = matrixOf({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}});
    const float4x4 to = matrixOf({{4, 1, -2, 3}, {0, 5, 10, 7}, {8, 13, 10, 11}, {12, 13, 14, -1}});
    // A zero tolerance demands equality, which holds because the weight 0.25 gives whole numbers
    // throughout: 2 towards -2 is 1, and 15 towards -1 is 11.
    expectNear(lerpMatrix(from, to, 0.25f), matrixOf({{1, 1, 1, 3}, {3, 5, 7, 7}, {8, 10, 10, 11}, {12, 13, 14, 11}}),
               0.0f);
}

TEST(MatrixHelpers, LerpMatrixRowsBlendsOnlyTheChosenParts) {
    float4x4 from;
    float4x4 to;
    for (size_t i = 0; i < 4; ++i) {
        to[i] = float4{8, 8, 8, 8};
    }
    // The three low bits of flags run through all eight combinations of the switches.
    for (int flags = 0; flags < 8; ++flags) {
        const bool translation = flags & 1;
        const bool linear = flags & 2;
        const bool projective = flags & 4;
        SCOPED_TRACE(testing::Message() << "translation " << translation << " linear " << linear << " projective "
                                        << projective);
        const float4x4 result = lerpMatrixRows(from, to, translation, linear, projective, 0.25f);
        for (size_t i = 0; i < 4; ++i) {
            for (size_t j = 0; j < 4; ++j) {
                // Column 3 is decided first, so the corner element [3][3] follows the projective
                // switch and translation governs only the first three elements of row 3. A blended
                // element is 0 + 0.25 * 8 = 2; an unblended one takes the 8 of the target, not the
                // 0 of the start.
                const bool blended = j == 3 ? projective : (i == 3 ? translation : linear);
                EXPECT_EQ(result[i][j], blended ? 2.0f : 8.0f) << "element " << i << ", " << j;
            }
        }
    }
}

TEST(MatrixHelpers, MatrixDifferenceSumsAbsoluteDifferences) {
    float4x4 a = identityMatrix4();
    float4x4 b = identityMatrix4();
    b[0][1] = -0.5f;
    b[3][2] = 2.0f;
    b[1][1] = 1.25f;
    // 0.5 + 2 + 0.25 = 2.75; with signs kept, the -0.5 would bring the sum down to 1.75.
    EXPECT_FLOAT_EQ(matrixDifference(a, b), 2.75f);
    EXPECT_FLOAT_EQ(matrixDifference(b, a), 2.75f);
    EXPECT_EQ(matrixDifference(a, a), 0.0f);
}

}  // namespace

}  // namespace matrix_helpers_test
