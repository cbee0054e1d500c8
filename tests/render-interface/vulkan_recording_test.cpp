// What the Vulkan command lists and descriptor sets hand the driver, checked on the stand-in
// driver, which keeps every recorded command, barrier and descriptor write.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_driver_fixture.h"
#include "vulkan_buffer.h"
#include "vulkan_descriptor_set.h"
#include "vulkan_device.h"
#include "vulkan_texture.h"

namespace render_interface_tests {
namespace vulkan_recording_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vantle::RenderBarrierStage;
using vantle::RenderDescriptorRange;
using vantle::RenderDescriptorRangeType;
using vantle::RenderFormat;
using vantle::RenderTextureFlag;
using vantle::RenderTextureLayout;
using Commands = std::vector<std::string>;

// Every expected source mask in the barrier tests includes top and every expected destination mask
// includes bottom, so neither side is ever an empty mask, which plain Vulkan 1.0 barriers do not
// accept.
constexpr VkPipelineStageFlags top = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
constexpr VkPipelineStageFlags bottom = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
// The mask leaves out the geometry stage bit 0x40 and also the compute stage, so tests that expect
// compute work add VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT themselves.
constexpr VkPipelineStageFlags graphics = 0x78E;  // the stand-in device has no geometry shaders

vantle::RenderTextureDesc texture2D(uint32_t width, uint32_t height, RenderFormat format, uint32_t flags) {
    vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(width, height, format, flags);
    return desc;
}

class OnTheStandInDriver : public FakeDriverTest {
protected:
    void SetUp() override {
        FakeDriverTest::SetUp();
        installDevices({device("Recorder", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU)});
        renderInterface_ = createInterface();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use renderDevice()
        // without checking it.
        ASSERT_NE(renderInterface_, nullptr);
        device_ = renderInterface_->createDevice("");
        ASSERT_NE(device_, nullptr);
    }

    // The device goes before the interface that made it. Derived fixtures release everything they
    // created from the device first and call this last.
    void TearDown() override {
        device_.reset();
        renderInterface_.reset();
    }

    vantle::RenderDevice& renderDevice() {
        return *device_;
    }

    // The flags are STORAGE whatever a test goes on to bind the buffer as, be it index, vertex or
    // constant data, because these tests look at what is recorded and not at usage flags.
    std::unique_ptr<vantle::RenderBuffer> buffer(uint64_t size) {
        return device_->createBuffer({size, vantle::RenderHeapType::DEFAULT, vantle::RenderBufferFlag::STORAGE, false});
    }

private:
    // Declared before device_, so that implicit destruction, which runs in reverse order, also
    // releases the device first.
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
};

// A command list being recorded, with a 64 x 32 colour target framebuffer at hand.
class CommandRecording : public OnTheStandInDriver {
protected:
    // Builds upwards from the base fixture's device: queue, list, target, framebuffer. The list is
    // left open, so tests record straight away and call end() only when they submit it or check
    // what closing it records.
    void SetUp() override {
        OnTheStandInDriver::SetUp();
        queue_ = renderDevice().createCommandQueue(vantle::RenderCommandListType::DIRECT);
        list_ = queue_->createCommandList();
        target_ = renderDevice().createTexture(
            texture2D(64, 32, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlag::RENDER_TARGET));
        // The description holds just a pointer to this array, so the array has to stay alive until
        // createFramebuffer has returned.
        const vantle::RenderTexture* attachments[] = {target_.get()};
        vantle::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        framebuffer_ = renderDevice().createFramebuffer(desc);
        list_->begin();
    }

    // Releases in reverse order of creation: the framebuffer before the texture it refers to, the
    // list before its queue, and the device last, since all four came from it.
    void TearDown() override {
        framebuffer_.reset();
        target_.reset();
        list_.reset();
        queue_.reset();
        OnTheStandInDriver::TearDown();
    }

