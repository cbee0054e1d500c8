#pragma once
// DXGI format numbers as replacement images store them (DDS files and low-mip cache entries),
// what DXGI defines for each, and the render-interface format of the same name.
#include <cstdint>

#include "vantle/render_format.h"

namespace Ulvo::dxgi {

// The numbers the DDS header tables produce, by DXGI's names.
inline constexpr uint32_t UNKNOWN = 0;
inline constexpr uint32_t R32G32B32A32_FLOAT = 2;
inline constexpr uint32_t R16G16B16A16_FLOAT = 10;
inline constexpr uint32_t R16G16B16A16_UNORM = 11;
inline constexpr uint32_t R16G16B16A16_SNORM = 13;
inline constexpr uint32_t R32G32_FLOAT = 16;
inline constexpr uint32_t R10G10B10A2_UNORM = 24;
inline constexpr uint32_t R8G8B8A8_UNORM = 28;
inline constexpr uint32_t R8G8B8A8_SNORM = 31;
inline constexpr uint32_t R16G16_FLOAT = 34;
inline constexpr uint32_t R16G16_UNORM = 35;
inline constexpr uint32_t R16G16_SNORM = 37;
inline constexpr uint32_t R32_FLOAT = 41;
inline constexpr uint32_t R8G8_UNORM = 49;
inline constexpr uint32_t R8G8_SNORM = 51;
inline constexpr uint32_t R16_FLOAT = 54;
inline constexpr uint32_t R16_UNORM = 56;
inline constexpr uint32_t R8_UNORM = 61;
inline constexpr uint32_t A8_UNORM = 65;
inline constexpr uint32_t R8G8_B8G8_UNORM = 68;
inline constexpr uint32_t G8R8_G8B8_UNORM = 69;
inline constexpr uint32_t BC1_UNORM = 71;
inline constexpr uint32_t BC2_UNORM = 74;
inline constexpr uint32_t BC3_UNORM = 77;
inline constexpr uint32_t BC4_UNORM = 80;
inline constexpr uint32_t BC4_SNORM = 81;
inline constexpr uint32_t BC5_TYPELESS = 82;
inline constexpr uint32_t BC5_UNORM = 83;
inline constexpr uint32_t BC5_SNORM = 84;
inline constexpr uint32_t B5G6R5_UNORM = 85;
inline constexpr uint32_t B5G5R5A1_UNORM = 86;
inline constexpr uint32_t B8G8R8A8_UNORM = 87;
inline constexpr uint32_t B8G8R8X8_UNORM = 88;
inline constexpr uint32_t BC6H_TYPELESS = 94;
inline constexpr uint32_t BC7_TYPELESS = 97;
inline constexpr uint32_t BC7_UNORM = 98;
inline constexpr uint32_t YUY2 = 107;
inline constexpr uint32_t B4G4R4A4_UNORM = 115;

// The block-compressed formats BC1 to BC7 (70 to 84 and 94 to 99), typeless ones included.
bool isBlockCompressed(uint32_t format);
// The sRGB formats.
bool isSRGB(uint32_t format);
// Bits of one texel, or of one 4 x 4 block for the block-compressed formats (64 for BC1 and
// BC4, 128 for the others); 0 for formats DXGI does not define.
uint32_t bitsPerPixelOrBlock(uint32_t format);
// The render format of the same name: DXGI formats 1 to 18, 27, 28, 30 to 43, 48 to 64, 70 to 84,
// 87 and 94 to 99 have one; every other number gives UNKNOWN.
vantle::RenderFormat renderFormatOf(uint32_t format);

}  // namespace Ulvo::dxgi
