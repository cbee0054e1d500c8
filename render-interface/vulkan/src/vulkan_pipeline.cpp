/*
 * Turns the render interface's shader, layout and pipeline descriptions into Vulkan objects, one
 * create call for each object. Shaders and layouts come first, since a pipeline's constructor
 * reads their handles. Arrays that a create info points to are gathered in thread-local scratch,
 * which has to stay unchanged until the create call returns. A failed call is reported and leaves
 * a null handle, so an object can exist without its Vulkan counterpart, and the destructors test
 * for that. A graphics pipeline also makes the render pass it is created against and destroys it
 * after the pipeline.
 */
#include "vulkan_pipeline.h"

#include "pipeline_conversions.h"
#include "vantle/common/native_failure.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_device.h"
#include "vulkan_formats.h"
#include "vulkan_framebuffer.h"

namespace vantle {

namespace {

// The result borrows the entry point's characters and the specialization, so both must stay alive
// until the create call returns. The shader is dereferenced without a test and taken for this
// backend's type: addStages checks its optional stages for null first, while a compute shader must
// be given.
VkPipelineShaderStageCreateInfo shaderStage(VkShaderStageFlagBits stage, const RenderShader* shader,
                                            const VkSpecializationInfo* specialization) {
    const auto& vulkanShader = static_cast<const VulkanShader&>(*shader);
    VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage = stage;
    info.module = vulkanShader.vk;
    info.pName = vulkanShader.entryPointName.c_str();
    info.pSpecializationInfo = specialization;
    return info;
}

// The layout must not be null and must come from this backend, as the cast is unchecked.
VkPipelineLayout layoutHandle(const RenderPipelineLayout* layout) {
    return static_cast<const VulkanPipelineLayout*>(layout)->vk;
}

void destroyPipeline(VulkanDevice& device, VkPipeline pipeline) {
    if (pipeline != VK_NULL_HANDLE) {
        device.functions().vkDestroyPipeline(device.device, pipeline, nullptr);
    }
}

// The graphics description's states, kept per thread while one pipeline is made.
struct GraphicsPipelineScratch {
    // Has to be filled before addStages runs, which reads info() once and gives the same pointer
    // to every stage.
    Specialization specialization;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments;
    std::vector<VkDynamicState> dynamicStates;
    std::vector<VkFormat> renderTargetFormats;
    // Filled only when a description enables sample locations; otherwise it may still hold an
    // earlier pipeline's, which are then not read.
    std::vector<VkSampleLocationEXT> sampleLocations;

    // Starts by clearing, as the scratch still holds the thread's previous pipeline. A null shader
    // simply adds no stage: a depth-only pipeline with just a vertex shader ends up with one
    // entry.
    void addStages(const RenderGraphicsPipelineDesc& desc) {
        stages.clear();
        const VkSpecializationInfo* info = specialization.info();
        if (desc.vertexShader != nullptr) {
            stages.push_back(shaderStage(VK_SHADER_STAGE_VERTEX_BIT, desc.vertexShader, info));
        }
        if (desc.geometryShader != nullptr) {
            stages.push_back(shaderStage(VK_SHADER_STAGE_GEOMETRY_BIT, desc.geometryShader, info));
        }
        if (desc.pixelShader != nullptr) {
            stages.push_back(shaderStage(VK_SHADER_STAGE_FRAGMENT_BIT, desc.pixelShader, info));
        }
    }

    void addVertexInput(const RenderGraphicsPipelineDesc& desc) {
        bindings.clear();
        attributes.clear();
        for (uint32_t i = 0; i < desc.inputSlotsCount; i++) {
            const RenderInputSlot& slot = desc.inputSlots[i];
            // The slot's own index is the binding number that the attributes name through
            // slotIndex, so slots may be listed in any order and may leave gaps.
            bindings.push_back({slot.index, slot.stride, toVkInputRate(slot.classification)});
        }
        for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
            const RenderInputElement& element = desc.inputElements[i];
            attributes.push_back(
                {element.location, element.slotIndex, toVkFormat(element.format), element.alignedByteOffset});
        }
    }

