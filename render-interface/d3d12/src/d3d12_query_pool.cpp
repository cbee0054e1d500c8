/*
 * Reads GPU timestamps back as nanoseconds. The constructor creates the query heap through the
 * interface's system, and only on success adds the readback buffer and a zeroed result per query.
 * queryResults later copies the resolved ticks out and converts them for getResults.
 */
#include "d3d12_query_pool.h"

#include <cstring>

#include "d3d12_buffer.h"
#include "d3d12_device.h"
#include "d3d12_interface.h"
#include "d3d12_system.h"
#include "vantle/common/native_failure.h"

namespace vantle {

uint64_t ticksToNanoseconds(uint64_t ticks, uint64_t ticksPerSecond) {
    // For example, 500 ticks at 1000 per second are 0.5 seconds, so 500000000. Tick counts above
    // 2^53 lose their lowest bits in the double.
    const double nanoseconds = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond) * 1e9;
    // Values of 2^63 and above do not fit a signed conversion: take them apart.
    constexpr double SignedLimit = 9223372036854775808.0;
    if (nanoseconds >= SignedLimit) {
        // For 2^63 + 4096 this converts 4096 and then adds the top bit back as an integer.
        return static_cast<uint64_t>(nanoseconds - SignedLimit) + (uint64_t{1} << 63);
    }
    return static_cast<uint64_t>(nanoseconds);
}

D3D12QueryPool::D3D12QueryPool(D3D12Device& owner, uint32_t queryCount) : device(&owner) {
    D3D12_QUERY_HEAP_DESC desc{};
    desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
    desc.Count = queryCount;
    desc.NodeMask = 0;
    HRESULT result = device->renderInterface->system().createQueryHeap(*device->device.get(), desc, &queryHeap);
    if (FAILED(result)) {
        reportFailedCall("CreateQueryHeap", hresultCode(result));
        return;
    }
    RenderBufferDesc bufferDesc;
    // A timestamp is a 64-bit value, so 128 queries need 1024 bytes.
    bufferDesc.size = uint64_t{queryCount} * 8;
    bufferDesc.heapType = RenderHeapType::READBACK;
    bufferDesc.flags = 0;
    bufferDesc.committed = false;
    readbackBuffer = device->createBuffer(bufferDesc);
    results.assign(queryCount, 0);
}

ID3D12Resource* D3D12QueryPool::readbackResource() const {
    return readbackBuffer ? static_cast<const D3D12Buffer*>(readbackBuffer.get())->resource : nullptr;
}

void D3D12QueryPool::queryResults() {
    const void* ticks = readbackBuffer->map(0, nullptr);
    // Each call copies the raw ticks afresh before converting in place, so no value is converted
    // twice.
    std::memcpy(results.data(), ticks, results.size() * sizeof(uint64_t));
    readbackBuffer->unmap(0, nullptr);
    for (uint64_t& value : results) {
        value = ticksToNanoseconds(value, device->timestampFrequency);
    }
}

}  // namespace vantle
