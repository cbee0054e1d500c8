#pragma once
// The one texel-format enumeration both GPU backends accept. Values 0 to 18 equal DXGI's
// numbering; from 19 on the order of DXGI's format families is kept but the formats this
// interface does not carry are skipped, so every backend converts through a table of its own.
#include <cstdint>

namespace vantle {

enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_TYPELESS = 1,
    R32G32B32A32_FLOAT,
    R32G32B32A32_UINT,
    R32G32B32A32_SINT,
    R32G32B32_TYPELESS = 5,
    R32G32B32_FLOAT,
    R32G32B32_UINT,
    R32G32B32_SINT,
    R16G16B16A16_TYPELESS = 9,
    R16G16B16A16_FLOAT,
    R16G16B16A16_UNORM,
    R16G16B16A16_UINT,
    R16G16B16A16_SNORM,
    R16G16B16A16_SINT,
    R32G32_TYPELESS = 15,
    R32G32_FLOAT,
    R32G32_UINT,
    R32G32_SINT,
    R8G8B8A8_TYPELESS = 19,
    R8G8B8A8_UNORM,
    R8G8B8A8_UINT,
    R8G8B8A8_SNORM,
    R8G8B8A8_SINT,
    B8G8R8A8_UNORM = 24,
    R16G16_TYPELESS = 25,
    R16G16_FLOAT,
    R16G16_UNORM,
    R16G16_UINT,
    R16G16_SNORM,
    R16G16_SINT,
    R32_TYPELESS = 31,
    D32_FLOAT = 32,
    D32_FLOAT_S8_UINT = 33,
    R32_FLOAT = 34,
    R32_UINT,
    R32_SINT,
    R8G8_TYPELESS = 37,
    R8G8_UNORM,
    R8G8_UINT,
    R8G8_SNORM,
    R8G8_SINT,
    R16_TYPELESS = 42,
    R16_FLOAT,
    D16_UNORM = 44,
    R16_UNORM = 45,
    R16_UINT,
    R16_SNORM,
    R16_SINT,
    R8_TYPELESS = 49,
    R8_UNORM,
    R8_UINT,
    R8_SNORM,
    R8_SINT,
    BC1_TYPELESS = 54,
    BC1_UNORM,
    BC1_UNORM_SRGB,
    BC2_TYPELESS = 57,
    BC2_UNORM,
    BC2_UNORM_SRGB,
    BC3_TYPELESS = 60,
    BC3_UNORM,
    BC3_UNORM_SRGB,
    BC4_TYPELESS = 63,
    BC4_UNORM,
    BC4_SNORM,
    BC5_TYPELESS = 66,
    BC5_UNORM,
    BC5_SNORM,
    BC6H_TYPELESS = 69,
    BC6H_UF16,
    BC6H_SF16,
    BC7_TYPELESS = 72,
    BC7_UNORM,
    BC7_UNORM_SRGB,
};

// Number of RenderFormat values (0 to 74); anything from here on is outside the table.
inline constexpr uint32_t RenderFormatCount = 75;

// Bytes of one texel, or of one 4 x 4 block for the block-compressed formats. UNKNOWN and
// any value outside the enumeration give 1.
uint32_t RenderFormatSize(RenderFormat format);

}  // namespace vantle
