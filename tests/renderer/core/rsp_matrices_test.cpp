// The signal processor's matrix stacks: pushes and pops at their limits, the projection split,
// G_MW_MATRIX patches of the three matrix images, the forced combined matrix, the extended
// matrices, and the world and projection records a run of vertices adds to the workload.
#include <gtest/gtest.h>

#include "matrix_expectations.h"
#include "rsp_fixture.h"
#include "ulvo/matrix_helpers.h"

namespace state_tests {
namespace rsp_matrices_test {
namespace {

using Ulvo::float4x4;
using Ulvo::identityMatrix4;
using Ulvo::inverse;
using Ulvo::multiply;
using ulvo_test::expectNear;
using ulvo_test::matrixOf;

float4x4 scaled(float s) {
    float4x4 m = identityMatrix4();
    m[0][0] = m[1][1] = m[2][2] = s;
    return m;
}

// A GL-style perspective projection behind a turned and moved camera: [3][3] is neither 0 nor 1.
float4x4 perspectiveWithView() {
    // The -1 at [2][3] makes w depend on z. Multiplied behind the view, whose last row holds the
    // move, it gives [3][3] = -40 * -1 = 40.
    const float4x4 perspective = matrixOf({{1.5f, 0, 0, 0}, {0, 2.0f, 0, 0}, {0, 0, -1.2f, -1}, {0, 0, -2.2f, 0}});
    float4x4 view = Ulvo::translationMatrix({0.0f, -3.0f, -40.0f});
    const Ulvo::float3x3 turn = Ulvo::rotationMatrixY3(0.5f);
    // Replaces the upper three rows and leaves the last, so the move survives: points are turned
    // first and moved after.
    for (size_t i = 0; i < 3; ++i) {
        view[i] = turn[i];
    }
    return multiply(view, perspective);
}

class RSPMatrixTest : public RSPDrawTest {};

TEST_F(RSPMatrixTest, ModelViewPushAtFullStackReplacesTheTop) {
    writeFixedMatrix(0x1000, scaled(2.0f));
    writeFixedMatrix(0x1040, scaled(3.0f));
    // The stack starts with one entry, so 31 pushes fill its 32 places without yet meeting the
    // limit.
    for (int i = 0; i < 31; ++i) {
        rsp().matrix(0x1000, load | push);
    }
    ASSERT_EQ(rsp().modelViewStackSize, 32);

    // With no place left the load still happens, but onto the top: index 31 and its address
    // change, index 30 keeps the earlier matrix.
    rsp().matrix(0x1040, load | push);

    EXPECT_EQ(rsp().modelViewStackSize, 32);
    EXPECT_EQ(rsp().modelViewStack[31], scaled(3.0f));
    EXPECT_EQ(rsp().modelViewStack[30], scaled(2.0f));
    EXPECT_EQ(rsp().modelViewAddresses[31], 0x1040u);
}

// The product is new times old with points as rows, so the new matrix acts first. The point (1, 1,
// 1) is scaled to (2, 2, 2) and then moved to (3, 4, 5); the other order would give (4, 6, 8).
TEST_F(RSPMatrixTest, ModelViewMultiplyAppliesTheNewMatrixFirst) {
    writeFixedMatrix(0x1000, Ulvo::translationMatrix({1.0f, 2.0f, 3.0f}));
    writeFixedMatrix(0x1040, scaled(2.0f));
    rsp().matrix(0x1000, load);
    rsp().matrix(0x1040, push);  // multiply onto a pushed copy

    EXPECT_EQ(rsp().modelViewStackSize, 2);
    EXPECT_EQ(rsp().modelViewStack[1], multiply(scaled(2.0f), Ulvo::translationMatrix({1.0f, 2.0f, 3.0f})));
    EXPECT_EQ(rsp().modelViewStack[0], Ulvo::translationMatrix({1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(rsp().modelViewProjChanged);
}

// The push bit counts for the model-view stack alone. The projection's top is overwritten in
// place, and the combined matrix is marked stale because it depends on both stacks.
TEST_F(RSPMatrixTest, ProjectionWithThePushBitPushesNothing) {
    writeFixedMatrix(0x1000, scaled(2.0f));
    rsp().matrix(0x1000, projection | load | push);

    EXPECT_EQ(rsp().modelViewStackSize, 1);
    EXPECT_EQ(rsp().projectionStackSize, 1);
    EXPECT_EQ(rsp().viewProjectionStack[0], scaled(2.0f));
    EXPECT_EQ(rsp().modelViewStack[0], float4x4{});
    EXPECT_TRUE(rsp().projectionChanged);
    EXPECT_TRUE(rsp().modelViewProjChanged);
}

// An affine projection ([3][3] = 1) and a pure perspective one ([3][3] = 0) are kept whole with an
// identity view; the one with 40 there is split into a view and a projection.
TEST_F(RSPMatrixTest, LoadedProjectionIsSplitOnlyWhenItCarriesAView) {
    float4x4 orthographic = scaled(0.01f);
    orthographic[3] = {-1.0f, 1.0f, 0.0f, 1.0f};
    const float4x4 purePerspective = matrixOf({{1.5f, 0, 0, 0}, {0, 2.0f, 0, 0}, {0, 0, -1.2f, -1}, {0, 0, -2.2f, 0}});
    for (const float4x4& m : {orthographic, purePerspective}) {
        writeFixedMatrix(0x1000, m);
        rsp().matrix(0x1000, projection | load);
        // The comparison uses the decoded matrix because 0.01 is not exact in 16.16: 0.01 * 65536
        // rounds to 655, which reads back as about 0.009995.
        const float4x4 decoded = rsp().viewProjectionStack[0];
        EXPECT_EQ(rsp().viewStack[0], identityMatrix4());
        EXPECT_EQ(rsp().projectionStack[0], decoded);
    }

    writeFixedMatrix(0x1000, perspectiveWithView());
    rsp().matrix(0x1000, projection | load);
    EXPECT_NE(rsp().viewStack[0], identityMatrix4());
    // The two parts are checked through their product, within a tolerance, since the split is
    // computed in floats. The type below also shows that the projection part got its [3][3] back
    // to 0.
    expectNear(multiply(rsp().viewStack[0], rsp().projectionStack[0]), rsp().viewProjectionStack[0], 1e-3f);
    EXPECT_EQ(rsp().projectionType(), Ulvo::ProjectionType::Perspective);
}

TEST_F(RSPMatrixTest, MultipliedProjectionGoesIntoTheViewOnlyWhenAffineAndNotIdentity) {
    struct Case {
        const char* name;
        float4x4 m;
        bool intoView;
    };
    // The -1 makes w depend on z, so this matrix is not affine and cannot be part of a view.
    float4x4 projective = identityMatrix4();
    projective[2][3] = -1.0f;
    const Case cases[] = {
        {"translation", Ulvo::translationMatrix({5.0f, 0.0f, 0.0f}), true},
        {"identity", identityMatrix4(), false},
        {"projective", projective, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFixedMatrix(0x1000, scaled(2.0f));
        writeFixedMatrix(0x1040, c.m);
        rsp().matrix(0x1000, projection | load);
        rsp().matrix(0x1040, projection);
        // The product is the same new-times-old in all three cases; what differs is which factor
        // takes the new matrix. Either way view times projection still gives this product.
        EXPECT_EQ(rsp().viewProjectionStack[0], multiply(c.m, scaled(2.0f)));
        EXPECT_EQ(rsp().viewStack[0], c.intoView ? c.m : identityMatrix4());
        EXPECT_EQ(rsp().projectionStack[0], c.intoView ? scaled(2.0f) : multiply(c.m, scaled(2.0f)));
    }
}

TEST_F(RSPMatrixTest, PopsNeverDropTheLastEntry) {
    writeFixedMatrix(0x1000, scaled(2.0f));
    rsp().matrix(0x1000, load | push);
    ASSERT_EQ(rsp().modelViewStackSize, 2);
    rsp().modelViewProjChanged = false;

    // Popping zero entries must leave the flag alone, or the combined matrix would be recomputed
    // for nothing.
    rsp().popMatrix(0);
    EXPECT_EQ(rsp().modelViewStackSize, 2);
    EXPECT_FALSE(rsp().modelViewProjChanged);
    // Asks for more than there is: of two entries one is dropped, the last stays, and the flag is
    // raised because the top changed.
    rsp().popMatrix(3);
    EXPECT_EQ(rsp().modelViewStackSize, 1);
    EXPECT_TRUE(rsp().modelViewProjChanged);

    rsp().projectionChanged = false;
    rsp().modelViewProjChanged = false;
    // With a single entry this pop does nothing, so neither flag may be raised.
    rsp().popProjectionMatrix();
    EXPECT_EQ(rsp().projectionStackSize, 1);
    EXPECT_FALSE(rsp().projectionChanged);
    EXPECT_FALSE(rsp().modelViewProjChanged);
}

TEST_F(RSPMatrixTest, ProjectionStackPushCopiesAndPopMarksTheProjectionChanged) {
    writeFixedMatrix(0x1000, perspectiveWithView());
    rsp().matrix(0x1000, projection | load);
    rsp().invViewProjectionValid = true;
    rsp().pushProjectionMatrix();
    ASSERT_EQ(rsp().projectionStackSize, 2);
    EXPECT_EQ(rsp().viewStack[1], rsp().viewStack[0]);
    EXPECT_EQ(rsp().projectionStack[1], rsp().projectionStack[0]);
    EXPECT_EQ(rsp().viewProjectionStack[1], rsp().viewProjectionStack[0]);
    // The address travels with the three matrices, so the pushed copy still names the memory it
    // was loaded from.
    EXPECT_EQ(rsp().projectionAddresses[1], 0x1000u);

    writeFixedMatrix(0x1040, scaled(2.0f));
    rsp().matrix(0x1040, projection | load);
    // The load above touched this state, so the flags are set here to the opposite of what the pop
    // must leave; otherwise the checks could pass without the pop doing anything.
    rsp().projectionChanged = false;
    rsp().modelViewProjChanged = false;
    rsp().invViewProjectionValid = true;
    rsp().popProjectionMatrix();
    EXPECT_EQ(rsp().projectionStackSize, 1);
    EXPECT_TRUE(rsp().projectionChanged);
    EXPECT_TRUE(rsp().modelViewProjChanged);
    EXPECT_FALSE(rsp().invViewProjectionValid);

    // Starting from one entry, 20 pushes would make 21; the size stops at 16.
    for (int i = 0; i < 20; ++i) {
        rsp().pushProjectionMatrix();
    }
    EXPECT_EQ(rsp().projectionStackSize, 16);
}

// An image is 64 bytes: 16 integer halves, then 16 fraction halves from 0x20. Offset 0x28 is
// therefore 8 bytes into the fractions, element 4 or [1][0], and the word's second half goes to
// element 5.
TEST_F(RSPMatrixTest, InsertMatrixPatchesTheImageItsOffsetNames) {
    enum class Target {
        Combined,
        ViewProjection,
        ModelView,
        None
    };
    struct Case {
        // Read as signed 16-bit numbers, 0xFFC0 and 0xFF80 are -0x40 and -0x80, one and two images
        // before the combined matrix, while +0x40 lies past it and names nothing.
        uint32_t offset;
        Target target;
        // The two elements (row-major index) that change and their values; -1 for none.
        int first;
        float firstValue;
        int second;
        float secondValue;
    };
    // Every matrix starts as 1.5 everywhere (integer 1, fraction 0x8000).
    const Case cases[] = {
        {0x00, Target::Combined, 0, 2.5f, 1, 3.5f},                                // integer halves of [0][0], [0][1]
        {0x28, Target::Combined, 4, 1.0f + 2.0f / 65536, 5, 1.0f + 3.0f / 65536},  // fractions of [1][0], [1][1]
        {0x1C, Target::Combined, 14, 2.5f, 15, 3.5f},                              // the last two integer halves
        {0x1E, Target::Combined, 15, 2.5f, -1, 0.0f},  // the last one: its second half has no element
        {0x3E, Target::Combined, 15, 1.0f + 2.0f / 65536, -1, 0.0f},
        {0xFFC0, Target::ViewProjection, 0, 2.5f, 1, 3.5f},
        {0xFF80, Target::ModelView, 0, 2.5f, 1, 3.5f},
        {0x40, Target::None, -1, 0.0f, -1, 0.0f},  // beyond the three images
    };
    float4x4 filled;
    for (int k = 0; k < 16; ++k) {
        filled[k >> 2][k & 3] = 1.5f;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.offset);
        // All three images and both flags are reset for each case, so a patch that lands in the
        // wrong image shows up there.
        rsp().modelViewProj = filled;
        rsp().viewProjectionStack[0] = filled;
        rsp().modelViewStack[0] = filled;
        rsp().modelViewProjForced = false;
        rsp().projectionChanged = false;

        // The word carries 2 in its high half and 3 in its low half. As integer halves over a kept
        // fraction of 0x8000 they give 2.5 and 3.5; as fractions over a kept integer of 1 they
        // give 1 + 2/65536 and 1 + 3/65536.
        rsp().insertMatrix(c.offset, 0x00020003);

        float4x4 expected = filled;
        // The row-major index splits into row and column: 14 is 14 >> 2 = 3 and 14 & 3 = 2, so
        // [3][2].
        if (c.first >= 0) {
            expected[c.first >> 2][c.first & 3] = c.firstValue;
        }
        if (c.second >= 0) {
            expected[c.second >> 2][c.second & 3] = c.secondValue;
        }
        EXPECT_EQ(rsp().modelViewProj, c.target == Target::Combined ? expected : filled);
        EXPECT_EQ(rsp().viewProjectionStack[0], c.target == Target::ViewProjection ? expected : filled);
        EXPECT_EQ(rsp().modelViewStack[0], c.target == Target::ModelView ? expected : filled);
        // A patched combined matrix is marked as forced so that it is not recomputed from the
        // stacks; a patched view-projection instead marks the projection as changed.
        EXPECT_EQ(rsp().modelViewProjForced, c.target == Target::Combined);
        EXPECT_EQ(rsp().projectionChanged, c.target == Target::ViewProjection);
    }
}

TEST_F(RSPMatrixTest, PatchedCombinedMatrixDrivesTheNextVerticesAndImpliesTheirWorldTransform) {
    loadMatrices(identityMatrix4(), scaled(0.5f));
    // These vertices make the combined matrix be computed, identity times 0.5, so the patch below
    // starts from a known value.
    loadVertices(1);
    ASSERT_EQ(rsp().modelViewProj, scaled(0.5f));
    const size_t worldsBefore = drawData().worldTransforms.size();

    rsp().insertMatrix(0x00, 0x00020003);  // integer halves of [0][0] and [0][1]: 2 and 3
    loadVertices(1);

    float4x4 forced = scaled(0.5f);
    forced[0][0] = 2.5f;  // 0.5 kept its fraction half
    forced[0][1] = 3.0f;
    EXPECT_EQ(rsp().modelViewProj, forced);
    // The forced state lasts for one load: these vertices used it up.
    EXPECT_FALSE(rsp().modelViewProjForced);
    ASSERT_EQ(drawData().worldTransforms.size(), worldsBefore + 1);
    // No model-view matrix gave this result, so the world transform is worked back as forced times
    // the inverse view-projection; multiplied by the view-projection it gives the forced matrix
    // again.
    expectNear(drawData().worldTransforms.back(), multiply(forced, inverse(scaled(0.5f))), 1e-5f);
    EXPECT_EQ(rsp().worldIndex, worldsBefore);
    // Vertex x = 0, y = 1, z = 2 through the forced matrix.
    const float* clip = &drawData().transformedPositions[4];
    // A vertex takes four floats, so index 4 starts the second one. With x = 0 the patched row
    // adds nothing: y is 1 * 0.5, z is 2 * 0.5 and w stays 1.
    EXPECT_FLOAT_EQ(clip[0], 0.0f);
    EXPECT_FLOAT_EQ(clip[1], 0.5f);
    EXPECT_FLOAT_EQ(clip[2], 1.0f);
    EXPECT_FLOAT_EQ(clip[3], 1.0f);
}

TEST_F(RSPMatrixTest, ForceMatrixCommandDecidesWhetherTheCombinedMatrixIsRecomputed) {
    loadMatrices(identityMatrix4(), scaled(0.5f));
    loadVertices(1);
    const size_t worldsBefore = drawData().worldTransforms.size();

    writeFixedMatrix(0x1000, scaled(4.0f));
    rsp().matrix(0x1000, load);
    const uint32_t forceValue = 0x1234;  // G_MW_FORCEMTX with a non-zero value
    // Passes false, which withdraws the change that the matrix load just marked. The next vertices
    // keep the old combined matrix and add no world transform.
    rsp().setModelViewProjChanged(forceValue == 0);
    loadVertices(1);
    EXPECT_EQ(drawData().worldTransforms.size(), worldsBefore);
    EXPECT_EQ(rsp().modelViewProj, scaled(0.5f));

    // Once the change is marked again, the matrix loaded earlier takes effect: the diagonal
    // becomes 4 * 0.5 = 2 and a world transform is added.
    rsp().setModelViewProjChanged(true);  // the same command with 0
    loadVertices(1);
    EXPECT_EQ(drawData().worldTransforms.size(), worldsBefore + 1);
    EXPECT_EQ(rsp().modelViewProj, multiply(scaled(4.0f), scaled(0.5f)));
}

TEST_F(RSPMatrixTest, ForcedMatrixFromMemoryIsTakenAsIs) {
    writeFixedMatrix(0x1080, scaled(3.0f));
    // Raised by hand so the test can see forceMatrix lower it; a pending recomputation would
    // overwrite the forced matrix.
    rsp().modelViewProjChanged = true;
    rsp().forceMatrix(0x1080);
    EXPECT_EQ(rsp().modelViewProj, scaled(3.0f));
    EXPECT_FALSE(rsp().modelViewProjChanged);
    EXPECT_TRUE(rsp().modelViewProjForced);
}

TEST_F(RSPMatrixTest, ProjectionTypeFollowsTheProjectionPart) {
    struct Case {
        float m11;
        float m33;
        Ulvo::ProjectionType type;
    };
    const Case cases[] = {
        {2.0f, 0.0f, Ulvo::ProjectionType::Perspective},   {-2.0f, 0.0f, Ulvo::ProjectionType::Perspective},
        {1e-7f, 0.0f, Ulvo::ProjectionType::Orthographic}, {2.0f, 1.0f, Ulvo::ProjectionType::Orthographic},
        {2.0f, 1e-9f, Ulvo::ProjectionType::Orthographic},
    };
    for (const Case& c : cases) {
        // Written straight into the projection part, past the split. Perspective needs [3][3] to
        // be exactly 0, so 1e-9 already means orthographic, and a [1][1] of either sign that is
        // not close to 0, so -2 passes and 1e-7 does not.
        rsp().projectionStack[0][1][1] = c.m11;
        rsp().projectionStack[0][3][3] = c.m33;
        EXPECT_EQ(rsp().projectionType(), c.type) << c.m11 << " " << c.m33;
    }
}

TEST_F(RSPMatrixTest, RunOfVerticesUnderOneTransformSharesItsRecords) {
    const Ulvo::DrawData& d = drawData();
    // Counts are compared with those from before the run, so records already in the workload do
    // not matter.
    const size_t worlds = d.worldTransforms.size();
    const size_t views = d.viewTransforms.size();
    loadMatrices(Ulvo::translationMatrix({1.0f, 0.0f, 0.0f}), scaled(0.5f));

    loadVertices(4);
    // The target slots differ between the three loads but the matrices do not, so no new record is
    // due.
    loadVertices(4, 8);
    loadVertices(2, 20);

    EXPECT_EQ(d.worldTransforms.size(), worlds + 1);
    EXPECT_EQ(d.viewTransforms.size(), views + 1);
    EXPECT_EQ(d.projTransforms.size(), views + 1);
    EXPECT_EQ(d.viewProjTransforms.back(), scaled(0.5f));
    EXPECT_EQ(d.worldTransforms.back(), Ulvo::translationMatrix({1.0f, 0.0f, 0.0f}));
    // Counts vertices of the workload, not slots: the run starts at the workload's first vertex.
    EXPECT_EQ(d.worldFirstVertices.back(), 0);
    EXPECT_EQ(d.worldTransformGroupIndices.back(), 0);  // the default group
    EXPECT_EQ(d.viewProjTransformGroupIndices.back(), 0);
    EXPECT_EQ(d.worldAddresses.back(), 0x1000u);
    EXPECT_EQ(workload().transformAddressMap.count(0x1000), 1u);
    EXPECT_EQ(workload().transformAddressMap.count(0x1040), 1u);
    EXPECT_EQ(vertexCount(), 10u);
    for (size_t i = 0; i < vertexCount(); ++i) {
        // The ten vertices from three loads (4 + 4 + 2) point at one world record and one
        // view-projection record, the first ones added.
        EXPECT_EQ(d.worldIndices[i], worlds);
        EXPECT_EQ(d.viewProjIndices[i], views);
    }
    const Ulvo::FramebufferPair& pair = workload().framebufferPairs[0];
    ASSERT_EQ(pair.projectionCount, 1u);
    EXPECT_EQ(pair.projections[0].transformIndex, views);
    // scaled(0.5) leaves [3][3] at 1, hence orthographic.
    EXPECT_EQ(pair.projections[0].type, Ulvo::ProjectionType::Orthographic);
    EXPECT_EQ(rsp().projectionEntry, 0);

    // A new model-view matrix: one more world transform starting at the next vertex.
    writeFixedMatrix(0x1080, scaled(2.0f));
    rsp().matrix(0x1080, load);
    loadVertices(3);
    EXPECT_EQ(d.worldTransforms.size(), worlds + 2);
    // The new transform starts at vertex 10, right after the ten of the first run, while the view
    // records below stay as they were.
    EXPECT_EQ(d.worldFirstVertices.back(), 10);
    EXPECT_EQ(d.worldIndices.back(), worlds + 1);
    EXPECT_EQ(d.viewTransforms.size(), views + 1);
    EXPECT_EQ(d.worldTransformGroupIndices.size(), d.worldTransforms.size());
}

TEST_F(RSPMatrixTest, ChangedViewportAddsAProjectionEntryWithItsClipRatiosAndOrigin) {
    loadMatrices(identityMatrix4(), scaled(0.5f));
    loadVertices(1);
    const size_t views = drawData().viewTransforms.size();

    rsp().setClipRatio(2);
    rsp().setViewportAligned(0x3000, 0x400, 0, 0);  // an all-zero record, placed at the middle
    loadVertices(1);

    const Ulvo::DrawData& d = drawData();
    // The matrices did not change; the viewport alone is enough for a new set of view records and
    // a second projection in the same framebuffer pair.
    ASSERT_EQ(d.viewTransforms.size(), views + 1);
    EXPECT_EQ(d.viewportOrigins.back(), 0x400);
    // Four values belong to an entry, so the last four are the new one's: the ratio 2 twice and
    // its negative twice.
    EXPECT_EQ(std::vector<int16_t>(d.viewportClipRatios.end() - 4, d.viewportClipRatios.end()),
              (std::vector<int16_t>{2, 2, -2, -2}));
    EXPECT_EQ(d.rspViewports.size(), d.viewTransforms.size());
    EXPECT_EQ(workload().framebufferPairs[0].projectionCount, 2u);
    // The vertex load lowers the flag once it has added the entry, so the next load would not add
    // another.
    EXPECT_FALSE(rsp().viewportChanged);
}

TEST_F(RSPMatrixTest, ExtendedMatricesMoveTheViewFromProjectionToWorld) {
    const float4x4 view = Ulvo::translationMatrix({0.0f, 0.0f, -10.0f});
    // Stored as floats, not 16.16, at an address clear of the two 64-byte matrices that
    // loadMatrices writes at 0x1000 and 0x1040.
    writeFloatMatrix(0x1100, view);
    loadMatrices(Ulvo::translationMatrix({1.0f, 2.0f, 3.0f}), perspectiveWithView());
    rsp().setViewMatrixFloat(0x1100);
    EXPECT_EQ(rsp().extViewProj, view);
    EXPECT_TRUE(rsp().lightsChanged);
    EXPECT_TRUE(rsp().lookAtChanged);

    loadVertices(1);

    const Ulvo::DrawData& d = drawData();
    const float4x4& world = d.worldTransforms.back();
    const float4x4& viewProjection = d.viewProjTransforms.back();
    // The world transform takes the extended view in behind the model matrix.
    expectNear(world, multiply(Ulvo::translationMatrix({1.0f, 2.0f, 3.0f}), view), 1e-5f);
    // World x view-projection is what the game's own matrices give.
    expectNear(multiply(world, viewProjection),
               multiply(Ulvo::translationMatrix({1.0f, 2.0f, 3.0f}), rsp().viewProjectionStack[0]), 1e-3f);
    // The inverse takes the same view out again: model * view * inverse(view) * the game's view
    // leaves the model matrix and the game's view, so positions on screen do not move.
    expectNear(d.viewTransforms.back(), multiply(inverse(view), rsp().viewStack[0]), 1e-4f);
}

TEST_F(RSPMatrixTest, MatrixOutsideConsoleMemoryIsSkipped) {
    // Lowered first, so the checks below can tell a skipped matrix from a loaded one.
    rsp().modelViewProjChanged = false;
    // The start address is inside memory but the 64 bytes run to 0x100038, so the whole range has
    // to be tested, not just its start.
    rsp().matrix(0x000FFFF8, load);  // 8 bytes of the 64 lie inside
    rsp().forceMatrix(0x000FFFF8);
    EXPECT_FALSE(rsp().modelViewProjChanged);
    EXPECT_FALSE(rsp().modelViewProjForced);
    // The top still holds its initial value: the 8 bytes that could be read were not decoded into
    // it.
    EXPECT_EQ(rsp().modelViewStack[0], float4x4{});
}

}  // namespace
}  // namespace rsp_matrices_test
}  // namespace state_tests
