#include "vantle/common/dxgi_formats.h"

#include <array>

namespace vantle {

namespace {

// Indexed by RenderFormat value.
constexpr std::array<uint32_t, RenderFormatCount> dxgi_formats = {
    0,                       // UNKNOWN
    1,  2,  3,  4,           // R32G32B32A32 TYPELESS, FLOAT, UINT, SINT
    5,  6,  7,  8,           // R32G32B32 TYPELESS, FLOAT, UINT, SINT
    9,  10, 11, 12, 13, 14,  // R16G16B16A16 TYPELESS, FLOAT, UNORM, UINT, SNORM, SINT
    15, 16, 17, 18,          // R32G32 TYPELESS, FLOAT, UINT, SINT
    27, 28, 30, 31, 32,      // R8G8B8A8 TYPELESS, UNORM, UINT, SNORM, SINT
    87,                      // B8G8R8A8_UNORM
    33, 34, 35, 36, 37, 38,  // R16G16 TYPELESS, FLOAT, UNORM, UINT, SNORM, SINT
    39,                      // R32_TYPELESS
    40,                      // D32_FLOAT
    19,                      // D32_FLOAT_S8_UINT: R32G8X24_TYPELESS
    41, 42, 43,              // R32 FLOAT, UINT, SINT
    48, 49, 50, 51, 52,      // R8G8 TYPELESS, UNORM, UINT, SNORM, SINT
    53, 54,                  // R16 TYPELESS, FLOAT
    55,                      // D16_UNORM
    56, 57, 58, 59,          // R16 UNORM, UINT, SNORM, SINT
    60, 61, 62, 63, 64,      // R8 TYPELESS, UNORM, UINT, SNORM, SINT
    70, 71, 72,              // BC1 TYPELESS, UNORM, UNORM_SRGB
    73, 74, 75,              // BC2
    76, 77, 78,              // BC3
    79, 80, 81,              // BC4 TYPELESS, UNORM, SNORM
    82, 83, 84,              // BC5 TYPELESS, UNORM, SNORM
    94, 95, 96,              // BC6H TYPELESS, UF16, SF16
    97, 98, 99,              // BC7 TYPELESS, UNORM, UNORM_SRGB
};

// A row missing or added above shifts every later row; these catch it at build time.
static_assert(dxgi_formats[static_cast<uint32_t>(RenderFormat::B8G8R8A8_UNORM)] == 87);
static_assert(dxgi_formats[static_cast<uint32_t>(RenderFormat::D16_UNORM)] == 55);
static_assert(dxgi_formats.back() == 99);

}  // namespace

uint32_t toDXGIFormat(RenderFormat format) {
    auto index = static_cast<uint32_t>(format);
    return index < dxgi_formats.size() ? dxgi_formats[index] : InvalidDXGIFormat;
}

}  // namespace vantle
