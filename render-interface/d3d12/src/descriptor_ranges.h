#pragma once
// The free ranges of a fixed-size descriptor heap: best fit by size (the smallest free range
// that holds the request; among equal sizes the one recorded first), and freed ranges merged
// with the free neighbours they touch. Two ordered indexes keep both logarithmic: ranges by
// first index, and ranges by size, each entry linked to the other's. One mutex guards both
// indexes and the free count, so allocations and frees may come from any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace vantle {

// The index standing for "no descriptor".
inline constexpr uint32_t NoDescriptorIndex = 0xFFFFFFFF;

class DescriptorRanges {
public:
    struct Range {
        uint32_t first = 0;
        uint32_t count = 0;
        bool operator==(const Range&) const = default;
    };

    // Starts with no free range and a free count of `size`: a heap whose native creation failed
    // stays so and refuses every allocation. addInitialRange() frees the whole heap.
    explicit DescriptorRanges(uint32_t size);
    DescriptorRanges(const DescriptorRanges&) = delete;
    DescriptorRanges& operator=(const DescriptorRanges&) = delete;

    void addInitialRange();
    // The first index of `count` consecutive free descriptors, or NoDescriptorIndex.
    uint32_t allocate(uint32_t count);
    // Returns `count` descriptors from `index` on to the free ranges.
    void free(uint32_t index, uint32_t count);

    uint32_t freeCount() const;
    // The free ranges by first index.
    std::vector<Range> freeRanges() const;

private:
    struct OffsetEntry;
    using BySize = std::multimap<uint32_t, std::map<uint32_t, OffsetEntry>::iterator>;
    struct OffsetEntry {
        uint32_t count = 0;
        BySize::iterator sizeEntry;
    };
    using ByOffset = std::map<uint32_t, OffsetEntry>;

    void record(uint32_t first, uint32_t count);
    void remove(ByOffset::iterator range);

    uint32_t size_;
    uint32_t freeCount_;
    ByOffset byOffset_;
    BySize bySize_;
    mutable std::mutex mutex_;
};

}  // namespace vantle
