// The per-frame draw-data builders on the recording backend: the camera, world, tile and look-at
// arrays they compute for a display frame, the upload jobs they make and the bytes those put into
// the upload buffers, and which builders a frame runs.
#include "ulvo/draw_data_builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "draw_data_builders_fixture.h"
#include "ulvo/matrix_helpers.h"

namespace draw_data_builders_test {

namespace {

using draw_data_builders_test::addCamera;
using draw_data_builders_test::addProjection;
using draw_data_builders_test::BuilderRing;
using draw_data_builders_test::fullScreenRect;
using draw_data_builders_test::translationRecord;
using interpolation_test::groupWithId;
using interpolation_test::SyntheticWorkload;
using interpolation_test::translated;
using Ulvo::FixedRect;
using Ulvo::float3;
using Ulvo::float4;
using Ulvo::float4x4;
using Ulvo::ProjectionType;

// A perspective-like projection whose first column is easy to follow.
float4x4 sampleProjection() {
    // All four entries of the first column are non-zero, so a stretch that missed a row would
    // change the result.
    float4x4 m;
    m[0] = {2.0f, 0.0f, 0.0f, 0.0f};
    m[1] = {0.5f, 3.0f, 0.0f, 0.0f};
    m[2] = {0.25f, 0.0f, -1.0f, -1.0f};
    m[3] = {1.0f, 0.0f, -2.0f, 0.0f};
    return m;
}

// Takes the matrix by value, so the caller's copy stays as it was. Scaling the first column scales
// clip-space x alone: with a factor of 0.75 the entry 2 becomes 1.5 and the second column keeps
// its 3.
float4x4 firstColumnScaled(float4x4 m, float factor) {
    for (size_t row = 0; row < 4; ++row) {
        m[row][0] *= factor;
    }
    return m;
}

// For values that went through a multiplication or a blend and may carry rounding. Where a matrix
// should be a plain copy, the tests compare with EXPECT_EQ instead.
void expectMatrixNear(const float4x4& actual, const float4x4& expected, float tolerance = 1e-5f) {
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance) << "element " << i << ", " << j;
        }
    }
}

// The bytes the uploader's thread wrote into a destination's upload buffer.
std::vector<uint8_t> uploadedBytes(const Ulvo::BufferPair& pair, size_t size) {
    // The caller waits for the uploader first, since its thread fills this buffer. The buffer must
    // also exist, which it does not for a workload whose builder made no job.
    const auto* mapped = static_cast<const uint8_t*>(pair.uploadBuffer->map(0, nullptr));
    std::vector<uint8_t> bytes(mapped, mapped + size);
    pair.uploadBuffer->unmap(0, nullptr);
    return bytes;
}

template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
    const auto* first = reinterpret_cast<const uint8_t*>(values.data());
    return std::vector<uint8_t>(first, first + values.size() * sizeof(T));
}

// The ASPECT setting and the automatic test, each case one perspective camera in slot 0.
struct AspectCase {
    // Also becomes the last part of the test's name, so it has to be unique among the cases and
    // made of letters, digits and underscores.
    const char* name;
    // 0 leaves the choice to the automatic test, 1 keeps the projection and 2 stretches it.
    uint8_t aspect;
    // 2048 stands for a viewport without an origin. With the automatic setting, another value such
    // as 1024 keeps the projection unstretched.
    uint16_t origin;
    // The area the draw calls cover, in 10.2 fixed point, so 1280 x 960 is 320 x 240 pixels.
    FixedRect drawn;
    float expectedFactor;  // on the first projection column, with an aspect-ratio scale of 4/3
};

// GoogleTest finds this overload through the struct's namespace and prints the name where it would
// otherwise dump the struct's bytes.
void PrintTo(const AspectCase& c, std::ostream* out) {
    *out << c.name;
}

// The output is 4/3 times as wide as the original picture, so a stretched projection has its first
// column divided by this: 2 becomes 1.5.
constexpr float wideScale = 4.0f / 3.0f;

class ViewProjectionAspectTest : public ::testing::TestWithParam<AspectCase> {};

TEST_P(ViewProjectionAspectTest, StretchesTheFirstProjectionColumnAsTheSettingAndTheDrawnAreaSay) {
    const AspectCase& c = GetParam();
    BuilderRing ring;
    SyntheticWorkload w = ring.fill(0);
    Ulvo::TransformGroup group;
    // The setting travels with the transform group, so the camera below has to be added with this
    // group's index for it to apply.
    group.aspect = c.aspect;
    const float4x4 view = translated(1.0f, 2.0f, 3.0f);
    const uint32_t t = addCamera(w, view, sampleProjection(), w.group(group), c.origin);
    w.pair(0x100000);
    addProjection(w, ProjectionType::Perspective, t, c.drawn);
    ring.describe(0);

    // Computes the arrays without uploading them. The false argument leaves out the previous
    // state, so nothing is interpolated.
    ring.builders.viewProjectionBuilder.build(ring.params(false, 1.0f, 0.0f, wideScale));

    const Ulvo::DrawData& d = ring.data(0);
    const float4x4 expected = firstColumnScaled(sampleProjection(), c.expectedFactor);
    expectMatrixNear(d.frameProjTransforms[t], expected);
    // The combined matrix has to be made from the stretched projection. Reusing the workload's own
    // product would lose the factor.
    expectMatrixNear(d.frameViewProjTransforms[t], Ulvo::multiply(view, expected));
    // Without an interpolation source the previous frame is the same frame.
    EXPECT_EQ(d.prevFrameProjTransforms[t], d.frameProjTransforms[t]);
    // The stretch touches the projection alone; the view comes through unchanged.
    EXPECT_EQ(d.prevFrameViewTransforms[t], view);
    EXPECT_EQ(d.prevFrameViewProjTransforms[t], d.frameViewProjTransforms[t]);
}

