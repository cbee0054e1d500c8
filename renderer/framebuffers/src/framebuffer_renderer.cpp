// The framebuffer renderer's per-workload resources: dummies, the texture-cache snapshot, the
// uploads and the descriptor sets.
#include "ulvo/framebuffer_renderer.h"

#include <mutex>

#include "ulvo/render_target.h"
#include "ulvo/rsp_processor.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {

namespace {

constexpr uint32_t dummySize = 4;
constexpr uint32_t renderIndexStride = sizeof(RenderIndices);
// Textures moved here may be read by raster and compute work alike, so the barriers cover both.
constexpr uint32_t barrierStages = vantle::RenderBarrierStage::GRAPHICS | vantle::RenderBarrierStage::COMPUTE;

// Yields null for a buffer that has not been made yet.
template <typename Array>
const vantle::RenderBuffer* gpuBufferOf(const Array& buffers, DrawDataBufferIndex index) {
    return buffers[static_cast<size_t>(index)].gpuBuffer.get();
}

void setStructuredBuffer(vantle::RenderDescriptorSet& set, uint32_t descriptor, const vantle::RenderBuffer* buffer,
                         uint32_t stride, const vantle::RenderBufferFormattedView* formattedView = nullptr) {
    const vantle::RenderBufferStructuredView view{stride, 0};
    set.setBuffer(descriptor, buffer, 0, &view, formattedView);
}

std::unique_ptr<vantle::RenderTextureView> createView(vantle::RenderTexture& texture, vantle::RenderFormat format) {
    vantle::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = vantle::RenderTextureViewDimension::TEXTURE_2D;
    return texture.createTextureView(desc);
}

void moveTexture(vantle::RenderCommandList& list, vantle::RenderTexture* texture, vantle::RenderTextureLayout layout) {
    const vantle::RenderTextureBarrier barrier{texture, layout};
    list.barriers(barrierStages, nullptr, 0, &barrier, 1);
}

}  // namespace

// Vertices come from three separate streams of 16, 8 and 16 bytes, 40 bytes per vertex in total,
// and pipelines used with this renderer must declare the same slots. Descriptor indexing is read
// once from the device, because it decides the layout of all texture sets made later.
FramebufferRenderer::FramebufferRenderer(RenderWorker& worker, const ShaderLibrary& shaderLibrary)
    : shaderLibrary_(shaderLibrary),
      descriptorIndexing_(worker.device->getCapabilities().descriptorIndexing),
      uploader_(std::make_unique<BufferUploader>(worker.device)),
      vertexInputSlots_{vantle::RenderInputSlot{0, 16, vantle::RenderInputSlotClassification::PER_VERTEX_DATA},
                        vantle::RenderInputSlot{1, 8, vantle::RenderInputSlotClassification::PER_VERTEX_DATA},
                        vantle::RenderInputSlot{2, 16, vantle::RenderInputSlotClassification::PER_VERTEX_DATA}},
      commonSet_(
          std::make_unique<RasterCommonDescriptorSet>(shaderLibrary.linearSamplers, shaderLibrary.nearestSamplers,
                                                      worker.device->getCapabilities().raytracing, worker.device)) {}

// The order is explicit: the descriptor sets go before the buffers that commonSet_ points to, and
// uploader_ goes last, after the buffers it was given to fill.
FramebufferRenderer::~FramebufferRenderer() {
    releaseDummyTargets();
    placeholder_.reset();
    tmemPlaceholder_.reset();
    pairResources_.clear();
    vertexTestSet_.reset();
    batchSets_.clear();
    commonSet_.reset();
    frameConstantBuffers_ = {};
    renderIndexBuffers_ = {};
    uploader_.reset();
}

