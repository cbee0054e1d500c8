#pragma once
// The renderer's knowledge of the console's framebuffers. A framebuffer is identified by the
// console-memory address of its first byte; for each one the manager keeps its geometry, when it
// was last drawn, how far it has been drawn, the hash of its bytes in console memory, and the GPU
// copies of its regions (tile copies) made because the game loaded them back as textures. It also
// remembers which TMEM ranges were loaded from framebuffers.
//
// Two instances exist: the display-list state's, used on the thread that interprets display
// lists, and the shared one, used by the workload thread and the present thread. Both are filled
// through get with the same framebuffer-pair images, so both sides track the same addresses.
//
// Console memory is reached through an RDRAMWindow: hashes, copies and uploads take only the bytes
// of a framebuffer that lie inside it.
//
// It also runs the framebuffer operations (framebuffer_operation.h) that the display-list state
// queues around each framebuffer pair: preparing them sizes tile copies and render targets,
// recording them draws CPU changes into render targets, copies regions of render targets into
// tile copies and reinterprets tile copies in compute passes (framebuffer_operations.cpp).
//
// Threads: the shared instance's workload and present threads are not serialised by any lock of
// theirs, so a mutex of the manager's own guards the framebuffer records' map: every lookup,
// insertion, erasure and walk of it takes the mutex. The records handed out, the tile copies, the
// TMEM regions, the reinterpretation sets and the counters are the callers' to serialise (each is
// used by one thread at a time): a record handed out stays valid until discardHashes names its
// address. The operations run on the thread that records the worker's command list.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ulvo/framebuffer.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_operation.h"
#include "ulvo/framebuffer_pass_library.h"
#include "ulvo/ram_copy_list.h"
#include "ulvo/rdram_window.h"
#include "ulvo/render_target_manager.h"
#include "ulvo/render_worker.h"
#include "ulvo/tmem_region.h"
#include "ulvo/vector_math.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class TextureCache;

// Render targets whose textures were re-created while operations were prepared.
using ResizedTargets = std::unordered_set<RenderTarget*>;

// A GPU texture holding a region of a framebuffer's render target, or a reinterpretation of one.
// Created all zero but for the UL scales and the sample scale.
struct TileCopy {
    uint64_t id = 0;
    std::unique_ptr<vantle::RenderTexture> texture;
    uint32_t allocatedWidth = 0;  // texture size, multiples of 32; 0 until a texture is made
    uint32_t allocatedHeight = 0;
    uint32_t address = 0;  // console address of the framebuffer it was copied from
    uint32_t left = 0;     // position of the region in the scaled render target
    uint32_t top = 0;
    uint32_t width = 0;  // used size in scaled pixels
    uint32_t height = 0;
    uint64_t lastWorkload = 0;  // workload id in which the id was last handed out
    uint8_t ulScaleS = 1;
    uint8_t ulScaleT = 1;
    uint32_t texelShiftS = 0;  // 0 for plain copies
    uint32_t texelShiftT = 0;
    uint32_t texelMaskS = 0;  // all ones for plain copies (set when one is prepared)
    uint32_t texelMaskT = 0;
    uint32_t ditherOffsetLeft = 0;  // left and top of the region, carried into reinterpretations
    uint32_t ditherOffsetTop = 0;
    uint32_t ditherPattern = 0;  // of the source framebuffer region
    float sampleScale = 1.0f;    // horizontal sampling scale of a reinterpretation
    bool colorReloaded = false;
    bool depthReloaded = false;
    bool newTexture = false;
    bool skip = false;
    std::unique_ptr<vantle::RenderFramebuffer> framebuffer;  // colour attachment = texture; plain copies only
};

class FramebufferManager {
public:
    // Pixel format code of depth images.
    static constexpr uint8_t depthFormat = 5;

    FramebufferManager() = default;
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;