// The automatic cases each break one condition of the full-screen case. An area of 640 x 240 units
// is 160 x 60 pixels, wide but smaller than the 320 x 240 scissor; one starting at x = 2000 begins
// at pixel 500, right of the viewport's edge at 320.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewProjectionAspectTest,
    ::testing::Values(
        AspectCase{"KeepLeavesAFullScreenSceneUnstretched", 1, 2048, FixedRect(0, 0, 1280, 960), 1.0f},
        AspectCase{"StretchStretchesAHudElementTheAutomaticTestWouldKeep", 2, 0, FixedRect(0, 0, 200, 400),
                   1.0f / wideScale},
        AspectCase{"AutomaticStretchesAFullScreenScene", 0, 2048, FixedRect(0, 0, 1280, 960), 1.0f / wideScale},
        AspectCase{"AutomaticKeepsAViewportWithAnOrigin", 0, 1024, FixedRect(0, 0, 1280, 960), 1.0f},
        AspectCase{"AutomaticKeepsAWideAreaThatLeavesPartOfTheScissor", 0, 2048, FixedRect(0, 0, 640, 240), 1.0f},
        AspectCase{"AutomaticKeepsAnAreaOutsideTheViewport", 0, 2048, FixedRect(2000, 0, 3000, 960), 1.0f}),
    [](const ::testing::TestParamInfo<AspectCase>& info) {
        return std::string(info.param.name);
    });

TEST(ViewProjectionBuilder, AutomaticKeepsAViewportAreaTallerThanWide) {
    BuilderRing ring;
    SyntheticWorkload w = ring.fill(0);
    // A portrait viewport of 100 x 200 pixels at the screen's left and right edges' scissor.
    const Ulvo::RSPViewport portrait{{50.0f, 100.0f, 0.5f}, {50.0f, 100.0f, 0.5f}};
    // No aspect setting is made, and origin 2048 rules out the origin as a reason to keep the
    // projection, which leaves the shape of the area to decide.
    const uint32_t t = addCamera(w, Ulvo::identityMatrix4(), sampleProjection(), 0, 2048, portrait);
    w.pair(0x100000);
    addProjection(w, ProjectionType::Perspective, t, FixedRect(0, 0, 400, 800));
    // addProjection set the pair's scissor to the whole screen. Without this line the drawn area
    // would leave part of it uncovered, and the projection would be kept for that reason rather
    // than for its shape.
    w.currentPair().reservedRect = FixedRect(0, 0, 400, 800);
    ring.describe(0);

    ring.builders.viewProjectionBuilder.build(ring.params(false, 1.0f, 0.0f, wideScale));
    EXPECT_EQ(ring.data(0).frameProjTransforms[t], sampleProjection());

    // The same area turned wide is stretched.
    w.w.drawData.rspViewports[t] = Ulvo::RSPViewport{{100.0f, 50.0f, 0.5f}, {100.0f, 50.0f, 0.5f}};
    // Now 200 x 100 pixels. The viewport, the drawn area and the pair's scissor all change
    // together, so the shape is again the one thing that differs from the first build.
    w.w.framebufferPairs[0].projections[0].scissor = FixedRect(0, 0, 800, 400);
    w.currentPair().reservedRect = FixedRect(0, 0, 800, 400);
    // A second build on the same slot starts again from the workload's own matrices, so nothing of
    // the first result carries over.
    ring.builders.viewProjectionBuilder.build(ring.params(false, 1.0f, 0.0f, wideScale));
    expectMatrixNear(ring.data(0).frameProjTransforms[t], firstColumnScaled(sampleProjection(), 1.0f / wideScale));
}

TEST(ViewProjectionBuilder, AProjectionWithANullRectangleKeepsItsCopiedMatrices) {
    BuilderRing ring;
    SyntheticWorkload w = ring.fill(0);
    Ulvo::TransformGroup stretch;
    // This setting would stretch any projection the builder handles, so matrices equal to the
    // workload's show that the null rectangle made it skip this one.
    stretch.aspect = 2;
    const float4x4 view = translated(5.0f);
    const uint32_t t = addCamera(w, view, sampleProjection(), w.group(stretch));
    w.pair(0x100000);
    addProjection(w, ProjectionType::Perspective, t, FixedRect());
    ring.describe(0);
    // Left-overs of an earlier frame are replaced by the copies.
    ring.data(0).frameProjTransforms.assign(8, float4x4{});

    ring.builders.viewProjectionBuilder.build(ring.params(false, 1.0f, 0.0f, wideScale));

    const Ulvo::DrawData& d = ring.data(0);
    // The eight stale matrices must be gone: the array takes the workload's size again and does
    // not keep the longer one.
    ASSERT_EQ(d.frameProjTransforms.size(), d.projTransforms.size());
    EXPECT_EQ(d.frameProjTransforms, d.projTransforms);
    EXPECT_EQ(d.frameViewTransforms, d.viewTransforms);
    EXPECT_EQ(d.frameViewProjTransforms, d.viewProjTransforms);
    // The previous frame's array is filled with the same copies, so a skipped projection still has
    // valid matrices there and shows no motion.
    EXPECT_EQ(d.prevFrameViewProjTransforms, d.viewProjTransforms);
}

