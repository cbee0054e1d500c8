/*
 * Declares the resources bound by the image passes: scaling and filtering, composition, the
 * luminance histogram, post-processing, target and texture copies, TMEM decoding and video output.
 * Each constructor lists its bindings between begin and end, then calls create with the device.
 * Where a pass samples with a filter, the sampler is fixed in the set itself, so the samplers have
 * to be created before the set.
 */
#include "ulvo/image_pass_descriptor_sets.h"

namespace Ulvo {

BicubicDescriptorSet::BicubicDescriptorSet(const SamplerSet& nearestSamplers, vantle::RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    // The SamplerSet keeps ownership and only a raw pointer is passed on. It is null until
    // SamplerSet::setup has run, and a later setup destroys the sampler it pointed to.
    gSampler = addImmutableSampler(3, nearestSamplers.clampClamp.get());
    end();
    create(device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    end();
    create(device);
}

ComposeDescriptorSet::ComposeDescriptorSet(const SamplerSet& linearSamplers, vantle::RenderDevice* device) {
    begin();
    gSampler = addImmutableSampler(0, linearSamplers.clampClamp.get());
    // Holds binding 1, so the lighting inputs start at 2 and run to 7.
    gUnusedTexture = addTexture(1);
    gDiffuse = addTexture(2);
    gDirectLight = addTexture(3);
    gIndirectLight = addTexture(4);
    gReflection = addTexture(5);
    gRefraction = addTexture(6);
    gTransparent = addTexture(7);
    end();
    create(device);
}

TextureFilterDescriptorSet::TextureFilterDescriptorSet(const SamplerSet& nearestSamplers,
                                                       vantle::RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    gOutput = addReadWriteTexture(2);
    gSampler = addImmutableSampler(3, nearestSamplers.clampClamp.get());
    end();
    create(device);
}

HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(vantle::RenderDevice* device) {
    begin();
    // Read-only here because averaging only consumes the histogram; the clear and luminance passes
    // bind the same-named buffer as read-write, at 0 and 2.
    LuminanceHistogram = addByteAddressBuffer(1);
    LuminanceOutput = addReadWriteTexture(2);
    end();
    create(device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(vantle::RenderDevice* device) {
    begin();
    LuminanceHistogram = addReadWriteByteAddressBuffer(0);
    end();
    create(device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(vantle::RenderDevice* device) {
    begin();
    // No histogram is bound, as this pass writes the luminance output directly from its push
    // constants.
    LuminanceOutput = addReadWriteTexture(1);
    end();
    create(device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(vantle::RenderDevice* device) {
    begin();
    HDRTexture = addTexture(1);
    LuminanceHistogram = addReadWriteByteAddressBuffer(2);
    end();
    create(device);
}

PostProcessDescriptorSet::PostProcessDescriptorSet(const SamplerSet& linearSamplers, vantle::RenderDevice* device) {
    begin();
    RtParams = addConstantBuffer(0);
    gInput = addTexture(1);
    gFlow = addTexture(2);
    gLumaAvg = addTexture(3);
    gSampler = addImmutableSampler(4, linearSamplers.clampClamp.get());
    end();
    create(device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    end();
    create(device);
}

TextureCopyDescriptorSet::TextureCopyDescriptorSet(vantle::RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    end();
    create(device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(vantle::RenderDevice* device) {
    begin();
    TMEM = addTexture(1);
    RGBA32 = addReadWriteTexture(2);
    end();
    create(device);
}

VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const vantle::RenderSampler* sampler,
                                                         vantle::RenderDevice* device) {
    begin();
    gInput = addTexture(1);
    // An immutable sampler is part of the set's layout, so the caller must pass the one the chosen
    // pipeline's layout was built with; a set made for the nearest record does not fit the linear
    // one.
    gSampler = addImmutableSampler(2, sampler);
    end();
    create(device);
}

}  // namespace Ulvo
