/*
 * Builds a descriptor set from a description of ranges and writes single descriptors into it.
 * Construction runs from the pool plan to the layout, then the pool, then the set allocated from
 * both. Each setter turns a flat descriptor index into a binding and array element through the
 * layout's index map, fills the information its resource needs and hands it to write(), which
 * takes the binding number and type from the layout. The set owns its layout and pool, so both
 * last as long as it does.
 */
#include "vulkan_descriptor_set.h"

#include <cstdio>

#include "vantle/common/native_failure.h"
#include "vulkan_buffer.h"
#include "vulkan_device.h"
#include "vulkan_raytracing.h"
#include "vulkan_sampler.h"
#include "vulkan_texture.h"

namespace vantle {

namespace {

// Partially bound allows elements that no shader uses to stay unwritten. The variable count defers
// the real array size to the allocation of the set.
constexpr VkDescriptorBindingFlags boundless_binding_flags = VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                                                             VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT |
                                                             VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT;
// Partially bound is 4, variable count 8 and update after bind 1, which add up to 13.
static_assert(boundless_binding_flags == 13);

// The pool has room for one set and is created without the flag for freeing single sets, so a set
// is given back by destroying its pool.
VkDescriptorPool createPoolFor(VulkanDevice& device, const std::vector<VkDescriptorPoolSize>& sizes,
                               bool updateAfterBind) {
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // A layout created with the update-after-bind-pool flag can only be allocated from a pool that
    // has this flag, so the two choices must agree.
    info.flags = updateAfterBind ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    info.maxSets = 1;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkResult result = device.functions().vkCreateDescriptorPool(device.device, &info, nullptr, &pool);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateDescriptorPool", static_cast<uint32_t>(result));
        return VK_NULL_HANDLE;
    }
    return pool;
}

// The immutable samplers of every range that has them, in range order; each binding points at
// its run. The array is per thread and only read while the layout is created.
void attachImmutableSamplers(const RenderDescriptorSetDesc& desc, std::vector<VkDescriptorSetLayoutBinding>& bindings,
                             std::vector<VkSampler>& samplers) {
    // All samplers are collected before any pointer is taken, because push_back may move the
    // storage and would leave earlier bindings pointing at freed memory. For ranges of 2 immutable
    // samplers, 1 descriptor without and 3 immutable samplers, the array holds 5 entries; the
    // first binding points at entry 0 and the third at entry 2.
    samplers.clear();
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        for (uint32_t j = 0; range.immutableSampler != nullptr && j < range.count; j++) {
            samplers.push_back(static_cast<const VulkanSampler*>(range.immutableSampler[j])->vk);
        }
    }
    size_t first = 0;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            // Range i and binding i belong together, so the bindings must stay in range order, one
            // for each range.
            bindings[i].pImmutableSamplers = samplers.data() + first;
            first += range.count;
        }
    }
}

}  // namespace

