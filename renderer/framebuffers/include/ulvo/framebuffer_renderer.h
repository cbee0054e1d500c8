#pragma once
// The framebuffer renderer turns the draw calls of a workload's framebuffer pairs into GPU
// commands. Per workload, on the one thread that owns the object:
//   snapshotTextureCache (the texture cache's lock counter already raised by the caller, and
//   kept raised until the frame's fence), createDummyTargets, prepareFramebufferPair for each
//   pair that draws, updateTileScales, then with the worker's command list open:
//   uploadDrawData, recordUploads, recordFramebufferPair for each prepared pair (between the
//   pair's framebuffer operations), end of the list, waitForUploaders, submission;
//   advanceSubmission once per submitted frame.
//
// Preparation adapts the game's 4:3 screen to the presented aspect ratio: draws whose viewport
// or rectangle fills the screen are stretched to the wider target, others keep their
// proportions, and extended origins (1/1024 of the framebuffer width from the left edge; 2048
// none) pin rectangles to the left, centre or right edge.
//
// Texture sets: sets 1 (2-D textures) and 2 (1-D TMEM images) of the raster layout are arrays
// of textures: a slot's decoded texture, else its TMEM texture; tile copies in free slots.
//
// The raster programs read TextureCacheDescriptorSet::boundedTextureCount elements of each
// array on every device (and without descriptor indexing a set cannot hold more than its layout
// declares), while the cache's slots are numbered over all it holds. The slots the workload's
// draws read are placed, draw by draw, into batches that fit the arrays (TextureBatches): each
// draw's tiles name their slot's index in its batch, and each batch has a pair of sets of its
// own, bound before its first draw, so that a frame may draw any number of the cache's
// textures. The sets are made with the layout the raster pipeline layout declares on the device
// (boundless with descriptor indexing). Every element holds an image of its set's dimension (a
// bounded array is read whole): set 1 a slot's 2-D texture and set 2 its TMEM image, each
// with a placeholder of its own dimension elsewhere; the batches' sets are written whole every
// workload, so they never name a texture of an earlier one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ulvo/buffer_uploader.h"
#include "ulvo/draw_call.h"
#include "ulvo/fixed_rect.h"
#include "ulvo/framebuffer_storage.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/render_worker.h"
#include "ulvo/rsp_descriptor_sets.h"
#include "ulvo/rsp_passes.h"
#include "ulvo/shader_description.h"
#include "ulvo/shader_layouts.h"
#include "ulvo/shader_library.h"
#include "ulvo/texture_batches.h"
#include "ulvo/vector_math.h"
#include "ulvo/workload.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class FramebufferManager;
class RasterShaderCache;
class RSPProcessor;
class RSPWorldProcessor;
class TextureCache;
struct Texture;

// Set 0 binding 1 of the raster shaders (FrParams).
struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 1.0f;
    uint32_t textureFiltering = 1;
};
static_assert(sizeof(FrameParams) == 16 && offsetof(FrameParams, ditherNoiseStrength) == 8 &&
              offsetof(FrameParams, textureFiltering) == 12);

// Set 3 binding 0 of the raster shaders (FbParams); 20 bytes used of the 256-byte buffer.
struct FramebufferParams {
    float2 resolution;       // console pixels
    float2 resolutionScale;  // target pixels per console pixel
    float horizontalMisalignment;
};
static_assert(sizeof(FramebufferParams) == 20 && offsetof(FramebufferParams, resolutionScale) == 8 &&
              offsetof(FramebufferParams, horizontalMisalignment) == 16);

// Set 0 binding 5 of the raster shaders (instanceRenderIndices), one per instruction.
struct RenderIndices {
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};
static_assert(sizeof(RenderIndices) == 20 && offsetof(RenderIndices, rdpTileIndex) == 8 &&
              offsetof(RenderIndices, highlightColor) == 16);

// The raster shaders' push constants. consolePixel and viewportWidth tell the pixel stage where
// a rectangle's console pixels lie on the target (the target pixels one of its console pixels
// covers along x and y, and the width of the viewport that screenScale and screenOffset are
// relative to); they are 0 for other draws.
struct RasterParams {
    uint32_t renderIndex = 0;
    float2 consolePixel;
    float viewportWidth = 0.0f;
    float2 screenScale;
    float2 screenOffset;
};
static_assert(sizeof(RasterParams) == 32 && offsetof(RasterParams, consolePixel) == 4 &&
              offsetof(RasterParams, viewportWidth) == 12 && offsetof(RasterParams, screenScale) == 16 &&
              offsetof(RasterParams, screenOffset) == 24);