    // The record of the address, created when missing, with its geometry updated: the same width
    // and pixel size keep the largest height asked for since clearModifiedFlags; another width
    // or pixel size takes the new height, sets widthChanged or sizChanged (kept until the caller
    // clears them) and forgets the rows loaded into the render target.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    // The record of the address, or null.
    Framebuffer* find(uint32_t address);
    // Among the framebuffers overlapping [start, end), the one with the highest modified
    // timestamp (never-drawn ones, stamp 0, included); on equal stamps the one at the higher
    // address. Null when none overlaps.
    Framebuffer* findMostRecent(uint32_t start, uint32_t end);
    // Sets changeFlag on every framebuffer other than `framebuffer` that overlaps [start, end).
    void markOverlapping(const Framebuffer& framebuffer, uint32_t start, uint32_t end);
    // Increments the modification counter and returns it (1 first).
    uint64_t nextModificationTimestamp() {
        return ++modificationCounter_;
    }
    // Max height and the dither counters of every framebuffer back to 0.
    void clearModifiedFlags();
    uint64_t getWorkloadId() const {
        return workloadId_;
    }
    // Ends a workload: the change pool's entries unused, the reinterpretation ids forgotten, the
    // workload id one higher.
    void resetTracking();
    // A tile id for a region of that size: a tile copy whose texture has the same size rounded up
    // to 32 and that this workload has not been given yet, else a new one (without a texture) one
    // above the largest id. Never hands one id out twice in a workload.
    uint64_t nextCopyTargetId(uint32_t width, uint32_t height);

    // XXH3-64 with seed 0 of the framebuffer's ramSize bytes in console memory, as they lie in host
    // memory; only the bytes inside the window count.
    static uint64_t hashRam(const RDRAMWindow& rdram, Framebuffer& framebuffer);
    // Stores the RAM hash of every framebuffer drawn since clearModifiedFlags with a RAM size.
    void hashTrackedRam(const RDRAMWindow& rdram);
    // Empties `changed`, then lists every framebuffer whose RAM hash differs from a fresh one,
    // in ascending address order; with `update` the fresh hashes are stored.
    void collectRamChanges(const RDRAMWindow& rdram, std::vector<Framebuffer*>& changed, bool update);
    // Appends every framebuffer's ramSize bytes (those inside the window) to the list as copies
    // taken before framebuffer pair `tag`.
    void storeRamCopies(RAMCopyList& copies, const RDRAMWindow& rdram, uint32_t tag);
    // Uploads each framebuffer's rows (those wholly inside the window) into a change texture of
    // the pool, comparing with the previous upload, and adds the bytes found changed to its
    // changedBytes. With collectDiscards, a framebuffer whose changed bytes reach a quarter of
    // its RAM size gets its address appended to `discarded` and nothing queued (it is to be
    // dropped and rebuilt from console memory); every other one gets a WriteChanges operation.
    // `operations` is emptied first. A framebuffer with no row inside the window is skipped.
    void uploadRamChanges(RenderWorker& worker, std::span<Framebuffer* const> framebuffers, FramebufferChangePool& pool,
                          const RDRAMWindow& rdram, bool collectDiscards, std::vector<FramebufferOperation>& operations,
                          std::vector<uint32_t>& discarded, const FramebufferPassLibrary& library);
    // Erases the records of those addresses; unknown addresses are ignored.
    void discardHashes(std::span<const uint32_t> addresses);
    // Destroys every tile copy.
    void clearTileCopies() {
        tileCopies_.clear();
    }

