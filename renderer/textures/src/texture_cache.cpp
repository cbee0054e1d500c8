/*
 * Starts and stops the threads of the texture cache, queues uploads for the texture thread and
 * guards access to the texture map. An upload stays in uploadQueue until the texture thread has
 * published its texture in the map, so an empty queue means that everything queued can be looked
 * up. Lookups, eviction and the budget take textureMapMutex for one short step. Evicted textures
 * outlive their slots until the lock counter falls back to zero.
 */
#include "ulvo/texture_cache.h"

#include <algorithm>
#include <utility>

#include "stream_worker.h"
#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/tmem_hash.h"

namespace Ulvo {
namespace {

std::unique_ptr<vantle::RenderPool> createUploadPool(vantle::RenderDevice& device) {
    vantle::RenderPoolDesc desc;
    desc.heapType = vantle::RenderHeapType::UPLOAD;
    desc.minBlockCount = 0;
    desc.maxBlockCount = 0;
    desc.useLinearAlgorithm = true;
    desc.allowOnlyBuffers = true;
    return device.createPool(desc);
}

}  // namespace

TextureCache::TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamWorkerCount,
                           ShaderLibrary* shaderLibrary)
    : shaderLibrary(shaderLibrary),
      streamWorkerCount(streamWorkerCount),
      directWorker(directWorker),
      copyWorker(copyWorker),
      commandList(copyWorker->commandQueue->createCommandList()),
      commandFence(copyWorker->device->createCommandFence()),
      copySemaphore(directWorker->device->createCommandSemaphore()),
      uploadPool(createUploadPool(*directWorker->device)) {
    // Set before the thread starts, as its loop ends at once when it finds the flag false.
    uploadThreadRunning = true;
    uploadThread_ = std::thread(&TextureCache::uploadThreadLoop, this);
    // The full count is in place before the first worker exists, so a new worker counts as busy
    // from its start.
    busyStreamWorkers = static_cast<int32_t>(streamWorkerCount);
    for (uint32_t i = 0; i < streamWorkerCount; i++) {
        streamWorkers.push_back(std::make_unique<StreamWorker>(this));
    }
}

// A quarter of the hardware threads, rounded down but at least one: 0 and 3 give 1, 16 gives 4.
uint32_t TextureCache::streamWorkerCountFor(uint32_t hardwareThreads) {
    return hardwareThreads < 4 ? 1 : hardwareThreads / 4;
}

TextureCache::~TextureCache() {
    // The stream workers go first because they hand their results to the texture thread, which
    // must still exist then.
    waitForStreamWorkers(true);
    streamWorkers.clear();
    {
        // Cleared under the mutex, so the thread cannot miss the wake-up between checking the
        // flag and starting to wait.
        std::lock_guard lock(uploadMutex);
        uploadThreadRunning = false;
    }
    workCondition.notify_all();
    // The loop tests the flag only between batches, so the join waits for a running batch to
    // finish.
    uploadThread_.join();
    {
        std::lock_guard lock(uploadMutex);
        uploadQueue.clear();
        matchQueue.clear();
        streamResultQueue.clear();
    }
    // No thread uses these any more. The TMEM buffers come from uploadPool and have to go before
    // the pool member does.
    decodeDescriptorSets.clear();
    tmemUploadBuffers.clear();
    replacementUploadBuffers.clear();
}

void TextureCache::queueGPUUpload(uint64_t hash, uint64_t creationSubmission, const uint8_t* bytes, int32_t byteCount,
                                  uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                                  bool decode) {
    TextureUpload upload;
    upload.hash = hash;
    upload.creationSubmission = creationSubmission;
    upload.width = width;
    upload.height = height;
    upload.tlut = tlut;
    upload.loadTile = loadTile;
    if (bytes != nullptr) {
        // The staging buffers hold tmemBytes, so longer input is cut to that and a negative count
        // becomes 0. The bytes are copied here, and the caller may reuse its memory on return.
        const int32_t count = std::clamp<int32_t>(byteCount, 0, tmemBytes);
        upload.bytes.assign(bytes, bytes + count);
    }
    upload.decode = decode;
    {
        std::lock_guard lock(uploadMutex);
        uploadQueue.push_back(std::move(upload));
    }
    workCondition.notify_all();
}

