#pragma once
// How a descriptor-set description becomes Vulkan layout bindings and pool sizes, and how the
// set's flat descriptor index maps to a binding and an array element. Pure functions, so the
// tables and the mapping can be checked on their own.
#include <cstdint>
#include <optional>
#include <vector>

#include "vantle/render_records.h"
#include "vulkan_api.h"

namespace vantle {

// Acceleration structures and the seven buffer and texture kinds; MAX_ENUM for any other value.
VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type);

// One binding per range, in range order: the range's binding number, converted type and count
// (a boundless last range's upper bound), visible to every stage, no immutable samplers.
std::vector<VkDescriptorSetLayoutBinding> layoutBindings(const RenderDescriptorSetDesc& desc);

// Per flat descriptor index (every descriptor of every range, a boundless last range at its
// full count): the flat index of its range's first descriptor, and its range's position.
struct DescriptorIndexMap {
    std::vector<uint32_t> indexBases;
    std::vector<uint32_t> bindingIndices;

    uint32_t total() const {
        return static_cast<uint32_t>(indexBases.size());
    }
};

DescriptorIndexMap descriptorIndexMap(const RenderDescriptorSetDesc& desc);

// Where one flat index is written: the position of its binding in the layout's bindings, and
// the array element within that binding.
struct DescriptorSlot {
    uint32_t bindingIndex = 0;
    uint32_t arrayElement = 0;
};

// Nothing for an index at or past the map's total.
std::optional<DescriptorSlot> locateDescriptor(const DescriptorIndexMap& map, uint32_t descriptorIndex);

// What one set's own pool holds: the descriptor count of each type, in the order the types
// first appear, and the variable descriptor count of a boundless last range (its size, or 1
// when the size is 0), which is what the pool holds for that range.
struct DescriptorPoolPlan {
    std::vector<VkDescriptorPoolSize> sizes;
    std::optional<uint32_t> variableCount;
};

DescriptorPoolPlan descriptorPoolPlan(const RenderDescriptorSetDesc& desc);

// A boundless last range turns its binding into a partially bound, variable-count binding
// that may be updated after being bound.
bool hasBoundlessRange(const RenderDescriptorSetDesc& desc);

// The buffer bytes a buffer descriptor covers.
struct DescriptorBufferRange {
    VkDeviceSize offset = 0;
    VkDeviceSize range = 0;
};

// Offset: first element x stride (32-bit) for a structured view without a formatted view,
// else 0. Range: `size`, or when it is 0 the rest of the buffer from that offset.
DescriptorBufferRange descriptorBufferRange(uint64_t bufferSize, uint64_t size,
                                            const RenderBufferStructuredView* structuredView, bool formattedView);

}  // namespace vantle
