/*
 * Packs copied memory blocks end to end in one byte buffer, with an entry for each that records
 * where its bytes start. The buffer grows to 1.5 times the need: 60 bytes added at offset 100 need
 * 160 and resize it to 240.
 */
#include "ulvo/ram_copy_list.h"

#include <algorithm>
#include <cstring>

namespace Ulvo {

void RAMCopyList::add(uint32_t pairIndex, uint32_t address, const uint8_t* source, uint32_t size) {
    const uint32_t offset = totalBytes_;
    totalBytes_ += size;
    const uint64_t needed = uint64_t{offset} + size;
    if (bytes_.size() < needed) {
        const uint64_t length = (uint64_t{offset} * 3 + uint64_t{size} * 3) / 2;
        if (length > bytes_.capacity()) {
            // Grow by at least half the capacity, so that a run of adds costs few reallocations.
            bytes_.reserve(std::max<uint64_t>(length, bytes_.capacity() + bytes_.capacity() / 2));
        }
        bytes_.resize(length);
    }
    if (size > 0) {
        std::memcpy(bytes_.data() + offset, source, size);
    }
    entries_.push_back({pairIndex, address, offset, size});
}

// Scans in insertion order and keeps the last match, so a later add wins. The pointer goes stale
// on the next add or clear.
const RAMCopyList::Entry* RAMCopyList::find(uint32_t pairIndex, uint32_t address) const {
    const Entry* found = nullptr;
    for (const Entry& entry : entries_) {
        if (entry.address == address && entry.pairIndex <= pairIndex) {
            found = &entry;
        }
    }
    return found;
}

// Leaves bytes_ at its size, so refilling reuses the storage.
void RAMCopyList::clear() {
    totalBytes_ = 0;
    entries_.clear();
}

}  // namespace Ulvo
