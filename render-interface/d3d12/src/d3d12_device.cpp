/*
 * Brings up a Direct3D 12 device and then acts as the factory for the backend's objects. The
 * constructor runs its steps in a fixed order: adapter and native device, allocator, empty
 * ray-tracing layouts, descriptor heaps, upload pool, timestamp frequency; a failure in the first
 * two ends it with `device` null. The factory methods wrap `*this` in a new object and return it
 * without looking at whether its native part was made. `capabilities` and `gpuUploadPoolInUse`,
 * set while the adapter is taken, steer the later steps and the choice of memory. The ray-tracing
 * build functions only fill in CPU-side records, with sizes of 0.
 */
#include "d3d12_device.h"

#include <cstdio>
#include <cstring>

#include "adapter_choice.h"
#include "d3d12_buffer.h"
#include "d3d12_command_queue.h"
#include "d3d12_descriptor_set.h"
#include "d3d12_framebuffer.h"
#include "d3d12_interface.h"
#include "d3d12_pipeline.h"
#include "d3d12_pipeline_layout.h"
#include "d3d12_query_pool.h"
#include "d3d12_raytracing.h"
#include "d3d12_sampler.h"
#include "d3d12_shader.h"
#include "d3d12_sync.h"
#include "d3d12_texture.h"
#include "raytracing_records.h"
#include "vantle/common/dxgi_formats.h"
#include "vantle/common/native_failure.h"

