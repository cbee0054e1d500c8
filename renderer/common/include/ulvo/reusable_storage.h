#pragma once
// Records that a workload reuses frame after frame keep their entries beyond the ones in use and
// count the used ones themselves; the arrays only ever grow.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace Ulvo {

// Makes `entries` hold at least `count` elements. When the storage must grow its capacity at
// least doubles, so an array settles at its largest size after a few frames. New elements are
// value-initialised; existing ones are kept as they are.
template <typename T>
void growToHold(std::vector<T>& entries, size_t count) {
    if (entries.size() >= count) {
        return;
    }
    if (entries.capacity() < count) {
        entries.reserve(std::max(count, entries.capacity() * 2));
    }
    entries.resize(count);
}

}  // namespace Ulvo
