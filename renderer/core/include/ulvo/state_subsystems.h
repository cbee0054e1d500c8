#pragma once
// What the display-list State reaches of the renderer subsystems that are built apart from it:
// the framebuffer manager, the render-to-RAM path's pair recorder and vertex pass, the workload
// and present queues' rings, the raster shader cache's requests and the inspector. Each interface
// holds the operations the State calls, in the names of the class that provides them;
// StateSubsystems makes the State's members. The inspector is not among them: the State's owner
// installs one (the Application its game editor), and a State without one inspects nothing.
//
// The product's StateSubsystems (createStateSubsystems) gives the State a framebuffer manager of
// its own (FramebufferManagerTracking), the render-to-RAM path's FramebufferRenderer and
// RSPProcessor, and requests to the Application's raster shader cache. Tests pass recording
// fakes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "ulvo/buffer_uploader.h"
#include "ulvo/draw_call.h"
#include "ulvo/framebuffer.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/framebuffer_operation.h"
#include "ulvo/framebuffer_pass_library.h"
#include "ulvo/queue_rings.h"
#include "ulvo/ram_copy_list.h"
#include "ulvo/rdram_window.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_layouts.h"
#include "ulvo/shader_library.h"
#include "ulvo/tmem_region.h"
#include "ulvo/user_configuration.h"
#include "ulvo/vector_math.h"
#include "vantle/render_interface.h"

namespace Ulvo {

class RasterShaderCache;
class RenderTargetManager;
class RSPProcessor;
class State;
class TextureCache;
struct DrawData;
struct FramebufferPairRequest;
struct ShaderDescription;
struct Workload;

// The framebuffer manager (Ulvo::FramebufferManager): the game's framebuffers tracked by
// console address, with the hash of their bytes in console memory. Every read of console memory
// stays inside `rdram`.
class FramebufferTracking {
public:
    virtual ~FramebufferTracking() = default;

    // Appends each tracked framebuffer's bytes to `copies`, as taken before pair `pairIndex`.
    virtual void storeRamCopies(RAMCopyList& copies, const RDRAMWindow& rdram, uint32_t pairIndex) = 0;
    // Empties `addresses`, then lists the framebuffers whose bytes no longer match their stored
    // hash; with `update`, stores the new hashes.
    virtual void collectRamChanges(const RDRAMWindow& rdram, std::vector<uint32_t>& addresses, bool update) = 0;
    // Records, on the worker, the upload of each listed framebuffer's bytes into a change
    // texture of `pool`, adding up its changed bytes. With `collectDiscards`, a framebuffer whose
    // changed bytes reach a quarter of its size goes to `discardAddresses`; every other one gets
    // a write-changes operation in `operations`.
    virtual void uploadRamChanges(RenderWorker& worker, std::span<const uint32_t> addresses,
                                  FramebufferChangePool& pool, const RDRAMWindow& rdram, bool collectDiscards,
                                  std::vector<FramebufferOperation>& operations,
                                  std::vector<uint32_t>& discardAddresses, const FramebufferPassLibrary& library) = 0;
    // Stops tracking the listed framebuffers; unknown addresses are ignored.
    virtual void discardHashes(std::span<const uint32_t> addresses) = 0;
    // Records, on the worker, the framebuffer operations of a present request: the upload list
    // of `uploadRamChanges` (write-changes operations only) into the render targets.
    virtual void performOperations(RenderWorker& worker, FramebufferChangePool& pool,
                                   const FramebufferPassLibrary& library, TextureCache* textureCache,
                                   std::span<const FramebufferOperation> operations, RenderTargetManager& targets,
                                   uint64_t textureUseStamp) = 0;

    // The render-to-RAM path's framebuffer operations (see FramebufferManager): preparation of
    // a pair's operations at `scale` (targets that must grow go into `resized`), their recording
    // on the worker's open command list, and the start of a new command list's operations.
    virtual void prepareOperations(RenderWorker& worker, std::span<const FramebufferOperation> operations, float2 scale,
                                   RenderTargetManager& targets, ResizedTargets& resized) = 0;
    virtual void recordOperations(RenderWorker& worker, FramebufferChangePool& changePool, const RAMCopyList& ramCopies,
                                  const FramebufferPassLibrary& library, TextureCache* textureCache,
                                  std::span<const FramebufferOperation> operations, RenderTargetManager& targets,
                                  uint32_t pairIndex, uint64_t textureUseStamp) = 0;
    virtual void resetOperationCount() = 0;
    // Stores the console-memory hash of every framebuffer drawn in this workload, as written back.
    virtual void hashTrackedRam(const RDRAMWindow& rdram) = 0;
    // The manager behind the tracking, for the pair recorder's tile scales.
    virtual FramebufferManager& manager() = 0;

