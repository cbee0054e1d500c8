#pragma once
// Descriptor sets of the passes between emulated RAM and GPU framebuffers: change detection,
// change drawing, reinterpretation and the write-back to RAM. Conventions as in
// image_pass_descriptor_sets.h: members hold descriptor indices; without a device a class only
// describes its set.
#include <cstdint>

#include "vantle/common/render_descriptor_set_base.h"

namespace Ulvo {

// Binding 0 read-write structured buffer: the changed-pixel counter.
class FbChangesClearDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit FbChangesClearDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gOutputCount;
};

// Set 0 of the change passes. Bindings 1, 2 formatted buffers (new and current RAM words),
// 3 read-write structured buffer (the counter).
class FbChangesInputDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit FbChangesInputDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gNewInput;
    uint32_t gCurInput;
    uint32_t gOutputCount;
};

// Set 1 of the change passes. Bindings 0, 1, 2 read-write textures.
class FbChangesOutputDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit FbChangesOutputDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gOutputChangeColor;
    uint32_t gOutputChangeDepth;
    uint32_t gOutputChangeBoolean;
};

// Bindings 1, 2, 3 textures: the changed colours, depths and the per-pixel change flag.
class FbChangesDrawDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit FbChangesDrawDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gColor;
    uint32_t gDepth;
    uint32_t gBoolean;
};

// Bindings 1, 2 textures (colour and the TMEM bytes of the palette), 3 read-write texture.
class FbReinterpretDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit FbReinterpretDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gInputColor;
    uint32_t gInputTLUT;
    uint32_t gOutput;
};

// Set 0 of the write-back passes. Binding 1 read-write formatted buffer (RAM words).
class FbWriteBufferDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit FbWriteBufferDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gOutput;
};

// Set 1 of the write-back passes. Binding 0 texture.
class FbWriteTextureDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit FbWriteTextureDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t gInput;
};

}  // namespace Ulvo
