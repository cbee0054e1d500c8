#include "ulvo/dxgi_format.h"

namespace Ulvo::dxgi {
namespace {

bool inRange(uint32_t format, uint32_t first, uint32_t last) {
    return format >= first && format <= last;
}

// A run of consecutive DXGI numbers and the render format of its first one; the run's other
// numbers follow the render formats in the same order.
struct FormatRun {
    uint32_t first;
    uint32_t last;
    vantle::RenderFormat firstRenderFormat;
};

constexpr FormatRun renderFormatRuns[] = {
    {1, 18, vantle::RenderFormat::R32G32B32A32_TYPELESS},
    {27, 28, vantle::RenderFormat::R8G8B8A8_TYPELESS},
    {30, 32, vantle::RenderFormat::R8G8B8A8_UINT},    // R8G8B8A8_UINT to _SINT
    {33, 40, vantle::RenderFormat::R16G16_TYPELESS},  // R16G16, R32_TYPELESS, D32_FLOAT
    {41, 43, vantle::RenderFormat::R32_FLOAT},        // R32_FLOAT to R32_SINT
    {48, 64, vantle::RenderFormat::R8G8_TYPELESS},    // R8G8 to R8_SINT
    {70, 84, vantle::RenderFormat::BC1_TYPELESS},     // BC1 to BC5
    {87, 87, vantle::RenderFormat::B8G8R8A8_UNORM},
    {94, 99, vantle::RenderFormat::BC6H_TYPELESS},  // BC6H and BC7
};

}  // namespace

bool isBlockCompressed(uint32_t format) {
    return inRange(format, 70, 84) || inRange(format, 94, 99);
}

bool isSRGB(uint32_t format) {
    switch (format) {
        case 29:  // R8G8B8A8_UNORM_SRGB
        case 72:  // BC1_UNORM_SRGB
        case 75:  // BC2_UNORM_SRGB
        case 78:  // BC3_UNORM_SRGB
        case 91:  // B8G8R8A8_UNORM_SRGB
        case 93:  // B8G8R8X8_UNORM_SRGB
        case 99:  // BC7_UNORM_SRGB
            return true;
        default:
            return false;
    }
}

uint32_t bitsPerPixelOrBlock(uint32_t format) {
    if (inRange(format, 1, 4)) {
        return 128;
    }
    if (inRange(format, 5, 8)) {
        return 96;
    }
    if (inRange(format, 9, 22)) {
        return 64;
    }
    if (inRange(format, 23, 47)) {
        return 32;
    }
    if (inRange(format, 48, 59)) {
        return 16;
    }
    if (inRange(format, 60, 65)) {
        return 8;
    }
    if (format == 66) {
        return 1;  // R1_UNORM
    }
    if (inRange(format, 67, 69)) {
        return 32;  // R9G9B9E5, R8G8_B8G8, G8R8_G8B8
    }
    if (inRange(format, 70, 72)) {
        return 64;  // BC1
    }
    if (inRange(format, 73, 78)) {
        return 128;  // BC2, BC3
    }
    if (inRange(format, 79, 81)) {
        return 64;  // BC4
    }
    if (inRange(format, 82, 84)) {
        return 128;  // BC5
    }
    if (inRange(format, 85, 86)) {
        return 16;  // B5G6R5, B5G5R5A1
    }
    if (inRange(format, 87, 93)) {
        return 32;  // B8G8R8A8 / X8 and R10G10B10_XR_BIAS_A2
    }
    if (inRange(format, 94, 99)) {
        return 128;  // BC6H, BC7
    }
    if (format == 100 || format == 101) {
        return 32;  // AYUV, Y410
    }
    if (format == 102) {
        return 64;  // Y416
    }
    if (format == 103 || format == 106 || format == 110) {
        return 12;  // NV12, 420_OPAQUE, NV11
    }
    if (format == 104 || format == 105) {
        return 24;  // P010, P016
    }
    if (format == 107) {
        return 32;  // YUY2
    }
    if (format == 108 || format == 109) {
        return 64;  // Y210, Y216
    }
    if (inRange(format, 111, 113)) {
        return 8;  // AI44, IA44, P8
    }
    if (format == 114 || format == 115) {
        return 16;  // A8P8, B4G4R4A4
    }
    return 0;
}

vantle::RenderFormat renderFormatOf(uint32_t format) {
    for (const FormatRun& run : renderFormatRuns) {
        if (inRange(format, run.first, run.last)) {
            return static_cast<vantle::RenderFormat>(static_cast<uint32_t>(run.firstRenderFormat) + format - run.first);
        }
    }
    return vantle::RenderFormat::UNKNOWN;
}

}  // namespace Ulvo::dxgi