    void addTargets(const RenderGraphicsPipelineDesc& desc) {
        blendAttachments.clear();
        renderTargetFormats.clear();
        // Blend states and formats grow in step, so entry i of both belongs to colour attachment
        // i. Vulkan wants as many blend attachments as the subpass has colour attachments.
        for (uint32_t i = 0; i < desc.renderTargetCount; i++) {
            blendAttachments.push_back(blendAttachmentState(desc.renderTargetBlend[i]));
            renderTargetFormats.push_back(toVkFormat(desc.renderTargetFormat[i]));
        }
        // Replaces the whole list, so a depth bias state from the thread's previous pipeline does
        // not carry over. Once depth bias is dynamic, it has to be set on the command buffer
        // before drawing.
        dynamicStates.assign({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR});
        if (desc.dynamicDepthBiasEnabled) {
            dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
        }
    }

    // One location per sample, each coordinate within the device's range.
    void fillSampleLocations(const RenderMultisampling& multisampling, const VulkanDevice& device) {
        // Element 0 is the lowest and element 1 the highest coordinate the device accepts; both
        // axes share them.
        const float* range = device.sampleLocationProperties.sampleLocationCoordinateRange;
        sampleLocations.clear();
        // Reads at most 16 locations, whatever the sample count; 4 samples give 4 entries.
        for (uint32_t i = 0; i < multisampling.sampleCount && i < 16; i++) {
            const RenderMultisamplingLocation& location = multisampling.sampleLocations[i];
            sampleLocations.push_back({sampleLocationCoordinate(location.x, range[0], range[1]),
                                       sampleLocationCoordinate(location.y, range[0], range[1])});
        }
    }
};

}  // namespace

VulkanShader::VulkanShader(VulkanDevice& device, const void* bytecode, uint64_t byteCount, const char* entryPointName,
                           RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // The size is in bytes although pCode points to 32-bit words: 100 words are 400 bytes. Vulkan
    // requires a multiple of 4 and bytecode aligned to 4 bytes.
    info.codeSize = byteCount;
    info.pCode = static_cast<const uint32_t*>(bytecode);
    VkResult result = device.functions().vkCreateShaderModule(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateShaderModule", static_cast<uint32_t>(result));
        // Makes the destructor see null whatever the failed call left in the handle.
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroyShaderModule(device.device, vk, nullptr);
    }
}

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice& device, const RenderPipelineLayoutDesc& desc)
    : device(device) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toVkShaderStages(range.stageFlags), range.offset, range.size});
    }
    // Holds plain handles just until vkCreatePipelineLayout returns; the set layouts themselves
    // are owned by descriptorSetLayouts.
    thread_local std::vector<VkDescriptorSetLayout> setLayoutHandles;
    setLayoutHandles.clear();
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        // Pushed in the description's order, which fixes the set numbers: the third description is
        // set 2 in the shaders.
        setLayoutHandles.push_back(descriptorSetLayouts.back()->vk);
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<uint32_t>(setLayoutHandles.size());
    info.pSetLayouts = setLayoutHandles.data();
    info.pushConstantRangeCount = static_cast<uint32_t>(pushConstantRanges.size());
    info.pPushConstantRanges = pushConstantRanges.data();
    VkResult result = device.functions().vkCreatePipelineLayout(device.device, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreatePipelineLayout", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        device.functions().vkDestroyPipelineLayout(device.device, vk, nullptr);
    }
    // The set layouts are released only after the pipeline layout that was made from them.
    descriptorSetLayouts.clear();
}

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice& device, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::COMPUTE) {
    thread_local Specialization specialization;
    // Must precede the info() call below. The next compute pipeline on this thread overwrites the
    // object, by which time the create call has finished reading it.
    specialization.fill(desc.specConstants, desc.specConstantsCount);
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage = shaderStage(VK_SHADER_STAGE_COMPUTE_BIT, desc.computeShader, specialization.info());
    info.layout = layoutHandle(desc.pipelineLayout);
    info.basePipelineHandle = VK_NULL_HANDLE;
    info.basePipelineIndex = 0;
    VkResult result =
        device.functions().vkCreateComputePipelines(device.device, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateComputePipelines", static_cast<uint32_t>(result));
        vk = VK_NULL_HANDLE;
    }
}