TEST(ViewProjectionBuilder, AMatchedCameraIsPlacedBetweenTheFramesAndAnUnmatchedOneDoesNotMove) {
    BuilderRing ring;
    SyntheticWorkload before = ring.fill(0);
    const uint32_t tBefore = addCamera(before, translated(0.0f), sampleProjection());
    before.pair(0x100000);
    addProjection(before, ProjectionType::Perspective, tBefore, fullScreenRect());
    ring.describe(0);
    // Slot 0's description becomes the previous state, and the other state is free to describe
    // slot 1.
    ring.swapStates();

    SyntheticWorkload now = ring.fill(1);
    float4x4 wider = sampleProjection();
    // Makes the projections of the two frames differ. After the 4/3 stretch the entry goes from
    // 1.5 to 3, so weight 0.75 gives 2.625 and weight 0.25 gives 1.875.
    wider[0][0] = 4.0f;
    const uint32_t moving = addCamera(now, translated(8.0f), wider);
    const uint32_t still = addCamera(now, translated(0.0f, 0.0f, 7.0f), sampleProjection());
    now.pair(0x100000);
    addProjection(now, ProjectionType::Perspective, moving, fullScreenRect());
    now.pair(0x200000);
    addProjection(now, ProjectionType::Orthographic, still, fullScreenRect());
    // Called after the workload is filled, because the records are sized from its transform counts
    // at this moment.
    Ulvo::WorkloadInterpolation& results = ring.describeMatched(1, 0);
    // The record at the current camera's index names the camera of slot 0 it came from. The entry
    // for the still camera stays unmatched.
    results.viewProjTransforms[moving] = translationRecord(tBefore);

    // The camera's x runs from 0 to 8, so the frame at weight 0.75 sees it at 6 and the frame
    // before, at weight 0.25, sees it at 2.
    ring.builders.viewProjectionBuilder.build(ring.params(true, 0.75f, 0.25f, wideScale));

    const Ulvo::DrawData& d = ring.data(1);
    // The view's translation row is blended; the projections, both stretched, are blended whole.
    expectMatrixNear(d.frameViewTransforms[moving], translated(6.0f));
    expectMatrixNear(d.prevFrameViewTransforms[moving], translated(2.0f));
    const float4x4 previousProjection = firstColumnScaled(sampleProjection(), 1.0f / wideScale);
    const float4x4 currentProjection = firstColumnScaled(wider, 1.0f / wideScale);
    expectMatrixNear(d.frameProjTransforms[moving], Ulvo::lerpMatrix(previousProjection, currentProjection, 0.75f));
    expectMatrixNear(d.prevFrameProjTransforms[moving], Ulvo::lerpMatrix(previousProjection, currentProjection, 0.25f));
    // The combined matrix is the product of the blended view and the blended projection, which
    // differs from a blend of the two frames' products.
    expectMatrixNear(d.frameViewProjTransforms[moving],
                     Ulvo::multiply(d.frameViewTransforms[moving], d.frameProjTransforms[moving]));
    expectMatrixNear(d.prevFrameViewProjTransforms[moving],
                     Ulvo::multiply(d.prevFrameViewTransforms[moving], d.prevFrameProjTransforms[moving]));
    // No matched record: the previous frame's matrices are the current ones.
    EXPECT_EQ(d.frameViewTransforms[still], translated(0.0f, 0.0f, 7.0f));
    EXPECT_EQ(d.prevFrameViewTransforms[still], d.frameViewTransforms[still]);
    EXPECT_EQ(d.prevFrameProjTransforms[still], d.frameProjTransforms[still]);
    EXPECT_EQ(d.prevFrameViewProjTransforms[still], d.frameViewProjTransforms[still]);
}

TEST(ViewProjectionBuilder, ARecordThatMovesNeitherTranslationNorRotationKeepsTheCurrentProjection) {
    BuilderRing ring;
    SyntheticWorkload before = ring.fill(0);
    // The identity projection differs from the current one, so a blend would be noticed: halfway
    // between 1 and 2 the first entry would be 1.5.
    const uint32_t tBefore = addCamera(before, translated(0.0f), Ulvo::identityMatrix4());
    ring.describe(0);
    ring.swapStates();
    SyntheticWorkload now = ring.fill(1);
    const uint32_t t = addCamera(now, translated(3.0f), sampleProjection());
    now.pair(0x100000);
    addProjection(now, ProjectionType::Perspective, t, fullScreenRect());
    Ulvo::WorkloadInterpolation& results = ring.describeMatched(1, 0);
    Ulvo::TransformInterpolation record = translationRecord(tBefore);
    // The record stays matched and still names a previous camera; just its movement is switched
    // off. The view therefore stays at x = 3 instead of 1.5, and the projection follows it.
    record.interpolateTranslation = false;
    results.viewProjTransforms[t] = record;

    ring.builders.viewProjectionBuilder.build(ring.params(true, 0.5f, 0.0f));

    const Ulvo::DrawData& d = ring.data(1);
    EXPECT_EQ(d.frameViewTransforms[t], translated(3.0f));
    EXPECT_EQ(d.frameProjTransforms[t], sampleProjection());
    EXPECT_EQ(d.prevFrameProjTransforms[t], sampleProjection());
}