// Starts a new workload by emptying the lists of the last one and setting the frame constants.
// Dummies that already exist are kept, so another multisampling setting takes effect only after
// releaseDummyTargets.
void FramebufferRenderer::createDummyTargets(RenderWorker& worker, bool viewUbershaders, float ditherNoiseStrength,
                                             const vantle::RenderMultisampling& multisampling) {
    instructions_.clear();
    renderIndices_.clear();
    textureBatches_.clear();
    frameConstants_.viewUbershaders = viewUbershaders ? 1 : 0;
    frameConstants_.ditherNoiseStrength = ditherNoiseStrength;
    pairCounter_ = 0;
    const auto createDummy = [&](vantle::RenderFormat format, uint32_t flags, const char* name,
                                 std::unique_ptr<vantle::RenderTexture>& texture,
                                 std::unique_ptr<vantle::RenderTextureView>& view, bool& ready) {
        // An existing dummy keeps its ready flag too, because it is still in the layout
        // recordUploads gave it.
        if (texture) {
            return;
        }
        vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(dummySize, dummySize, format, flags);
        desc.multisampling = multisampling;
        texture = worker.device->createTexture(desc);
        // If creation fails, texture and view both stay null; recordUploads then skips the dummy
        // and the next call tries again.
        if (texture) {
            texture->setName(name);
            view = createView(*texture, format);
        }
        // A new texture is not yet in a readable layout, and the cleared flag has recordUploads
        // record that transition.
        ready = false;
    };
    createDummy(RenderTarget::colorBufferFormat(shaderLibrary_.usesHDR), vantle::RenderTextureFlag::RENDER_TARGET,
                "Framebuffer Renderer Color Dummy", colorDummy_, colorDummyView_, colorDummyReady_);
    createDummy(RenderTarget::depthBufferFormat(), vantle::RenderTextureFlag::DEPTH_TARGET,
                "Framebuffer Renderer Depth Dummy", depthDummy_, depthDummyView_, depthDummyReady_);
}

// Views go before the textures they were made from.
void FramebufferRenderer::releaseDummyTargets() {
    colorDummyView_.reset();
    colorDummy_.reset();
    depthDummyView_.reset();
    depthDummy_.reset();
    colorDummyReady_ = false;
    depthDummyReady_ = false;
}

// Copies what the workload needs while holding the lock, so later lookups run without it. The
// pointers own nothing: the cache must keep these textures alive until the GPU work using them is
// done. Pending texture writes and barriers are dropped here, so they must be added after this
// call, the writes before uploadDrawData and the barriers before recordUploads.
void FramebufferRenderer::snapshotTextureCache(TextureCache& textureCache) {
    std::lock_guard lock(textureCache.textureMapMutex);
    const TextureMap& map = textureCache.textureMap;
    textures_.resize(map.textures.size());
    // Indices are kept one to one with the cache, so an empty slot becomes a null pointer that
    // cacheSlotTexture checks for.
    for (size_t slot = 0; slot < map.textures.size(); slot++) {
        textures_[slot] = map.textures[slot].get();
    }
    replacements_ = map.replacements;
    freeSlots_ = map.freeSlots;
    slotCount_ = static_cast<uint32_t>(textures_.size());
    // Read once, so that all draws of the workload agree even if the setting changes meanwhile.
    useReplacements_ = map.replacementsEnabled.load();
    textureWrites_.clear();
    textureBarriers_.clear();
}

// Zero until the first batch set exists, then the full capacity, however few elements a batch
// uses.
uint32_t FramebufferRenderer::textureSetCapacity() const {
    return batchSets_.empty() ? 0 : TextureBatches::capacity;
}

