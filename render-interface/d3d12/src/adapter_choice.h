#pragma once
// The choice of the adapter a device is built on: every adapter that is neither remote nor
// software, gets a device at feature level 11_0 and answers the shader-model query is a
// candidate; the first candidate is taken, a later one replaces it with strictly more dedicated
// video memory, and one whose name equals the preferred name is taken and ends the search.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "com_ptr.h"
#include "d3d12_system.h"
#include "vantle/render_records.h"

namespace vantle {

// What the feature queries answered for one device.
struct AdapterFeatures {
    bool options2Answered = false;
    bool programmableSamplePositions = false;
    bool raytracing = false;
    bool raytracingStateUpdate = false;
    bool uma = false;
};

struct TakenAdapter {
    std::unique_ptr<dxgi::Adapter> adapter;
    ComPtr<ID3D12Device> device;
    AdapterFeatures features;
    std::string name;
    uint64_t dedicatedVideoMemory = 0;
    uint32_t vendorId = 0;
    uint64_t driverVersion = 0;  // 0 when the adapter would not say
};

// Nothing when no adapter qualifies. Enumeration stops at the first failure of EnumAdapters1,
// not-found or any other.
std::optional<TakenAdapter> chooseAdapter(D3D12System& system, const dxgi::Factory& factory,
                                          const std::string& preferredName);

// The device capabilities of the taken adapter.
RenderDeviceCapabilities deviceCapabilities(const AdapterFeatures& features, uint64_t dedicatedVideoMemory);

// Whether DXGI flags mark an adapter the backend never uses.
bool isRemoteOrSoftware(uint32_t adapterFlags);

}  // namespace vantle
