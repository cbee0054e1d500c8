/*
 * Turns a framebuffer description into render-target and depth-stencil descriptors in the device's
 * two target heaps. For an attachment, the constructor settles the texture and optional view,
 * takes one descriptor from the heap, computes the view description and has the native device
 * write it there. The description functions work from the texture and view records alone and share
 * one template for both kinds of target. The indices taken are kept so that releaseDescriptors can
 * return them, either from the destructor or when the constructor runs out of space. The
 * framebuffer holds plain pointers to the device and textures and owns neither.
 */
#include "d3d12_framebuffer.h"

#include <cstdio>
#include <type_traits>

#include "d3d12_device.h"
#include "d3d12_texture.h"
#include "descriptor_ranges.h"
#include "vantle/common/dxgi_formats.h"

namespace vantle {
namespace {

// The view's dimension when there is a view, else the texture's (the numbers agree for 1D,
// 2D and 3D).
uint32_t targetDimension(const RenderTextureDesc& texture, const RenderTextureViewDesc* view) {
    return view != nullptr ? static_cast<uint32_t>(view->dimension) : static_cast<uint32_t>(texture.dimension);
}

// The subresources a target view covers: the view's, or level 0 of every layer.
struct TargetRange {
    // The mip slice counts levels; the other two count array layers, as a first layer and a number
    // of layers.
    uint32_t mipSlice;
    uint32_t firstArraySlice;
    uint32_t arraySize;
};

// A view's values are passed on unchanged. Without a view, a texture of 6 layers gives {0, 0, 6}:
// level 0, starting at layer 0, 6 layers.
TargetRange targetRange(const RenderTextureDesc& texture, const RenderTextureViewDesc* view) {
    if (view != nullptr) {
        return {view->mipSlice, view->arrayIndex, view->arraySize};
    }
    return {0, 0, texture.arraySize};
}

// A view may name another format than its texture, and then the view's format is the one used.
RenderFormat targetFormat(const RenderTextureDesc& texture, const RenderTextureViewDesc* view) {
    return view != nullptr ? view->format : texture.format;
}

// The view dimensions of a render-target or a depth-stencil view description: the two
// enumerations name the same shapes with different numbers (and a depth-stencil view has no 3D
// form).
template <typename Dimension>
struct TargetViewDimensions {
    // Both constants below fill these members by position, so a change of order here must be
    // repeated in each of them.
    Dimension unknown, texture1D, texture1DArray, texture2D, texture2DArray, texture2DMS, texture2DMSArray;
};

// The numbers cannot be shared: a plain 2D view is 4 in the render-target enumeration and 3 in the
// depth-stencil one. The 3D form is left out of the table and named directly in
// describeTargetView.
constexpr TargetViewDimensions<D3D12_RTV_DIMENSION> renderTargetViewDimensions{
    D3D12_RTV_DIMENSION_UNKNOWN,         D3D12_RTV_DIMENSION_TEXTURE1D,      D3D12_RTV_DIMENSION_TEXTURE1DARRAY,
    D3D12_RTV_DIMENSION_TEXTURE2D,       D3D12_RTV_DIMENSION_TEXTURE2DARRAY, D3D12_RTV_DIMENSION_TEXTURE2DMS,
    D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY};
constexpr TargetViewDimensions<D3D12_DSV_DIMENSION> depthStencilViewDimensions{
    D3D12_DSV_DIMENSION_UNKNOWN,         D3D12_DSV_DIMENSION_TEXTURE1D,      D3D12_DSV_DIMENSION_TEXTURE1DARRAY,
    D3D12_DSV_DIMENSION_TEXTURE2D,       D3D12_DSV_DIMENSION_TEXTURE2DARRAY, D3D12_DSV_DIMENSION_TEXTURE2DMS,
    D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY};

// The view dimension and the subresources of a target view description, from the view (or,
// without one, the whole texture): arrays when the texture has layers, multisampled forms when
// it has samples. A dimension the description has no form for stays unknown. Fields not set
// here keep the zero of a value-initialised description.
template <typename ViewDesc, typename Dimension>
void describeTargetView(ViewDesc& viewDesc, const TargetViewDimensions<Dimension>& dimensions,
                        const RenderTextureDesc& texture, const RenderTextureViewDesc* view) {
    // The range comes from the view, but the array and multisample choices come from the texture.
    // A view of layer 3 alone in a 6-layer texture therefore still takes the array form, with
    // first slice 3 and size 1; the plain 2D form has no layer field and could reach only layer 0.
    const TargetRange range = targetRange(texture, view);
    const bool array = texture.arraySize > 1;
    const bool multisampled = texture.multisampling.sampleCount > 1;
    switch (targetDimension(texture, view)) {
        case static_cast<uint32_t>(RenderTextureDimension::TEXTURE_1D):
            if (array) {
                viewDesc.ViewDimension = dimensions.texture1DArray;
                viewDesc.Texture1DArray.MipSlice = range.mipSlice;
                viewDesc.Texture1DArray.FirstArraySlice = range.firstArraySlice;
                viewDesc.Texture1DArray.ArraySize = range.arraySize;
            } else {
                viewDesc.ViewDimension = dimensions.texture1D;
                viewDesc.Texture1D.MipSlice = range.mipSlice;
            }
            break;
        case static_cast<uint32_t>(RenderTextureDimension::TEXTURE_2D):
            // The combined case is tested first, since either test alone would also accept it.
            // Multisampled forms have no mip field because such textures have a single level, so
            // `range.mipSlice` is not used for them.
            if (array && multisampled) {
                viewDesc.ViewDimension = dimensions.texture2DMSArray;
                viewDesc.Texture2DMSArray.FirstArraySlice = range.firstArraySlice;
                viewDesc.Texture2DMSArray.ArraySize = range.arraySize;
            } else if (array) {
                viewDesc.ViewDimension = dimensions.texture2DArray;
                viewDesc.Texture2DArray.MipSlice = range.mipSlice;
                viewDesc.Texture2DArray.FirstArraySlice = range.firstArraySlice;
                viewDesc.Texture2DArray.ArraySize = range.arraySize;
            } else if (multisampled) {
                // This form has nothing to select, so the dimension alone completes it.
                viewDesc.ViewDimension = dimensions.texture2DMS;
            } else {
                viewDesc.ViewDimension = dimensions.texture2D;
                viewDesc.Texture2D.MipSlice = range.mipSlice;
            }
            break;
        case static_cast<uint32_t>(RenderTextureDimension::TEXTURE_3D):
            // Decided at compile time because the depth-stencil description has no `Texture3D`
            // member: with an ordinary `if` the template would not compile for it.
            if constexpr (std::is_same_v<ViewDesc, D3D12_RENDER_TARGET_VIEW_DESC>) {
                viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
                viewDesc.Texture3D.MipSlice = range.mipSlice;
                // The first W slice stays 0 from the initialisation, so the target is the first
                // depth slice of the chosen level and no other.
                viewDesc.Texture3D.WSize = 1;
            } else {
                viewDesc.ViewDimension = dimensions.unknown;
            }
            break;
        default:
            viewDesc.ViewDimension = dimensions.unknown;
            break;
    }
}

// True means failure: the index is the heap's "none" value, and the caller must stop before using
// it as a position in the heap.
bool reportNoSpace(uint32_t index) {
    if (index != NoDescriptorIndex) {
        return false;
    }
    std::fprintf(stderr, "Allocator was unable to find free space for the set.");
    return true;
}

}  // namespace

D3D12_RENDER_TARGET_VIEW_DESC renderTargetViewDesc(const RenderTextureDesc& texture,
                                                   const RenderTextureViewDesc* view) {
    D3D12_RENDER_TARGET_VIEW_DESC viewDesc{};
    // The description starts zeroed because describeTargetView fills in only the fields of the
    // form it picks.
    viewDesc.Format = static_cast<DXGI_FORMAT>(toDXGIFormat(targetFormat(texture, view)));
    describeTargetView(viewDesc, renderTargetViewDimensions, texture, view);
    return viewDesc;
}

D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc(const RenderTextureDesc& texture, const RenderTextureViewDesc* view,
                                                   bool readOnly) {
    D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc{};
    viewDesc.Format = depthTargetFormat(targetFormat(texture, view));
    // The flag promises that depth is not written through this view, which lets the texture be
    // read in a shader while it is bound for depth testing. It covers the depth part only.
    viewDesc.Flags = readOnly ? D3D12_DSV_FLAG_READ_ONLY_DEPTH : D3D12_DSV_FLAG_NONE;
    describeTargetView(viewDesc, depthStencilViewDimensions, texture, view);
    return viewDesc;
}

// Colour attachments come first and depth last. An attachment's view wins over its plain texture;
// the view array may be missing or hold null entries, and then `colorAttachments[i]` must be a
// texture. The casts rely on the textures and views coming from this backend.
D3D12Framebuffer::D3D12Framebuffer(D3D12Device& owner, const RenderFramebufferDesc& desc) : device(&owner) {
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const RenderTextureView* view = desc.colorAttachmentViews != nullptr ? desc.colorAttachmentViews[i] : nullptr;
        const auto* textureView = static_cast<const D3D12TextureView*>(view);
        const D3D12Texture& texture = textureView != nullptr
                                          ? *textureView->texture
                                          : static_cast<const D3D12Texture&>(*desc.colorAttachments[i]);
        // The first colour attachment alone sets the framebuffer's size; the sizes of later ones
        // are not compared with it.
        if (i == 0) {
            width = texture.desc.width;
            height = texture.desc.height;
        }
        if (!addColorTarget(texture, textureView != nullptr ? &textureView->desc : nullptr)) {
            // Gives back the descriptors of the earlier attachments too, and returning here keeps
            // a depth view from being added to an emptied framebuffer.
            releaseDescriptors();
            return;
        }
    }
    if (desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr) {
        const auto* textureView = static_cast<const D3D12TextureView*>(desc.depthAttachmentView);
        const D3D12Texture& texture =
            textureView != nullptr ? *textureView->texture : static_cast<const D3D12Texture&>(*desc.depthAttachment);
        // Depth sets the size only when there is no colour attachment to do so.
        if (desc.colorAttachmentsCount == 0) {
            width = texture.desc.width;
            height = texture.desc.height;
        }
        if (!addDepthTarget(texture, textureView != nullptr ? &textureView->desc : nullptr,
                            desc.depthAttachmentReadOnly)) {
            // Also drops the colour targets added above. No return is needed, as this is the last
            // step.
            releaseDescriptors();
        }
    }
}

