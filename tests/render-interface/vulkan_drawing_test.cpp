// Framebuffers, a graphics pipeline's draw and recording from several threads on lavapipe, read
// back pixel by pixel. Clears, copies and resolves run on both backends (backend_drawing_test).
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
namespace vulkan_drawing_test {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderColor;
using vantle::RenderFormat;
using vantle::RenderTextureFlag;
using vantle::RenderTextureLayout;

// These tests draw, clear and build framebuffers and pipelines through the render interface, then
// compare what comes back with values worked out by hand. The shared helper makes a framebuffer
// with one colour attachment. The rendering tests move a target to a writable layout before its
// framebuffer is bound and cleared, and pixels are read only after the commands have run. Where
// the interface cannot show a result, a test casts to the Vulkan class and inspects its handles.
// The threaded test gives each worker its own target, list and fence, and gathers failures in two
// atomic counters checked after the joins.
class VulkanDrawing : public GpuWorkTest {
protected:
    std::unique_ptr<vantle::RenderFramebuffer> framebufferOf(const vantle::RenderTexture& colour) {
        // The array and the descriptor live on this stack frame, so the pointers in them are valid
        // only until createFramebuffer returns.
        const vantle::RenderTexture* attachments[] = {&colour};
        vantle::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        return renderDevice().createFramebuffer(desc);
    }
};

TEST_F(VulkanDrawing, OneTriangleDrawnIntoA32By32TargetColoursItsCentre) {
    auto target = renderDevice().createTexture(rgbaTexture(32, 32, RenderTextureFlag::RENDER_TARGET));
    auto framebuffer = framebufferOf(*target);
    // The last number is the size in bytes: 16 covers the four floats of the colour pushed before
    // the draw.
    vantle::RenderPushConstantRange colourRange{0, 0, 0, 16, vantle::RenderShaderStageFlag::PIXEL};
    vantle::RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &colourRange;
    layoutDesc.pushConstantRangesCount = 1;
    auto layout = renderDevice().createPipelineLayout(layoutDesc);
    auto vertexShader = shader(test_shaders::triangle_vert);
    auto pixelShader = shader(test_shaders::triangle_frag);

    // The stride of 8 bytes is one vertex of two floats, matching R32G32_FLOAT below. A change to
    // either has to be made to both and to the vertex array.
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
    // Blending is off, so the shader's colour replaces the clear colour, and the mask 0xF lets all
    // four channels be written.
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
    // An assertion rather than an expectation, because the draw below cannot go on without a
    // native pipeline.
    ASSERT_NE(static_cast<vantle::VulkanPipeline&>(*pipeline).vk, VK_NULL_HANDLE);

    // With a 32 by 32 viewport, x and y of -0.5 and 0.5 map to 8 and 24, so the triangle covers
    // the middle and stays clear of the corners. The centre pixel is inside it whichever way y
    // points.
    const float vertices[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    auto vertexBuffer = uploadBuffer(vertices, sizeof(vertices), vantle::RenderBufferFlag::VERTEX);
    const float colour[] = {0.0f, 1.0f, 0.0f, 1.0f};
    run([&](vantle::RenderCommandList& list) {
        vantle::RenderTextureBarrier toWrite{target.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        // The clear has to come before the draw. It gives the corner pixels their known black, and
        // no rectangles means the whole target.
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
    // Pixels are stored row by row, so the index is y * 32 + x: 16 * 32 + 16 = 528 for the centre
    // and 31 * 32 + 31 = 1023 for the last corner.
    EXPECT_EQ(pixels[16 * 32 + 16], green);
    EXPECT_EQ(pixels[0], black);
    EXPECT_EQ(pixels[31 * 32 + 31], black);
}

TEST_F(VulkanDrawing, DepthOnlyFramebuffersTakeTheDepthSizeAndOwnAViewOfACombinedFormat) {
    // Width and height differ so that swapping them would fail the size checks below.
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
    // Checked fatally and paired with the plain D32_FLOAT case further down, where the same member
    // must be null: only the format with stencil gets a view belonging to the framebuffer.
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
        // Depth goes to 1.0 and stencil to 0. The values are not read back, so this step covers
        // only recording and execution.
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
        // The vector is filled before any thread starts and is not resized afterwards, so workers
        // can index it without a lock.
        queues.push_back(renderDevice().createCommandQueue(vantle::RenderCommandListType::DIRECT));
    }
    // Workers add to these counters instead of asserting, and the main thread checks the totals
    // once all have finished.
    std::atomic<int> wrongPixels{0};
    std::atomic<int> missingPipelines{0};
    auto work = [&](int t) {
        auto target = renderDevice().createTexture(rgbaTexture(16, 16, RenderTextureFlag::RENDER_TARGET));
        auto framebuffer = framebufferOf(*target);
        auto readback = readbackBuffer(16 * 16 * 4);
        auto list = queues[t]->createCommandList();
        auto fence = renderDevice().createCommandFence();
        for (int round = 0; round < rounds; round++) {
            // Threads get the separate ranges 0 to 7, 50 to 57, 100 to 107 and 150 to 157, so a
            // pixel from another thread or an earlier round shows as wrong. The largest, 3 * 50 +
            // 7 = 157, still fits in one 8-bit channel.
            const uint32_t value = static_cast<uint32_t>(t * 50 + round);
            const RenderColor background{value / 255.0f, 0, 0, 1};
            const RenderColor foreground{0, value / 255.0f, 0, 1};
            const vantle::RenderRect rect{4, 4, 8, 8};
            list->begin();
            vantle::RenderTextureBarrier toWrite{target.get(), RenderTextureLayout::COLOR_WRITE};
            // The target is reused in every round, so its move to COLOR_WRITE is recorded again
            // before the clears.
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list->setFramebuffer(framebuffer.get());
            list->clearColor(0, background, nullptr, 0);
            // This must follow the full clear, which would otherwise wipe out the rectangle. The
            // rectangle's edges are left, top, right and bottom, so it covers 4 by 4 pixels.
            list->clearColor(0, foreground, &rect, 1);
            recordReadback(*list, *target, *readback);
            list->end();
            vantle::RenderCommandList* lists[] = {list.get()};
            // The fence is waited on only after the pipeline below is built, so pipeline creation
            // can overlap with this thread's submitted work.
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
            // The constant changes with thread and round, so each pipeline is specialised with a
            // different value.
            const vantle::RenderSpecConstant addend{0, value};
            vantle::RenderComputePipelineDesc pipelineDesc;
            pipelineDesc.pipelineLayout = layout.get();
            pipelineDesc.computeShader = multiply.get();
            pipelineDesc.specConstants = &addend;
            pipelineDesc.specConstantsCount = 1;
            auto pipeline = renderDevice().createComputePipeline(pipelineDesc);
            // The comparison adds 1 for a null handle and 0 otherwise. The pipeline is never
            // dispatched; only its creation is tested.
            missingPipelines += static_cast<vantle::VulkanPipeline&>(*pipeline).vk == VK_NULL_HANDLE;

            // This wait guards two things: the readback buffer must be filled before it is read,
            // and the list must be finished before the next round begins it again.
            queues[t]->waitForCommandFence(fence.get());
            std::vector<uint32_t> pixels = contents<uint32_t>(*readback, 16 * 16);
            wrongPixels += mismatches(pixels, 16, [&](uint32_t x, uint32_t y) {
                bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
                // Red is the lowest byte and alpha the highest. For thread 2 in round 3 the value
                // is 103, or 0x67, giving 0xFF006700 inside the rectangle and 0xFF000067 outside.
                return inside ? (0xFF000000u | value << 8) : (0xFF000000u | value);
            });
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; t++) {
        // Each thread gets a copy of the lambda, but its captures are references, so the queues
        // and counters must outlive the threads.
        threads.emplace_back(work, t);
    }
    for (std::thread& thread : threads) {
        // Joining makes the totals final before they are checked, and a std::thread destroyed
        // while still joinable would end the process.
        thread.join();
    }
    EXPECT_EQ(wrongPixels.load(), 0);
    EXPECT_EQ(missingPipelines.load(), 0);
}

}  // namespace
}  // namespace vulkan_drawing_test
}  // namespace render_interface_tests