    // The tracked framebuffer at `address`, or null.
    virtual Framebuffer* find(uint32_t address) = 0;
    // Ends a workload: the change pool's entries unused, the reinterpretation ids forgotten, the
    // workload id one higher.
    virtual void resetTracking() = 0;
    // Max heights and dither counters of every framebuffer back to 0.
    virtual void clearModifiedFlags() = 0;

    // The record of the framebuffer at `address`, made when missing. A new width or pixel size
    // sets widthChanged or sizChanged and makes `height` the height; otherwise the height grows
    // to the largest asked for.
    virtual Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) = 0;
    // The next value of the manager's modification counter (the first is 1).
    virtual uint64_t nextModificationTimestamp() = 0;
    // Sets the change flag of every other tracked framebuffer that overlaps [start, end).
    virtual void markOverlapping(const Framebuffer& framebuffer, uint32_t start, uint32_t end) = 0;
    // Clears the in-use mark of every TMEM region loaded from a framebuffer.
    virtual void clearTmemRegionUse() = 0;
    // The TMEM region loaded from a framebuffer that holds TMEM words [startWord, endWord) for a
    // tile of `line` texels per TMEM line, pixel size `siz` and format `fmt`, or a match of zero
    // width; `paletteMode` says that a palette is in use and `palette` is the tile's palette
    // number. The overlap flag tells whether the words touch a region in use either way.
    virtual TmemRegionMatch findTmemRegion(uint32_t startWord, uint32_t endWord, uint32_t line, uint8_t siz,
                                           uint8_t fmt, bool paletteMode, uint8_t palette) = 0;

    // TMEM loads from framebuffers (the display processor's loads and their replay).
    //
    // The framebuffer overlapping console memory [start, end) that was drawn last, or null.
    virtual Framebuffer* findMostRecent(uint32_t start, uint32_t end) = 0;
    // Forgets which framebuffer filled TMEM words [start, start + count), wrapped with the mask
    // (255 or 511).
    virtual void eraseTmemRange(uint32_t start, uint32_t count, uint32_t mask) = 0;
    // Ties TMEM words [start & mask, + count) (and the same + 256 for a split 32-bit RGBA load)
    // to the framebuffer at `address`; when `out` is given it lists the new regions.
    virtual void recordTmemLoad(uint32_t address, uint32_t start, uint32_t count, uint32_t mask, bool split, bool inUse,
                                std::vector<TmemRegion*>* out) = 0;
    // The id of the workload being filled.
    virtual uint64_t getWorkloadId() const = 0;
    // A tile-copy id for a region of that size, never handed out twice in one workload.
    virtual uint64_t nextCopyTargetId(uint32_t width, uint32_t height) = 0;
    // Reinterpretations asked for in this workload: digest of the request to its tile-copy id.
    virtual std::unordered_map<uint64_t, uint64_t>& reinterpretationIds() = 0;
    // The CreateTileCopy operation that copies `region` of its framebuffer into tile copy `tileId`.
    virtual FramebufferOperation makeTileCopyOperation(uint64_t tileId, const FramebufferLoadRegion& region) = 0;
    // The ReinterpretTile operation with these fields.
    virtual FramebufferOperation makeReinterpretOperation(uint64_t sourceTileId, uint8_t sourceSiz, uint8_t sourceFmt,
                                                          uint64_t destinationTileId, uint8_t destinationSiz,
                                                          uint8_t destinationFmt, uint8_t ulScaleS, uint8_t ulScaleT,
                                                          uint32_t texelShiftS, uint32_t texelShiftT,
                                                          uint32_t texelMaskS, uint32_t texelMaskT, uint64_t tlutHash,
                                                          uint32_t tlutFormat) = 0;
};