namespace vantle {

// The order carries dependencies: the allocator needs the native device and adapter, and the
// layouts, heaps, pool and queue are built from `*this` and so come after both. An early return
// leaves the heaps, layouts and pool null.
D3D12Device::D3D12Device(D3D12Interface& owner, const std::string& preferredDeviceName) : renderInterface(&owner) {
    if (!takeAdapter(preferredDeviceName) || !createAllocator()) {
        return;
    }
    // Reads what takeAdapter stored just before, so this test cannot move ahead of it.
    if (capabilities.raytracing) {
        createEmptyRaytracingLayouts();
    }
    createHeaps();
    createGPUUploadPool();
    measureTimestampFrequency();
}

// Released in a fixed order: the shader-visible heaps and the layouts first, then the device
// and adapter, the pool before the allocator it came from, and the two target heaps last. The
// objects the device made keep it alive until they are released, and the allocator holds a
// reference of its own, so the native device goes with the last of them.
D3D12Device::~D3D12Device() {
    // Resetting an empty pointer does nothing, so the same sequence also serves a device whose
    // constructor returned early. Without these calls the members would go in reverse order of
    // declaration, which puts the target heaps before the layouts and the native device last.
    viewHeap.reset();
    samplerHeap.reset();
    emptyGlobalPipelineLayout.reset();
    emptyLocalPipelineLayout.reset();
    device.reset();
    adapter.reset();
    gpuUploadPool.reset();
    allocator.reset();
    depthTargetHeap.reset();
    colorTargetHeap.reset();
}

// Writes no member until chooseAdapter has returned a result, so on failure `device` is still null
// and the capabilities and description keep their defaults.
bool D3D12Device::takeAdapter(const std::string& preferredDeviceName) {
    std::optional<TakenAdapter> taken =
        chooseAdapter(renderInterface->system(), *renderInterface->factory, preferredDeviceName);
    if (!taken) {
        std::fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        return false;
    }
    // The device, adapter and name are moved out of `taken`; the features, memory size and ids
    // read afterwards are separate fields that the moves leave alone.
    device = std::move(taken->device);
    adapter = std::move(taken->adapter);
    capabilities = deviceCapabilities(taken->features, taken->dedicatedVideoMemory);
    description.name = std::move(taken->name);
    description.vendor = taken->vendorId;
    description.driverVersion = taken->driverVersion;
    description.dedicatedVideoMemory = taken->dedicatedVideoMemory;
    // One flag for the whole lifetime of the device: createGPUUploadPool, createBuffer and
    // createPool read it rather than asking the capabilities again.
    gpuUploadPoolInUse = capabilities.uma;
    return true;
}

// Must follow takeAdapter, because the description borrows the native device and the adapter as
// plain pointers.
bool D3D12Device::createAllocator() {
    D3D12MA::ALLOCATOR_DESC desc;
    // With these flags, memory from the default pools is not promised to be zeroed, so new
    // resources must be written before they are read. Multisampled textures get a heap of their
    // own, while small buffers may share a larger block instead of being committed one by one.
    desc.Flags = D3D12MA::ALLOCATOR_FLAG_DEFAULT_POOLS_NOT_ZEROED |
                 D3D12MA::ALLOCATOR_FLAG_MSAA_TEXTURES_ALWAYS_COMMITTED |
                 D3D12MA::ALLOCATOR_FLAG_DONT_PREFER_SMALL_BUFFERS_COMMITTED;
    desc.pDevice = device.get();
    // 0 selects the library's default block size, and the null callbacks below select its default
    // CPU allocation.
    desc.PreferredBlockSize = 0;
    desc.pAllocationCallbacks = nullptr;
    desc.pAdapter = adapter.get();
    HRESULT result = renderInterface->system().createAllocator(desc, &allocator);
    if (FAILED(result)) {
        reportFailedCall("D3D12MA::CreateAllocator", hresultCode(result));
        // A null `device` is the sign of a failed start, so the device already taken is given up
        // here. The outcome then looks the same to a caller as finding no adapter.
        device.reset();
        adapter.reset();
        return false;
    }
    return true;
}

// The default global and local root signatures of ray-tracing pipelines. vkd3d reports no ray
// tracing, so no device here makes them.
void D3D12Device::createEmptyRaytracingLayouts() {
    // One description serves both layouts: the global one is built first, with `isLocal` at its
    // default, and then only that flag changes for the local one.
    RenderPipelineLayoutDesc empty;
    emptyGlobalPipelineLayout = std::make_unique<D3D12PipelineLayout>(*this, empty);
    empty.isLocal = true;
    emptyLocalPipelineLayout = std::make_unique<D3D12PipelineLayout>(*this, empty);
}

void D3D12Device::createHeaps() {
    viewHeap = std::make_unique<D3D12DescriptorHeap>(*this, ViewHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerHeap = std::make_unique<D3D12DescriptorHeap>(*this, SamplerHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    colorTargetHeap = std::make_unique<D3D12DescriptorHeap>(*this, ColorTargetHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    depthTargetHeap = std::make_unique<D3D12DescriptorHeap>(*this, DepthTargetHeapSize, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
}

// Without the flag the pool pointer stays null, and createBuffer tests the same flag before it
// hands the pool out.
void D3D12Device::createGPUUploadPool() {
    if (!gpuUploadPoolInUse) {
        return;
    }
    RenderPoolDesc desc;
    desc.heapType = RenderHeapType::GPU_UPLOAD;
    gpuUploadPool = std::make_unique<D3D12Pool>(*this, desc, true);
}

// Makes a direct queue just to ask for the frequency, in ticks per second; the queue is destroyed
// on return. Both a queue that could not be made and a failed query end in the fallback below.
void D3D12Device::measureTimestampFrequency() {
    D3D12CommandQueue queue(*this, RenderCommandListType::DIRECT);
    // The wrapper exists even when its native queue does not, so the pointer is tested first and
    // E_FAIL stands in for the missing answer.
    HRESULT result = queue.queue ? queue.queue->GetTimestampFrequency(&timestampFrequency) : E_FAIL;
    if (FAILED(result)) {
        // Written again because a failed call need not leave the initial value in place. A
        // frequency of 1 keeps a division by it defined, though the resulting times mean nothing.
        timestampFrequency = 1;
        std::fprintf(stderr, "GetTimestampFrequency failed with error code 0x%X. Timestamps will be inaccurate.\n",
                     static_cast<unsigned>(hresultCode(result)));
    }
}

std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return std::make_unique<D3D12DescriptorSet>(*this, desc);
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void* bytecode, uint64_t byteCount,
                                                        const char* entryPointName, RenderShaderFormat shaderFormat) {
    return std::make_unique<D3D12Shader>(*this, bytecode, byteCount, entryPointName, shaderFormat);
}

std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc& samplerDesc) {
    return std::make_unique<D3D12Sampler>(*this, samplerDesc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<D3D12ComputePipeline>(*this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<D3D12GraphicsPipeline>(*this, desc);
}

// The previous pipeline would be extended with state-object additions, which vkd3d lacks too.
std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                      const RenderPipeline*) {
    return std::make_unique<D3D12RaytracingPipeline>(*this, desc);
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType commandListType) {
    return std::make_unique<D3D12CommandQueue>(*this, commandListType);
}

// GPU-visible upload buffers come from the GPU-upload pool on a UMA adapter.
std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc& bufferDesc) {
    // Both conditions are needed: other heap types must not land in the upload pool, and without
    // the flag there is no pool. In either case the buffer gets a null pool and has only its
    // description to go by.
    const bool fromUploadPool = bufferDesc.heapType == RenderHeapType::GPU_UPLOAD && gpuUploadPoolInUse;
    return std::make_unique<D3D12Buffer>(*this, fromUploadPool ? gpuUploadPool.get() : nullptr, bufferDesc);
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc& textureDesc) {
    // The null argument is the pool: a texture made directly by the device belongs to none.
    return std::make_unique<D3D12Texture>(*this, nullptr, textureDesc);
}

std::unique_ptr<RenderAccelerationStructure> D3D12Device::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<D3D12AccelerationStructure>(*this, desc);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc& poolDesc) {
    // Passes the flag on, so that a caller's pool is built under the same setting as the device's
    // own, which is created with `true`.
    return std::make_unique<D3D12Pool>(*this, poolDesc, gpuUploadPoolInUse);
}

std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<D3D12PipelineLayout>(*this, desc);
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    return std::make_unique<D3D12CommandFence>(*this);
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    return std::make_unique<D3D12CommandSemaphore>(*this);
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc& framebufferDesc) {
    return std::make_unique<D3D12Framebuffer>(*this, framebufferDesc);
}

std::unique_ptr<RenderQueryPool> D3D12Device::createQueryPool(uint32_t queryCount) {
    return std::make_unique<D3D12QueryPool>(*this, queryCount);
}

namespace {

// The GPU address a reference points at: a buffer at 0x10000 with offset 256 gives 0x10100.
// Without a buffer the result is 0 and the offset is ignored.
uint64_t referenceAddress(const RenderBufferReference& reference) {
    return reference.buffer != nullptr ? reference.buffer->getDeviceAddress() + reference.offset : 0;
}

// Copies one record into a byte array at a position counted in records, not bytes: index 2 with
// 64-byte records starts at byte 128. There is no bounds check, so the caller sizes the array
// first. Copying bytes avoids treating the vector's storage as a `Record` object, and needs a
// trivially copyable type.
template <typename Record>
void writeRecordAt(std::vector<uint8_t>& bytes, size_t index, const Record& record) {
    std::memcpy(bytes.data() + index * sizeof(Record), &record, sizeof(Record));
}

}  // namespace

// The descriptions are written as Direct3D 12 lays them out; their build sizes would come from
// the prebuild query, which vkd3d does not offer, so they stay 0.
void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                            const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                            bool preferFastBuild, bool preferFastTrace) {
    // Widening the count first keeps the product in 64 bits. `assign` replaces whatever an earlier
    // use of `buildInfo` left, so the array holds exactly `meshCount` records, and with no meshes
    // it is empty and `meshes` is not read.
    buildInfo.buildData.assign(uint64_t{meshCount} * sizeof(RaytracingGeometryDesc), 0);
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        writeRecordAt(
            buildInfo.buildData, i,
            raytracingGeometryDesc(mesh, referenceAddress(mesh.indexBuffer), referenceAddress(mesh.vertexBuffer)));
    }
    buildInfo.meshCount = meshCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = 0;
    buildInfo.accelerationStructureSize = 0;
    reportNoRaytracing("GetRaytracingAccelerationStructurePrebuildInfo");
}

