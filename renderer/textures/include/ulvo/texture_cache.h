#pragma once
// The renderer's store of GPU textures made from the emulated TMEM, one per Application. The
// State names every texture by its hash (ulvo/tmem_hash.h) and queues each new one once; the
// cache's texture thread turns queued uploads into textures in the texture map, under a dense
// slot index that the workload side draws with. Textures not used for a while are evicted, and
// an evicted texture is destroyed only once no recorded GPU work can still reference it: the
// workload thread holds the cache's lock from the start of a workload until its fence has been
// waited for, and the deletion list is emptied by the unlock that ends the last lock.
//
// Threads and what they may touch:
//   - the Gfx Thread (the State): queueGPUUpload, waitForUploadQueue, evictTextures, the lock;
//   - the cache's own "Ulvo Texture" thread: takes the queued uploads in batches, records their
//     copies and decodes, waits for the GPU and only then publishes the new textures in the
//     texture map (texture_upload_thread.cpp); it alone uses the TMEM upload buffers and the
//     decode descriptor sets, and the two render workers;
//   - the "Ulvo Workload" thread: the lock, a copy of the texture map's arrays taken under
//     textureMapMutex, useTextureDetailed;
//   - the inspector: the statistics, useTexture, getTexture;
//   - the Application's key handler: textureMap.replacementsEnabled, without a lock.
// The upload mutex guards the upload queue; textureMapMutex guards the texture map (with its
// replacement map) and the lock counter; the statistics mutex the stream timing. The
// texture-map mutex is always taken before the upload mutex, never after, and the texture
// thread never holds two of the cache's mutexes at once.
//
// Not built yet, each ending the program with a message naming it when reached: the texture-pack
// operations (loading, clearing and refreshing replacements, the stream workers, and the search
// of the loaded packs in lookupReplacement). Until packs can be loaded the texture thread finds
// no replacement for any texture.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "ulvo/render_worker.h"
#include "ulvo/replacement_map.h"
#include "ulvo/texture.h"
#include "ulvo/texture_map.h"
#include "ulvo/vector_math.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class ShaderLibrary;
class TextureDecodeDescriptorSet;

