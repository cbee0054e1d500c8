#pragma once
// The Vulkan backend's RenderDevice: the chosen physical device, the logical device with its
// native queues, and the capability and description records the renderer reads. Every other
// Vulkan object of the backend is created through it and reaches the device handle, the
// memory allocator, the physical-device properties and the queue records through it.
#include <memory>
#include <string>
#include <vector>

#include "vantle/render_interface.h"
#include "vulkan_api.h"
#include "vulkan_extensions.h"
#include "vulkan_loader.h"
#include "vulkan_queue.h"

namespace vantle {

class VulkanInterface;
class VulkanBuffer;
class VulkanMemoryAllocator;
class DeviceFeatureChain;

class VulkanDevice final : public RenderDevice {
public:
    // Builds the device completely; on failure prints one line and leaves it invalid.
    VulkanDevice(VulkanInterface& renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;

    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* bytecode, uint64_t byteCount, const char* entryPointName,
                                               RenderShaderFormat shaderFormat) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& samplerDesc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    // Without ray tracing on the device every ray-tracing operation prints one line: the two
    // creations give an object without a handle, the build infos are left empty and the table
    // info unchanged (vulkan_raytracing.cpp holds them all).
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType commandListType) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& bufferDesc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& textureDesc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& poolDesc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& framebufferDesc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet* const* descriptorSets) override;
    const RenderDeviceCapabilities& getCapabilities() const override {
        return capabilities;
    }
    const RenderDeviceDescription& getDescription() const override {
        return description;
    }
    // The device's framebuffer sample-count limit: the depth one for D32_FLOAT,
    // D32_FLOAT_S8_UINT and D16_UNORM, the colour one for every other format.
    uint32_t getSampleCountsSupported(RenderFormat format) const override;
    bool reservedQueryA() const override {
        return false;
    }
    bool reservedQueryB() const override {
        return false;
    }

    bool isValid() const {
        return device != VK_NULL_HANDLE;
    }
    const VulkanFunctions& functions() const {
        return functions_;
    }

    // Written during construction; afterwards only the queue records' bindings change.
    VkDevice device = VK_NULL_HANDLE;
    VulkanInterface& renderInterface;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties{};
    // Memory for buffers and textures; may be used from any thread.
    std::unique_ptr<VulkanMemoryAllocator> allocator;
    uint32_t directFamilyIndex = 0;
    uint32_t computeFamilyIndex = 0;
    uint32_t copyFamilyIndex = 0;
    // One list per queue family of the physical device; empty for families not chosen.
    std::vector<std::vector<VulkanQueue>> queueFamilies;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    // Filled only when both ray-tracing extensions are offered.
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rtPipelineProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    // Filled only when VK_EXT_sample_locations is offered.
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT};
    // A 16-byte vertex buffer that stands in for absent vertex buffers; only on devices
    // without null descriptors.
    std::unique_ptr<VulkanBuffer> placeholderBuffer;
    bool loadStoreOpNoneSupported = false;  // VK_EXT_load_store_op_none enabled
    bool nullDescriptorSupported = false;   // robustness-2 null descriptors enabled

private:
    bool choosePhysicalDevice(const std::string& preferredDeviceName);
    void queryExtensionProperties(const ExtensionCheck& extensions);
    void chooseQueueFamilies();
    bool createLogicalDevice(const ExtensionCheck& extensions, DeviceFeatureChain& features);
    void fetchQueues();
    void createAllocator(bool bufferDeviceAddress);
    void fillCapabilities(const ExtensionCheck& extensions, const DeviceFeatureChain& features);

    const VulkanFunctions& functions_;
};

}  // namespace vantle
