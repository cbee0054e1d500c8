// The workload record: its reset with the default draw data, framebuffer pairs opened and taken
// again, and the bookkeeping of what has been uploaded.
#include "ulvo/workload.h"

#include <gtest/gtest.h>

#include <memory>

namespace workload_test {

namespace {

using Ulvo::UploadArray;
using Ulvo::UploadRange;
using Ulvo::Workload;

// A workload with something in every array and every scalar, as after a busy frame.
void fillWorkload(Workload& w) {
    // Sizes here differ from those a reset leaves behind: five view transforms or three groups
    // must shrink to one, so a reset that skips an array shows up in the tests below.
    Ulvo::DrawData& d = w.drawData;
    for (int vertex = 0; vertex < 40; ++vertex) {
        d.positions.insert(d.positions.end(), {1.0f, 2.0f, 3.0f});
        d.normalColors.insert(d.normalColors.end(), {1, 2, 3, 4});
        d.worldIndices.push_back(1);
        d.frameViewTransforms.push_back(Ulvo::identityMatrix4());
    }
    d.viewTransforms.resize(5);
    d.transformGroups.resize(3);
    d.loadOperations.resize(2);
    d.gpuTiles.resize(2);
    d.viewportClipRatios.resize(20);
    w.warnings.push_back({0, "warning", {1, 2, 3}});
    w.s2dCommands.push_back({});
    w.lights.push_back({});
    w.transformIdMap.insert({5, 1});
    w.transformAddressMap.insert({0x1000, 1});
    // Matches the three entries made in framebufferPairs below; the count says how many of them
    // are in use.
    w.framebufferPairCount = 3;
    w.closedPairCount = 2;
    w.drawCallCounter = 17;
    w.refreshRate = 30;
    w.handoffId = 4;
    w.testedIndexCount = 12;
    w.renderScale = 2.0f;
    w.framebufferPairs.resize(3);
    // A nonzero count in pair 0 shows later whether the reset reaches into the pair itself and not
    // just the workload's counters.
    w.framebufferPairs[0].drawCallCount = 5;
    for (auto& range : d.uploadRanges) {
        range = {3, 9};
    }
    for (auto& output : d.outputBuffers) {
        output.usedBytes = 64;
    }
}

TEST(Workload, ResetLeavesTheDefaultTransformsViewportAndGroupAtIndexZero) {
    auto w = std::make_unique<Workload>();
    // Filling first means that the defaults checked below must come from reset and can't be left
    // over from construction.
    fillWorkload(*w);
    w->reset();
    const Ulvo::DrawData& d = w->drawData;

    // The single identity entry lets index 0 refer to a valid transform before anything has been
    // loaded.
    for (const auto* transforms : {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms, &d.worldTransforms}) {
        ASSERT_EQ(transforms->size(), 1u);
        EXPECT_EQ((*transforms)[0], Ulvo::identityMatrix4());
    }
    ASSERT_EQ(d.transformGroups.size(), 1u);
    const Ulvo::TransformGroup& group = d.transformGroups[0];
    EXPECT_EQ(group.id, -1);
    EXPECT_EQ(group.mode, 1);
    // These component modes share the value 2, while vertex and texcoord below start at 0 and
    // ordering at 1, so the group can't be filled with one value throughout.
    for (uint8_t mode :
         {group.position, group.rotation, group.scale, group.skew, group.perspective, group.tile, group.lookAt}) {
        EXPECT_EQ(mode, 2);
    }
    EXPECT_EQ(group.vertex, 0);
    EXPECT_EQ(group.texcoord, 0);
    EXPECT_EQ(group.ordering, 1);
    EXPECT_EQ(group.aspect, 0);
    EXPECT_EQ(group.editable, 0);
    ASSERT_EQ(d.rspViewports.size(), 1u);
    EXPECT_EQ(d.rspViewports[0].scale, (Ulvo::float3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(d.rspViewports[0].translate, (Ulvo::float3{}));
    // Four ratios belong to the one default viewport. Comparing the whole vector also proves that
    // the 20 entries from the fill are gone.
    EXPECT_EQ(d.viewportClipRatios, (std::vector<int16_t>{1, 1, -1, -1}));
    EXPECT_EQ(d.viewportOrigins, (std::vector<uint16_t>{0}));
    for (const auto* indices :
         {&d.worldTransformGroupIndices, &d.viewProjTransformGroupIndices, &d.worldFirstVertices}) {
        EXPECT_EQ(*indices, (std::vector<int32_t>{0}));
    }
    EXPECT_EQ(d.worldSegmentedAddresses, (std::vector<uint32_t>{0}));
    EXPECT_EQ(d.worldAddresses, (std::vector<uint32_t>{0}));
    for (const UploadRange& range : d.uploadRanges) {
        EXPECT_EQ(range, (UploadRange{0, 0}));
    }
}

TEST(Workload, ResetClearsTheRestButKeepsEveryCapacity) {
    auto w = std::make_unique<Workload>();
    fillWorkload(*w);
    // Taken before the reset. Clearing a vector keeps its storage, whereas assigning a new one or
    // shrinking it could give that up and force the next frame to allocate again.
    const size_t positionCapacity = w->drawData.positions.capacity();
    const size_t workingCapacity = w->drawData.frameViewTransforms.capacity();
    w->reset();
    const Ulvo::DrawData& d = w->drawData;

    EXPECT_TRUE(d.positions.empty() && d.normalColors.empty() && d.worldIndices.empty());
    EXPECT_TRUE(d.frameViewTransforms.empty() && d.loadOperations.empty() && d.gpuTiles.empty());
    EXPECT_EQ(d.positions.capacity(), positionCapacity);
    EXPECT_EQ(d.frameViewTransforms.capacity(), workingCapacity);
    EXPECT_TRUE(w->warnings.empty() && w->s2dCommands.empty() && w->lights.empty());
    EXPECT_TRUE(w->transformIdMap.empty() && w->transformAddressMap.empty());
    EXPECT_EQ(w->id, 0u);
    // The count drops to 0 while the container keeps its three entries, so framebufferPairCount,
    // not size(), tells how many pairs are in use.
    EXPECT_EQ(w->framebufferPairCount, 0u);
    EXPECT_EQ(w->closedPairCount, 0u);
    EXPECT_EQ(w->drawCallCounter, 0u);
    EXPECT_EQ(w->refreshRate, 0u);
    EXPECT_EQ(w->handoffId, 0u);
    EXPECT_EQ(w->testedIndexCount, 0u);
    EXPECT_EQ(w->renderScale, 1.0f);
    // Pair 0 is ready for drawing; the others stay allocated for reuse.
    EXPECT_EQ(w->framebufferPairs.size(), 3u);
    // The fill left 5 draw calls here, so pair 0 has been reset in place rather than merely kept.
    EXPECT_EQ(w->framebufferPairs[0].drawCallCount, 0u);
    EXPECT_TRUE(w->framebufferPairs[0].fillRectOnly);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d.outputBuffers[i].usedBytes, 0u) << i;
    }

    // A fresh workload gets pair 0 too.
    auto fresh = std::make_unique<Workload>();
    // begin is called without a reset beforehand; it must set the id and create the first entry on
    // its own.
    fresh->begin(42);
    EXPECT_EQ(fresh->id, 42u);
    EXPECT_EQ(fresh->framebufferPairs.size(), 1u);
    EXPECT_EQ(fresh->currentFramebufferPairIndex(), 0u);
}

TEST(Workload, AnEmptyLastPairIsTakenAgainByTheNextImages) {
    auto w = std::make_unique<Workload>();
    w->reset();
    // The index is the count less one, held at 0 when there is no pair. It therefore reads 0 both
    // before and after the first pair is added, and only framebufferPairCount tells the two apart.
    EXPECT_EQ(w->currentFramebufferPairIndex(), 0u);  // no pair yet
    // The arguments are colour address, format, pixel size and width, then the depth address. The
    // result is true when a new pair was opened and false when the empty last one was taken again
    // with the new images.
    EXPECT_TRUE(w->addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(w->currentFramebufferPairIndex(), 0u);
    EXPECT_FALSE(w->addFramebufferPair(0x180000, 0, 3, 640, 0x280000));
    ASSERT_EQ(w->framebufferPairCount, 1u);
    // Refers into the container, which may move its entries when another pair is added, so the
    // steps after these checks index framebufferPairs afresh.
    const Ulvo::FramebufferPair& pair = w->framebufferPairs[0];
    EXPECT_EQ(pair.colorAddress, 0x180000u);
    EXPECT_EQ(pair.colorSiz, 3);
    EXPECT_EQ(pair.colorWidth, 640);
    EXPECT_EQ(pair.depthAddress, 0x280000u);

    // A draw call, or an operation alone, keeps the pair: the next images open a new one.
    w->framebufferPairs[0].addProjection(0, Ulvo::ProjectionType::Rectangle);
    w->framebufferPairs[0].addDrawCall(Ulvo::DrawCall{});
    EXPECT_TRUE(w->addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    // Pair 1 gets an operation but no draw call, so testing drawCallCount alone would wrongly
    // treat it as empty and overwrite it.
    w->framebufferPairs[1].startOperations.emplace_back();
    EXPECT_TRUE(w->addFramebufferPair(0x100000, 4, 1, 160, 0));
    EXPECT_EQ(w->framebufferPairCount, 3u);
    EXPECT_EQ(w->currentFramebufferPairIndex(), 2u);
    EXPECT_EQ(w->framebufferPairs[2].colorFormat, 4);

    // After a reset the old entries are reused, each reset before it gets its images.
    w->reset();
    EXPECT_TRUE(w->addFramebufferPair(0x300000, 0, 2, 320, 0x200000));
    EXPECT_TRUE(w->framebufferPairs[0].startOperations.empty());
    // This entry held one draw call before the reset; a stale count would make the pair look used.
    EXPECT_EQ(w->framebufferPairs[0].drawCallCount, 0u);
    EXPECT_GE(w->framebufferPairs.size(), 3u);
}

TEST(Workload, UploadRangesFollowTheArraysAndCommitSendsOnlyWhatIsNew) {
    auto w = std::make_unique<Workload>();
    w->reset();
    Ulvo::DrawData& d = w->drawData;
    d.positions.insert(d.positions.end(), {1, 2, 3, 4, 5, 6});
    d.normalColors.insert(d.normalColors.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    d.triangleColors.resize(12);
    d.loadOperations.resize(3);
    w->updateUploadRanges();
    // Ranges are {start, end} in array elements, not vertices: two positions are six floats, and
    // two packed colours are eight bytes.
    EXPECT_EQ(d.uploadRange(UploadArray::Positions), (UploadRange{0, 6}));
    EXPECT_EQ(d.uploadRange(UploadArray::NormalColors), (UploadRange{0, 8}));        // bytes
    EXPECT_EQ(d.uploadRange(UploadArray::ViewProjTransforms), (UploadRange{0, 1}));  // the default entry
    EXPECT_EQ(d.uploadRange(UploadArray::RspViewports), (UploadRange{0, 1}));
    EXPECT_EQ(d.uploadRange(UploadArray::LoadOperations), (UploadRange{0, 3}));
    EXPECT_EQ(d.uploadRange(UploadArray::TriangleColors), (UploadRange{0, 12}));
    EXPECT_EQ(d.uploadRange(UploadArray::FaceIndices), (UploadRange{0, 0}));

    // Commit moves each start up to its end, so {0, 6} becomes the empty {6, 6}. The next update
    // moves only the end, and {6, 9} covers just the three floats added since. Committing before
    // the data has been sent would drop it from later uploads.
    w->commitUploadRanges();
    EXPECT_EQ(d.uploadRange(UploadArray::Positions), (UploadRange{6, 6}));
    d.positions.insert(d.positions.end(), {7, 8, 9});
    w->updateUploadRanges();
    EXPECT_EQ(d.uploadRange(UploadArray::Positions), (UploadRange{6, 9}));
    EXPECT_EQ(d.uploadRange(UploadArray::NormalColors), (UploadRange{8, 8}));

    // Both ends return to 0 even though the arrays still hold data, so the next update would offer
    // their whole contents again.
    w->resetUploadRanges();
    for (const UploadRange& range : d.uploadRanges) {
        EXPECT_EQ(range, (UploadRange{0, 0}));
    }
}

TEST(Workload, ResetUploadRangesAAndBRestartTheirPassesOutputs) {
    auto w = std::make_unique<Workload>();
    for (auto& output : w->drawData.outputBuffers) {
        output.usedBytes = 48;
    }
    // The first call restarts outputs 0 and 2 and must leave 3 alone, since that one waits for the
    // second call. After both, outputs 0 to 5 are at 0.
    w->resetUploadRangesA();
    EXPECT_EQ(w->drawData.outputBuffers[0].usedBytes, 0u);
    EXPECT_EQ(w->drawData.outputBuffers[2].usedBytes, 0u);
    EXPECT_EQ(w->drawData.outputBuffers[3].usedBytes, 48u);
    w->resetUploadRangesB();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(w->drawData.outputBuffers[i].usedBytes, 0u) << i;
    }
    EXPECT_EQ(w->drawData.outputBuffers[6].usedBytes, 48u);  // tested face indices are not a pass output range
}

}  // namespace

}  // namespace workload_test
