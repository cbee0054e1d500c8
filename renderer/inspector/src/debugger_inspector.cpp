/*
 * Holds the state side of the debugger: per-frame statistics, the highlight colour of each draw
 * call, the free camera's starting values and the jump from a warning to the draw call it
 * concerns. updateFrame walks the workload's pairs, projections and calls, counting them and
 * rewriting their colours, so hover highlights must be written after it to show. revealWarning
 * only records a selection and raises revealSelection; the code that draws the call tree acts on
 * it. Indices from the workload are checked against its lists before most lookups, since a
 * workload may lack a record.
 */
#include "ulvo/debugger_inspector.h"

#include <algorithm>

#include "ulvo/color_conversions.h"
#include "ulvo/debugger_state.h"
#include "ulvo/draw_call_pick.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/vector_functions.h"

namespace Ulvo {
namespace {

// Doubles as the answer for a missing record, so a group whose own id is 0 is treated as no group
// too.
constexpr int32_t noGroup = 0;
constexpr int32_t ungroupedId = -1;  // group id 0xFFFFFFFF

uint32_t packColor(float red, float green, float blue, float alpha) {
    return float4ToRGBA32({red, green, blue, alpha});
}

// The id of the transform group of the call's smallest model-matrix index; 0 when the workload
// records no group for it.
int32_t callGroupId(const DrawData& data, const DrawCall& call) {
    // Two lookups in a row, from matrix index to group index to group, each with its own range
    // check; a negative group index counts as no group.
    if (call.minWorldIndex >= data.worldTransformGroupIndices.size()) {
        return noGroup;
    }
    const int32_t group = data.worldTransformGroupIndices[call.minWorldIndex];
    if (group < 0 || static_cast<size_t>(group) >= data.transformGroups.size()) {
        return noGroup;
    }
    return data.transformGroups[static_cast<size_t>(group)].id;
}

// The last pair counts even when it does not ask for a synchronization itself.
bool pairNeedsRamSynchronization(const FramebufferPair& pair, bool last) {
    return pair.needsSync || last;
}

}  // namespace

uint32_t hoverHighlightColor() {
    return packColor(1.0f, 0.0f, 1.0f, 0.5f);
}

// Grey: the call has no tiles. Green: all of its tiles have a native sampler. Blue: some do. Red:
// none does.
uint32_t nativeSamplerHighlightColor(const Workload& workload, const DrawCall& call) {
    const std::vector<RDPTile>& tiles = workload.drawData.rdpTiles;
    // Both ends are clamped to the list, in 64 bits so that the sum cannot wrap. With 10 tiles, a
    // tileIndex of 8 and a tileCount of 4, the range is 8 to 10 and two tiles are judged.
    const uint64_t first = std::min<uint64_t>(call.tileIndex, tiles.size());
    const uint64_t end = std::min<uint64_t>(first + call.tileCount, tiles.size());
    if (first == end) {
        return packColor(0.25f, 0.25f, 0.25f, 0.5f);
    }
    const uint64_t native = std::count_if(tiles.begin() + static_cast<ptrdiff_t>(first),
                                          tiles.begin() + static_cast<ptrdiff_t>(end), [](const RDPTile& tile) {
                                              return tile.nativeSampler != 0;
                                          });
    if (native == end - first) {
        return packColor(0.25f, 0.75f, 0.25f, 0.5f);
    }
    if (native > 0) {
        return packColor(0.25f, 0.25f, 0.75f, 0.5f);
    }
    return packColor(0.75f, 0.25f, 0.25f, 0.5f);
}

// Grey means no group. Ungrouped calls get blues and greens seeded by their matrix index, grouped
// calls get reds seeded by the group id, so calls of one group share a colour.
uint32_t transformGroupHighlightColor(const Workload& workload, const DrawCall& call) {
    const int32_t groupId = callGroupId(workload.drawData, call);
    if (groupId == noGroup) {
        return packColor(0.25f, 0.25f, 0.25f, 0.5f);
    }
    // The seed keeps a call's colour from frame to frame.
    uint32_t seed = groupId == ungroupedId ? uint32_t{call.minWorldIndex} : static_cast<uint32_t>(groupId);
    // Drawn in separate statements because the evaluation order of function arguments is
    // unspecified; the two draws could otherwise swap.
    const float r1 = nextRandomFloat(seed);
    const float r2 = nextRandomFloat(seed);
    if (groupId == ungroupedId) {
        return packColor(0.0f, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f);
    }
    return packColor(0.25f + 0.75f * r2, 0.25f * r1, 0.0f, 0.5f);
}

// Colours the calls from callIndex on: index 5 with count 3 colours calls 5, 6 and 7. A negative
// index or an empty count marks nothing, and it must be rejected before the casts to unsigned
// below.
void highlightS2DCommandCalls(Workload& workload, const FastPathGroup& command) {
    if (command.pairIndex < 0 || command.projectionIndex < 0 || command.callIndex < 0 || command.callCount <= 0) {
        return;
    }
    // Counted in 64 bits, as callIndex + callCount may exceed the 32-bit range.
    for (int64_t k = command.callIndex; k < int64_t{command.callIndex} + command.callCount; k++) {
        const DrawCallIndices indices{static_cast<uint32_t>(command.pairIndex),
                                      static_cast<uint32_t>(command.projectionIndex), static_cast<uint32_t>(k)};
        // The lookup returns a pointer to const, but the workload is mutable here, so writing
        // through the cast is allowed. Calls it does not find are skipped.
        if (DrawCall* call = const_cast<DrawCall*>(findDrawCall(workload, indices))) {
            call->highlightColor = hoverHighlightColor();
        }
    }
}

DebuggerInspector::DebuggerInspector(DebuggerState& state, FileDialog* fileDialog)
    : paused(state.paused),
      viewFramebuffer(state.selectedPair),
      interpolationWeight(state.interpolationWeight),
      freeCamera(state.camera),
      fileDialog_(fileDialog) {
    // Replaces whatever the state held with the starting values: running, no framebuffer viewed
    // (-1), full interpolation weight and a default camera.
    paused = false;
    viewFramebuffer = -1;
    interpolationWeight = 1.0f;
    freeCamera = DebuggerCamera{};
}

// Switches the camera on first, so it is enabled even when an index is out of range; the matrices
// then keep their earlier values. The inverse view, the planes and the field of view derive from
// the two matrices copied just before them and must be recomputed whenever those change.
void DebuggerInspector::initCameraFromProjection(const Workload& workload, uint32_t pairIndex,
                                                 uint32_t projectionIndex) {
    freeCamera.enabled = true;
    freeCamera.reserved = 0;
    if (pairIndex >= pairsInUse(workload)) {
        return;
    }
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    if (projectionIndex >= projectionsInUse(pair)) {
        return;
    }
    const uint32_t transform = pair.projections[projectionIndex].transformIndex;
    const DrawData& data = workload.drawData;
    if (transform >= data.viewTransforms.size() || transform >= data.projTransforms.size()) {
        return;
    }
    freeCamera.view = data.viewTransforms[transform];
    freeCamera.projection = data.projTransforms[transform];
    freeCamera.inverseView = inverse(freeCamera.view);
    freeCamera.nearPlane = projectionNearPlane(freeCamera.projection);
    freeCamera.farPlane = projectionFarPlane(freeCamera.projection);
    freeCamera.fieldOfView = projectionFov(freeCamera.projection);
}

void DebuggerInspector::highlightCall(Workload& workload, const DrawCallIndices& indices) const {
    if (DrawCall* call = const_cast<DrawCall*>(findDrawCall(workload, indices))) {
        call->highlightColor = hoverHighlightColor();
    }
}

FrameStatistics DebuggerInspector::updateFrame(Workload& workload) {
    FrameStatistics statistics;
    statistics.framebufferPairs = pairsInUse(workload);
    for (uint32_t p = 0; p < statistics.framebufferPairs; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        // -1 matches no pair, so viewedImageAddress then keeps its last value.
        if (static_cast<int64_t>(p) == viewFramebuffer) {
            viewedImageAddress = viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
        }
        if (pairNeedsRamSynchronization(pair, p + 1 == statistics.framebufferPairs)) {
            statistics.rdramSynchronizations += 1;
        }
        for (uint32_t j = 0; j < projectionsInUse(pair); j++) {
            Projection& projection = pair.projections[j];
            const uint32_t calls = callsInUse(projection);
            statistics.drawCalls += calls;
            for (uint32_t k = 0; k < calls; k++) {
                DrawCall& call = projection.drawCalls[k];
                statistics.triangles += call.triangleCount;
                // Skipped only after its triangles were counted: the hovered call keeps the colour
                // it was given, while every other call is recoloured or reset to 0. Native
                // samplers take precedence when both views are on.
                if (hoveredCall == DrawCallIndices{p, j, k}) {
                    continue;
                }
                if (viewNativeSamplers) {
                    call.highlightColor = nativeSamplerHighlightColor(workload, call);
                } else if (viewTransformGroups && projection.isPerspectiveOrOrthographic()) {
                    call.highlightColor = transformGroupHighlightColor(workload, call);
                } else {
                    call.highlightColor = 0;
                }
            }
        }
    }
    return statistics;
}

void DebuggerInspector::revealWarning(const Workload& workload, const WorkloadWarning& warning) {
    const int32_t index = warning.indices[0];
    // This kind names its draw call directly by pair, projection and call, so no search is needed
    // and no load or tile is opened.
    if (warning.kind == 2) {
        selectedCall =
            DrawCallIndices{static_cast<uint32_t>(warning.indices[0]), static_cast<uint32_t>(warning.indices[1]),
                            static_cast<uint32_t>(warning.indices[2])};
        revealLoadOperation = -1;
        revealTextureTile = -1;
        revealSelection = true;
        return;
    }
    if (warning.kind != 0 && warning.kind != 1) {
        return;
    }
    const bool load = warning.kind == 0;
    std::optional<DrawCallIndices> match;
    for (uint32_t p = 0; p < pairsInUse(workload); p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < projectionsInUse(pair); j++) {
            const Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < callsInUse(projection); k++) {
                const DrawCall& call = projection.drawCalls[k];
                // The warning holds an index into the load or tile list, and the search looks for
                // a call whose range contains it: first 4 and count 3 match 4, 5 and 6. The 64-bit
                // sum cannot wrap.
                const int64_t first = load ? call.loadIndex : call.tileIndex;
                const int64_t count = load ? call.loadCount : call.tileCount;
                if (index >= first && index < first + count) {
                    match = DrawCallIndices{p, j, k};  // with overlapping ranges the last one stands
                }
            }
        }
    }
    // Without a match the previous selection stays and nothing is revealed.
    if (!match) {
        return;
    }
    selectedCall = *match;
    (load ? revealLoadOperation : revealTextureTile) = index;
    revealSelection = true;
}

}  // namespace Ulvo
