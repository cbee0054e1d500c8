#pragma once
// Descriptor sets of the fixed image passes: copies, resolves, filters, the luminance
// histogram, composition and post-processing, TMEM decoding and the video-interface output.
//
// Every class declares its ranges in its constructor. Built with a device it also creates
// `descriptorSet`; built without one it only describes the set, for pipeline layouts. Each
// member named after a shader resource holds that binding's descriptor index, the index that
// RenderDescriptorSet::setBuffer, setTexture and setSampler take. Sets that carry fixed
// samplers borrow them from the given sampler set, which must outlive the set and every layout
// made from its description.
#include <cstdint>

#include "ulvo/sampler_set.h"
#include "vantle/common/render_descriptor_set_base.h"

namespace Ulvo {

// Binding 1 texture, 2 read-write texture, 3 the nearest clamp-clamp sampler.
class BicubicDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit BicubicDescriptorSet(const SamplerSet& nearestSamplers, vantle::RenderDevice* device = nullptr);

    uint32_t gInput;
    uint32_t gOutput;
    uint32_t gSampler;
};

// Binding 1 texture, 2 read-write texture.
class BoxFilterDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit BoxFilterDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gInput;
    uint32_t gOutput;
};

// Binding 0 the linear clamp-clamp sampler, 1 to 7 textures (binding 1 is not read).
class ComposeDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit ComposeDescriptorSet(const SamplerSet& linearSamplers, vantle::RenderDevice* device = nullptr);

    uint32_t gSampler;
    uint32_t gUnusedTexture;
    uint32_t gDiffuse;
    uint32_t gDirectLight;
    uint32_t gIndirectLight;
    uint32_t gReflection;
    uint32_t gRefraction;
    uint32_t gTransparent;
};

// Binding 1 texture, 2 read-write texture, 3 the nearest clamp-clamp sampler.
class TextureFilterDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit TextureFilterDescriptorSet(const SamplerSet& nearestSamplers, vantle::RenderDevice* device = nullptr);

    uint32_t gInput;
    uint32_t gOutput;
    uint32_t gSampler;
};

// Binding 1 byte-address buffer, 2 read-write texture.
class HistogramAverageDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit HistogramAverageDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t LuminanceHistogram;
    uint32_t LuminanceOutput;
};

// Binding 0 read-write byte-address buffer.
class HistogramClearDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit HistogramClearDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t LuminanceHistogram;
};

// Binding 1 read-write texture.
class HistogramSetDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit HistogramSetDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t LuminanceOutput;
};

// Binding 1 texture, 2 read-write byte-address buffer.
class LuminanceHistogramDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit LuminanceHistogramDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t HDRTexture;
    uint32_t LuminanceHistogram;
};

// Binding 0 constant buffer, 1 to 3 textures, 4 the linear clamp-clamp sampler.
class PostProcessDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit PostProcessDescriptorSet(const SamplerSet& linearSamplers, vantle::RenderDevice* device = nullptr);

    uint32_t RtParams;
    uint32_t gInput;
    uint32_t gFlow;
    uint32_t gLumaAvg;
    uint32_t gSampler;
};

// Binding 1 texture: the four render-target copies.
class RenderTargetCopyDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit RenderTargetCopyDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gInput;
};

// Binding 1 texture: the texture copies and box resolves.
class TextureCopyDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit TextureCopyDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gInput;
};

// Binding 1 texture (TMEM bytes), 2 read-write texture (the decoded image).
class TextureDecodeDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit TextureDecodeDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t TMEM;
    uint32_t RGBA32;
};

// Binding 1 texture, 2 the given sampler, fixed in the layout: a layout built with one sampler
// does not fit a set built with another.
class VideoInterfaceDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit VideoInterfaceDescriptorSet(const vantle::RenderSampler* sampler, vantle::RenderDevice* device = nullptr);

    uint32_t gInput;
    uint32_t gSampler;
};

}  // namespace Ulvo
