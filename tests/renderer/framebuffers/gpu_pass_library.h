#pragma once
// A pass library for the software Vulkan driver, built from the test stand-ins of the change
// passes and the colour write-back (shaders/fb_test_*.comp): they decode and encode 16-bit and
// 32-bit RGBA and 8-bit values as the renderer's own passes do, without dither or depth. Sets
// use the bindings of the renderer's sets and count descriptor indices from 0.
#include <initializer_list>
#include <memory>
#include <span>

#include "ulvo/framebuffer_pass_library.h"

namespace framebuffer_tests {

class GpuPassLibrary final : public Ulvo::FramebufferPassLibrary {
public:
    explicit GpuPassLibrary(vantle::RenderDevice& device);
    ~GpuPassLibrary() override;

    bool usesHDR() const override {
        return false;
    }
    bool usesHardwareResolve() const override {
        return true;
    }
    // The depth write-backs and the render-target passes have no stand-in: their passes are
    // empty.
    Ulvo::FramebufferPass pass(Ulvo::FramebufferPassKind kind) const override;
    std::unique_ptr<vantle::RenderDescriptorSet> createSet(vantle::RenderDevice& device,
                                                           Ulvo::FramebufferSetKind kind) const override;
    const Ulvo::FramebufferSetIndices& setIndices() const override {
        return indices_;
    }

private:
    struct Pass {
        std::unique_ptr<vantle::RenderShader> shader;
        std::unique_ptr<vantle::RenderPipelineLayout> layout;
        std::unique_ptr<vantle::RenderPipeline> pipeline;
    };

    Pass makePass(vantle::RenderDevice& device, std::span<const uint32_t> words,
                  std::initializer_list<Ulvo::FramebufferSetKind> sets, bool constants);

    Ulvo::FramebufferSetIndices indices_;
    Pass clear_;
    Pass compare_;
    Pass full_;
    Pass writeColor_;
};

}  // namespace framebuffer_tests
