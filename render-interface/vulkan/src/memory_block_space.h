#pragma once
// The free space of one block of device memory, merged with its free neighbours when released.
// Pure bookkeeping, no Vulkan calls; the allocator keeps one per block.
//
// Two placements: first fit hands out the lowest free range that holds a request; linear
// placement puts each request right after the one placed before it, like a stack or a ring
// buffer. Under linear placement, releasing the most recent allocations moves the next place
// back (a stack); a request that no longer fits before the block's end goes to the block's
// start when it fits below the oldest allocation still live (a ring); space freed in the
// middle is used again only when the next place comes back to it.
#include <cstdint>
#include <map>
#include <optional>

namespace vantle {

enum class SpacePlacement {
    FIRST_FIT,
    LINEAR
};

class BlockSpace {
public:
    explicit BlockSpace(uint64_t size, SpacePlacement placement = SpacePlacement::FIRST_FIT);

    // The offset of `size` bytes aligned to `alignment` (a power of two), or nothing when the
    // placement finds no free range that holds them. The padding before an aligned offset
    // stays free.
    std::optional<uint64_t> allocate(uint64_t size, uint64_t alignment);
    // Gives back a range that allocate handed out.
    void release(uint64_t offset, uint64_t size);

    uint64_t size() const {
        return size_;
    }
    uint64_t freeBytes() const {
        return freeBytes_;
    }
    bool empty() const {
        return freeBytes_ == size_;
    }
    // Free ranges, offset to size, in offset order.
    const std::map<uint64_t, uint64_t>& freeRanges() const {
        return free_;
    }

private:
    using Range = std::map<uint64_t, uint64_t>::iterator;

    std::optional<uint64_t> allocateFirstFit(uint64_t size, uint64_t alignment);
    std::optional<uint64_t> allocateLinear(uint64_t size, uint64_t alignment);
    // Takes `size` bytes at `offset` out of the free range when they lie inside it.
    std::optional<uint64_t> carve(Range range, uint64_t offset, uint64_t size);
    // The free range holding byte `offset`, or the end of the map.
    Range rangeHolding(uint64_t offset);

    uint64_t size_;
    uint64_t freeBytes_;
    SpacePlacement placement_;
    uint64_t next_ = 0;  // linear placement: the end of the most recent allocation
    std::map<uint64_t, uint64_t> free_;
};

inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace vantle
