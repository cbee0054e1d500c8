/*
 * Turns a descriptor-set description into what a Vulkan set layout and pool are created from, and
 * works out which binding element and which buffer bytes a descriptor write covers. layoutBindings
 * and descriptorIndexMap walk the same ranges in the same order, so the position locateDescriptor
 * reads from the map is also an index into the bindings. A boundless last range enters the layout
 * and the map at its declared count, but the pool plan at boundlessRangeSize. Nothing is kept
 * between calls.
 */
#include "descriptor_set_mapping.h"

#include <algorithm>

namespace vantle {

VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type) {
    switch (type) {
        case RenderDescriptorRangeType::CONSTANT_BUFFER:
            return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        case RenderDescriptorRangeType::FORMATTED_BUFFER:
            return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
            return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        case RenderDescriptorRangeType::TEXTURE:
            return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
            return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        case RenderDescriptorRangeType::SAMPLER:
            return VK_DESCRIPTOR_TYPE_SAMPLER;
        case RenderDescriptorRangeType::STRUCTURED_BUFFER:
        case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
        case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
        case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
            return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
            return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    }
    // The switch has no default label, so a value outside the enumeration falls through to here.
    return VK_DESCRIPTOR_TYPE_MAX_ENUM;
}

std::vector<VkDescriptorSetLayoutBinding> layoutBindings(const RenderDescriptorSetDesc& desc) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    bindings.reserve(desc.descriptorRangesCount);
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = range.binding;
        binding.descriptorType = toVkDescriptorType(range.type);
        binding.descriptorCount = range.count;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        bindings.push_back(binding);
    }
    return bindings;
}

DescriptorIndexMap descriptorIndexMap(const RenderDescriptorSetDesc& desc) {
    DescriptorIndexMap map;
    uint32_t base = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        uint32_t count = desc.descriptorRanges[i].count;
        // Ranges with counts 3 and 2 give indexBases 0,0,0,3,3 and bindingIndices 0,0,0,1,1. A
        // range of count 0 adds no entries, yet i still advances, so later positions keep matching
        // layoutBindings.
        map.indexBases.insert(map.indexBases.end(), count, base);
        map.bindingIndices.insert(map.bindingIndices.end(), count, i);
        base += count;
    }
    return map;
}

std::optional<DescriptorSlot> locateDescriptor(const DescriptorIndexMap& map, uint32_t descriptorIndex) {
    if (descriptorIndex >= map.total()) {
        return std::nullopt;
    }
    // With counts 3 and 2, flat index 4 gives position 1 and element 4 - 3 = 1. The first value is
    // the range's position, not its Vulkan binding number.
    return DescriptorSlot{map.bindingIndices[descriptorIndex], descriptorIndex - map.indexBases[descriptorIndex]};
}

bool hasBoundlessRange(const RenderDescriptorSetDesc& desc) {
    // The count test lets descriptorPoolPlan subtract one from the range count without wrapping
    // below zero.
    return desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
}

DescriptorPoolPlan descriptorPoolPlan(const RenderDescriptorSetDesc& desc) {
    DescriptorPoolPlan plan;
    // Several range types convert to the same Vulkan type, such as the structured and byte-address
    // buffers, so their counts are summed into one pool entry.
    auto add = [&plan](VkDescriptorType type, uint32_t count) {
        auto found = std::find_if(plan.sizes.begin(), plan.sizes.end(), [type](const VkDescriptorPoolSize& size) {
            return size.type == type;
        });
        if (found != plan.sizes.end()) {
            found->descriptorCount += count;
        } else {
            plan.sizes.push_back({type, count});
        }
    };
    uint32_t boundedRanges = desc.descriptorRangesCount;
    if (hasBoundlessRange(desc)) {
        // After the decrement this is the last range's index, and it also keeps the loop below
        // from counting that range a second time.
        boundedRanges--;
        plan.variableCount = std::max(desc.boundlessRangeSize, 1u);
        add(toVkDescriptorType(desc.descriptorRanges[boundedRanges].type), *plan.variableCount);
    }
    for (uint32_t i = 0; i < boundedRanges; i++) {
        add(toVkDescriptorType(desc.descriptorRanges[i].type), desc.descriptorRanges[i].count);
    }
    return plan;
}

DescriptorBufferRange descriptorBufferRange(uint64_t bufferSize, uint64_t size,
                                            const RenderBufferStructuredView* structuredView, bool formattedView) {
    DescriptorBufferRange result;
    if (structuredView != nullptr && !formattedView) {
        result.offset = structuredView->firstElement * structuredView->structureByteStride;
    }
    if (size != 0) {
        result.range = size;
    } else {
        // An offset at or past the end gives 0 instead of an unsigned wrap. A 256-byte buffer
        // viewed from element 4 with stride 16 has offset 64 and range 192.
        result.range = bufferSize > result.offset ? bufferSize - result.offset : 0;
    }
    return result;
}

}  // namespace vantle
