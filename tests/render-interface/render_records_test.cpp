/*
 * Pins down the render interface's format numbering and the default values of its description
 * records. The format tests feed enumerators and raw numbers to the size, Vulkan and DXGI
 * conversions, first through tables of chosen cases and then through a walk over the whole numeric
 * range. The last test constructs records without setting anything and reads their fields back. No
 * device is created and the tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "vantle/common/dxgi_formats.h"
#include "vantle/render_interface.h"
#include "vulkan_formats.h"

namespace render_records_test {

namespace {

using vantle::RenderFormat;

// Makes formats from bare numbers, both to walk the enumeration and to reach values with no table
// entry, such as 75 or 0xFFFFFFFF.
RenderFormat formatValue(uint32_t value) {
    return static_cast<RenderFormat>(value);
}

// For block-compressed formats the size is that of a 4x4 block: 8 bytes for BC1 and BC4, 16 for
// the other BC formats listed. UNKNOWN and numbers outside the table give 1, not 0.
TEST(RenderFormatTable, SizeIsBytesPerTexelOrPerBlockAndOneOutsideTheTable) {
    struct Case {
        RenderFormat format;
        uint32_t size;
    };
    const Case cases[] = {
        {RenderFormat::R32G32B32A32_FLOAT, 16},
        {RenderFormat::R32G32B32_UINT, 12},
        {RenderFormat::D32_FLOAT_S8_UINT, 8},
        {RenderFormat::B8G8R8A8_UNORM, 4},
        {RenderFormat::D16_UNORM, 2},
        {RenderFormat::R8_UNORM, 1},
        {RenderFormat::UNKNOWN, 1},
        {RenderFormat::BC1_TYPELESS, 8},
        {RenderFormat::BC4_SNORM, 8},
        {RenderFormat::BC5_UNORM, 16},
        {RenderFormat::BC7_TYPELESS, 16},
        {RenderFormat::R16G16B16A16_SINT, 8},
        {RenderFormat::R32G32_TYPELESS, 8},
        {RenderFormat::D32_FLOAT, 4},
        {RenderFormat::R32_FLOAT, 4},
        {RenderFormat::R16_TYPELESS, 2},
        {RenderFormat::R8G8_SINT, 2},
        {RenderFormat::BC2_UNORM_SRGB, 16},
        {RenderFormat::BC6H_SF16, 16},
        {RenderFormat::BC7_UNORM_SRGB, 16},
        {formatValue(75), 1},
        {formatValue(0xFFFFFFFF), 1},
    };
    for (const Case& c : cases) {
        // The number is streamed because a failing row would otherwise show two sizes and not say
        // which format they belong to.
        EXPECT_EQ(vantle::RenderFormatSize(c.format), c.size) << "format " << static_cast<uint32_t>(c.format);
    }
}

// Vulkan has no typeless formats, so a typeless entry becomes a concrete one: float for the 32-bit
// and R16 rows, UNORM for the 8-bit and BC rows. DXGI keeps its own typeless number, as with 27
// for R8G8B8A8_TYPELESS.
TEST(RenderFormatTable, ConvertsToVulkanAndDXGIFormats) {
    struct Case {
        RenderFormat format;
        VkFormat vulkan;
        uint32_t dxgi;
    };
    // UNKNOWN and a number outside the table both give VK_FORMAT_UNDEFINED, but DXGI tells them
    // apart: UNKNOWN is a real 0, the other is InvalidDXGIFormat.
    const Case cases[] = {
        {RenderFormat::UNKNOWN, VK_FORMAT_UNDEFINED, 0},
        {RenderFormat::R32G32B32A32_TYPELESS, VK_FORMAT_R32G32B32A32_SFLOAT, 1},
        {RenderFormat::R32G32B32_SINT, VK_FORMAT_R32G32B32_SINT, 8},
        {RenderFormat::R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UNORM, 11},
        {RenderFormat::R32G32_UINT, VK_FORMAT_R32G32_UINT, 17},
        {RenderFormat::R32G32_SINT, VK_FORMAT_R32G32_SINT, 18},
        {RenderFormat::R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM, 27},
        {RenderFormat::R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT, 30},
        {RenderFormat::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, 87},
        {RenderFormat::R16G16_SINT, VK_FORMAT_R16G16_SINT, 38},
        {RenderFormat::R32_TYPELESS, VK_FORMAT_R32_SFLOAT, 39},
        {RenderFormat::D32_FLOAT, VK_FORMAT_D32_SFLOAT, 40},
        {RenderFormat::D32_FLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, 19},
        {RenderFormat::R32_UINT, VK_FORMAT_R32_UINT, 42},
        {RenderFormat::R8G8_TYPELESS, VK_FORMAT_R8G8_UNORM, 48},
        {RenderFormat::R16_TYPELESS, VK_FORMAT_R16_SFLOAT, 53},
        {RenderFormat::D16_UNORM, VK_FORMAT_D16_UNORM, 55},
        {RenderFormat::R16_UINT, VK_FORMAT_R16_UINT, 57},
        {RenderFormat::R8_UINT, VK_FORMAT_R8_UINT, 62},
        {RenderFormat::R8_SINT, VK_FORMAT_R8_SINT, 64},
        {RenderFormat::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 72},
        {RenderFormat::BC2_TYPELESS, VK_FORMAT_BC2_UNORM_BLOCK, 73},
        {RenderFormat::BC3_UNORM_SRGB, VK_FORMAT_BC3_SRGB_BLOCK, 78},
        {RenderFormat::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK, 81},
        {RenderFormat::BC5_TYPELESS, VK_FORMAT_BC5_UNORM_BLOCK, 82},
        {RenderFormat::BC6H_UF16, VK_FORMAT_BC6H_UFLOAT_BLOCK, 95},
        {RenderFormat::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK, 96},
        {RenderFormat::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK, 99},
        {formatValue(75), VK_FORMAT_UNDEFINED, vantle::InvalidDXGIFormat},
        {formatValue(0x80000000), VK_FORMAT_UNDEFINED, vantle::InvalidDXGIFormat},
    };
    for (const Case& c : cases) {
        // The trace adds the format's number to a failure of either conversion below.
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        EXPECT_EQ(vantle::toVkFormat(c.format), c.vulkan);
        EXPECT_EQ(vantle::toDXGIFormat(c.format), c.dxgi);
    }
}

TEST(RenderFormatTable, ValuesBelowNineteenEqualDXGIAndTheRestKeepItsOrder) {
    // For 0 to 18 a conversion is the identity, so a format inserted or removed in this range
    // breaks the test at the first shifted value.
    for (uint32_t value = 0; value < 19; value++) {
        EXPECT_EQ(vantle::toDXGIFormat(formatValue(value)), value);
    }
    // From 19 on the enumeration skips formats but never goes back in DXGI's family order,
    // except for B8G8R8A8_UNORM, placed beside R8G8B8A8, and the depth-stencil format that
    // Direct3D 12 keeps typeless.
    uint32_t previous = 18;
    // previous starts at 18, the last value of the identical range, so the first format here must
    // already map above it.
    for (uint32_t value = 19; value < vantle::RenderFormatCount; value++) {
        RenderFormat format = formatValue(value);
        // Skipping must also leave previous alone. B8G8R8A8_UNORM maps to 87, and taking that as
        // previous would make a later format such as R16G16_SINT, at 38, fail.
        if (format == RenderFormat::B8G8R8A8_UNORM || format == RenderFormat::D32_FLOAT_S8_UINT) {
            continue;
        }
        uint32_t dxgi = vantle::toDXGIFormat(format);
        // The comparison is strict, so two formats that share a DXGI number fail as well as two in
        // the wrong order.
        EXPECT_GT(dxgi, previous) << "format " << value;
        previous = dxgi;
    }
}

// Callers fill in only the fields they need, so changing a default here changes the meaning of
// every description that leaves that field out.
TEST(RenderRecords, DefaultsMatchTheContract) {
    vantle::RenderTextureViewDesc view;
    EXPECT_EQ(view.mipSlice, 0u);
    EXPECT_EQ(view.mipLevels, 0xFFFFFFFFu);  // every level from the slice on
    EXPECT_EQ(view.arrayIndex, 0u);
    EXPECT_EQ(view.arraySize, 0xFFFFFFFFu);  // every layer from the index on
    EXPECT_EQ(view.componentMapping.r, vantle::RenderSwizzle::IDENTITY);
    EXPECT_EQ(view.componentMapping.a, vantle::RenderSwizzle::IDENTITY);

    vantle::RenderTextureDesc texture;
    EXPECT_EQ(texture.multisampling.sampleCount, 1u);
    EXPECT_FALSE(texture.multisampling.sampleLocationsEnabled);
    // A late element is read to show that the initial value reaches the whole array and not just
    // its start. The checks on renderTargetBlend[7] below do the same.
    EXPECT_EQ(texture.multisampling.sampleLocations[15].x, 0);
    EXPECT_EQ(texture.dimension, vantle::RenderTextureDimension::UNKNOWN);
    // One sum stands for five fields: a single field that is not 0 makes it differ from 0.
    EXPECT_EQ(texture.width + texture.height + texture.depth + texture.mipLevels + texture.arraySize, 0u);
    EXPECT_EQ(texture.format, RenderFormat::UNKNOWN);
    EXPECT_EQ(texture.optimizedClearValue, nullptr);
    EXPECT_EQ(texture.flags, 0u);
    EXPECT_FALSE(texture.committed);

    vantle::RenderDeviceDescription description;
    EXPECT_EQ(description.name, "Unknown");
    EXPECT_EQ(description.type, vantle::RenderDeviceType::UNKNOWN);

    // The helper takes just the size and the flags; it picks the UPLOAD heap itself and leaves
    // committed off.
    vantle::RenderBufferDesc upload = vantle::RenderBufferDesc::UploadBuffer(4096, vantle::RenderBufferFlag::VERTEX);
    EXPECT_EQ(upload.size, 4096u);
    EXPECT_EQ(upload.heapType, vantle::RenderHeapType::UPLOAD);
    EXPECT_EQ(upload.flags, vantle::RenderBufferFlag::VERTEX);
    EXPECT_FALSE(upload.committed);

    // A default graphics description is a valid pipeline with every optional state off.
    vantle::RenderGraphicsPipelineDesc pipeline;
    EXPECT_EQ(pipeline.multisampling.sampleCount, 1u);
    EXPECT_EQ(pipeline.depthTargetFormat, RenderFormat::UNKNOWN);
    EXPECT_FALSE(pipeline.renderTargetBlend[7].blendEnabled);
    // 0xF sets the four channel bits, so a target is written in full even though blending is off.
    EXPECT_EQ(pipeline.renderTargetBlend[7].renderTargetWriteMask, 0xF);
    // NEVER rejects every fragment once depth testing is on, so a pipeline that enables it has to
    // choose its own function.
    EXPECT_EQ(pipeline.depthFunction, vantle::RenderComparisonFunction::NEVER);
    EXPECT_EQ(pipeline.stencilReadMask, 0xFFu);
    EXPECT_EQ(pipeline.stencilWriteMask, 0xFFu);
    // KEEP in all three outcomes together with ALWAYS means that a default face passes the stencil
    // test and leaves the stored value unchanged.
    for (const vantle::RenderStencilOpDesc& face : {pipeline.stencilFrontFace, pipeline.stencilBackFace}) {
        EXPECT_EQ(face.passOp, vantle::RenderStencilOp::KEEP);
        EXPECT_EQ(face.failOp, vantle::RenderStencilOp::KEEP);
        EXPECT_EQ(face.depthFailOp, vantle::RenderStencilOp::KEEP);
        EXPECT_EQ(face.compareFunction, vantle::RenderComparisonFunction::ALWAYS);
    }
    EXPECT_EQ(pipeline.primitiveTopology, vantle::RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_EQ(pipeline.cullMode, vantle::RenderCullMode::NONE);
    EXPECT_EQ(pipeline.frontFace, vantle::RenderFrontFace::CLOCKWISE);
    EXPECT_EQ(pipeline.logicOp, vantle::RenderLogicOperation::NOOP);
}

}  // namespace

}  // namespace render_records_test
