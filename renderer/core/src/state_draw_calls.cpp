// The State's draw-call bookkeeping: closing draw calls into the current framebuffer pair,
// closing framebuffer pairs, and the groups of draw calls the framebuffer fast path serves.
#include <algorithm>

#include "ulvo/framebuffer_passes.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

// Geometry-mode bit that, with a microcode that has positional lights, selects point lighting.
constexpr uint32_t pointLightingBit = 0x00400000;

// Vertex-test state byte of a call: the test starts with it, or ends with it.
constexpr uint8_t vertexTestStarts = 1;
constexpr uint8_t vertexTestEnds = 2;

constexpr uint8_t depthImageSiz = 2;

// A pixel count from a rectangle edge: never below 0, never above the image's width.
uint32_t clampedWidth(int32_t edge, uint32_t imageWidth) {
    return static_cast<uint32_t>(std::clamp<int64_t>(edge, 0, imageWidth));
}

// The width a pair drew into: the whole rows of the image, or, when it drew into fewer than two
// rows, only up to the area's right edge.
uint32_t drawnWidth(const FixedRect& area, uint32_t rows, uint32_t imageWidth) {
    return rows < 2 ? clampedWidth(area.right(true), imageWidth) : imageWidth;
}

std::array<int32_t, 4> ditherCountsOf(const FramebufferPair& pair) {
    std::array<int32_t, 4> counts{};
    std::copy(pair.ditherCounts.begin(), pair.ditherCounts.end(), counts.begin());
    return counts;
}

}  // namespace

Workload& State::currentWorkload() {
    return shared.workloadQueue->workload(shared.workloadQueue->writeCursor());
}

bool State::flushIfChanged() {
    if (!changedAttributes.any()) {
        return false;
    }
    flush();
    return true;
}

void State::flush() {
    if (drawSnapshot.triangleCount == 0) {
        return;
    }
    Workload& workload = currentWorkload();
    const uint32_t pairIndex = workload.currentFramebufferPairIndex();
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];

    drawSnapshot.cullBothMask = rsp->cullBothMask;
    drawSnapshot.smoothShadingMask = rsp->shadingSmoothMask;
    drawSnapshot.noNearClipping = rsp->noNearClipping ? 1 : 0;
    drawSnapshot.attributesChanged = changedAttributes.value;
    drawSnapshot.id = static_cast<int32_t>(workload.drawCallCounter);
    workload.drawCallCounter += 1;
    pair.addDrawCall(drawSnapshot);

    Projection& projection = pair.projections[pair.projectionCount - 1];
    if (fastPathGroup.sourceHash != 0) {
        if (fastPathGroup.callCount == 0) {
            fastPathGroup.pairIndex = static_cast<int32_t>(workload.framebufferPairCount) - 1;
            fastPathGroup.projectionIndex = static_cast<int32_t>(pair.projectionCount) - 1;
            fastPathGroup.callIndex = static_cast<int32_t>(projection.drawCallCount) - 1;
        }
        fastPathGroup.callCount += 1;
    }
    if (lightsActive) {
        accumulateLights(projection);
    }
    countTestedIndices(workload);

    drawSnapshot.triangleCount = 0;
    drawSnapshot.minWorldIndex = 0xFFFF;
    drawSnapshot.maxWorldIndex = 0;
    drawSnapshot.rectDsdx = 0;
    drawSnapshot.rectDtdy = 0;
    drawSnapshot.loadIndex = 0;
    drawSnapshot.loadCount = 0;
}

void State::accumulateLights(Projection& projection) {
    const uint32_t geometryMode = rsp->geometryModeStack[rsp->geometryModeStackSize - 1];
    const bool positional = rsp->pointLighting && (geometryMode & pointLightingBit) != 0;
    // The ambient light follows the directional ones, so a light count can name at most the
    // last slot but one; a larger count from a malformed list reads no further than the table.
    const int32_t directional = std::clamp<int32_t>(rsp->lightCount, 0, RSP::lightSlots - 1);
    for (int32_t i = 0; i < directional; ++i) {
        projection.directionalLights.addIfNotPoint(rsp->lights[i], positional);
    }
    projection.ambientLight.add(rsp->lights[directional]);
}

void State::countTestedIndices(Workload& workload) {
    if (drawSnapshot.vertexTestState == vertexTestStarts) {
        indexCountingActive = true;
    } else if (drawSnapshot.vertexTestState == vertexTestEnds) {
        indexCountingActive = false;
    } else if (indexCountingActive) {
        workload.testedIndexCount += drawSnapshot.triangleCount * 3;
    }
}

