#pragma once
// Descriptor-set descriptions built one range at a time. A class derived from
// RenderDescriptorSetBase declares its bindings in its constructor (begin, the adds, end) and,
// when it is given a device, creates the set; without a device it only describes the set, for
// RenderPipelineLayoutBuilder to make pipeline layouts from.
//
// Descriptor indices: a range's descriptors are numbered on from the running count of
// descriptors declared before it, so a range's index is the sum of the counts of the ranges
// before it, not its binding number. RenderDescriptorSet::setBuffer, setTexture and setSampler
// take these indices.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "vantle/render_interface.h"

namespace vantle {

// Sampler-pointer arrays that ranges point into: each array lives in a list node of its own,
// so it keeps its address while more arrays are added.
using RenderSamplerArrays = std::list<std::vector<const RenderSampler*>>;

// Copies `count` sampler pointers into a new node of `arrays` and returns the copy.
const RenderSampler* const* copySamplerArray(RenderSamplerArrays& arrays, const RenderSampler* const* samplers,
                                             uint32_t count);

class RenderDescriptorSetBase {
public:
    RenderDescriptorSetBase() = default;
    virtual ~RenderDescriptorSetBase() = default;

    // The description points into the object itself.
    RenderDescriptorSetBase(const RenderDescriptorSetBase&) = delete;
    RenderDescriptorSetBase& operator=(const RenderDescriptorSetBase&) = delete;

    // Forgets every range and sampler array, restarts the running index at 0 and opens the set.
    void begin();
    // Appends the range and returns its descriptor index; the running index grows by its count.
    uint32_t addRange(const RenderDescriptorRange& range);
    uint32_t addConstantBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteFormattedBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteTexture(uint32_t binding, uint32_t count = 1);
    uint32_t addStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteStructuredBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count = 1);
    uint32_t addAccelerationStructure(uint32_t binding, uint32_t count = 1);
    // A sampler range whose samplers are fixed in the layout (Vulkan immutable samplers,
    // Direct3D 12 static samplers). The pointer array is copied; the samplers are borrowed and
    // must outlive every layout and set made from the description.
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers, uint32_t count);
    uint32_t addImmutableSampler(uint32_t binding, const RenderSampler* sampler);
    // Points the description at the ranges and closes the set. A boundless last range is
    // declared with its count as the upper bound and allocated with boundlessRangeSize.
    void end(bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
    // Creates descriptorSet from the description; does nothing without a device, so a class
    // built without one only describes its set.
    void create(RenderDevice* device);

    RenderSamplerArrays samplerArrays;
    std::vector<RenderDescriptorRange> descriptorRanges;
    RenderDescriptorSetDesc descriptorSetDesc;
    bool open = false;
    uint32_t descriptorIndex = 0;  // descriptors declared so far
    std::unique_ptr<RenderDescriptorSet> descriptorSet;

private:
    uint32_t addTyped(RenderDescriptorRangeType type, uint32_t binding, uint32_t count);
};

}  // namespace vantle
