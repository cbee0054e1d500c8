#pragma once
// A framebuffer pair: the draw calls of one workload that render into the same colour image and
// depth image, grouped by projection, with the framebuffer operations run before and after them.
// Reused with its workload: the projections array keeps entries beyond projectionCount.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ulvo/draw_call.h"
#include "ulvo/fixed_rect.h"
#include "ulvo/framebuffer_operation.h"
#include "ulvo/projection.h"

namespace Ulvo {

// Why a pair was closed; the inspector prints a text for each.
enum class FramebufferPairEndReason : uint32_t {
    None = 0,
    ColorSampled = 1,  // the next pair samples from this colour image
    DepthSampled = 2,  // the next pair samples from this depth image
    ColorChanged = 3,
    DepthChanged = 4,
    AllProcessed = 5,  // all display lists were processed
};

// The text the inspector prints for an end reason; "No valid reason provided." for a value
// outside the list.
std::string_view framebufferPairEndReasonText(FramebufferPairEndReason reason);

struct FramebufferPair {
    // flags bit 0: the pair holds only fill rectangles and its colour image is the next pair's
    // 16-bit depth image (a depth clear).
    static constexpr uint32_t depthClearFlag = 0x1;

    uint32_t colorAddress = 0;
    uint8_t colorFormat = 0;
    uint8_t colorSiz = 0;
    uint16_t colorWidth = 0;
    bool colorHazard = false;  // the colour framebuffer had a change flag set when the pair was closed
    uint32_t depthAddress = 0;
    bool depthHazard = false;
    uint32_t flags = 0;
    uint32_t displayListAddress = 0;  // the State's when the pair was closed
    uint64_t displayListCounter = 0;
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t drawCallCount = 0;  // in all projections
    bool depthRead = false;
    bool depthWrite = false;
    bool needsSync = false;  // must be rendered before the next pair samples from it
    bool fillRectOnly = true;
    std::vector<uint32_t> ramAddresses;  // framebuffers whose RDRAM was uploaded before this pair
    std::vector<FramebufferOperation> startOperations;
    std::vector<FramebufferOperation> endOperations;
    std::array<uint32_t, 4> ditherCounts{};  // draw calls per RGB dither mode
    FixedRect reservedRect;
    FixedRect colorDrawArea;
    FixedRect depthDrawArea;
    FramebufferPairEndReason endReason = FramebufferPairEndReason::None;

    // Whether the last projection in use has this transform index and type.
    bool isLastProjection(uint32_t index, ProjectionType type) const;
    // Starts a projection (reusing an entry when there is one) and returns its position.
    uint32_t addProjection(uint32_t index, ProjectionType type);
    // Appends a copy of the call to the last projection and updates the pair's summary flags
    // and counters. A projection must have been added first.
    void addDrawCall(const DrawCall& call);
    // No draw calls and no framebuffer operations.
    bool isEmpty() const;
    // Clears everything but the images and the projection entries, for reuse.
    void reset();
    // False only for a pair whose single draw call is a rectangle blending the blend colour by
    // the memory alpha in a cycle it uses; presenting such a pair early is skipped.
    bool checkBlenderPattern() const;
};

}  // namespace Ulvo
