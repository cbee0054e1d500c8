#pragma once
// One console framebuffer as the renderer tracks it: where its image lies in console memory,
// its geometry, what the GPU last drew into it, and the resources that move its pixels between
// console memory and its render target in both directions.
//
// The framebuffer manager owns the records (one map per manager, keyed by addressStart) and
// keeps its tracking in them (draw stamps, console-memory hashes, region tile ids); the records
// themselves have no lock, and their users serialise access to them (see framebuffer_manager.h).
// Every access to console memory goes through an RDRAMWindow: a framebuffer whose rows leave the
// window is neither read nor written, and the first refusal prints one line.
#include <array>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ulvo/fixed_rect.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_pass_library.h"
#include "ulvo/framebuffer_ram_resources.h"
#include "ulvo/ram_copy_list.h"
#include "ulvo/rdram_window.h"
#include "ulvo/render_worker.h"

namespace Ulvo {

// A flag one thread sets and another reads. Copying a record copies the flag's value.
class SharedFlag {
public:
    SharedFlag() = default;
    SharedFlag(const SharedFlag& other) : value_(other.load()) {}
    SharedFlag& operator=(const SharedFlag& other) {
        store(other.load());
        return *this;
    }
    bool load() const {
        return value_.load();
    }
    void store(bool value) {
        value_.store(value);
    }

private:
    std::atomic<bool> value_{false};
};

struct Framebuffer {
    // Kinds of the last GPU write (lastWriteKind) and of the images asked for by
    // makeChangesFromRAM.
    static constexpr int32_t writeNone = 0;
    static constexpr int32_t writeColor = 1;
    static constexpr int32_t writeDepth = 2;

    // Bytes of one row of `rowWidth` pixels of this framebuffer's pixel size: (width << siz) / 2.
    uint32_t imageRowBytes(uint32_t rowWidth) const;
    // Whether the image overlaps the console-memory range [start, end).
    bool overlaps(uint32_t start, uint32_t end) const;
    // Whether the GPU last wrote the image as something other than `kind`.
    bool isLastWriteDifferent(int32_t kind) const;
    void resetModifiedArea();
    void addDitherCounts(const std::array<int32_t, 4>& counts);
    // The dither mode drawn most often: the index of the largest counter, the first of equals.
    uint32_t largestCounterIndex() const;
    void clearChangeFlags();

    // The host address of rows [firstRow, firstRow + rows) of the image in console memory, or
    // null when they leave the window.
    const uint8_t* ramRows(const RDRAMWindow& rdram, uint32_t firstRow, uint32_t rows);
    // How many of the `length` bytes from addressStart on lie inside the window (0 when
    // addressStart itself lies outside); when some do not, the first time prints one line.
    uint64_t ramBytesInside(const RDRAMWindow& rdram, uint64_t length);

    // Converts `rows` rows of console memory at `source` (host word order) into the console's
    // byte order in `staging` and uploads them into the change entry (see
    // FramebufferRAMResources::uploadChanges, whose result this is).
    uint32_t copyRAMToChanges(RenderWorker& worker, FramebufferChanges& entry, const uint8_t* source, uint32_t rows,
                              uint32_t imageFmt, bool noCompare, const FramebufferPassLibrary& library);
    // A change entry of the pool (depth for kind writeDepth, else colour) holding rows
    // [firstRow, firstRow + rows) of the image as console memory holds them now; null when
    // there is nothing to upload, the rows leave the window or the upload could not be made.
    FramebufferChanges* makeChangesFromRAM(RenderWorker& worker, FramebufferChangePool& pool, int32_t kind,
                                           uint32_t imageFmt, const RDRAMWindow& rdram, uint32_t firstRow,
                                           uint32_t rows, const FramebufferPassLibrary& library);
    // The same from the copy of the image's row `firstRow` that the list holds for pair
    // `pairIndex`; null when there is no such copy. Rows beyond the copy are left out.
    FramebufferChanges* makeChangesFromRAMCopy(RenderWorker& worker, const RAMCopyList& copies,
                                               FramebufferChangePool& pool, int32_t kind, uint32_t imageFmt,
                                               uint32_t pairIndex, uint32_t firstRow, uint32_t rows,
                                               const FramebufferPassLibrary& library);
    // Records the write-back of the target's rows [firstRow, endRow) with the dither pattern
    // drawn most often (see FramebufferRAMResources::recordReadback).
    void copyTargetToRAM(RenderWorker& worker, ReadbackTarget& target, uint32_t targetWidth, uint32_t firstRow,
                         uint32_t endRow, uint32_t imageFmt, uint32_t seed, const FramebufferPassLibrary& library);
    // After the recorded work has run: stores the next read-back's rows [firstRow, endRow) into
    // the image in console memory, each byte at its console address, so words only partly
    // covered keep their other bytes.
    void copyReadbackToRAM(const RDRAMWindow& rdram, uint32_t rowWidth, uint32_t firstRow, uint32_t endRow);

    uint32_t addressStart = 0;  // console-memory offset of the first byte
    uint32_t addressEnd = 0;    // addressStart + height x imageRowBytes(width), exclusive
    uint8_t siz = 0;            // pixel size code: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint32_t width = 0;         // pixels per row
    uint32_t height = 0;        // rows
    uint32_t maxHeight = 0;     // largest height seen while width and siz stayed the same
    uint32_t loadedRows = 0;    // rows [0, loadedRows) of the image are already in the render target
    FramebufferRAMResources ramResources;
    std::vector<uint8_t> staging;  // the last uploaded rows, in the console's byte order
    FixedRect modifiedArea;        // drawn by the GPU since the last synchronisation; null when nothing
    uint8_t fmt = 0;               // image format code; framebufferDepthFormat for a depth image
    int32_t lastWriteKind = writeNone;
    uint64_t modifiedTimestamp = 0;           // the framebuffer manager's modification counter at the last draw
    uint32_t changedBytes = 0;                // bytes the CPU changed in console memory since the last draw
    uint32_t ramSize = 0;                     // largest byte extent ever drawn: what is hashed and copied
    uint64_t ramHash = 0;                     // XXH3-64 of the ramSize bytes as console memory last held them
    std::array<int32_t, 4> ditherCounters{};  // draws per RGB dither mode 0-3
    // Tile copies already asked for regions of this image, by the load region's hash; valid for
    // the workload id and modified timestamp below.
    std::unordered_map<uint64_t, uint64_t> regionTileIds;
    uint64_t regionIdsWorkload = 0;
    uint64_t regionIdsTimestamp = 0;
    // Set by the framebuffer manager's get when it brought a new width or pixel size, and kept
    // until clearChangeFlags.
    bool widthChanged = false;
    bool sizChanged = false;
    // Set when a draw into another framebuffer overlapped this one (the framebuffer manager's
    // markOverlapping); cleared with the two above.
    bool changeFlag = false;
    bool usedAsDepth = false;  // the display-list state drew it as a depth image
    // Set by the present thread on the framebuffer it shows and cleared on the other display
    // candidates; read by the workload thread.
    SharedFlag displayed;

private:
    void reportOutsideConsoleMemory(uint64_t offset, uint64_t length);

    bool outsideReported_ = false;
};

}  // namespace Ulvo
