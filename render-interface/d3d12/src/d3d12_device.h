#pragma once
// The backend's RenderDevice: the Direct3D 12 device on the chosen adapter, the memory
// allocator, the four descriptor heaps, the GPU-upload pool of a UMA adapter, the capability
// and description records and the timestamp frequency. The device is vkd3d's ID3D12Device; it
// offers none of the newer device interfaces, and its capabilities say what it answered.
#include <memory>
#include <string>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "d3d12_descriptor_heap.h"
#include "d3d12_pool.h"
#include "dxgi_layer.h"
#include "memory_allocator.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Interface;

// The sizes of the four descriptor heaps.
inline constexpr uint32_t ViewHeapSize = 65536;
inline constexpr uint32_t SamplerHeapSize = 1024;
inline constexpr uint32_t ColorTargetHeapSize = 16384;
inline constexpr uint32_t DepthTargetHeapSize = 16384;

class D3D12Device final : public RenderDevice {
public:
    // Builds everything in order; when no adapter qualifies or the allocator fails, prints the
    // line saying so and leaves `device` null (createDevice then answers null).
    D3D12Device(D3D12Interface& renderInterface, const std::string& preferredDeviceName);
    ~D3D12Device() override;

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* bytecode, uint64_t byteCount, const char* entryPointName,
                                               RenderShaderFormat shaderFormat) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& samplerDesc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType commandListType) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& bufferDesc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& textureDesc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& poolDesc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& framebufferDesc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet* const* descriptorSets) override;
    const RenderDeviceCapabilities& getCapabilities() const override;
    const RenderDeviceDescription& getDescription() const override;
    uint32_t getSampleCountsSupported(RenderFormat format) const override;
    bool reservedQueryA() const override;
    bool reservedQueryB() const override;

    ComPtr<ID3D12Device> device;
    D3D12Interface* renderInterface;
    std::unique_ptr<dxgi::Adapter> adapter;
    std::unique_ptr<D3D12MA::Allocator> allocator;
    std::unique_ptr<RenderPipelineLayout> emptyGlobalPipelineLayout;
    std::unique_ptr<RenderPipelineLayout> emptyLocalPipelineLayout;
    std::unique_ptr<D3D12DescriptorHeap> viewHeap;  // CBV/SRV/UAV
    std::unique_ptr<D3D12DescriptorHeap> samplerHeap;
    std::unique_ptr<D3D12DescriptorHeap> colorTargetHeap;  // RTV
    std::unique_ptr<D3D12DescriptorHeap> depthTargetHeap;  // DSV
    std::unique_ptr<D3D12Pool> gpuUploadPool;
    RenderDeviceCapabilities capabilities;
    RenderDeviceDescription description;
    uint64_t timestampFrequency = 1;
    bool gpuUploadPoolInUse = false;

private:
    bool takeAdapter(const std::string& preferredDeviceName);
    bool createAllocator();
    void createEmptyRaytracingLayouts();
    void createHeaps();
    void createGPUUploadPool();
    void measureTimestampFrequency();
};

}  // namespace vantle
