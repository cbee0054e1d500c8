#pragma once
// ImGui's Vulkan render backend on a device and swap chain of the vantle Vulkan backend: its
// own descriptor pool (one combined image sampler, the font texture) and a render pass for one
// colour attachment of the swap chain's format, no depth, one sample, which is compatible with
// the swap chain's framebuffers; the font texture is uploaded once at creation.
#include <memory>

#include "vantle/vulkan/vulkan_native.h"

struct ImDrawData;

namespace vantle {
class RenderCommandList;
class RenderDevice;
class RenderSwapChain;
}  // namespace vantle

namespace Ulvo {

class InspectorVulkanBackend {
public:
    // Initialises ImGui's Vulkan backend in the current ImGui context. Null, after a line on
    // standard error saying why, when the device or the swap chain is not of the Vulkan backend
    // or the backend's objects cannot be made.
    static std::unique_ptr<InspectorVulkanBackend> create(vantle::RenderDevice& device,
                                                          vantle::RenderSwapChain& swapChain);
    // Shuts the backend down in the current ImGui context, then destroys the pool and the pass.
    ~InspectorVulkanBackend();
    InspectorVulkanBackend(const InspectorVulkanBackend&) = delete;
    InspectorVulkanBackend& operator=(const InspectorVulkanBackend&) = delete;

    void newFrame();
    // Records the draw data into the list inside the render pass of its framebuffer.
    void render(ImDrawData* drawData, vantle::RenderCommandList& commandList);

private:
    explicit InspectorVulkanBackend(vantle::RenderDevice& device) : device(device) {}
    bool initialise(vantle::RenderSwapChain& swapChain);
    bool uploadFonts(vantle::RenderCommandQueue& queue);

    vantle::RenderDevice& device;
    vantle::VulkanNativeDevice native;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    bool initialised = false;  // ImGui's backend is up in the context
};

}  // namespace Ulvo
