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
//   - the cache's own "Ulvo Texture" thread: takes the queued uploads, replacement matches and
//     stream results in batches, records their copies and decodes, loads or requests their
//     replacements, waits for the GPU and only then publishes the new textures and their
//     replacements in the texture map (texture_upload_thread.cpp, replacement_matches.cpp); it
//     alone uses the TMEM upload buffers, the decode descriptor sets and the two render workers;
//   - the "Ulvo Stream" workers: load requested replacement files on render workers of their
//     own and hand the textures back through the stream-result queue (stream_worker.cpp);
//   - the "Ulvo Workload" thread: the lock, a copy of the texture map's arrays taken under
//     textureMapMutex, useTextureDetailed;
//   - the inspector: the statistics, useTexture, getTexture, loading and clearing packs;
//   - the Application's key handler: textureMap.replacementsEnabled, without a lock.
// The upload mutex guards the upload, match and stream-result queues and the batch gate below;
// textureMapMutex guards the texture map (with its replacement map) and the lock counter; the
// stream mutex the stream requests and the busy-worker count; the statistics mutex the stream
// timing. The texture-map mutex is always taken before the upload or stream mutex, never after,
// and the texture thread never holds two of the cache's mutexes at once.
//
// Reads without textureMapMutex, and why they are safe: the texture thread applies matches
// (the loaded textures, low-mip placeholders, requested paths, waiting matches and file systems
// of the replacement map) without it; only the texture thread and pack loading and clearing
// change those, and loading and clearing first wait for the batch in progress to end and keep
// the texture thread between batches until they are done (the batch gate). The stream workers
// read the file systems without it; loading and clearing change them only after dropping every
// request and waiting until no worker is busy, and queue new requests only afterwards.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "ulvo/render_worker.h"
#include "ulvo/replacement_map.h"
#include "ulvo/replacement_stream.h"
#include "ulvo/texture.h"
#include "ulvo/texture_map.h"
#include "ulvo/vector_math.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class ShaderLibrary;
class TextureDecodeDescriptorSet;

// Whether a PNG file can hold what it claims, read from its chunk frames before the decoder sees
// it: every chunk (after the 8-byte signature) lies inside the file, up to its IEND chunk or the
// file's end; the header's sides are within the largest texture; and its image data can inflate
// to the pixels the header declares (deflate inflates at most 1032 bytes per stored byte). The
// decoder grows its buffers to what a chunk's length and the header's sides claim before it reads
// the data, so a file of a few hundred bytes claiming hundreds of MiB would cost that much.
bool pngFitsFile(std::span<const uint8_t> bytes);

class TextureCache {
public:
    // Stores the workers and the shader library (none owned); creates the cache's own command
    // list on the copy worker's queue and its fence on the copy worker's device, then the copy
    // semaphore and the upload pool (upload heap, linear, buffers only) on the direct worker's
    // device. Starts the "Ulvo Texture" thread, then `streamWorkerCount` "Ulvo Stream" workers.
    TextureCache(RenderWorker* directWorker, RenderWorker* copyWorker, uint32_t streamWorkerCount,
                 ShaderLibrary* shaderLibrary);
    // The number of stream workers for a machine with this many hardware threads (0 when it
    // does not tell): 1 below 4 threads, else a quarter of them.
    static uint32_t streamWorkerCountFor(uint32_t hardwareThreads);
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    // Drops the pending stream requests, waits until no stream worker is busy and stops the
    // workers; stops the texture thread (a batch it has already been woken for is still
    // finished), drops the queued uploads, matches and stream results, destroys the decode
    // descriptor sets, TMEM and replacement upload buffers, then the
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

    // Appends to `matches` what the loaded packs offer for a texture (its hash and what it was
    // uploaded with), at most one match: the texture is hashed in every hash version of the
    // loaded packs (decoded TMEM textures anew for versions below 5, otherwise by their own
    // hash) and the packs are searched from the last loaded to the first, each with the hash of
    // its own version. A pack is passed over when `filterHash` is not 0 and differs from that
    // hash. The match carries the cache's own hash of the texture, so that a pack of an older
    // hash version attaches its replacement to the texture that matched.
    void lookupReplacement(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut, const LoadTile& loadTile,
                           const std::vector<uint8_t>& bytes, bool decode, std::vector<ResolvedReplacement>& matches,
                           uint64_t filterHash);

