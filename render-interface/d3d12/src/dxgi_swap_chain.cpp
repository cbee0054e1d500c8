/*
 * Builds a Vulkan swap chain behind Direct3D 12 buffers and shows them by copying. Initialise must
 * succeed before anything is presented; it and ResizeBuffers both end in createSwapchain, which
 * creates the Vulkan swap chain, wraps its images and then makes the buffers. The description is
 * shared state: createSwapchain writes the real size back into it, and images and buffers are both
 * described from it. Present runs acquire, copy and present in sequence with CPU waits between
 * them, so one acquire fence, one command allocator and one command list serve every frame and no
 * Vulkan semaphore is needed.
 */
#include "dxgi_swap_chain.h"

#include <vkd3d_utils.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "dxgi_window_surface.h"
#include "platform/window.h"

namespace vantle::dxgi {
namespace {

constexpr uint64_t NoTimeout = std::numeric_limits<uint64_t>::max();

// The flip model needs at least two buffers, and its buffers cannot be multisampled. A count of 1
// or 17 is refused, while 2 and 16 pass.
bool isValidDesc(const SwapChainDesc1& desc) {
    return desc.bufferCount >= 2 && desc.bufferCount <= 16 && desc.swapEffect == SwapEffectFlipDiscard &&
           desc.sampleDesc.Count == 1 && desc.sampleDesc.Quality == 0 && !desc.stereo;
}

// Asks twice, as Vulkan's enumerations work: first for the count, then for the entries. The second
// call may write fewer than the vector holds and lowers count to match, so the search stops at
// count and not at the vector's end. A format offered only with another colour space does not
// match, because createSwapchain always asks for the sRGB non-linear one.
bool surfaceOffersFormat(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, VkFormat format) {
    uint32_t count = 0;
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, nullptr) != VK_SUCCESS) {
        return false;
    }
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, formats.data());
    return std::any_of(formats.begin(), formats.begin() + count, [&](const VkSurfaceFormatKHR& offered) {
        return offered.format == format && offered.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    });
}

// A failed query counts as not offered, which makes createSwapchain fall back to FIFO, the one
// mode Vulkan requires every surface to support.
bool surfaceOffersImmediate(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface) {
    uint32_t count = 0;
    if (vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &count, nullptr) != VK_SUCCESS) {
        return false;
    }
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &count, modes.data());
    return std::find(modes.begin(), modes.begin() + count, VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.begin() + count;
}

// Describes both the wrapped Vulkan images and the swap chain's own buffers. CopyResource needs
// source and destination to agree in size, format, mip levels and sample count, so a change here
// has to suit both.
D3D12_RESOURCE_DESC bufferDesc(const SwapChainDesc1& desc) {
    D3D12_RESOURCE_DESC resourceDesc{};
    resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    resourceDesc.Width = desc.width;
    resourceDesc.Height = desc.height;
    resourceDesc.DepthOrArraySize = 1;
    resourceDesc.MipLevels = 1;
    resourceDesc.Format = desc.format;
    resourceDesc.SampleDesc = {1, 0};
    resourceDesc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    resourceDesc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    return resourceDesc;
}

D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    return barrier;
}

// A suboptimal result still means the image was acquired or presented, so it is a success. An
// out-of-date swap chain falls to the default and comes back as E_FAIL; nothing here recreates the
// swap chain by itself.
HRESULT fromVulkan(VkResult result) {
    switch (result) {
        case VK_SUCCESS:
        case VK_SUBOPTIMAL_KHR:
            return S_OK;
        case VK_ERROR_OUT_OF_HOST_MEMORY:
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return E_OUTOFMEMORY;
        default:
            return E_FAIL;
    }
}

}  // namespace

SwapChain::SwapChain(VkInstance instance, ID3D12CommandQueue& queue, const RenderWindow& window,
                     const SwapChainDesc1& desc)
    : instance_(instance), window_(window), desc_(desc) {
    // put() hands out the smart pointer's raw slot, and storing there adds no reference. The
    // AddRef supplies the one that the smart pointer later releases.
    queue.AddRef();
    *queue_.put() = &queue;
}

// Also runs after an initialise that stopped halfway, so each handle is checked before use. The
// queue is drained first because it may still be using the buffers. The swap chain goes before its
// surface, as Vulkan requires, and the queue fence before the event it signals. The device
// reference is a member, released only after this body, so the Vulkan device stays valid
// throughout.
SwapChain::~SwapChain() {
    if (queueFence_) {
        waitForQueue();
    }
    releaseSwapchain();
    if (surface_ != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance_, surface_, nullptr);
    }
    if (acquireFence_ != VK_NULL_HANDLE) {
        vkDestroyFence(vkDevice_, acquireFence_, nullptr);
    }
    queueFence_.reset();
    for (HANDLE event : {queueEvent_, waitableObject_}) {
        if (event != nullptr) {
            vkd3d_destroy_event(event);
        }
    }
}

