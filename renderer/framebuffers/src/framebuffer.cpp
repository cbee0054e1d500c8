/*
 * Describes one image in console memory by its address range, width and pixel size, and moves its
 * pixels between that memory and GPU textures. On the way in, rows come from live memory or from a
 * stored copy, are byte-swapped into a staging buffer and uploaded into an entry taken from the
 * change pool. On the way out, copyTargetToRAM records a read-back, and copyReadbackToRAM later
 * consumes one and stores its rows.
 */
#include "ulvo/framebuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Ulvo {

uint32_t Framebuffer::imageRowBytes(uint32_t rowWidth) const {
    return ramImageBytes(rowWidth, 1, siz);
}

bool Framebuffer::overlaps(uint32_t start, uint32_t end) const {
    // Both ranges are half-open, so ranges that merely touch do not overlap: an image ending at
    // 0x200 does not overlap a range starting at 0x200.
    return addressStart < end && start < addressEnd;
}

bool Framebuffer::isLastWriteDifferent(int32_t kind) const {
    // With no write recorded there is nothing to differ from, so the answer is false for either
    // kind.
    return lastWriteKind != writeNone && lastWriteKind != kind;
}

void Framebuffer::resetModifiedArea() {
    // The kind and the area are reset together because the area describes writes of that kind.
    lastWriteKind = writeNone;
    modifiedArea.reset();
}

void Framebuffer::addDitherCounts(const std::array<int32_t, 4>& counts) {
    for (size_t i = 0; i < counts.size(); ++i) {
        ditherCounters[i] += counts[i];
    }
}

uint32_t Framebuffer::largestCounterIndex() const {
    // On a tie max_element gives the first maximum, so counts {0, 5, 5, 1} give 1 and untouched
    // counters give 0.
    return static_cast<uint32_t>(std::max_element(ditherCounters.begin(), ditherCounters.end()) -
                                 ditherCounters.begin());
}

void Framebuffer::clearChangeFlags() {
    widthChanged = false;
    sizChanged = false;
    changeFlag = false;
}

void Framebuffer::reportOutsideConsoleMemory(uint64_t offset, uint64_t length) {
    // The flag limits the message to one per framebuffer, as the same range may be asked for again
    // and again.
    if (!outsideReported_) {
        outsideReported_ = true;
        std::fprintf(stderr,
                     "Framebuffer at 0x%08X: bytes 0x%llX to 0x%llX lie outside console memory; they are neither "
                     "read nor written.\n",
                     addressStart, static_cast<unsigned long long>(offset),
                     static_cast<unsigned long long>(offset + length));
    }
}

const uint8_t* Framebuffer::ramRows(const RDRAMWindow& rdram, uint32_t firstRow, uint32_t rows) {
    const uint64_t rowBytes = imageRowBytes(width);
    // rowBytes is 64-bit, so neither the product nor the sum wraps; a range past the window
    // reaches the range check with its true offset.
    const uint64_t offset = addressStart + firstRow * rowBytes;
    const uint64_t length = rows * rowBytes;
    const uint8_t* rowsStart = rdram.range(offset, length);
    if (rowsStart == nullptr) {
        reportOutsideConsoleMemory(offset, length);
    }
    return rowsStart;
}

uint64_t Framebuffer::ramBytesInside(const RDRAMWindow& rdram, uint64_t length) {
    // The part that fits is counted from addressStart. With a window of 0x400000 bytes, a start of
    // 0x3FF000 and a length of 0x2000, 0x1000 bytes are inside and the rest is reported. A start
    // at or past the end gives 0, which also keeps the subtraction from wrapping.
    const uint64_t inside = addressStart < rdram.size() ? std::min(length, rdram.size() - addressStart) : 0;
    if (inside < length) {
        reportOutsideConsoleMemory(addressStart + inside, length - inside);
    }
    return inside;
}

