#include "memory_block_space.h"

#include <iterator>

namespace vantle {

BlockSpace::BlockSpace(uint64_t size, SpacePlacement placement) : size_(size), freeBytes_(size), placement_(placement) {
    if (size > 0) {
        free_.emplace(0, size);
    }
}

std::optional<uint64_t> BlockSpace::allocate(uint64_t size, uint64_t alignment) {
    if (size == 0) {
        return std::nullopt;
    }
    return placement_ == SpacePlacement::LINEAR ? allocateLinear(size, alignment) : allocateFirstFit(size, alignment);
}

std::optional<uint64_t> BlockSpace::allocateFirstFit(uint64_t size, uint64_t alignment) {
    for (auto range = free_.begin(); range != free_.end(); ++range) {
        if (std::optional<uint64_t> offset = carve(range, alignUp(range->first, alignment), size)) {
            return offset;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> BlockSpace::allocateLinear(uint64_t size, uint64_t alignment) {
    // The next place is free (the free space after the most recent allocation) or taken by the
    // oldest live allocation of a ring that has come round to it; the block's end is free too.
    Range after = rangeHolding(next_);
    bool runsToTheEnd = next_ == size_ || (after != free_.end() && after->first + after->second == size_);
    std::optional<uint64_t> offset;
    if (after != free_.end()) {
        offset = carve(after, alignUp(next_, alignment), size);
    }
    if (!offset && runsToTheEnd) {
        // Round to the block's start: the free range there ends at the oldest live allocation.
        auto start = free_.find(0);
        if (start != free_.end()) {
            offset = carve(start, 0, size);
        }
    }
    if (offset) {
        next_ = *offset + size;
    }
    return offset;
}

std::optional<uint64_t> BlockSpace::carve(Range range, uint64_t offset, uint64_t size) {
    uint64_t start = range->first;
    uint64_t end = start + range->second;
    if (offset < start || offset > end || end - offset < size) {
        return std::nullopt;
    }
    free_.erase(range);
    if (offset > start) {
        free_.emplace(start, offset - start);
    }
    if (offset + size < end) {
        free_.emplace(offset + size, end - (offset + size));
    }
    freeBytes_ -= size;
    return offset;
}

BlockSpace::Range BlockSpace::rangeHolding(uint64_t offset) {
    auto range = free_.upper_bound(offset);
    if (range == free_.begin()) {
        return free_.end();
    }
    --range;
    return offset < range->first + range->second ? range : free_.end();
}

void BlockSpace::release(uint64_t offset, uint64_t size) {
    auto [range, inserted] = free_.emplace(offset, size);
    if (!inserted) {
        return;  // already free
    }
    freeBytes_ += size;
    auto next = std::next(range);
    if (next != free_.end() && range->first + range->second == next->first) {
        range->second += next->second;
        free_.erase(next);
    }
    if (range != free_.begin()) {
        auto previous = std::prev(range);
        if (previous->first + previous->second == range->first) {
            previous->second += range->second;
            free_.erase(range);
            range = previous;
        }
    }
    if (placement_ == SpacePlacement::LINEAR) {
        if (empty()) {
            next_ = 0;
        } else if (range->first < next_ && next_ <= range->first + range->second) {
            // The most recent allocation is gone: the next place moves back to the free space's start.
            next_ = range->first;
        }
    }
}

}  // namespace vantle
