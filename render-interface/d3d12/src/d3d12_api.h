#pragma once
// The Direct3D 12 declarations of the backend: vkd3d's headers, with the few values this
// version of them does not name. vkd3d implements its interfaces in C, where a structure
// returned by value (GetCPUDescriptorHandleForHeapStart, GetCustomHeapProperties) comes back
// through a hidden pointer argument; the build defines WIDL_EXPLICIT_AGGREGATE_RETURNS so that
// the C++ declarations call them the same way.
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#error "the Direct3D 12 backend is compiled with WIDL_EXPLICIT_AGGREGATE_RETURNS"
#endif
#include <vkd3d/vkd3d.h>

#include <cstdint>

namespace vantle {

// Direct3D 12 values newer than vkd3d's headers.
inline constexpr D3D12_RAYTRACING_TIER RaytracingTier1_1 = static_cast<D3D12_RAYTRACING_TIER>(0xB);
inline constexpr D3D12_HEAP_TYPE HeapTypeGPUUpload = static_cast<D3D12_HEAP_TYPE>(5);
inline constexpr uint32_t ResourceStateRaytracingAccelerationStructure = 0x400000;
// The shader-resource view of an acceleration structure; its one field, the structure's GPU
// address, sits where a buffer view's first element does.
inline constexpr D3D12_SRV_DIMENSION SRVDimensionRaytracingAccelerationStructure = static_cast<D3D12_SRV_DIMENSION>(11);

// The failure codes DXGI answers with.
inline constexpr HRESULT DXGIErrorNotFound = static_cast<HRESULT>(0x887A0002);
inline constexpr HRESULT DXGIErrorUnsupported = static_cast<HRESULT>(0x887A0004);

// The HRESULT as the unsigned number failure lines print.
inline uint32_t hresultCode(HRESULT result) {
    return static_cast<uint32_t>(result);
}

}  // namespace vantle
