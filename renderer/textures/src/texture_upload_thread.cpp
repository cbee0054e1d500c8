// The "Ulvo Texture" thread of the texture cache. Each wake-up takes every queued upload,
// replacement match and stream result as one batch: one copy list on the copy worker moves the
// TMEM bytes into 1-D R8_UINT textures and uploads the replacements loaded on the spot, one
// direct list on the direct worker decodes the textures that ask for it into RGBA32 textures
// with the shader library's textureDecode pipeline and takes new replacements to the
// shader-read layout, the copy semaphore orders the two on the GPU, and the thread waits for the
// direct worker's fence before it publishes the batch in one short step under the texture-map
// mutex. So the workload thread never sees a texture whose GPU work is still running, and never
// waits on the GPU for the texture-map mutex. A new texture's replacement found in its batch is
// attached in that same step.
//
// The thread holds at most one of the cache's mutexes at a time: the upload mutex to take and
// to retire a batch, the texture-map mutex to publish it and around changes of the replacement
// map, the stream mutex to request a file.
//
// A GPU object whose creation failed is left out of the commands that would use it: the texture
// is still published (without that object) and the thread goes on with the next batch.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "texture_batch.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/shader_library.h"
#include "ulvo/texture_decode_pass.h"
#include "ulvo/thread_utilities.h"
#include "ulvo/tmem_hash.h"

namespace Ulvo {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureBarrier;
using vantle::RenderTextureLayout;

// Process-wide numbers in the names of the textures the thread makes; never reset.
std::atomic<uint64_t> tmemTextureCount = 0;
std::atomic<uint64_t> decodedTextureCount = 0;

vantle::RenderTextureDesc tmemTextureDesc(size_t byteCount) {
    vantle::RenderTextureDesc desc;
    desc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
    desc.width = byteCount == 0 ? 1 : static_cast<uint32_t>(byteCount);
    desc.height = 1;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = RenderFormat::R8_UINT;
    return desc;
}

vantle::RenderTextureDesc decodedTextureDesc(uint32_t width, uint32_t height) {
    vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(
        width, height, RenderFormat::R8G8B8A8_UNORM,
        vantle::RenderTextureFlag::STORAGE | vantle::RenderTextureFlag::UNORDERED_ACCESS);
    return desc;
}

std::unique_ptr<Texture> textureOfUpload(const TextureUpload& upload) {
    auto texture = std::make_unique<Texture>();
    texture->creationSubmission = upload.creationSubmission;
    texture->format = RenderFormat::R8_UINT;
    texture->width = upload.width;
    texture->height = upload.height;
    texture->tlut = upload.tlut;
    texture->loadTile = upload.loadTile;
    texture->bytes = upload.bytes;
    texture->decode = upload.decode;
    return texture;
}

TextureDecodeCB decodeConstants(const TextureUpload& upload) {
    TextureDecodeCB constants;
    constants.Resolution[0] = upload.width;
    constants.Resolution[1] = upload.height;
    constants.fmt = upload.loadTile.fmt;
    constants.siz = upload.loadTile.siz;
    constants.address = static_cast<uint32_t>(upload.loadTile.tmem) * 8;
    constants.stride = static_cast<uint32_t>(upload.loadTile.line) * 8;
    constants.tlut = upload.tlut;
    constants.palette = upload.loadTile.palette;
    return constants;
}

void addBarrier(std::vector<RenderTextureBarrier>& barriers, vantle::RenderTexture* texture,
                RenderTextureLayout layout) {
    if (texture != nullptr) {
        barriers.push_back({texture, layout});
    }
}

void recordBarriers(vantle::RenderCommandList& list, uint32_t stages,
                    const std::vector<RenderTextureBarrier>& barriers) {
    if (!barriers.empty()) {
        list.barriers(stages, nullptr, 0, barriers.data(), static_cast<uint32_t>(barriers.size()));
    }
}

void fillUploadBuffer(vantle::RenderBuffer* buffer, const std::vector<uint8_t>& bytes) {
    if (buffer == nullptr) {
        return;
    }
    void* mapped = buffer->map(0, nullptr);
    if (mapped != nullptr) {
        std::memcpy(mapped, bytes.data(), bytes.size());
    }
    buffer->unmap(0, nullptr);
}

void recordTmemCopy(vantle::RenderCommandList& list, const vantle::RenderBuffer& source,
                    const vantle::RenderTexture& destination, uint32_t byteCount) {
    vantle::RenderTextureCopyLocation to;
    to.texture = &destination;
    to.type = vantle::RenderTextureCopyType::SUBRESOURCE;
    to.subresource = {0, 0};
    vantle::RenderTextureCopyLocation from;
    from.buffer = &source;
    from.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
    from.placedFootprint = {RenderFormat::R8_UINT, byteCount, 1, 1, byteCount, 0};
    list.copyTextureRegion(to, from, 0, 0, 0, nullptr);
}

}  // namespace