uint32_t Framebuffer::copyRAMToChanges(RenderWorker& worker, FramebufferChanges& entry, const uint8_t* source,
                                       uint32_t rows, uint32_t imageFmt, bool noCompare,
                                       const FramebufferPassLibrary& library) {
    const uint32_t bytes = ramImageBytes(width, rows, siz);
    // The staging buffer only grows, so it may be longer than this image; its size says nothing
    // about how many bytes are valid.
    if (staging.size() < bytes) {
        staging.resize(bytes);
    }
    // Console memory holds words in host order; the GPU reads the console's big-endian bytes.
    for (uint32_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t word;
        std::memcpy(&word, source + i, 4);
        // A word 0x11223344 lies in little-endian host memory as 44 33 22 11 and is staged as 11
        // 22 33 44.
        word = __builtin_bswap32(word);
        std::memcpy(staging.data() + i, &word, 4);
    }
    return ramResources.uploadChanges(worker, entry, width, rows, siz, imageFmt, staging, noCompare, library);
}

FramebufferChanges* Framebuffer::makeChangesFromRAM(RenderWorker& worker, FramebufferChangePool& pool, int32_t kind,
                                                    uint32_t imageFmt, const RDRAMWindow& rdram, uint32_t firstRow,
                                                    uint32_t rows, const FramebufferPassLibrary& library) {
    const uint8_t* source = ramRows(rdram, firstRow, rows);
    if (source == nullptr) {
        return nullptr;
    }
    FramebufferChanges* entry =
        pool.use(*worker.device, kind == writeDepth ? 1 : 0, width, rows, library.usesHDR(), library);
    if (entry == nullptr) {
        return nullptr;
    }
    // The upload runs without comparing, and a result of 0 is passed on as null, so callers need
    // to test just the pointer.
    return copyRAMToChanges(worker, *entry, source, rows, imageFmt, true, library) != 0 ? entry : nullptr;
}

FramebufferChanges* Framebuffer::makeChangesFromRAMCopy(RenderWorker& worker, const RAMCopyList& copies,
                                                        FramebufferChangePool& pool, int32_t kind, uint32_t imageFmt,
                                                        uint32_t pairIndex, uint32_t firstRow, uint32_t rows,
                                                        const FramebufferPassLibrary& library) {
    const uint32_t rowBytes = imageRowBytes(width);
    const RAMCopyList::Entry* copy = copies.find(pairIndex, addressStart + firstRow * rowBytes);
    if (copy == nullptr) {
        return nullptr;
    }
    // Never read past the copy: only the rows it holds whole are used.
    if (rowBytes != 0) {
        // With 640-byte rows and a copy of 128000 bytes, a request for 240 rows is cut to 200. If
        // not one whole row fits, rows becomes 0 and the pool returns null below.
        rows = std::min(rows, copy->size / rowBytes);
    }
    FramebufferChanges* entry =
        pool.use(*worker.device, kind == writeDepth ? 1 : 0, width, rows, library.usesHDR(), library);
    if (entry == nullptr) {
        return nullptr;
    }
    return copyRAMToChanges(worker, *entry, copies.data(*copy), rows, imageFmt, true, library) != 0 ? entry : nullptr;
}

void Framebuffer::copyTargetToRAM(RenderWorker& worker, ReadbackTarget& target, uint32_t targetWidth, uint32_t firstRow,
                                  uint32_t endRow, uint32_t imageFmt, uint32_t seed,
                                  const FramebufferPassLibrary& library) {
    ramResources.recordReadback(worker, target, targetWidth, firstRow, endRow, siz, imageFmt, largestCounterIndex(),
                                seed, library);
}

void Framebuffer::copyReadbackToRAM(const RDRAMWindow& rdram, uint32_t rowWidth, uint32_t firstRow, uint32_t endRow) {
    const uint64_t rowBytes = imageRowBytes(rowWidth);
    // An empty or reversed row range counts as 0 rows instead of wrapping to a huge unsigned size.
    const uint64_t rows = endRow > firstRow ? endRow - firstRow : 0;
    std::vector<uint8_t> bytes(rows * rowBytes);
    // The read-back is consumed even when its rows cannot be stored, so later ones stay in step.
    if (!ramResources.readNext(firstRow, endRow, rowWidth, siz, bytes.data()) || bytes.empty()) {
        return;
    }
    const uint64_t offset = addressStart + firstRow * rowBytes;
    if (!rdram.storeConsoleBytes(offset, bytes.data(), bytes.size())) {
        reportOutsideConsoleMemory(offset, bytes.size());
    }
}

}  // namespace Ulvo