enum class RenderInstructionType : uint32_t {
    Nothing = 0,
    ProcessedTriangles = 2,  // indexed, from the vertex pass's outputs
    CpuTriangles = 3,        // vertices built on the CPU
    Rectangles = 4,          // vertices built on the CPU
    Clear = 5,
    VertexTest = 6,
};

// One draw call of a pair, prepared for recording.
struct RenderInstruction {
    static constexpr uint8_t useTestedIndices = 0x1;
    static constexpr uint8_t postBlendNoise = 0x2;
    static constexpr uint8_t negativeNoise = 0x4;

    RenderInstructionType type = RenderInstructionType::Nothing;
    ShaderDescription shaderKey;   // types 2 to 4
    vantle::RenderRect clearRect;  // type 5, target pixels
    std::array<float, 4> clearColor{};
    float clearDepth = 0.0f;
    RSPVertexTestZCB vertexTest;                 // type 6
    vantle::RenderPipeline* pipeline = nullptr;  // types 2 to 4
    float2 screenScale{1.0f, 1.0f};
    float2 screenOffset;
    float2 consolePixel;         // type 4: target pixels per console pixel of the rectangle
    vantle::RenderRect scissor;  // target pixels
    uint32_t firstIndex = 0;     // first index (type 2) or first vertex (types 3 and 4)
    uint32_t triangleCount = 0;
    uint8_t flags = 0;
    uint32_t textureBatch = 0;  // types 2 to 4: the texture sets the draw reads

    bool draws() const {
        return type == RenderInstructionType::ProcessedTriangles || type == RenderInstructionType::CpuTriangles ||
               type == RenderInstructionType::Rectangles;
    }
};

// What the renderer keeps for one pair of a workload; made on first use and reused.
struct FramebufferPairResources {
    struct ListEntry {
        uint32_t listIndex = 0;
        uint8_t flag = 0;
    };

    std::unique_ptr<vantle::RenderBuffer> parameterBuffer;            // 256 bytes holding FramebufferParams
    std::unique_ptr<RasterFramebufferDescriptorSet> depthReadingSet;  // background depth: the pair's depth target
    std::unique_ptr<RasterFramebufferDescriptorSet> depthWritingSet;  // background depth: the depth dummy
    // Targets whose textures the pair reads, moved to shader read before it draws. Nothing
    // adds to it yet.
    std::vector<RenderTarget*> sampledTargets;
    RenderFramebufferEntry* framebufferEntry = nullptr;   // the storage's
    std::vector<std::vector<uint32_t>> instructionLists;  // instruction indices
    std::vector<ListEntry> listOrder;
    vantle::RenderViewport viewport;
};

// The fields of a pair that preparation reads, filled by the workload recording.
struct FramebufferPairRequest {
    RenderWorker* worker = nullptr;
    RenderFramebufferEntry* framebufferEntry = nullptr;
    const Workload* workload = nullptr;
    uint32_t pairIndex = 0;
    uint32_t framebufferWidth = 0;  // console pixels (N)
    uint32_t targetWidth = 0;       // target pixels
    uint32_t targetHeight = 0;
    RasterShaderCache* rasterShaderCache = nullptr;
    float2 resolutionScale{1.0f, 1.0f};  // target pixels per console pixel
    float nativeAspectRatio = 4.0f / 3.0f;
    float targetAspectRatio = 4.0f / 3.0f;
    float extAspectPercentage = 0.0f;  // U: how far origin-aligned content moves to the edges
    float horizontalMisalignment = 0.0f;
    bool ubershadersOnly = false;
    bool postBlendNoise = false;
    bool postBlendNoiseNegative = false;
    uint32_t drawCallBudget = 0;
};

// The screen rectangle of a rectangle in console units at scale (sx, sy) for a framebuffer
// `width` console pixels wide: stretched by `stretch` around the centre, or around the
// origin-pinned anchor of an edge whose origin is below 2048 (moved by `share` towards the
// edge), that edge snapped to a multiple of the vertical scale and moved left by
// `misalignment`. Integer result {left, top, right, bottom}; a null rectangle gives {0, 0, 0, 0}.
vantle::RenderRect computeScissorRect(const FixedRect& rect, float2 scale, uint32_t width, float stretch, float share,
                                      int32_t misalignment, uint16_t leftOrigin, uint16_t rightOrigin);
// The same in floating point: {x, y, width, height, 0, 1}.
vantle::RenderViewport computeViewportRect(const FixedRect& rect, float2 scale, uint32_t width, float stretch,
                                           float share, float misalignment, uint16_t leftOrigin, uint16_t rightOrigin);

class FramebufferRenderer {
public:
    // Creates its uploader on the worker's device and the common raster set.
    FramebufferRenderer(RenderWorker& worker, const ShaderLibrary& shaderLibrary);
    FramebufferRenderer(const FramebufferRenderer&) = delete;
    FramebufferRenderer& operator=(const FramebufferRenderer&) = delete;
    ~FramebufferRenderer();