void State::endFramebufferPair(FramebufferPairEndReason reason) {
    Workload& workload = currentWorkload();
    if (workload.closedPairCount >= workload.framebufferPairCount) {
        return;
    }
    const uint32_t pairIndex = workload.currentFramebufferPairIndex();
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    pair.endReason = reason;
    moveInstructions(pair);

    // The hazards describe this closing only: a reused pair record must not keep those of an
    // earlier workload when it draws nothing, or nothing into depth.
    pair.colorHazard = false;
    pair.depthHazard = false;
    if (!pair.colorDrawArea.isEmpty()) {
        const uint32_t rows = static_cast<uint32_t>(std::max(0, pair.colorDrawArea.bottom(true)));
        const uint32_t width = drawnWidth(pair.colorDrawArea, rows, pair.colorWidth);
        Framebuffer& color = framebufferManager->get(pair.colorAddress, pair.colorSiz, pair.colorWidth, rows);
        pair.colorHazard = takeHazard(color);
        color.addDitherCounts(ditherCountsOf(pair));

        Framebuffer* depth = nullptr;
        uint32_t depthWidth = 0;
        if (pair.depthRead || pair.depthWrite) {
            if (!pair.depthDrawArea.isNull()) {
                depthWidth = drawnWidth(pair.depthDrawArea, rows, pair.colorWidth);
            }
            depth = &framebufferManager->get(pair.depthAddress, depthImageSiz, pair.colorWidth, rows);
            depth->usedAsDepth = true;
            pair.depthHazard = takeHazard(*depth);
            // A pair of fill rectangles into this pair's depth image clears the depth buffer.
            if (pairIndex > 0) {
                FramebufferPair& previous = workload.framebufferPairs[pairIndex - 1];
                if (previous.fillRectOnly && previous.colorAddress == pair.depthAddress &&
                    previous.colorSiz == depthImageSiz) {
                    previous.flags |= FramebufferPair::depthClearFlag;
                }
            }
        }
        pair.needsSync = pair.colorHazard || pair.depthHazard;

        const uint64_t stamp = framebufferManager->nextModificationTimestamp();
        recordFramebufferDraw(color, pair.colorAddress, width, pair.colorFormat, stamp);
        if (pair.depthWrite && depthWidth != 0) {
            recordFramebufferDraw(*depth, pair.depthAddress, depthWidth, framebufferDepthFormat, stamp);
        }
        if (pair.needsSync) {
            framebufferManager->clearTmemRegionUse();
        }
    }

    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCounter;
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    workload.closedPairCount += 1;
}

bool State::takeHazard(Framebuffer& framebuffer) {
    const bool hazard = framebuffer.widthChanged || framebuffer.sizChanged || framebuffer.changeFlag;
    framebuffer.clearChangeFlags();
    return hazard;
}

void State::recordFramebufferDraw(Framebuffer& framebuffer, uint32_t address, uint32_t width, uint8_t fmt,
                                  uint64_t stamp) {
    const uint32_t bytes = framebuffer.height * framebuffer.imageRowBytes(width);
    framebuffer.ramSize = std::max(framebuffer.ramSize, bytes);
    // The drawn bytes are the GPU's now: CPU changes counted before no longer apply to them.
    framebuffer.changedBytes = framebuffer.changedBytes > bytes ? framebuffer.changedBytes - bytes : 0;
    framebuffer.modifiedTimestamp = stamp;
    framebuffer.fmt = fmt;
    framebufferManager->markOverlapping(framebuffer, address, address + bytes);
}

void State::moveInstructions(FramebufferPair& pair) {
    pair.startOperations.insert(pair.startOperations.end(), pendingOperations.begin(), pendingOperations.end());
    pair.ramAddresses.insert(pair.ramAddresses.end(), pendingRamAddresses.begin(), pendingRamAddresses.end());
    pendingOperations.clear();
    pendingRamAddresses.clear();
}

void State::setFastPathSource(uint64_t sourceHash) {
    if (sourceHash == fastPathGroup.sourceHash) {
        return;
    }
    flush();
    fastPathGroup.callCount = 0;
    fastPathGroup.sourceHash = sourceHash;
}

void State::endFastPathGroup() {
    if (fastPathGroup.sourceHash == 0) {
        return;
    }
    flush();
    if (fastPathGroup.callCount != 0) {
        currentWorkload().s2dCommands.push_back(fastPathGroup);
    }
    fastPathGroup.sourceHash = 0;
}

}  // namespace Ulvo
