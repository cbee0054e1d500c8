#pragma once
// On every device the raster programs read a draw's textures from two arrays of
// TextureCacheDescriptorSet::boundedTextureCount entries, while the texture cache numbers its
// slots over everything it holds (a slot is reused only once its texture is evicted), and a
// frame may draw more textures than the arrays hold. TextureBatches groups a workload's draws,
// in drawing order, into batches whose slots fit one pair of arrays and gives each slot its
// index in its batch's arrays, dense in order of first use. A draw whose slots do not all fit
// the open batch starts the next one; the renderer writes each batch into arrays of its own and
// binds them before the batch's first draw.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "ulvo/raster_descriptor_sets.h"

namespace Ulvo {

class TextureBatches {
public:
    static constexpr uint32_t capacity = TextureCacheDescriptorSet::boundedTextureCount;
    // The index the raster programs read as no texture (past the end of the arrays).
    static constexpr uint32_t noTexture = capacity;

    // Forgets every batch; the first one is open and empty.
    void clear();
    // Places one draw's slots (repeats allowed) and returns the draw's batch; boundIndices[k]
    // becomes the index of slots[k] in that batch's arrays. A draw reads at most eight tiles, so
    // its slots always fit an empty batch; any that still would not read no texture.
    uint32_t place(std::span<const uint32_t> slots, std::span<uint32_t> boundIndices);
    // Batches since the last clear: at least one.
    uint32_t count() const {
        return static_cast<uint32_t>(batches_.size());
    }
    // The slot at each index of a batch's arrays.
    const std::vector<uint32_t>& slotsOf(uint32_t batch) const {
        return batches_[batch];
    }

private:
    uint32_t slotsNotInOpenBatch(std::span<const uint32_t> slots) const;

    std::vector<std::vector<uint32_t>> batches_ = std::vector<std::vector<uint32_t>>(1);
    std::unordered_map<uint32_t, uint32_t> openIndices_;  // slot -> index in the last batch
};

}  // namespace Ulvo