// The recorder of framebuffer pairs on the render-to-RAM path (Ulvo::FramebufferRenderer).
class PairRecorder {
public:
    virtual ~PairRecorder() = default;

    // Releases the dummy colour and depth targets; the next workload start re-creates them.
    virtual void releaseDummyTargets() = 0;

    // One render-to-RAM batch, in this order (see FramebufferRenderer): createDummyTargets,
    // prepareFramebufferPair for each pair that draws, snapshotTextureCache, updateTileScales,
    // then with the worker's list open uploadDrawData, recordUploads and recordFramebufferPair
    // for each prepared pair; after the list is closed, waitForUploaders; advanceSubmission once
    // per full sync.
    virtual void createDummyTargets(RenderWorker& worker, float ditherNoiseStrength,
                                    const vantle::RenderMultisampling& multisampling) = 0;
    virtual void prepareFramebufferPair(const FramebufferPairRequest& request) = 0;
    virtual void snapshotTextureCache(TextureCache& textureCache) = 0;
    // `firstTile`: the workload's index of tiles[0].
    virtual void updateTileScales(std::span<const DrawCallTile> tiles, std::span<GPUTile> gpuTiles, uint32_t firstTile,
                                  FramebufferManager& framebufferManager, TextureCache& textureCache,
                                  uint64_t textureUseStamp) = 0;
    virtual void uploadDrawData(RenderWorker& worker, DrawData& drawData) = 0;
    // `vertexPass` is null when the batch records no vertex pass.
    virtual void recordUploads(RenderWorker& worker, std::span<BufferUploader* const> uploaders,
                               const RSPProcessor* vertexPass, const DrawData& drawData) = 0;
    // Records the `preparedIndex`-th pair prepared since createDummyTargets.
    virtual void recordFramebufferPair(RenderWorker& worker, uint32_t preparedIndex) = 0;
    virtual void waitForUploaders() = 0;
    virtual void advanceSubmission() = 0;
};

// The GPU vertex pass of the render-to-RAM path (Ulvo::RSPProcessor); the full sync drives it.
class VertexProcessor {
public:
    virtual ~VertexProcessor() = default;

    // Prepares the vertex pass over the workload's vertices appended since the last update (its
    // counts, weights and bindings), placing each between the previous frame (`previousWeight`)
    // and the current one (`currentWeight`); the pair recorder records the pass.
    virtual void updateDrawData(RenderWorker& worker, Workload& workload, float previousWeight,
                                float currentWeight) = 0;
    // The pass the pair recorder records; null when there is none to record.
    virtual const RSPProcessor* vertexPass() const = 0;
};

// The raster shader cache as the full sync uses it (Ulvo::RasterShaderCache).
class RasterShaderRequests {
public:
    virtual ~RasterShaderRequests() = default;

    // Asks for the raster shader of this description (the cache ignores repeats).
    virtual void submit(const ShaderDescription& description) = 0;
    // Returns once the uber pipelines exist (at once after the first time).
    virtual void waitForPipelineCreation() = 0;
};

// The developer inspector's view of a finished frame (Ulvo::State::inspect).
class StateInspector {
public:
    virtual ~StateInspector() = default;

    // Builds the inspector's frame for the State's inspected workload; may pause or unpause
    // the debugger.
    virtual void inspect(State& state) = 0;
};

// Makes the State's members that other subsystems provide.
class StateSubsystems {
public:
    virtual ~StateSubsystems() = default;

    virtual std::unique_ptr<FramebufferTracking> createFramebufferManager() = 0;
    virtual std::unique_ptr<VertexProcessor> createRSPProcessor(vantle::RenderDevice& device) = 0;
    virtual std::unique_ptr<PairRecorder> createFramebufferRenderer(RenderWorker& worker,
                                                                    UserConfiguration::GraphicsAPI graphicsAPI,
                                                                    const ShaderLibrary& shaderLibrary) = 0;
    // The requests go to `cache`, which outlives them.
    virtual std::unique_ptr<RasterShaderRequests> createShaderRequests(RasterShaderCache* cache) = 0;
};

// The product's subsystems.
std::unique_ptr<StateSubsystems> createStateSubsystems();

}  // namespace Ulvo
