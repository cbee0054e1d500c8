/*
 * Tracks the images the console draws into, keyed by start address, and finds where console memory
 * has changed under them. Changes are found by comparing hashes, uploaded into change entries and
 * returned as WriteChanges operations for later recording. Tile copies are kept in a second table,
 * whose ids are recycled from one workload to the next. Lookups and walks of the framebuffer table
 * here take its mutex, but the pointers they return are used after it is released, and
 * discardHashes ends the life of those it erases.
 */
#include "ulvo/framebuffer_manager.h"

#include <xxhash.h>

#include <algorithm>

namespace Ulvo {

namespace {

// Tile copies are recycled by size in steps of 32 pixels (64-bit, so no size wraps to 0).
uint64_t roundUpTo32(uint32_t value) {
    // 1 gives 32, 32 stays 32 and 33 gives 64.
    return (uint64_t{value} + 31) & ~uint64_t{31};
}

// addressStart + height x rowBytes, computed in 64 bits; an image reaching past the 32-bit
// address space ends at its last address instead of wrapping below its start.
uint32_t imageEnd(uint32_t address, uint32_t height, uint32_t rowBytes) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{address} + uint64_t{height} * rowBytes, UINT32_MAX));
}

// The framebuffer's rows that lie wholly inside the window, up to its height.
uint32_t rowsInside(const RDRAMWindow& rdram, Framebuffer& framebuffer) {
    const uint64_t rowBytes = framebuffer.imageRowBytes(framebuffer.width);
    if (rowBytes == 0) {
        return 0;
    }
    // The division drops a row that is cut by the end of the window: 1000 bytes inside with
    // 640-byte rows give 1 row.
    return static_cast<uint32_t>(framebuffer.ramBytesInside(rdram, framebuffer.height * rowBytes) / rowBytes);
}

}  // namespace

Framebuffer& FramebufferManager::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    std::lock_guard lock(framebuffersMutex_);
    Framebuffer& framebuffer = framebuffers_.try_emplace(address).first->second;
    const bool widthChanged = framebuffer.width != width;
    const bool sizChanged = framebuffer.siz != siz;
    // The flags are only ever set here, so a change stays visible over several calls until
    // clearChangeFlags.
    framebuffer.widthChanged |= widthChanged;
    framebuffer.sizChanged |= sizChanged;
    uint32_t kept = height;
    if (widthChanged || sizChanged) {
        // Rows loaded under the old width or pixel size no longer line up with the new one, so the
        // count starts again. The height also restarts from the request instead of keeping the old
        // maximum.
        framebuffer.loadedRows = 0;
    } else {
        // While width and pixel size stay the same the height only grows: requests for 200, 240
        // and 100 rows leave it at 240. After clearModifiedFlags has set maxHeight to 0, a request
        // for 100 gives 100.
        kept = std::max(framebuffer.maxHeight, height);
    }
    framebuffer.height = kept;
    framebuffer.maxHeight = kept;
    framebuffer.siz = siz;
    framebuffer.width = width;
    framebuffer.addressStart = address;
    // Must come after siz and width are stored, because imageRowBytes reads siz from the
    // framebuffer.
    framebuffer.addressEnd = imageEnd(address, kept, framebuffer.imageRowBytes(width));
    return framebuffer;
}

Framebuffer* FramebufferManager::find(uint32_t address) {
    std::lock_guard lock(framebuffersMutex_);
    auto found = framebuffers_.find(address);
    return found != framebuffers_.end() ? &found->second : nullptr;
}

Framebuffer* FramebufferManager::findMostRecent(uint32_t start, uint32_t end) {
    std::lock_guard lock(framebuffersMutex_);
    Framebuffer* best = nullptr;
    // In ascending address order with a greater-or-equal test: the higher address wins a tie.
    for (auto& [address, framebuffer] : framebuffers_) {
        // The largest modifiedTimestamp among the overlapping framebuffers wins; without an
        // overlap the result is null.
        if (framebuffer.overlaps(start, end) &&
            (best == nullptr || framebuffer.modifiedTimestamp >= best->modifiedTimestamp)) {
            best = &framebuffer;
        }
    }
    return best;
}

void FramebufferManager::markOverlapping(const Framebuffer& framebuffer, uint32_t start, uint32_t end) {
    std::lock_guard lock(framebuffersMutex_);
    for (auto& [address, other] : framebuffers_) {
        // The framebuffer itself is left out by identity, so a write does not flag its own target
        // as changed.
        if (&other != &framebuffer && other.overlaps(start, end)) {
            other.changeFlag = true;
        }
    }
}

void FramebufferManager::clearModifiedFlags() {
    std::lock_guard lock(framebuffersMutex_);
    for (auto& [address, framebuffer] : framebuffers_) {
        // Lets the next get call shrink the height, and makes hashTrackedRam pass over this
        // framebuffer until get has seen it again. The width, size and change flags are left
        // alone.
        framebuffer.maxHeight = 0;
        framebuffer.ditherCounters = {};
    }
}

void FramebufferManager::resetTracking() {
    changePool_.reset();
    reinterpretationIds_.clear();
    // Advancing the workload makes the tile copies used so far available again to
    // nextCopyTargetId.
    ++workloadId_;
}

