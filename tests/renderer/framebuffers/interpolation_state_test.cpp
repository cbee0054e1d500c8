// Frame interpolation matching of whole workloads: camera groups and lights of build, the id
// merge of world transforms, the transforms that never interpolate, the velocities of matched
// vertex ranges and which of them are uploaded.
#include "ulvo/interpolation_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interpolation_fixture.h"

namespace interpolation_state_test {

namespace {

using interpolation_test::groupWithId;
using interpolation_test::InterpolationRing;
using interpolation_test::SyntheticWorkload;
using interpolation_test::translated;
using Ulvo::float2;
using Ulvo::float3;
using Ulvo::float4x4;
using Ulvo::ProjectionType;

// ---- build ----

struct SecondPair {
    // Shown by SCOPED_TRACE, so a failed expectation names its case.
    const char* name;
    // The first pair is fixed at width 320 and depth image 0x300000; these two fields set what the
    // second pair uses instead.
    uint16_t colorWidth;
    uint32_t depthAddress;
    // When false, the second pair's draw call has its depth bits cleared, while the first pair's
    // call keeps them.
    bool depthUsed;
    float viewOffset;  // added to the second camera's view translation
    ProjectionType type;
    // Expected group counts over both pairs; the first pair's perspective projection accounts for
    // one perspective group in every case.
    size_t perspectiveGroups;
    size_t orthographicGroups;
};

// Two framebuffer pairs with one projection apiece are built into one state. The first row is the
// matching case, and each later row changes one property of the second pair to see whether its
// projection still joins the first one's group.
TEST(InterpolationStateBuild, ProjectionsShareACameraGroupOnlyThroughTheSameImageAndMatrices) {
    // In the 1e-6 row, 1.0f + 4e-7f is still a different float from 1.0f, so the row tests a
    // tolerance and not exact equality; the 0.01 offset lies outside it. Rectangle and triangle
    // projections add to neither list, which leaves the counts at 1 and 0.
    const SecondPair cases[] = {
        {"same colour image, identical matrices", 320, 0x300000, true, 0.0f, ProjectionType::Perspective, 1, 0},
        {"matrices within 1e-6", 320, 0x300000, true, 4e-7f, ProjectionType::Perspective, 1, 0},
        {"a different colour width", 640, 0x300000, true, 0.0f, ProjectionType::Perspective, 2, 0},
        {"another depth image, both using depth", 320, 0x380000, true, 0.0f, ProjectionType::Perspective, 2, 0},
        {"another depth image, only one using depth", 320, 0x380000, false, 0.0f, ProjectionType::Perspective, 1, 0},
        {"a moved camera", 320, 0x300000, true, 0.01f, ProjectionType::Perspective, 2, 0},
        {"orthographic", 320, 0x300000, true, 0.0f, ProjectionType::Orthographic, 1, 1},
        {"rectangles", 320, 0x300000, true, 0.0f, ProjectionType::Rectangle, 1, 0},
        {"triangles", 320, 0x300000, true, 0.0f, ProjectionType::Triangle, 1, 0},
    };
    for (const SecondPair& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<Ulvo::Workload, 4> workloads;
        // Slot 2 rather than 0, so that the workload index in the expected references cannot be
        // mistaken for a default zero.
        SyntheticWorkload w(workloads[2]);
        const uint32_t first = w.camera(translated(1.0f, 2.0f, 3.0f));
        const uint32_t second = w.camera(translated(1.0f + c.viewOffset, 2.0f, 3.0f));
        Ulvo::DrawCall call = w.draw(0, 0);
        call.otherModeL = 0x30;  // depth compare and update
        // Order matters here: a projection goes into the current pair, and a draw call into that
        // pair's last projection.
        w.pair(0x100000, 320, 0x300000);
        w.projection(ProjectionType::Perspective, first);
        w.add(call);
        w.pair(0x100000, c.colorWidth, c.depthAddress);
        w.projection(c.type, second);
        // Changed after the first pair has received its call, so this affects the second pair
        // alone.
        if (!c.depthUsed) {
            call.otherModeL = 0;
        }
        w.add(call);

        Ulvo::InterpolationState state;
        const uint32_t slots[] = {2};
        state.build(workloads, slots);
        EXPECT_EQ(state.perspectiveGroups.size(), c.perspectiveGroups);
        EXPECT_EQ(state.orthographicGroups.size(), c.orthographicGroups);
        // The reference reads as workload 2, pair 0, projection 0; the second pair's projection is
        // {2, 1, 0}.
        EXPECT_EQ(state.perspectiveGroups.front().members.front(), (Ulvo::ProjectionRef{2, 0, 0}));
        // Where the second projection is not perspective, the group holds the first one alone, so
        // there is no second member to check.
        if (c.perspectiveGroups == 1 && c.type == ProjectionType::Perspective) {
            EXPECT_EQ(state.perspectiveGroups.front().members.back(), (Ulvo::ProjectionRef{2, 1, 0}));
        }
        EXPECT_EQ(state.workloadIndices, std::vector<uint32_t>{2});
    }
}

// The state is filled with leftovers before build, which has to replace them with defaults and
// clear the entries of workloads it does not describe as well.
TEST(InterpolationStateBuild, StartsAFreshDescriptionWithLightsOnPerspectiveProjections) {
    std::array<Ulvo::Workload, 4> workloads;
    SyntheticWorkload w(workloads[0]);
    const uint32_t camera = w.camera(translated(0.0f));
    w.pair(0x100000);
    w.projection(ProjectionType::Perspective, camera);
    w.add(w.draw(0, 0));
    w.projection(ProjectionType::Orthographic, camera);
    w.add(w.draw(0, 0));
    Ulvo::LightRecord light;
    light.radius = 7.0f;
    // Set before build, since build is what attaches the workload's lights to its projections.
    workloads[0].lights = {light, light};

    Ulvo::InterpolationState state;
    state.matched = true;
    state.scene.tonemapExposure = 9.0f;
    state.workloadData.resize(4);
    // Entry 1 is outside the slots built below, so this shows that stale results are dropped for
    // the whole array.
    state.workloadData[1].valid = true;
    state.workloadData[1].worldTransforms.resize(3);
    const uint32_t slots[] = {0};
    state.build(workloads, slots);

    EXPECT_FALSE(state.matched);
    EXPECT_EQ(state.scene.tonemapExposure, 0.35f);
    EXPECT_EQ(state.scene.lumaUpdateTime, 1.1f);
    ASSERT_EQ(state.workloadData.size(), 4u);
    for (const Ulvo::WorkloadInterpolation& entry : state.workloadData) {
        EXPECT_FALSE(entry.valid);
        EXPECT_TRUE(entry.worldTransforms.empty());
    }
    const Ulvo::FramebufferPair& pair = workloads[0].framebufferPairs[0];
    // The perspective projection sees both lights, and the orthographic one, although it uses the
    // same camera, sees none.
    EXPECT_EQ(pair.projections[0].lightCount, 2u);
    EXPECT_EQ(pair.projections[0].lights[1].radius, 7.0f);
    EXPECT_EQ(pair.projections[1].lightCount, 0u);
}

// The flags are set after build, so the answer has to come from the workloads at the time of the
// call and not from a copy taken while building.
TEST(InterpolationStateBuild, UsesDebuggerCameraWhenAnyWorkloadOfTheStateHadTheFreeCamera) {
    std::array<Ulvo::Workload, 4> workloads;
    Ulvo::InterpolationState state;
    // Workloads 1 and 3 belong to the state; 0 and 2 do not.
    const uint32_t slots[] = {1, 3};
    state.build(workloads, slots);
    EXPECT_FALSE(state.usesDebuggerCamera(workloads));
    workloads[0].debuggerCamera.enabled = true;  // not described by the state
    EXPECT_FALSE(state.usesDebuggerCamera(workloads));
    workloads[3].debuggerCamera.enabled = true;
    EXPECT_TRUE(state.usesDebuggerCamera(workloads));
}

// ---- match: ids ----

// Fills a frame whose world transforms carry these group ids (ORDER 0, so they pair by id),
// each moved by `offset`, and no draw calls.
void worldsWithIds(SyntheticWorkload w, const std::vector<int32_t>& ids, float offset) {
    // The workload wrapper is passed by value but holds a reference, so these calls still fill the
    // ring's own workload. Transform indices start at 1, after the default transform.
    for (int32_t id : ids) {
        Ulvo::TransformGroup group = groupWithId(id);
        group.ordering = 0;
        // The id is part of the position: id 7 lies at x = 7 with offset 0 and at x = 8 with
        // offset 1, so a correctly paired transform moves by the difference of the offsets.
        w.world(translated(offset + static_cast<float>(id)), w.group(group));
    }
}

// Repeated ids pair first with first and second with second. The previous frame has 7, 5, 7, 9 at
// indices 1 to 4 and the current one 5, 7, 7, 0, 3 at 1 to 5: 5 finds index 2, the first 7 finds 1
// and the second 7 finds 3. Ids 0 and 3 find nothing.
TEST(InterpolationStateMatch, WorldTransformsPairByIdInOrderOfAppearance) {
    InterpolationRing ring;
    worldsWithIds(ring.next(), {7, 5, 7, 9}, 0.0f);
    ring.advance();
    worldsWithIds(ring.next(), {5, 7, 7, 0, 3}, 1.0f);
    ring.advance();

    const Ulvo::WorkloadInterpolation& results = ring.results();
    EXPECT_TRUE(results.valid);
    EXPECT_EQ(results.previousWorkloadIndex, 0u);
    ASSERT_EQ(results.worldTransforms.size(), 6u);  // the default transform and five
    struct Expected {
        bool matched;
        uint32_t previousIndex;
    };
    // An unmatched transform keeps previous index 0, so matched has to be read before
    // previousIndex means anything.
    const Expected expected[] = {{false, 0}, {true, 2}, {true, 1}, {true, 3}, {false, 0}, {false, 0}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(testing::Message() << "world transform " << i);
        EXPECT_EQ(results.worldTransforms[i].matched, expected[i].matched);
        EXPECT_EQ(results.worldTransforms[i].previousIndex, expected[i].previousIndex);
    }
    // This list is indexed by the previous frame's transforms: the default, 7, 5, 7 and 9. The
    // last stays false because no current transform has id 9.
    EXPECT_EQ(results.usedWorldTransforms, (std::vector<bool>{false, true, true, true, false}));
    // The records were updated with the transforms' own settings: a first step is not blended.
    EXPECT_FALSE(results.worldTransforms[1].interpolateTranslation);
    EXPECT_TRUE(results.worldTransforms[1].interpolateRotation);
}

TEST(InterpolationStateMatch, RecordsCarryTheirHistoryFromFrameToFrame) {
    InterpolationRing ring;
    // The four frames fill ring slots 0 to 3 once, so no workload is overwritten. With id 5 added
    // the transform lies at x = 5, 9, 29 and 79.
    for (float x : {0.0f, 4.0f, 24.0f, 74.0f}) {
        worldsWithIds(ring.next(), {5}, x);
        ring.advance();
    }
    // Steps 4, then 20 (r / L = 5: interpolated), then 50 (r / L = 2.5: interpolated).
    const Ulvo::TransformInterpolation& record = ring.results().worldTransforms[1];
    EXPECT_TRUE(record.matched);
    EXPECT_TRUE(record.interpolateTranslation);
    // The last step, 79 - 29 = 50.
    EXPECT_EQ(record.lastTranslationDelta.x, 50.0f);
    EXPECT_TRUE(record.decompositions[0].valid && record.decompositions[1].valid);
}

// A first frame is built but never matched, so its state keeps matched false. The second frame
// must still pair by id with it.
TEST(InterpolationStateMatch, PreviousIdsPairWhenInterpolationHasJustBecomeActive) {
    InterpolationRing ring;
    worldsWithIds(ring.next(), {5}, 0.0f);
    ring.advance();  // the first workload: nothing to match it with
    worldsWithIds(ring.next(), {5}, 1.0f);
    ring.advance();
    // After the second advance, previous() is the state built for the first frame.
    EXPECT_FALSE(ring.previous().matched);
    EXPECT_TRUE(ring.results().worldTransforms[1].matched);
}

// A transform with group id 0 sits in a draw call whose key the previous frame shares: it is
// reset after the id merge and no draw call pairs it, while its automatic neighbour pairs.
TEST(InterpolationStateMatch, GroupIdZeroNeverInterpolates) {
    InterpolationRing ring;
    for (float x : {0.0f, 1.0f}) {
        SyntheticWorkload w = ring.next();
        const uint32_t camera = w.camera(translated(0.0f));
        // This becomes world transform 1 and the next one transform 2; the draw call below spans
        // both.
        w.world(translated(x), w.group(groupWithId(0)));
        w.world(translated(x), w.group(groupWithId(-1)));
        w.pair(0x100000);
        w.projection(ProjectionType::Perspective, camera);
        w.add(w.draw(1, 2));
        ring.advance();
    }
    const Ulvo::WorkloadInterpolation& results = ring.results();
    EXPECT_FALSE(results.worldTransforms[1].matched);
    // Being kept out of matching does not clear the decompose setting.
    EXPECT_TRUE(results.worldTransforms[1].decompose);
    EXPECT_TRUE(results.worldTransforms[2].matched);
    EXPECT_EQ(results.worldTransforms[2].previousIndex, 2u);
}

// ---- match: velocities ----

struct VelocityCase {
    // Names the case in failure output.
    const char* name;
    uint8_t vertex;    // VERT
    uint8_t texcoord;  // TC
    // The two frames may differ in vertex count; the expected arrays follow the current frame's
    // count.
    std::vector<float3> previousPositions, currentPositions;
    std::vector<float2> previousTexcoords, currentTexcoords;
    std::vector<float> velocities;          // expected, 3 per vertex
    std::vector<float> texcoordVelocities;  // expected, 2 per vertex
    // Whether the match should create a GPU buffer for the array, which is checked apart from the
    // array's values.
    bool positionsUploaded;
    bool texcoordsUploaded;
};

// Each case draws one transform with the same id in two frames, then compares the velocity arrays
// and which of them reached the GPU. A velocity is the current value minus the previous one, per
// component.
TEST(InterpolationStateMatch, VelocitiesOfMatchedVertexRanges) {
    // From still to moved, the first vertex goes from x = 1 to 2 and the second from y = 5 to 7,
    // which gives {1, 0, 0, 0, 2, 0}.
    const std::vector<float3> still = {{1, 2, 3}, {4, 5, 6}};
    const std::vector<float3> moved = {{2, 2, 3}, {4, 7, 6}};
    const std::vector<float2> tc = {{10, 20}, {30, 40}};
    // Against tc this gives {1, 0, 0, -2}.
    const std::vector<float2> scrolled = {{11, 20}, {30, 38}};
    // The wrapping case relies on the fixture's period of 8092: 10 - 8000 = -7990 becomes 102,
    // 8095 - 5 = 8090 becomes -2, and 1 - 8090 = -8089 becomes 3. In the automatic case on moving
    // geometry the texture-coordinate velocities end as zeros, yet their upload is still expected.
    const VelocityCase cases[] = {
        {"moving vertices", 1, 0, still, moved, tc, tc, {1, 0, 0, 0, 2, 0}, {0, 0, 0, 0}, true, false},
        {"vertices that stand still", 1, 0, still, still, tc, tc, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, false, false},
        {"a vertex count that changed", 1, 1, still, {{2, 2, 3}}, tc, {{11, 20}}, {0, 0, 0}, {0, 0}, false, false},
        {"texture coordinates", 0, 1, still, moved, tc, scrolled, {0, 0, 0, 0, 0, 0}, {1, 0, 0, -2}, false, true},
        {"automatic texture coordinates on still geometry",
         0,
         2,
         still,
         still,
         tc,
         scrolled,
         {0, 0, 0, 0, 0, 0},
         {1, 0, 0, -2},
         false,
         true},
        {"automatic texture coordinates on moving geometry",
         1,
         2,
         still,
         moved,
         tc,
         scrolled,
         {1, 0, 0, 0, 2, 0},
         {0, 0, 0, 0},
         true,
         true},
        {"texture coordinates wrapping by nearly one period",
         0,
         1,
         still,
         still,
         {{8000, 20}, {5, 8090}},
         {{10, 20}, {8095, 1}},
         {0, 0, 0, 0, 0, 0},
         {102, 0, -2, 3},
         false,
         true},
        {"no vertex or texture-coordinate interpolation",
         0,
         0,
         still,
         moved,
         tc,
         scrolled,
         {0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0},
         false,
         false},
    };
    for (const VelocityCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ring per case starts without GPU buffers, so the null checks at the end cannot
        // pick up one from an earlier case.
        InterpolationRing ring;
        // The second frame is built only; the test matches it below.
        const auto fill = [&](const std::vector<float3>& positions, const std::vector<float2>& texcoords,
                              bool matchIt) {
            SyntheticWorkload w = ring.next();
            Ulvo::TransformGroup group = groupWithId(12);
            // With ordering 0 and a shared id the two transforms pair without a draw call, and
            // none is added here.
            group.ordering = 0;
            group.vertex = c.vertex;
            group.texcoord = c.texcoord;
            w.world(translated(0.0f), w.group(group), positions, texcoords);
            ring.advance(matchIt);
        };
        // Passing true has no effect on this first frame, as there is no previous one to match.
        fill(c.previousPositions, c.previousTexcoords, true);
        fill(c.currentPositions, c.currentTexcoords, false);
        ring.uploads.log().clear();
        const Ulvo::InterpolationMatchResult result =
            ring.current().match(ring.uploads.worker(), ring.workloads, ring.previous(), ring.uploads.uploader());
        // The upload is finished before the buffers are inspected.
        ring.uploads.uploader().wait();

        const Ulvo::DrawData& d = ring.currentWorkload().drawData;
        EXPECT_EQ(d.velocities, c.velocities);
        EXPECT_EQ(d.texcoordVelocities, c.texcoordVelocities);
        // One flag covers both arrays, so it is set when either is uploaded.
        EXPECT_EQ(result.velocitiesUploaded, c.positionsUploaded || c.texcoordsUploaded);
        Ulvo::Workload& workload = ring.currentWorkload();
        const Ulvo::BufferPair& positions = workload.drawData.buffer(Ulvo::DrawDataBufferIndex::Velocities);
        const Ulvo::BufferPair& texcoords = workload.drawData.buffer(Ulvo::DrawDataBufferIndex::TexcoordVelocities);
        EXPECT_EQ(positions.gpuBuffer != nullptr, c.positionsUploaded);
        EXPECT_EQ(texcoords.gpuBuffer != nullptr, c.texcoordsUploaded);
    }
}

// The uploaded arrays: whole, as 32-bit floats in formatted buffers, only for the workloads whose
// velocities changed.
TEST(InterpolationStateMatch, VelocityUploadsAreFormattedFloatBuffersOfTheWholeArray) {
    InterpolationRing ring;
    const std::vector<float3> before = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    // Just the last component differs, 5 - 2 = 3, so the ninth float shows whether the whole array
    // was uploaded and not a part of it.
    const std::vector<float3> after = {{0, 0, 0}, {1, 1, 1}, {2, 2, 5}};
    for (const auto* positions : {&before, &after}) {
        SyntheticWorkload w = ring.next();
        Ulvo::TransformGroup group = groupWithId(3);
        group.ordering = 0;
        group.vertex = 1;
        w.world(translated(0.0f), w.group(group), *positions, {{0, 0}, {0, 0}, {0, 0}});
        // Matching is left out for the second frame, so that it can run below with an empty log.
        ring.advance(positions == &before);
    }
    // Drops the calls made while setting up, because the buffer counts below are exact.
    ring.uploads.log().clear();
    const Ulvo::InterpolationMatchResult result =
        ring.current().match(ring.uploads.worker(), ring.workloads, ring.previous(), ring.uploads.uploader());
    ring.uploads.uploader().wait();
    EXPECT_TRUE(result.velocitiesUploaded);

    const Ulvo::BufferPair& pair = ring.currentWorkload().drawData.buffer(Ulvo::DrawDataBufferIndex::Velocities);
    // Stops the test here if there was no upload, as the pointer is used below.
    ASSERT_NE(pair.uploadBuffer, nullptr);
    ASSERT_EQ(pair.formattedViews.size(), 1u);
    const auto* uploaded = static_cast<const float*>(pair.uploadBuffer->map(0, nullptr));
    // Three vertices with three floats each make nine values.
    EXPECT_EQ(std::vector<float>(uploaded, uploaded + 9), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 3}));
    std::vector<std::string> buffers, views;
    for (const std::string& call : ring.uploads.log().calls()) {
        // The opening bracket in the search text keeps createBufferFormattedView calls out of this
        // list.
        if (call.find(".createBuffer(") != std::string::npos) {
            buffers.push_back(call);
        } else if (call.find(".createBufferFormattedView(") != std::string::npos) {
            views.push_back(call);
        }
    }
    // An exact count, so it also rules out an upload of the texture-coordinate velocities, which
    // did not change.
    ASSERT_EQ(buffers.size(), 2u);  // the upload buffer and the device-local one
    EXPECT_NE(buffers[1].find("flags=0x10"), std::string::npos) << buffers[1];
    ASSERT_EQ(views.size(), 1u);
    EXPECT_NE(views[0].find("(34,"), std::string::npos) << views[0];  // R32_FLOAT
    // Nothing for the previous workload, whose velocities this match did not change.
    EXPECT_EQ(ring.previous().workloadIndices, std::vector<uint32_t>{0});
    // The first frame filled slot 0, and its velocity array must still have no GPU buffer after
    // the match.
    EXPECT_EQ(ring.workloads[0].drawData.buffer(Ulvo::DrawDataBufferIndex::Velocities).gpuBuffer, nullptr);
}

}  // namespace

}  // namespace interpolation_state_test
