/*
 * Creates and owns one Direct3D 12 buffer. The helpers turn the buffer's flags and heap type into
 * a resource description, initial states and an allocation request, which the constructor passes
 * to the device's allocator. A failed creation is reported rather than thrown and leaves an object
 * without a resource: getDeviceAddress then answers 0, but map, unmap and setName need a resource
 * to work on.
 */
#include "d3d12_buffer.h"

#include "d3d12_device.h"
#include "d3d12_pool.h"
#include "vantle/common/native_failure.h"
#include "vantle/d3d12/d3d12_factory.h"

namespace vantle {
namespace {

// Direct3D 12 requires the size of a constant-buffer view to be a multiple of this.
constexpr uint64_t ConstantBufferAlignment = 256;

// Acceleration structures are included because Direct3D 12 requires unordered access on the
// buffers that hold them, even when the caller did not ask for it.
bool allowsUnorderedAccess(uint32_t flags) {
    constexpr uint32_t unorderedFlags = RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::UNORDERED_ACCESS |
                                        RenderBufferFlag::UNORDERED_ACCESS_WRITE;
    return (flags & unorderedFlags) != 0;
}

D3D12_HEAP_TYPE bufferHeapType(RenderHeapType heapType) {
    switch (heapType) {
        case RenderHeapType::UPLOAD:
            return D3D12_HEAP_TYPE_UPLOAD;
        case RenderHeapType::READBACK:
            return D3D12_HEAP_TYPE_READBACK;
        case RenderHeapType::GPU_UPLOAD:
            return HeapTypeGPUUpload;
        default:
            return D3D12_HEAP_TYPE_DEFAULT;
    }
}

}  // namespace

D3D12_RESOURCE_DESC bufferResourceDesc(const RenderBufferDesc& desc) {
    D3D12_RESOURCE_DESC resourceDesc{};
    resourceDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    // Zero leaves the choice to Direct3D 12, which uses 64 KiB for buffers.
    resourceDesc.Alignment = 0;
    resourceDesc.Width = desc.size;
    if ((desc.flags & RenderBufferFlag::CONSTANT) != 0) {
        // Rounds up so that a view over the whole buffer fits: 300 bytes become 512, and 256 stay
        // 256.
        resourceDesc.Width =
            (desc.size + ConstantBufferAlignment - 1) / ConstantBufferAlignment * ConstantBufferAlignment;
    }
    // From here to the layout the values are the ones Direct3D 12 prescribes for every buffer.
    resourceDesc.Height = 1;
    resourceDesc.DepthOrArraySize = 1;
    resourceDesc.MipLevels = 1;
    resourceDesc.Format = DXGI_FORMAT_UNKNOWN;
    resourceDesc.SampleDesc = {1, 0};
    resourceDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    resourceDesc.Flags =
        allowsUnorderedAccess(desc.flags) ? D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS : D3D12_RESOURCE_FLAG_NONE;
    return resourceDesc;
}

// Direct3D 12 ties upload heaps to GENERIC_READ and readback heaps to COPY_DEST, and an
// acceleration structure must be created in its own state because no barrier can move it there
// later. Other buffers start in COMMON.
D3D12_RESOURCE_STATES bufferInitialStates(const RenderBufferDesc& desc) {
    uint32_t states = D3D12_RESOURCE_STATE_COMMON;
    if ((desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE) != 0) {
        states |= ResourceStateRaytracingAccelerationStructure;
    }
    if (desc.heapType == RenderHeapType::UPLOAD) {
        states |= D3D12_RESOURCE_STATE_GENERIC_READ;
    } else if (desc.heapType == RenderHeapType::READBACK) {
        states |= D3D12_RESOURCE_STATE_COPY_DEST;
    }
    return static_cast<D3D12_RESOURCE_STATES>(states);
}

uint32_t allocationFlags(bool committed) {
    return committed ? D3D12MA::ALLOCATION_FLAG_COMMITTED : D3D12MA::ALLOCATION_FLAG_NONE;
}

D3D12MA::ALLOCATION_DESC bufferAllocationDesc(const RenderBufferDesc& desc, D3D12Pool* pool) {
    D3D12MA::ALLOCATION_DESC allocationDesc;
    allocationDesc.Flags = allocationFlags(desc.committed);
    allocationDesc.HeapType = bufferHeapType(desc.heapType);
    allocationDesc.ExtraHeapFlags = D3D12_HEAP_FLAG_NONE;
    // The pool is optional and only borrowed; null asks for an allocation outside any custom pool.
    allocationDesc.CustomPool = pool != nullptr ? pool->pool.get() : nullptr;
    return allocationDesc;
}

// The device and the pool are stored by address without taking ownership. Since a constructor has
// no result to return, a caller learns of a failure from the reported line or the absent resource.
D3D12Buffer::D3D12Buffer(D3D12Device& owner, D3D12Pool* fromPool, const RenderBufferDesc& bufferDesc)
    : device(&owner), pool(fromPool), desc(bufferDesc) {
    const D3D12_RESOURCE_DESC resourceDesc = bufferResourceDesc(desc);
    const D3D12_RESOURCE_STATES initialStates = bufferInitialStates(desc);
    // The null argument after the initial states is the optimised clear value, which Direct3D 12
    // does not accept for buffers.
    HRESULT result =
        owner.allocator->CreateResource(bufferAllocationDesc(desc, pool), resourceDesc, initialStates, nullptr,
                                        &allocation, IID_ID3D12Resource, reinterpret_cast<void**>(&resource));
    if (FAILED(result)) {
        reportFailedCall("CreateResource", hresultCode(result));
        return;
    }
    resourceStates = initialStates;
}

D3D12Buffer::~D3D12Buffer() {
    // A held allocation is the sign that creation succeeded. The resource's reference is released
    // before the allocation that backs it is given up.
    if (allocation != nullptr) {
        resource->Release();
        allocation.reset();
    }
}

void* D3D12Buffer::map(uint32_t subresource, const RenderRange* readRange) {
    D3D12_RANGE range{};
    if (readRange != nullptr) {
        range = {readRange->begin, readRange->end};
    }
    void* address = nullptr;
    // A null range tells Direct3D 12 that the CPU may read the whole subresource, whereas a range
    // with equal ends says it will read nothing. A failed map comes back as null, so the address
    // has to be checked.
    if (FAILED(resource->Map(subresource, readRange != nullptr ? &range : nullptr, &address))) {
        return nullptr;
    }
    return address;
}

void D3D12Buffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    D3D12_RANGE range{};
    if (writtenRange != nullptr) {
        range = {writtenRange->begin, writtenRange->end};
    }
    // Null means that the whole subresource may have been written, and a range with equal ends
    // that nothing was.
    resource->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(*this, format);
}

void D3D12Buffer::setName(const std::string& name) {
    setObjectName(*resource, name);
}

uint64_t D3D12Buffer::getDeviceAddress() const {
    // A buffer whose creation failed has no address (the Vulkan backend answers 0 too).
    return resource != nullptr ? resource->GetGPUVirtualAddress() : 0;
}

void setObjectName(ID3D12Object& object, const std::string& name) {
    const std::u16string utf16 = Utf8ToUtf16(name);
    std::wstring wide;
    for (size_t i = 0; i < utf16.size(); i++) {
        char32_t unit = utf16[i];
        const bool pairStarts =
            unit >= 0xD800 && unit < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000;
        if (pairStarts) {
            // One wchar_t takes a whole code point, so a pair is joined first: D83D DE00 becomes
            // 0x1F600. This relies on a 32-bit wchar_t, as on Linux; a 16-bit one would cut the
            // value off.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            i++;
        }
        wide.push_back(static_cast<wchar_t>(unit));
    }
    // The name is passed as a null-terminated string, so it ends at the first zero character it
    // contains.
    object.SetName(wide.c_str());
}

}  // namespace vantle
