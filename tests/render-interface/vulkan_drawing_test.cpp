// Framebuffers, clears, a graphics pipeline's draw, copies and resolves on lavapipe, read back
// pixel by pixel.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gpu_work_fixture.h"
#include "test_shaders.h"
#include "vulkan_framebuffer.h"
#include "vulkan_pipeline.h"
#include "vulkan_texture.h"

namespace render_interface_tests {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderColor;
using vantle::RenderFormat;
using vantle::RenderTextureFlag;
using vantle::RenderTextureLayout;

class VulkanDrawing : public GpuWorkTest {
protected:
    std::unique_ptr<vantle::RenderFramebuffer> framebufferOf(const vantle::RenderTexture& colour) {
        const vantle::RenderTexture* attachments[] = {&colour};
        vantle::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        return renderDevice().createFramebuffer(desc);
    }

    // Clears the whole target to `background`, then each of `rects` to `foreground`.
    void clear(vantle::RenderTexture& target, const vantle::RenderFramebuffer& framebuffer, RenderColor background,
               RenderColor foreground, const std::vector<vantle::RenderRect>& rects) {
        run([&](vantle::RenderCommandList& list) {
            vantle::RenderTextureBarrier toWrite{&target, RenderTextureLayout::COLOR_WRITE};
            list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list.setFramebuffer(&framebuffer);
            list.clearColor(0, background, nullptr, 0);
            if (!rects.empty()) {
                list.clearColor(0, foreground, rects.data(), static_cast<uint32_t>(rects.size()));
            }
        });
    }
};

// Counts the pixels of a width-wide image that differ from what `expected` says for them.
template <typename Expected>
int mismatches(const std::vector<uint32_t>& pixels, uint32_t width, Expected expected) {
    int count = 0;
    for (size_t i = 0; i < pixels.size(); i++) {
        uint32_t x = static_cast<uint32_t>(i % width);
        uint32_t y = static_cast<uint32_t>(i / width);
        if (pixels[i] != expected(x, y)) {
            count++;
        }
    }
    return count;
}

TEST_F(VulkanDrawing, AClearWithoutRectanglesFillsTheTargetAndWithOneOnlyItsArea) {
    auto target = renderDevice().createTexture(rgbaTexture(64, 64, RenderTextureFlag::RENDER_TARGET));
    auto framebuffer = framebufferOf(*target);
    EXPECT_EQ(framebuffer->getWidth(), 64u);
    EXPECT_EQ(framebuffer->getHeight(), 64u);

    clear(*target, *framebuffer, {1, 0, 0, 1}, {}, {});
    std::vector<uint32_t> filled = readPixels(*target);
    EXPECT_EQ(mismatches(filled, 64, [](uint32_t, uint32_t) { return red; }), 0);

    clear(*target, *framebuffer, {0, 0, 1, 1}, {0, 1, 0, 1}, {{8, 8, 16, 16}});
    std::vector<uint32_t> boxed = readPixels(*target);
    auto inside = [](uint32_t x, uint32_t y) { return x >= 8 && x < 16 && y >= 8 && y < 16; };
    EXPECT_EQ(mismatches(boxed, 64, [&](uint32_t x, uint32_t y) { return inside(x, y) ? green : blue; }), 0);
}

TEST_F(VulkanDrawing, OneTriangleDrawnIntoA32By32TargetColoursItsCentre) {
    auto target = renderDevice().createTexture(rgbaTexture(32, 32, RenderTextureFlag::RENDER_TARGET));
    auto framebuffer = framebufferOf(*target);
    vantle::RenderPushConstantRange colourRange{0, 0, 0, 16, vantle::RenderShaderStageFlag::PIXEL};
    vantle::RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &colourRange;
    layoutDesc.pushConstantRangesCount = 1;
    auto layout = renderDevice().createPipelineLayout(layoutDesc);
    auto vertexShader = shader(test_shaders::triangle_vert);
    auto pixelShader = shader(test_shaders::triangle_frag);

    vantle::RenderInputSlot slot{0, 8, vantle::RenderInputSlotClassification::PER_VERTEX_DATA};
    vantle::RenderInputElement position{"POSITION", 0, 0, RenderFormat::R32G32_FLOAT, 0, 0};
    vantle::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.vertexShader = vertexShader.get();
    desc.pixelShader = pixelShader.get();
    desc.depthClipEnabled = true;
    desc.primitiveTopology = vantle::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = vantle::RenderCullMode::NONE;
    desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    desc.renderTargetBlend[0] = {false,
                                 vantle::RenderBlend::ONE,
                                 vantle::RenderBlend::ZERO,
                                 vantle::RenderBlendOperation::ADD,
                                 vantle::RenderBlend::ONE,
                                 vantle::RenderBlend::ZERO,
                                 vantle::RenderBlendOperation::ADD,
                                 0xF};
    desc.renderTargetCount = 1;
    desc.inputSlots = &slot;
    desc.inputSlotsCount = 1;
    desc.inputElements = &position;
    desc.inputElementsCount = 1;
    auto pipeline = renderDevice().createGraphicsPipeline(desc);
    ASSERT_NE(static_cast<vantle::VulkanPipeline&>(*pipeline).vk, VK_NULL_HANDLE);

    const float vertices[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    auto vertexBuffer = uploadBuffer(vertices, sizeof(vertices), vantle::RenderBufferFlag::VERTEX);
    const float colour[] = {0.0f, 1.0f, 0.0f, 1.0f};
    run([&](vantle::RenderCommandList& list) {
        vantle::RenderTextureBarrier toWrite{target.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearColor(0, {0, 0, 0, 1}, nullptr, 0);
        list.setPipeline(pipeline.get());
        list.setGraphicsPipelineLayout(layout.get());
        list.setGraphicsPushConstants(0, colour, 0, 0);
        vantle::RenderViewport viewport{0, 0, 32, 32, 0, 1};
        vantle::RenderRect scissor{0, 0, 32, 32};
        list.setViewports(&viewport, 1);
        list.setScissors(&scissor, 1);
        vantle::RenderVertexBufferView view{{vertexBuffer.get(), 0}, sizeof(vertices)};
        list.setVertexBuffers(0, &view, 1, &slot);
        list.drawInstanced(3, 1, 0, 0);
    });

    std::vector<uint32_t> pixels = readPixels(*target);
    EXPECT_EQ(pixels[16 * 32 + 16], green);
    EXPECT_EQ(pixels[0], black);
    EXPECT_EQ(pixels[31 * 32 + 31], black);
}

TEST_F(VulkanDrawing, UploadedPixelsSurviveWholeAndBoxedTextureCopies) {
    std::vector<uint32_t> pattern(16);
    for (uint32_t i = 0; i < 16; i++) {
        pattern[i] = 0xFF000000u | (i * 0x10101u);
    }
    auto upload = uploadBuffer(pattern.data(), pattern.size() * 4);
    auto first = renderDevice().createTexture(rgbaTexture(4, 4));
    auto second = renderDevice().createTexture(rgbaTexture(4, 4));
    auto corner = renderDevice().createTexture(rgbaTexture(2, 2));
    run([&](vantle::RenderCommandList& list) {
        recordUpload(list, *first, *upload, 4, 4);
        vantle::RenderTextureBarrier phase[] = {{first.get(), RenderTextureLayout::COPY_SOURCE},
                                                {second.get(), RenderTextureLayout::COPY_DEST},
                                                {corner.get(), RenderTextureLayout::COPY_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, phase, 3);
        list.copyTexture(second.get(), first.get());
        vantle::RenderTextureBarrier toSource{second.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        vantle::RenderTextureCopyLocation to;
        to.texture = corner.get();
        to.type = vantle::RenderTextureCopyType::SUBRESOURCE;
        vantle::RenderTextureCopyLocation from;
        from.texture = second.get();
        from.type = vantle::RenderTextureCopyType::SUBRESOURCE;
        vantle::RenderBox box{1, 1, 0, 3, 3, 1};
        list.copyTextureRegion(to, from, 0, 0, 0, &box);
    });
    EXPECT_EQ(readPixels(*second), pattern);
    EXPECT_EQ(readPixels(*corner), (std::vector<uint32_t>{pattern[5], pattern[6], pattern[9], pattern[10]}));
}

TEST_F(VulkanDrawing, AMultisampledTargetResolvesIntoASingleSampledOne) {
    uint32_t sampleCounts = renderDevice().getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM);
    if ((sampleCounts & 4u) == 0) {
        GTEST_SKIP() << "the driver has no 4-sample colour targets";
    }
    auto multisampled = renderDevice().createTexture(rgbaTexture(8, 8, RenderTextureFlag::RENDER_TARGET, 4));
    auto resolved = renderDevice().createTexture(rgbaTexture(8, 8));
    auto framebuffer = framebufferOf(*multisampled);
    run([&](vantle::RenderCommandList& list) {
        vantle::RenderTextureBarrier toWrite{multisampled.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearColor(0, {1, 0, 0, 1}, nullptr, 0);
        vantle::RenderTextureBarrier phase[] = {{multisampled.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, phase, 2);
        list.resolveTexture(resolved.get(), multisampled.get());
    });
    std::vector<uint32_t> pixels = readPixels(*resolved);
    EXPECT_EQ(mismatches(pixels, 8, [](uint32_t, uint32_t) { return red; }), 0);
}

TEST_F(VulkanDrawing, DepthOnlyFramebuffersTakeTheDepthSizeAndOwnAViewOfACombinedFormat) {
    vantle::RenderTextureDesc depthDesc = rgbaTexture(24, 12, RenderTextureFlag::DEPTH_TARGET);
    depthDesc.format = RenderFormat::D32_FLOAT_S8_UINT;
    auto depthStencil = renderDevice().createTexture(depthDesc);
    vantle::RenderFramebufferDesc desc;
    desc.depthAttachment = depthStencil.get();
    auto framebuffer = renderDevice().createFramebuffer(desc);
    auto& vulkanFramebuffer = static_cast<vantle::VulkanFramebuffer&>(*framebuffer);
    EXPECT_EQ(framebuffer->getWidth(), 24u);
    EXPECT_EQ(framebuffer->getHeight(), 12u);
    EXPECT_NE(vulkanFramebuffer.vk, VK_NULL_HANDLE);
    ASSERT_NE(vulkanFramebuffer.depthView, nullptr);
    EXPECT_TRUE(vulkanFramebuffer.colorAttachments.empty());
    EXPECT_TRUE(vulkanFramebuffer.contains(static_cast<vantle::VulkanTexture*>(depthStencil.get())));

    depthDesc.format = RenderFormat::D32_FLOAT;
    auto depth = renderDevice().createTexture(depthDesc);
    desc.depthAttachment = depth.get();
    auto plain = renderDevice().createFramebuffer(desc);
    EXPECT_EQ(static_cast<vantle::VulkanFramebuffer&>(*plain).depthView, nullptr);

    // Clearing both aspects of the combined target records and runs.
    run([&](vantle::RenderCommandList& list) {
        vantle::RenderTextureBarrier toWrite{depthStencil.get(), RenderTextureLayout::DEPTH_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearDepth(true, true, 1.0f, 0, nullptr, 0);
    });
}

// Lists recorded on four threads at once share nothing but the backend's per-thread scratch
// arrays; framebuffers and pipelines are made on the same threads meanwhile. Queues are made on
// this thread, as the interface asks.
TEST_F(VulkanDrawing, FourThreadsRecordTheirOwnListsAtOnce) {
    constexpr int thread_count = 4;
    constexpr int rounds = 8;
    std::vector<std::unique_ptr<vantle::RenderCommandQueue>> queues;
    for (int t = 0; t < thread_count; t++) {
        queues.push_back(renderDevice().createCommandQueue(vantle::RenderCommandListType::DIRECT));
    }
    std::atomic<int> wrongPixels{0};
    std::atomic<int> missingPipelines{0};
    auto work = [&](int t) {
        auto target = renderDevice().createTexture(rgbaTexture(16, 16, RenderTextureFlag::RENDER_TARGET));
        auto framebuffer = framebufferOf(*target);
        auto readback = readbackBuffer(16 * 16 * 4);
        auto list = queues[t]->createCommandList();
        auto fence = renderDevice().createCommandFence();
        for (int round = 0; round < rounds; round++) {
            const uint32_t value = static_cast<uint32_t>(t * 50 + round);
            const RenderColor background{value / 255.0f, 0, 0, 1};
            const RenderColor foreground{0, value / 255.0f, 0, 1};
            const vantle::RenderRect rect{4, 4, 8, 8};
            list->begin();
            vantle::RenderTextureBarrier toWrite{target.get(), RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(framebuffer.get());
            list->clearColor(0, background, nullptr, 0);
            list->clearColor(0, foreground, &rect, 1);
            recordReadback(*list, *target, *readback);
            list->end();
            vantle::RenderCommandList* lists[] = {list.get()};
            queues[t]->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());

            vantle::RenderPushConstantRange pushRange{0, 0, 0, 16, vantle::RenderShaderStageFlag::COMPUTE};
            const vantle::RenderDescriptorRange output{vantle::RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER,
                                                       1, 0, nullptr};
            const vantle::RenderDescriptorSetDesc outputSet{&output, 1, false, 0};
            vantle::RenderPipelineLayoutDesc layoutDesc;
            layoutDesc.pushConstantRanges = &pushRange;
            layoutDesc.pushConstantRangesCount = 1;
            layoutDesc.descriptorSetDescs = &outputSet;
            layoutDesc.descriptorSetDescsCount = 1;
            auto layout = renderDevice().createPipelineLayout(layoutDesc);
            auto multiply = shader(test_shaders::multiply_comp);
            const vantle::RenderSpecConstant addend{0, value};
            vantle::RenderComputePipelineDesc pipelineDesc;
            pipelineDesc.pipelineLayout = layout.get();
            pipelineDesc.computeShader = multiply.get();
            pipelineDesc.specConstants = &addend;
            pipelineDesc.specConstantsCount = 1;
            auto pipeline = renderDevice().createComputePipeline(pipelineDesc);
            missingPipelines += static_cast<vantle::VulkanPipeline&>(*pipeline).vk == VK_NULL_HANDLE;

            queues[t]->waitForCommandFence(fence.get());
            std::vector<uint32_t> pixels = contents<uint32_t>(*readback, 16 * 16);
            wrongPixels += mismatches(pixels, 16, [&](uint32_t x, uint32_t y) {
                bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
                return inside ? (0xFF000000u | value << 8) : (0xFF000000u | value);
            });
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; t++) {
        threads.emplace_back(work, t);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongPixels.load(), 0);
    EXPECT_EQ(missingPipelines.load(), 0);
}

}  // namespace
}  // namespace render_interface_tests