D3D12Framebuffer::~D3D12Framebuffer() {
    releaseDescriptors();
}

// Nothing is recorded until a descriptor has been obtained, so a failed call leaves no trace for
// releaseDescriptors to undo.
bool D3D12Framebuffer::addColorTarget(const D3D12Texture& texture, const RenderTextureViewDesc* view) {
    const uint32_t index = device->colorTargetHeap->allocate(1);
    if (reportNoSpace(index)) {
        return false;
    }
    const D3D12_RENDER_TARGET_VIEW_DESC viewDesc = renderTargetViewDesc(texture.desc, view);
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->colorTargetHeap->getCPUHandleAt(index);
    device->device->CreateRenderTargetView(texture.resource, &viewDesc, handle);
    // The three lists grow together, so one position gives the texture, handle and heap index of
    // the same colour attachment.
    colorTargets.push_back(&texture);
    colorHandles.push_back(handle);
    colorIndices.push_back(index);
    return true;
}

bool D3D12Framebuffer::addDepthTarget(const D3D12Texture& texture, const RenderTextureViewDesc* view, bool readOnly) {
    const uint32_t index = device->depthTargetHeap->allocate(1);
    if (reportNoSpace(index)) {
        return false;
    }
    const D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc = depthStencilViewDesc(texture.desc, view, readOnly);
    depthHandle = device->depthTargetHeap->getCPUHandleAt(index);
    device->device->CreateDepthStencilView(texture.resource, &viewDesc, depthHandle);
    depthTarget = &texture;
    // Storing the index hands the descriptor to releaseDescriptors, which goes by this value to
    // tell whether there is a depth descriptor to free.
    depthIndex = index;
    return true;
}

// Leaves the object empty, so a second call frees nothing: after a failed constructor the
// destructor still runs this again, and the same index must not be returned twice. The heaps are
// reached through `device`, so the device has to outlive its framebuffers.
void D3D12Framebuffer::releaseDescriptors() {
    for (uint32_t index : colorIndices) {
        device->colorTargetHeap->free(index, 1);
    }
    if (depthIndex != NoDescriptorIndex) {
        device->depthTargetHeap->free(depthIndex, 1);
    }
    colorTargets.clear();
    colorHandles.clear();
    colorIndices.clear();
    depthTarget = nullptr;
    depthHandle = {};
    depthIndex = NoDescriptorIndex;
}

}  // namespace vantle