    // Holds back the destruction of evicted textures until the matching decrementLock. Calls
    // must pair: an extra decrementLock drives the counter below zero.
    void incrementLock();
    // The call that brings the counter from 1 to 0 destroys every texture on the deletion list.
    void decrementLock();
    // The lock counter now.
    int32_t lockCount();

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

    // Texture packs (replacement_packs.cpp). Loading replaces every replacement by the given
    // packs, visiting them from the last to the first: each pack's ulvo.json is resolved into
    // what it offers per hash, its low-mip cache is uploaded (all packs' in one submission and
    // one wait), its preloaded files are streamed in by the workers, and every cached texture is
    // matched against the new packs. False, with no pack loaded, when an entry cannot be
    // opened. One folder makes the pack editable. Runs between two batches of the texture
    // thread, holding textureMapMutex throughout.
    bool loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories);
    bool loadReplacementDirectory(const ReplacementDirectory& directory);
    // Drops every replacement and every pack: pending stream requests and results, attached
    // replacements and every loaded and low-mip texture (to the deletion list).
    void clearReplacements();
    // Looks every cached texture up again (emptying the pending matches first when asked) and
    // wakes the texture thread to apply what it finds.
    void refreshReplacements(bool clearPendingMatches, uint64_t filterHash);
    // Returns once the request queue is empty and no stream worker is busy, polling every
    // millisecond (so it may be called with textureMapMutex held); drops every pending request
    // first when asked.
    void waitForStreamWorkers(bool clearQueue);

    // Editing the database of the editable pack (replacement_editing.cpp). Each takes
    // textureMapMutex and does nothing (returning false) unless exactly one folder is loaded.
    // The defaults re-resolve every entry of the pack and look every cached texture up again.
    void setReplacementDefaultOperation(ReplacementOperation operation);
    void setReplacementDefaultShift(ReplacementShift shift);
    // Change the entry of a hash the database holds; a hash it does not hold is left alone.
    void setReplacementOperation(uint64_t textureHash, ReplacementOperation operation);
    void setReplacementShift(uint64_t textureHash, ReplacementShift shift);
    // Stores the entry under the hash, re-resolves what the pack offers for it and looks the
    // textures of that hash up again.
    void updateReplacementEntry(uint64_t textureHash, const ReplacementTexture& entry);
    // Makes the image file at `relativePath` in the pack the replacement of the hash (entry
    // with automatic operation), loading it now unless it is loaded already. False when the
    // file cannot be read or decoded; nothing changes then.
    bool addReplacement(uint64_t textureHash, const std::string& relativePath, ReplacementShift shift);
    // Drops the entries that name no file and whose hash found no file in the pack.
    void removeUnusedEntriesFromDatabase();

    // What an editor of replacements needs to know of the packs, copied under textureMapMutex:
    // whether one folder is loaded alone (the only case the edits above work in), the hash
    // version of its database and the folder.
    struct ReplacementEditing {
        bool singleDirectory = false;
        uint32_t hashVersion = 0;
        std::filesystem::path directory;
    };
    ReplacementEditing replacementEditing();
    // The entry the loaded packs offer for `textureHash`, searched from the last pack to the
    // first; a copy taken under textureMapMutex, none when no pack lists the hash.
    std::optional<ResolvedReplacement> findReplacementEntry(uint64_t textureHash);
    // Writes the database to the pack's ulvo.json, keeping the previous file as ulvo.json.old.
    bool saveReplacementDatabase();

    ShaderLibrary* const shaderLibrary;  // the texture-decode pipeline and its layout
    const uint32_t streamWorkerCount;

    // Upload side, guarded by uploadMutex.
    std::vector<TextureUpload> uploadQueue;
    std::vector<ResolvedReplacement> matchQueue;  // matches waiting for the texture thread
    std::vector<StreamResult> streamResultQueue;  // textures the stream workers finished
    std::mutex uploadMutex;
    std::condition_variable workCondition;     // wakes the texture thread
    std::condition_variable drainedCondition;  // notified after every batch of the texture thread

    // Replacement streaming: requests are appended at the back and served from the back, so
    // the newest is served first. Guarded by streamMutex with the busy count: the workers not
    // waiting for a request (it starts at the worker count).
    class StreamWorker;
    std::deque<StreamRequest> streamRequests;
    std::mutex streamMutex;
    std::condition_variable streamCondition;
    int32_t busyStreamWorkers = 0;
    std::vector<std::unique_ptr<StreamWorker>> streamWorkers;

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
    // The texture thread's staging buffers of replacements loaded within one batch.
    std::vector<std::unique_ptr<vantle::RenderBuffer>> replacementUploadBuffers;

    // Raised before the texture thread starts and cleared only by the destructor, so a
    // destructor that runs before the thread does still stops it.
    std::atomic<bool> uploadThreadRunning = false;