    // Framebuffer operations.
    //
    // A CreateTileCopy of the region into the tile copy `tileId`, at the region's address.
    static FramebufferOperation makeTileCopyOperation(uint64_t tileId, const FramebufferLoadRegion& region);
    // A ReinterpretTile with those fields; tlutHash 0 means no palette.
    static FramebufferOperation makeReinterpretOperation(uint64_t sourceTileId, uint8_t sourceSiz, uint8_t sourceFmt,
                                                         uint64_t destinationTileId, uint8_t destinationSiz,
                                                         uint8_t destinationFmt, uint8_t ulScaleS, uint8_t ulScaleT,
                                                         uint32_t texelShiftS, uint32_t texelShiftT,
                                                         uint32_t texelMaskS, uint32_t texelMaskT, uint64_t tlutHash,
                                                         uint32_t tlutFormat);
    // Prepares, in list order, every CreateTileCopy (the tile copy's size at `scale`, its
    // texture and framebuffer, and the growth of its framebuffer's render targets, which go
    // into `resized`) and every ReinterpretTile (the destination's size and texture). An
    // operation whose source is missing is marked to be skipped. `resized` may be null only for
    // a list of WriteChanges alone.
    void prepareOperations(RenderWorker& worker, std::span<const FramebufferOperation> operations, float2 scale,
                           RenderTargetManager& targets, ResizedTargets* resized);
    // Records the prepared list into the worker's command list, which must be recording:
    // WriteChanges (entries of `changePool`) and the render-target refreshes of tile copies (RAM
    // copies of `ramCopies` taken before pair `pairIndex`, through the manager's own pool) in
    // list order, then every copy draw, then every reinterpretation dispatch, each phase behind
    // one barrier call. Palettes are looked up in `textureCache` with `textureUseStamp`.
    // `ramCopies` and `textureCache` may be null only for a list of WriteChanges alone.
    void recordOperations(RenderWorker& worker, FramebufferChangePool& changePool, const RAMCopyList* ramCopies,
                          const FramebufferPassLibrary& library, TextureCache* textureCache,
                          std::span<const FramebufferOperation> operations, RenderTargetManager& targets,
                          uint32_t pairIndex, uint64_t textureUseStamp);
    // resetOperationCount, prepareOperations, then recordOperations.
    void performOperations(RenderWorker& worker, FramebufferChangePool& changePool, const RAMCopyList* ramCopies,
                           const FramebufferPassLibrary& library, TextureCache* textureCache,
                           std::span<const FramebufferOperation> operations, RenderTargetManager& targets,
                           uint32_t pairIndex, uint64_t textureUseStamp, float2 scale, ResizedTargets* resized);
    // Reinterpretation descriptor sets are handed out from the first again; once per workload.
    void resetOperationCount() {
        reinterpretSetCount_ = 0;
    }

    // TMEM regions loaded from framebuffers (the list is newest first).
    //
    // Removes [start, start + count), wrapped with the mask (255 or 511), from every region:
    // regions inside are removed, regions cut or split keep their tile id and in-use mark but lose
    // their load region; pieces split off, and regions cut at their start, go to the back.
    void eraseTmemRange(uint32_t start, uint32_t count, uint32_t mask);
    // Adds at the front the region [start & mask, (start & mask) + count) of a load from the
    // framebuffer at `address`, and for a split load also the same range + 256, each with only
    // the address in its load region and tile id 0. A load running past the end of its half is
    // recorded unwrapped. When `out` is given it is emptied and receives the new regions, lower
    // half first; the pointers stay valid until the region list next changes.
    void recordTmemLoad(uint32_t address, uint32_t start, uint32_t count, uint32_t mask, bool split, bool inUse,
                        std::vector<TmemRegion*>* out);
    // True, with `out` filled, when the load of console memory [start, end) reads a rectangle of
    // the framebuffer: `line` texels per TMEM line (0: to the end of the row) and `rows` rows
    // (0: derived from the load's length). False for framebuffers without whole-byte pixels
    // (4-bit) or without row bytes.
    static bool computeLoadRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t line,
                                  uint32_t rows, FramebufferLoadRegion& out);
    // The region to sample for the tile range [start, end) read with `line`, `siz` and `fmt`: the
    // first valid region containing the range decides, possibly asking for a reinterpretation;
    // whether the range (or, in palette mode, the palette's range) touches a region in use is
    // reported as well.
    void findTmemRegion(TmemRegionMatch& out, uint32_t start, uint32_t end, uint32_t line, uint8_t siz, uint8_t fmt,
                        bool paletteMode, uint32_t palette) const;
    // Clears the in-use mark of every region.
    void clearTmemRegionUse();

    std::map<uint64_t, TileCopy>& tileCopies() {
        return tileCopies_;
    }
    // Lets one reinterpretation serve identical requests within a workload: request hash to tile id.
    std::unordered_map<uint64_t, uint64_t>& reinterpretationIds() {
        return reinterpretationIds_;
    }
    const std::vector<TmemRegion>& tmemRegions() const {
        return tmemRegions_;
    }
    FramebufferChangePool& changePool() {
        return changePool_;
    }
    // The 4 x 1 R8_UINT texture bound as the palette of reinterpretations without one; null until
    // first needed.
    const vantle::RenderTexture* dummyPaletteTexture() const {
        return dummyPaletteTexture_.get();
    }
    // Reinterpretation descriptor sets made so far, and how many this workload has used.
    size_t reinterpretSetsMade() const {
        return reinterpretSets_.size();
    }
    uint32_t reinterpretSetCount() const {
        return reinterpretSetCount_;
    }

