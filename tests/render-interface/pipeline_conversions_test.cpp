// The pipeline conversion tables and the state records a graphics description gives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline_conversions.h"

namespace render_interface_tests {
namespace pipeline_conversions_test {
namespace {

using vantle::RenderGraphicsPipelineDesc;
using vantle::RenderShaderStageFlag;

// Checks the functions that turn the render interface's enums, flag masks and graphics description
// into Vulkan values. The earlier tests go through the enum tables, casting raw integers to reach
// values outside an enum, and they pin what such values give: mostly a MAX_ENUM marker. The later
// ones fill a specialisation record or a RenderGraphicsPipelineDesc, then read back the Vulkan
// structure built from it. Each test builds its own inputs, so they can run in any order, but
// within a test the description is often changed step by step and later checks rest on the fields
// set before.
TEST(PipelineConversions, ShaderStageBits) {
    EXPECT_EQ(vantle::toVkShaderStages(RenderShaderStageFlag::VERTEX | RenderShaderStageFlag::PIXEL),
              VkShaderStageFlags{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT});
    EXPECT_EQ(vantle::toVkShaderStages(RenderShaderStageFlag::GEOMETRY),
              VkShaderStageFlags{VK_SHADER_STAGE_GEOMETRY_BIT});
    EXPECT_EQ(vantle::toVkShaderStages(RenderShaderStageFlag::COMPUTE),
              VkShaderStageFlags{VK_SHADER_STAGE_COMPUTE_BIT});
    // These five ray-tracing bits are given as raw numbers in one mask, and the result is compared
    // as one union of five Vulkan stages.
    EXPECT_EQ(vantle::toVkShaderStages(0x10 | 0x20 | 0x40 | 0x80 | 0x200),
              VkShaderStageFlags{VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR |
                                 VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR | VK_SHADER_STAGE_MISS_BIT_KHR |
                                 VK_SHADER_STAGE_CALLABLE_BIT_KHR});
    // Bit 0x100 lies between mapped bits, yet it yields no stage. The next mask holds every bit
    // above 0x200, the highest one mapped here, and those are dropped as well rather than passed
    // through.
    EXPECT_EQ(vantle::toVkShaderStages(0x100), 0u);
    EXPECT_EQ(vantle::toVkShaderStages(0xFFFFFC00), 0u);
}

TEST(PipelineConversions, TopologiesAndPrimitiveRestartOfTheStrips) {
    struct Row {
        // Held as a plain integer so that values outside the enum can sit in the same table as
        // valid ones.
        uint32_t topology;
        VkPrimitiveTopology expected;
        bool restart;
    };
    // Values 1 to 6 are the valid topologies, while 0 and 7 lie just outside at either end and
    // must give the marker. Restart is on for the two strips, 3 and 5, and off for the triangle
    // fan and for the unknown values.
    const Row rows[] = {
        {1, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, false},    {2, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, false},
        {3, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, true},     {4, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false},
        {5, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, true}, {6, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, false},
        {0, VK_PRIMITIVE_TOPOLOGY_MAX_ENUM, false},      {7, VK_PRIMITIVE_TOPOLOGY_MAX_ENUM, false},
    };
    for (const Row& row : rows) {
        vantle::InputAssembly assembly =
            vantle::toVkInputAssembly(static_cast<vantle::RenderPrimitiveTopology>(row.topology));
        EXPECT_EQ(assembly.topology, row.expected) << row.topology;
        EXPECT_EQ(assembly.primitiveRestart, row.restart) << row.topology;
    }
}

TEST(PipelineConversions, RasterAndDepthStencilTables) {
    using vantle::RenderCullMode;
    using vantle::RenderStencilOp;
    EXPECT_EQ(vantle::toVkCullMode(RenderCullMode::NONE), VkCullModeFlags{VK_CULL_MODE_NONE});
    EXPECT_EQ(vantle::toVkCullMode(RenderCullMode::FRONT), VkCullModeFlags{VK_CULL_MODE_FRONT_BIT});
    EXPECT_EQ(vantle::toVkCullMode(RenderCullMode::BACK), VkCullModeFlags{VK_CULL_MODE_BACK_BIT});
    // An unknown cull mode must not come out as 0, because 0 is VK_CULL_MODE_NONE and would
    // silently read as a valid choice.
    EXPECT_EQ(vantle::toVkCullMode(static_cast<RenderCullMode>(0)), VkCullModeFlags{VK_CULL_MODE_FLAG_BITS_MAX_ENUM});
    EXPECT_EQ(vantle::toVkFrontFace(vantle::RenderFrontFace::COUNTER_CLOCKWISE), VK_FRONT_FACE_COUNTER_CLOCKWISE);
    EXPECT_EQ(vantle::toVkFrontFace(vantle::RenderFrontFace::CLOCKWISE), VK_FRONT_FACE_CLOCKWISE);
    // Front face has no marker for unknown values: 9 falls back to clockwise, unlike the stencil
    // and input-rate tables below, which answer with MAX_ENUM.
    EXPECT_EQ(vantle::toVkFrontFace(static_cast<vantle::RenderFrontFace>(9)), VK_FRONT_FACE_CLOCKWISE);
    EXPECT_EQ(vantle::toVkStencilOp(RenderStencilOp::KEEP), VK_STENCIL_OP_KEEP);
    EXPECT_EQ(vantle::toVkStencilOp(RenderStencilOp::INCREMENT_AND_CLAMP), VK_STENCIL_OP_INCREMENT_AND_CLAMP);
    EXPECT_EQ(vantle::toVkStencilOp(RenderStencilOp::DECREMENT_AND_WRAP), VK_STENCIL_OP_DECREMENT_AND_WRAP);
    EXPECT_EQ(vantle::toVkStencilOp(static_cast<RenderStencilOp>(9)), VK_STENCIL_OP_MAX_ENUM);
    EXPECT_EQ(vantle::toVkInputRate(vantle::RenderInputSlotClassification::PER_VERTEX_DATA),
              VK_VERTEX_INPUT_RATE_VERTEX);
    EXPECT_EQ(vantle::toVkInputRate(vantle::RenderInputSlotClassification::PER_INSTANCE_DATA),
              VK_VERTEX_INPUT_RATE_INSTANCE);
    EXPECT_EQ(vantle::toVkInputRate(static_cast<vantle::RenderInputSlotClassification>(3)),
              VK_VERTEX_INPUT_RATE_MAX_ENUM);
}

TEST(PipelineConversions, BlendFactorsOperationsAndLogicOperations) {
    // Indexed by the interface's value minus one, since its values start at 1. The order is not
    // Vulkan's own, so a cast with an offset would not do: value 5 must give SRC_ALPHA, while 5 -
    // 1 = 4 is DST_COLOR in Vulkan's numbering.
    const VkBlendFactor factors[] = {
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
    // The loop bound must match the length of the table above, 17 entries, or factors[value - 1]
    // would read past its end.
    for (uint32_t value = 1; value <= 17; value++) {
        EXPECT_EQ(vantle::toVkBlendFactor(static_cast<vantle::RenderBlend>(value)), factors[value - 1]) << value;
    }
    // 0 and 18 are the nearest values on either side of the valid range.
    EXPECT_EQ(vantle::toVkBlendFactor(static_cast<vantle::RenderBlend>(0)), VK_BLEND_FACTOR_MAX_ENUM);
    EXPECT_EQ(vantle::toVkBlendFactor(static_cast<vantle::RenderBlend>(18)), VK_BLEND_FACTOR_MAX_ENUM);

    EXPECT_EQ(vantle::toVkBlendOp(vantle::RenderBlendOperation::REV_SUBTRACT), VK_BLEND_OP_REVERSE_SUBTRACT);
    EXPECT_EQ(vantle::toVkBlendOp(vantle::RenderBlendOperation::MAX), VK_BLEND_OP_MAX);
    EXPECT_EQ(vantle::toVkBlendOp(static_cast<vantle::RenderBlendOperation>(6)), VK_BLEND_OP_MAX_ENUM);

    // Indexed by value minus one like the blend factors, and again in an order that differs from
    // Vulkan's: value 2 is SET here, whereas 1 in Vulkan's numbering is AND.
    const VkLogicOp logic[] = {
        VK_LOGIC_OP_CLEAR,       VK_LOGIC_OP_SET,          VK_LOGIC_OP_COPY,       VK_LOGIC_OP_COPY_INVERTED,
        VK_LOGIC_OP_NO_OP,       VK_LOGIC_OP_INVERT,       VK_LOGIC_OP_AND,        VK_LOGIC_OP_NAND,
        VK_LOGIC_OP_OR,          VK_LOGIC_OP_NOR,          VK_LOGIC_OP_XOR,        VK_LOGIC_OP_EQUIVALENT,
        VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE, VK_LOGIC_OP_OR_INVERTED,
    };
    for (uint32_t value = 1; value <= 16; value++) {
        EXPECT_EQ(vantle::toVkLogicOp(static_cast<vantle::RenderLogicOperation>(value)), logic[value - 1]) << value;
    }
    EXPECT_EQ(vantle::toVkLogicOp(static_cast<vantle::RenderLogicOperation>(17)), VK_LOGIC_OP_MAX_ENUM);
}

TEST(PipelineConversions, SpecialisationConstantsArePlacedInDescriptionOrder) {
    // The IDs are deliberately not ascending, so an implementation that sorted the entries by ID
    // would fail the checks below.
    const vantle::RenderSpecConstant constants[] = {{5, 111}, {2, 222}};
    vantle::Specialization specialization;
    specialization.fill(constants, 2);
    const VkSpecializationInfo* info = specialization.info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mapEntryCount, 2u);
    // Two constants of four bytes each. Entry i starts at byte i * 4, so the second constant, ID
    // 2, lies at offset 4 and is element 1 of the data.
    EXPECT_EQ(info->dataSize, 8u);
    EXPECT_EQ(info->pMapEntries[0].constantID, 5u);
    EXPECT_EQ(info->pMapEntries[0].offset, 0u);
    EXPECT_EQ(info->pMapEntries[1].constantID, 2u);
    EXPECT_EQ(info->pMapEntries[1].offset, 4u);
    EXPECT_EQ(info->pMapEntries[1].size, 4u);
    EXPECT_EQ(static_cast<const uint32_t*>(info->pData)[1], 222u);
    // The same object can be filled again. With no constants, info() gives null instead of an
    // empty record, and nothing of the earlier fill shows.
    specialization.fill(nullptr, 0);
    EXPECT_EQ(specialization.info(), nullptr);
}

TEST(PipelineConversions, ViewportCountFollowsTheTargets) {
    RenderGraphicsPipelineDesc desc;
    // With neither colour targets nor a depth format there is nothing to draw into, so the count
    // is zero.
    EXPECT_EQ(vantle::viewportCount(desc), 0u);
    // A depth-only pipeline still needs one viewport.
    desc.depthTargetFormat = vantle::RenderFormat::D32_FLOAT;
    EXPECT_EQ(vantle::viewportCount(desc), 1u);
    desc.renderTargetCount = 3;
    // The depth target adds nothing once there are colour targets: three of them plus depth give
    // 3, not 4.
    EXPECT_EQ(vantle::viewportCount(desc), 3u);
}

TEST(PipelineConversions, DepthBiasIsEnabledOnlyWhenItDoesSomethingOrIsDynamic) {
    RenderGraphicsPipelineDesc desc;
    // Depth clamp is the inverse of depth clip, so clip is switched on here to see the clamp off.
    // The last check of this test covers the opposite case.
    desc.depthClipEnabled = true;
    VkPipelineRasterizationStateCreateInfo none = vantle::rasterizationState(desc);
    EXPECT_FALSE(none.depthBiasEnable);
    EXPECT_FALSE(none.depthClampEnable);
    EXPECT_EQ(none.polygonMode, VK_POLYGON_MODE_FILL);
    // Vulkan accepts only a width of 1.0 unless the wide-lines feature is enabled.
    EXPECT_EQ(none.lineWidth, 1.0f);

    desc.depthBias = 2;
    VkPipelineRasterizationStateCreateInfo constant = vantle::rasterizationState(desc);
    EXPECT_TRUE(constant.depthBiasEnable);
    EXPECT_EQ(constant.depthBiasConstantFactor, 2.0f);

    desc.depthBias = 0;
    // NaN compares unequal to zero, so it counts as a bias that is set. A test written as greater
    // than zero would leave it off.
    desc.slopeScaledDepthBias = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(vantle::rasterizationState(desc).depthBiasEnable);

    desc.slopeScaledDepthBias = 0.0f;
    // The clamp alone, with both other bias values at zero, is enough to enable the bias.
    desc.depthBiasClamp = 0.5f;
    EXPECT_TRUE(vantle::rasterizationState(desc).depthBiasEnable);

    RenderGraphicsPipelineDesc dynamic;
    dynamic.dynamicDepthBiasEnabled = true;
    // With a dynamic bias the static 7 is not carried over: the constant factor stays 0 because
    // the command buffer supplies the values. The enable flag must still be on for those values to
    // take effect.
    dynamic.depthBias = 7;
    VkPipelineRasterizationStateCreateInfo set = vantle::rasterizationState(dynamic);
    EXPECT_TRUE(set.depthBiasEnable);
    EXPECT_EQ(set.depthBiasConstantFactor, 0.0f);
    EXPECT_TRUE(set.depthClampEnable);  // depth clip off
}

TEST(PipelineConversions, DepthStencilAndBlendStates) {
    RenderGraphicsPipelineDesc desc;
    desc.depthEnabled = true;
    desc.depthFunction = vantle::RenderComparisonFunction::LESS_EQUAL;
    desc.stencilEnabled = true;
    desc.stencilReadMask = 0xF0;
    desc.stencilWriteMask = 0x0F;
    desc.stencilReference = 3;
    // The order is pass, fail, depth fail, comparison. Four distinct values make any swap visible
    // in the checks on the back face.
    desc.stencilBackFace = {vantle::RenderStencilOp::REPLACE, vantle::RenderStencilOp::ZERO,
                            vantle::RenderStencilOp::INVERT, vantle::RenderComparisonFunction::ALWAYS};
    VkPipelineDepthStencilStateCreateInfo state = vantle::depthStencilState(desc);
    EXPECT_TRUE(state.depthTestEnable);
    // Depth writes were not asked for, and enabling the depth test does not bring them along.
    EXPECT_FALSE(state.depthWriteEnable);
    EXPECT_EQ(state.depthCompareOp, VK_COMPARE_OP_LESS_OR_EQUAL);
    EXPECT_EQ(state.back.passOp, VK_STENCIL_OP_REPLACE);
    EXPECT_EQ(state.back.failOp, VK_STENCIL_OP_ZERO);
    EXPECT_EQ(state.back.depthFailOp, VK_STENCIL_OP_INVERT);
    EXPECT_EQ(state.back.compareOp, VK_COMPARE_OP_ALWAYS);
    // The description has one read mask, one write mask and one reference, and they are copied
    // into the per-face record.
    EXPECT_EQ(state.front.compareMask, 0xF0u);
    EXPECT_EQ(state.front.writeMask, 0x0Fu);
    EXPECT_EQ(state.front.reference, 3u);
    EXPECT_EQ(state.maxDepthBounds, 1.0f);

    vantle::RenderBlendDesc blend{true,
                                  vantle::RenderBlend::SRC_ALPHA,
                                  vantle::RenderBlend::INV_SRC_ALPHA,
                                  vantle::RenderBlendOperation::ADD,
                                  vantle::RenderBlend::ONE,
                                  vantle::RenderBlend::ZERO,
                                  vantle::RenderBlendOperation::MAX,
                                  0x0B};
    VkPipelineColorBlendAttachmentState attachment = vantle::blendAttachmentState(blend);
    EXPECT_TRUE(attachment.blendEnable);
    EXPECT_EQ(attachment.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
    EXPECT_EQ(attachment.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(attachment.alphaBlendOp, VK_BLEND_OP_MAX);
    // 0x0B is 1 + 2 + 8: red, green and alpha. The blue bit, 4, is clear.
    EXPECT_EQ(attachment.colorWriteMask,
              VkColorComponentFlags{VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_A_BIT});
}

TEST(PipelineConversions, SampleLocationsSpanTheDevicesCoordinateRange) {
    // The 16 grid steps from -8 to 7 are spread linearly over the given range. Coordinate 0 is 8
    // steps of 15 along, so 8 / 15 * 0.9375 = 0.5. The two ends must be exact, while the middle is
    // allowed rounding.
    EXPECT_EQ(vantle::sampleLocationCoordinate(-8, 0.0f, 0.9375f), 0.0f);
    EXPECT_EQ(vantle::sampleLocationCoordinate(7, 0.0f, 0.9375f), 0.9375f);
    EXPECT_FLOAT_EQ(vantle::sampleLocationCoordinate(0, 0.0f, 0.9375f), 0.5f);
}

}  // namespace
}  // namespace pipeline_conversions_test
}  // namespace render_interface_tests
