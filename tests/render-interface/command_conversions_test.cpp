// The command list's conversion tables and the barrier tracker, checked without a device.
#include <gtest/gtest.h>

#include <vector>

#include "barrier_tracker.h"
#include "command_conversions.h"
#include "vulkan_query_pool.h"

namespace render_interface_tests {
namespace command_conversions_test {
namespace {

using vantle::BarrierBatch;
using vantle::BarrierState;
using vantle::RecordedWork;
using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureDesc;
using vantle::RenderTextureFlag;
using vantle::RenderTextureLayout;
using vantle::StageSupport;

// The rows hold plain integers and cast them, so the table can also feed numbers that no
// enumerator has. Values 6 and 8 share the transfer source layout, and 7 and 9 share the transfer
// destination layout, so the Vulkan layout cannot be mapped back to one engine layout. 11 is the
// first value past the table's named ones and 0xFFFFFFFF the largest; both must fall to undefined
// rather than index past a table.
TEST(CommandConversions, TextureLayoutsAndValuesOutsideTheEnumerationBecomeUndefined) {
    struct Row {
        uint32_t layout;
        VkImageLayout expected;
    };
    const Row rows[] = {
        {0, VK_IMAGE_LAYOUT_UNDEFINED},
        {1, VK_IMAGE_LAYOUT_GENERAL},
        {2, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {3, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL},
        {4, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
        {5, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
        {6, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
        {7, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
        {8, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
        {9, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
        {10, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR},
        {11, VK_IMAGE_LAYOUT_UNDEFINED},
        {0xFFFFFFFF, VK_IMAGE_LAYOUT_UNDEFINED},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vantle::toVkImageLayout(static_cast<RenderTextureLayout>(row.layout)), row.expected)
            << "layout " << row.layout;
    }
}

// Optional stages may appear in a mask only when the device has the feature, because Vulkan
// forbids naming a geometry or ray-tracing stage whose feature is not enabled. The expected masks
// are written as numbers, so a wrong constant in the conversion cannot hide behind the same
// constant here.
TEST(CommandConversions, StageMasksWithAndWithoutTheOptionalFeatures) {
    struct Row {
        uint32_t stages;
        StageSupport support;
        VkPipelineStageFlags expected;
    };
    // 0x78E is indirect draw, vertex input, vertex shader, fragment shader, both depth test stages
    // and colour output; geometry adds 0x40 to make 0x7CE. Compute is 0x800, and ray tracing joins
    // its shader stage 0x200000 and the acceleration structure build 0x2000000 to it, not to
    // graphics. Copy is transfer 0x1000 plus host 0x4000. The combined row is the union: 0x7CE |
    // 0x2200800 | 0x5000 = 0x2205FCE. An unknown bit such as 0x8 adds nothing.
    const Row rows[] = {
        {RenderBarrierStage::GRAPHICS, {false, false}, 0x78E},
        {RenderBarrierStage::GRAPHICS, {true, false}, 0x7CE},
        {RenderBarrierStage::GRAPHICS, {false, true}, 0x78E},
        {RenderBarrierStage::COMPUTE, {false, false}, 0x800},
        {RenderBarrierStage::COMPUTE, {false, true}, 0x2200800},
        {RenderBarrierStage::COMPUTE, {true, false}, 0x800},
        {RenderBarrierStage::COPY, {false, false}, 0x5000},
        {RenderBarrierStage::COPY, {true, true}, 0x5000},
        {RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE | RenderBarrierStage::COPY,
         {true, true},
         0x2205FCE},
        {0, {true, true}, 0},
        {0x8, {true, true}, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vantle::toVkPipelineStages(row.stages, row.support), row.expected)
            << "stages " << row.stages << " geometry " << row.support.geometryShader << " raytracing "
            << row.support.raytracing;
    }
}

// The DEPTH_TARGET flag decides between colour and depth, and only then does the format decide
// whether stencil joins in. A barrier or copy whose aspect does not match the image is invalid in
// Vulkan, so both inputs matter.
TEST(CommandConversions, DepthTargetsNameDepthAndStencilOnlyInTheCombinedFormat) {
    RenderTextureDesc colour;
    colour.format = RenderFormat::R8G8B8A8_UNORM;
    colour.flags = RenderTextureFlag::RENDER_TARGET;
    RenderTextureDesc depth;
    depth.format = RenderFormat::D32_FLOAT;
    depth.flags = RenderTextureFlag::DEPTH_TARGET;
    RenderTextureDesc depthStencil = depth;
    depthStencil.format = RenderFormat::D32_FLOAT_S8_UINT;
    // Three levels and two layers differ from each other and from one, so a range that swaps the
    // two counts or keeps a default is caught below.
    depthStencil.mipLevels = 3;
    depthStencil.arraySize = 2;
    // The format alone does not make a depth target.
    RenderTextureDesc sampledDepthFormat;
    sampledDepthFormat.format = RenderFormat::D32_FLOAT_S8_UINT;

    EXPECT_EQ(vantle::transferAspect(colour), VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT});
    EXPECT_EQ(vantle::transferAspect(depth), VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT});
    EXPECT_EQ(vantle::transferAspect(depthStencil),
              VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT});
    EXPECT_EQ(vantle::transferAspect(sampledDepthFormat), VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT});
    VkImageSubresourceRange range = vantle::wholeTextureRange(depthStencil);
    EXPECT_EQ(range.aspectMask, VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT});
    EXPECT_EQ(range.baseMipLevel, 0u);
    EXPECT_EQ(range.levelCount, 3u);
    EXPECT_EQ(range.baseArrayLayer, 0u);
    EXPECT_EQ(range.layerCount, 2u);
}

// Three unsigned formats have an index type. The rest yield VK_INDEX_TYPE_MAX_ENUM, which is no
// valid index type, so a caller has to test for it before binding an index buffer.
TEST(CommandConversions, IndexTypes) {
    EXPECT_EQ(vantle::toVkIndexType(RenderFormat::R32_UINT), VK_INDEX_TYPE_UINT32);
    EXPECT_EQ(vantle::toVkIndexType(RenderFormat::R16_UINT), VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(vantle::toVkIndexType(RenderFormat::R8_UINT), VK_INDEX_TYPE_UINT8_EXT);
    EXPECT_EQ(vantle::toVkIndexType(RenderFormat::R32_FLOAT), VK_INDEX_TYPE_MAX_ENUM);
    EXPECT_EQ(vantle::toVkIndexType(RenderFormat::UNKNOWN), VK_INDEX_TYPE_MAX_ENUM);
}

TEST(CommandConversions, PushConstantRegionsKeepTheirKindsStagesAndASizeOfZeroMeansTheWholeRange) {
    // The range begins at byte 16, and the caller's offset counts from there: 16 + 4 = 20 and 16 +
    // 8 = 24. A size of 0 is replaced by the range's own 32 bytes, while a size of 4 is passed on
    // as it is.
    VkPushConstantRange range{VK_SHADER_STAGE_ALL, 16, 32};
    vantle::PushConstantRegion whole = vantle::pushConstantRegion(range, vantle::PipelineBindKind::COMPUTE, 4, 0);
    EXPECT_EQ(whole.stages, VkShaderStageFlags{VK_SHADER_STAGE_COMPUTE_BIT});
    EXPECT_EQ(whole.offset, 20u);
    EXPECT_EQ(whole.size, 32u);
    // The range's stages are cut down to those of the bind kind. Graphics keeps 0x1F, the five
    // stages from vertex to fragment, and ray tracing below keeps 0x3F00, its six shader stages,
    // although the range names every stage.
    vantle::PushConstantRegion part = vantle::pushConstantRegion(range, vantle::PipelineBindKind::GRAPHICS, 8, 4);
    EXPECT_EQ(part.stages, 0x1Fu);
    EXPECT_EQ(part.offset, 24u);
    EXPECT_EQ(part.size, 4u);
    EXPECT_EQ(vantle::pushConstantRegion(range, vantle::PipelineBindKind::RAYTRACING, 0, 0).stages, 0x3F00u);
    // A fragment-only range has nothing in common with a compute pipeline, so the result is an
    // empty stage mask. Vulkan does not accept a push with no stages, so the caller must look at
    // this value first.
    VkPushConstantRange pixelOnly{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    EXPECT_EQ(vantle::pushConstantRegion(pixelOnly, vantle::PipelineBindKind::COMPUTE, 0, 0).stages, 0u);
}

// A null array wins over any count and gives 0. With an array the count is raised to at least 1,
// so a count of 0 still reads the first element and the array must hold one.
TEST(CommandConversions, ViewportAndScissorCountsReadNothingWithoutAnArray) {
    vantle::RenderViewport viewports[3];
    EXPECT_EQ(vantle::recordedElementCount(nullptr, 0), 0u);
    EXPECT_EQ(vantle::recordedElementCount(nullptr, 3), 0u);
    EXPECT_EQ(vantle::recordedElementCount(viewports, 0), 1u);  // the first element
    EXPECT_EQ(vantle::recordedElementCount(viewports, 1), 1u);
    EXPECT_EQ(vantle::recordedElementCount(viewports, 3), 3u);
}

TEST(CommandConversions, RectanglesAndViewports) {
    // Engine rectangles hold edges while Vulkan wants an offset and a size: 24 - 8 = 16 wide and
    // 20 - 4 = 16 high.
    VkRect2D rect = vantle::toVkRect({8, 4, 24, 20});
    EXPECT_EQ(rect.offset.x, 8);
    EXPECT_EQ(rect.offset.y, 4);
    EXPECT_EQ(rect.extent.width, 16u);
    EXPECT_EQ(rect.extent.height, 16u);
    VkViewport viewport = vantle::toVkViewport({1.0f, 2.0f, 30.0f, 40.0f, 0.25f, 0.75f});
    EXPECT_EQ(viewport.y, 2.0f);  // no flip
    EXPECT_EQ(viewport.height, 40.0f);
    EXPECT_EQ(viewport.minDepth, 0.25f);
    EXPECT_EQ(viewport.maxDepth, 0.75f);
}

// Vulkan measures buffer rows in texels and wants them to be whole blocks for compressed images,
// whose blocks here are four texels wide and high. Row length and buffer height are rounded up;
// the image extent stays as given, since it may stop short of a full block at the edge of a level.
TEST(CommandConversions, BufferToTextureCopiesRoundRowsUpToTheBlockOfCompressedFormats) {
    RenderTextureDesc bc7;
    bc7.format = RenderFormat::BC7_UNORM;
    // The row width 6 becomes 8 and the height 6 becomes 8 in the buffer, while the copied extent
    // remains 8 by 6. The start offset of 512 bytes passes through unchanged.
    vantle::RenderTextureCopyFootprint footprint{RenderFormat::BC7_UNORM, 8, 6, 1, 6, 512};
    VkBufferImageCopy region = vantle::bufferToTextureCopy(footprint, {2, 1}, bc7, 4, 8, 0);
    EXPECT_EQ(region.bufferOffset, 512u);
    EXPECT_EQ(region.bufferRowLength, 8u);
    EXPECT_EQ(region.bufferImageHeight, 8u);
    EXPECT_EQ(region.imageSubresource.mipLevel, 2u);
    EXPECT_EQ(region.imageSubresource.baseArrayLayer, 1u);
    EXPECT_EQ(region.imageSubresource.layerCount, 1u);
    EXPECT_EQ(region.imageOffset.x, 4);
    EXPECT_EQ(region.imageOffset.y, 8);
    EXPECT_EQ(region.imageExtent.width, 8u);
    EXPECT_EQ(region.imageExtent.height, 6u);

    RenderTextureDesc plain;
    plain.format = RenderFormat::R8G8B8A8_UNORM;
    // The footprint still names BC7 here, yet the row length stays 6: the block size is taken from
    // the texture's own format, not from the footprint's.
    EXPECT_EQ(vantle::bufferToTextureCopy(footprint, {0, 0}, plain, 0, 0, 0).bufferRowLength, 6u);
    EXPECT_EQ(vantle::copyBlockSize(RenderFormat::BC1_TYPELESS), 4u);
    EXPECT_EQ(vantle::copyBlockSize(RenderFormat::BC7_UNORM_SRGB), 4u);
    EXPECT_EQ(vantle::copyBlockSize(RenderFormat::R8_SINT), 1u);
    EXPECT_EQ(vantle::copyBlockSize(static_cast<RenderFormat>(75)), 1u);
}

TEST(CommandConversions, TextureCopiesTakeTheBoxOrTheWholeSource) {
    RenderTextureDesc source;
    source.width = 64;
    source.height = 32;
    source.depth = 1;
    RenderTextureDesc destination = source;
    // The box holds edges, near corner first, so the extent is 20 - 4 = 16 by 16 - 6 = 10 by 1 - 0
    // = 1. Its near corner becomes the source offset, independent of the destination offset 10,
    // 12.
    vantle::RenderBox box{4, 6, 0, 20, 16, 1};
    VkImageCopy boxed = vantle::textureRegionCopy({0, 0}, destination, {1, 0}, source, 10, 12, 0, &box);
    EXPECT_EQ(boxed.srcOffset.x, 4);
    EXPECT_EQ(boxed.srcOffset.y, 6);
    EXPECT_EQ(boxed.srcSubresource.mipLevel, 1u);
    EXPECT_EQ(boxed.dstOffset.x, 10);
    EXPECT_EQ(boxed.dstOffset.y, 12);
    EXPECT_EQ(boxed.extent.width, 16u);
    EXPECT_EQ(boxed.extent.height, 10u);
    EXPECT_EQ(boxed.extent.depth, 1u);
    // Without a box the copy starts at the source's origin and takes the size of the chosen source
    // level, here level 0 at 64 by 32.
    VkImageCopy whole = vantle::textureRegionCopy({0, 0}, destination, {0, 0}, source, 0, 0, 0, nullptr);
    EXPECT_EQ(whole.srcOffset.x, 0);
    EXPECT_EQ(whole.extent.width, 64u);
    EXPECT_EQ(whole.extent.height, 32u);
}

// Each level halves the size and no side falls below 1: 64 >> 2 = 16 and 16 >> 2 = 4, but 16 >> 5
// would be 0 and becomes 1. Level 40 exceeds the width of a 32-bit value, where a plain C++ shift
// is undefined, so the conversion has to handle it apart.
TEST(CommandConversions, DeeperMipLevelsAreCopiedAtTheirOwnSize) {
    VkExtent3D extent{64, 16, 1};
    EXPECT_EQ(vantle::mipExtent(extent, 0).width, 64u);
    EXPECT_EQ(vantle::mipExtent(extent, 2).width, 16u);
    EXPECT_EQ(vantle::mipExtent(extent, 2).height, 4u);
    EXPECT_EQ(vantle::mipExtent(extent, 5).height, 1u);
    EXPECT_EQ(vantle::mipExtent(extent, 40).width, 1u);
    EXPECT_EQ(vantle::mipExtent(extent, 3).depth, 1u);
}

TEST(TimestampConversion, TicksBecomeTruncatedNanoseconds) {
    EXPECT_EQ(vantle::timestampNanoseconds(12345, 1.0f), 12345u);
    EXPECT_EQ(vantle::timestampNanoseconds(3, 41.666668f), 124u);  // not 125: factor and result truncate
    // The product needs more than 64 bits before the shift.
    EXPECT_EQ(vantle::timestampNanoseconds(0x0000'1000'0000'0000ull, 16.0f), 0x0001'0000'0000'0000ull);
}

// ---- The barrier tracker ----

constexpr VkPipelineStageFlags top = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
// Both masks of a batch always carry one of these ends, top in the source and bottom in the
// destination. Neither can then be zero, which vkCmdPipelineBarrier does not accept without the
// synchronization2 feature.
constexpr VkPipelineStageFlags bottom = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
constexpr VkPipelineStageFlags all_commands = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
// A recording with no work in it yet.
constexpr RecordedWork fresh_recording{7, 0};

// The tracker copies handles into barriers and never calls Vulkan with them here, so any
// recognisable non-null value will do. They must not reach a real Vulkan call.
VkImage fakeImage() {
    return reinterpret_cast<VkImage>(uintptr_t{0x1000});
}
VkBuffer fakeBuffer() {
    return reinterpret_cast<VkBuffer>(uintptr_t{0x2000});
}

// A new texture may have been written already (a render target drawn to, an image written by
// a dispatch) without a barrier naming it: its first barrier waits for every command.
TEST(BarrierTracker, TheFirstBarrierOfANewTextureToShaderReadStartsFromUndefinedAfterEveryCommand) {
    BarrierState texture;  // as every texture starts
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 4, 0, 2};
    BarrierBatch batch;
    // The phase is opened first because it fixes the destination stages, the supported features
    // and the recording that the resources added afterwards are measured against.
    batch.start(RenderBarrierStage::GRAPHICS, {false, false}, fresh_recording);
    batch.addTexture(fakeImage(), range, RenderTextureLayout::SHADER_READ, texture);

    ASSERT_EQ(batch.imageBarriers().size(), 1u);
    const VkImageMemoryBarrier& barrier = batch.imageBarriers()[0];
    EXPECT_EQ(barrier.oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(barrier.newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Access is not narrowed by layout or stage: both sides name all memory reads and writes, and
    // precision comes from the stage masks alone.
    EXPECT_EQ(barrier.srcAccessMask, VkAccessFlags{VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT});
    EXPECT_EQ(barrier.dstAccessMask, barrier.srcAccessMask);
    EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(barrier.image, fakeImage());
    EXPECT_EQ(barrier.subresourceRange.levelCount, 4u);
    EXPECT_EQ(barrier.subresourceRange.layerCount, 2u);
    EXPECT_EQ(batch.sourceStages(), top | all_commands);
    EXPECT_EQ(batch.destinationStages(), 0x78Eu | bottom);
    // Adding the texture also updates the caller's state, so the next barrier starts from this
    // layout, these stages and this recording. Barriers must therefore be added in the order in
    // which they will be recorded.
    EXPECT_EQ(texture.layout, RenderTextureLayout::SHADER_READ);
    EXPECT_EQ(texture.stages, RenderBarrierStage::GRAPHICS);
    EXPECT_EQ(texture.recording, fresh_recording.recording);
}

TEST(BarrierTracker, ABufferRemembersTheStagesOfItsLastBarrier) {
    BarrierState buffer;
    BarrierBatch batch;
    batch.start(RenderBarrierStage::COPY, {true, false}, fresh_recording);
    batch.addBuffer(fakeBuffer(), 4096, buffer);
    EXPECT_EQ(batch.sourceStages(), top | all_commands);
    EXPECT_EQ(batch.destinationStages(), 0x5000u | bottom);
    ASSERT_EQ(batch.bufferBarriers().size(), 1u);
    EXPECT_EQ(batch.bufferBarriers()[0].offset, 0u);
    EXPECT_EQ(batch.bufferBarriers()[0].size, 4096u);

    // The buffer's last barrier was to the copy in this same recording and no work has been
    // recorded since, so the source narrows from every command to transfer and host, 0x5000.
    batch.start(RenderBarrierStage::GRAPHICS, {true, false}, fresh_recording);
    batch.addBuffer(fakeBuffer(), 4096, buffer);
    EXPECT_EQ(batch.sourceStages(), top | VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT);
    EXPECT_EQ(batch.destinationStages(), 0x7CEu | bottom);
    EXPECT_EQ(batch.bufferBarriers().size(), 1u);  // a new phase starts empty
    EXPECT_EQ(buffer.stages, RenderBarrierStage::GRAPHICS);
}

TEST(BarrierTracker, OnePhaseJoinsTheSourcesOfEveryResourceAndEachTextureMovesFromItsOwnLayout) {
    // Both states belong to the current recording, so their stages are trusted as the source. The
    // two textures share one made-up handle on purpose: what is known about a resource lives in
    // the state passed in, not in a lookup by handle.
    BarrierState rendered{RenderBarrierStage::GRAPHICS, RenderTextureLayout::COLOR_WRITE, fresh_recording.recording};
    BarrierState copied{RenderBarrierStage::COPY, RenderTextureLayout::COPY_DEST, fresh_recording.recording};
    VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    BarrierBatch batch;
    batch.start(RenderBarrierStage::COMPUTE, {false, true}, fresh_recording);
    batch.addTexture(fakeImage(), range, RenderTextureLayout::SHADER_READ, rendered);
    batch.addTexture(fakeImage(), range, RenderTextureLayout::GENERAL, copied);
    ASSERT_EQ(batch.imageBarriers().size(), 2u);
    EXPECT_EQ(batch.imageBarriers()[0].oldLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(batch.imageBarriers()[1].oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(batch.imageBarriers()[1].newLayout, VK_IMAGE_LAYOUT_GENERAL);
    // One pipeline barrier has a single source mask, so the phase waits for the union of graphics
    // 0x78E and copy 0x5000. The layouts stay separate for each image barrier.
    EXPECT_EQ(batch.sourceStages(), top | 0x78Eu | 0x5000u);
    EXPECT_EQ(batch.destinationStages(), 0x2200800u | bottom);
    EXPECT_EQ(rendered.stages, RenderBarrierStage::COMPUTE);
    EXPECT_EQ(copied.layout, RenderTextureLayout::GENERAL);
}

// The source of a barrier covers the resource's last use even when no barrier named it: a
// dispatch that wrote a storage buffer through its descriptor set before the buffer's barrier
// to the copy. Within one recording the work recorded so far joins the last barrier's stages;
// a last barrier from another recording (or none) leaves the uses unknown: every command.
TEST(BarrierTracker, TheSourceCoversTheLastUseOfTheResourceNotOnlyItsLastBarrier) {
    struct Case {
        const char* name;
        BarrierState state;
        RecordedWork work;
        VkPipelineStageFlags source;
    };
    constexpr uint32_t copy = RenderBarrierStage::COPY;
    // The recording number decides first. State from recording 6, or none at all, cannot describe
    // recording 7, so the source is every command. When the numbers match, the last barrier's
    // stages are joined with the work recorded so far: copy 0x5000 plus a dispatch 0x800, or plus
    // draws 0x78E.
    const Case cases[] = {
        {"no barrier yet, a dispatch recorded", {}, {7, RenderBarrierStage::COMPUTE}, top | all_commands},
        {"last barrier in an earlier recording", {copy, RenderTextureLayout::UNKNOWN, 6}, {7, 0}, top | all_commands},
        {"last barrier to the copy, then a dispatch",
         {copy, RenderTextureLayout::UNKNOWN, 7},
         {7, RenderBarrierStage::COMPUTE},
         top | 0x5000u | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT},
        {"last barrier to the copy, then draws",
         {copy, RenderTextureLayout::UNKNOWN, 7},
         {7, RenderBarrierStage::GRAPHICS},
         top | 0x5000u | 0x78Eu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool texture : {false, true}) {
            // Adding a resource rewrites its state, so each run works on a copy; otherwise the
            // texture run would start from what the buffer run left behind. The two runs show that
            // both kinds of resource follow the same source rule.
            BarrierState state = c.state;
            BarrierBatch batch;
            batch.start(RenderBarrierStage::COPY, {false, false}, c.work);
            if (texture) {
                batch.addTexture(fakeImage(), {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}, RenderTextureLayout::COPY_SOURCE,
                                 state);
            } else {
                batch.addBuffer(fakeBuffer(), 4096, state);
            }
            EXPECT_EQ(batch.sourceStages(), c.source) << (texture ? "texture" : "buffer");
            // Whatever the state was before, it now belongs to this recording and to the copy
            // stages, which lets a following barrier in the same recording use a narrower source.
            EXPECT_EQ(state.recording, c.work.recording);
            EXPECT_EQ(state.stages, copy);
        }
    }
}

}  // namespace
}  // namespace command_conversions_test
}  // namespace render_interface_tests
