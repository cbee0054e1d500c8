/*
 * Finds the draw calls under the cursor and lets the user choose one in a popup. Picking walks the
 * workload's framebuffer pairs, projections and calls, gives each call that covers the cursor a
 * depth, and keeps the distinct calls nearest first. The inspector stores them as indices, not
 * pointers, so the popup can check each against the workload again on every frame. Choosing a line
 * sets the selection and requests its reveal. The walks and lookups share the same in-use counts
 * as their bounds.
 */
#include "ulvo/draw_call_pick.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "ulvo/debugger_inspector.h"
#include "ulvo/vector_functions.h"

namespace Ulvo {
namespace {

// Opening and drawing the popup must use this same string under the same ImGui ID stack, or
// BeginPopup will not find what OpenPopup opened.
constexpr const char* pickPopupId = "##popupCallindices";

// The position is in the same space as the cursor it is tested against, and the depth is
// interpolated between corners.
struct TriangleCorner {
    float2 position;
    float depth = 0.0f;
};

// Corner `corner` (0..2) of triangle `triangle` of the call, or none when the workload does not
// record that vertex. Perspective and orthographic calls name their vertices through face
// indices into the screen positions; other calls hold their own triangle vertices.
std::optional<TriangleCorner> triangleCorner(const DrawData& data, const Projection& projection, const DrawCall& call,
                                             uint64_t triangle, uint32_t corner) {
    const std::vector<float>* positions = &data.trianglePositions;
    // Corners are stored in sequence: with a start of 12, corner 1 of triangle 2 is vertex 12 + 6
    // + 1 = 19.
    uint64_t vertex = uint64_t{call.rectIndexStart} + triangle * 3 + corner;
    if (projection.isPerspectiveOrOrthographic()) {
        // Here the same sum gives a position in the face index array, and the value found there is
        // the vertex, so two bounds need checking: this one and the vertex's own below.
        const uint64_t position = uint64_t{call.faceIndexStart} + triangle * 3 + corner;
        if (position >= data.faceIndices.size()) {
            return std::nullopt;
        }
        positions = &data.screenPositions;
        vertex = data.faceIndices[position];
    }
    // A vertex takes four floats and must be there in full: vertex 9 needs 40 of them.
    if ((vertex + 1) * 4 > positions->size()) {
        return std::nullopt;
    }
    const float* xyz = positions->data() + vertex * 4;
    return TriangleCorner{float2{xyz[0], xyz[1]}, xyz[2]};
}

// The depth at `cursor` of the call's first triangle that covers it within 0..1.
std::optional<float> triangleDepthAt(const DrawData& data, const Projection& projection, const DrawCall& call,
                                     float2 cursor) {
    // The answer is the first suitable triangle in recorded order, not the nearest one, so a call
    // yields one depth at most.
    for (uint64_t triangle = 0; triangle < call.triangleCount; triangle++) {
        const std::optional<TriangleCorner> q0 = triangleCorner(data, projection, call, triangle, 0);
        const std::optional<TriangleCorner> q1 = triangleCorner(data, projection, call, triangle, 1);
        const std::optional<TriangleCorner> q2 = triangleCorner(data, projection, call, triangle, 2);
        if (!q0 || !q1 || !q2) {
            return std::nullopt;  // the recorded vertices end here
        }
        // A zero-area triangle gives weights that are not finite: every comparison fails.
        const float2 weights = barycentric2D(cursor, q0->position, q1->position, q2->position);
        const float u = weights.x;
        const float v = weights.y;
        if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) {
            continue;
        }
        // u weighs the second corner, v the third, and the first gets the rest. Depths 0.2, 0.6
        // and 0.4 with u 0.5 and v 0.25 give 0.2 + 0.2 + 0.05 = 0.45.
        const float depth = q0->depth + u * (q1->depth - q0->depth) + v * (q2->depth - q0->depth);
        // A covering triangle whose depth is out of range does not end the search; a later one may
        // still count.
        if (depth >= 0.0f && depth <= 1.0f) {
            return depth;
        }
    }
    return std::nullopt;
}

// Uses the same bounds as the walk in drawCallPicksAt, which keeps the running number there below
// this total.
uint32_t totalCalls(const Workload& workload) {
    uint32_t total = 0;
    for (uint32_t p = 0; p < pairsInUse(workload); p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < projectionsInUse(pair); j++) {
            total += callsInUse(pair.projections[j]);
        }
    }
    return total;
}

const char* projectionTypeName(ProjectionType type) {
    switch (type) {
        case ProjectionType::Perspective:
            return "Perspective";
        case ProjectionType::Orthographic:
            return "Orthographic";
        case ProjectionType::Rectangle:
            return "Rectangle";
        case ProjectionType::Triangle:
            return "Triangle";
        default:
            return "Unknown";
    }
}

}  // namespace

// Entries beyond the recorded count are not in use, and a count larger than the vector is cut to
// its size. The two functions below keep the same rule for projections and calls.
uint32_t pairsInUse(const Workload& workload) {
    return std::min<uint64_t>(workload.framebufferPairCount, workload.framebufferPairs.size());
}

uint32_t projectionsInUse(const FramebufferPair& pair) {
    return std::min<uint64_t>(pair.projectionCount, pair.projections.size());
}

uint32_t callsInUse(const Projection& projection) {
    return std::min<uint64_t>(projection.drawCallCount, projection.drawCalls.size());
}

