#pragma once
// A byte log of console-memory rows copied at given points of a workload (before given
// framebuffer pairs), so that the GPU side can later use the memory as it was at that point.
// All copies of a workload share one byte buffer, which grows to half again what it needs and
// keeps its length when cleared.
//
// No lock: the list belongs to one Workload and is used by whichever thread holds it.
#include <cstdint>
#include <vector>

namespace Ulvo {

class RAMCopyList {
public:
    struct Entry {
        uint32_t pairIndex = 0;  // the copy was taken before this framebuffer pair
        uint32_t address = 0;    // console-memory offset of the first byte
        uint32_t offset = 0;     // of its bytes in the shared buffer
        uint32_t size = 0;
    };

    // Appends `size` bytes from `source` (console memory in host word order) as a copy of
    // `address` taken before pair `pairIndex`.
    void add(uint32_t pairIndex, uint32_t address, const uint8_t* source, uint32_t size);
    // The last copy of that address taken at or before pair `pairIndex`, or null.
    const Entry* find(uint32_t pairIndex, uint32_t address) const;
    // The copy's first byte.
    const uint8_t* data(const Entry& entry) const {
        return bytes_.data() + entry.offset;
    }
    // Forgets every copy; the byte buffer keeps its length and is written again from offset 0.
    void clear();

    uint32_t totalBytes() const {
        return totalBytes_;
    }
    const std::vector<uint8_t>& bytes() const {
        return bytes_;
    }
    const std::vector<Entry>& entries() const {
        return entries_;
    }

private:
    uint32_t totalBytes_ = 0;
    std::vector<uint8_t> bytes_;
    std::vector<Entry> entries_;
};

}  // namespace Ulvo
