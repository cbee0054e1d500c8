/*
 * Builds the descriptor sets that the raster shaders read, one constructor per set. Each
 * constructor opens the description with begin(), adds its bindings, closes it with end() and only
 * then calls create(). The index that each add call returns is kept in a member, so that the
 * descriptor can be addressed later. RasterShaderUber builds the same sets without a device to
 * describe its pipeline layout, so a change of bindings here changes that layout too.
 */
#include "ulvo/raster_descriptor_sets.h"

namespace Ulvo {

namespace {

// The nine samplers of a set that the raster shaders use, in binding order.
void addAddressingSamplers(vantle::RenderDescriptorSetBase& set, uint32_t firstBinding, const SamplerSet& samplers,
                           uint32_t (&indices)[9]) {
    const vantle::RenderSampler* inOrder[9] = {
        samplers.wrapWrap.get(),   samplers.wrapMirror.get(),   samplers.wrapClamp.get(),
        samplers.mirrorWrap.get(), samplers.mirrorMirror.get(), samplers.mirrorClamp.get(),
        samplers.clampWrap.get(),  samplers.clampMirror.get(),  samplers.clampClamp.get(),
    };
    for (uint32_t i = 0; i < 9; i++) {
        indices[i] = set.addImmutableSampler(firstBinding + i, inOrder[i]);
    }
}

}  // namespace

RasterFramebufferDescriptorSet::RasterFramebufferDescriptorSet(vantle::RenderDevice* device) {
    begin();
    FbParams = addConstantBuffer(0);
    gUnusedTexture = addTexture(1);
    gBackgroundDepth = addTexture(2);
    end();
    create(device);
}

TextureCacheDescriptorSet::TextureCacheDescriptorSet(uint32_t textureCount, bool descriptorIndexing,
                                                     vantle::RenderDevice* device)
    : textureCount(textureCount) {
    begin();
    // With descriptor indexing the array is declared at boundlessTextureCount and end() receives
    // the textureCount of this set; without it the array has the fixed size boundedTextureCount
    // and textureCount is only stored.
    gTextures = addTexture(0, descriptorIndexing ? boundlessTextureCount : boundedTextureCount);
    if (descriptorIndexing) {
        end(true, textureCount);
    } else {
        end();
    }
    create(device);
}

RasterCommonDescriptorSet::RasterCommonDescriptorSet(const SamplerSet& linearSamplers,
                                                     const SamplerSet& nearestSamplers, bool raytracing,
                                                     vantle::RenderDevice* device) {
    begin();
    FrParams = addConstantBuffer(1);
    instanceRDPParams = addStructuredBuffer(2);
    RDPTiles = addStructuredBuffer(3);
    GPUTiles = addStructuredBuffer(4);
    instanceRenderIndices = addStructuredBuffer(5);
    DynamicRenderParams = addStructuredBuffer(6);
    // Each call takes nine bindings, 7 to 15 and then 16 to 24, so RtParams comes next at 25.
    addAddressingSamplers(*this, 7, linearSamplers, linearSamplerIndices);
    addAddressingSamplers(*this, 16, nearestSamplers, nearestSamplerIndices);
    RtParams = addConstantBuffer(25);
    // Without raytracing binding 26 stays undescribed; later bindings keep their numbers because
    // each is given explicitly.
    if (raytracing) {
        accelerationStructure = addAccelerationStructure(26);
    }
    for (uint32_t i = 0; i < 9; i++) {
        byteAddressBuffers[i] = addByteAddressBuffer(firstByteAddressBufferBinding + i);
    }
    for (uint32_t i = 0; i < 5; i++) {
        structuredBuffers[i] = addStructuredBuffer(firstStructuredBufferBinding + i);
    }
    for (uint32_t i = 0; i < 4; i++) {
        readWriteFormattedBuffers[i] = addReadWriteFormattedBuffer(firstReadWriteFormattedBufferBinding + i);
    }
    for (uint32_t i = 0; i < 22; i++) {
        readWriteTextures[i] = addReadWriteTexture(firstReadWriteTextureBinding + i);
    }
    texture = addTexture(67);
    end();
    create(device);
}

}  // namespace Ulvo