VulkanComputePipeline::~VulkanComputePipeline() {
    destroyPipeline(device, vk);
}

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice& device, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(device, RenderPipelineType::GRAPHICS) {
    // The create info below points into this object, so no other graphics pipeline may be started
    // on this thread before vkCreateGraphicsPipelines returns.
    thread_local GraphicsPipelineScratch scratch;
    scratch.specialization.fill(desc.specConstants, desc.specConstantsCount);
    scratch.addStages(desc);
    scratch.addVertexInput(desc);
    scratch.addTargets(desc);

    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(scratch.bindings.size());
    vertexInput.pVertexBindingDescriptions = scratch.bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(scratch.attributes.size());
    vertexInput.pVertexAttributeDescriptions = scratch.attributes.data();

    InputAssembly assembly = toVkInputAssembly(desc.primitiveTopology);
    VkPipelineInputAssemblyStateCreateInfo inputAssembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    inputAssembly.topology = assembly.topology;
    inputAssembly.primitiveRestartEnable = assembly.primitiveRestart;

    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // Only the counts are baked in: viewports and scissors are dynamic state, so their pointers
    // stay null. The two counts have to match.
    viewport.viewportCount = viewportCount(desc);
    viewport.scissorCount = viewport.viewportCount;

    VkPipelineRasterizationStateCreateInfo rasterization = rasterizationState(desc);

    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // The cast holds because each flag's value equals its count: 4 samples are
    // VK_SAMPLE_COUNT_4_BIT, whose value is 4.
    multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount);
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // Declared outside the if because multisample.pNext may point to it until the pipeline has
    // been created.
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocations{
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    if (desc.multisampling.sampleLocationsEnabled) {
        scratch.fillSampleLocations(desc.multisampling, device);
        sampleLocations.sampleLocationsEnable = VK_TRUE;
        VkSampleLocationsInfoEXT& locations = sampleLocations.sampleLocationsInfo;
        locations.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        locations.sampleLocationsPerPixel = multisample.rasterizationSamples;
        // A grid of one pixel repeats the same pattern in every pixel, so 4 samples need 4
        // locations; a 2x2 grid would need 16.
        locations.sampleLocationGridSize = {1, 1};
        locations.sampleLocationsCount = static_cast<uint32_t>(scratch.sampleLocations.size());
        locations.pSampleLocations = scratch.sampleLocations.data();
        multisample.pNext = &sampleLocations;
    }

    VkPipelineDepthStencilStateCreateInfo depthStencil = depthStencilState(desc);

    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.logicOpEnable = desc.logicOpEnabled;
    blend.logicOp = toVkLogicOp(desc.logicOp);
    blend.attachmentCount = static_cast<uint32_t>(scratch.blendAttachments.size());
    blend.pAttachments = scratch.blendAttachments.data();

    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = static_cast<uint32_t>(scratch.dynamicStates.size());
    dynamic.pDynamicStates = scratch.dynamicStates.data();

    VkFormat depthFormat =
        desc.depthTargetFormat != RenderFormat::UNKNOWN ? toVkFormat(desc.depthTargetFormat) : VK_FORMAT_UNDEFINED;
    // Gets the same sample count as the multisample state, which Vulkan requires of the
    // attachments used with this pipeline.
    renderPass = createRenderPass(device, scratch.renderTargetFormats.data(), desc.renderTargetCount, depthFormat,
                                  multisample.rasterizationSamples);
    if (renderPass == VK_NULL_HANDLE) {
        // createRenderPass gave nothing to build against, so vk keeps its initial null and isEmpty
        // returns true.
        return;
    }

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = static_cast<uint32_t>(scratch.stages.size());
    info.pStages = scratch.stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthStencil;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layoutHandle(desc.pipelineLayout);
    info.renderPass = renderPass;
    info.subpass = 0;
    info.basePipelineHandle = VK_NULL_HANDLE;
    VkResult result =
        device.functions().vkCreateGraphicsPipelines(device.device, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        reportFailedCall("vkCreateGraphicsPipelines", static_cast<uint32_t>(result));
        // The render pass made above is kept even now; the destructor releases it although there
        // is no pipeline.
        vk = VK_NULL_HANDLE;
    }
}

VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    destroyPipeline(device, vk);
    if (renderPass != VK_NULL_HANDLE) {
        device.functions().vkDestroyRenderPass(device.device, renderPass, nullptr);
    }
}

}  // namespace vantle