TEST(ViewProjectionBuilder, TheFreeCameraReplacesItsGroupsPerspectiveCamerasAndNeverInterpolates) {
    BuilderRing ring;
    SyntheticWorkload before = ring.fill(0);
    addCamera(before, translated(0.0f), sampleProjection());
    ring.describe(0);
    ring.swapStates();

    SyntheticWorkload now = ring.fill(1);
    const uint32_t scene = addCamera(now, translated(8.0f), sampleProjection());
    const uint32_t hud = addCamera(now, translated(0.0f, 9.0f), sampleProjection());
    // Both cameras are drawn in the same pair, so the projection type is what separates the one
    // that is replaced from the one that is not.
    now.pair(0x100000);
    addProjection(now, ProjectionType::Perspective, scene, fullScreenRect());
    addProjection(now, ProjectionType::Orthographic, hud, fullScreenRect());
    Ulvo::DebuggerCamera& camera = now.w.debuggerCamera;
    camera.enabled = true;
    camera.reserved = 0;  // the camera group it replaces
    camera.view = translated(0.0f, 0.0f, -50.0f);
    camera.projection = sampleProjection();
    // Differs from the 3 in the sample projection, so the result shows whether the free camera's
    // projection or the scene's own was used.
    camera.projection[1][1] = 6.0f;
    Ulvo::WorkloadInterpolation& results = ring.describeMatched(1, 0);
    // This matched record would otherwise place the scene camera between the two frames. The free
    // camera has to win over it.
    results.viewProjTransforms[scene] = translationRecord(1);

    ring.builders.viewProjectionBuilder.build(ring.params(true, 0.5f, 0.0f, wideScale));

    const Ulvo::DrawData& d = ring.data(1);
    // The free camera's projection is stretched like a game camera's, since its drawn area still
    // covers the whole screen.
    const float4x4 stretched = firstColumnScaled(camera.projection, 1.0f / wideScale);
    EXPECT_EQ(d.frameViewTransforms[scene], camera.view);
    expectMatrixNear(d.frameProjTransforms[scene], stretched);
    // The previous frame also uses the free camera, so replacing the view does not show up as a
    // sudden movement between the two.
    EXPECT_EQ(d.prevFrameViewTransforms[scene], camera.view);
    EXPECT_EQ(d.prevFrameProjTransforms[scene], d.frameProjTransforms[scene]);
    // The orthographic camera is not the free camera's.
    EXPECT_EQ(d.frameViewTransforms[hud], translated(0.0f, 9.0f));
}

TEST(ViewProjectionBuilder, TheFreeCameraReplacesOnlyThePerspectiveGroupItNames) {
    BuilderRing ring;
    SyntheticWorkload w = ring.fill(0);
    const uint32_t first = addCamera(w, translated(1.0f), sampleProjection());
    const uint32_t second = addCamera(w, translated(2.0f), sampleProjection());
    w.pair(0x100000);
    addProjection(w, ProjectionType::Perspective, first, fullScreenRect());
    // The two perspective cameras differ in their view, so they land in separate camera groups,
    // numbered in the order they are added.
    addProjection(w, ProjectionType::Perspective, second, fullScreenRect());
    w.w.debuggerCamera.enabled = true;
    w.w.debuggerCamera.reserved = 1;
    w.w.debuggerCamera.view = translated(0.0f, 0.0f, -50.0f);
    w.w.debuggerCamera.projection = sampleProjection();
    ring.describe(0);
    // Fails early if the cameras were merged into one group, as group 1 would then not exist and
    // the checks below would mean little.
    ASSERT_EQ(ring.current().perspectiveGroups.size(), 2u);

    ring.builders.viewProjectionBuilder.build(ring.params(false));

    EXPECT_EQ(ring.data(0).frameViewTransforms[first], translated(1.0f));
    EXPECT_EQ(ring.data(0).frameViewTransforms[second], translated(0.0f, 0.0f, -50.0f));
}

