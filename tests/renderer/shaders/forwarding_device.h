/*
 * Acts as a render device by holding another one and handing each override's arguments to it
 * unchanged. What the inner device creates goes back to the caller as it is, without a wrapper, so
 * later calls on a pipeline, buffer or command queue do not pass through here. A derived class
 * overrides just the calls it wants to watch or alter and leaves the others to this class. There
 * is no state besides the inner device, and no locking, so the rules for calls from several
 * threads are those of that device.
 */
#pragma once
// A render device that passes every call to another one: the base of the test devices that
// watch or change a few calls (which pipelines are created, on which thread, with what result).
#include <memory>
#include <utility>

#include "vantle/render_interface.h"

namespace renderer_shaders_tests {

// The methods are marked override, so a changed signature in vantle::RenderDevice stops the build
// here instead of leaving a call that is no longer forwarded.
class ForwardingDevice : public vantle::RenderDevice {
public:
    // Takes ownership of the inner device. It must not be null: the methods below dereference it
    // without a check.
    explicit ForwardingDevice(std::unique_ptr<vantle::RenderDevice> device) : device_(std::move(device)) {}

    // An override in a derived class can call this version to get the real pipeline, before or
    // after its own bookkeeping, or hand it a changed copy of the description.
    std::unique_ptr<vantle::RenderPipeline> createGraphicsPipeline(
        const vantle::RenderGraphicsPipelineDesc& desc) override {
        return device_->createGraphicsPipeline(desc);
    }
    std::unique_ptr<vantle::RenderDescriptorSet> createDescriptorSet(
        const vantle::RenderDescriptorSetDesc& desc) override {
        return device_->createDescriptorSet(desc);
    }
    std::unique_ptr<vantle::RenderShader> createShader(const void* bytecode, uint64_t byteCount,
                                                       const char* entryPointName,
                                                       vantle::RenderShaderFormat shaderFormat) override {
        return device_->createShader(bytecode, byteCount, entryPointName, shaderFormat);
    }
    std::unique_ptr<vantle::RenderSampler> createSampler(const vantle::RenderSamplerDesc& desc) override {
        return device_->createSampler(desc);
    }
    std::unique_ptr<vantle::RenderPipeline> createComputePipeline(
        const vantle::RenderComputePipelineDesc& desc) override {
        return device_->createComputePipeline(desc);
    }
    // previous can be passed straight on because pipelines are not wrapped: a pipeline made
    // through this class is the very object the inner device made. A derived class that wraps
    // pipelines would have to unwrap it here, and likewise in setShaderBindingTableInfo.
    std::unique_ptr<vantle::RenderPipeline> createRaytracingPipeline(const vantle::RenderRaytracingPipelineDesc& desc,
                                                                     const vantle::RenderPipeline* previous) override {
        return device_->createRaytracingPipeline(desc, previous);
    }
    std::unique_ptr<vantle::RenderCommandQueue> createCommandQueue(vantle::RenderCommandListType type) override {
        return device_->createCommandQueue(type);
    }
    std::unique_ptr<vantle::RenderBuffer> createBuffer(const vantle::RenderBufferDesc& desc) override {
        return device_->createBuffer(desc);
    }
    std::unique_ptr<vantle::RenderTexture> createTexture(const vantle::RenderTextureDesc& desc) override {
        return device_->createTexture(desc);
    }
    std::unique_ptr<vantle::RenderAccelerationStructure> createAccelerationStructure(
        const vantle::RenderAccelerationStructureDesc& desc) override {
        return device_->createAccelerationStructure(desc);
    }
    std::unique_ptr<vantle::RenderPool> createPool(const vantle::RenderPoolDesc& desc) override {
        return device_->createPool(desc);
    }
    std::unique_ptr<vantle::RenderPipelineLayout> createPipelineLayout(
        const vantle::RenderPipelineLayoutDesc& desc) override {
        return device_->createPipelineLayout(desc);
    }
    std::unique_ptr<vantle::RenderCommandFence> createCommandFence() override {
        return device_->createCommandFence();
    }
    std::unique_ptr<vantle::RenderCommandSemaphore> createCommandSemaphore() override {
        return device_->createCommandSemaphore();
    }
    std::unique_ptr<vantle::RenderFramebuffer> createFramebuffer(const vantle::RenderFramebufferDesc& desc) override {
        return device_->createFramebuffer(desc);
    }
    std::unique_ptr<vantle::RenderQueryPool> createQueryPool(uint32_t queryCount) override {
        return device_->createQueryPool(queryCount);
    }
    // info goes on by reference, so whatever the inner device writes lands in the caller's own
    // object.
    void setBottomLevelASBuildInfo(vantle::RenderBottomLevelASBuildInfo& info,
                                   const vantle::RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                   bool preferFastBuild, bool preferFastTrace) override {
        device_->setBottomLevelASBuildInfo(info, meshes, meshCount, preferFastBuild, preferFastTrace);
    }
    void setTopLevelASBuildInfo(vantle::RenderTopLevelASBuildInfo& info,
                                const vantle::RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                bool preferFastBuild, bool preferFastTrace) override {
        device_->setTopLevelASBuildInfo(info, instances, instanceCount, preferFastBuild, preferFastTrace);
    }
    void setShaderBindingTableInfo(vantle::RenderShaderBindingTableInfo& info,
                                   const vantle::RenderShaderBindingGroups& groups,
                                   const vantle::RenderPipeline* pipeline,
                                   vantle::RenderDescriptorSet* const* descriptorSets) override {
        device_->setShaderBindingTableInfo(info, groups, pipeline, descriptorSets);
    }
    // The reference is the inner device's own and must not outlive it. A derived class that
    // reports other capabilities must keep its altered copy in a member, since a reference to a
    // local would dangle.
    const vantle::RenderDeviceCapabilities& getCapabilities() const override {
        return device_->getCapabilities();
    }
    const vantle::RenderDeviceDescription& getDescription() const override {
        return device_->getDescription();
    }
    uint32_t getSampleCountsSupported(vantle::RenderFormat format) const override {
        return device_->getSampleCountsSupported(format);
    }
    bool reservedQueryA() const override {
        return device_->reservedQueryA();
    }
    bool reservedQueryB() const override {
        return device_->reservedQueryB();
    }

protected:
    // Protected so that derived classes can also reach the inner device directly. It is destroyed
    // together with this object.
    std::unique_ptr<vantle::RenderDevice> device_;
};

}  // namespace renderer_shaders_tests