    vantle::RenderCommandList& list() {
        return *list_;
    }
    vantle::RenderCommandQueue& queue() {
        return *queue_;
    }
    vantle::RenderTexture& target() {
        return *target_;
    }
    const vantle::RenderFramebuffer* framebuffer() {
        return framebuffer_.get();
    }

private:
    std::unique_ptr<vantle::RenderCommandQueue> queue_;
    std::unique_ptr<vantle::RenderCommandList> list_;
    std::unique_ptr<vantle::RenderTexture> target_;
    std::unique_ptr<vantle::RenderFramebuffer> framebuffer_;
};

// Follows one list through two render passes. The clear opens the first and the draw joins it,
// because a barriers call with two counts of 0 neither records a command nor closes the pass.
TEST_F(CommandRecording, RenderPassesBeginAtTheFirstDrawOrClearAndBarriersWithoutResourcesLeaveThemOpen) {
    list().setFramebuffer(framebuffer());
    EXPECT_EQ(driver().commands, Commands{});  // setting a framebuffer records nothing
    list().clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    list().barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0);
    list().drawInstanced(3, 1, 0, 0);
    EXPECT_EQ(driver().commands, (Commands{"BeginRenderPass", "ClearAttachments", "Draw"}));

    // A barrier that does name a resource closes the open pass before it is recorded. The draw
    // after it opens a new pass without another setFramebuffer call, so the list still remembers
    // its framebuffer.
    vantle::RenderTextureBarrier toRead{&target(), RenderTextureLayout::SHADER_READ};
    list().barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    list().drawInstanced(3, 1, 0, 0);
    // Ending the list closes the pass that the second draw left open, which gives the last
    // EndRenderPass.
    list().end();
    // The log is never cleared within a test, so the expectation repeats the first three commands.
    EXPECT_EQ(driver().commands, (Commands{"BeginRenderPass", "ClearAttachments", "Draw", "EndRenderPass",
                                           "PipelineBarrier", "BeginRenderPass", "Draw", "EndRenderPass"}));
}

// Vulkan allows no buffer copy inside a render pass, so copyBuffer has to close the pass opened by
// the draw. The clear then opens a second pass, and that one is closed by changing the
// framebuffer.
TEST_F(CommandRecording, ANewFramebufferAndCopiesEndTheOpenRenderPass) {
    auto source = buffer(256);
    auto destination = buffer(256);
    list().setFramebuffer(framebuffer());
    list().drawInstanced(3, 1, 0, 0);
    // The destination comes first here, the reverse of the order vkCmdCopyBuffer takes.
    list().copyBuffer(destination.get(), source.get());
    list().clearColor(0, {}, nullptr, 0);
    list().setFramebuffer(nullptr);
    list().setFramebuffer(framebuffer());
    // The list has not been ended, so the last EndRenderPass can only come from the framebuffer
    // changes. Setting the framebuffer again opens no pass, since nothing is drawn or cleared
    // after it.
    EXPECT_EQ(driver().commands, (Commands{"BeginRenderPass", "Draw", "EndRenderPass", "CopyBuffer", "BeginRenderPass",
                                           "ClearAttachments", "EndRenderPass"}));
}