TEST(WorldTransformBuilder, MatchedMatricesMoveBetweenTheFramesAndTheRestStandStill) {
    BuilderRing ring;
    SyntheticWorkload before = ring.fill(0);
    const uint32_t previousIndex = before.world(translated(0.0f, 10.0f));
    ring.describe(0);
    ring.swapStates();

    SyntheticWorkload now = ring.fill(1);
    float4x4 scaled = translated(4.0f, 10.0f);
    // The previous matrix has a 1 here. A record that moves the translation alone must leave the
    // current 2 in place, where a blend of whole matrices would give 1.5.
    scaled[0][0] = 2.0f;
    const uint32_t moving = now.world(scaled);
    const uint32_t still = now.world(translated(0.0f, 0.0f, 5.0f));
    Ulvo::WorkloadInterpolation& results = ring.describeMatched(1, 0);
    results.worldTransforms[moving] = translationRecord(previousIndex);

    // The model's x runs from 0 to 4, so weights 0.5 and 0.25 place it at 2 and 1. Its y is 10 in
    // both frames and stays there.
    ring.builders.worldTransformBuilder.build(ring.params(true, 0.5f, 0.25f));

    const Ulvo::DrawData& d = ring.data(1);
    ASSERT_EQ(d.frameWorldTransforms.size(), d.worldTransforms.size());
    ASSERT_EQ(d.prevFrameWorldTransforms.size(), d.worldTransforms.size());
    ASSERT_EQ(d.frameInvTWorldTransforms.size(), d.worldTransforms.size());
    float4x4 frame = scaled;
    frame[3][0] = 2.0f;
    float4x4 previousFrame = scaled;
    previousFrame[3][0] = 1.0f;
    expectMatrixNear(d.frameWorldTransforms[moving], frame);
    expectMatrixNear(d.prevFrameWorldTransforms[moving], previousFrame);
    EXPECT_EQ(d.frameWorldTransforms[still], d.worldTransforms[still]);
    EXPECT_EQ(d.prevFrameWorldTransforms[still], d.worldTransforms[still]);
    // Each inverse transpose undoes its frame matrix: frame x transpose(invT) = identity.
    for (uint32_t i = 0; i < d.worldTransforms.size(); ++i) {
        float4x4 inverse;
        for (size_t r = 0; r < 4; ++r) {
            for (size_t c = 0; c < 4; ++c) {
                // Swapping the indices turns the inverse transpose back into a plain inverse,
                // which can then be multiplied with the frame's matrix.
                inverse[r][c] = d.frameInvTWorldTransforms[i][c][r];
            }
        }
        expectMatrixNear(Ulvo::multiply(d.frameWorldTransforms[i], inverse), Ulvo::identityMatrix4());
    }
}

// In contrast to the tile and look-at builders, this one fills and uploads its arrays even without
// matching results, so the three buffers hold one element for each world matrix.
TEST(WorldTransformBuilder, AWorkloadWithoutMatchingResultsGetsEveryArrayItsJobsCount) {
    // With a previous state (the workload was not matched) and without one (no interpolation).
    for (const bool withPrevious : {true, false}) {
        SCOPED_TRACE(withPrevious ? "previous state given" : "no previous state");
        BuilderRing ring;
        SyntheticWorkload w = ring.fill(2);
        w.world(translated(1.0f));
        w.world(translated(2.0f));
        ring.describe(2);
        Ulvo::DrawData& d = ring.data(2);
        // Nine elements are more than the three this workload has. If the old size survived, the
        // upload job would run past the other arrays' count.
        d.frameInvTWorldTransforms.assign(9, float4x4{});  // an earlier frame's

        const Ulvo::DrawDataBuildParams params = ring.params(withPrevious, 0.5f, 0.0f);
        ring.builders.worldTransformBuilder.build(params);
        ring.builders.worldTransformBuilder.upload(params);
        // The upload runs on the uploader's thread, so the buffer can be read back only after this
        // wait.
        ring.builders.worldTransformBuilder.uploader()->wait();

        EXPECT_EQ(d.frameWorldTransforms, d.worldTransforms);
        EXPECT_EQ(d.prevFrameWorldTransforms, d.worldTransforms);
        ASSERT_EQ(d.frameInvTWorldTransforms.size(), d.worldTransforms.size());
        float4x4 expectedInverseTranspose = Ulvo::identityMatrix4();
        // The inverse of a move by 2 has -2 at [3][0], and the transpose carries it to [0][3].
        expectedInverseTranspose[0][3] = -2.0f;  // of translated(2)
        expectMatrixNear(d.frameInvTWorldTransforms[2], expectedInverseTranspose);
        const auto& jobs = ring.builders.worldTransformBuilder.jobs();
        ASSERT_EQ(jobs.size(), 3u);
        for (const Ulvo::BufferUploadJob& job : jobs) {
            EXPECT_EQ(job.end, d.worldTransforms.size());
        }
        // Three matrices of 16 floats, 64 bytes each: the two added above and the one the workload
        // already holds.
        EXPECT_EQ(uploadedBytes(d.buffer(Ulvo::DrawDataBufferIndex::InvTWorldMats), 3 * 64),
                  bytesOf(d.frameInvTWorldTransforms));
    }
}

