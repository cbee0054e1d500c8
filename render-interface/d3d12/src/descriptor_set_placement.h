#pragma once
// Where each descriptor of a set lives: the set takes one block in the CBV/SRV/UAV heap and one
// in the sampler heap, and every descriptor of its description has an offset inside the block
// of its kind. Immutable samplers become static samplers of the pipeline layout and take no
// slot. A boundless last range has one entry; its indices continue contiguously after it.
// Pure, so the placement can be checked without a device.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "vantle/render_records.h"

namespace vantle {

struct DescriptorPlacement {
    RenderDescriptorRangeType type{};
    uint32_t blockOffset = 0;       // from the start of the block of its kind
    bool immutableSampler = false;  // never written; takes no slot
};

// What a write at one descriptor index reaches.
struct DescriptorPosition {
    RenderDescriptorRangeType type{};
    uint32_t blockOffset = 0;
    bool immutableSampler = false;
};

struct DescriptorSetPlacement {
    // One entry per descriptor of the bounded ranges in order, then one for a boundless range.
    std::vector<DescriptorPlacement> entries;
    uint32_t viewCount = 0;     // descriptors of the CBV/SRV/UAV block
    uint32_t samplerCount = 0;  // descriptors of the sampler block
    // The indices a write may name: every bounded descriptor, then the boundless range's size.
    uint32_t descriptorCount = 0;

    // An index up to the last entry uses its own entry; one past it continues after the last
    // entry. Nothing for an index at or past descriptorCount: it has no slot of the set.
    // Defined here so that a caller's loop over indices compiles to the comparison, the entry's
    // read and the addition, without a call and the optional returned through memory.
    std::optional<DescriptorPosition> locate(uint32_t descriptorIndex) const {
        if (descriptorIndex >= descriptorCount) {
            return std::nullopt;
        }
        const uint32_t lastIndex = static_cast<uint32_t>(entries.size()) - 1;
        const uint32_t m = std::min(descriptorIndex, lastIndex);
        const DescriptorPlacement& entry = entries[m];
        return DescriptorPosition{entry.type, entry.blockOffset + (descriptorIndex - m), entry.immutableSampler};
    }
};

DescriptorSetPlacement descriptorSetPlacement(const RenderDescriptorSetDesc& desc);

}  // namespace vantle