void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                         const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                         bool preferFastBuild, bool preferFastTrace) {
    // The byte count has to cover `instanceCount` records, since the loop writes that many without
    // checking.
    buildInfo.instancesBufferData.assign(raytracingInstanceBytes(instanceCount), 0);
    for (uint32_t i = 0; i < instanceCount; i++) {
        // The instance refers to its bottom-level structure by GPU address, so that structure's
        // buffer must already exist; an instance without one is written with address 0.
        writeRecordAt(buildInfo.instancesBufferData, i,
                      raytracingInstanceDesc(instances[i], referenceAddress(instances[i].bottomLevelAS)));
    }
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = 0;
    buildInfo.accelerationStructureSize = 0;
    reportNoRaytracing("GetRaytracingAccelerationStructurePrebuildInfo");
}

// A ray-tracing pipeline here has no programs, so there are no shader identifiers to place:
// the table info is left as it was.
void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups&,
                                            const RenderPipeline*, RenderDescriptorSet* const*) {
    reportNoRaytracing("GetShaderIdentifier");
}

const RenderDeviceCapabilities& D3D12Device::getCapabilities() const {
    return capabilities;
}

const RenderDeviceDescription& D3D12Device::getDescription() const {
    return description;
}

// Returns a mask in which each supported sample count is its own bit: support for 1, 2, 4 and 8
// samples gives 1 + 2 + 4 + 8 = 15. The loop doubles from 1 to 64, so the largest possible result
// is 127.
uint32_t D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    const uint32_t dxgiFormat = toDXGIFormat(format);
    // vkd3d answers one quality level for a single sample of any format value, even one that is
    // no format at all: a format outside the table supports nothing, so it is not asked about.
    if (dxgiFormat == InvalidDXGIFormat) {
        return 0;
    }
    uint32_t mask = 0;
    for (uint32_t samples = 1; samples <= 64; samples *= 2) {
        // The structure carries both the question and the answer, so it is made afresh for each
        // count and no quality level from the previous round can remain in it.
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels{};
        levels.Format = static_cast<DXGI_FORMAT>(dxgiFormat);
        levels.SampleCount = samples;
        levels.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
        HRESULT result = renderInterface->system().checkFeatureSupport(
            *device.get(), D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels));
        // A successful call is not enough: Direct3D reports an unsupported combination as zero
        // quality levels.
        if (SUCCEEDED(result) && levels.NumQualityLevels > 0) {
            mask |= samples;
        }
    }
    return mask;
}

bool D3D12Device::reservedQueryA() const {
    return false;
}

bool D3D12Device::reservedQueryB() const {
    return false;
}

}  // namespace vantle
