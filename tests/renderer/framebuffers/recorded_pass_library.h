#pragma once
// The framebuffer transfers on the recording backend: a pass library whose pipelines, layouts
// and sets are made on the recording device (so the call log names them), and a render target
// stand-in for write-backs.
#include <memory>
#include <string>

#include "support/recording_render_backend.h"
#include "ulvo/framebuffer_pass_library.h"

namespace framebuffer_tests {

// Descriptor indices that no set would get by counting from 0, so that a slot written through
// a wrong index shows in the log: gOutputCount of the clear set is 3, the input set's slots are
// 4, 5, 6, the output set's 7, 8, 9, the draw set's 10, 11, 12, gOutput 13 and gInput 14 of the
// write-back sets, gInput 15 of the render-target copy set, gInput 16 of the texture copy set,
// gInput 17 and gOutput 18 of the box filter set, and gInputColor 19, gInputTLUT 20 and gOutput 21
// of the reinterpretation set.
class RecordedPassLibrary final : public Ulvo::FramebufferPassLibrary {
public:
    explicit RecordedPassLibrary(vantle::RenderDevice& device, bool hdr = false, bool hardwareResolve = true);

    bool usesHDR() const override {
        return hdr_;
    }
    bool usesHardwareResolve() const override {
        return hardwareResolve_;
    }
    Ulvo::FramebufferPass pass(Ulvo::FramebufferPassKind kind) const override;
    std::unique_ptr<vantle::RenderDescriptorSet> createSet(vantle::RenderDevice& device,
                                                           Ulvo::FramebufferSetKind kind) const override;
    const Ulvo::FramebufferSetIndices& setIndices() const override {
        return indices_;
    }

    // "pipeline#n" and "pipelineLayout#n" of a pass.
    std::string pipelineName(Ulvo::FramebufferPassKind kind) const;
    std::string layoutName(Ulvo::FramebufferPassKind kind) const;

private:
    static constexpr int passCount = static_cast<int>(Ulvo::FramebufferPassKind::Reinterpret) + 1;
    bool hdr_;
    bool hardwareResolve_;
    Ulvo::FramebufferSetIndices indices_;
    std::unique_ptr<vantle::RenderPipelineLayout> layouts_[passCount];
    std::unique_ptr<vantle::RenderPipeline> pipelines_[passCount];
};

// A render target as a write-back sees it: one texture made on the device and a sample count. A
// resolve records resolveTexture(texture, texture) as a mark in the log.
class RecordedReadbackTarget final : public Ulvo::ReadbackTarget {
public:
    RecordedReadbackTarget(vantle::RenderDevice& device, uint32_t samples = 1);

    void resolveTarget(Ulvo::RenderWorker& worker, const Ulvo::FramebufferPassLibrary& library) override;
    vantle::RenderTexture* getTargetTexture() override {
        return texture.get();
    }
    uint32_t sampleCount() const override {
        return samples;
    }
    std::unique_ptr<vantle::RenderDescriptorSet>& readbackDescriptorSet() override {
        return set;
    }

    std::unique_ptr<vantle::RenderTexture> texture;
    uint32_t samples;
    std::unique_ptr<vantle::RenderDescriptorSet> set;
    int resolves = 0;
};

}  // namespace framebuffer_tests