// The bindings and the index map are built from the description before the body runs, so they do
// not depend on the Vulkan call succeeding.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice& device, const RenderDescriptorSetDesc& desc)
    : bindings(layoutBindings(desc)), indexMap(descriptorIndexMap(desc)), device(device) {
    thread_local std::vector<VkSampler> immutableSamplers;
    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    attachImmutableSamplers(desc, bindings, immutableSamplers);

    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    // Declared outside the branch because vkCreateDescriptorSetLayout reads it through pNext after
    // the branch has ended.
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    if (hasBoundlessRange(desc)) {
        // Vulkan expects one flags entry per binding, so the ordinary ones get 0. Only the last
        // entry gets the boundless flags, as Vulkan allows a variable count only on the binding
        // with the highest number.
        bindingFlags.assign(bindings.size(), 0);
        bindingFlags.back() = boundless_binding_flags;
        flagsInfo.bindingCount = static_cast<uint32_t>(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        // Required as soon as one binding is marked update after bind.
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
        info.pNext = &flagsInfo;
    }
    VkResult result = device.functions().vkCreateDescriptorSetLayout(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateDescriptorSetLayout", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
    }
    // The sampler array is reused by the next layout made on this thread.
    for (VkDescriptorSetLayoutBinding& binding : bindings) {
        binding.pImmutableSamplers = nullptr;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroyDescriptorSetLayout(device.device, vk, nullptr);
    }
}

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice& device, const RenderDescriptorSetDesc& desc) : device(device) {
    DescriptorPoolPlan plan = descriptorPoolPlan(desc);
    layout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    // A variable count in the plan goes together with an update-after-bind pool, matching the flag
    // the layout sets for a boundless range.
    descriptorPool = createPoolFor(device, plan.sizes, plan.variableCount.has_value());
    // The layout already exists at this point, so index lookups still work, while the set handle
    // stays null.
    if (descriptorPool == VK_NULL_HANDLE) {
        return;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout->vk;
    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    if (plan.variableCount) {
        variableInfo.descriptorSetCount = 1;
        // Points into the local plan, which must therefore live until the allocation call below.
        // One count is enough because one set is allocated.
        variableInfo.pDescriptorCounts = &*plan.variableCount;
        info.pNext = &variableInfo;
    }
    VkResult result = device.functions().vkAllocateDescriptorSets(device.device, &info, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkAllocateDescriptorSets", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        device.functions().vkDestroyDescriptorPool(device.device, descriptorPool, nullptr);
    }
    layout.reset();
}

// Setters call this before they look at the resource, so an index out of range is reported even
// when the resource is null.
std::optional<DescriptorSlot> VulkanDescriptorSet::slotFor(uint32_t descriptorIndex) const {
    std::optional<DescriptorSlot> slot = locateDescriptor(layout->indexMap, descriptorIndex);
    if (!slot) {
        std::fprintf(stderr,
                     "[vantle] descriptor index %u is past the %u descriptors of the set; nothing was written\n",
                     descriptorIndex, layout->indexMap.total());
    }
    return slot;
}

void VulkanDescriptorSet::write(const DescriptorSlot& slot, const VkDescriptorBufferInfo* bufferInfo,
                                const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView,
                                const void* next) {
    // bindingIndex is a position in the layout's list, while dstBinding takes the number stored in
    // that entry. Taking the type from the same entry keeps the write consistent with the layout.
    const VkDescriptorSetLayoutBinding& binding = layout->bindings[slot.bindingIndex];
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.pNext = next;
    write.dstSet = vk;
    write.dstBinding = binding.binding;
    write.dstArrayElement = slot.arrayElement;
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    write.pBufferInfo = bufferInfo;
    write.pImageInfo = imageInfo;
    write.pTexelBufferView = texelBufferView;
    // Vulkan reads the information during this call, so callers can pass pointers to their own
    // locals.
    device.functions().vkUpdateDescriptorSets(device.device, 1, &write, 0, nullptr);
}

void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* structuredView,
                                    const RenderBufferFormattedView* formattedView) {
    std::optional<DescriptorSlot> slot = slotFor(descriptorIndex);
    if (!slot || buffer == nullptr) {
        return;
    }
    const auto& vulkanBuffer = static_cast<const VulkanBuffer&>(*buffer);
    // The offset and range are worked out from the buffer's full size, the requested size and the
    // views, so the limits of the buffer are known to the calculation.
    DescriptorBufferRange range =
        descriptorBufferRange(vulkanBuffer.desc.size, bufferSize, structuredView, formattedView != nullptr);
    VkDescriptorBufferInfo bufferInfo{vulkanBuffer.vk, range.offset, range.range};
    VkBufferView texelView = VK_NULL_HANDLE;
    if (formattedView != nullptr) {
        texelView = static_cast<const VulkanBufferFormattedView*>(formattedView)->vk;
    }
    // The buffer information goes along even with a formatted view. Vulkan reads only the pointer
    // that fits the descriptor type: the texel view for texel buffers, the offset and range for
    // other buffers.
    write(*slot, &bufferInfo, nullptr, formattedView != nullptr ? &texelView : nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    std::optional<DescriptorSlot> slot = slotFor(descriptorIndex);
    if (!slot || texture == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo{};
    // A given view takes precedence over the texture's own full view handle. The texture must be
    // non-null even then, since the check above has already returned otherwise.
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->vk
                                                 : static_cast<const VulkanTexture*>(texture)->imageView;
    // This must be the layout the image is in when a shader reads the descriptor; writing it here
    // does not transition the image.
    imageInfo.imageLayout = toVkImageLayout(textureLayout);
    write(*slot, nullptr, &imageInfo, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    std::optional<DescriptorSlot> slot = slotFor(descriptorIndex);
    if (!slot || sampler == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo{};
    // The image view and layout stay zero, as Vulkan reads only the sampler for a descriptor of
    // sampler type.
    imageInfo.sampler = static_cast<const VulkanSampler*>(sampler)->vk;
    write(*slot, nullptr, &imageInfo, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    std::optional<DescriptorSlot> slot = slotFor(descriptorIndex);
    if (!slot || accelerationStructure == nullptr) {
        return;
    }
    // VkWriteDescriptorSet has no pointer for acceleration structures, so the handle travels in
    // this structure on the write's pNext chain.
    VkWriteDescriptorSetAccelerationStructureKHR structureInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures = &static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->vk;
    write(*slot, nullptr, nullptr, nullptr, &structureInfo);
}

// Flattens the map into the array Vulkan expects. The iteration order of the map is unspecified,
// which does no harm because the order of pool sizes has no meaning.
VkDescriptorPool createDescriptorPool(VulkanDevice& device,
                                      const std::unordered_map<VkDescriptorType, uint32_t>& poolSizes,
                                      bool updateAfterBind) {
    std::vector<VkDescriptorPoolSize> sizes;
    sizes.reserve(poolSizes.size());
    for (const auto& [type, count] : poolSizes) {
        sizes.push_back({type, count});
    }
    return createPoolFor(device, sizes, updateAfterBind);
}

}  // namespace vantle