void TextureCache::waitForUploadQueue() {
    std::unique_lock lock(uploadMutex);
    // Waits for uploads only; queued matches and stream results may still be pending.
    drainedCondition.wait(lock, [this] {
        return uploadQueue.empty();
    });
}

void TextureCache::incrementLock() {
    std::lock_guard lock(textureMapMutex);
    lockCounter_++;
}

int32_t TextureCache::lockCount() {
    std::lock_guard lock(textureMapMutex);
    return lockCounter_;
}

void TextureCache::decrementLock() {
    std::vector<std::unique_ptr<Texture>> destroyed;
    {
        std::lock_guard lock(textureMapMutex);
        // Compares the count before the decrement: going from 2 to 1 keeps the evicted textures,
        // going from 1 to 0 takes them.
        if (lockCounter_-- == 1) {
            destroyed.swap(textureMap.evictedTextures);
        }
    }
    // The textures and their GPU objects go here, outside the lock.
}

// The index must come from a successful lookup, as it is not checked. The pointer outlives an
// eviction only while the caller holds a counted lock.
Texture* TextureCache::getTexture(uint32_t textureIndex) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.textures[textureIndex].get();
}

bool TextureCache::useTexture(uint64_t hash, uint64_t submission, uint32_t& textureIndex) {
    float2 scale;
    uint3 dimensions;
    bool replaced = false;
    bool hasMipmaps = false;
    bool shiftedByHalf = false;
    return useTextureDetailed(hash, submission, textureIndex, scale, dimensions, replaced, hasMipmaps, shiftedByHalf);
}

bool TextureCache::useTextureDetailed(uint64_t hash, uint64_t submission, uint32_t& textureIndex, float2& textureScale,
                                      uint3& textureDimensions, bool& textureReplaced, bool& hasMipmaps,
                                      bool& shiftedByHalf) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.use(hash, submission, textureIndex, textureScale, textureDimensions, textureReplaced, hasMipmaps,
                          shiftedByHalf);
}

bool TextureCache::evictTextures(uint64_t submission, std::vector<uint64_t>& evictedHashes) {
    std::lock_guard lock(textureMapMutex);
    return textureMap.evict(submission, evictedHashes);
}

// Asks the resolver maps and not the slots, so the answer does not depend on the texture being in
// the map.
bool TextureCache::hasReplacement(uint64_t hash) {
    std::lock_guard lock(textureMapMutex);
    const auto& resolverMaps = textureMap.replacementMap.resolverMaps;
    return std::any_of(resolverMaps.rbegin(), resolverMaps.rend(), [hash](const auto& resolverMap) {
        return resolverMap.contains(hash);
    });
}

void TextureCache::getMemoryStats(uint64_t& poolUsed, uint64_t& poolCached, uint64_t& poolLimit) {
    std::lock_guard lock(textureMapMutex);
    const ReplacementMap& replacementMap = textureMap.replacementMap;
    poolUsed = replacementMap.poolUsedBytes;
    poolCached = replacementMap.poolCachedBytes;
    poolLimit = replacementMap.poolLimit;
}

uint64_t TextureCache::getStreamLoadTimeAverage() {
    std::lock_guard lock(statisticsMutex);
    // The test is on the time, so a nonzero time must come with a nonzero count.
    return streamLoadTime == 0 ? 0 : streamLoadTime / streamLoadCount;
}

// Only stores the limit; the texture thread applies it when it next publishes a batch.
void TextureCache::setReplacementMemoryBudget(uint64_t bytes) {
    std::lock_guard lock(textureMapMutex);
    textureMap.replacementMap.poolLimit = bytes;
}

}  // namespace Ulvo