class TextureCache {
public:
    // Stores the workers and the shader library (none owned); creates the cache's own command
    // list on the copy worker's queue and its fence on the copy worker's device, then the copy
    // semaphore and the upload pool (upload heap, linear, buffers only) on the direct worker's
    // device. `streamWorkerCount` is the number of replacement stream workers to run. Starts
    // the "Ulvo Texture" thread last.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamWorkerCount,
                 ShaderLibrary* shaderLibrary);
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    // Stops the texture thread (a batch it has already been woken for is still finished), drops
    // the queued uploads, destroys the decode descriptor sets and TMEM upload buffers, then the
    // upload pool, the copy semaphore, the own fence and command list, and then the texture map
    // with every texture it holds or waits to destroy.
    ~TextureCache();

    // Queues an upload of `byteCount` bytes (none when `bytes` is null; cut to 0..4096) and
    // wakes the texture thread.
    void queueGPUUpload(uint64_t hash, uint64_t creationSubmission, const uint8_t* bytes, int32_t byteCount,
                        uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile, bool decode);
    // Blocks until the upload queue is empty, so every upload queued before the call is in the
    // texture map when it returns.
    void waitForUploadQueue();

    // Appends to `matches` what the loaded packs offer for a texture (the hash of its TMEM
    // contents and load parameters), at most one match; `filterHash` 0 lets every hash through.
    // With no pack loaded there is nothing to find; searching loaded packs is not built yet.
    void lookupReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                           const std::vector<uint8_t>& bytes, bool decode, std::vector<ResolvedReplacement>& matches,
                           uint64_t filterHash);

    // Holds back the destruction of evicted textures until the matching decrementLock. Calls
    // must pair: an extra decrementLock drives the counter below zero.
    void incrementLock();
    // The call that brings the counter from 1 to 0 destroys every texture on the deletion list.
    void decrementLock();

    // The texture of a slot, null for a free slot. The index is not checked: it comes from
    // useTexture or from a copy of the slot arrays.
    Texture* getTexture(uint32_t textureIndex);
    // TextureMap::use, keeping only the slot.
    bool useTexture(uint64_t hash, uint64_t submission, uint32_t& textureIndex);
    // TextureMap::use with every output.
    bool useTextureDetailed(uint64_t hash, uint64_t submission, uint32_t& textureIndex, float2& textureScale,
                            uint3& textureDimensions, bool& textureReplaced, bool& hasMipmaps, bool& shiftedByHalf);
    // TextureMap::evict; once per full sync. True when any texture was evicted.
    bool evictTextures(uint64_t submission, std::vector<uint64_t>& evictedHashes);
    // Whether a loaded pack lists exactly this hash (the last loaded pack is asked first).
    bool hasReplacement(uint64_t hash);
    // The replacement map's pool used, pool cached and pool limit bytes.
    void getMemoryStats(uint64_t& poolUsed, uint64_t& poolCached, uint64_t& poolLimit);
    // Microseconds per streamed replacement, 0 before any.
    uint64_t getStreamLoadTimeAverage();
    void setReplacementMemoryBudget(uint64_t bytes);

    // Turns the bytes of a replacement image file into a new texture record whose decoded texture
    // is the image, recording its upload into `commandList` (Texture::setDDS, Texture::setRGBA32):
    // a DDS file by its magic "DDS ", a PNG file by its signature 0x89 "PNG", decoded to 8-bit
    // RGBA whatever its depth. Null for anything else (no other image format is tried), for a
    // file that does not decode and when the GPU objects cannot be made. Safe to call from
    // several threads, each with its own list and slot.
    static std::unique_ptr<Texture> loadTextureFromBytes(vantle::RenderDevice& device,
                                                         vantle::RenderCommandList& commandList,
                                                         std::span<const uint8_t> bytes,
                                                         std::unique_ptr<vantle::RenderBuffer>& uploadBuffer,
                                                         vantle::RenderPool* uploadPool = nullptr,
                                                         std::mutex* uploadPoolMutex = nullptr);

    // Texture packs.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    void clearReplacements();
    void refreshReplacements(bool clearPendingMatches, uint64_t filterHash);
    void waitForStreamWorkers(bool clearQueue);

    ShaderLibrary* const shaderLibrary;  // the texture-decode pipeline and its layout
    const uint32_t streamWorkerCount;

    // Upload side, guarded by uploadMutex.
    std::vector<TextureUpload> uploadQueue;
    std::mutex uploadMutex;
    std::condition_variable workCondition;     // wakes the texture thread
    std::condition_variable drainedCondition;  // notified after every batch of the texture thread

    // Replacement streaming statistics, guarded by statisticsMutex.
    std::mutex statisticsMutex;
    uint64_t streamLoadTime = 0;  // microseconds
    uint64_t streamLoadCount = 0;

    // Every slot and the replacement state, guarded by textureMapMutex.
    TextureMap textureMap;
    std::mutex textureMapMutex;

    RenderWorker* const directWorker;  // "Texture Direct"
    RenderWorker* const copyWorker;    // "Texture Copy"
    // Synchronous loads made on a caller's thread record into these.
    std::unique_ptr<vantle::RenderCommandList> commandList;
    std::unique_ptr<vantle::RenderCommandFence> commandFence;
    // Orders the texture thread's copy submission before its direct one.
    std::unique_ptr<vantle::RenderCommandSemaphore> copySemaphore;
    // Every TMEM upload buffer comes from it.
    std::unique_ptr<vantle::RenderPool> uploadPool;

    // The texture thread's own: one 4096-byte upload buffer and one decode descriptor set per
    // upload of the largest batch so far; they grow and never shrink.
    std::vector<std::unique_ptr<vantle::RenderBuffer>> tmemUploadBuffers;
    std::vector<std::unique_ptr<TextureDecodeDescriptorSet>> decodeDescriptorSets;

    // Raised before the texture thread starts and cleared only by the destructor, so a
    // destructor that runs before the thread does still stops it.
    std::atomic<bool> uploadThreadRunning = false;

private:
    // The body of the "Ulvo Texture" thread: one batch per wake-up until the destructor stops it.
    void uploadThreadLoop();
    // Waits for work and copies the queued uploads; they stay queued until the batch has
    // published them. Empty when the thread was woken to stop.
    std::vector<TextureUpload> takeUploadBatch();
    // Makes the batch's textures and runs their copies and decodes on the GPU to completion.
    std::vector<std::unique_ptr<Texture>> uploadBatch(const std::vector<TextureUpload>& uploads);
    void growBatchResources(size_t uploadCount);
    // Makes the batch's textures into the texture map in one step, then removes exactly the
    // batch's uploads from the queue and wakes the waiters of waitForUploadQueue.
    void publishBatch(const std::vector<TextureUpload>& uploads, std::vector<std::unique_ptr<Texture>> textures);

    int32_t lockCounter_ = 0;  // guarded by textureMapMutex
    std::thread uploadThread_;
};

}  // namespace Ulvo
