// The signal processor's triangles: the indices go into the workload, the draw call and its
// projection are kept current, and a triangle that faces grows the framebuffer pair's drawn
// areas by its screen bounds. Also the extended vertex depth test and the branch commands on a
// vertex's depth or w.
#include <algorithm>
#include <climits>
#include <cmath>

#include "ulvo/rsp.h"
#include "ulvo/state.h"

namespace Ulvo {
namespace {

constexpr uint32_t depthUpdateBit = 0x20;  // other mode, low word
constexpr uint8_t vertexTestStarts = 1;
constexpr uint8_t vertexTestEnds = 2;
constexpr uint32_t commandBytes = 8;

// Screen positions are x, y, z and a spare float per vertex.
float2 screenXY(const DrawData& d, uint32_t index) {
    return {d.screenPositions[4 * index], d.screenPositions[4 * index + 1]};
}

// Nearest integer, halves away from zero, through the bound conversion.
int32_t nearestBound(float value) {
    return truncateToInt32(std::round(value));
}

// Whether the vertex lies on or behind the eye's plane (clip w not above 0): its screen
// position is the mirror image of where its edges run, or not finite.
bool behindTheEye(const DrawData& d, uint32_t index) {
    const size_t w = 4 * size_t{index} + 3;
    return w < d.transformedPositions.size() && !(d.transformedPositions[w] > 0.0f);
}

// The bounds of the three screen positions in quarter pixels. A triangle reaching behind the eye
// is cut at the near plane where it is drawn, and the cut can cover any part of the screen: its
// bounds are the whole plane, left to the clip rectangle and the scissor.
FixedRect triangleBounds(const DrawData& d, const std::array<uint32_t, 3>& indices) {
    if (std::any_of(indices.begin(), indices.end(), [&](uint32_t index) {
            return behindTheEye(d, index);
        })) {
        return FixedRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    }
    FixedRect bounds;
    for (uint32_t index : indices) {
        const float2 p = screenXY(d, index);
        bounds.coverPosition(p.x, p.y);
    }
    return bounds;
}

// The screen rectangle the clip ratios allow around the viewport.
FixedRect clipRectangle(const RSPViewport& v, const std::array<int16_t, 4>& r) {
    const int32_t a = nearestBound((v.translate.x - r[0] * v.scale.x) * 4.0f);
    const int32_t b = nearestBound((v.translate.y - r[1] * v.scale.y) * 4.0f);
    const int32_t c = nearestBound((v.translate.x - r[2] * v.scale.x) * 4.0f);
    const int32_t d = nearestBound((v.translate.y - r[3] * v.scale.y) * 4.0f);
    return FixedRect(std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d));
}

}  // namespace

void RSP::drawIndexedTri(uint8_t s0, uint8_t s1, uint8_t s2) {
    addTriangle(s0, s1, s2, false);
}

void RSP::addTriangle(uint32_t s0, uint32_t s1, uint32_t s2, bool raw) {
    const uint32_t g = geometryMode();
    if ((g & cullBothMask) == cullBothMask) {
        return;
    }
    std::array<uint32_t, 3> indices{s0, s1, s2};
    if ((g & cullBothMask) == cullFrontMask) {
        std::swap(indices[0], indices[2]);
    }
    if (!raw) {
        for (uint32_t& slot : indices) {
            slot &= vertexSlots - 1;
            usedVertices[slot >> 6] |= uint64_t{1} << (slot & 63);
            slot = vertexIndices[slot];
        }
    }
    // An index past the workload's vertices (a raw index from a malformed list, or a slot that
    // was never loaded in this workload) would read and draw outside the vertex arrays.
    const size_t vertexCount = state->currentWorkload().drawData.worldIndices.size();
    if (std::any_of(indices.begin(), indices.end(), [&](uint32_t i) {
            return i >= vertexCount;
        })) {
        return;
    }

    keepDrawCallCurrent();
    Workload& workload = state->currentWorkload();
    appendTriangleIndices(workload, indices);
    if (faces(workload, indices, g)) {
        growDrawnAreas(workload, indices);
    }
    state->drawSnapshot.triangleCount += 1;
}

void RSP::keepDrawCallCurrent() {
    state->rdp->checkFramebufferPair();
    Workload& workload = state->currentWorkload();
    const FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    const ProjectionType type = projectionType();
    if (!pair.isLastProjection(projectionIndex, type)) {
        state->flush();
        addProjectionTransforms(type);
    }
    DrawCall& snapshot = state->drawSnapshot;
    if (snapshot.textureOn != textureOn || snapshot.textureTile != textureTile ||
        snapshot.textureLevels != textureLevels) {
        snapshot.textureOn = textureOn;
        snapshot.textureTile = textureTile;
        snapshot.textureLevels = textureLevels;
        markAttributeChanged(DrawAttribute::Texture);
    }
    if (state->flushIfChanged()) {
        state->updateDrawSnapshot();
    }
}

