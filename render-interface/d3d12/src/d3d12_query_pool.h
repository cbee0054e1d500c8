#pragma once
// Timestamp queries: a query heap, and a readback buffer of 8 bytes per query that command lists
// resolve each written timestamp into. Results are read back as ticks of the direct queue's
// clock and turned into nanoseconds with the device's timestamp frequency.
#include <cstdint>
#include <memory>
#include <vector>

#include "com_ptr.h"
#include "d3d12_api.h"
#include "vantle/render_interface.h"

namespace vantle {

class D3D12Device;

// ticks ÷ frequency × 10^9, computed in doubles and truncated to an unsigned 64-bit value.
uint64_t ticksToNanoseconds(uint64_t ticks, uint64_t ticksPerSecond);

class D3D12QueryPool final : public RenderQueryPool {
public:
    // A failed CreateQueryHeap prints the call's line and leaves the pool without heap,
    // readback buffer or results.
    D3D12QueryPool(D3D12Device& device, uint32_t queryCount);

    // Must not run on a pool whose heap was not created, nor while the GPU writes its queries.
    void queryResults() override;
    const uint64_t* getResults() const override {
        return results.data();
    }
    uint32_t getCount() const override {
        return static_cast<uint32_t>(results.size());
    }

    // The readback buffer's resource, which timestamps are resolved into.
    ID3D12Resource* readbackResource() const;

    D3D12Device* device;
    ComPtr<ID3D12QueryHeap> queryHeap;
    std::vector<uint64_t> results;
    std::unique_ptr<RenderBuffer> readbackBuffer;
};

}  // namespace vantle