HRESULT SwapChain::initialise() {
    if (window_.display == nullptr || window_.window == 0) {
        return DXGIErrorInvalidCall;
    }
    if (!isValidDesc(desc_)) {
        return E_INVALIDARG;
    }
    HRESULT result = queue_->GetDevice(IID_ID3D12Device, device_.put());
    if (FAILED(result)) {
        return result;
    }
    // Both handles belong to the vkd3d device and are only borrowed; the reference in device_
    // keeps them alive.
    vkDevice_ = vkd3d_get_vk_device(device_.get());
    physicalDevice_ = vkd3d_get_vk_physical_device(device_.get());
    result = device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, queueFence_.put());
    if (FAILED(result)) {
        return result;
    }
    queueEvent_ = vkd3d_create_event();
    waitableObject_ = vkd3d_create_event();
    // With no flags set the fence starts unsignalled, as vkAcquireNextImageKHR demands of the
    // fence it is given.
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkCreateFence(vkDevice_, &fenceInfo, nullptr, &acquireFence_) != VK_SUCCESS) {
        return E_OUTOFMEMORY;
    }
    if (createWindowSurface(instance_, window_, &surface_) != VK_SUCCESS) {
        // Keeps the destructor from destroying a surface that was never made.
        surface_ = VK_NULL_HANDLE;
        return DXGIErrorInvalidCall;
    }
    VkBool32 presentable = VK_FALSE;
    // Vulkan grants presentation per queue family and surface, so the family asked about is that
    // of the very queue that will present.
    vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice_, vkd3d_get_vk_queue_family_index(queue_.get()), surface_,
                                         &presentable);
    if (presentable != VK_TRUE) {
        return DXGIErrorUnsupported;
    }
    if (!surfaceOffersFormat(physicalDevice_, surface_, vkd3d_get_vk_format(desc_.format))) {
        return E_INVALIDARG;
    }
    result = device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                             copyAllocator_.put());
    if (SUCCEEDED(result)) {
        result = device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, copyAllocator_.get(), nullptr,
                                            IID_ID3D12GraphicsCommandList, copyList_.put());
    }
    // A new command list starts out recording, and Reset accepts only a closed one. Closing it
    // here lets the first copy begin with Reset like all later ones.
    if (SUCCEEDED(result)) {
        result = copyList_->Close();
    }
    if (FAILED(result)) {
        return result;
    }
    return createSwapchain(VK_NULL_HANDLE);
}

// The size follows the window, as the surface of an X11 window demands; the description's size
// (or the window's when it asks for 0) is used where the surface leaves it open.
HRESULT SwapChain::createSwapchain(VkSwapchainKHR oldSwapchain) {
    VkSurfaceCapabilitiesKHR capabilities{};
    VkResult vkResult = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice_, surface_, &capabilities);
    if (vkResult != VK_SUCCESS) {
        return fromVulkan(vkResult);
    }
    VkExtent2D extent = capabilities.currentExtent;
    // The maximum value is Vulkan's sign that the surface takes its size from the swap chain.
    // Width and height are then settled separately: a description of 800 by 0 on a 1024 by 600
    // window gives 800 by 600.
    if (extent.width == std::numeric_limits<uint32_t>::max()) {
        platform::WindowSize client = platform::native_client_size({window_.display, window_.window});
        extent.width = desc_.width != 0 ? desc_.width : static_cast<uint32_t>(client.width);
        extent.height = desc_.height != 0 ? desc_.height : static_cast<uint32_t>(client.height);
    }
    // Vulkan forbids an empty image extent, which a window without client area would lead to.
    if (extent.width == 0 || extent.height == 0) {
        return DXGIErrorInvalidCall;
    }
    const bool tearing =
        (desc_.flags & SwapChainFlagAllowTearing) != 0 && surfaceOffersImmediate(physicalDevice_, surface_);

    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface_;
    // Starts from the asked-for count, raised to the surface's minimum and then capped by its
    // maximum, where 0 means no limit. Asking for 2 with a minimum of 3 gives at least 3 images
    // but still 2 buffers; asking for 16 with a maximum of 8 requests 8 images for 16 buffers.
    info.minImageCount = std::max(desc_.bufferCount, capabilities.minImageCount);
    if (capabilities.maxImageCount != 0) {
        info.minImageCount = std::min(info.minImageCount, capabilities.maxImageCount);
    }
    info.imageFormat = vkd3d_get_vk_format(desc_.format);
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // The copy in each present writes the image as a transfer destination.
    info.imageUsage =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = tearing ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    info.oldSwapchain = oldSwapchain;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    vkResult = vkCreateSwapchainKHR(vkDevice_, &info, nullptr, &created);
    if (vkResult != VK_SUCCESS) {
        return fromVulkan(vkResult);
    }
    // The old swap chain had to exist until here because it was named in the creation call.
    // Releasing it also drops the old buffers and wrapped images, so the two steps below start
    // from empty vectors.
    releaseSwapchain();
    swapchain_ = created;
    // Records the size really used, since wrapImages and createBuffers both take theirs from the
    // description.
    desc_.width = extent.width;
    desc_.height = extent.height;

    HRESULT result = wrapImages();
    return SUCCEEDED(result) ? createBuffers() : result;
}

