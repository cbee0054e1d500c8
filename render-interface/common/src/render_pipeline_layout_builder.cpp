/*
 * Gathers the parts of a pipeline layout and hands the finished description to a device. The add
 * calls copy records into vectors the builder owns and return the new entry's index within its own
 * kind. The description receives the vectors' addresses in end, so create belongs after end, and
 * the builder must stay alive and unchanged for as long as the description is read.
 */
#include "vantle/common/render_pipeline_layout_builder.h"

#include <cassert>

namespace vantle {

void RenderPipelineLayoutBuilder::begin(bool isLocal, bool allowInputLayout) {
    pushConstantRanges.clear();
    samplerArrays.clear();
    descriptorRanges.clear();
    descriptorSetDescs.clear();
    firstRangeOfSet.clear();
    rootDescriptorDescs.clear();
    pipelineLayoutDesc = {};
    pipelineLayoutDesc.isLocal = isLocal;
    pipelineLayoutDesc.allowInputLayout = allowInputLayout;
    open = true;
}

uint32_t RenderPipelineLayoutBuilder::addPushConstant(uint32_t binding, uint32_t set, uint32_t size,
                                                      uint32_t stageFlags, uint32_t offset) {
    assert(open && "push constants are added between begin and end");
    // The initialiser puts offset ahead of size, while the parameter list has size before the
    // stages and the offset.
    pushConstantRanges.push_back({binding, set, offset, size, stageFlags});
    return static_cast<uint32_t>(pushConstantRanges.size() - 1);
}

uint32_t RenderPipelineLayoutBuilder::addDescriptorSet(const RenderDescriptorSetDesc& descriptorSetDesc) {
    assert(open && "sets are added between begin and end");
    // The start is kept as an index because a growing vector may move its storage and leave a
    // pointer dangling. Two sets with 2 and 3 ranges record the starts 0 and 2.
    firstRangeOfSet.push_back(static_cast<uint32_t>(descriptorRanges.size()));
    descriptorSetDescs.push_back(descriptorSetDesc);
    for (uint32_t i = 0; i < descriptorSetDesc.descriptorRangesCount; i++) {
        RenderDescriptorRange range = descriptorSetDesc.descriptorRanges[i];
        if (range.immutableSampler != nullptr) {
            // The range is a local copy, so redirecting its sampler pointer leaves the caller's
            // description as it was.
            range.immutableSampler = copySamplerArray(samplerArrays, range.immutableSampler, range.count);
        }
        descriptorRanges.push_back(range);
    }
    return static_cast<uint32_t>(descriptorSetDescs.size() - 1);
}

uint32_t RenderPipelineLayoutBuilder::addRootDescriptor(uint32_t shaderRegister, uint32_t registerSpace,
                                                        RenderRootDescriptorType type) {
    assert(open && "root descriptors are added between begin and end");
    rootDescriptorDescs.push_back({shaderRegister, registerSpace, type});
    return static_cast<uint32_t>(rootDescriptorDescs.size() - 1);
}

void RenderPipelineLayoutBuilder::end() {
    assert(open && "end follows begin");
    // Without push constants the pointer and the count keep the values begin gave them when it
    // reset the description.
    if (!pushConstantRanges.empty()) {
        pipelineLayoutDesc.pushConstantRanges = pushConstantRanges.data();
        pipelineLayoutDesc.pushConstantRangesCount = static_cast<uint32_t>(pushConstantRanges.size());
    }
    // The ranges were copied as the sets came, so the copies are pointed at only now that the
    // range vector no longer grows.
    for (size_t set = 0; set < descriptorSetDescs.size(); set++) {
        // A set without ranges gets the place where the next set's ranges start; its own count of
        // 0 says that nothing is to be read there.
        descriptorSetDescs[set].descriptorRanges = descriptorRanges.data() + firstRangeOfSet[set];
    }
    pipelineLayoutDesc.descriptorSetDescs = descriptorSetDescs.data();
    pipelineLayoutDesc.descriptorSetDescsCount = static_cast<uint32_t>(descriptorSetDescs.size());
    if (!rootDescriptorDescs.empty()) {
        pipelineLayoutDesc.rootDescriptorDescs = rootDescriptorDescs.data();
        pipelineLayoutDesc.rootDescriptorDescsCount = static_cast<uint32_t>(rootDescriptorDescs.size());
    }
    // The description goes on pointing into the vectors, so the next begin, which clears them,
    // ends the use of this layout's pointers.
    open = false;
}

std::unique_ptr<RenderPipelineLayout> RenderPipelineLayoutBuilder::create(RenderDevice& device) const {
    return device.createPipelineLayout(pipelineLayoutDesc);
}

}  // namespace vantle
