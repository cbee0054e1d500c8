#pragma once
// Shaders, pipeline layouts and the compute and graphics pipelines of the Vulkan backend.
// Shader bytecode is SPIR-V. Every pipeline is made in one call from a complete description,
// without caches or derivatives; viewports and scissors are always dynamic, and a graphics
// pipeline owns a render pass made from its formats alone, compatible with every framebuffer of
// the same formats and sample count. Creation uses per-thread scratch arrays and takes no lock,
// so pipelines may be made on several threads at once.
#include <memory>
#include <string>
#include <vector>

#include "vantle/render_interface.h"
#include "vulkan_api.h"

namespace vantle {

class VulkanDevice;
class VulkanDescriptorSetLayout;

class VulkanShader final : public RenderShader {
public:
    // On failure prints "vkCreateShaderModule failed with error code 0x...." and keeps a null
    // handle. The format is kept, not used: the bytecode is taken as SPIR-V.
    VulkanShader(VulkanDevice& device, const void* bytecode, uint64_t byteCount, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;

    VulkanShader(const VulkanShader&) = delete;
    VulkanShader& operator=(const VulkanShader&) = delete;

    void setName(const std::string&) override {}

    VkShaderModule vk = VK_NULL_HANDLE;
    std::string entryPointName;  // empty when none was given
    VulkanDevice& device;
    RenderShaderFormat format;
};

// Must outlive the pipelines made with it, the sets bound through it and every command list
// recorded with it.
class VulkanPipelineLayout final : public RenderPipelineLayout {
public:
    // On failure prints "vkCreatePipelineLayout failed with error code 0x...." and keeps a
    // null handle. Root descriptors and the local and input-layout flags are Direct3D 12's.
    VulkanPipelineLayout(VulkanDevice& device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;

    VulkanPipelineLayout(const VulkanPipelineLayout&) = delete;
    VulkanPipelineLayout& operator=(const VulkanPipelineLayout&) = delete;

    VkPipelineLayout vk = VK_NULL_HANDLE;
    std::vector<VkPushConstantRange> pushConstantRanges;                           // in the description's order
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;  // set index = position
    VulkanDevice& device;
};

// What every pipeline kind shares; the command list binds `vk` at the point of `type`.
class VulkanPipeline : public RenderPipeline {
public:
    VulkanPipeline(VulkanDevice& device, RenderPipelineType type) : device(device), type(type) {}

    void setName(const std::string&) override {}
    bool isEmpty() const override {
        return vk == VK_NULL_HANDLE;
    }
    // Compute and graphics pipelines have one program, index 0.
    RenderPipelineProgram getProgram(const std::string&) const override {
        return {0};
    }

    VulkanDevice& device;
    RenderPipelineType type;
    VkPipeline vk = VK_NULL_HANDLE;  // made and destroyed by the subclass
};

class VulkanComputePipeline final : public VulkanPipeline {
public:
    // On failure prints "vkCreateComputePipelines failed with error code 0x...." and keeps a
    // null handle. The description's thread-group sizes are not used.
    VulkanComputePipeline(VulkanDevice& device, const RenderComputePipelineDesc& desc);
    ~VulkanComputePipeline() override;

    VulkanComputePipeline(const VulkanComputePipeline&) = delete;
    VulkanComputePipeline& operator=(const VulkanComputePipeline&) = delete;
};

class VulkanGraphicsPipeline final : public VulkanPipeline {
public:
    // On failure prints "vkCreateRenderPass failed with error code 0x...." or
    // "vkCreateGraphicsPipelines failed with error code 0x...." and keeps a null pipeline.
    VulkanGraphicsPipeline(VulkanDevice& device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;

    VulkanGraphicsPipeline(const VulkanGraphicsPipeline&) = delete;
    VulkanGraphicsPipeline& operator=(const VulkanGraphicsPipeline&) = delete;

    VkRenderPass renderPass = VK_NULL_HANDLE;  // owned, lives as long as the pipeline
};

}  // namespace vantle
