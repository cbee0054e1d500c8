#pragma once
// The backend's framebuffer: one render-target view per colour attachment and a depth-stencil
// view for the depth attachment, in the device's two target heaps. The view descriptions
// follow from the texture and view records alone; the functions below compute them.
#include <cstdint>
#include <vector>

#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;
class D3D12Texture;

// `view` is null for the texture's own view.
D3D12_RENDER_TARGET_VIEW_DESC renderTargetViewDesc(const RenderTextureDesc& texture, const RenderTextureViewDesc* view);
D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc(const RenderTextureDesc& texture, const RenderTextureViewDesc* view,
                                                   bool readOnly);

class D3D12Framebuffer final : public RenderFramebuffer {
public:
    // When a target heap has no free descriptor, prints the heap's message, returns every
    // descriptor already taken and keeps no view at all: a framebuffer missing some of its
    // attachments would shift the indices that clears name.
    D3D12Framebuffer(D3D12Device& device, const RenderFramebufferDesc& desc);
    ~D3D12Framebuffer() override;
    D3D12Framebuffer(const D3D12Framebuffer&) = delete;
    D3D12Framebuffer& operator=(const D3D12Framebuffer&) = delete;

    uint32_t getWidth() const override {
        return width;
    }
    uint32_t getHeight() const override {
        return height;
    }

    D3D12Device* device;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<const D3D12Texture*> colorTargets;
    const D3D12Texture* depthTarget = nullptr;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    std::vector<uint32_t> colorIndices;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle{};
    uint32_t depthIndex = 0xFFFFFFFF;

private:
    bool addColorTarget(const D3D12Texture& texture, const RenderTextureViewDesc* view);
    bool addDepthTarget(const D3D12Texture& texture, const RenderTextureViewDesc* view, bool readOnly);
    void releaseDescriptors();
};

}  // namespace vantle