std::vector<DrawCallPick> drawCallPicksAt(const Workload& workload, float2 cursor) {
    // Rectangles are stored in quarter pixels, so the cursor is scaled to match: 10.3 becomes 41.2
    // and rounds to 41.
    const int32_t cx = static_cast<int32_t>(std::lroundf(cursor.x * 4.0f));
    const int32_t cy = static_cast<int32_t>(std::lroundf(cursor.y * 4.0f));
    const float total = static_cast<float>(totalCalls(workload));
    std::vector<DrawCallPick> picks;
    uint32_t running = 0;
    for (uint32_t p = 0; p < pairsInUse(workload); p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < projectionsInUse(pair); j++) {
            const Projection& projection = pair.projections[j];
            // The running number advances for each call, hit or not, so it is the call's place in
            // the whole workload.
            for (uint32_t k = 0; k < callsInUse(projection); k++, running++) {
                const DrawCall& call = projection.drawCalls[k];
                std::optional<float> depth;
                if (projection.type == ProjectionType::Rectangle) {
                    if (call.rect.contains(cx, cy)) {
                        // A rectangle gets its depth from its order, later ones being nearer: call
                        // 50 of 200 gets 0.75. The total cannot be zero here, as this call is
                        // counted in it.
                        depth = 1.0f - static_cast<float>(running) / total;
                    }
                } else {
                    depth = triangleDepthAt(workload.drawData, projection, call, cursor);
                }
                if (depth) {
                    picks.push_back(DrawCallPick{DrawCallIndices{p, j, k}, *depth});
                }
            }
        }
    }
    return picks;
}

// Takes the picks by value because it sorts them. Calls of equal depth come out in no particular
// order.
std::vector<DrawCallIndices> nearestDistinctCalls(std::vector<DrawCallPick> picks) {
    std::sort(picks.begin(), picks.end(), [](const DrawCallPick& a, const DrawCallPick& b) {
        return a.depth < b.depth;
    });
    std::vector<DrawCallIndices> calls;
    std::set<DrawCallIndices> seen;
    for (const DrawCallPick& pick : picks) {
        // The insertion fails for indices already seen, so a call keeps only its nearest place.
        if (seen.insert(pick.indices).second) {
            calls.push_back(pick.indices);
        }
    }
    return calls;
}

// Checks each level before indexing the next and returns null at the first index out of range. The
// pointer leads into the workload and lasts only as long as its vectors stay unchanged.
const DrawCall* findDrawCall(const Workload& workload, const DrawCallIndices& indices) {
    if (indices.pairIndex >= pairsInUse(workload)) {
        return nullptr;
    }
    const FramebufferPair& pair = workload.framebufferPairs[indices.pairIndex];
    if (indices.projectionIndex >= projectionsInUse(pair)) {
        return nullptr;
    }
    const Projection& projection = pair.projections[indices.projectionIndex];
    if (indices.callIndex >= callsInUse(projection)) {
        return nullptr;
    }
    return &projection.drawCalls[indices.callIndex];
}

std::string framebufferPairName(uint32_t pairIndex) {
    return "Framebuffers #" + std::to_string(pairIndex);
}

// Indices the workload does not hold keep the None type and read "Unknown #n" instead of failing.
std::string projectionName(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex) {
    ProjectionType type = ProjectionType::None;
    if (pairIndex < pairsInUse(workload)) {
        const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
        if (projectionIndex < projectionsInUse(pair)) {
            type = pair.projections[projectionIndex].type;
        }
    }
    return std::string(projectionTypeName(type)) + " #" + std::to_string(projectionIndex);
}

// A full line reads like "Framebuffers #0 - Perspective #2 - Call #5". Holding all three indices,
// it is distinct for each call, which the popup needs because ImGui uses the text as the item's
// ID.
std::optional<std::string> pickedCallLine(const Workload& workload, const DrawCallIndices& indices) {
    if (findDrawCall(workload, indices) == nullptr) {
        return std::nullopt;
    }
    return framebufferPairName(indices.pairIndex) + " - " +
           projectionName(workload, indices.pairIndex, indices.projectionIndex) + " - Call #" +
           std::to_string(indices.callIndex);
}

void DebuggerInspector::pickCallsAtCursor(const Workload& workload, float2 cursor) {
    std::vector<DrawCallPick> picks = drawCallPicksAt(workload, cursor);
    // A click that hits nothing keeps the earlier list and opens no popup.
    if (picks.empty()) {
        return;
    }
    pickedCalls = nearestDistinctCalls(std::move(picks));
    ImGui::OpenPopup(pickPopupId);
}

bool DebuggerInspector::drawCallPickPopup(Workload& workload) {
    // The hover is found anew each frame, so it ends as soon as the mouse leaves the line.
    hoveredCall.reset();
    if (!ImGui::BeginPopup(pickPopupId)) {
        pickedCalls.clear();
        return revealSelection;
    }
    // The workload may have changed since the pick: lines of calls it no longer holds are left out.
    for (const DrawCallIndices& indices : pickedCalls) {
        const std::optional<std::string> line = pickedCallLine(workload, indices);
        if (!line) {
            continue;
        }
        if (ImGui::Selectable(line->c_str())) {
            selectedCall = indices;
            // -1 asks for no particular load or tile, so the reveal concerns the call itself.
            revealLoadOperation = -1;
            revealTextureTile = -1;
            revealSelection = true;
            ImGui::CloseCurrentPopup();
            // BeginPopup returned true, so EndPopup is also due on this early return.
            ImGui::EndPopup();
            return true;
        }
        if (ImGui::IsItemHovered()) {
            highlightCall(workload, indices);
            hoveredCall = indices;
        }
    }
    ImGui::EndPopup();
    return revealSelection;
}

}  // namespace Ulvo
