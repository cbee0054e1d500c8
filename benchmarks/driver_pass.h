#pragma once
// What the benchmarks of one GPU pass on the machine's Vulkan driver (lavapipe: on the CPU)
// share: a device with the shader library's common pipelines, one queue with its command list
// and fence, and images cleared to one colour for the pass to read.
#include <cstdint>
#include <memory>

#include "ulvo/shader_library.h"
#include "vantle/render_interface.h"

namespace korvel_bench {

// What a pass's shader library is given: the common pipelines, or only its linear and nearest
// samplers (the raster programs bring pipelines of their own, and resolve in hardware as the
// renderer does).
enum class PassLibrary {
    CommonShaders,
    SamplersOnly
};

class DriverPass {
public:
    explicit DriverPass(PassLibrary use = PassLibrary::CommonShaders);

    vantle::RenderDevice& device() {
        return *device_;
    }
    const Ulvo::ShaderLibrary& library() const {
        return library_;
    }
    vantle::RenderCommandList& list() {
        return *list_;
    }

    // Executes the list, which the caller has recorded and closed, and waits for it.
    void submitAndWait();

    std::unique_ptr<vantle::RenderFramebuffer> framebufferOver(const vantle::RenderTexture& colour);

    // A render target cleared to `colour`, left readable by shaders: the driver's filtering
    // and conversions take as long whatever the texels hold.
    std::unique_ptr<vantle::RenderTexture> clearedImage(uint32_t width, uint32_t height, vantle::RenderColor colour);

private:
    std::unique_ptr<vantle::RenderInterface> renderInterface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::ShaderLibrary library_;
    std::unique_ptr<vantle::RenderCommandQueue> queue_;
    std::unique_ptr<vantle::RenderCommandList> list_;
    std::unique_ptr<vantle::RenderCommandFence> fence_;
};

// The one instance of a benchmark's pass, made at its first use: its device and images serve
// every benchmark of the pass for the program's run.
template <class Pass>
Pass& onePass() {
    static Pass pass;
    return pass;
}

}  // namespace korvel_bench