    // Workload start: empties the instructions and render indices, stores the frame constants
    // and makes the 4 x 4 colour and depth dummies when they are missing.
    void createDummyTargets(RenderWorker& worker, bool viewUbershaders, float ditherNoiseStrength,
                            const vantle::RenderMultisampling& multisampling);
    // Copies the texture cache's slot tables under its mutex.
    void snapshotTextureCache(TextureCache& textureCache);
    // Appends the pair's instructions and render indices and fills its pair resources.
    void prepareFramebufferPair(const FramebufferPairRequest& request);
    // Fills the GPUTile of every used tile; tile copies take free texture slots. `firstTile` is
    // the workload's index of tiles[0] (the index the draws name it by). Each tile the prepared
    // draws read then names its slot's index in the draw's texture batch, and a tile without a
    // texture names none.
    void updateTileScales(std::span<const DrawCallTile> tiles, std::span<GPUTile> gpuTiles, uint32_t firstTile,
                          FramebufferManager& framebufferManager, TextureCache& textureCache, uint64_t textureUseStamp);
    // Uploads the render indices and frame constants, makes the workload's GPU tile buffer when
    // no tile upload has made it yet, and writes the descriptor sets.
    void uploadDrawData(RenderWorker& worker, DrawData& drawData);
    // Records the dummies' first barriers, every uploader's copies and barriers around the
    // vertex passes, and the tile copies' barriers. Waits for each uploader's batch first: an
    // uploader's recording steps belong after its wait.
    void recordUploads(RenderWorker& worker, std::span<BufferUploader* const> uploaders,
                       const RSPProcessor* rspProcessor, const RSPWorldProcessor* rspWorldProcessor,
                       const DrawData& drawData);
    // Records pair `pairIndex` of the current workload.
    void recordFramebufferPair(RenderWorker& worker, uint32_t pairIndex);
    // Waits for its own uploader and for those of the last recordUploads.
    void waitForUploaders();
    void advanceSubmission() {
        frameConstants_.frameCount++;
    }
    // Destroys both dummies; the next workload start makes them again.
    void releaseDummyTargets();
    void setTextureFiltering(uint32_t filtering) {
        frameConstants_.textureFiltering = filtering;
    }

    // What the current workload prepared.
    const FrameParams& frameParams() const {
        return frameConstants_;
    }
    const std::vector<RenderInstruction>& instructions() const {
        return instructions_;
    }
    const std::vector<RenderIndices>& renderIndices() const {
        return renderIndices_;
    }
    uint32_t pairCount() const {
        return pairCounter_;
    }
    const FramebufferPairResources& pairResources(uint32_t index) const {
        return pairResources_[index];
    }
    uint32_t slotCount() const {
        return slotCount_;
    }
    // Descriptors of the texture set; 0 before the first upload.
    uint32_t textureSetCapacity() const;
    // The texture batches of the current workload.
    const TextureBatches& textureBatches() const {
        return textureBatches_;
    }

private:
    struct TextureWrite {
        vantle::RenderTexture* texture = nullptr;
        uint32_t slot = 0;
        vantle::RenderTextureView* view = nullptr;
    };

    // The state recording one instruction list leaves behind, forgotten at the start of a list.
    struct RecordingCache {
        RenderInstructionType lastType = RenderInstructionType::Nothing;
        uint32_t textureBatch = 0;  // whose sets are bound at 1 and 2
        bool testedIndices = false;
        const vantle::RenderPipeline* pipeline = nullptr;
        vantle::RenderRect scissor{};
        bool scissorSet = false;
    };

    // Pair preparation (framebuffer_pair_preparation.cpp).
    struct PairGeometry;
    FramebufferPairResources& nextPairResources(RenderWorker& worker);
    void writePairParameters(FramebufferPairResources& resources, const FramebufferPairRequest& request);
    void writeVertexViews(const Workload& workload);
    void prepareProjection(const FramebufferPairRequest& request, PairGeometry& geometry, uint32_t projectionIndex,
                           std::vector<uint32_t>& list, uint32_t& budget);
    vantle::RenderPipeline* pipelineFor(const FramebufferPairRequest& request, const DrawCall& call) const;
    uint32_t takeTextureSlot();
    // Places the textures of each prepared draw into the texture batches and makes its tiles
    // name their index there; `tileSlots` holds each tile's slot, or noSlot.
    void placeDrawTextures(std::span<GPUTile> gpuTiles, std::span<const uint32_t> tileSlots, uint32_t firstTile);

