// The interpolation record of one transform: the automatic translation test, the rotation and
// perspective settings, the decomposed blend with its fix-up for mirrored matrices, and the
// row-wise blend that takes over when a decomposition fails.
#include "ulvo/transform_interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "interpolation_fixture.h"
#include "ulvo/matrix_helpers.h"

namespace transform_interpolation_test {

namespace {

using interpolation_test::rotationZ;
using interpolation_test::translated;
using Ulvo::float3;
using Ulvo::float4;
using Ulvo::float4x4;
using Ulvo::TransformInterpolation;

// Feeds pairs of matrices to an interpolation record and compares its flags and blended output
// with expected values. A record is filled in frame order: the decomposition of the previous
// matrix, the update calls that decide which parts move, then the decomposition of the current
// matrix, after which interpolate can mix the two. Matrices use row vectors, so the translation
// sits in row 3, perspective in column 3, and the left factor of multiply is applied first. The
// settings are 0 for hold, 1 for blend and 2 for automatic.
constexpr float pi = std::numbers::pi_v<float>;

float4x4 scaled(float x, float y, float z) {
    float4x4 m = Ulvo::identityMatrix4();
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    return m;
}

// The row count lets a caller leave out rows that are meant to differ; the handedness test passes
// 2 to compare the x and y axes alone.
void expectRowsNear(const float4x4& actual, const float4x4& expected, size_t rows, float tolerance = 1e-5f) {
    for (size_t i = 0; i < rows; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "element " << i << "," << j;
        }
    }
}

void expectNear(const float4x4& actual, const float4x4& expected) {
    expectRowsNear(actual, expected, 4);
}

// A record updated for previous -> current with one setting for everything, as the matcher does.
TransformInterpolation updated(const float4x4& previous, const float4x4& current, uint8_t setting, bool decompose) {
    TransformInterpolation record;
    // The two stores go to alternating slots, so after the second one the record holds both ends
    // of the blend. Swapping them would make the previous matrix the newest one.
    record.storeDecomposition(previous, decompose);
    record.updateTranslation(previous, current, setting);
    record.updateRotation(previous, current, setting, setting, setting);
    record.updatePerspective(previous, current, setting);
    record.storeDecomposition(current, decompose);
    return record;
}

TEST(TransformInterpolation, RowWiseBlendGivesThePreviousMatrixAtZeroAndTheCurrentAtOne) {
    float4x4 previous = multiply(rotationZ(0.3f), translated(1.0f, 2.0f, 3.0f));
    // Values in the fourth column make sure the row-wise blend covers all 16 elements and not just
    // rotation and translation.
    previous[0][3] = 0.25f;
    float4x4 current = multiply(rotationZ(-0.6f), translated(-4.0f, 5.0f, 9.0f));
    current[3][3] = 2.0f;
    const TransformInterpolation record = updated(previous, current, 1, false);
    float4x4 out;
    // Weight 0 has to reproduce the matrix bit for bit, while weight 1 is given a tolerance for
    // rounding.
    EXPECT_EQ(record.interpolate(out, 0.0f, previous, current, true), previous);
    expectNear(record.interpolate(out, 1.0f, previous, current, true), current);
    record.interpolate(out, 0.5f, previous, current, true);
    expectNear(out, Ulvo::lerpMatrix(previous, current, 0.5f));
}

TEST(TransformInterpolation, AutomaticTranslationFollowsLengthAndDirectionOfTheLastStep) {
    struct Case {
        const char* name;
        float lastStep;  // along x; 0 after a still frame
        float3 step;
        bool interpolated;
    };
    // The ratio of 0.15 for the diagonal step is (3 + 3) / 40, the components added up; its
    // straight length of 4.24 would give about 0.11. That step is 45 degrees off the last one and
    // still passes, while 90 degrees does not.
    const Case cases[] = {
        {"no movement", 4.0f, {0.0f, 0.0f, 0.0f}, true},
        {"first movement after standing still", 0.0f, {3.0f, 0.0f, 0.0f}, false},
        {"first long movement after standing still", 0.0f, {300.0f, 0.0f, 0.0f}, false},
        {"20 after 4 in the same direction (r / L = 5)", 4.0f, {20.0f, 0.0f, 0.0f}, true},
        {"50 after 4 in the same direction (r / L = 12.5)", 4.0f, {50.0f, 0.0f, 0.0f}, false},
        {"a diagonal step much shorter than the last (r / L = 0.15)", 40.0f, {3.0f, 3.0f, 0.0f}, true},
        {"a reversal", 4.0f, {-4.0f, 0.0f, 0.0f}, false},
        {"a right-angle turn", 4.0f, {0.0f, 8.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransformInterpolation record;
        // Starting at x = 10 keeps positions and steps apart: with a last step of 4 and a step of
        // 20 the positions are 10, 14 and 34, and only the differences may count.
        const float4x4 start = translated(10.0f, 0.0f, 0.0f);
        const float4x4 middle = translated(10.0f + c.lastStep, 0.0f, 0.0f);
        // This first update is here to load the last step; the flag it sets is overwritten by the
        // second update.
        record.updateTranslation(start, middle, 2);
        const float4x4 end = translated(10.0f + c.lastStep + c.step.x, c.step.y, c.step.z);
        record.updateTranslation(middle, end, 2);
        EXPECT_EQ(record.interpolateTranslation, c.interpolated);
        // The step is stored even when it was rejected, so the following frame is judged against
        // it.
        EXPECT_EQ(record.lastTranslationDelta, (float4{c.step.x, c.step.y, c.step.z, 0.0f}));
    }
}

TEST(TransformInterpolation, FixedTranslationSettingsIgnoreTheMovementAndForgetTheLastStep) {
    for (uint8_t setting : {0, 1}) {
        TransformInterpolation record;
        record.updateTranslation(translated(0.0f), translated(4.0f), 2);
        // A jump of 896 after a step of 4 is far beyond the ratio that the automatic setting
        // accepts, yet setting 1 still blends it.
        record.updateTranslation(translated(4.0f), translated(900.0f), setting);
        EXPECT_EQ(record.interpolateTranslation, setting == 1);
        // With the last step cleared, a later return to the automatic setting starts as it would
        // after a still frame.
        EXPECT_EQ(record.lastTranslationDelta, float4{});
    }
}

TEST(TransformInterpolation, RotationSettingsChooseTheComponentsThatMove) {
    struct Case {
        uint8_t rotation, scale, skew;
        bool interpolateRotation, interpolateScale, interpolateSkew;
        float angle;
    };
    // The angle is filled in for an automatic rotation only: the last two rows expect 0 although
    // the same quarter turn lies between the matrices.
    const Case cases[] = {
        {2, 2, 2, true, true, true, pi / 2},
        {2, 0, 1, true, false, true, pi / 2},
        {1, 2, 2, true, false, false, 0.0f},  // automatic scale and skew follow an automatic rotation only
        {0, 1, 0, false, true, false, 0.0f},
    };
    // The scale changes from 2 to 3 along with the turn, so the angle comes out as pi / 2 only if
    // the axes are normalised first.
    const float4x4 previous = scaled(2.0f, 2.0f, 2.0f);
    const float4x4 current = multiply(scaled(3.0f, 3.0f, 3.0f), rotationZ(pi / 2));
    for (const Case& c : cases) {
        TransformInterpolation record;
        record.updateRotation(previous, current, c.rotation, c.scale, c.skew);
        EXPECT_EQ(record.interpolateRotation, c.interpolateRotation);
        EXPECT_EQ(record.interpolateScale, c.interpolateScale);
        EXPECT_EQ(record.interpolateSkew, c.interpolateSkew);
        EXPECT_NEAR(record.rotationAngle, c.angle, 1e-5f);
    }
}

TEST(TransformInterpolation, AnUnchangedRotationHasAngleZeroNotNaN) {
    // Rounding of the normalised axes can put the cosine just above 1.
    const float4x4 m = multiply(scaled(3.7f, 0.3f, 11.0f), rotationZ(0.731f));
    TransformInterpolation record;
    record.updateRotation(m, m, 2, 2, 2);
    // NaN compares unequal to everything, so this exact check fails for NaN as well as for a small
    // leftover angle.
    EXPECT_EQ(record.rotationAngle, 0.0f);
}

TEST(TransformInterpolation, OnlyPerspectiveSettingOneBlendsTheFourthColumn) {
    float4x4 previous = Ulvo::identityMatrix4();
    previous[2][3] = -1.0f;
    float4x4 current = previous;
    current[2][3] = -3.0f;
    current[0][3] = 0.5f;
    for (bool decompose : {false, true}) {
        for (uint8_t setting : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "decompose " << decompose << ", setting " << int{setting});
            TransformInterpolation record = updated(previous, current, 1, decompose);
            // Replaces the perspective choice made inside updated, leaving the other parts on
            // setting 1.
            record.updatePerspective(previous, current, setting);
            float4x4 out;
            record.interpolate(out, 0.0f, previous, current, true);
            // At weight 0 a blended column shows the previous values and a held one the current
            // values: element 2,3 is -1 for setting 1 and -3 for settings 0 and 2. Perspective
            // therefore has no automatic mode.
            const float4x4& expected = setting == 1 ? previous : current;
            for (size_t row = 0; row < 4; ++row) {
                EXPECT_NEAR(out[row][3], expected[row][3], 1e-5f) << "row " << row;
            }
        }
    }
}

TEST(TransformInterpolation, DecomposedBlendTurnsAndMovesAlongTheWay) {
    const float4x4 previous = multiply(scaled(2.0f, 2.0f, 2.0f), translated(0.0f, 0.0f, 0.0f));
    const float4x4 current =
        multiply(multiply(scaled(4.0f, 4.0f, 4.0f), rotationZ(pi / 2)), translated(8.0f, 0.0f, 0.0f));
    const TransformInterpolation record = updated(previous, current, 1, true);
    float4x4 out;
    expectNear(record.interpolate(out, 0.0f, previous, current, true), previous);
    expectNear(record.interpolate(out, 1.0f, previous, current, true), current);
    // Half way: scale 3, turned by 45 degrees, at x = 4; a row-wise blend would shrink the axes.
    // The last argument goes to the decomposed blend: without the spherical weighting the
    // normalised blend of two quaternions halves the angle exactly.
    record.interpolate(out, 0.5f, previous, current, false);
    // The scale is (2 + 4) / 2 = 3. Blending rows instead would average an x axis of length 2 with
    // a perpendicular one of length 4, giving a length of about 2.24.
    expectNear(out, multiply(multiply(scaled(3.0f, 3.0f, 3.0f), rotationZ(pi / 4)), translated(4.0f, 0.0f, 0.0f)));
}

// A mirror image about z keeps x and y where they are; the blend goes through the half turn
// nearest to the previous rotation instead of swinging the x and y axes round.
TEST(TransformInterpolation, AHandednessFlipInterpolatesThroughTheNearestRotation) {
    const float4x4 plain = rotationZ(0.4f);
    // The scale is applied before the rotation, so only the third row changes sign and the first
    // two rows equal those of the plain matrix.
    const float4x4 mirrored = multiply(scaled(1.0f, 1.0f, -1.0f), rotationZ(0.4f));
    TransformInterpolation record;
    // Seeds the record with the first previous matrix. Each round then stores just its current
    // matrix, which serves as the previous one in the next round.
    record.storeDecomposition(plain, true);
    const float4x4* frames[] = {&plain, &mirrored};
    // Ten flips in a row: the fix-up starts from the stored scale each time.
    for (int flip = 1; flip <= 10; ++flip) {
        // Odd flips go from plain to mirrored and even ones back, so both directions are covered.
        const float4x4& previous = *frames[(flip - 1) % 2];
        const float4x4& current = *frames[flip % 2];
        record.updateTranslation(previous, current, 1);
        // The perspective update is left out because the fourth column is the same in both
        // matrices.
        record.updateRotation(previous, current, 1, 1, 1);
        record.storeDecomposition(current, true);
        SCOPED_TRACE(testing::Message() << "flip " << flip);
        float4x4 out;
        expectNear(record.interpolate(out, 0.0f, previous, current, true), previous);
        expectNear(record.interpolate(out, 1.0f, previous, current, true), current);
        for (float weight : {0.25f, 0.5f, 0.75f}) {
            record.interpolate(out, weight, previous, current, true);
            expectRowsNear(out, plain, 2);
            // The z axis shrinks through zero: from 1 to -1 it is 0.5 at weight 0.25 and 0 at
            // weight 0.5.
            EXPECT_NEAR(out[2][2], Ulvo::lerp(previous[2][2], current[2][2], weight), 1e-5f);
        }
    }
}

TEST(TransformInterpolation, AMatrixWithoutDecompositionBlendsRowWiseWithoutNaN) {
    const float4x4 previous = translated(1.0f, 2.0f, 3.0f);
    float4x4 collapsed = translated(5.0f, 6.0f, 7.0f);
    // A zero row leaves the x axis without a direction, so no rotation can be extracted from the
    // matrix.
    collapsed[0] = float4{};  // zero scale on x
    // One end without a decomposition is enough to force the row-wise blend, whether it is the
    // older or the newer one.
    for (const auto& [from, to] : {std::pair{previous, collapsed}, std::pair{collapsed, previous}}) {
        const TransformInterpolation record = updated(from, to, 2, true);
        for (float weight : {0.0f, 0.3f, 1.0f}) {
            float4x4 out;
            record.interpolate(out, weight, from, to, true);
            // The expected value uses the flags the record chose itself, so this checks the path
            // taken and not the automatic decisions.
            EXPECT_EQ(out, Ulvo::lerpMatrixRows(from, to, record.interpolateTranslation, record.interpolateRotation,
                                                record.interpolatePerspective, weight));
            for (size_t i = 0; i < 4; ++i) {
                for (size_t j = 0; j < 4; ++j) {
                    // Needed besides the comparison above, since equal infinities on both sides
                    // would pass it.
                    EXPECT_TRUE(std::isfinite(out[i][j]));
                }
            }
        }
    }
}

TEST(TransformInterpolation, DecompositionsAlternateAndResetRestoresTheFreshRecord) {
    TransformInterpolation record;
    record.storeDecomposition(translated(1.0f), true);
    // A fresh record has newest at 0, so the first store lands in slot 1.
    EXPECT_EQ(record.newest, 1);
    EXPECT_TRUE(record.decompositions[1].valid);
    // Storing without decomposing still moves on to the other slot and marks it invalid, which
    // keeps an outdated decomposition from being blended.
    record.storeDecomposition(translated(2.0f), false);
    EXPECT_EQ(record.newest, 0);
    EXPECT_FALSE(record.decompositions[0].valid);
    EXPECT_FALSE(record.decompose);
    EXPECT_TRUE(record.decompositions[1].valid);

    // These values differ from those of a fresh record, so a member that reset leaves alone shows
    // up below.
    record.previousIndex = 7;
    record.matched = true;
    record.interpolateRotation = true;
    record.reset();
    EXPECT_FALSE(record.decompositions[0].valid || record.decompositions[1].valid);
    EXPECT_EQ(record.newest, 0);
    EXPECT_TRUE(record.decompose);
    EXPECT_FALSE(record.interpolateRotation || record.matched);
    EXPECT_EQ(record.previousIndex, 0u);
}

}  // namespace

}  // namespace transform_interpolation_test