void RSP::appendTriangleIndices(Workload& workload, const std::array<uint32_t, 3>& indices) {
    DrawData& d = workload.drawData;
    DrawCall& snapshot = state->drawSnapshot;
    for (uint32_t index : indices) {
        state->rdp->updateTexcoordBounds(d.texcoords[2 * index], d.texcoords[2 * index + 1]);
        d.faceIndices.push_back(index);
        snapshot.minWorldIndex = std::min(snapshot.minWorldIndex, d.worldIndices[index]);
        snapshot.maxWorldIndex = std::max(snapshot.maxWorldIndex, d.worldIndices[index]);
    }
}

bool RSP::faces(const Workload& workload, const std::array<uint32_t, 3>& indices, uint32_t geometryMode) const {
    if ((geometryMode & cullBothMask) == 0) {
        return true;
    }
    const DrawData& d = workload.drawData;
    const float2 p0 = screenXY(d, indices[0]);
    const float2 p1 = screenXY(d, indices[1]);
    const float2 p2 = screenXY(d, indices[2]);
    const float ax = p1.x - p0.x, ay = p1.y - p0.y;
    const float bx = p2.x - p0.x, by = p2.y - p0.y;
    // A NaN cross product fails the comparison: the triangle does not face.
    return ay * bx - ax * by >= 0.0f;
}

void RSP::growDrawnAreas(Workload& workload, const std::array<uint32_t, 3>& indices) {
    const RDP& rdp = *state->rdp;
    const FixedRect& scissor = rdp.scissorRect[rdp.stackDepths.scissor - 1];
    if (scissor.isNull()) {
        return;
    }
    FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    pair.reservedRect.merge(scissor);
    const FixedRect bounds = triangleBounds(workload.drawData, indices);
    const FixedRect clip = clipRectangle(viewportStack[viewportStackSize - 1], clipRatios);
    const FixedRect drawn = clip.intersection(scissor.intersection(bounds));
    if (drawn.isNull()) {
        return;
    }
    pair.colorDrawArea.merge(drawn);
    if ((rdp.otherMode.low & depthUpdateBit) != 0) {
        pair.depthDrawArea.merge(drawn);
    }
}

void RSP::vertexTestZ(uint8_t slot) {
    vertexTestState = vertexTestStarts;
    vertexTestIndex = vertexIndices[slot];
    markAttributeChanged(DrawAttribute::Extended);
    addTriangle(slot, slot, slot, false);
    vertexTestState = 0;
    markAttributeChanged(DrawAttribute::Extended);
}

void RSP::endVertexTestZ() {
    vertexTestState = vertexTestEnds;
    markAttributeChanged(DrawAttribute::Extended);
    addTriangle(vertexTestIndex, vertexTestIndex, vertexTestIndex, true);
    vertexTestState = 0;
    markAttributeChanged(DrawAttribute::Extended);
}

bool RSP::branchForced() const {
    const EnhancementConfiguration* config = state->shared.enhancementConfig;
    return forceBranch || (config != nullptr && config->forceBranch);
}

bool RSP::slotHasVertex(uint32_t slot) const {
    // The branch commands carry up to 11 bits of slot; only the 256 slots exist.
    return slot < vertexSlots && vertexIndices[slot] < state->currentWorkload().drawData.worldIndices.size();
}

void RSP::branchZ(uint32_t target, uint32_t slot, uint32_t depth, const uint8_t** command) {
    if (!branchForced()) {
        if (!slotHasVertex(slot)) {
            return;
        }
        const float z = state->currentWorkload().drawData.screenPositions[4 * vertexIndices[slot] + 2];
        if (static_cast<float>(depth) / 65536.0f <= z * 1024.0f) {
            return;
        }
    }
    branchTo(target, command);
}

void RSP::branchW(uint32_t target, uint32_t slot, uint32_t w, const uint8_t** command) {
    if (!branchForced()) {
        if (!slotHasVertex(slot)) {
            return;
        }
        const float vertexW = state->currentWorkload().drawData.transformedPositions[4 * vertexIndices[slot] + 3];
        if (static_cast<float>(w) <= vertexW) {
            return;
        }
    }
    branchTo(target, command);
}

void RSP::branchTo(uint32_t target, const uint8_t** command) {
    const uint8_t* destination = state->rdramPointer(fromSegmentedMasked(target), commandBytes);
    if (destination != nullptr) {
        *command = destination - commandBytes;
    }
}

void RSP::setForceBranch(bool flag) {
    forceBranch = flag;
}

}  // namespace Ulvo