    // Uploads and descriptor sets (framebuffer_renderer.cpp).
    // Makes the placeholders and a pair of sets for every texture batch.
    void ensureBatchSets(RenderWorker& worker);
    // Which set of a batch's pair a slot's texture belongs to: set 1's 2-D array or set 2's TMEM array.
    enum class SlotImage {
        Flat,
        Tmem
    };
    // What a slot holds this workload: a tile copy, or the cache's replacement or texture.
    struct SlotTexture {
        const vantle::RenderTexture* texture = nullptr;
        SlotImage image = SlotImage::Flat;
        const vantle::RenderTextureView* view = nullptr;
    };
    SlotTexture cacheSlotTexture(uint32_t slot) const;
    SlotTexture slotTexture(uint32_t slot) const;
    // Writes every element of every batch's sets.
    void writeTextureBatches();
    void writeVertexTestSet(RenderWorker& worker, DrawData& drawData);

    // Recording (framebuffer_pair_recording.cpp).
    void recordInstructions(vantle::RenderCommandList& list, FramebufferPairResources& resources,
                            const std::vector<uint32_t>& indices);
    void bindRasterState(vantle::RenderCommandList& list, FramebufferPairResources& resources, uint32_t textureBatch);
    void bindTextureSets(vantle::RenderCommandList& list, uint32_t textureBatch);
    void recordDraw(vantle::RenderCommandList& list, FramebufferPairResources& resources, uint32_t index,
                    RecordingCache& cache);
    void recordClear(vantle::RenderCommandList& list, const FramebufferPairResources& resources,
                     const RenderInstruction& instruction);
    void recordVertexTest(vantle::RenderCommandList& list, FramebufferPairResources& resources,
                          const RenderInstruction& instruction, uint32_t textureBatch);
    bool switchFramebuffer(vantle::RenderCommandList& list, FramebufferPairResources& resources, uint32_t framebuffer);

    const ShaderLibrary& shaderLibrary_;
    const bool descriptorIndexing_;  // the layout of the texture sets

    // The texture cache's slot tables at the snapshot.
    std::vector<Texture*> textures_;
    std::vector<Texture*> replacements_;
    std::vector<uint32_t> freeSlots_;
    uint32_t slotCount_ = 0;
    bool useReplacements_ = false;

    std::vector<RenderInstruction> instructions_;
    std::vector<RenderIndices> renderIndices_;
    std::vector<TextureWrite> textureWrites_;
    std::vector<vantle::RenderTextureBarrier> textureBarriers_;
    std::unique_ptr<BufferUploader> uploader_;

    std::array<vantle::RenderInputSlot, 3> vertexInputSlots_;
    std::array<vantle::RenderVertexBufferView, 3> processedVertexViews_{};
    std::array<vantle::RenderVertexBufferView, 3> rectangleVertexViews_{};
    vantle::RenderIndexBufferView faceIndexView_{};
    vantle::RenderIndexBufferView testedFaceIndexView_{};
    vantle::RenderBuffer* testedFaceIndices_ = nullptr;  // the workload's, for the vertex test's barriers
    BufferPair renderIndexBuffers_;
    BufferPair frameConstantBuffers_;
    const vantle::RenderPipelineLayout* rasterPipelineLayout_ = nullptr;
    std::array<const vantle::RenderPipeline*, 3> postBlendPipelines_{};

    std::unique_ptr<RasterCommonDescriptorSet> commonSet_;
    // The workload's texture batches and the sets 1 and 2 of each, kept from workload to workload.
    struct BatchSets {
        std::unique_ptr<TextureCacheDescriptorSet> flat;
        std::unique_ptr<TextureCacheDescriptorSet> tmem;
    };
    TextureBatches textureBatches_;
    std::vector<BatchSets> batchSets_;
    std::unique_ptr<vantle::RenderTexture> colorDummy_;
    std::unique_ptr<vantle::RenderTexture> depthDummy_;
    std::unique_ptr<vantle::RenderTextureView> colorDummyView_;
    std::unique_ptr<vantle::RenderTextureView> depthDummyView_;
    bool colorDummyReady_ = false;
    bool depthDummyReady_ = false;
    // Fill the elements of the sets 1 and 2 that have no texture of their dimension.
    std::unique_ptr<vantle::RenderTexture> placeholder_;
    std::unique_ptr<vantle::RenderTexture> tmemPlaceholder_;
    bool placeholderReady_ = false;
    std::unique_ptr<RSPVertexTestZDescriptorSet> vertexTestSet_;
    FrameParams frameConstants_;
    std::vector<FramebufferPairResources> pairResources_;
    uint32_t pairCounter_ = 0;
    std::vector<BufferUploader*> lastUploaders_;
    uint32_t currentFramebuffer_ = 0;  // 0 normal, 1 read-only depth
};

}  // namespace Ulvo
