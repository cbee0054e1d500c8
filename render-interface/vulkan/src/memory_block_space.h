#pragma once
// The free space of one block of device memory: byte ranges handed out first-fit, from the
// lowest offset up, and merged with their free neighbours when released. Pure bookkeeping,
// no Vulkan calls; the allocator keeps one per block.
#include <cstdint>
#include <map>
#include <optional>

namespace vantle {

class BlockSpace {
public:
    explicit BlockSpace(uint64_t size);

    // The offset of `size` bytes aligned to `alignment` (a power of two), or nothing when no
    // free range holds them. The padding before an aligned offset stays free.
    std::optional<uint64_t> allocate(uint64_t size, uint64_t alignment);
    // Gives back a range that allocate handed out.
    void release(uint64_t offset, uint64_t size);

    uint64_t size() const { return size_; }
    uint64_t freeBytes() const { return freeBytes_; }
    bool empty() const { return freeBytes_ == size_; }
    // Free ranges, offset to size, in offset order.
    const std::map<uint64_t, uint64_t>& freeRanges() const { return free_; }

private:
    uint64_t size_;
    uint64_t freeBytes_;
    std::map<uint64_t, uint64_t> free_;
};

inline uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

}  // namespace vantle
