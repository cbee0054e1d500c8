/*
 * Gathers the draw calls of one framebuffer pair into projections and keeps running facts about
 * them: depth use, dither counts and whether fill rectangles are all it holds. A projection has to
 * be added before its draw calls, since a call joins the last one. Resetting zeroes the counts but
 * keeps the projection storage, whose slots are cleaned when they are taken again. The blender
 * check then reads the stored calls back.
 */
#include "ulvo/framebuffer_pair.h"

#include <cassert>

#include "ulvo/reusable_storage.h"

namespace Ulvo {
namespace {

// Other mode low word.
constexpr uint32_t depthCompareBit = 1u << 4;
constexpr uint32_t depthUpdateBit = 1u << 5;
constexpr uint32_t forceBlendBit = 1u << 14;

// Other mode high word: cycle type in bits 20-21, RGB dither mode in bits 6-7.
enum CycleType : uint32_t {
    oneCycle = 0,
    twoCycle = 1,
    copyCycle = 2,
    fillCycle = 3
};

uint32_t cycleType(const DrawCall& call) {
    return (call.otherModeH >> 20) & 3u;
}
uint32_t rgbDitherMode(const DrawCall& call) {
    return (call.otherModeH >> 6) & 3u;
}

// The blender cycles a call uses: one in one-cycle mode, two in two-cycle mode, none in copy
// and fill mode, and one fewer without force blend.
uint32_t examinedBlenderCycles(const DrawCall& call) {
    uint32_t cycles = 0;
    if (cycleType(call) == oneCycle) {
        cycles = 1;
    } else if (cycleType(call) == twoCycle) {
        cycles = 2;
    }
    // Two-cycle mode without force blend leaves 1, so only cycle 0 is examined; one-cycle mode
    // without it leaves 0.
    if ((call.otherModeL & forceBlendBit) == 0 && cycles > 0) {
        cycles -= 1;
    }
    return cycles;
}

// Blender inputs A = G_BL_0, M = G_BL_CLR_BL, B = G_BL_A_MEM in the given cycle.
bool blendsBlendColorByMemoryAlpha(uint32_t otherModeL, uint32_t cycle) {
    // The fields of cycle 0 sit two bits above those of cycle 1: A is read from bits 26-27 for
    // cycle 0 and from 24-25 for cycle 1.
    const uint32_t shift = cycle == 0 ? 2u : 0u;
    const uint32_t a = (otherModeL >> (24 + shift)) & 3u;
    const uint32_t m = (otherModeL >> (20 + shift)) & 3u;
    const uint32_t b = (otherModeL >> (16 + shift)) & 3u;
    return a == 3 && m == 2 && b == 1;
}

}  // namespace

std::string_view framebufferPairEndReasonText(FramebufferPairEndReason reason) {
    switch (reason) {
        case FramebufferPairEndReason::ColorSampled:
            return "The next framebuffer pair samples from this color image.";
        case FramebufferPairEndReason::DepthSampled:
            return "The next framebuffer pair samples from this depth image.";
        case FramebufferPairEndReason::ColorChanged:
            return "The color image was changed.";
        case FramebufferPairEndReason::DepthChanged:
            return "The depth image was changed.";
        case FramebufferPairEndReason::AllProcessed:
            return "All display lists were processed.";
        case FramebufferPairEndReason::None:
            break;
    }
    return "No valid reason provided.";
}

// Looks at the newest projection only, because draw calls can be appended to no other; an earlier
// match does not count.
bool FramebufferPair::isLastProjection(uint32_t index, ProjectionType type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection& last = projections[projectionCount - 1];
    return last.transformIndex == index && last.type == type;
}

uint32_t FramebufferPair::addProjection(uint32_t index, ProjectionType type) {
    projectionCount += 1;
    growToHold(projections, projectionCount);
    Projection& added = projections[projectionCount - 1];
    // The slot may still hold a projection from before the pair's reset, which only zeroed the
    // count.
    added.reset();
    added.transformIndex = index;
    added.type = type;
    return projectionCount - 1;
}

void FramebufferPair::addDrawCall(const DrawCall& call) {
    // With no projection the index below would wrap around.
    assert(projectionCount > 0);
    Projection& last = projections[projectionCount - 1];
    last.addDrawCall(call);
    depthRead = depthRead || (call.otherModeL & depthCompareBit) != 0;
    depthWrite = depthWrite || (call.otherModeL & depthUpdateBit) != 0;
    // Starts true in reset and stays false once a single call is no fill rectangle, so a pair
    // without calls reads as true.
    fillRectOnly = fillRectOnly && last.type == ProjectionType::Rectangle && cycleType(call) == fillCycle;
    drawCallCount += 1;
    ditherCounts[rgbDitherMode(call)] += 1;
}

bool FramebufferPair::isEmpty() const {
    // Projections without draw calls do not count, but pending operations alone keep a pair from
    // being empty.
    return drawCallCount == 0 && startOperations.empty() && endOperations.empty();
}

void FramebufferPair::reset() {
    // Clears the low eight flag bits and keeps the higher ones.
    flags &= ~0xFFu;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    drawCallCount = 0;
    endReason = FramebufferPairEndReason::None;
    depthRead = false;
    depthWrite = false;
    needsSync = false;
    fillRectOnly = true;
    ditherCounts = {};
    reservedRect.reset();
    colorDrawArea.reset();
    depthDrawArea.reset();
    ramAddresses.clear();
    startOperations.clear();
    endOperations.clear();
}

// Returns false only when the pair's sole draw call is a rectangle with the pattern in an examined
// cycle.
bool FramebufferPair::checkBlenderPattern() const {
    if (drawCallCount != 1) {
        return true;
    }
    for (uint32_t i = 0; i < projectionCount; ++i) {
        const Projection& projection = projections[i];
        if (projection.drawCallCount == 0 || projection.type != ProjectionType::Rectangle) {
            continue;
        }
        // The pair holds one call in total, so the first is the only one here.
        const DrawCall& call = projection.drawCalls[0];
        const uint32_t cycles = examinedBlenderCycles(call);
        for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
            if (blendsBlendColorByMemoryAlpha(call.otherModeL, cycle)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace Ulvo