// Must follow the uploads that make the RDP and render parameter buffers, and the filling of
// renderIndices_ and textureBatches_, since all of them are bound or read here. recordUploads
// later records the copies that give the buffers their contents.
void FramebufferRenderer::uploadDrawData(RenderWorker& worker, DrawData& drawData) {
    // The raster programs read the GPU tile buffer whether or not a draw has tiles, so it is
    // bound like every other buffer of the common set: a job that carries no data makes it, at
    // the size of the workload's tiles, when no tile upload has made it yet (and never copies
    // over what the tile upload sends).
    const BufferUploadJob jobs[] = {
        {reinterpret_cast<const uint8_t*>(renderIndices_.data()),
         0,
         renderIndices_.size(),
         renderIndexStride,
         vantle::RenderBufferFlag::STORAGE,
         {},
         &renderIndexBuffers_},
        {reinterpret_cast<const uint8_t*>(&frameConstants_),
         0,
         1,
         sizeof(FrameParams),
         vantle::RenderBufferFlag::CONSTANT,
         {},
         &frameConstantBuffers_},
        {nullptr,
         0,
         drawData.gpuTiles.size(),
         sizeof(GPUTile),
         vantle::RenderBufferFlag::STORAGE,
         {},
         &drawData.buffer(DrawDataBufferIndex::GpuTiles)},
    };
    // The jobs hold raw pointers into renderIndices_ and frameConstants_, so neither may change
    // until uploader_ has been waited for. The code below binds the GPU buffers without waiting
    // and so relies on submit having made them by the time it returns.
    uploader_->submit(worker, jobs);
    ensureBatchSets(worker);

    vantle::RenderDescriptorSet& common = *commonSet_->descriptorSet;
    // Bound again for each workload, as the buffers belong to whichever DrawData is passed in.
    common.setBuffer(commonSet_->FrParams, frameConstantBuffers_.gpuBuffer.get(), sizeof(FrameParams), nullptr,
                     nullptr);
    setStructuredBuffer(common, commonSet_->instanceRenderIndices, renderIndexBuffers_.gpuBuffer.get(),
                        renderIndexStride);
    setStructuredBuffer(common, commonSet_->instanceRDPParams,
                        gpuBufferOf(drawData.buffers, DrawDataBufferIndex::RdpParams), sizeof(RDPParams));
    setStructuredBuffer(common, commonSet_->RDPTiles, gpuBufferOf(drawData.buffers, DrawDataBufferIndex::RdpTiles),
                        sizeof(RDPTile));
    setStructuredBuffer(common, commonSet_->GPUTiles, gpuBufferOf(drawData.buffers, DrawDataBufferIndex::GpuTiles),
                        sizeof(GPUTile));
    setStructuredBuffer(common, commonSet_->DynamicRenderParams,
                        gpuBufferOf(drawData.buffers, DrawDataBufferIndex::RenderParams), sizeof(RenderParams));

    // Needs ensureBatchSets to have run, because it indexes batchSets_ by batch number.
    writeTextureBatches();
    writeVertexTestSet(worker, drawData);
}

// The list of sets only grows: after a workload with 3 batches, one with 5 adds two pairs, and a
// later one with 2 uses the first two.
void FramebufferRenderer::ensureBatchSets(RenderWorker& worker) {
    // Both placeholders are made together, which lets one test and one ready flag stand for the
    // two of them.
    if (!placeholder_) {
        placeholder_ = worker.device->createTexture(
            vantle::RenderTextureDesc::Texture2D(1, 1, vantle::RenderFormat::R8G8B8A8_UNORM));
        vantle::RenderTextureDesc tmemDesc = vantle::RenderTextureDesc::Texture2D(1, 1, vantle::RenderFormat::R8_UINT);
        // The helper describes a 2D texture, while the tmem sets declare one-dimensional images,
        // so the dimension is changed before creation.
        tmemDesc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
        tmemPlaceholder_ = worker.device->createTexture(tmemDesc);
        placeholderReady_ = false;
    }
    // The sets take the layout the raster pipeline layout declares on this device (boundless with
    // descriptor indexing), whatever number of elements a batch uses.
    while (batchSets_.size() < textureBatches_.count()) {
        batchSets_.push_back(
            {std::make_unique<TextureCacheDescriptorSet>(TextureBatches::capacity, descriptorIndexing_, worker.device),
             std::make_unique<TextureCacheDescriptorSet>(TextureBatches::capacity, descriptorIndexing_,
                                                         worker.device)});
    }
}

