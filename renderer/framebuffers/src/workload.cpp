/*
 * Holds the data gathered for one workload and prepares it for reuse. begin() empties everything
 * and seeds the draw arrays with default entries, after which addFramebufferPair() opens pairs as
 * the targets change. Uploads are tracked by a start and end per array: updateUploadRanges() moves
 * the ends to the current lengths, and commitUploadRanges() marks that stretch as done. Counts
 * rather than destruction decide which framebuffer pairs are live, so old pairs stay in storage
 * until they are reset.
 */
#include "ulvo/workload.h"

#include "ulvo/reusable_storage.h"

namespace Ulvo {
namespace {

// The fold expression calls clear() on each argument in turn, and std::vector keeps its capacity
// across that call, which saves allocations when a workload is refilled.
template <typename... Arrays>
void clearArrays(Arrays&... arrays) {
    (arrays.clear(), ...);
}

// The viewport every vertex refers to before the display list sets one.
constexpr RSPViewport defaultViewport{{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
constexpr int16_t defaultClipRatios[4] = {1, 1, -1, -1};

}  // namespace

// Position in this list is the only link between an array and its entry in uploadRanges, so the
// order must follow UploadArray. A list that is too short still compiles and leaves zero lengths
// at the end.
std::array<uint64_t, static_cast<size_t>(UploadArray::Count)> DrawData::uploadArrayLengths() const {
    return {positions.size(),          velocities.size(),      texcoords.size(),         texcoordVelocities.size(),
            normalColors.size(),       viewProjIndices.size(), worldIndices.size(),      fogIndices.size(),
            lightIndices.size(),       lightCounts.size(),     lookAtIndices.size(),     faceIndices.size(),
            modifyPositions.size(),    rdpParams.size(),       callMaterials.size(),     renderParams.size(),
            viewProjTransforms.size(), worldTransforms.size(), rdpTiles.size(),          gpuTiles.size(),
            callTiles.size(),          rspViewports.size(),    rspFogs.size(),           rspLights.size(),
            rspLookAts.size(),         loadOperations.size(),  trianglePositions.size(), triangleTexcoords.size(),
            triangleColors.size()};
}

void Workload::reset() {
    renderScale = 1.0f;
    id = 0;
    framebufferPairCount = 0;
    closedPairCount = 0;
    drawCallCounter = 0;
    refreshRate = 0;
    handoffId = 0;
    testedIndexCount = 0;
    clearArrays(warnings, s2dCommands, lights);
    changePool.reset();
    ramCopies.clear();
    clearArrays(transformIdMap, transformAddressMap);
    // Pair 0 exists even while the count is 0, because currentFramebufferPairIndex() answers 0 in
    // that state.
    growToHold(framebufferPairs, 1);
    framebufferPairs[0].reset();
    resetDrawData();
    resetUploadRanges();
    resetUploadRangesA();
    resetUploadRangesB();
}

// The id is set last because reset() zeroes it.
void Workload::begin(uint64_t newId) {
    reset();
    id = newId;
}

void Workload::resetDrawData() {
    DrawData& d = drawData;
    clearArrays(d.positions, d.velocities, d.texcoords, d.texcoordVelocities, d.normalColors, d.viewProjIndices,
                d.worldIndices, d.fogIndices, d.lightIndices, d.lightCounts, d.lookAtIndices, d.faceIndices,
                d.modifyPositions, d.transformedPositions, d.screenPositions, d.rdpParams, d.callMaterials,
                d.renderParams, d.viewTransforms, d.projTransforms, d.viewProjTransforms, d.frameViewTransforms,
                d.frameProjTransforms, d.frameViewProjTransforms, d.prevFrameViewTransforms, d.prevFrameProjTransforms,
                d.prevFrameViewProjTransforms, d.worldTransforms, d.frameWorldTransforms, d.prevFrameWorldTransforms,
                d.frameInvTWorldTransforms, d.rdpTiles, d.frameRdpTiles, d.gpuTiles, d.callTiles, d.rspViewports,
                d.viewportClipRatios, d.viewportOrigins, d.rspFogs, d.rspLights, d.rspLookAts, d.frameLookAts,
                d.loadOperations, d.trianglePositions, d.triangleTexcoords, d.triangleColors, d.transformGroups,
                d.worldTransformGroupIndices, d.viewProjTransformGroupIndices, d.worldSegmentedAddresses,
                d.worldAddresses, d.worldFirstVertices);

    // Index 0 of every transform array: the identity with the default group and viewport, which
    // vertices pushed before any matrix command refer to.
    d.viewportClipRatios.insert(d.viewportClipRatios.end(), std::begin(defaultClipRatios), std::end(defaultClipRatios));
    d.rspViewports.push_back(defaultViewport);
    d.viewTransforms.push_back(identityMatrix4());
    d.projTransforms.push_back(identityMatrix4());
    d.viewProjTransforms.push_back(identityMatrix4());
    d.worldTransforms.push_back(identityMatrix4());
    // The two group index entries below hold 0 to refer to this group.
    d.transformGroups.push_back(TransformGroup{});
    d.worldTransformGroupIndices.push_back(0);
    d.viewProjTransformGroupIndices.push_back(0);
    d.worldSegmentedAddresses.push_back(0);
    d.worldAddresses.push_back(0);
    d.worldFirstVertices.push_back(0);
    d.viewportOrigins.push_back(0);
}

void Workload::resetUploadRanges() {
    drawData.uploadRanges.fill(UploadRange{});
}

// Reuses the last pair if it is still empty, so repeated target changes without draws leave no
// empty pairs behind. With two pairs and the second empty, the count stays 2 and the result is
// false; otherwise a third is added and the result is true.
bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSiz, uint16_t colorWidth,
                                  uint32_t depthAddress) {
    bool appended = false;
    uint32_t index = 0;
    if (framebufferPairCount > 0 && framebufferPairs[framebufferPairCount - 1].isEmpty()) {
        index = framebufferPairCount - 1;
    } else {
        index = framebufferPairCount;
        framebufferPairCount += 1;
        growToHold(framebufferPairs, framebufferPairCount);
        appended = true;
    }
    FramebufferPair& pair = framebufferPairs[index];
    // The slot may still hold the contents of an earlier workload, since reset() clears only pair
    // 0.
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFormat = colorFormat;
    pair.colorSiz = colorSiz;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
    return appended;
}

uint32_t Workload::currentFramebufferPairIndex() const {
    return framebufferPairCount > 0 ? framebufferPairCount - 1 : 0;
}

// Only the end moves. If 100 positions are committed and 40 more arrive, the range becomes 100 to
// 140, which is just the new part.
void Workload::updateUploadRanges() {
    const auto lengths = drawData.uploadArrayLengths();
    for (size_t i = 0; i < lengths.size(); ++i) {
        drawData.uploadRanges[i].end = lengths[i];
    }
}

// Run this only after the pending ranges have been used, because it makes each of them empty.
void Workload::commitUploadRanges() {
    for (UploadRange& range : drawData.uploadRanges) {
        range.start = range.end;
    }
}

// Rewinds the fill level only; the buffers themselves are left in place for the next use.
void Workload::resetUploadRangesA() {
    using O = OutputBufferIndex;
    for (O index : {O::ProcessedPositions, O::ProcessedTexcoords, O::ProcessedColors}) {
        drawData.outputBuffer(index).usedBytes = 0;
    }
}

void Workload::resetUploadRangesB() {
    using O = OutputBufferIndex;
    for (O index : {O::WorldPositions, O::WorldNormals, O::WorldVelocities}) {
        drawData.outputBuffer(index).usedBytes = 0;
    }
}

}  // namespace Ulvo
