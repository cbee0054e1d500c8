/*
 * Hands out and takes back runs of descriptor indices, keeping each free run in both an offset
 * index and a size index. The public methods take the mutex, which is not recursive, while record
 * and remove expect it to be held already. These two helpers change both indexes together, so a
 * run is never listed in just one.
 */
#include "descriptor_ranges.h"

namespace vantle {

DescriptorRanges::DescriptorRanges(uint32_t size) : size_(size), freeCount_(size) {}

void DescriptorRanges::addInitialRange() {
    std::lock_guard lock(mutex_);
    record(0, size_);
}

uint32_t DescriptorRanges::allocate(uint32_t count) {
    std::lock_guard lock(mutex_);
    // The count alone is not enough: before addInitialRange it is already the full size although
    // no range exists.
    if (freeCount_ < count || bySize_.empty()) {
        return NoDescriptorIndex;
    }
    // lower_bound lands on the first-recorded entry among equal sizes: equal keys keep the
    // order they were inserted in.
    auto best = bySize_.lower_bound(count);
    if (best == bySize_.end()) {
        return NoDescriptorIndex;
    }
    ByOffset::iterator range = best->second;
    // Both values are copied out first because remove invalidates the iterator.
    const uint32_t first = range->first;
    const uint32_t rangeCount = range->second.count;
    remove(range);
    if (rangeCount > count) {
        record(first + count, rangeCount - count);
    }
    freeCount_ -= count;
    return first;
}

void DescriptorRanges::free(uint32_t index, uint32_t count) {
    std::lock_guard lock(mutex_);
    freeCount_ += count;
    uint32_t first = index;
    uint32_t merged = count;
    // Given free ranges 0–3 and 6–9, freeing 2 descriptors at index 4 touches both neighbours and
    // leaves one range of 10 from 0. Erasing the predecessor keeps the successor iterator valid.
    auto successor = byOffset_.upper_bound(index);
    if (successor != byOffset_.begin()) {
        auto predecessor = std::prev(successor);
        if (predecessor->first + predecessor->second.count == index) {
            first = predecessor->first;
            merged += predecessor->second.count;
            remove(predecessor);
        }
    }
    if (successor != byOffset_.end() && successor->first == index + count) {
        merged += successor->second.count;
        remove(successor);
    }
    record(first, merged);
}

uint32_t DescriptorRanges::freeCount() const {
    std::lock_guard lock(mutex_);
    return freeCount_;
}

std::vector<DescriptorRanges::Range> DescriptorRanges::freeRanges() const {
    std::lock_guard lock(mutex_);
    std::vector<Range> ranges;
    for (const auto& [first, entry] : byOffset_) {
        ranges.push_back({first, entry.count});
    }
    return ranges;
}

void DescriptorRanges::record(uint32_t first, uint32_t count) {
    auto [range, inserted] = byOffset_.try_emplace(first, OffsetEntry{count, bySize_.end()});
    if (!inserted) {
        return;
    }
    // A multimap inserts after the entries of equal key.
    range->second.sizeEntry = bySize_.emplace(count, range);
}

void DescriptorRanges::remove(ByOffset::iterator range) {
    // The size entry goes first, since its iterator is stored in the offset entry erased next.
    bySize_.erase(range->second.sizeEntry);
    byOffset_.erase(range);
}

}  // namespace vantle
