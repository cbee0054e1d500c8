#pragma once
// A range of console-memory offsets [start, end).
#include <cstdint>

namespace Ulvo {

struct AddressRange {
    uint32_t start = 0;
    uint32_t end = 0;

    // Whether both bounds of a lie below those of b.
    static bool precedes(const AddressRange& a, const AddressRange& b) {
        return a.start < b.start && a.end < b.end;
    }
    // Whether [start, end) lies inside the range.
    static bool contains(const AddressRange& range, uint32_t start, uint32_t end) {
        return start >= range.start && end <= range.end;
    }
};

}  // namespace Ulvo
