/*
 * Brings ImGui's Vulkan backend up on the renderer's own device and swap chain, then records its
 * draw data into command lists the caller supplies. Creation fetches the native handles, loads the
 * entry points, makes the pool and render pass, starts ImGui and uploads the font texture, in that
 * order because the later steps use what the earlier ones made. A failure at any step destroys the
 * partly built object, whose destructor reads a flag to learn whether ImGui has to be shut down.
 */
#include "inspector_vulkan.h"

#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>

#include <cstdio>

#include "ulvo/inspector.h"
#include "vantle/render_interface.h"

namespace Ulvo {

namespace {

// ImGui's loader callback: every entry point resolved through the instance.
PFN_vkVoidFunction loadVulkanFunction(const char* name, void* userData) {
    // userData is the address of the native member that initialise hands to
    // ImGui_ImplVulkan_LoadFunctions.
    const auto* native = static_cast<const vantle::VulkanNativeDevice*>(userData);
    return native->getInstanceProcAddr(native->instance, name);
}

// Adapts the shared int32_t check to the VkResult signature ImGui's callback has.
void checkVulkanResult(VkResult result) {
    Inspector::checkVulkanResult(static_cast<int32_t>(result));
}

}  // namespace

std::unique_ptr<InspectorVulkanBackend> InspectorVulkanBackend::create(vantle::RenderDevice& device,
                                                                       vantle::RenderSwapChain& swapChain) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<InspectorVulkanBackend> backend(new InspectorVulkanBackend(device));
    if (!backend->initialise(swapChain)) {
        return nullptr;
    }
    return backend;
}

bool InspectorVulkanBackend::initialise(vantle::RenderSwapChain& swapChain) {
    std::optional<vantle::VulkanNativeDevice> nativeDevice = vantle::vulkanNativeDevice(device);
    std::optional<vantle::VulkanNativeSwapChain> nativeSwapChain = vantle::vulkanNativeSwapChain(swapChain);
    if (!nativeDevice || !nativeSwapChain) {
        std::fprintf(stderr, "Inspector is not available: the device is not a Vulkan device.\n");
        return false;
    }
    // Copied into the member before the loader runs, since the loader is given the member's
    // address.
    native = *nativeDevice;
    if (!ImGui_ImplVulkan_LoadFunctions(loadVulkanFunction, &native)) {
        std::fprintf(stderr, "Inspector is not available: ImGui's Vulkan backend misses an entry point.\n");
        return false;
    }
    descriptorPool = vantle::createDescriptorPool(device, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1);
    renderPass =
        vantle::createRenderPass(device, &nativeSwapChain->format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    // One check covers both handles; if just one was made, the destructor still deals with it.
    if (descriptorPool == VK_NULL_HANDLE || renderPass == VK_NULL_HANDLE) {
        std::fprintf(stderr, "Inspector is not available: ImGui's Vulkan backend could not be set up.\n");
        return false;
    }
    ImGui_ImplVulkan_InitInfo info{};
    info.Instance = native.instance;
    info.PhysicalDevice = native.physicalDevice;
    info.Device = native.device;
    // The same queue family and queue the swap chain uses, so the render pass format and the queue
    // come from one source.
    info.QueueFamily = nativeSwapChain->queueFamily;
    info.Queue = nativeSwapChain->queue;
    info.DescriptorPool = descriptorPool;
    info.Subpass = 0;
    // ImGui asserts a minimum of 2 here and an ImageCount no smaller.
    info.MinImageCount = 2;
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = checkVulkanResult;
    // Set before the font upload, so that a failed upload still leads to ImGui_ImplVulkan_Shutdown
    // in the destructor.
    initialised = ImGui_ImplVulkan_Init(&info, renderPass);
    if (!initialised || !uploadFonts(*nativeSwapChain->commandQueue)) {
        std::fprintf(stderr, "Inspector is not available: ImGui's Vulkan backend could not be set up.\n");
        return false;
    }
    return true;
}

// The font texture goes up through a list of the swap chain's own queue, so the submission
// takes the backend's lock of that native queue like every other one.
bool InspectorVulkanBackend::uploadFonts(vantle::RenderCommandQueue& queue) {
    std::unique_ptr<vantle::RenderCommandList> list = queue.createCommandList();
    std::unique_ptr<vantle::RenderCommandFence> fence = device.createCommandFence();
    list->begin();
    // The upload records buffer-to-image copies, which Vulkan forbids inside a render pass.
    VkCommandBuffer commandBuffer = vantle::vulkanCommandBufferOutsideRenderPass(*list);
    if (commandBuffer == VK_NULL_HANDLE || !ImGui_ImplVulkan_CreateFontsTexture(commandBuffer)) {
        // The list is closed but not submitted, so nothing has to be waited for.
        list->end();
        return false;
    }
    list->end();
    vantle::RenderCommandList* lists[] = {list.get()};
    queue.executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
    // The GPU must be done before the staging objects are destroyed below, and before list and
    // fence go out of scope.
    queue.waitForCommandFence(fence.get());
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    return true;
}

InspectorVulkanBackend::~InspectorVulkanBackend() {
    // False when ImGui_ImplVulkan_Init failed or was not reached; shutdown asserts that a backend
    // exists.
    if (initialised) {
        ImGui_ImplVulkan_Shutdown();
    }
    vantle::destroyDescriptorPool(device, descriptorPool);
    vantle::destroyRenderPass(device, renderPass);
}

void InspectorVulkanBackend::newFrame() {
    ImGui_ImplVulkan_NewFrame();
}

void InspectorVulkanBackend::render(ImDrawData* drawData, vantle::RenderCommandList& commandList) {
    // The draw commands are valid only inside a render pass compatible with the one given to ImGui
    // at initialisation.
    VkCommandBuffer commandBuffer = vantle::vulkanCommandBufferInRenderPass(commandList);
    if (commandBuffer == VK_NULL_HANDLE) {
        std::fprintf(stderr, "The inspector was asked to draw into a list without a framebuffer.\n");
        return;
    }
    ImGui_ImplVulkan_RenderDrawData(drawData, commandBuffer);
}

}  // namespace Ulvo