void TextureCache::uploadThreadLoop() {
    setThreadName("Ulvo Texture");
    while (uploadThreadRunning) {
        Batch batch;
        if (!takeBatch(batch)) {
            continue;
        }
        if (!batch.streamResults.empty()) {
            applyStreamResults(batch);
        }
        if (batch.uploads.empty() && batch.matches.empty() && batch.finalBarriers.empty()) {
            endBatch(0);
            continue;
        }
        std::vector<std::unique_ptr<Texture>> textures = uploadBatch(batch);
        publishBatch(batch, std::move(textures));
        endBatch(batch.uploads.size());
    }
}

bool TextureCache::takeBatch(Batch& batch) {
    std::unique_lock lock(uploadMutex);
    const auto queued = [this] {
        return !uploadQueue.empty() || !matchQueue.empty() || !streamResultQueue.empty();
    };
    // Pack changes keep the thread here; a stop does not wait for them.
    workCondition.wait(lock, [&] {
        return !uploadThreadRunning || (packChangesPending_ == 0 && queued());
    });
    if (!queued()) {
        return false;
    }
    batch.uploads = uploadQueue;
    batch.matches = std::move(matchQueue);
    matchQueue.clear();
    batch.streamResults = std::move(streamResultQueue);
    streamResultQueue.clear();
    batchInProgress_ = true;
    return true;
}

void TextureCache::growBatchResources(size_t uploadCount) {
    while (tmemUploadBuffers.size() < uploadCount) {
        tmemUploadBuffers.push_back(uploadPool->createBuffer(vantle::RenderBufferDesc::UploadBuffer(tmemBytes)));
    }
    while (decodeDescriptorSets.size() < uploadCount) {
        decodeDescriptorSets.push_back(std::make_unique<TextureDecodeDescriptorSet>(directWorker->device));
    }
}

