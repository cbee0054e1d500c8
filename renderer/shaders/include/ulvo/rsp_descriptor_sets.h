#pragma once
// Descriptor sets of the GPU vertex passes that stand in for the signal processor's vertex
// work. Conventions as in image_pass_descriptor_sets.h: members hold descriptor indices;
// without a device a class only describes its set.
#include <cstdint>

#include "vantle/common/render_descriptor_set_base.h"

namespace Ulvo {

// Binding 1 formatted buffer (modification pairs), 2 read-write structured buffer.
class RSPModifyDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit RSPModifyDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t srcModifyPos;
    uint32_t screenPos;
};

// Bindings 1-12 formatted buffers (vertex attributes and per-vertex table indices), 13-18
// structured buffers (the tables), 19-21 read-write structured buffers (the results).
class RSPProcessDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit RSPProcessDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t srcPos;
    uint32_t srcVel;
    uint32_t srcTc;
    uint32_t srcTcVel;
    uint32_t srcCol;
    uint32_t srcNorm;
    uint32_t srcViewProjIndices;
    uint32_t srcWorldIndices;
    uint32_t srcFogIndices;
    uint32_t srcLightIndices;
    uint32_t srcLightCounts;
    uint32_t srcLookAtIndices;
    uint32_t rspViewportVector;
    uint32_t rspFogVector;
    uint32_t rspLightVector;
    uint32_t rspLookAtVector;
    uint32_t viewProjTransforms;
    uint32_t worldTransforms;
    uint32_t dstPos;
    uint32_t dstTc;
    uint32_t dstCol;
};

// Bindings 1-3 structured buffers, 4 read-write structured buffer.
class RSPSmoothNormalDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit RSPSmoothNormalDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t srcWorldPos;
    uint32_t srcCol;
    uint32_t srcFaceIndices;
    uint32_t dstWorldNorm;
};

// Set 0 of the vertex depth tests. Bindings 1, 2 structured buffers, 3 read-write structured.
class RSPVertexTestZDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit RSPVertexTestZDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t screenPos;
    uint32_t srcFaceIndices;
    uint32_t dstFaceIndices;
};

// Bindings 1-4 formatted buffers, 5-7 structured buffers (matrices), 8-10 read-write
// structured buffers.
class RSPWorldDescriptorSet final : public vantle::RenderDescriptorSetBase {
public:
    explicit RSPWorldDescriptorSet(vantle::RenderDevice* device = nullptr);

    uint32_t srcPos;
    uint32_t srcVel;
    uint32_t srcNorm;
    uint32_t srcIndices;
    uint32_t worldMats;
    uint32_t invTWorldMats;
    uint32_t prevWorldMats;
    uint32_t dstPos;
    uint32_t dstNorm;
    uint32_t dstVel;
};

}  // namespace Ulvo
