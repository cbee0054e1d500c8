// The native steps of the Direct3D 12 backend. Its textures and command lists are not built
// yet, so a test that reads a texture's description or copies a texture on this backend fails
// saying so; creating the interface is built.
#include <gtest/gtest.h>

#include "support/gpu_backend.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace test_support {
namespace {

class D3D12GpuSteps final : public NativeGpuSteps {
public:
    GpuBackend backend() const override { return GpuBackend::D3D12; }
    std::unique_ptr<vantle::RenderInterface> createInterface() const override { return vantle::CreateD3D12Interface(); }
    const vantle::RenderTextureDesc& textureDesc(const vantle::RenderTexture&) const override {
        ADD_FAILURE() << "textures are not built on the Direct3D 12 backend yet";
        return unknownDesc_;
    }
    void recordTextureToBufferCopy(vantle::RenderCommandList&, const vantle::RenderTexture&, vantle::RenderBuffer&,
                                   uint32_t) const override {
        ADD_FAILURE() << "texture copies are not built on the Direct3D 12 backend yet";
    }

private:
    vantle::RenderTextureDesc unknownDesc_;
};

}  // namespace

const NativeGpuSteps& d3d12GpuSteps() {
    static const D3D12GpuSteps steps;
    return steps;
}

}  // namespace test_support
