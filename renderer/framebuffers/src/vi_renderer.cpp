/*
 * Draws a texture to the swap chain as the video interface would show it. The viewport helpers
 * scale the image to the largest size that fits the window, centre it and apply the two crop
 * rectangles of the VI. draw() picks a pipeline and sampler from the filtering mode, keeps its
 * descriptor set for as long as the sampler stays the same, and records one draw into the caller's
 * command list.
 */
#include "ulvo/vi_renderer.h"

#include <cmath>

namespace Ulvo {

namespace {

// The two corners of a crop rectangle (left, top, right, bottom, in unit coordinates) on screen.
struct ScreenCorners {
    float2 topLeft;
    float2 bottomRight;
};

// Maps a unit coordinate to image pixels, shifts it so the image centre is at zero, scales it by
// fit and moves it to the window centre. The image size r must equal size times k, or the result
// is off centre.
ScreenCorners screenCorners(const float4& crop, float2 size, float2 k, float2 r, float fit, float2 centre) {
    auto toScreen = [&](float cx, float cy) {
        return float2{fit * (cx * size.x * k.x - r.x / 2.0f) + centre.x,
                      fit * (cy * size.y * k.y - r.y / 2.0f) + centre.y};
    };
    return {toScreen(crop.x, crop.y), toScreen(crop.z, crop.w)};
}

}  // namespace

// The height, the downsample factor and, when used, the VI size must not be zero, as they are
// divisors.
ScreenViewport computeScreenViewport(uint32_t width, uint32_t height, const VI& vi, float2 resolutionScale,
                                     uint32_t downsample, bool useVISize) {
    float2 size{320.0f, 240.0f};
    if (useVISize) {
        const uint2 viSize = vi.fbSize();
        size = {static_cast<float>(viSize.x), static_cast<float>(viSize.y)};
    }
    const float d = static_cast<float>(downsample);
    const float2 k{resolutionScale.x / d, resolutionScale.y / d};
    const float2 r{size.x * k.x, size.y * k.y};
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // The tighter side decides. A 640x480 image in a 1280x720 window has the narrower shape, so
    // fit is 720 / 480 = 1.5, and an uncropped image spans x from 160 to 1120.
    const float fit = (r.x / r.y < w / h) ? h / r.y : w / r.x;
    const float2 centre{w / 2.0f, h / 2.0f};

    ScreenViewport out;
    const ScreenCorners view = screenCorners(vi.cropRect(), size, k, r, fit, centre);
    out.viewport.x = view.topLeft.x;
    out.viewport.y = view.topLeft.y;
    out.viewport.width = view.bottomRight.x - view.topLeft.x;
    out.viewport.height = view.bottomRight.y - view.topLeft.y;
    out.viewport.minDepth = 0.0f;
    out.viewport.maxDepth = 1.0f;
    // The scissor shares the viewport's mapping, so the two stay aligned, but it needs whole
    // pixels and is therefore rounded to the nearest.
    const ScreenCorners scissor = screenCorners(vi.cropRectSecondary(), size, k, r, fit, centre);
    out.scissor.left = static_cast<int32_t>(std::lroundf(scissor.topLeft.x));
    out.scissor.top = static_cast<int32_t>(std::lroundf(scissor.topLeft.y));
    out.scissor.right = static_cast<int32_t>(std::lroundf(scissor.bottomRight.x));
    out.scissor.bottom = static_cast<int32_t>(std::lroundf(scissor.bottomRight.y));
    return out;
}

ScreenViewport computeScreenViewport(vantle::RenderSwapChain& swapChain, const VI& vi, float2 resolutionScale,
                                     uint32_t downsample, bool useVISize) {
    return computeScreenViewport(swapChain.getWidth(), swapChain.getHeight(), vi, resolutionScale, downsample,
                                 useVISize);
}

void VIRenderer::draw(const Params& params) {
    const ShaderLibrary& library = *params.shaderLibrary;
    const ShaderRecord* record = &library.videoInterfaceLinear;
    const vantle::RenderSampler* sampler = library.videoInterfaceSampler.get();
    if (params.filtering == UserConfiguration::Filtering::Nearest) {
        record = &library.videoInterfaceNearest;
        sampler = library.nearestSamplers.borderBorder.get();
    } else if (params.filtering == UserConfiguration::Filtering::AntiAliasedPixelScaling) {
        record = &library.videoInterfacePixel;
    }

    // The sampler is given to the set when it is built, so a change of sampler needs a new set,
    // while the texture is simply written again on each draw.
    if (descriptorSet_ == nullptr || sampler_ != sampler) {
        descriptorSet_ = std::make_unique<VideoInterfaceDescriptorSet>(sampler, params.device);
        sampler_ = sampler;
    }
    descriptorSet_->descriptorSet->setTexture(descriptorSet_->gInput, params.texture,
                                              vantle::RenderTextureLayout::SHADER_READ, nullptr);

    vantle::RenderCommandList& list = *params.commandList;
    const ScreenViewport screen = computeScreenViewport(*params.swapChain, params.vi, params.resolutionScale,
                                                        params.downsampleMultiplier, params.removeBlackBorders);
    list.setViewports(&screen.viewport, 1);
    list.setScissors(&screen.scissor, 1);

    const uint2 viSize = params.vi.fbSize();
    const float d = static_cast<float>(params.downsampleMultiplier);
    VideoInterfaceCB constants;
    constants.videoResolution = {static_cast<float>(viSize.x) * params.resolutionScale.x / d,
                                 static_cast<float>(viSize.y) * params.resolutionScale.y / d};
    constants.textureResolution = {static_cast<float>(params.textureWidth), static_cast<float>(params.textureHeight)};
    constants.gamma = params.vi.gamma();

    list.setPipeline(record->pipeline.get());
    list.setGraphicsPipelineLayout(record->pipelineLayout.get());
    list.setGraphicsDescriptorSet(descriptorSet_->descriptorSet.get(), 0);
    list.setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    // Three vertices form a single triangle; no vertex buffer is bound here.
    list.drawInstanced(3, 1, 0, 0);
}

}  // namespace Ulvo