std::vector<std::unique_ptr<Texture>> TextureCache::uploadBatch(Batch& batch) {
    const std::vector<TextureUpload>& uploads = batch.uploads;
    growBatchResources(uploads.size());
    std::vector<std::unique_ptr<Texture>> textures;
    textures.reserve(uploads.size());

    // Copy list: every TMEM texture, filled from its upload buffer when the upload has bytes.
    vantle::RenderCommandList& copyList = *copyWorker->commandList;
    copyList.begin();
    std::vector<RenderTextureBarrier> copyBarriers;
    for (size_t i = 0; i < uploads.size(); i++) {
        const TextureUpload& upload = uploads[i];
        std::unique_ptr<Texture> texture = textureOfUpload(upload);
        texture->tmemTexture = copyWorker->device->createTexture(tmemTextureDesc(upload.bytes.size()));
        if (texture->tmemTexture != nullptr) {
            texture->tmemTexture->setName("Texture Cache TMEM #" + std::to_string(tmemTextureCount++));
        }
        if (!upload.bytes.empty()) {
            fillUploadBuffer(tmemUploadBuffers[i].get(), upload.bytes);
        }
        addBarrier(copyBarriers, texture->tmemTexture.get(), RenderTextureLayout::COPY_DEST);
        textures.push_back(std::move(texture));
    }
    recordBarriers(copyList, RenderBarrierStage::COPY, copyBarriers);

    std::vector<RenderTextureBarrier> afterCopyBarriers;
    for (size_t i = 0; i < uploads.size(); i++) {
        const TextureUpload& upload = uploads[i];
        Texture& texture = *textures[i];
        vantle::RenderTexture* tmemTexture = texture.tmemTexture.get();
        const vantle::RenderBuffer* uploadBuffer = tmemUploadBuffers[i].get();
        if (!upload.bytes.empty() && tmemTexture != nullptr && uploadBuffer != nullptr) {
            recordTmemCopy(copyList, *uploadBuffer, *tmemTexture, static_cast<uint32_t>(upload.bytes.size()));
        }
        addBarrier(afterCopyBarriers, tmemTexture, RenderTextureLayout::SHADER_READ);
        if (upload.decode) {
            texture.format = RenderFormat::R8G8B8A8_UNORM;
            texture.decodedTexture =
                directWorker->device->createTexture(decodedTextureDesc(upload.width, upload.height));
            if (texture.decodedTexture != nullptr) {
                texture.decodedTexture->setName("Texture Cache RGBA32 #" + std::to_string(decodedTextureCount++));
            }
            vantle::RenderDescriptorSet* set = decodeDescriptorSets[i]->descriptorSet.get();
            if (set != nullptr) {
                set->setTexture(decodeDescriptorSets[i]->TMEM, tmemTexture, RenderTextureLayout::SHADER_READ, nullptr);
                set->setTexture(decodeDescriptorSets[i]->RGBA32, texture.decodedTexture.get(),
                                RenderTextureLayout::GENERAL, nullptr);
            }
            addBarrier(afterCopyBarriers, texture.decodedTexture.get(), RenderTextureLayout::GENERAL);
        }
        lookupReplacement(upload.hash, upload.width, upload.height, upload.tlut, upload.loadTile, upload.bytes,
                          upload.decode, batch.matches, 0);
    }
    applyMatches(batch, copyList);
    copyList.end();
    vantle::RenderCommandList* copyLists[] = {&copyList};
    vantle::RenderCommandSemaphore* copyDone[] = {copySemaphore.get()};
    copyWorker->commandQueue->executeCommandLists(copyLists, 1, nullptr, 0, copyDone, 1, nullptr);

    // Direct list: after the copies, one decode dispatch per texture that asks for it.
    constexpr uint32_t graphicsAndCompute = RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE;
    vantle::RenderCommandList& directList = *directWorker->commandList;
    directList.begin();
    recordBarriers(directList, graphicsAndCompute, afterCopyBarriers);
    std::vector<RenderTextureBarrier>& finalBarriers = batch.finalBarriers;
    const ShaderRecord& decoder = shaderLibrary->textureDecode;
    for (size_t i = 0; i < uploads.size(); i++) {
        const TextureUpload& upload = uploads[i];
        vantle::RenderTexture* decodedTexture = textures[i]->decodedTexture.get();
        if (!upload.decode || decodedTexture == nullptr || textures[i]->tmemTexture == nullptr) {
            continue;
        }
        const TextureDecodeCB constants = decodeConstants(upload);
        directList.setPipeline(decoder.pipeline.get());
        directList.setComputePipelineLayout(decoder.pipelineLayout.get());
        directList.setComputePushConstants(0, &constants, 0, sizeof(constants));
        directList.setComputeDescriptorSet(decodeDescriptorSets[i]->descriptorSet.get(), 0);
        directList.dispatch((upload.width + 7) / 8, (upload.height + 7) / 8, 1);
        addBarrier(finalBarriers, decodedTexture, RenderTextureLayout::SHADER_READ);
    }
    recordBarriers(directList, graphicsAndCompute, finalBarriers);
    directList.end();
    vantle::RenderCommandList* directLists[] = {&directList};
    directWorker->commandQueue->executeCommandLists(directLists, 1, copyDone, 1, nullptr, 0,
                                                    directWorker->commandFence.get());
    directWorker->wait();
    replacementUploadBuffers.clear();
    return textures;
}

void TextureCache::publishBatch(const Batch& batch, std::vector<std::unique_ptr<Texture>> textures) {
    std::lock_guard lock(textureMapMutex);
    for (size_t i = 0; i < batch.uploads.size(); i++) {
        textureMap.add(batch.uploads[i].hash, batch.uploads[i].creationSubmission, std::move(textures[i]));
    }
    for (const ReplacementAssignment& assignment : batch.assignments) {
        textureMap.setReplacement(assignment.textureHash, assignment.texture,
                                  assignment.shift == ReplacementShift::Half, assignment.managed);
    }
    textureMap.replacementMap.evictToBudget(textureMap.evictedTextures);
}

void TextureCache::endBatch(size_t uploadCount) {
    {
        // Uploads queued while the batch ran stay queued for the next one.
        std::lock_guard lock(uploadMutex);
        uploadQueue.erase(uploadQueue.begin(), uploadQueue.begin() + static_cast<ptrdiff_t>(uploadCount));
        batchInProgress_ = false;
    }
    drainedCondition.notify_all();
}

}  // namespace Ulvo
