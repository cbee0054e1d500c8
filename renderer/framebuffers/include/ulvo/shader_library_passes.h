#pragma once
// The framebuffer code's view of the shader library (framebuffer_pass_library.h): each pass
// kind is the library record of the same pass, each set kind the descriptor-set class of that
// record's layout. Borrows the library, which must outlive it; reads it afresh on every call,
// so a multisampling rebuild shows through.
#include <memory>

#include "ulvo/framebuffer_pass_library.h"
#include "ulvo/shader_library.h"

namespace Ulvo {

class ShaderLibraryPasses final : public FramebufferPassLibrary {
public:
    explicit ShaderLibraryPasses(const ShaderLibrary& library);

    bool usesHDR() const override {
        return library_.usesHDR;
    }
    bool usesHardwareResolve() const override {
        return library_.usesHardwareResolve;
    }
    FramebufferPass pass(FramebufferPassKind kind) const override;
    std::unique_ptr<vantle::RenderDescriptorSet> createSet(vantle::RenderDevice& device,
                                                           FramebufferSetKind kind) const override;
    const FramebufferSetIndices& setIndices() const override {
        return indices_;
    }

private:
    const ShaderLibrary& library_;
    FramebufferSetIndices indices_;
};

}  // namespace Ulvo