// Looks for an enabled replacement first and falls back to the cached texture, also when the slot
// lies past the end of replacements_ or its replacement is null. A decoded texture is preferred to
// the raw tmem one. A slot without any texture gives an empty result, which writeTextureBatches
// turns into a placeholder.
FramebufferRenderer::SlotTexture FramebufferRenderer::cacheSlotTexture(uint32_t slot) const {
    const Texture* replacement = useReplacements_ && slot < replacements_.size() ? replacements_[slot] : nullptr;
    const Texture* texture = replacement != nullptr ? replacement : slot < textures_.size() ? textures_[slot] : nullptr;
    if (texture == nullptr) {
        return {};
    }
    if (texture->decodedTexture) {
        return {texture->decodedTexture.get(), SlotImage::Flat, nullptr};
    }
    return {texture->tmemTexture.get(), SlotImage::Tmem, nullptr};
}

// A write recorded for this workload wins over the cache snapshot, and if a slot was written more
// than once the first entry counts.
FramebufferRenderer::SlotTexture FramebufferRenderer::slotTexture(uint32_t slot) const {
    for (const TextureWrite& write : textureWrites_) {
        if (write.slot == slot) {
            return {write.texture, SlotImage::Flat, write.view};
        }
    }
    return cacheSlotTexture(slot);
}

// Fills all elements of both sets, so no descriptor is left unset or pointing at a texture of an
// earlier workload. For a batch with slots 7 and 12, element 0 shows slot 7, element 1 shows slot
// 12, and the rest are placeholders.
void FramebufferRenderer::writeTextureBatches() {
    constexpr vantle::RenderTextureLayout layout = vantle::RenderTextureLayout::SHADER_READ;
    for (uint32_t batch = 0; batch < textureBatches_.count(); batch++) {
        const std::vector<uint32_t>& slots = textureBatches_.slotsOf(batch);
        const BatchSets& sets = batchSets_[batch];
        for (uint32_t index = 0; index < TextureBatches::capacity; index++) {
            const SlotTexture texture = index < slots.size() ? slotTexture(slots[index]) : SlotTexture{};
            // Every element must be an image of the dimension its set declares.
            const bool flat = texture.texture != nullptr && texture.image == SlotImage::Flat;
            // A texture goes into just one of the two sets; the other gets its placeholder at the
            // same index. If slot 7 is decoded, flat element 0 holds it and tmem element 0 holds
            // tmemPlaceholder_.
            const bool tmem = texture.texture != nullptr && texture.image == SlotImage::Tmem;
            sets.flat->descriptorSet->setTexture(sets.flat->gTextures + index,
                                                 flat ? texture.texture : placeholder_.get(), layout,
                                                 flat ? texture.view : nullptr);
            sets.tmem->descriptorSet->setTexture(sets.tmem->gTextures + index,
                                                 tmem ? texture.texture : tmemPlaceholder_.get(), layout,
                                                 tmem ? texture.view : nullptr);
        }
    }
}

// The set is made once, but its bindings are renewed on each call because the buffers come from
// drawData. Source and destination indices share a stride of 4 bytes.
void FramebufferRenderer::writeVertexTestSet(RenderWorker& worker, DrawData& drawData) {
    if (!vertexTestSet_) {
        vertexTestSet_ = std::make_unique<RSPVertexTestZDescriptorSet>(worker.device);
    }
    vantle::RenderDescriptorSet& set = *vertexTestSet_->descriptorSet;
    const BufferPair& faceIndices = drawData.buffer(DrawDataBufferIndex::FaceIndices);
    setStructuredBuffer(set, vertexTestSet_->screenPos,
                        drawData.outputBuffer(OutputBufferIndex::ProcessedPositions).buffer.get(), 16);
    // Guards front(), which is undefined on an empty list; without a formatted view only the
    // structured one is bound.
    setStructuredBuffer(set, vertexTestSet_->srcFaceIndices, faceIndices.gpuBuffer.get(), 4,
                        faceIndices.formattedViews.empty() ? nullptr : faceIndices.formattedViews.front().get());
    setStructuredBuffer(set, vertexTestSet_->dstFaceIndices,
                        drawData.outputBuffer(OutputBufferIndex::TestedFaceIndices).buffer.get(), 4);
}

