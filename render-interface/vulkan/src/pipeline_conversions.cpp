/*
 * Translates the renderer's pipeline descriptions into Vulkan enumerations and state records. Most
 * enumerations go through constant tables read by fromTable, while topologies use a switch and
 * shader stages a list of bit pairs. The record builders call these converters field by field and
 * return plain values, so they can run in any order. Specialization is the one piece with state:
 * it owns the arrays that its Vulkan record points to, so it has to outlive the use of that
 * record.
 */
#include "pipeline_conversions.h"

#include <array>

#include "resource_descriptions.h"

namespace vantle {

namespace {

// Looks up an enumeration whose values run from 1 to the table's size.
template <typename Native, size_t Size, typename Value>
Native fromTable(const std::array<Native, Size>& table, Value value, Native otherwise) {
    // The cast to unsigned turns a negative value into a huge one, which fails the upper check.
    // The lower check matters as well: without it, 0 would wrap round in index - 1 and read
    // outside the table.
    auto index = static_cast<uint32_t>(value);
    return index >= 1 && index <= Size ? table[index - 1] : otherwise;
}

// Position is the mapping here and in the tables below: the entry at index n answers the value n +
// 1, so the value 5 gives SRC_ALPHA. Inserting or moving an entry silently changes what every
// later value means.
constexpr std::array<VkBlendFactor, 17> blend_factors = {
    VK_BLEND_FACTOR_ZERO,
    VK_BLEND_FACTOR_ONE,
    VK_BLEND_FACTOR_SRC_COLOR,
    VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
    VK_BLEND_FACTOR_SRC_ALPHA,
    VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
    VK_BLEND_FACTOR_DST_ALPHA,
    VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
    VK_BLEND_FACTOR_DST_COLOR,
    VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
    VK_BLEND_FACTOR_SRC_ALPHA_SATURATE,
    VK_BLEND_FACTOR_CONSTANT_COLOR,
    VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
    VK_BLEND_FACTOR_SRC1_COLOR,
    VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR,
    VK_BLEND_FACTOR_SRC1_ALPHA,
    VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA,
};

constexpr std::array<VkBlendOp, 5> blend_ops = {
    VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN, VK_BLEND_OP_MAX,
};

// This order differs from Vulkan's own numbering, where SET is the last operation and not the
// second, so a cast with an offset could not replace the table.
constexpr std::array<VkLogicOp, 16> logic_ops = {
    VK_LOGIC_OP_CLEAR,       VK_LOGIC_OP_SET,          VK_LOGIC_OP_COPY,       VK_LOGIC_OP_COPY_INVERTED,
    VK_LOGIC_OP_NO_OP,       VK_LOGIC_OP_INVERT,       VK_LOGIC_OP_AND,        VK_LOGIC_OP_NAND,
    VK_LOGIC_OP_OR,          VK_LOGIC_OP_NOR,          VK_LOGIC_OP_XOR,        VK_LOGIC_OP_EQUIVALENT,
    VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED,
};

constexpr std::array<VkStencilOp, 8> stencil_ops = {
    VK_STENCIL_OP_KEEP,
    VK_STENCIL_OP_ZERO,
    VK_STENCIL_OP_REPLACE,
    VK_STENCIL_OP_INCREMENT_AND_CLAMP,
    VK_STENCIL_OP_DECREMENT_AND_CLAMP,
    VK_STENCIL_OP_INVERT,
    VK_STENCIL_OP_INCREMENT_AND_WRAP,
    VK_STENCIL_OP_DECREMENT_AND_WRAP,
};

constexpr std::array<VkCullModeFlags, 3> cull_modes = {
    VK_CULL_MODE_NONE,
    VK_CULL_MODE_FRONT_BIT,
    VK_CULL_MODE_BACK_BIT,
};

constexpr std::array<VkVertexInputRate, 2> input_rates = {
    VK_VERTEX_INPUT_RATE_VERTEX,
    VK_VERTEX_INPUT_RATE_INSTANCE,
};

struct StageBit {
    uint32_t renderStage;
    VkShaderStageFlagBits vulkanStage;
};

constexpr StageBit stage_bits[] = {
    {RenderShaderStageFlag::VERTEX, VK_SHADER_STAGE_VERTEX_BIT},
    {RenderShaderStageFlag::GEOMETRY, VK_SHADER_STAGE_GEOMETRY_BIT},
    {RenderShaderStageFlag::PIXEL, VK_SHADER_STAGE_FRAGMENT_BIT},
    {RenderShaderStageFlag::COMPUTE, VK_SHADER_STAGE_COMPUTE_BIT},
    {RenderShaderStageFlag::RAYGEN, VK_SHADER_STAGE_RAYGEN_BIT_KHR},
    {RenderShaderStageFlag::ANY_HIT, VK_SHADER_STAGE_ANY_HIT_BIT_KHR},
    {RenderShaderStageFlag::CLOSEST_HIT, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR},
    {RenderShaderStageFlag::MISS, VK_SHADER_STAGE_MISS_BIT_KHR},
    {RenderShaderStageFlag::CALLABLE, VK_SHADER_STAGE_CALLABLE_BIT_KHR},
};

// Only the operations and the comparison come from the face. Both masks and the reference come
// from the whole description, so front and back share them.
VkStencilOpState stencilFace(const RenderStencilOpDesc& face, const RenderGraphicsPipelineDesc& desc) {
    VkStencilOpState state{};
    state.failOp = toVkStencilOp(face.failOp);
    state.passOp = toVkStencilOp(face.passOp);
    state.depthFailOp = toVkStencilOp(face.depthFailOp);
    state.compareOp = toVkCompareOp(face.compareFunction);
    state.compareMask = desc.stencilReadMask;
    state.writeMask = desc.stencilWriteMask;
    state.reference = desc.stencilReference;
    return state;
}

}  // namespace

// Several bits may be set at once and their stages are combined. Bits without a row are dropped,
// and a mask of 0 gives 0.
VkShaderStageFlags toVkShaderStages(uint32_t stageFlags) {
    VkShaderStageFlags stages = 0;
    for (const StageBit& bit : stage_bits) {
        if ((stageFlags & bit.renderStage) != 0) {
            stages |= bit.vulkanStage;
        }
    }
    return stages;
}

// The second member turns on primitive restart, where a special index value ends one strip and
// starts the next. A value that matches no case leaves the switch and gets the defaults of
// InputAssembly: the MAX_ENUM topology without restart.
InputAssembly toVkInputAssembly(RenderPrimitiveTopology topology) {
    switch (topology) {
        case RenderPrimitiveTopology::POINT_LIST:
            return {VK_PRIMITIVE_TOPOLOGY_POINT_LIST, false};
        case RenderPrimitiveTopology::LINE_LIST:
            return {VK_PRIMITIVE_TOPOLOGY_LINE_LIST, false};
        case RenderPrimitiveTopology::LINE_STRIP:
            return {VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, true};
        case RenderPrimitiveTopology::TRIANGLE_LIST:
            return {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false};
        case RenderPrimitiveTopology::TRIANGLE_STRIP:
            return {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, true};
        case RenderPrimitiveTopology::TRIANGLE_FAN:
            return {VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, false};
    }
    return {};
}

// The cast is needed because fromTable deduces one type from both the table and the fallback, and
// the table holds VkCullModeFlags, not the enumeration's bit type.
VkCullModeFlags toVkCullMode(RenderCullMode mode) {
    return fromTable(cull_modes, mode, static_cast<VkCullModeFlags>(VK_CULL_MODE_FLAG_BITS_MAX_ENUM));
}

VkFrontFace toVkFrontFace(RenderFrontFace frontFace) {
    return frontFace == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
}

VkStencilOp toVkStencilOp(RenderStencilOp op) {
    return fromTable(stencil_ops, op, VK_STENCIL_OP_MAX_ENUM);
}

VkBlendFactor toVkBlendFactor(RenderBlend blend) {
    return fromTable(blend_factors, blend, VK_BLEND_FACTOR_MAX_ENUM);
}

VkBlendOp toVkBlendOp(RenderBlendOperation operation) {
    return fromTable(blend_ops, operation, VK_BLEND_OP_MAX_ENUM);
}

VkLogicOp toVkLogicOp(RenderLogicOperation operation) {
    return fromTable(logic_ops, operation, VK_LOGIC_OP_MAX_ENUM);
}

VkVertexInputRate toVkInputRate(RenderInputSlotClassification classification) {
    return fromTable(input_rates, classification, VK_VERTEX_INPUT_RATE_MAX_ENUM);
}

// Clearing first lets one object be filled again for another pipeline. The third constant, for
// example, gets offset 8 and size 4, which is where its value lies in data_. Ids are copied as
// given, so they need not be consecutive or sorted.
void Specialization::fill(const RenderSpecConstant* constants, uint32_t count) {
    entries_.clear();
    data_.clear();
    for (uint32_t i = 0; i < count; i++) {
        entries_.push_back({constants[i].index, 4 * i, 4});
        data_.push_back(constants[i].value);
    }
    // The pointers are taken only after the loop, because push_back may move the arrays while they
    // grow. A copy of the object would still point at the arrays of the original.
    info_.mapEntryCount = count;
    info_.pMapEntries = entries_.data();
    info_.dataSize = 4 * static_cast<size_t>(count);
    info_.pData = data_.data();
}

// Three colour targets give 3, with or without a depth target; the depth format counts only when
// there are no colour targets.
uint32_t viewportCount(const RenderGraphicsPipelineDesc& desc) {
    if (desc.renderTargetCount > 0) {
        return desc.renderTargetCount;
    }
    return desc.depthTargetFormat != RenderFormat::UNKNOWN ? 1 : 0;
}

VkPipelineRasterizationStateCreateInfo rasterizationState(const RenderGraphicsPipelineDesc& desc) {
    VkPipelineRasterizationStateCreateInfo state{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Without a separate depth clip state, Vulkan switches clipping off when clamping is on, so
    // the clamp flag is the inverse of the description's clip flag.
    state.depthClampEnable = !desc.depthClipEnabled;
    state.rasterizerDiscardEnable = VK_FALSE;
    state.polygonMode = VK_POLYGON_MODE_FILL;
    state.cullMode = toVkCullMode(desc.cullMode);
    state.frontFace = toVkFrontFace(desc.frontFace);
    state.lineWidth = 1.0f;
    // The early return leaves the three factors at zero and ignores the description's own bias
    // values, as Vulkan takes the factors from the command buffer when depth bias is a dynamic
    // state.
    if (desc.dynamicDepthBiasEnabled) {
        state.depthBiasEnable = VK_TRUE;
        return state;
    }
    // NaN compares unequal to zero, so it enables depth bias like any other value.
    state.depthBiasEnable = desc.depthBias != 0 || desc.depthBiasClamp != 0.0f || desc.slopeScaledDepthBias != 0.0f;
    state.depthBiasConstantFactor = static_cast<float>(desc.depthBias);
    state.depthBiasClamp = desc.depthBiasClamp;
    state.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    return state;
}

VkPipelineDepthStencilStateCreateInfo depthStencilState(const RenderGraphicsPipelineDesc& desc) {
    VkPipelineDepthStencilStateCreateInfo state{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    state.depthTestEnable = desc.depthEnabled;
    state.depthWriteEnable = desc.depthWriteEnabled;
    state.depthCompareOp = toVkCompareOp(desc.depthFunction);
    // With the bounds test off, the 0 to 1 bounds set further down have no effect.
    state.depthBoundsTestEnable = VK_FALSE;
    state.stencilTestEnable = desc.stencilEnabled;
    state.front = stencilFace(desc.stencilFrontFace, desc);
    state.back = stencilFace(desc.stencilBackFace, desc);
    state.minDepthBounds = 0.0f;
    state.maxDepthBounds = 1.0f;
    return state;
}

// Colour and alpha each get their own factors and operation, converted whether or not blending is
// enabled. The write mask is passed on unconverted, so its bits have to follow Vulkan's layout:
// red 1, green 2, blue 4, alpha 8.
VkPipelineColorBlendAttachmentState blendAttachmentState(const RenderBlendDesc& blend) {
    VkPipelineColorBlendAttachmentState state{};
    state.blendEnable = blend.blendEnabled;
    state.srcColorBlendFactor = toVkBlendFactor(blend.srcBlend);
    state.dstColorBlendFactor = toVkBlendFactor(blend.dstBlend);
    state.colorBlendOp = toVkBlendOp(blend.blendOp);
    state.srcAlphaBlendFactor = toVkBlendFactor(blend.srcBlendAlpha);
    state.dstAlphaBlendFactor = toVkBlendFactor(blend.dstBlendAlpha);
    state.alphaBlendOp = toVkBlendOp(blend.blendOpAlpha);
    state.colorWriteMask = blend.renderTargetWriteMask;
    return state;
}

// Adding 8 turns -8 to 7 into steps 0 to 15, and dividing by 15 makes the last step land on the
// maximum. With a range of 0 to 0.9375, position 0 gives 8 * 0.9375 / 15 = 0.5, the pixel's
// centre. The addition is done in int, so it cannot overflow int8_t.
float sampleLocationCoordinate(int8_t position, float minimum, float maximum) {
    return minimum + static_cast<float>(position + 8) * (maximum - minimum) / 15.0f;
}

}  // namespace vantle