TEST(TileInterpolationBuilder, MatchedTilesGoFromTheirBasesAtWeightZeroToTheCurrentTileAtWeightOne) {
    BuilderRing ring;
    SyntheticWorkload w = ring.fill(1);
    Ulvo::RDPTile tile;
    tile.uls = 40.0f;
    tile.ult = 80.0f;
    tile.lrs = 164.0f;
    tile.lrt = 204.0f;
    tile.masks = 32;
    const uint32_t moved = w.tile(tile);
    // The same tile again without a matched record, to show that the builder copies it whole while
    // its neighbour moves.
    const uint32_t unmatched = w.tile(tile);
    // Slot 0 is never filled or described here. A matched tile starts from the bases in its own
    // record, so the builder needs nothing from the previous workload.
    Ulvo::WorkloadInterpolation& results = ring.describeMatched(1, 0);
    results.tiles[moved].matched = true;
    results.tiles[moved].bases = {36.0f, 88.0f, 160.0f, 212.0f};

    struct WeightCase {
        float weight;
        float4 expected;  // uls, ult, lrs, lrt
    };
    // All three weights run on the same workload, so each build has to start from its unchanged
    // tile and not from the last result. At 0.5, ult goes from 88 towards 80 and gives 84. The
    // values are exact in binary, which allows EXPECT_EQ.
    for (const WeightCase& c :
         {WeightCase{1.0f, {40.0f, 80.0f, 164.0f, 204.0f}}, WeightCase{0.0f, {36.0f, 88.0f, 160.0f, 212.0f}},
          WeightCase{0.5f, {38.0f, 84.0f, 162.0f, 208.0f}}}) {
        SCOPED_TRACE(c.weight);
        ring.builders.tileBuilder.build(ring.params(true, c.weight, 0.0f));
        const Ulvo::RDPTile& out = ring.data(1).frameRdpTiles[moved];
        EXPECT_EQ(out.uls, c.expected.x);
        EXPECT_EQ(out.ult, c.expected.y);
        EXPECT_EQ(out.lrs, c.expected.z);
        EXPECT_EQ(out.lrt, c.expected.w);
        // Fields other than the four edges come from the current tile without blending.
        EXPECT_EQ(out.masks, 32);
        const Ulvo::RDPTile& same = ring.data(1).frameRdpTiles[unmatched];
        // Compares every byte of the tile, so a change to a field the test does not set would also
        // be caught.
        EXPECT_EQ(std::memcmp(&same, &tile, sizeof(tile)), 0);
    }
}