// Records into the worker's open command list, after uploadDrawData has submitted this renderer's
// own jobs. Either processor may be null and is then left out.
void FramebufferRenderer::recordUploads(RenderWorker& worker, std::span<BufferUploader* const> uploaders,
                                        const RSPProcessor* rspProcessor, const RSPWorldProcessor* rspWorldProcessor,
                                        const DrawData& drawData) {
    vantle::RenderCommandList& list = *worker.commandList;
    // Each first transition is recorded once. The flag is set at recording, not at execution, so a
    // list that is thrown away would leave the texture in the wrong layout.
    if (colorDummy_ && !colorDummyReady_) {
        moveTexture(list, colorDummy_.get(), vantle::RenderTextureLayout::SHADER_READ);
        colorDummyReady_ = true;
    }
    if (depthDummy_ && !depthDummyReady_) {
        moveTexture(list, depthDummy_.get(), vantle::RenderTextureLayout::DEPTH_READ);
        depthDummyReady_ = true;
    }
    if (placeholder_ && !placeholderReady_) {
        moveTexture(list, placeholder_.get(), vantle::RenderTextureLayout::SHADER_READ);
        moveTexture(list, tmemPlaceholder_.get(), vantle::RenderTextureLayout::SHADER_READ);
        placeholderReady_ = true;
    }

    // An uploader's recording steps read what its thread marks as copied, so each batch is
    // waited for before its copies are recorded.
    for (BufferUploader* uploader : uploaders) {
        uploader->wait();
    }
    uploader_->wait();
    // The phases run across all uploaders in turn: every barrier that prepares a copy is recorded
    // before the first copy.
    for (BufferUploader* uploader : uploaders) {
        uploader->commandListBeforeBarriers(worker);
    }
    uploader_->commandListBeforeBarriers(worker);
    for (BufferUploader* uploader : uploaders) {
        uploader->commandListCopyResources(worker);
    }
    uploader_->commandListCopyResources(worker);
    for (BufferUploader* uploader : uploaders) {
        uploader->commandListAfterBarriers(worker);
    }
    // The processors come after the uploaders' closing barriers, so the data copied by these is
    // ready to read. The closing barriers of uploader_ follow only later, so the processors must
    // not depend on the render indices or frame constants.
    if (rspProcessor != nullptr) {
        rspProcessor->recordCommandList(worker, shaderLibrary_, drawData.outputBuffers);
    }
    if (rspWorldProcessor != nullptr) {
        rspWorldProcessor->recordCommandList(worker, shaderLibrary_, drawData.outputBuffers);
    }
    uploader_->commandListAfterBarriers(worker);
    // Copies the pointers because the span may refer to storage that ends with the call. The
    // uploaders themselves must live until the last waitForUploaders that uses them.
    lastUploaders_.assign(uploaders.begin(), uploaders.end());

    // The list is emptied only by snapshotTextureCache, so a second call without a new snapshot
    // would record the same barriers again.
    if (!textureBarriers_.empty()) {
        list.barriers(barrierStages, nullptr, 0, textureBarriers_.data(),
                      static_cast<uint32_t>(textureBarriers_.size()));
    }
}

// Covers this renderer's uploader and those given to the latest recordUploads; one that was never
// passed there is not waited for.
void FramebufferRenderer::waitForUploaders() {
    uploader_->wait();
    for (BufferUploader* uploader : lastUploaders_) {
        uploader->wait();
    }
}

}  // namespace Ulvo
