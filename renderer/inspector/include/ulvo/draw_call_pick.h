#pragma once
// Right-click picking of the draw calls under a point of the VI framebuffer: each call is tested
// against the point by its rectangle or its triangles, and the calls that cover it are listed
// nearest first.
#include <optional>
#include <string>
#include <vector>

#include "ulvo/vector_math.h"
#include "ulvo/workload.h"

namespace Ulvo {

// A draw call that covers the picked point, with its depth there (smaller is nearer).
struct DrawCallPick {
    DrawCallIndices indices;
    float depth = 0.0f;
};

// Every call of `workload` that covers `cursor` (pixels of the VI framebuffer, x to the right, y
// down), in workload order, one hit per call:
//   - a rectangle call covers it when its rectangle contains the cursor in quarter pixels
//     (borders included); its depth is 1 - n / T, n the call's running number in the workload
//     and T the workload's call count, so a later rectangle lies nearer;
//   - any other call covers it with its first triangle that holds the cursor (edges included)
//     at an interpolated depth within 0..1; a zero-area triangle never does.
std::vector<DrawCallPick> drawCallPicksAt(const Workload& workload, float2 cursor);

// The picks nearest first, each call once.
std::vector<DrawCallIndices> nearestDistinctCalls(std::vector<DrawCallPick> picks);

// The call the indices name, or null when the workload does not hold it.
const DrawCall* findDrawCall(const Workload& workload, const DrawCallIndices& indices);

// The workload's framebuffer pairs, a pair's projections and a projection's calls in use (the
// counts, cut at what the arrays hold).
uint32_t pairsInUse(const Workload& workload);
uint32_t projectionsInUse(const FramebufferPair& pair);
uint32_t callsInUse(const Projection& projection);

// "Framebuffers #<pair>".
std::string framebufferPairName(uint32_t pairIndex);
// The projection type's name ("Perspective", "Orthographic", "Rectangle", "Triangle", else
// "Unknown"), then " #<projection>". A projection the workload does not hold is "Unknown".
std::string projectionName(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);
// "<pair name> - <projection name> - Call #<call>", or none when the workload does not hold it.
std::optional<std::string> pickedCallLine(const Workload& workload, const DrawCallIndices& indices);

}  // namespace Ulvo
