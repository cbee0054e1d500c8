#include "descriptor_set_placement.h"

namespace vantle {
namespace {

// The block counter a range's descriptors advance: samplers the sampler block's, every other
// kind the CBV/SRV/UAV block's; immutable samplers advance none.
uint32_t* counterOf(const RenderDescriptorRange& range, DescriptorSetPlacement& placement) {
    if (range.immutableSampler != nullptr) {
        return nullptr;
    }
    return range.type == RenderDescriptorRangeType::SAMPLER ? &placement.samplerCount : &placement.viewCount;
}

// Appends an entry for `slots` descriptors of a range at its counter's current offset; an
// immutable sampler records the current CBV/SRV/UAV offset without taking it.
void place(const RenderDescriptorRange& range, uint32_t slots, DescriptorSetPlacement& placement) {
    uint32_t* counter = counterOf(range, placement);
    const uint32_t offset = counter != nullptr ? *counter : placement.viewCount;
    placement.entries.push_back({range.type, offset, range.immutableSampler != nullptr});
    if (counter != nullptr) {
        *counter += slots;
    }
}

}  // namespace

DescriptorSetPlacement descriptorSetPlacement(const RenderDescriptorSetDesc& desc) {
    DescriptorSetPlacement placement;
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    const uint32_t boundedRanges = desc.descriptorRangesCount - (boundless ? 1 : 0);
    for (uint32_t r = 0; r < boundedRanges; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        for (uint32_t d = 0; d < range.count; d++) {
            place(range, 1, placement);
        }
    }
    placement.descriptorCount = static_cast<uint32_t>(placement.entries.size());
    if (boundless) {
        place(desc.descriptorRanges[boundedRanges], desc.boundlessRangeSize, placement);
        placement.descriptorCount += desc.boundlessRangeSize;
    }
    return placement;
}

}  // namespace vantle
