#pragma once
// Descriptor sets of the Vulkan backend. Each range of a set's description becomes one binding
// of the set's own layout; every set has a pool of its own sized exactly for it, so destroying
// a set returns all its memory at once. A boundless last range (the renderer's texture arrays)
// is partially bound, has a variable count and may be written while the set is bound.
#include <memory>
#include <unordered_map>
#include <vector>

#include "descriptor_set_mapping.h"
#include "vantle/render_interface.h"
#include "vulkan_api.h"

namespace vantle {

class VulkanDevice;

// A set's layout, also built (from an equal description, so binding for binding equal) by
// every pipeline layout for its sets.
class VulkanDescriptorSetLayout {
public:
    // On failure prints "vkCreateDescriptorSetLayout failed with error code 0x...." and keeps a
    // null handle; the bindings and the index map are filled either way.
    VulkanDescriptorSetLayout(VulkanDevice& device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();

    VulkanDescriptorSetLayout(const VulkanDescriptorSetLayout&) = delete;
    VulkanDescriptorSetLayout& operator=(const VulkanDescriptorSetLayout&) = delete;

    VkDescriptorSetLayout vk = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> bindings;  // one per range, in range order
    DescriptorIndexMap indexMap;
    VulkanDevice& device;
};

class VulkanDescriptorSet final : public RenderDescriptorSet {
public:
    // On failure of the layout, the pool or the set prints the failed call's line; the set is
    // then without its VkDescriptorSet (writing to it is the caller's error).
    VulkanDescriptorSet(VulkanDevice& device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;

    VulkanDescriptorSet(const VulkanDescriptorSet&) = delete;
    VulkanDescriptorSet& operator=(const VulkanDescriptorSet&) = delete;

    // Every write replaces one descriptor. A null resource writes nothing (the descriptor keeps
    // its content). An index at or past the set's descriptor count is refused with one line on
    // standard error and writes nothing.
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* structuredView,
                   const RenderBufferFormattedView* formattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    // Acceleration structures arrive with ray tracing: a null one writes nothing, any other
    // ends the program naming this operation.
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

    VkDescriptorSet vk = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> layout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;  // owned; destroying it frees the set
    VulkanDevice& device;

private:
    // The slot of an index, or nothing after the refusal line.
    std::optional<DescriptorSlot> slotFor(uint32_t descriptorIndex) const;
    // One descriptor with exactly the information given; `next` is chained to the write (the
    // acceleration-structure information).
    void write(const DescriptorSlot& slot, const VkDescriptorBufferInfo* bufferInfo,
               const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView, const void* next = nullptr);
};

// A pool for one set holding the given count of each descriptor type, with the update-after-
// bind flag when asked (the inspector's user-interface descriptors use it without). Null
// after printing "vkCreateDescriptorPool failed with error code 0x...."; the caller owns it.
VkDescriptorPool createDescriptorPool(VulkanDevice& device,
                                      const std::unordered_map<VkDescriptorType, uint32_t>& poolSizes,
                                      bool updateAfterBind);

}  // namespace vantle