private:
    struct Batch;
    class PackChange;

    // The body of the "Ulvo Texture" thread: one batch per wake-up until the destructor stops it.
    void uploadThreadLoop();
    // Waits for work and takes it: a copy of the queued uploads (they stay queued until the
    // batch has published them), the queued matches and stream results. False when the thread
    // was woken to stop with nothing queued.
    bool takeBatch(Batch& batch);
    // Records and runs the batch's copies, decodes and replacement loads to completion on the
    // GPU; the batch's textures in upload order.
    std::vector<std::unique_ptr<Texture>> uploadBatch(Batch& batch);
    void growBatchResources(size_t uploadCount);
    // Makes the batch's textures and replacements visible in the texture map in one step and
    // evicts replacements beyond the budget.
    void publishBatch(const Batch& batch, std::vector<std::unique_ptr<Texture>> textures);
    // Removes exactly the batch's uploads from the queue, opens the gate for pack changes and
    // wakes the waiters of waitForUploadQueue.
    void endBatch(size_t uploadCount);

    // Keeps the stream workers' textures as loaded replacements and releases the matches
    // waiting for them into the batch (replacement_matches.cpp).
    void applyStreamResults(Batch& batch);
    // Gives every match of the batch its replacement texture according to its operation,
    // recording synchronous loads into `copyList`.
    void applyMatches(Batch& batch, vantle::RenderCommandList& copyList);
    void applyMatch(Batch& batch, const ResolvedReplacement& match, vantle::RenderCommandList& copyList);
    Texture* loadReplacementNow(Batch& batch, const ResolvedReplacement& match, vantle::RenderCommandList& copyList);
    // Appends a request at the back of the queue and wakes the workers.
    void requestStream(StreamRequest request);

    // Pack loading and clearing, with the batch gate closed (replacement_packs.cpp).
    void clearReplacementsBetweenBatches();
    bool openPacks(const std::vector<ReplacementDirectory>& directories, ReplacementMap& packs);
    void readPackDatabase(uint32_t packIndex, ReplacementMap& packs, std::vector<uint32_t>& versions);
    void queuePreloads();
    // lookupReplacement and refreshReplacements with textureMapMutex held.
    void lookupReplacementLocked(uint64_t hash, uint32_t width, uint32_t height, uint32_t tlut,
                                 const LoadTile& loadTile, const std::vector<uint8_t>& bytes, bool decode,
                                 std::vector<ResolvedReplacement>& matches, uint64_t filterHash);
    void refreshReplacementsLocked(bool clearPendingMatches, uint64_t filterHash);
    // updateReplacementEntry with textureMapMutex held and the pack editable.
    void updateReplacementEntryLocked(uint64_t textureHash, const ReplacementTexture& entry);

    int32_t lockCounter_ = 0;  // guarded by textureMapMutex
    std::thread uploadThread_;
    // The batch gate, guarded by uploadMutex: pack changes under way hold the texture thread
    // between batches, and a pack change waits for the batch in progress to end.
    uint32_t packChangesPending_ = 0;
    bool batchInProgress_ = false;
    // One pack change at a time (loading or clearing); never taken by the cache's own threads.
    std::mutex packChangeMutex_;
};

}  // namespace Ulvo
