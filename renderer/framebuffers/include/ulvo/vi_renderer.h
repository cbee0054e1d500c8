#pragma once
// The video-interface pass: draws the image the console's video output shows (a render target's
// texture) into a swap-chain framebuffer, fitted to the window with its aspect kept, with the
// filter the user chose and the VI's gamma. The present thread owns one.
#include <cstdint>
#include <memory>

#include "ulvo/image_pass_descriptor_sets.h"
#include "ulvo/shader_library.h"
#include "ulvo/user_configuration.h"
#include "ulvo/vector_math.h"
#include "ulvo/vi.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// The push constants of the video-interface pipelines.
struct VideoInterfaceCB {
    float2 videoResolution;    // the VI's picture size in target pixels
    float2 textureResolution;  // size of the texture drawn
    float gamma;
};
static_assert(sizeof(VideoInterfaceCB) == 20);

struct ScreenViewport {
    vantle::RenderViewport viewport;
    vantle::RenderRect scissor;
};

// Where the picture goes on a swap chain of width x height pixels: the picture (the VI's own
// size with useVISize, else 320 x 240, times scale / downsample) is scaled by one factor to fill
// the window along its tighter side and centred along the other. Depth 0 to 1; the scissor
// rounds to whole pixels.
ScreenViewport computeScreenViewport(uint32_t width, uint32_t height, const VI& vi, float2 resolutionScale,
                                     uint32_t downsample, bool useVISize);
ScreenViewport computeScreenViewport(vantle::RenderSwapChain& swapChain, const VI& vi, float2 resolutionScale,
                                     uint32_t downsample, bool useVISize);

class VIRenderer {
public:
    struct Params {
        vantle::RenderDevice* device = nullptr;
        vantle::RenderCommandList* commandList = nullptr;
        const vantle::RenderTexture* texture = nullptr;  // in shader-read layout
        vantle::RenderSwapChain* swapChain = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        float2 resolutionScale{1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        UserConfiguration::Filtering filtering = UserConfiguration::Filtering::Linear;
        VI vi;
        bool removeBlackBorders = false;
    };

    // Records the pass into the command list, whose framebuffer is set: Nearest filtering takes
    // the nearest pipeline and sampler, AntiAliasedPixelScaling the pixel-scaling pipeline, any
    // other value the linear one; the last two share the linear sampler. The descriptor set is
    // made again when the sampler changes.
    void draw(const Params& params);

private:
    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet_;
    const vantle::RenderSampler* sampler_ = nullptr;  // the sampler descriptorSet_ was made with
};

}  // namespace Ulvo