HRESULT SwapChain::wrapImages() {
    uint32_t count = 0;
    vkGetSwapchainImagesKHR(vkDevice_, swapchain_, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(vkDevice_, swapchain_, &count, images.data());
    // Vulkan may create more images than the minimum requested, so the count it reports decides
    // the size.
    images_.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        vkd3d_image_resource_create_info info{};
        info.type = VKD3D_STRUCTURE_TYPE_IMAGE_RESOURCE_CREATE_INFO;
        info.vk_image = images[i];
        info.desc = bufferDesc(desc_);
        // A new swap-chain image has an undefined layout. The first flag leaves its initial
        // transition to vkd3d, so the first copy can already name PRESENT as the state before.
        info.flags = VKD3D_RESOURCE_INITIAL_STATE_TRANSITION | VKD3D_RESOURCE_PRESENT_STATE_TRANSITION;
        info.present_state = D3D12_RESOURCE_STATE_PRESENT;
        HRESULT result =
            vkd3d_create_image_resource(device_.get(), &info, reinterpret_cast<ID3D12Resource**>(images_[i].put()));
        if (FAILED(result)) {
            return result;
        }
    }
    return S_OK;
}

HRESULT SwapChain::createBuffers() {
    const D3D12_RESOURCE_DESC resourceDesc = bufferDesc(desc_);
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    buffers_.resize(desc_.bufferCount);
    for (ComPtr<ID3D12Resource>& buffer : buffers_) {
        // Created in PRESENT because that is the state copyBackBufferInto expects; a caller that
        // renders to the buffer must bring it back to PRESENT before presenting.
        HRESULT result =
            device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &resourceDesc, D3D12_RESOURCE_STATE_PRESENT,
                                             nullptr, IID_ID3D12Resource, buffer.put());
        if (FAILED(result)) {
            return result;
        }
    }
    currentIndex_ = 0;
    // Sets the waitable object once without a present, so a caller that waits before its first
    // frame is not blocked.
    vkd3d_signal_event(waitableObject_);
    return S_OK;
}

// Waits for the image on the CPU, so that the copy the queue is given next may write it at once.
HRESULT SwapChain::acquireImage(uint32_t* imageIndex) {
    VkResult result =
        vkAcquireNextImageKHR(vkDevice_, swapchain_, NoTimeout, VK_NULL_HANDLE, acquireFence_, imageIndex);
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        // On failure the fence was not submitted and is still unsignalled, so it needs no reset.
        return fromVulkan(result);
    }
    vkWaitForFences(vkDevice_, 1, &acquireFence_, VK_TRUE, NoTimeout);
    // The next acquire needs the fence unsignalled again.
    vkResetFences(vkDevice_, 1, &acquireFence_);
    return S_OK;
}

// Both resources rest in the PRESENT state; the copy moves them to the copy states and back.
HRESULT SwapChain::copyBackBufferInto(uint32_t imageIndex) {
    // An allocator may be reset only when the GPU has finished its commands. The wait at the end
    // of the previous copy ensures that.
    HRESULT result = copyAllocator_->Reset();
    if (SUCCEEDED(result)) {
        result = copyList_->Reset(copyAllocator_.get(), nullptr);
    }
    if (FAILED(result)) {
        return result;
    }
    ID3D12Resource* backBuffer = buffers_[currentIndex_].get();
    ID3D12Resource* image = images_[imageIndex].get();
    D3D12_RESOURCE_BARRIER barriers[2] = {
        transition(backBuffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_SOURCE),
        transition(image, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_DEST),
    };
    copyList_->ResourceBarrier(2, barriers);
    copyList_->CopyResource(image, backBuffer);
    // Swapping before and after turns the same two barriers into the way back: the buffer goes
    // from COPY_SOURCE to PRESENT and the image from COPY_DEST to PRESENT.
    for (D3D12_RESOURCE_BARRIER& barrier : barriers) {
        std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    }
    copyList_->ResourceBarrier(2, barriers);
    result = copyList_->Close();
    if (FAILED(result)) {
        return result;
    }
    ID3D12CommandList* lists[] = {copyList_.get()};
    queue_->ExecuteCommandLists(1, lists);
    // The present below carries no semaphore, so the copy must be complete before the image is
    // handed over.
    waitForQueue();
    return S_OK;
}

