#pragma once
// Descriptor sets that the raster pipelines share with the fixed pipelines: the common set 0,
// the texture arrays of sets 1 and 2, and the framebuffer set 3 (also set 1 of the vertex
// depth tests). Conventions as in image_pass_descriptor_sets.h: members hold descriptor
// indices; without a device a class only describes its set.
#include <cstdint>

#include "ulvo/sampler_set.h"
#include "vantle/common/render_descriptor_set_base.h"

namespace Ulvo {

// Binding 0 constant buffer, 1 texture (not read by the fixed shaders), 2 texture.
class RasterFramebufferDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit RasterFramebufferDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t FbParams;
    uint32_t gUnusedTexture;
    uint32_t gBackgroundDepth;
};

// Binding 0: an array of textures indexed by texture-cache slot (or the TMEM images).
//
// With descriptor indexing the array is declared boundless with boundlessTextureCount entries
// and allocated with textureCount (at least one); unwritten entries are never read.
//
// Without it (no partially bound or variable-count arrays) the array is bounded: every layout
// holding the set must declare the same count, whatever textureCount a set is made for, and
// every descriptor of the layouts counts against the device's per-stage resource limit, which
// Vulkan guarantees only at 128 (the software driver's value). The raster layouts hold the
// common set (48 such descriptors), two of these sets, the framebuffer set (3) and one colour
// target, so each array gets (128 - 48 - 3 - 1) / 2 = 38 entries. A bound array is read
// whole, so its users write every entry (unused slots with any valid texture), and slots from
// 38 on cannot be bound on such a device.
class TextureCacheDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    static constexpr uint32_t boundlessTextureCount = 8192;
    static constexpr uint32_t boundedTextureCount = 38;

    // descriptorIndexing: the device's capability (RenderDeviceCapabilities::descriptorIndexing),
    // also when the set only describes a layout.
    TextureCacheDescriptorSet(uint32_t textureCount, bool descriptorIndexing, vantle::RenderDevice* device = nullptr);

    uint32_t gTextures;
    uint32_t textureCount;  // as requested
};

// Set 0 of the raster pipelines, 66 ranges (67 with ray tracing):
//   1 constant buffer FrParams; 2-6 structured buffers;
//   7-24 immutable samplers: the linear set's wrapWrap ... clampClamp, then the nearest set's
//        (their border samplers are not part of it);
//   25 constant buffer RtParams; 26 acceleration structure, only with ray-tracing support (its
//   index is then 25 and every later index one higher; recorded as 0 without it);
//   27-35 byte-address buffers; 36-40 structured buffers; 41-44 read-write formatted buffers;
//   45-66 read-write textures; 67 texture.
class RasterCommonDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    static constexpr uint32_t firstByteAddressBufferBinding = 27;
    static constexpr uint32_t firstStructuredBufferBinding = 36;
    static constexpr uint32_t firstReadWriteFormattedBufferBinding = 41;
    static constexpr uint32_t firstReadWriteTextureBinding = 45;

    RasterCommonDescriptorSet(const SamplerSet& linearSamplers, const SamplerSet& nearestSamplers, bool raytracing,
                              vantle::RenderDevice* device = nullptr);

    uint32_t FrParams;
    uint32_t instanceRDPParams;
    uint32_t RDPTiles;
    uint32_t GPUTiles;
    uint32_t instanceRenderIndices;
    uint32_t DynamicRenderParams;
    uint32_t linearSamplerIndices[9];  // in SamplerSet order, wrapWrap first
    uint32_t nearestSamplerIndices[9];
    uint32_t RtParams;
    uint32_t accelerationStructure = 0;
    uint32_t byteAddressBuffers[9];         // bindings 27-35
    uint32_t structuredBuffers[5];          // bindings 36-40
    uint32_t readWriteFormattedBuffers[4];  // bindings 41-44
    // Bindings 45-66. The embedded shaders name 46 gShadingPosition, 47 gShadingNormal,
    // 48 gShadingSpecular, 49 gDiffuse, 50 gInstanceId, 51 gDirectLightAccum,
    // 52 gIndirectLightAccum, 53 gReflection, 54 gRefraction, 55 gTransparent, 56 gFlow,
    // 57 gReactiveMask, 58 gLockMask, 60 gDepth, 65 gFilteredDirectLight, 66 gFilteredIndirectLight.
    uint32_t readWriteTextures[22];
    uint32_t texture;  // binding 67
};

}  // namespace Ulvo