private:
    // Per-thread lists of one recording (framebuffer_operations.cpp).
    struct OperationScratch;

    void prepareTileCopy(RenderWorker& worker, const FramebufferOperation::CreateTileCopy& operation, float2 scale,
                         RenderTargetManager& targets, ResizedTargets* resized);
    void prepareTileReinterpretation(RenderWorker& worker, const FramebufferOperation::ReinterpretTile& operation,
                                     const RenderTargetManager& targets);
    void recordWriteChanges(RenderWorker& worker, FramebufferChangePool& changePool,
                            const FramebufferOperation::WriteChanges& operation, RenderTargetManager& targets,
                            const FramebufferPassLibrary& library);
    void recordTileCopy(RenderWorker& worker, OperationScratch& scratch,
                        const FramebufferOperation::CreateTileCopy& operation, uint32_t pairIndex,
                        const RAMCopyList* ramCopies, RenderTargetManager& targets,
                        const FramebufferPassLibrary& library);
    // Clears the target, then draws the framebuffer's RAM copy taken before the pair into it.
    void reloadTarget(RenderWorker& worker, RenderTarget& target, Framebuffer& framebuffer, int32_t kind,
                      uint32_t pairIndex, const RAMCopyList* ramCopies, const FramebufferPassLibrary& library);
    void recordTileReinterpretation(RenderWorker& worker, OperationScratch& scratch,
                                    const FramebufferOperation::ReinterpretTile& operation, TextureCache* textureCache,
                                    uint64_t textureUseStamp, const FramebufferPassLibrary& library);
    // The palette texture of the hash, or the dummy palette (made, and moved to shader read, on
    // first need) when there is no hash or the cache does not know it.
    const vantle::RenderTexture* paletteTexture(RenderWorker& worker, uint64_t tlutHash, TextureCache* textureCache,
                                                uint64_t textureUseStamp);
    static void recordNewTextures(vantle::RenderCommandList& list, OperationScratch& scratch);
    static void recordCopies(vantle::RenderCommandList& list, OperationScratch& scratch,
                             const FramebufferPassLibrary& library);
    static void recordReinterpretations(vantle::RenderCommandList& list, OperationScratch& scratch,
                                        const FramebufferPassLibrary& library);

    // Removes [start, end) of one half from the regions (no wrapping).
    void eraseUnwrappedTmemRange(uint64_t start, uint64_t end);
    // Whether the regions marked in use touch [start, end).
    bool usedRegionOverlaps(uint64_t start, uint64_t end) const;

    // Guards framebuffers_; declared first so that it outlives everything it guards.
    mutable std::mutex framebuffersMutex_;
    // Ordered by address, so every walk (and findMostRecent's tie rule) is the same on every run.
    std::map<uint32_t, Framebuffer> framebuffers_;
    std::map<uint64_t, TileCopy> tileCopies_;  // by id, ascending
    std::unordered_map<uint64_t, uint64_t> reinterpretationIds_;
    std::unique_ptr<vantle::RenderTexture> dummyPaletteTexture_;
    // One per reinterpretation recorded in a workload; grown on demand, reused by later workloads.
    std::vector<std::unique_ptr<vantle::RenderDescriptorSet>> reinterpretSets_;
    uint32_t reinterpretSetCount_ = 0;     // handed out since resetOperationCount
    std::vector<TmemRegion> tmemRegions_;  // newest first
    FramebufferChangePool changePool_;
    uint64_t workloadId_ = 0;
    uint64_t modificationCounter_ = 0;
};

}  // namespace Ulvo
