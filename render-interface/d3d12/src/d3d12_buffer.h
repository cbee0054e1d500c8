#pragma once
// The backend's buffers and their formatted views. A buffer's resource description, initial
// states and allocation description follow from its RenderBufferDesc alone; the functions
// below compute them so that they can be checked without a device.
#include <memory>
#include <string>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "memory_allocator.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;
class D3D12Pool;

// Constant buffers take whole 256-byte blocks; the description keeps the size as given.
D3D12_RESOURCE_DESC bufferResourceDesc(const RenderBufferDesc& desc);
D3D12_RESOURCE_STATES bufferInitialStates(const RenderBufferDesc& desc);
// The heap type and committed flag of a buffer; `pool` may be null.
D3D12MA::ALLOCATION_DESC bufferAllocationDesc(const RenderBufferDesc& desc, D3D12Pool* pool);

// The flag an allocation description carries for a committed resource.
uint32_t allocationFlags(bool committed);

class D3D12Buffer final : public RenderBuffer {
public:
    // On a failed CreateResource prints the call's line and leaves resource and allocation null.
    D3D12Buffer(D3D12Device& device, D3D12Pool* pool, const RenderBufferDesc& desc);
    ~D3D12Buffer() override;
    D3D12Buffer(const D3D12Buffer&) = delete;
    D3D12Buffer& operator=(const D3D12Buffer&) = delete;

    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;

    ID3D12Resource* resource = nullptr;
    D3D12_RESOURCE_STATES resourceStates = D3D12_RESOURCE_STATE_COMMON;
    D3D12Device* device;
    std::unique_ptr<D3D12MA::Allocation> allocation;
    D3D12Pool* pool;
    RenderBufferDesc desc;
};

class D3D12BufferFormattedView final : public RenderBufferFormattedView {
public:
    D3D12BufferFormattedView(D3D12Buffer& buffer, RenderFormat format) : format(format), buffer(&buffer) {}

    RenderFormat format;  // converted when a descriptor set writes the view
    D3D12Buffer* buffer;
};

// Sets an object's debug name: vkd3d reads names as WCHAR strings, which on this system hold
// whole code points, so the UTF-16 form is joined back into code points first.
void setObjectName(ID3D12Object& object, const std::string& name);

}  // namespace vantle
