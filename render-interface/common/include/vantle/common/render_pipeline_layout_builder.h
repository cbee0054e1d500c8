#pragma once
// A pipeline-layout description assembled from push-constant ranges, set descriptions and root
// descriptors. The builder keeps its own copies of every set's ranges and immutable-sampler
// arrays, so the sets it was given may be destroyed once added; the samplers themselves are
// borrowed. One finished description may create any number of layouts; begin starts over.
#include <cstdint>
#include <memory>
#include <vector>

#include "vantle/common/render_descriptor_set_base.h"
#include "vantle/render_interface.h"

namespace vantle {

class RenderPipelineLayoutBuilder {
public:
    RenderPipelineLayoutBuilder() = default;

    // The description points into the builder itself.
    RenderPipelineLayoutBuilder(const RenderPipelineLayoutBuilder&) = delete;
    RenderPipelineLayoutBuilder& operator=(const RenderPipelineLayoutBuilder&) = delete;

    // Forgets everything, stores the two flags (Direct3D 12's local root signature and input
    // layout) and opens the description.
    void begin(bool isLocal = false, bool allowInputLayout = false);
    // Returns the range's index among the push-constant ranges.
    uint32_t addPushConstant(uint32_t binding, uint32_t set, uint32_t size, uint32_t stageFlags, uint32_t offset = 0);
    // Returns the set index: its position among the added sets, 0 for the first.
    uint32_t addDescriptorSet(const RenderDescriptorSetDesc& descriptorSetDesc);
    // Returns the root descriptor's index (Direct3D 12 only).
    uint32_t addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace, RenderRootDescriptorType type);
    // Points the description at the copies and closes it.
    void end();
    std::unique_ptr<RenderPipelineLayout> create(RenderDevice& device) const;

    std::vector<RenderPushConstantRange> pushConstantRanges;
    RenderSamplerArrays samplerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;  // every added set's ranges, in order
    std::vector<RenderDescriptorSetDesc> descriptorSetDescs;
    std::vector<uint32_t> firstRangeOfSet;  // index into descriptorRanges per set
    std::vector<RenderRootDescriptorDesc> rootDescriptorDescs;
    RenderPipelineLayoutDesc pipelineLayoutDesc;
    bool open = false;
};

}  // namespace vantle
