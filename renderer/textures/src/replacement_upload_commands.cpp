/*
 * Builds the descriptors, staging buffers and copy commands that bring mip levels into 2-D
 * textures. The two recording functions only append to the caller's command list; beginning,
 * ending and executing it is the caller's part. The textures go to the copy-destination layout
 * first, then each mip level gets its own copy. The staging buffer must stay alive until the list
 * has finished executing.
 */
#include "replacement_upload_commands.h"

#include <vector>

namespace Ulvo {

vantle::RenderTextureDesc replacementTextureDesc(vantle::RenderFormat format, uint32_t width, uint32_t height,
                                                 uint32_t mipLevels) {
    vantle::RenderTextureDesc desc;
    desc.dimension = vantle::RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.mipLevels = mipLevels;
    desc.arraySize = 1;
    desc.multisampling.sampleCount = 1;
    desc.format = format;
    return desc;
}

std::unique_ptr<vantle::RenderBuffer> createStagingBuffer(vantle::RenderDevice& device, uint64_t size,
                                                          vantle::RenderPool* pool, std::mutex* poolMutex) {
    const vantle::RenderBufferDesc desc = vantle::RenderBufferDesc::UploadBuffer(size);
    if (pool == nullptr) {
        return device.createBuffer(desc);
    }
    // A pool given without a mutex is used unlocked, so the caller must make sure that no other
    // thread uses it at the same time.
    if (poolMutex == nullptr) {
        return pool->createBuffer(desc);
    }
    // Held until the buffer has been created, so threads sharing the pool allocate one after
    // another.
    std::lock_guard lock(*poolMutex);
    return pool->createBuffer(desc);
}

void recordCopyDestinationBarriers(vantle::RenderCommandList& list, std::span<vantle::RenderTexture* const> textures) {
    std::vector<vantle::RenderTextureBarrier> barriers;
    barriers.reserve(textures.size());
    for (vantle::RenderTexture* texture : textures) {
        barriers.push_back({texture, vantle::RenderTextureLayout::COPY_DEST});
    }
    list.barriers(vantle::RenderBarrierStage::COPY, nullptr, 0, barriers.data(),
                  static_cast<uint32_t>(barriers.size()));
}

void recordMipCopy(vantle::RenderCommandList& list, const vantle::RenderTexture& texture, uint32_t mipLevel,
                   const vantle::RenderBuffer& buffer, const vantle::RenderTextureCopyFootprint& footprint) {
    vantle::RenderTextureCopyLocation destination;
    destination.texture = &texture;
    destination.type = vantle::RenderTextureCopyType::SUBRESOURCE;
    // Mip level first, then the array layer, which is 0 as these textures have a single layer.
    destination.subresource = {mipLevel, 0};
    vantle::RenderTextureCopyLocation source;
    source.buffer = &buffer;
    source.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
    source.placedFootprint = footprint;
    list.copyTextureRegion(destination, source, 0, 0, 0, nullptr);
}

}  // namespace Ulvo