// With no earlier use on record, the barrier has to wait for all commands, and the old layout
// UNDEFINED allows the driver to drop whatever the image held. The second half shows which part of
// this state belongs to the texture and which to the list.
TEST_F(CommandRecording, TheFirstBarrierOfANewTextureToShaderReadStartsFromUndefinedAfterEveryCommand) {
    vantle::RenderTextureBarrier toRead{&target(), RenderTextureLayout::SHADER_READ};
    list().barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);

    ASSERT_EQ(driver().barriers.size(), 1u);
    // The reference is read only until the next barrier is recorded, because a growing container
    // may move its elements. The checks on the second barrier index driver().barriers afresh.
    const fake_vulkan::PipelineBarrier& recorded = driver().barriers[0];
    EXPECT_EQ(recorded.sourceStages, top | VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    EXPECT_EQ(recorded.destinationStages, graphics | bottom);
    ASSERT_EQ(recorded.images.size(), 1u);
    EXPECT_EQ(recorded.images[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(recorded.images[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(recorded.images[0].image, static_cast<vantle::VulkanTexture&>(target()).vk);
    EXPECT_EQ(recorded.images[0].subresourceRange.aspectMask, VkImageAspectFlags{VK_IMAGE_ASPECT_COLOR_BIT});
    // The layout is kept on the texture itself, which is how another list finds the old layout for
    // its own barrier.
    EXPECT_EQ(static_cast<vantle::VulkanTexture&>(target()).barrierState.layout, RenderTextureLayout::SHADER_READ);

    // The texture's layout carries over to another list; what used it since is not known there.
    auto queue = renderDevice().createCommandQueue(vantle::RenderCommandListType::COMPUTE);
    auto other = queue->createCommandList();
    other->begin();
    // The first list was neither ended nor submitted, so the tracked layout moves on when a
    // barrier is recorded, not when it executes. Lists that share a texture therefore need to be
    // submitted in the order in which they were recorded.
    vantle::RenderTextureBarrier toGeneral{&target(), RenderTextureLayout::GENERAL};
    other->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toGeneral, 1);
    ASSERT_EQ(driver().barriers.size(), 2u);
    EXPECT_EQ(driver().barriers[1].images[0].oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(driver().barriers[1].sourceStages, top | VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    EXPECT_EQ(driver().barriers[1].destinationStages, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | bottom);
}

// A barrier's source is the earlier barrier's stages and the work recorded since the list began:
// a dispatch writes storage buffers through descriptor sets, which name no buffer to the tracker.
TEST_F(CommandRecording, BarriersOnABufferTakeTheirSourceFromTheEarlierBarrierAndTheWorkRecorded) {
    // The source stages are traced over three barriers: a new buffer waits for all commands, the
    // second barrier waits for the stages of the first, and the third waits for the stages of the
    // second plus the dispatch.
    auto storage = buffer(1000);
    vantle::RenderBufferBarrier barrier{storage.get(), vantle::RenderBufferAccess::WRITE};
    list().barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    // The same access is asked for again, yet the barrier is still recorded: three calls give
    // three entries, and none is dropped as a repeat.
    list().barriers(RenderBarrierStage::GRAPHICS, &barrier, 1, nullptr, 0);
    // The dispatch names no buffer, so the compute stage can reach the next barrier's source only
    // through the list's record of its own work.
    list().dispatch(1, 1, 1);
    list().barriers(RenderBarrierStage::COPY, &barrier, 1, nullptr, 0);
    ASSERT_EQ(driver().barriers.size(), 3u);
    EXPECT_EQ(driver().barriers[0].sourceStages, top | VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    // The graphics stages come from the second barrier and the compute stage from the dispatch.
    // The transfer stage of the first barrier is gone, because the second barrier already waited
    // for it.
    EXPECT_EQ(driver().barriers[2].sourceStages, top | graphics | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    // The COPY stage of the first barrier stands for both transfer and host access, so both bits
    // turn up as the source of the second.
    EXPECT_EQ(driver().barriers[1].sourceStages, top | VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT);
    EXPECT_EQ(driver().barriers[1].destinationStages, graphics | bottom);
    ASSERT_EQ(driver().barriers[1].buffers.size(), 1u);
    EXPECT_EQ(driver().barriers[1].buffers[0].buffer, static_cast<vantle::VulkanBuffer&>(*storage).vk);
    // The barrier covers the 1000 bytes that were asked for, not a rounded-up allocation size.
    EXPECT_EQ(driver().barriers[1].buffers[0].size, 1000u);
}

// A submission hands the driver an array only where its count is above 0, also after earlier
// submissions that had semaphores (the arrays are reused from one submission to the next).
TEST_F(CommandRecording, SubmissionsGiveArraysOnlyWithTheirCounts) {
    // A command buffer has to leave the recording state before it can be submitted.
    list().end();
    auto first = renderDevice().createCommandSemaphore();
    auto second = renderDevice().createCommandSemaphore();
    vantle::RenderCommandList* lists[] = {&list()};
    vantle::RenderCommandSemaphore* waits[] = {first.get()};
    vantle::RenderCommandSemaphore* signals[] = {second.get()};
    queue().executeCommandLists(lists, 1, waits, 1, signals, 1, nullptr);
    // This submission has no semaphores but follows one that had both kinds, so array pointers
    // left over from the first would show up here.
    queue().executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, nullptr);
    // A submission without any list still reaches the driver, since its signal semaphore has to be
    // signalled.
    queue().executeCommandLists(nullptr, 0, nullptr, 0, signals, 1, nullptr);

    struct Expected {
        uint32_t waits, lists, signals;
    };
    // One row for each executeCommandLists call above, in order. The row {0, 1, 0}, for example,
    // wants one command buffer and no pointer at all for the waits and the signals.
    const Expected expected[] = {{1, 1, 1}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_EQ(driver().submissions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(i);
        const fake_vulkan::Submission& submission = driver().submissions[i];
        EXPECT_EQ(submission.waitCount, expected[i].waits);
        EXPECT_EQ(submission.waitArrayGiven, expected[i].waits > 0);
        EXPECT_EQ(submission.commandBufferCount, expected[i].lists);
        EXPECT_EQ(submission.commandBufferArrayGiven, expected[i].lists > 0);
        EXPECT_EQ(submission.signalCount, expected[i].signals);
        EXPECT_EQ(submission.signalArrayGiven, expected[i].signals > 0);
    }
}

// Vulkan wants a layout change of a combined depth and stencil image to name both aspects, unless
// separate depth and stencil layouts are enabled. A mask holding depth alone would be invalid
// here.
TEST_F(CommandRecording, ACombinedDepthStencilTextureIsTransitionedWithBothAspects) {
    auto depth = renderDevice().createTexture(
        texture2D(16, 16, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET));
    vantle::RenderTextureBarrier toWrite{depth.get(), RenderTextureLayout::DEPTH_WRITE};
    list().barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    ASSERT_EQ(driver().barriers.size(), 1u);
    EXPECT_EQ(driver().barriers[0].images[0].subresourceRange.aspectMask,
              VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT});
    EXPECT_EQ(driver().barriers[0].images[0].newLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
}

TEST_F(CommandRecording, ViewportsAndScissorsWithACountOfZeroAndNoArrayRecordNothing) {
    list().setViewports(nullptr, 0);
    list().setScissors(nullptr, 0);
    EXPECT_EQ(driver().commands, Commands{});

    vantle::RenderViewport viewports[2] = {{1, 2, 30, 40, 0, 1}, {5, 6, 7, 8, 0, 1}};
    // A rectangle holds its edges, not a position and a size: {4, 4, 8, 8} becomes offset 4 and
    // extent 8 - 4 = 4, which the last two checks confirm.
    vantle::RenderRect rects[2] = {{0, 0, 10, 20}, {4, 4, 8, 8}};
    list().setViewports(viewports, 0);  // a count of 0 with an array sets the first element
    // Both rectangles go to the driver in a single call, so scissors gains one entry with two
    // elements.
    list().setScissors(rects, 2);
    ASSERT_EQ(driver().viewports.size(), 1u);
    ASSERT_EQ(driver().viewports[0].size(), 1u);
    EXPECT_EQ(driver().viewports[0][0].width, 30.0f);
    ASSERT_EQ(driver().scissors.size(), 1u);
    ASSERT_EQ(driver().scissors[0].size(), 2u);
    EXPECT_EQ(driver().scissors[0][1].offset.x, 4);
    EXPECT_EQ(driver().scissors[0][1].extent.width, 4u);
}

// Vulkan has no clear of attachments without rectangles, so a call without them has to be given
// one spanning the framebuffer's 64 x 32 pixels and its single layer.
TEST_F(CommandRecording, AClearWithoutRectanglesCoversTheFramebuffer) {
    list().setFramebuffer(framebuffer());
    list().clearColor(0, {}, nullptr, 0);
    // The edges 8 and 16 give an offset of 8 and an extent of 16 - 8 = 8.
    vantle::RenderRect rect{8, 8, 16, 16};
    list().clearColor(0, {}, &rect, 1);
    ASSERT_EQ(driver().clearRects.size(), 2u);
    ASSERT_EQ(driver().clearRects[0].size(), 1u);
    EXPECT_EQ(driver().clearRects[0][0].rect.extent.width, 64u);
    EXPECT_EQ(driver().clearRects[0][0].rect.extent.height, 32u);
    EXPECT_EQ(driver().clearRects[0][0].layerCount, 1u);
    EXPECT_EQ(driver().clearRects[1][0].rect.offset.x, 8);
    EXPECT_EQ(driver().clearRects[1][0].rect.extent.width, 8u);
}

TEST_F(CommandRecording, ACopyIntoABufferIsRefusedWithOneLine) {
    // 64 x 32 pixels of 4 bytes are 8192 bytes, enough for the whole target, so the refusal is
    // about the direction of the copy and not about room in the buffer.
    auto readback = buffer(64 * 32 * 4);
    vantle::RenderTextureCopyLocation destination;
    destination.buffer = readback.get();
    destination.type = vantle::RenderTextureCopyType::PLACED_FOOTPRINT;
    destination.placedFootprint = {RenderFormat::R8G8B8A8_UNORM, 64, 32, 1, 64, 0};
    vantle::RenderTextureCopyLocation source;
    source.texture = &target();
    source.type = vantle::RenderTextureCopyType::SUBRESOURCE;
    // gtest holds one stderr capture at a time, so each CaptureStderr needs its GetCapturedStderr
    // before the next one starts.
    CaptureStderr();
    list().copyTextureRegion(destination, source, 0, 0, 0, nullptr);
    EXPECT_EQ(GetCapturedStderr(),
              "[vantle] copies from a texture into a buffer are not supported by the Vulkan backend\n");
    // The refusal comes before any recording, so no barrier or other command is left behind in the
    // list.
    EXPECT_EQ(driver().commands, Commands{});
}

// Of the five binding calls just two reach the driver. A null index view and vertex calls with a
// count of 0 record nothing, and binding buffers does not open a render pass; the draw does that.
TEST_F(CommandRecording, IndexAndVertexBuffers) {
    auto indices = buffer(64);
    auto vertices = buffer(256);
    list().setIndexBuffer(nullptr);
    // The view starts 16 bytes into the buffer and spans 48, ending exactly at its 64 bytes. The
    // vertex view below does the same with 32 + 224 = 256.
    vantle::RenderIndexBufferView indexView{{indices.get(), 16}, 48, RenderFormat::R16_UINT};
    list().setIndexBuffer(&indexView);
    list().setVertexBuffers(0, nullptr, 0, nullptr);
    vantle::RenderVertexBufferView views[2] = {{{vertices.get(), 32}, 224}, {{nullptr, 0}, 0}};
    // A count of 0 binds nothing even when an array is given, unlike setViewports, which then
    // takes the first element.
    list().setVertexBuffers(1, views, 0, nullptr);
    list().setVertexBuffers(1, views, 2, nullptr);
    list().setFramebuffer(framebuffer());
    list().drawIndexedInstanced(3, 1, 0, 0, 0);
    EXPECT_EQ(driver().commands, (Commands{"BindIndexBuffer", "BindVertexBuffers", "BeginRenderPass", "DrawIndexed"}));
    ASSERT_EQ(driver().indexBuffers.size(), 1u);
    EXPECT_EQ(driver().indexBuffers[0].buffer, static_cast<vantle::VulkanBuffer&>(*indices).vk);
    EXPECT_EQ(driver().indexBuffers[0].offset, 16u);
    EXPECT_EQ(driver().indexBuffers[0].type, VK_INDEX_TYPE_UINT16);
    ASSERT_EQ(driver().vertexBuffers.size(), 1u);
    const fake_vulkan::VertexBufferBinding& binding = driver().vertexBuffers[0];
    EXPECT_EQ(binding.firstBinding, 1u);
    // Both views are bound in one call from slot 1 on, so slot 1 gets offset 32 and slot 2, whose
    // view has no buffer, gets offset 0.
    EXPECT_EQ(binding.offsets, (std::vector<VkDeviceSize>{32, 0}));
    EXPECT_EQ(binding.buffers[0], static_cast<vantle::VulkanBuffer&>(*vertices).vk);
    // Without null descriptors a view without a buffer binds the device's placeholder.
    auto& vulkanDevice = static_cast<vantle::VulkanDevice&>(renderDevice());
    ASSERT_NE(vulkanDevice.placeholderBuffer, nullptr);
    EXPECT_EQ(binding.buffers[1], vulkanDevice.placeholderBuffer->vk);
}

using NullDescriptors = FakeDriverTest;

// This runs on the plain driver fixture because the device has to be given its extension and
// feature before it is installed. It is the counterpart of the placeholder check above: with null
// descriptors no placeholder is made and the null handle itself is bound.
TEST_F(NullDescriptors, AVertexViewWithoutABufferBindsNoBuffer) {
    fake_vulkan::Device robust = device("Robust", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU);
    robust.extensions.push_back("VK_EXT_robustness2");
    robust.features.nullDescriptor = true;
    installDevices({robust});
    auto renderInterface = createInterface();
    auto robustDevice = renderInterface->createDevice("");
    ASSERT_NE(robustDevice, nullptr);
    EXPECT_EQ(static_cast<vantle::VulkanDevice&>(*robustDevice).placeholderBuffer, nullptr);
    auto queue = robustDevice->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    list->begin();
    vantle::RenderVertexBufferView empty{{nullptr, 0}, 0};
    list->setVertexBuffers(0, &empty, 1, nullptr);
    ASSERT_EQ(driver().vertexBuffers.size(), 1u);
    EXPECT_EQ(driver().vertexBuffers[0].buffers, (std::vector<VkBuffer>{VK_NULL_HANDLE}));
    // Released from child to parent: the list, its queue, then the device. The interface goes
    // last, at the end of the scope.
    list.reset();
    queue.reset();
    robustDevice.reset();
}

// ---- Descriptor sets ----

using DescriptorSets = OnTheStandInDriver;

// The last range has no fixed size, so its count is given with the set: 8192 is the upper bound in
// the layout and also the count used when the set is allocated. Vulkan permits a variable count
// only on the highest binding.
TEST_F(DescriptorSets, ABoundlessTextureRangeIsPartiallyBoundWithItsVariableCount) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 8192, 1, nullptr},
    };
    auto set = renderDevice().createDescriptorSet({ranges, 2, true, 8192});
    ASSERT_EQ(driver().descriptorSetLayouts.size(), 1u);
    const fake_vulkan::DescriptorSetLayoutCreation& layout = driver().descriptorSetLayouts[0];
    EXPECT_EQ(layout.flags,
              VkDescriptorSetLayoutCreateFlags{VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT});
    // The value 13 is 1 + 4 + 8: update after bind, partially bound and variable descriptor count.
    // The ordinary buffer binding before it keeps 0.
    EXPECT_EQ(layout.bindingFlags, (std::vector<VkDescriptorBindingFlags>{0, 13}));
    EXPECT_EQ(layout.bindings[1].descriptorCount, 8192u);
    ASSERT_EQ(driver().descriptorPools.size(), 1u);
    const fake_vulkan::DescriptorPoolCreation& pool = driver().descriptorPools[0];
    // A layout made for update after bind can be allocated only from a pool created with the
    // matching flag, so the two flags have to change together.
    EXPECT_EQ(pool.flags, VkDescriptorPoolCreateFlags{VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT});
    EXPECT_EQ(pool.maxSets, 1u);
    ASSERT_EQ(pool.sizes.size(), 2u);
    // The pool sizes do not follow the order of the ranges: the image type stands first although
    // the buffer range is declared first.
    EXPECT_EQ(pool.sizes[0].type, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    EXPECT_EQ(pool.sizes[0].descriptorCount, 8192u);
    EXPECT_EQ(driver().variableDescriptorCounts, (std::vector<std::vector<uint32_t>>{{8192}}));

    auto texture = renderDevice().createTexture(texture2D(1, 1, RenderFormat::R8G8B8A8_UNORM, 0));
    // Descriptor indices count through all ranges in turn. The buffer range takes index 0, so
    // index 5001 is element 5001 - 1 = 5000 of binding 1.
    set->setTexture(1 + 5000, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    ASSERT_EQ(driver().descriptorWrites.size(), 1u);
    EXPECT_EQ(driver().descriptorWrites[0].binding, 1u);
    EXPECT_EQ(driver().descriptorWrites[0].arrayElement, 5000u);
    EXPECT_EQ(driver().descriptorWrites[0].type, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
}

// The ranges hold 1 + 3 + 2 = 6 descriptors, so valid indices run from 0 to 5 and 6 is the first
// one refused.
TEST_F(DescriptorSets, AnIndexPastTheSetIsRefusedWithAMessageAndWritesNothing) {
    const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
        {RenderDescriptorRangeType::TEXTURE, 3, 1, nullptr},
        {RenderDescriptorRangeType::SAMPLER, 2, 2, nullptr},
    };
    auto set = renderDevice().createDescriptorSet({ranges, 3, false, 0});
    auto constants = buffer(256);
    auto texture = renderDevice().createTexture(texture2D(1, 1, RenderFormat::R8G8B8A8_UNORM, 0));
    auto sampler = renderDevice().createSampler({});

    // The capture starts after the resources exist, which keeps anything printed while creating
    // them, such as the line for an all-zero sampler description, out of the compared text.
    CaptureStderr();
    set->setBuffer(6, constants.get(), 0, nullptr, nullptr);
    set->setTexture(7, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    // The largest 32-bit index is refused like the others, so the range check must not wrap
    // around.
    set->setSampler(0xFFFFFFFF, sampler.get());
    // The index is checked before the resource: a null acceleration structure still gives the
    // message, whereas a null resource at a valid index is passed over.
    set->setAccelerationStructure(6, nullptr);
    std::string errors = GetCapturedStderr();

    EXPECT_TRUE(driver().descriptorWrites.empty());
    EXPECT_EQ(errors,
              "[vantle] descriptor index 6 is past the 6 descriptors of the set; nothing was written\n"
              "[vantle] descriptor index 7 is past the 6 descriptors of the set; nothing was written\n"
              "[vantle] descriptor index 4294967295 is past the 6 descriptors of the set; nothing was written\n"
              "[vantle] descriptor index 6 is past the 6 descriptors of the set; nothing was written\n");

    // Index 5 lies behind 1 + 3 descriptors of the earlier ranges, which leaves element 1 of
    // binding 2.
    set->setSampler(5, sampler.get());  // the last one is still written
    ASSERT_EQ(driver().descriptorWrites.size(), 1u);
    EXPECT_EQ(driver().descriptorWrites[0].binding, 2u);
    EXPECT_EQ(driver().descriptorWrites[0].arrayElement, 1u);
}

// The range sits at binding 3 but its indices still start at 0, so index 1 is element 1 of binding
// 3. Without a boundless range there are no binding flags, no pool flags and no variable count.
TEST_F(DescriptorSets, ANullResourceWritesNothingAndBufferRangesFollowTheViews) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::STRUCTURED_BUFFER, 2, 3, nullptr}};
    auto set = renderDevice().createDescriptorSet({ranges, 1, false, 0});
    EXPECT_TRUE(driver().descriptorSetLayouts[0].bindingFlags.empty());
    EXPECT_EQ(driver().descriptorPools[0].flags, 0u);
    EXPECT_EQ(driver().variableDescriptorCounts, (std::vector<std::vector<uint32_t>>{{}}));

    auto storage = buffer(1024);
    vantle::RenderBufferStructuredView structured{16, 4};
    // The view starts 16 x 4 = 64 bytes into the buffer, and with a size of 0 the range runs to
    // the end: 1024 - 64 = 960 bytes.
    set->setBuffer(1, storage.get(), 0, &structured, nullptr);
    // None of these three calls adds a write, so the one write checked below belongs to the view
    // above.
    set->setBuffer(1, nullptr, 0, nullptr, nullptr);
    set->setTexture(0, nullptr, RenderTextureLayout::SHADER_READ, nullptr);
    set->setSampler(0, nullptr);
    ASSERT_EQ(driver().descriptorWrites.size(), 1u);
    const fake_vulkan::DescriptorWrite& write = driver().descriptorWrites[0];
    EXPECT_EQ(write.binding, 3u);
    EXPECT_EQ(write.arrayElement, 1u);
    EXPECT_EQ(write.type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    EXPECT_EQ(write.buffer.buffer, static_cast<vantle::VulkanBuffer&>(*storage).vk);
    EXPECT_EQ(write.buffer.offset, 64u);
    EXPECT_EQ(write.buffer.range, 1024u - 64u);
}

TEST_F(DescriptorSets, APoolForTheInspectorHoldsOneSetOfTheGivenSizes) {
    auto& vulkanDevice = static_cast<vantle::VulkanDevice&>(renderDevice());
    // The call returns a bare Vulkan handle which the caller owns, hence the explicit destroy at
    // the end. Passing false leaves out the update-after-bind flag.
    VkDescriptorPool pool = vantle::createDescriptorPool(vulkanDevice, {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4}}, false);
    ASSERT_NE(pool, VK_NULL_HANDLE);
    ASSERT_EQ(driver().descriptorPools.size(), 1u);
    EXPECT_EQ(driver().descriptorPools[0].flags, 0u);
    EXPECT_EQ(driver().descriptorPools[0].maxSets, 1u);
    ASSERT_EQ(driver().descriptorPools[0].sizes.size(), 1u);
    EXPECT_EQ(driver().descriptorPools[0].sizes[0].descriptorCount, 4u);
    vulkanDevice.functions().vkDestroyDescriptorPool(vulkanDevice.device, pool, nullptr);
}

TEST_F(DescriptorSets, DestroyingSetsAndFramebuffersReleasesEveryObject) {
    // A baseline instead of 0, because objects the fixture made may already be counted.
    int before = driver().liveObjects;
    {
        const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 4, 0, nullptr}};
        auto set = renderDevice().createDescriptorSet({ranges, 1, false, 0});
        auto depth = renderDevice().createTexture(
            texture2D(8, 4, RenderFormat::D32_FLOAT_S8_UINT, RenderTextureFlag::DEPTH_TARGET));
        vantle::RenderFramebufferDesc desc;
        desc.depthAttachment = depth.get();
        auto framebuffer = renderDevice().createFramebuffer(desc);
        // With no colour attachment the framebuffer takes its size from the depth texture.
        EXPECT_EQ(framebuffer->getWidth(), 8u);
        EXPECT_EQ(framebuffer->getHeight(), 4u);
        // Shows that the counter did rise, without which the equality after the scope would prove
        // nothing.
        EXPECT_GT(driver().liveObjects, before);
    }
    EXPECT_EQ(driver().liveObjects, before);
    EXPECT_EQ(driver().liveImages, 0);
}

}  // namespace
}  // namespace vulkan_recording_test
}  // namespace render_interface_tests
