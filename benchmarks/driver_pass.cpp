/*
 * Sets up a Vulkan device with one queue, one command list and one fence, and runs GPU work on
 * them one submission at a time. Every submission goes through the same list and blocks until the
 * fence signals, so recording can start again as soon as submitAndWait returns.
 */
#include "driver_pass.h"

#include "vantle/vulkan/vulkan_factory.h"

namespace korvel_bench {

// Members initialise in the order the class declares them, so the interface must stay declared
// ahead of the device made from it.
DriverPass::DriverPass(PassLibrary use)
    : renderInterface_(vantle::CreateVulkanInterface()),
      device_(renderInterface_->createDevice("")),
      library_(false, use == PassLibrary::SamplersOnly) {
    if (use == PassLibrary::CommonShaders) {
        library_.setupCommonShaders(*renderInterface_, *device_);
    } else {
        library_.nearestSamplers.setup(*device_, vantle::RenderFilter::NEAREST, false);
        library_.linearSamplers.setup(*device_, vantle::RenderFilter::LINEAR, false);
    }
    queue_ = device_->createCommandQueue(vantle::RenderCommandListType::DIRECT);
    list_ = queue_->createCommandList();
    fence_ = device_->createCommandFence();
}

void DriverPass::submitAndWait() {
    vantle::RenderCommandList* lists[] = {list_.get()};
    queue_->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence_.get());
    queue_->waitForCommandFence(fence_.get());
}

// The description points at a local array, so it is good only for the createFramebuffer call. The
// caller keeps ownership of the texture.
std::unique_ptr<vantle::RenderFramebuffer> DriverPass::framebufferOver(const vantle::RenderTexture& colour) {
    const vantle::RenderTexture* attachments[] = {&colour};
    vantle::RenderFramebufferDesc desc;
    desc.colorAttachments = attachments;
    desc.colorAttachmentsCount = 1;
    return device_->createFramebuffer(desc);
}

// Records into the shared list, so it must not be called while the caller has that list open.
std::unique_ptr<vantle::RenderTexture> DriverPass::clearedImage(uint32_t width, uint32_t height,
                                                                vantle::RenderColor colour) {
    using vantle::RenderTextureLayout;
    std::unique_ptr<vantle::RenderTexture> image = device_->createTexture(vantle::RenderTextureDesc::Texture2D(
        width, height, vantle::RenderFormat::R8G8B8A8_UNORM, vantle::RenderTextureFlag::RENDER_TARGET));
    std::unique_ptr<vantle::RenderFramebuffer> framebuffer = framebufferOver(*image);
    list_->begin();
    vantle::RenderTextureBarrier toWrite{image.get(), RenderTextureLayout::COLOR_WRITE};
    list_->barriers(vantle::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    list_->setFramebuffer(framebuffer.get());
    list_->clearColor(0, colour, nullptr, 0);
    // Names both stages so that either a draw or a dispatch can sample the image afterwards.
    vantle::RenderTextureBarrier toRead{image.get(), RenderTextureLayout::SHADER_READ};
    list_->barriers(vantle::RenderBarrierStage::GRAPHICS | vantle::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    list_->end();
    // The wait must come before the return, which destroys the framebuffer the clear uses.
    submitAndWait();
    return image;
}

}  // namespace korvel_bench
