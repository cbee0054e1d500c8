#include "memory_block_space.h"

#include <iterator>

namespace vantle {

BlockSpace::BlockSpace(uint64_t size) : size_(size), freeBytes_(size) {
    if (size > 0) {
        free_.emplace(0, size);
    }
}

std::optional<uint64_t> BlockSpace::allocate(uint64_t size, uint64_t alignment) {
    if (size == 0) {
        return std::nullopt;
    }
    for (auto range = free_.begin(); range != free_.end(); ++range) {
        uint64_t start = range->first;
        uint64_t end = start + range->second;
        uint64_t offset = alignUp(start, alignment);
        if (offset < start || offset > end || end - offset < size) {
            continue;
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
    return std::nullopt;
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
        }
    }
}

}  // namespace vantle
