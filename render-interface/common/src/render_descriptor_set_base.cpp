/*
 * Builds a descriptor-set description range by range and can create the set from it. The order is
 * begin, the adds, end, then create: begin clears the old description, each add appends a range
 * and advances descriptorIndex, and end exposes the finished ranges through descriptorSetDesc.
 * That description holds pointers into this object's own containers, so it is usable only while
 * the object lives and its ranges stay unchanged.
 */
#include "vantle/common/render_descriptor_set_base.h"

#include <cassert>

namespace vantle {

const RenderSampler* const* copySamplerArray(RenderSamplerArrays& arrays, const RenderSampler* const* samplers,
                                             uint32_t count) {
    // The new vector is built from the pointer range inside its list node; later additions neither
    // move the node nor reallocate its array, so the returned pointer stays good until the list is
    // cleared.
    return arrays.emplace_back(samplers, samplers + count).data();
}

// Invalidates the pointers in any earlier description, but leaves an already created descriptorSet
// in place.
void RenderDescriptorSetBase::begin() {
    samplerArrays.clear();
    descriptorRanges.clear();
    descriptorSetDesc = {};
    descriptorIndex = 0;
    open = true;
}

uint32_t RenderDescriptorSetBase::addRange(const RenderDescriptorRange& range) {
    assert(open && "ranges are added between begin and end");
    // Taken before the count is added: ranges of 1, 4 and 2 descriptors return 0, 1 and 5, leaving
    // descriptorIndex at 7.
    uint32_t rangeIndex = descriptorIndex;
    descriptorRanges.push_back(range);
    descriptorIndex += range.count;
    return rangeIndex;
}

uint32_t RenderDescriptorSetBase::addTyped(RenderDescriptorRangeType type, uint32_t binding, uint32_t count) {
    // The range lists its count before its binding, the reverse of this function's parameters. The
    // null means no immutable samplers.
    return addRange({type, count, binding, nullptr});
}

uint32_t RenderDescriptorSetBase::addConstantBuffer(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::CONSTANT_BUFFER, binding, count);
}

uint32_t RenderDescriptorSetBase::addFormattedBuffer(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::FORMATTED_BUFFER, binding, count);
}

uint32_t RenderDescriptorSetBase::addReadWriteFormattedBuffer(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, binding, count);
}

uint32_t RenderDescriptorSetBase::addTexture(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::TEXTURE, binding, count);
}

uint32_t RenderDescriptorSetBase::addReadWriteTexture(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::READ_WRITE_TEXTURE, binding, count);
}

uint32_t RenderDescriptorSetBase::addStructuredBuffer(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::STRUCTURED_BUFFER, binding, count);
}

uint32_t RenderDescriptorSetBase::addReadWriteStructuredBuffer(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, binding, count);
}

uint32_t RenderDescriptorSetBase::addByteAddressBuffer(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, binding, count);
}

uint32_t RenderDescriptorSetBase::addReadWriteByteAddressBuffer(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, binding, count);
}

uint32_t RenderDescriptorSetBase::addAccelerationStructure(uint32_t binding, uint32_t count) {
    return addTyped(RenderDescriptorRangeType::ACCELERATION_STRUCTURE, binding, count);
}

uint32_t RenderDescriptorSetBase::addImmutableSampler(uint32_t binding, const RenderSampler* const* samplers,
                                                      uint32_t count) {
    // The range stores the copy's address, so the caller's array may go away after the call.
    const RenderSampler* const* copy = copySamplerArray(samplerArrays, samplers, count);
    return addRange({RenderDescriptorRangeType::SAMPLER, count, binding, copy});
}

uint32_t RenderDescriptorSetBase::addImmutableSampler(uint32_t binding, const RenderSampler* sampler) {
    // The address of the parameter is enough here, because the one-element array is copied before
    // this call returns.
    return addImmutableSampler(binding, &sampler, 1);
}

void RenderDescriptorSetBase::end(bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    assert(open && "end follows begin");
    // The address is taken only now because push_back may have moved the ranges while they were
    // being added.
    descriptorSetDesc.descriptorRanges = descriptorRanges.data();
    descriptorSetDesc.descriptorRangesCount = static_cast<uint32_t>(descriptorRanges.size());
    descriptorSetDesc.lastRangeIsBoundless = lastRangeIsBoundless;
    descriptorSetDesc.boundlessRangeSize = boundlessRangeSize;
    open = false;
}

void RenderDescriptorSetBase::create(RenderDevice* device) {
    if (device != nullptr) {
        // Needs end to have run, since that is what fills in the range pointer and count. A set
        // created earlier is replaced.
        descriptorSet = device->createDescriptorSet(descriptorSetDesc);
    }
}

}  // namespace vantle