uint64_t FramebufferManager::nextCopyTargetId(uint32_t width, uint32_t height) {
    const uint64_t roundedWidth = roundUpTo32(width);
    const uint64_t roundedHeight = roundUpTo32(height);
    uint64_t largestId = 0;
    for (auto& [id, copy] : tileCopies_) {
        largestId = std::max(largestId, id);
        // A copy that never got a texture (allocated size 0) is never taken.
        if (copy.lastWorkload != workloadId_ && copy.allocatedWidth != 0 && copy.allocatedHeight != 0 &&
            copy.allocatedWidth == roundedWidth && copy.allocatedHeight == roundedHeight) {
            // Taking the copy stamps it with the current workload, so the same id is not given out
            // twice within one. Its texture stays, which is the gain: 100 x 50 can reuse a copy
            // allocated at 128 x 64.
            copy.width = width;
            copy.height = height;
            copy.lastWorkload = workloadId_;
            return id;
        }
    }
    // Reached only after the whole table was walked, so largestId is the true maximum and the new
    // id is unused. The first id is 1.
    const uint64_t id = largestId + 1;
    TileCopy& copy = tileCopies_[id];
    copy.id = id;
    copy.width = width;
    copy.height = height;
    copy.lastWorkload = workloadId_;
    return id;
}

uint64_t FramebufferManager::hashRam(const RDRAMWindow& rdram, Framebuffer& framebuffer) {
    // Only bytes inside the window are hashed, so an image reaching past its end still has a
    // stable hash.
    const uint64_t length = framebuffer.ramBytesInside(rdram, framebuffer.ramSize);
    return XXH3_64bits(rdram.range(framebuffer.addressStart, length), length);
}

void FramebufferManager::hashTrackedRam(const RDRAMWindow& rdram) {
    std::lock_guard lock(framebuffersMutex_);
    for (auto& [address, framebuffer] : framebuffers_) {
        if (framebuffer.maxHeight > 0 && framebuffer.ramSize > 0) {
            framebuffer.ramHash = hashRam(rdram, framebuffer);
        }
    }
}

void FramebufferManager::collectRamChanges(const RDRAMWindow& rdram, std::vector<Framebuffer*>& changed, bool update) {
    changed.clear();
    std::lock_guard lock(framebuffersMutex_);
    for (auto& [address, framebuffer] : framebuffers_) {
        const uint64_t hash = hashRam(rdram, framebuffer);
        if (hash != framebuffer.ramHash) {
            changed.push_back(&framebuffer);
            if (update) {
                // Without update the old hash stays, and the same change is reported again by the
                // next call.
                framebuffer.ramHash = hash;
            }
        }
    }
}

void FramebufferManager::storeRamCopies(RAMCopyList& copies, const RDRAMWindow& rdram, uint32_t tag) {
    std::lock_guard lock(framebuffersMutex_);
    for (auto& [address, framebuffer] : framebuffers_) {
        // The copy is cut to the window, so it can hold fewer bytes than ramSize;
        // makeChangesFromRAMCopy limits its rows by the stored size for this reason.
        const uint64_t length = framebuffer.ramBytesInside(rdram, framebuffer.ramSize);
        copies.add(tag, address, rdram.range(address, length), static_cast<uint32_t>(length));
    }
}

void FramebufferManager::uploadRamChanges(RenderWorker& worker, std::span<Framebuffer* const> framebuffers,
                                          FramebufferChangePool& pool, const RDRAMWindow& rdram, bool collectDiscards,
                                          std::vector<FramebufferOperation>& operations,
                                          std::vector<uint32_t>& discarded, const FramebufferPassLibrary& library) {
    operations.clear();
    for (Framebuffer* framebuffer : framebuffers) {
        const uint32_t rows = rowsInside(rdram, *framebuffer);
        if (rows == 0) {
            continue;
        }
        const uint32_t type = framebuffer->fmt == depthFormat ? 1 : 0;
        FramebufferChanges* entry =
            pool.use(*worker.device, type, framebuffer->width, rows, library.usesHDR(), library);
        if (entry == nullptr) {
            continue;
        }
        const uint8_t* source =
            rdram.range(framebuffer->addressStart, ramImageBytes(framebuffer->width, rows, framebuffer->siz));
        const uint32_t changedPixels =
            framebuffer->copyRAMToChanges(worker, *entry, source, rows, framebuffer->fmt, false, library);
        // The shift turns pixels into bytes for each pixel size: 1000 pixels are 500 bytes at siz
        // 0, 1000 at 1, 2000 at 2 and 4000 at 3. The sum is kept in 64 bits and capped, so it
        // cannot wrap below the threshold.
        const uint64_t changedBytes =
            uint64_t{framebuffer->changedBytes} + ((uint64_t{changedPixels} << framebuffer->siz) >> 1);
        framebuffer->changedBytes = static_cast<uint32_t>(std::min<uint64_t>(changedBytes, UINT32_MAX));
        // The count adds up over calls, so many small changes can also reach a quarter of the
        // image: 38400 bytes for a ramSize of 153600. Such a framebuffer is listed for discarding
        // and gets no operation.
        if (collectDiscards && framebuffer->changedBytes >= framebuffer->ramSize / 4) {
            discarded.push_back(framebuffer->addressStart);
            continue;
        }
        FramebufferOperation operation;
        operation.kind = FramebufferOperationKind::WriteChanges;
        operation.writeChanges = {framebuffer->addressStart, entry->id};
        operations.push_back(operation);
    }
}

void FramebufferManager::discardHashes(std::span<const uint32_t> addresses) {
    std::lock_guard lock(framebuffersMutex_);
    for (uint32_t address : addresses) {
        // Erases the whole framebuffer entry, not just its hash. Addresses without an entry are
        // ignored.
        framebuffers_.erase(address);
    }
}

}  // namespace Ulvo