TEST(LookAtInterpolationBuilder, MatchedLookAtsGoFromCurrentMinusDeltaAtWeightZeroToCurrentAtWeightOne) {
    BuilderRing ring;
    SyntheticWorkload w = ring.fill(1);
    const uint32_t moved = w.lookAt({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const uint32_t unmatched = w.lookAt({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    Ulvo::WorkloadInterpolation& results = ring.describeMatched(1, 0);
    results.lookAts[moved].matched = true;
    // At weight 0 the whole delta is taken off the current value, at 0.5 half of it: x gives 1 -
    // 0.25 = 0.75, 0 + 0.25 = 0.25 and 0 - 0.125 = -0.125.
    results.lookAts[moved].deltaX = {0.5f, -0.5f, 0.25f, 0.0f};
    results.lookAts[moved].deltaY = {0.0f, 0.5f, -1.0f, 0.0f};

    struct WeightCase {
        float weight;
        float3 x;
        float3 y;
    };
    for (const WeightCase& c : {WeightCase{1.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
                                WeightCase{0.0f, {0.5f, 0.5f, -0.25f}, {0.0f, 0.5f, 1.0f}},
                                WeightCase{0.5f, {0.75f, 0.25f, -0.125f}, {0.0f, 0.75f, 0.5f}}}) {
        SCOPED_TRACE(c.weight);
        ring.builders.lookAtBuilder.build(ring.params(true, c.weight, 0.0f));
        // The blended vectors are expected as they come out, without being brought back to unit
        // length.
        EXPECT_EQ(ring.data(1).frameLookAts[moved].x, c.x);
        EXPECT_EQ(ring.data(1).frameLookAts[moved].y, c.y);
        EXPECT_EQ(ring.data(1).frameLookAts[unmatched].x, (float3{0.0f, 0.0f, 1.0f}));
    }
}

TEST(TileAndLookAtBuilders, AWorkloadWithoutMatchingResultsIsLeftAsItsOwnUploadLeftIt) {
    for (const bool withPrevious : {true, false}) {
        SCOPED_TRACE(withPrevious ? "previous state given" : "no previous state");
        BuilderRing ring;
        SyntheticWorkload w = ring.fill(0);
        w.tile(Ulvo::RDPTile{});
        w.lookAt({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        ring.describe(0);  // results stay invalid
        // Emptied first, so that anything the builders wrote would be visible.
        ring.data(0).frameRdpTiles.clear();
        ring.data(0).frameLookAts.clear();

        const Ulvo::DrawDataBuildParams params = ring.params(withPrevious, 0.5f, 0.0f);
        ring.builders.tileBuilder.build(params);
        // An upload after a build that had nothing to do must add no job, and so must not replace
        // what the workload's own upload put in the buffer.
        ring.builders.tileBuilder.upload(params);
        ring.builders.lookAtBuilder.build(params);
        ring.builders.lookAtBuilder.upload(params);

        EXPECT_TRUE(ring.data(0).frameRdpTiles.empty());
        EXPECT_TRUE(ring.data(0).frameLookAts.empty());
        EXPECT_TRUE(ring.builders.tileBuilder.jobs().empty());
        EXPECT_TRUE(ring.builders.lookAtBuilder.jobs().empty());
        // Nothing reached the workload's buffers.
        EXPECT_EQ(ring.data(0).buffer(Ulvo::DrawDataBufferIndex::RdpTiles).uploadBuffer, nullptr);
        // The destination has no upload buffer until something is uploaded to it, so a null
        // pointer shows that no job ran.
        EXPECT_EQ(ring.data(0).buffer(Ulvo::DrawDataBufferIndex::RspLookAts).uploadBuffer, nullptr);
    }
}

// Every builder's jobs: one per output array and workload, from element 0, with the element's
// size as the stride, as structured buffers without formatted views; the bytes reach the
// workload's buffers.
TEST(DrawDataBuilders, UploadJobsCarryEachFrameArrayWholeIntoItsBuffer) {
    BuilderRing ring;
    SyntheticWorkload before = ring.fill(0);
    before.world(translated(0.0f));
    ring.describe(0);
    ring.swapStates();
    SyntheticWorkload now = ring.fill(1);
    const uint32_t t = addCamera(now, translated(1.0f), sampleProjection());
    now.pair(0x100000);
    addProjection(now, ProjectionType::Perspective, t, fullScreenRect());
    now.world(translated(3.0f));
    now.tile(Ulvo::RDPTile{});
    now.lookAt({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    // The results are valid although no record in them is matched. That is enough for the tile and
    // look-at builders to write and upload their arrays as plain copies.
    ring.describeMatched(1, 0);
    const Ulvo::DrawDataBuildParams params = ring.params(true, 0.5f, 0.0f, wideScale);
    Ulvo::DrawDataBuilders& b = ring.builders;
    const Ulvo::DrawDataBuilderRuns runs = b.buildAndUpload(params, {true, false, true, true});
    EXPECT_TRUE(runs.viewProjection && runs.worldTransforms && runs.tiles && runs.lookAts);

    Ulvo::DrawData& d = ring.data(1);
    using B = Ulvo::DrawDataBufferIndex;
    struct Expected {
        const Ulvo::DrawDataBuilder* builder;
        size_t job;
        // Read after buildAndUpload, because building sizes the arrays and may move their storage.
        const void* data;
        uint64_t count;
        uint64_t stride;
        B buffer;
    };
    // The strides are element sizes in bytes: 64 for a matrix of 16 floats and for a tile, 24 for
    // a look-at's two vectors of three floats.
    const Expected expected[] = {
        {&b.viewProjectionBuilder, 0, d.frameViewProjTransforms.data(), d.viewProjTransforms.size(), 64,
         B::ViewProjTransforms},
        {&b.worldTransformBuilder, 0, d.frameWorldTransforms.data(), d.worldTransforms.size(), 64, B::WorldTransforms},
        {&b.worldTransformBuilder, 1, d.prevFrameWorldTransforms.data(), d.worldTransforms.size(), 64,
         B::PrevWorldMats},
        {&b.worldTransformBuilder, 2, d.frameInvTWorldTransforms.data(), d.worldTransforms.size(), 64,
         B::InvTWorldMats},
        {&b.tileBuilder, 0, d.frameRdpTiles.data(), d.rdpTiles.size(), 64, B::RdpTiles},
        {&b.lookAtBuilder, 0, d.frameLookAts.data(), d.rspLookAts.size(), 24, B::RspLookAts},
    };
    EXPECT_EQ(b.viewProjectionBuilder.jobs().size(), 1u);
    EXPECT_EQ(b.worldTransformBuilder.jobs().size(), 3u);
    EXPECT_EQ(b.tileBuilder.jobs().size(), 1u);
    EXPECT_EQ(b.lookAtBuilder.jobs().size(), 1u);
    for (const Expected& e : expected) {
        SCOPED_TRACE(static_cast<uint32_t>(e.buffer));
        // Waits for the builder's thread before the upload buffer is mapped. Asking the same
        // uploader again for its later jobs does no harm.
        e.builder->uploader()->wait();
        const Ulvo::BufferUploadJob& job = e.builder->jobs()[e.job];
        // The job points at the frame array itself, so that array must not be resized or freed
        // until the uploader has finished.
        EXPECT_EQ(job.data, e.data);
        EXPECT_EQ(job.begin, 0u);
        EXPECT_EQ(job.end, e.count);
        EXPECT_EQ(job.stride, e.stride);
        EXPECT_EQ(job.bufferFlags, 4u);
        EXPECT_TRUE(job.formats.empty());
        EXPECT_EQ(job.destination, &d.buffer(e.buffer));
        const auto* first = static_cast<const uint8_t*>(e.data);
        EXPECT_EQ(uploadedBytes(d.buffer(e.buffer), e.count * e.stride),
                  std::vector<uint8_t>(first, first + e.count * e.stride));
    }
}

TEST(DrawDataBuilders, SettingUpAgainReplacesTheUploader) {
    BuilderRing ring;
    // Kept as an address to compare with. It must not be followed after the second setup, which
    // replaces the object it points to.
    const Ulvo::BufferUploader* first = ring.builders.tileBuilder.uploader();
    ASSERT_NE(first, nullptr);
    ring.builders.tileBuilder.setup(ring.uploads.worker());
    EXPECT_NE(ring.builders.tileBuilder.uploader(), nullptr);
    EXPECT_NE(ring.builders.tileBuilder.uploader(), first);
}

TEST(DrawDataBuilders, AFrameRunsOnlyTheBuildersItsConditionsCallFor) {
    struct Case {
        const char* name;
        float aspectRatioScale;
        // The four flags are, in order, an interpolated frame, the free camera, moved tiles and
        // moved look-ats.
        Ulvo::DrawDataBuildConditions conditions;
        bool viewProjection, worldTransforms, tiles, lookAts;
    };
    // Each row turns on one reason. An interpolated frame alone calls for two builders, since both
    // cameras and models move. The value 1 + 5e-7 is still distinct from 1 as a float, so that row
    // tests the tolerance and not plain equality.
    const Case cases[] = {
        {"nothing to do", 1.0f, {}, false, false, false, false},
        {"a scale within 1e-6 of 1", 1.0f + 5e-7f, {}, false, false, false, false},
        {"a stretched output", 4.0f / 3.0f, {}, true, false, false, false},
        {"an interpolated frame", 1.0f, {true, false, false, false}, true, true, false, false},
        {"the free camera", 1.0f, {false, true, false, false}, true, false, false, false},
        {"moved tiles", 1.0f, {false, false, true, false}, false, false, true, false},
        {"moved look-ats", 1.0f, {false, false, false, true}, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The choice depends on the scale and the conditions alone, so it needs no workload and no
        // builders that were set up.
        const Ulvo::DrawDataBuilderRuns runs = Ulvo::DrawDataBuilders::select(c.aspectRatioScale, c.conditions);
        EXPECT_EQ(runs.viewProjection, c.viewProjection);
        EXPECT_EQ(runs.worldTransforms, c.worldTransforms);
        EXPECT_EQ(runs.tiles, c.tiles);
        EXPECT_EQ(runs.lookAts, c.lookAts);
    }
}

TEST(DrawDataBuilders, AFrameThatNeedsNoBuilderLeavesTheWorkloadsOwnMatricesInPlace) {
    BuilderRing ring;
    SyntheticWorkload w = ring.fill(0);
    const uint32_t t = addCamera(w, translated(1.0f), sampleProjection());
    w.pair(0x100000);
    addProjection(w, ProjectionType::Perspective, t, fullScreenRect());
    ring.describe(0);

    // The aspect-ratio scale is left at 1 and no condition is set, so no builder is chosen even
    // though the workload has a camera it could process.
    const Ulvo::DrawDataBuilderRuns runs = ring.builders.buildAndUpload(ring.params(false), {});

    EXPECT_FALSE(runs.viewProjection || runs.worldTransforms || runs.tiles || runs.lookAts);
    // An empty frame array together with a missing upload buffer shows that neither the build nor
    // the upload took place.
    EXPECT_TRUE(ring.data(0).frameViewProjTransforms.empty());
    EXPECT_TRUE(ring.builders.viewProjectionBuilder.jobs().empty());
    EXPECT_EQ(ring.data(0).buffer(Ulvo::DrawDataBufferIndex::ViewProjTransforms).uploadBuffer, nullptr);
}

// The builders after a real match of two frames: a camera and a model with a group that always
// interpolates their translation.
TEST(DrawDataBuilders, AfterAMatchTheCameraAndTheModelAreHalfwayAtWeightOneHalf) {
    BuilderRing ring;
    // Both frames add their camera and their model with this one group, so the match meets the
    // same id and settings on either side.
    Ulvo::TransformGroup group = groupWithId(7);
    group.mode = 0;  // blend rows, no decomposition
    group.position = 1;
    group.rotation = 0;
    group.ordering = 0;
    // Both frames are filled by the same steps and differ just in the camera's x and the model's
    // y. It returns the camera's transform index for the checks.
    const auto fillFrame = [&](uint32_t slot, float cameraX, float modelY) {
        SyntheticWorkload w = ring.fill(slot);
        const int32_t g = w.group(group);
        const uint32_t t = addCamera(w, translated(cameraX), sampleProjection(), g);
        // Narrowed because the draw call takes 16-bit matrix indices; the workload holds only a
        // few matrices, so the value fits.
        const uint16_t model = static_cast<uint16_t>(w.world(translated(0.0f, modelY), g));
        w.pair(0x100000);
        addProjection(w, ProjectionType::Perspective, t, fullScreenRect());
        Ulvo::DrawCall call = w.draw(model, model);
        call.scissor = fullScreenRect();
        w.add(call);
        return t;
    };
    fillFrame(0, 0.0f, 0.0f);
    ring.describe(0);
    ring.swapStates();
    const uint32_t t = fillFrame(1, 10.0f, 20.0f);
    // Plain describe, unlike the tests above that write their records by hand: the results have to
    // come from the match that follows.
    ring.describe(1);
    // Compares the current state with the previous one, so slot 0 must have been described and the
    // states swapped before this call.
    ring.current().match(ring.uploads.worker(), ring.queue.workloads(), ring.previous(), ring.uploads.uploader());
    ring.uploads.uploader().wait();
    // Without valid results the builders would copy the current matrices, and the checks below
    // would fail without pointing at the match.
    ASSERT_TRUE(ring.current().workloadData[1].valid);

    const Ulvo::DrawDataBuildParams params = ring.params(true, 0.5f, 0.0f);
    ring.builders.buildAndUpload(params, {true, false, false, false});

    const Ulvo::DrawData& d = ring.data(1);
    // The camera's x goes from 0 to 10, so weight 0.5 gives 5. The frame before has weight 0 and
    // sits exactly on the earlier workload.
    expectMatrixNear(d.frameViewTransforms[t], translated(5.0f));
    expectMatrixNear(d.prevFrameViewTransforms[t], translated(0.0f));
    // The model's matrix was the last one added to the workload, so it is the last in the array.
    // Its y goes from 0 to 20 and is 10 at the halfway point.
    const uint32_t model = static_cast<uint32_t>(d.worldTransforms.size() - 1);
    expectMatrixNear(d.frameWorldTransforms[model], translated(0.0f, 10.0f));
    expectMatrixNear(d.prevFrameWorldTransforms[model], translated(0.0f, 0.0f));
}

}  // namespace

}  // namespace draw_data_builders_test
