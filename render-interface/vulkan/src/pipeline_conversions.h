#pragma once
// How pipeline descriptions become Vulkan pipeline state: the enumeration tables, the
// specialisation constants and the state records that follow from a graphics description.
// Pure functions, so every row can be checked on its own.
#include <cstdint>
#include <vector>

#include "vantle/render_records.h"
#include "vulkan_api.h"

namespace vantle {

// RenderShaderStageFlag bits as Vulkan shader stages; bit 0x100 and all higher bits give nothing.
VkShaderStageFlags toVkShaderStages(uint32_t stageFlags);

struct InputAssembly {
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    bool primitiveRestart = false;  // the strip topologies
};

InputAssembly toVkInputAssembly(RenderPrimitiveTopology topology);
VkCullModeFlags toVkCullMode(RenderCullMode mode);      // other values: MAX_ENUM
VkFrontFace toVkFrontFace(RenderFrontFace frontFace);   // anything but COUNTER_CLOCKWISE: CLOCKWISE
VkStencilOp toVkStencilOp(RenderStencilOp op);          // other values: MAX_ENUM
VkBlendFactor toVkBlendFactor(RenderBlend blend);       // other values: MAX_ENUM
VkBlendOp toVkBlendOp(RenderBlendOperation operation);  // other values: MAX_ENUM
VkLogicOp toVkLogicOp(RenderLogicOperation operation);  // other values: MAX_ENUM
VkVertexInputRate toVkInputRate(RenderInputSlotClassification classification);  // other values: MAX_ENUM

// The specialisation info every stage of one pipeline shares: constant i (in description
// order) has its id, offset 4 x i and size 4. The record points into itself, so it stays where
// it was filled.
class Specialization {
public:
    void fill(const RenderSpecConstant* constants, uint32_t count);
    // Null when there are no constants.
    const VkSpecializationInfo* info() const {
        return entries_.empty() ? nullptr : &info_;
    }
    const std::vector<VkSpecializationMapEntry>& entries() const {
        return entries_;
    }
    const std::vector<uint32_t>& data() const {
        return data_;
    }

private:
    std::vector<VkSpecializationMapEntry> entries_;
    std::vector<uint32_t> data_;
    VkSpecializationInfo info_{};
};

// One per render target; with none, 1 when a depth target is given and 0 otherwise.
uint32_t viewportCount(const RenderGraphicsPipelineDesc& desc);

// Fill mode, line width 1, depth clamp exactly when depth clip is off, cull mode and front
// face converted. Depth bias: enabled with zero factors when set dynamically, else enabled only
// when the integer bias, the clamp or the slope is non-zero (a NaN counts as non-zero).
VkPipelineRasterizationStateCreateInfo rasterizationState(const RenderGraphicsPipelineDesc& desc);

VkPipelineDepthStencilStateCreateInfo depthStencilState(const RenderGraphicsPipelineDesc& desc);

VkPipelineColorBlendAttachmentState blendAttachmentState(const RenderBlendDesc& blend);

// A stored sample position (sixteenths of a pixel, -8 to 7) within the device's coordinate
// range: -8 gives the minimum, 7 the maximum.
float sampleLocationCoordinate(int8_t position, float minimum, float maximum);

}  // namespace vantle
