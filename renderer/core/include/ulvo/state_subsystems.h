#pragma once
// What the display-list State reaches of the renderer subsystems that are built apart from it:
// the framebuffer manager, the render-to-RAM path's pair recorder and vertex pass, and the
// workload queue's ring. Each interface holds the operations the State calls, in the names of
// the class that provides them; StateSubsystems makes the State's members.
//
// The product's StateSubsystems (createStateSubsystems) gives the State a framebuffer manager of
// its own (FramebufferManagerTracking) and, for each subsystem not built yet, an object that ends
// the program when any of its operations is reached, naming the operation ("... was reached but
// is not built yet"). Tests pass recording fakes.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ulvo/framebuffer.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_operation.h"
#include "ulvo/framebuffer_pass_library.h"
#include "ulvo/ram_copy_list.h"
#include "ulvo/rdram_window.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/tmem_region.h"
#include "ulvo/user_configuration.h"
#include "vantle/render_interface.h"

namespace Ulvo {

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
};

// The recorder of framebuffer pairs on the render-to-RAM path (Ulvo::FramebufferRenderer).
class PairRecorder {
public:
    virtual ~PairRecorder() = default;

    // Releases the dummy colour and depth targets; the next workload start re-creates them.
    virtual void releaseDummyTargets() = 0;
};

// The GPU vertex pass of the render-to-RAM path (Ulvo::RSPProcessor); the full sync drives it.
class VertexProcessor {
public:
    virtual ~VertexProcessor() = default;
};

// The workload queue's ring of four workloads (Ulvo::WorkloadQueue) as the Gfx Thread sees it.
class WorkloadRing {
public:
    virtual ~WorkloadRing() = default;

    // The slot the Gfx Thread fills; it is the Gfx Thread's until the full sync hands it over.
    virtual uint32_t writeCursor() const = 0;
    virtual Workload& workload(uint32_t index) = 0;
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
};

// The product's subsystems.
std::unique_ptr<StateSubsystems> createStateSubsystems();

}  // namespace Ulvo
