// Preparation of one framebuffer pair's instructions, the screen rectangles of extended origins
// and the tile scales of a workload.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ulvo/color_conversions.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/framebuffer_renderer.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/render_target.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {

namespace {

constexpr uint32_t parameterBufferSize = 256;
constexpr uint32_t noSlot = UINT32_MAX;  // a tile given no texture slot
constexpr uint32_t fillCycleType = 3;
constexpr uint32_t copyCycleType = 2;
constexpr uint32_t zCompareBit = 0x10;
constexpr uint32_t zUpdateBit = 0x20;
constexpr uint32_t zModeDecal = 0xC00;
constexpr uint32_t coverageDestinationBits = 0x300;
constexpr uint32_t ditherBits = 0xC0;
constexpr uint32_t noiseDither = 0x80;
constexpr uint32_t alphaCompareBits = 0x30;

// Each instruction starts as a copy of this one: the compiler clears a value-initialised
// instruction with a string store that is slow to start, where a copy is a few vector moves.
const RenderInstruction blankInstruction;

bool hasOrigin(uint16_t origin) {
    return origin < noExtendedOrigin;
}

uint32_t cycleTypeOf(const DrawCall& call) {
    return (call.otherModeH >> 20) & 3;
}

// Rounds halves away from zero, where a plain cast would truncate: 2.5 gives 3 and -2.5 gives -3.
int32_t roundToInt(float value) {
    return static_cast<int32_t>(std::lround(value));
}

// The anchor of an edge in console pixels: the centre, or with an origin the origin's position
// moved `share` of the way from the centre.
float scissorAnchor(uint32_t width, float share, uint16_t origin) {
    const int32_t half = static_cast<int32_t>(width / 2);
    if (!hasOrigin(origin)) {
        return static_cast<float>(half);
    }
    // Widened to 64 bits before the product. With width 320, origin 768 and share 0.5 the pinned
    // position is 240, the centre 160 and the anchor 200.
    const int64_t pinned = static_cast<int64_t>(width) * origin / 1024;
    return std::round(static_cast<float>(pinned) * share + (1.0f - share) * static_cast<float>(half));
}

// Like scissorAnchor but without rounding the result: an odd width of 321 with no origin is
// anchored at 160.5 here and at 160 there. With an origin, the centre part still uses the
// whole-number half.
float viewportAnchor(uint32_t width, float share, uint16_t origin) {
    if (!hasOrigin(origin)) {
        return static_cast<float>(width) * 0.5f;
    }
    return (static_cast<float>(width) * origin / 1024.0f) * share + static_cast<float>(width / 2) * (1.0f - share);
}

// An edge pinned by an origin snaps to whole multiples of the vertical scale, then moves left by
// the misalignment.
int32_t snapPinnedEdge(int32_t edge, float verticalScale, int32_t misalignment) {
    // An edge at 1003 with a scale of 4 and a misalignment of 2 drops its remainder 3 to reach
    // 1000, then ends at 998. A scale below 0.5 rounds to a step of 0, which must not reach the
    // modulo. The remainder keeps the edge's sign, so a negative edge snaps towards zero.
    const int32_t step = roundToInt(verticalScale);
    return edge - (step != 0 ? edge % step : 0) - misalignment;
}

// The overlap of two rectangles; one without area when they do not meet.
vantle::RenderRect intersection(const vantle::RenderRect& a, const vantle::RenderRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Rounds the viewport outwards, so pixels it covers only in part stay drawable: x 10.4 with width
// 20.2 limits the scissor to 10 and 31.
vantle::RenderRect clampToViewport(vantle::RenderRect scissor, const vantle::RenderViewport& viewport) {
    scissor.left = std::max(scissor.left, static_cast<int32_t>(std::floor(viewport.x)));
    scissor.top = std::max(scissor.top, static_cast<int32_t>(std::floor(viewport.y)));
    scissor.right = std::min(scissor.right, static_cast<int32_t>(std::ceil(viewport.x + viewport.width)));
    scissor.bottom = std::min(scissor.bottom, static_cast<int32_t>(std::ceil(viewport.y + viewport.height)));
    return scissor;
}

// The target pixels one console pixel of a rectangle covers where it is placed on the screen: a
// rectangle that is stretched or kept in proportion covers other than the pair's scale across.
float2 consolePixelOf(const FixedRect& rect, const vantle::RenderViewport& screen) {
    // A rectangle 10 console pixels wide that lands on 40 target pixels gives 4. One without width
    // or height gives 0 on that axis, which also avoids the division by zero.
    const int32_t width = rect.right(true) - rect.left(true);
    const int32_t height = rect.bottom(true) - rect.top(true);
    return {width > 0 ? screen.width / static_cast<float>(width) : 0.0f,
            height > 0 ? screen.height / static_cast<float>(height) : 0.0f};
}

bool spansWidth(const FixedRect& rect, const FixedRect& pairRect) {
    // Compares the raw fixed-point edges, so a rectangle that falls short of the pair's edge by a
    // fraction of a pixel does not span it.
    return rect.ulx <= pairRect.ulx && rect.lrx >= pairRect.lrx;
}

bool readsFramebuffer(const DrawData& data, const DrawCall& call) {
    for (uint32_t i = 0; i < call.tileCount; i++) {
        // The sum is taken in 64 bits so that it cannot wrap back into range; tiles past the end
        // of the array are passed over.
        const uint64_t index = static_cast<uint64_t>(call.tileIndex) + i;
        if (index < data.callTiles.size() && data.callTiles[index].readsFramebuffer != 0) {
            return true;
        }
    }
    return false;
}

// The projection's viewport rectangle and origin, or a null rectangle and no origin when the
// workload holds no viewport for its transform.
struct ProjectionViewport {
    FixedRect rect;
    uint16_t origin = noExtendedOrigin;
};

ProjectionViewport projectionViewport(const DrawData& data, uint32_t transformIndex) {
    ProjectionViewport viewport;
    // Each transform owns four clip ratios, so transform 2 reads entries 8 to 11 and needs at
    // least 12. The origin is looked up separately below and can be present without a viewport.
    if (transformIndex < data.rspViewports.size() && 4ull * transformIndex + 4 <= data.viewportClipRatios.size()) {
        viewport.rect = toFixedRect(data.rspViewports[transformIndex],
                                    std::span<const int16_t, 4>(&data.viewportClipRatios[4ull * transformIndex], 4));
    }
    if (transformIndex < data.viewportOrigins.size()) {
        viewport.origin = data.viewportOrigins[transformIndex];
    }
    return viewport;
}

}  // namespace

// Moves each horizontal edge towards its own anchor by the stretch and then scales it; vertical
// edges are only scaled. A rectangle from 0 to 320 on a width of 320, with scale 4 by 3, stretch
// 0.75 and no origins, gets edges 40 and 280, then 160 and 1120. Its 960 pixels are 320 times the
// vertical scale, so proportions are kept.
vantle::RenderRect computeScissorRect(const FixedRect& rect, float2 scale, uint32_t width, float stretch, float share,
                                      int32_t misalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    if (rect.isNull()) {
        return {0, 0, 0, 0};
    }
    const float leftAnchor = scissorAnchor(width, share, leftOrigin);
    const float rightAnchor = scissorAnchor(width, share, rightOrigin);
    const float left = static_cast<float>(rect.left(true));
    const float right = static_cast<float>(rect.right(true));
    vantle::RenderRect result;
    // The left edge rounds down and the right edge up, so fractions widen the scissor and never
    // cut off a partly covered pixel column.
    result.left = static_cast<int32_t>(std::floor(((left - leftAnchor) * stretch + leftAnchor) * scale.x));
    result.right = static_cast<int32_t>(std::ceil(((right - rightAnchor) * stretch + rightAnchor) * scale.x));
    result.top = roundToInt(scale.y * static_cast<float>(rect.top(true)));
    result.bottom = roundToInt(scale.y * static_cast<float>(rect.bottom(true)));
    // Snapping works on the rounded pixel edge and on each side alone, so one edge can be pinned
    // while the other stays where scaling put it.
    if (hasOrigin(leftOrigin)) {
        result.left = snapPinnedEdge(result.left, scale.y, misalignment);
    }
    if (hasOrigin(rightOrigin)) {
        result.right = snapPinnedEdge(result.right, scale.y, misalignment);
    }
    return result;
}

// Places a rectangle as computeScissorRect does, but rounds both horizontal edges to the nearest
// pixel and uses the unrounded anchors. The two results can therefore differ by a pixel for the
// same rectangle.
vantle::RenderViewport computeViewportRect(const FixedRect& rect, float2 scale, uint32_t width, float stretch,
                                           float share, float misalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    if (rect.isNull()) {
        // A null rectangle gives a viewport without area but with the full depth range.
        return {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    }
    const float leftAnchor = viewportAnchor(width, share, leftOrigin);
    const float rightAnchor = viewportAnchor(width, share, rightOrigin);
    float x0 = std::round(((static_cast<float>(rect.left(true)) - leftAnchor) * stretch + leftAnchor) * scale.x);
    float x1 = std::round(((static_cast<float>(rect.right(true)) - rightAnchor) * stretch + rightAnchor) * scale.x);
    const float y0 = std::round(scale.y * static_cast<float>(rect.top(true)));
    const float y1 = std::round(scale.y * static_cast<float>(rect.bottom(true)));
    if (hasOrigin(leftOrigin)) {
        // Subtracts the remainder and the misalignment together: 1003 with scale 4 and
        // misalignment 2 becomes 998. The remainder is taken by the exact scale, where
        // snapPinnedEdge uses the rounded one, so a scale of 2.5 snaps to multiples of 2.5 here
        // and of 3 there.
        x0 -= std::fmod(x0, scale.y) + misalignment;
    }
    if (hasOrigin(rightOrigin)) {
        x1 -= std::fmod(x1, scale.y) + misalignment;
    }
    return {x0, y0, x1 - x0, y1 - y0, 0.0f, 1.0f};
}

// What the draws of one pair share, and the running state of its vertex-test group.
struct FramebufferRenderer::PairGeometry {
    const FramebufferPair* pair = nullptr;
    FixedRect pairRect;  // the pair's drawn rectangle
    float2 scale;
    uint32_t width = 0;    // N
    // The factor by which a pair of native proportions is widened for the target; draws that must
    // keep their shape use its inverse.
    float stretch = 1.0f;  // w
    float share = 0.0f;    // U
    float misalignment = 0.0f;
    float viewportWidth = 0.0f;  // Wp
    float halfWidth = 0.0f;      // Sx
    // Half a pixel in normalised coordinates, which span 2 across the viewport; the height's
    // counterpart is negative because that axis points up.
    float inverseWidth = 0.0f;   // iw
    float halfHeight = 0.0f;     // Hy
    float inverseHeight = 0.0f;  // ih
    // Half of what the target is wider than the console width at the vertical scale: a width of
    // 320 at scale 4 by 3 gives 640 - 480 = 160.
    float margin = 0.0f;         // M
    float viewportHeight = 0.0f;
    bool hasColorTarget = false;
    // Runs on across projections and groups and is not set back when a test closes, so each
    // group's indices begin where the previous group's ended.
    uint32_t indexCount = 0;  // c: indices routed through the open vertex test
    // Signed and wider than an instruction index, so that -1 can mean none without taking a valid
    // index away.
    int64_t openTest = -1;    // t: the open vertex test's instruction, or none
};

// Turns the pair's draw calls into instructions, one for each call, and stores the order to run
// them in the pair's resources. The parameters, descriptor sets and vertex views are written
// first, then every projection adds to one common list. Texture batches are filled in separately
// by placeDrawTextures, which walks the instructions made here.
void FramebufferRenderer::prepareFramebufferPair(const FramebufferPairRequest& request) {
    FramebufferPairResources& resources = nextPairResources(*request.worker);
    writePairParameters(resources, request);
    RasterShaderUber* uber = request.rasterShaderCache->getUber();
    rasterPipelineLayout_ = uber->pipelineLayout.get();
    postBlendPipelines_ = {uber->postBlendDitherNoiseAddPipeline.get(), uber->postBlendDitherNoiseSubPipeline.get(),
                           uber->postBlendDitherNoiseSubNegativePipeline.get()};
    writeVertexViews(*request.workload);
    // The resources may come from an earlier use of the pool, so the old lists have to go before
    // new ones are added.
    resources.instructionLists.clear();
    resources.listOrder.clear();
    resources.framebufferEntry = request.framebufferEntry;

    const FramebufferPair& pair = request.workload->framebufferPairs[request.pairIndex];
    PairGeometry geometry;
    geometry.pair = &pair;
    geometry.pairRect = pair.colorDrawArea;
    geometry.scale = request.resolutionScale;
    geometry.width = request.framebufferWidth;
    geometry.share = request.extAspectPercentage;
    geometry.misalignment = request.horizontalMisalignment;
    geometry.hasColorTarget = request.framebufferEntry->colorTarget != nullptr;
    const float drawnWidth = static_cast<float>(pair.colorDrawArea.right(true) - pair.colorDrawArea.left(false));
    const float drawnHeight = static_cast<float>(pair.colorDrawArea.bottom(true) - pair.colorDrawArea.top(false));
    // Compares the drawn area's proportions with the native ones. An area of 320 by 240 at a
    // native 4:3 gives 1, so a 16:9 target yields a stretch of about 1.33; a 64 by 64 area gives
    // 0.75 and is left at 1. A height of zero makes the ratio infinite or not a number, which
    // fails the comparison and also leaves 1.
    const float ratio = drawnWidth / drawnHeight / request.nativeAspectRatio;
    geometry.stretch = std::abs(ratio - 1.0f) < 0.1f ? request.targetAspectRatio / request.nativeAspectRatio : 1.0f;
    geometry.viewportWidth = geometry.scale.x * static_cast<float>(geometry.width);
    geometry.viewportHeight = static_cast<float>(request.targetHeight);
    geometry.halfWidth = geometry.viewportWidth / 2.0f;
    geometry.inverseWidth = 1.0f / geometry.viewportWidth;
    geometry.halfHeight = geometry.viewportHeight / 2.0f;
    geometry.inverseHeight = -1.0f / geometry.viewportHeight;
    geometry.margin = geometry.viewportWidth / 2.0f - static_cast<float>(geometry.width) * geometry.scale.y / 2.0f;
    resources.viewport = {0.0f, 0.0f, geometry.viewportWidth, geometry.viewportHeight, 0.0f, 1.0f};

    // Shared by all projections of the pair and counted down by prepareProjection, so the list
    // ends after this many calls, wherever that falls.
    uint32_t budget = request.drawCallBudget;
    std::vector<uint32_t> list;
    list.reserve(std::min(pair.drawCallCount, budget));
    for (uint32_t p = 0; p < pair.projectionCount && budget > 0; p++) {
        prepareProjection(request, geometry, p, list, budget);
    }
    if (!list.empty()) {
        // The order entry names the list by its index, so it has to be made before the list is
        // added and the size grows. A pair without instructions gets neither.
        resources.listOrder.push_back({static_cast<uint32_t>(resources.instructionLists.size()), 0});
        resources.instructionLists.push_back(std::move(list));
    }
}

// Hands out pooled resources in order: pairCounter_ is the number given out so far, and the entry
// below it is the one returned. Buffers and sets are created only when the pool is shorter than
// that and are reused otherwise.
FramebufferPairResources& FramebufferRenderer::nextPairResources(RenderWorker& worker) {
    pairCounter_++;
    while (pairResources_.size() < pairCounter_) {
        FramebufferPairResources resources;
        resources.parameterBuffer = worker.device->createBuffer(
            {parameterBufferSize, vantle::RenderHeapType::UPLOAD, vantle::RenderBufferFlag::CONSTANT, false});
        resources.depthReadingSet = std::make_unique<RasterFramebufferDescriptorSet>(worker.device);
        resources.depthWritingSet = std::make_unique<RasterFramebufferDescriptorSet>(worker.device);
        pairResources_.push_back(std::move(resources));
    }
    return pairResources_[pairCounter_ - 1];
}

void FramebufferRenderer::writePairParameters(FramebufferPairResources& resources,
                                              const FramebufferPairRequest& request) {
    // The first field is the target's size in console pixels: 1280 target pixels at a scale of 4
    // give 320.
    const FramebufferParams params{{static_cast<float>(request.targetWidth) / request.resolutionScale.x,
                                    static_cast<float>(request.targetHeight) / request.resolutionScale.y},
                                   request.resolutionScale,
                                   request.horizontalMisalignment};
    vantle::RenderBuffer* buffer = resources.parameterBuffer.get();
    // When mapping fails the copy is left out and the buffer keeps what it held.
    if (void* mapped = buffer->map(0, nullptr); mapped != nullptr) {
        std::memcpy(mapped, &params, sizeof(params));
        buffer->unmap(0, nullptr);
    }

    const RenderTarget* color = request.framebufferEntry->colorTarget;
    const RenderTarget* depth = request.framebufferEntry->depthTarget;
    const vantle::RenderTexture* colorTexture = color != nullptr ? color->texture.get() : colorDummy_.get();
    const vantle::RenderTextureView* colorView = color != nullptr ? color->textureView.get() : colorDummyView_.get();
    // Both sets share the parameters and the colour texture and differ only in the background
    // depth bound below. The dummy texture fills the slot when the pair has no colour target.
    for (RasterFramebufferDescriptorSet* set : {resources.depthReadingSet.get(), resources.depthWritingSet.get()}) {
        set->descriptorSet->setBuffer(set->FbParams, buffer, sizeof(FramebufferParams), nullptr, nullptr);
        set->descriptorSet->setTexture(set->gUnusedTexture, colorTexture, vantle::RenderTextureLayout::SHADER_READ,
                                       colorView);
    }
    // A pair always has a depth target (its own or the shared one); the dummy stands in otherwise.
    RasterFramebufferDescriptorSet& reading = *resources.depthReadingSet;
    reading.descriptorSet->setTexture(
        reading.gBackgroundDepth, depth != nullptr ? depth->texture.get() : depthDummy_.get(),
        vantle::RenderTextureLayout::DEPTH_READ, depth != nullptr ? depth->textureView.get() : depthDummyView_.get());
    RasterFramebufferDescriptorSet& writing = *resources.depthWritingSet;
    // The writing set gets the dummy because a depth image cannot be sampled in a read-only layout
    // while the same draw writes to it.
    writing.descriptorSet->setTexture(writing.gBackgroundDepth, depthDummy_.get(),
                                      vantle::RenderTextureLayout::DEPTH_READ, depthDummyView_.get());
}

void FramebufferRenderer::writeVertexViews(const Workload& workload) {
    const DrawData& data = workload.drawData;
    const auto output = [&](OutputBufferIndex index) {
        return data.outputBuffers[static_cast<size_t>(index)].buffer.get();
    };
    const auto input = [&](DrawDataBufferIndex index) {
        return data.buffers[static_cast<size_t>(index)].gpuBuffer.get();
    };
    const uint32_t vertices = static_cast<uint32_t>(data.worldIndices.size());
    // Positions hold four array elements for each vertex, so 24 elements are 6 vertices and the
    // three views span 96, 48 and 96 bytes.
    const uint32_t rectangleVertices = static_cast<uint32_t>(data.trianglePositions.size() / 4);
    processedVertexViews_ = {
        vantle::RenderVertexBufferView{{output(OutputBufferIndex::ProcessedPositions), 0}, 16 * vertices},
        vantle::RenderVertexBufferView{{output(OutputBufferIndex::ProcessedTexcoords), 0}, 8 * vertices},
        vantle::RenderVertexBufferView{{output(OutputBufferIndex::ProcessedColors), 0}, 16 * vertices}};
    rectangleVertexViews_ = {
        vantle::RenderVertexBufferView{{input(DrawDataBufferIndex::TrianglePositions), 0}, 16 * rectangleVertices},
        vantle::RenderVertexBufferView{{input(DrawDataBufferIndex::TriangleTexcoords), 0}, 8 * rectangleVertices},
        vantle::RenderVertexBufferView{{input(DrawDataBufferIndex::TriangleColors), 0}, 16 * rectangleVertices}};
    // Index views cover the whole allocation, rounded down to a multiple of four bytes because an
    // index is 32 bits: 1027 bytes become 1024.
    const BufferPair& faceIndices = data.buffers[static_cast<size_t>(DrawDataBufferIndex::FaceIndices)];
    faceIndexView_ = {{faceIndices.gpuBuffer.get(), 0},
                      static_cast<uint32_t>(faceIndices.allocatedSize & ~uint64_t(3)),
                      vantle::RenderFormat::R32_UINT};
    const OutputBuffer& tested = data.outputBuffers[static_cast<size_t>(OutputBufferIndex::TestedFaceIndices)];
    testedFaceIndices_ = tested.buffer.get();
    testedFaceIndexView_ = {{tested.buffer.get(), 0},
                            static_cast<uint32_t>(tested.capacity & ~uint64_t(3)),
                            vantle::RenderFormat::R32_UINT};
}

// Appends one instruction for each draw call until the calls or the budget run out. Placement for
// 3D projections is worked out once, up front, from their viewport; other calls are placed one by
// one from their own rectangle or scissor. The geometry is passed by reference because an open
// vertex test carries over into the next projection.
void FramebufferRenderer::prepareProjection(const FramebufferPairRequest& request, PairGeometry& geometry,
                                            uint32_t projectionIndex, std::vector<uint32_t>& list, uint32_t& budget) {
    const FramebufferPair& pair = *geometry.pair;
    const Projection& projection = pair.projections[projectionIndex];
    // Nothing can be drawn through a null scissor, so the projection adds no instructions and uses
    // none of the budget.
    if (projection.scissor.isNull()) {
        return;
    }
    const DrawData& data = request.workload->drawData;
    const bool threeD = projection.isPerspectiveOrOrthographic();
    float2 screenScale{1.0f, 1.0f};
    float2 screenOffset{geometry.inverseWidth, geometry.inverseHeight};
    // Undoes the pair's widening: a stretch of 1.33 becomes 0.75, which gives a draw its native
    // proportions on the wider target.
    float stretch = 1.0f / geometry.stretch;
    vantle::RenderViewport projectionView{};
    if (threeD) {
        const ProjectionViewport viewport = projectionViewport(data, projection.transformIndex);
        const FixedRect visible = viewport.rect.intersection(projection.scissor);
        const bool full =
            !visible.isEmpty() && visible.ulx <= geometry.pairRect.ulx && visible.lrx >= geometry.pairRect.lrx;
        const bool landscape = !visible.isEmpty() && visible.width(false, false) > visible.height(false, false);
        const uint16_t origin = viewport.origin;
        // A landscape view across the whole pair, with no origin, fills the widened target as it
        // is. Any other view is narrowed to the vertical scale: 0.75 for a scale of 4 by 3.
        if (!hasOrigin(origin) && full && landscape) {
            stretch = 1.0f;
        } else {
            screenScale.x = geometry.scale.y / geometry.scale.x;
            if (hasOrigin(origin)) {
                const float m = geometry.margin;
                // Moves the narrowed view towards its origin. With a margin of 160, a half width
                // of 640 and a share of 1, origin 0 gives -0.25, which puts a view narrowed to
                // 0.75 flush with the left edge; origin 512 gives 0 and origin 1024 gives 0.25. A
                // share of 0 leaves it centred.
                screenOffset.x =
                    (static_cast<float>(origin) * m / 512.0f * geometry.share + (1.0f - geometry.share) * m - m) /
                        geometry.halfWidth +
                    geometry.inverseWidth;
            }
        }
        // Both edges get the same origin and so the same anchor, which moves the viewport as a
        // whole.
        projectionView = computeViewportRect(viewport.rect, geometry.scale, geometry.width, stretch, geometry.share,
                                             0.0f, origin, origin);
    }

    const int32_t misalignment = static_cast<int32_t>(geometry.misalignment);
    // Every call uses up budget, including fills and the calls that open or close a vertex test.
    for (uint32_t k = 0; k < projection.drawCallCount && budget > 0; k++, budget--) {
        const DrawCall& call = projection.drawCalls[k];
        const uint32_t index = static_cast<uint32_t>(instructions_.size());
        // Added in step with the instruction, so both arrays share an index; placeDrawTextures
        // depends on that to find an instruction's tiles.
        renderIndices_.push_back(
            {static_cast<uint32_t>(call.id), call.faceIndexStart, call.tileIndex, call.tileCount, call.highlightColor});
        // Filled where it is kept: a local copied in afterwards cost as much as the rest of the
        // instruction, its fields written piecewise and read back whole.
        RenderInstruction& instruction = instructions_.emplace_back(blankInstruction);
        if (cycleTypeOf(call) == fillCycleType) {
            instruction.type = RenderInstructionType::Clear;
            // A highlight colour, when set, takes the place of the fill colour.
            if (call.highlightColor != 0) {
                instruction.clearColor = rgba32ToFloat4(call.highlightColor);
            } else if (geometry.hasColorTarget) {
                // A colour size of 3 reads the fill colour as one 32-bit value; other sizes use
                // its low 16 bits only.
                instruction.clearColor = pair.colorSiz == 3 ? rgba32ToFloat4(call.fillColor)
                                                            : rgba16ToFloat4(static_cast<uint16_t>(call.fillColor));
            } else {
                // Without a colour target the fill can only be meant for depth, so the same 16
                // bits are read as a depth value.
                instruction.clearDepth = depthToFloat(static_cast<uint16_t>(call.fillColor));
            }
            // The fill changes only what lies inside its scissor, on the screen as the scissor is
            // placed there.
            const bool full = spansWidth(call.rect, geometry.pairRect);
            // A fill across the whole pair also covers the widened sides; a narrower one shrinks
            // with the other content. The rectangle and its scissor use the same factor, so their
            // overlap stays right.
            const float fillStretch = full ? 1.0f : 1.0f / geometry.stretch;
            const int32_t fillMisalignment = full ? 0 : misalignment;
            instruction.clearRect = intersection(
                computeScissorRect(call.rect, geometry.scale, geometry.width, fillStretch, geometry.share,
                                   fillMisalignment, call.rectOrigins[0], call.rectOrigins[1]),
                computeScissorRect(call.scissor, geometry.scale, geometry.width, fillStretch, geometry.share,
                                   fillMisalignment, call.scissorOrigins[0], call.scissorOrigins[1]));
        } else if (call.vertexTestState == 1) {
            instruction.type = RenderInstructionType::VertexTest;
            // Opens a group. Its source indices start three past the call's own start, and its
            // output starts at the running index count. The 3D draws that follow add to its
            // indexCount.
            instruction.vertexTest = {{geometry.scale.x, geometry.scale.y},
                                      call.vertexTestIndex,
                                      call.faceIndexStart + 3,
                                      geometry.indexCount,
                                      0};
            geometry.openTest = index;
        } else if (call.vertexTestState == 2) {
            // The closing call still gets an instruction, which keeps the instruction and index
            // arrays in step and the list at one entry for each call.
            instruction.type = RenderInstructionType::Nothing;
            geometry.openTest = -1;
        } else {
            const bool testOpen = geometry.openTest >= 0;
            instruction.shaderKey = call.shaderDesc;
            instruction.pipeline = pipelineFor(request, call);
            instruction.triangleCount = call.triangleCount;
            instruction.flags = testOpen ? RenderInstruction::useTestedIndices : 0;
            instruction.screenScale = screenScale;
            instruction.screenOffset = screenOffset;
            float drawStretch = 1.0f / geometry.stretch;
            int32_t drawMisalignment = 0;
            if (threeD) {
                instruction.type = RenderInstructionType::ProcessedTriangles;
                // Inside a group the draw reads from the running position: tested draws of 10 and
                // 4 triangles start at 0 and 30, and the next one would start at 42. Outside a
                // group it reads its own face indices.
                instruction.firstIndex = testOpen ? geometry.indexCount : call.faceIndexStart;
                drawStretch = stretch;
            } else if (projection.type == ProjectionType::Rectangle) {
                instruction.type = RenderInstructionType::Rectangles;
                instruction.firstIndex = call.rectIndexStart;
                // True when the rectangle should keep the pair's full horizontal scale: it samples
                // a framebuffer, spans the pair with neither edge pinned, or asks for it with mode
                // 1.
                const bool keepProportions = readsFramebuffer(data, call) ||
                                             (spansWidth(call.rect, geometry.pairRect) &&
                                              !hasOrigin(call.rectOrigins[0]) && !hasOrigin(call.rectOrigins[1])) ||
                                             call.rectMode == 1;
                // Mode 2 overrides all of these reasons, so such a rectangle is narrowed and
                // shifted by the misalignment even when it spans the pair or samples a
                // framebuffer.
                if (keepProportions && call.rectMode != 2) {
                    drawStretch = 1.0f;
                } else {
                    drawMisalignment = misalignment;
                }
                const vantle::RenderViewport screen =
                    computeViewportRect(call.rect, geometry.scale, geometry.width, drawStretch, geometry.share,
                                        static_cast<float>(drawMisalignment), call.rectOrigins[0], call.rectOrigins[1]);
                // Expresses the placed rectangle as a scale and offset relative to the whole
                // viewport. With x 160 and width 960 on a 1280 pixel target, the scale is 0.75 and
                // the offset 0 plus the half pixel. The vertical term is reversed because pixel
                // rows count downwards and normalised coordinates upwards.
                instruction.screenScale = {screen.width / geometry.viewportWidth,
                                           screen.height / geometry.viewportHeight};
                instruction.screenOffset = {
                    (screen.width / 2.0f + screen.x - geometry.halfWidth) / geometry.halfWidth + geometry.inverseWidth,
                    (geometry.halfHeight - (screen.height / 2.0f + screen.y)) / geometry.halfHeight +
                        geometry.inverseHeight};
                instruction.consolePixel = consolePixelOf(call.rect, screen);
                if (request.postBlendNoise) {
                    // Noise is wanted only when the colour dither mode is noise and alpha compare
                    // is off.
                    const bool noise =
                        (call.otherModeH & ditherBits) == noiseDither && (call.otherModeL & alphaCompareBits) == 0;
                    instruction.flags |= noise ? RenderInstruction::postBlendNoise : 0;
                    instruction.flags |= request.postBlendNoiseNegative ? RenderInstruction::negativeNoise : 0;
                }
            } else {
                // These take their indices from the same start field as rectangles and keep the
                // default scale of 1 and the half-pixel offset.
                instruction.type = RenderInstructionType::CpuTriangles;
                instruction.firstIndex = call.rectIndexStart;
            }
            // Uses the stretch and misalignment chosen for the draw, so that the scissor is placed
            // by the same rules.
            instruction.scissor =
                computeScissorRect(call.scissor, geometry.scale, geometry.width, drawStretch, geometry.share,
                                   drawMisalignment, call.scissorOrigins[0], call.scissorOrigins[1]);
            if (threeD) {
                // Limits 3D draws to their viewport as well as their scissor. When the workload
                // holds no viewport for the transform, the viewport has no area and so the draw
                // covers no pixels.
                instruction.scissor = clampToViewport(instruction.scissor, projectionView);
                if (testOpen) {
                    // The test is reached by index, not by a kept reference, since adding
                    // instructions can move the array. Its count and the running position must
                    // grow by the same amount, or later draws would read the wrong indices.
                    instructions_[static_cast<size_t>(geometry.openTest)].vertexTest.indexCount +=
                        3 * call.triangleCount;
                    geometry.indexCount += 3 * call.triangleCount;
                }
            }
        }
        list.push_back(index);
    }
}

// Prefers the shader made for the call and falls back to the general one when the cache returns
// none or the request wants only that. The general shader's pipeline is picked by three states
// taken from the call's modes.
vantle::RenderPipeline* FramebufferRenderer::pipelineFor(const FramebufferPairRequest& request,
                                                         const DrawCall& call) const {
    if (!request.ubershadersOnly) {
        if (RasterShader* shader = request.rasterShaderCache->getGPUShader(call.shaderDesc); shader != nullptr) {
            return shader->pipeline.get();
        }
    }
    const uint32_t otherModeL = call.shaderDesc.omL;
    const bool copy = cycleTypeOf(call) == copyCycleType;
    // Copy mode neither tests nor writes depth. The compare is also turned off when both depth
    // mode bits say decal.
    const bool zCompare = !copy && (otherModeL & zCompareBit) != 0 && (otherModeL & zModeDecal) != zModeDecal;
    const bool zUpdate = !copy && (otherModeL & zUpdateBit) != 0;
    const uint32_t coverage = otherModeL & coverageDestinationBits;
    // Accepts coverage values 0x100 and 0x300, while 0 and 0x200 give the pipeline without added
    // coverage.
    const bool coverageAdd = coverage == 0x100 || coverage == 0x300;
    return request.rasterShaderCache->getUber()->getPipeline(zCompare, zUpdate, coverageAdd);
}

// Reuses the slot freed last before extending the range, which keeps slot numbers low.
uint32_t FramebufferRenderer::takeTextureSlot() {
    if (!freeSlots_.empty()) {
        const uint32_t slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    return slotCount_++;
}

// Fills in the scale, size and flags of each used tile and notes its texture slot, then lets
// placeDrawTextures turn slots into batch indices. The instructions have to be prepared before
// this call, since that last step walks them. Tiles and GPU tiles match by position, and the
// surplus of the longer span is ignored.
void FramebufferRenderer::updateTileScales(std::span<const DrawCallTile> tiles, std::span<GPUTile> gpuTiles,
                                           uint32_t firstTile, FramebufferManager& framebufferManager,
                                           TextureCache& textureCache, uint64_t textureUseStamp) {
    const size_t count = std::min(tiles.size(), gpuTiles.size());
    std::vector<uint32_t> tileSlots(count, noSlot);
    for (size_t i = 0; i < count; i++) {
        const DrawCallTile& tile = tiles[i];
        GPUTile& gpuTile = gpuTiles[i];
        if (tile.used == 0) {
            continue;
        }
        if (tile.fastPath != 0) {
            const auto found = framebufferManager.tileCopies().find(tile.hash);
            // Without a copy the tile keeps noSlot, so a draw that uses it gets the no-texture
            // index.
            if (found == framebufferManager.tileCopies().end()) {
                continue;
            }
            const TileCopy& copy = found->second;
            // Relates the copy's size to the size the tile samples: a copy 256 wide for a sample
            // width of 64 gives 4. The upper-left corner is scaled by the same factor only on axes
            // where the copy asks for it, and by 1 elsewhere.
            gpuTile.tcScale = {static_cast<float>(copy.width) / static_cast<float>(tile.sampleWidth),
                               static_cast<float>(copy.height) / static_cast<float>(tile.sampleHeight)};
            gpuTile.ulScale = {copy.ulScaleS != 0 ? gpuTile.tcScale.x : 1.0f,
                               copy.ulScaleT != 0 ? gpuTile.tcScale.y : 1.0f};
            gpuTile.texelShift = {copy.texelShiftS, copy.texelShiftT};
            gpuTile.texelMask = {copy.texelMaskS, copy.texelMaskT};
            const uint32_t slot = takeTextureSlot();
            // The descriptor write and the layout change are only queued here; both name the same
            // texture, which has to be readable by shaders before a draw samples it.
            textureWrites_.push_back({copy.texture.get(), slot, nullptr});
            textureBarriers_.push_back({copy.texture.get(), vantle::RenderTextureLayout::SHADER_READ});
            gpuTile.textureIndex = slot;
            tileSlots[i] = slot;
            // The dimensions are those of the allocation, which can differ from the copy's used
            // size that set the scale above.
            gpuTile.textureDimensions = {static_cast<float>(copy.allocatedWidth),
                                         static_cast<float>(copy.allocatedHeight), 1.0f};
            // Replaces the low five bits: 0x6 is set for every copy, and the lowest bit only when
            // the tile needs no reinterpretation.
            gpuTile.flags = (gpuTile.flags & ~0x1Fu) | 0x6u | (tile.needsReinterpretation == 0 ? 0x1u : 0x0u);
        } else {
            // Starting values for the outputs of the lookup; whatever it does not write stays as
            // set here.
            uint32_t slot = 0;
            float2 scale{1.0f, 1.0f};
            uint3 dimensions;
            bool replaced = false;
            bool mipmaps = false;
            bool shiftedByHalf = false;
            textureCache.useTextureDetailed(tile.hash, textureUseStamp, slot, scale, dimensions, replaced, mipmaps,
                                            shiftedByHalf);
            gpuTile.tcScale = scale;
            gpuTile.ulScale = scale;
            // No shift and a mask of all ones leave texel coordinates unchanged, which also clears
            // values a tile copy may have left.
            gpuTile.texelShift = {0, 0};
            gpuTile.texelMask = {UINT32_MAX, UINT32_MAX};
            gpuTile.textureIndex = slot;
            tileSlots[i] = slot;
            gpuTile.textureDimensions = {static_cast<float>(dimensions.x), static_cast<float>(dimensions.y),
                                         static_cast<float>(dimensions.z)};
            uint32_t flags = gpuTile.flags & ~0x3Fu;
            flags |= replaced ? 0x2u : 0x0u;
            // A replaced texture never counts as raw TMEM, so the bits 0x2 and 0x8 exclude each
            // other.
            flags |= (!replaced && tile.rawTMEM != 0) ? 0x8u : 0x0u;
            flags |= mipmaps ? 0x10u : 0x0u;
            flags |= shiftedByHalf ? 0x20u : 0x0u;
            gpuTile.flags = flags;
        }
    }
    placeDrawTextures(gpuTiles.first(count), tileSlots, firstTile);
}

// Gives each drawing instruction a texture batch that holds all its textures, and rewrites its
// tiles' texture indices from slots to positions in that batch. The batches are rebuilt from
// nothing on each call.
void FramebufferRenderer::placeDrawTextures(std::span<GPUTile> gpuTiles, std::span<const uint32_t> tileSlots,
                                            uint32_t firstTile) {
    textureBatches_.clear();
    std::vector<GPUTile*> textured;
    std::vector<uint32_t> slots;
    std::vector<uint32_t> boundIndices;
    const uint64_t endTile = uint64_t{firstTile} + gpuTiles.size();
    for (size_t i = 0; i < instructions_.size(); i++) {
        RenderInstruction& instruction = instructions_[i];
        const RenderIndices& indices = renderIndices_[i];
        textured.clear();
        slots.clear();
        // Keeps only the tiles inside the given span: a call with tiles 10 to 13 and a first tile
        // of 12 handles 12 and 13. Without overlap the end is not past the beginning and the loop
        // does not run.
        const uint64_t begin = std::max<uint64_t>(indices.rdpTileIndex, firstTile);
        const uint64_t end = std::min(uint64_t{indices.rdpTileIndex} + indices.rdpTileCount, endTile);
        for (uint64_t t = begin; instruction.draws() && t < end; t++) {
            GPUTile& tile = gpuTiles[t - firstTile];
            if (tileSlots[t - firstTile] == noSlot) {
                tile.textureIndex = TextureBatches::noTexture;
            } else {
                textured.push_back(&tile);
                slots.push_back(tileSlots[t - firstTile]);
            }
        }
        if (slots.empty()) {
            // An instruction without textures takes the number of the newest batch, so no empty
            // batch is placed for it.
            instruction.textureBatch = textureBatches_.count() - 1;
            continue;
        }
        // Sized before the call, because the batch writes one index for each slot into it.
        boundIndices.resize(slots.size());
        instruction.textureBatch = textureBatches_.place(slots, boundIndices);
        for (size_t k = 0; k < textured.size(); k++) {
            // Tiles and slots were collected together, so position k means the same texture in
            // both.
            textured[k]->textureIndex = boundIndices[k];
        }
    }
}

}  // namespace Ulvo
