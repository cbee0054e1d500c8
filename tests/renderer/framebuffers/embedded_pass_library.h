#pragma once
// The render-target passes built from the renderer's embedded fixed shaders and descriptor-set
// classes, with the states the shader library gives them, for draws on the software Vulkan
// driver: the change draws, the four depth and colour conversions, the texture copies and the
// box filter. Sets of every kind are the renderer's own classes; the RAM passes are not built
// (their pass is empty).
#include <memory>
#include <string>

#include "ulvo/framebuffer_pass_library.h"

namespace framebuffer_tests {

struct EmbeddedPassSettings {
    bool hdr = false;
    bool hardwareResolve = true;
    // The multisampling the multisampled passes are built for (2, 4 or 8 samples build them).
    uint32_t sampleCount = 1;
};

class EmbeddedPassLibrary final : public Ulvo::FramebufferPassLibrary {
public:
    EmbeddedPassLibrary(vantle::RenderDevice& device, const EmbeddedPassSettings& settings);
    ~EmbeddedPassLibrary() override;

    bool usesHDR() const override { return settings_.hdr; }
    bool usesHardwareResolve() const override { return settings_.hardwareResolve; }
    Ulvo::FramebufferPass pass(Ulvo::FramebufferPassKind kind) const override;
    std::unique_ptr<vantle::RenderDescriptorSet> createSet(vantle::RenderDevice& device,
                                                          Ulvo::FramebufferSetKind kind) const override;
    const Ulvo::FramebufferSetIndices& setIndices() const override { return indices_; }

private:
    struct Pass {
        std::unique_ptr<vantle::RenderPipelineLayout> layout;
        std::unique_ptr<vantle::RenderPipeline> pipeline;
    };
    // The graphics state beyond the full-screen triangle and one replaced colour target.
    struct GraphicsState {
        bool writesDepth = false;
        bool requested = false;  // built for the settings' sample count, else one sample
    };

    Pass graphicsPass(vantle::RenderDevice& device, const std::string& shader, Ulvo::FramebufferSetKind set,
                      uint32_t pushConstantSize, GraphicsState state) const;
    Pass computePass(vantle::RenderDevice& device, const std::string& shader, Ulvo::FramebufferSetKind set,
                     uint32_t pushConstantSize) const;

    EmbeddedPassSettings settings_;
    Ulvo::FramebufferSetIndices indices_{};
    static constexpr int passCount = static_cast<int>(Ulvo::FramebufferPassKind::BoxFilter) + 1;
    Pass passes_[passCount];
};

}  // namespace framebuffer_tests