// Signals a value never used before, so reaching it means that all earlier work on the queue is
// done. The loop checks the fence itself, since a wake-up left over from an earlier wait proves
// nothing about this value. If the signal fails it returns at once, as the value would never
// arrive.
void SwapChain::waitForQueue() {
    const uint64_t value = ++queueFenceValue_;
    if (FAILED(queue_->Signal(queueFence_.get(), value))) {
        return;
    }
    queueFence_->SetEventOnCompletion(value, queueEvent_);
    while (queueFence_->GetCompletedValue() < value) {
        vkd3d_wait_event(queueEvent_, VKD3D_INFINITE);
    }
}

// Drops the wrappers before destroying the swap chain, which owns the images they refer to.
void SwapChain::releaseSwapchain() {
    buffers_.clear();
    images_.clear();
    if (swapchain_ != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(vkDevice_, swapchain_, nullptr);
        swapchain_ = VK_NULL_HANDLE;
    }
}

HRESULT SwapChain::SetMaximumFrameLatency(uint32_t maxLatency) {
    if (maxLatency < 1 || maxLatency > 16) {
        return DXGIErrorInvalidCall;
    }
    return S_OK;
}

HRESULT SwapChain::GetBuffer(uint32_t index, ID3D12Resource** buffer) {
    if (buffer == nullptr || index >= buffers_.size() || !buffers_[index]) {
        return DXGIErrorInvalidCall;
    }
    buffers_[index]->AddRef();
    *buffer = buffers_[index].get();
    return S_OK;
}

HRESULT SwapChain::ResizeBuffers(uint32_t bufferCount, uint32_t width, uint32_t height, DXGI_FORMAT format,
                                 uint32_t flags) {
    // Both handles are null only when initialise never got as far as a surface. A surface without
    // a swap chain is accepted, and createSwapchain then starts afresh.
    if (swapchain_ == VK_NULL_HANDLE && surface_ == VK_NULL_HANDLE) {
        return DXGIErrorInvalidCall;
    }
    waitForQueue();
    if (bufferCount != 0) {
        desc_.bufferCount = bufferCount;
    }
    // Zeros are stored on purpose: they make createSwapchain fall back to the window's size where
    // the surface leaves it open.
    desc_.width = width;
    desc_.height = height;
    if (format != DXGI_FORMAT_UNKNOWN) {
        desc_.format = format;
    }
    desc_.flags = flags;
    return createSwapchain(swapchain_);
}

HRESULT SwapChain::Present(uint32_t syncInterval, uint32_t flags) {
    const bool tearing = (flags & PresentAllowTearing) != 0;
    // Tearing with interval 1 is refused, and so is any interval of 5 or more.
    if (syncInterval > 4 || (tearing && (syncInterval != 0 || (desc_.flags & SwapChainFlagAllowTearing) == 0))) {
        return DXGIErrorInvalidCall;
    }
    if (swapchain_ == VK_NULL_HANDLE) {
        return DXGIErrorInvalidCall;
    }
    uint32_t imageIndex = 0;
    HRESULT result = acquireImage(&imageIndex);
    if (SUCCEEDED(result)) {
        result = copyBackBufferInto(imageIndex);
    }
    if (FAILED(result)) {
        return result;
    }
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain_;
    info.pImageIndices = &imageIndex;
    // vkd3d submits to the same Vulkan queue, and Vulkan wants access to a queue serialised.
    // Acquiring locks it, so the release comes straight after the present, before the result is
    // looked at.
    VkQueue vkQueue = vkd3d_acquire_vk_queue(queue_.get());
    VkResult presented = vkQueuePresentKHR(vkQueue, &info);
    vkd3d_release_vk_queue(queue_.get());
    if (presented != VK_SUCCESS && presented != VK_SUBOPTIMAL_KHR) {
        return fromVulkan(presented);
    }
    // With 3 buffers the index runs 0, 1, 2, 0. A failed present returns earlier, leaving the same
    // back buffer current and the waitable object unset.
    currentIndex_ = (currentIndex_ + 1) % static_cast<uint32_t>(buffers_.size());
    vkd3d_signal_event(waitableObject_);
    return S_OK;
}

}  // namespace vantle::dxgi
