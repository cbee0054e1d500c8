/*
 * Groups texture slots into batches, with openIndices_ mapping each slot of the last batch to its
 * position there. clear() leaves one empty batch because place() reads the last.
 */
#include "ulvo/texture_batches.h"

#include <algorithm>

namespace Ulvo {

void TextureBatches::clear() {
    batches_.assign(1, {});
    openIndices_.clear();
}

// Counts repeats once: slots 4, 4, 7 with 7 already open give 1.
uint32_t TextureBatches::slotsNotInOpenBatch(std::span<const uint32_t> slots) const {
    uint32_t missing = 0;
    for (size_t k = 0; k < slots.size(); k++) {
        const bool repeated = std::find(slots.begin(), slots.begin() + k, slots[k]) != slots.begin() + k;
        if (!repeated && !openIndices_.contains(slots[k])) {
            missing++;
        }
    }
    return missing;
}

uint32_t TextureBatches::place(std::span<const uint32_t> slots, std::span<uint32_t> boundIndices) {
    // An empty batch is kept even for an oversized request, since a new one would hold no more.
    if (!batches_.back().empty() && batches_.back().size() + slotsNotInOpenBatch(slots) > capacity) {
        batches_.emplace_back();
        openIndices_.clear();
    }
    std::vector<uint32_t>& open = batches_.back();
    for (size_t k = 0; k < slots.size() && k < boundIndices.size(); k++) {
        const auto [entry, added] = openIndices_.try_emplace(slots[k], static_cast<uint32_t>(open.size()));
        if (added) {
            open.push_back(slots[k]);
        }
        boundIndices[k] = std::min(entry->second, noTexture);
    }
    return count() - 1;
}

}  // namespace Ulvo
