#include "vantle/render_format.h"

namespace vantle {

namespace {

// The last value of each run of formats that share a size, in enumeration order.
struct SizeRun {
    RenderFormat last;
    uint32_t size;
};

constexpr SizeRun size_runs[] = {
    {RenderFormat::UNKNOWN, 1},           {RenderFormat::R32G32B32A32_SINT, 16},
    {RenderFormat::R32G32B32_SINT, 12},   {RenderFormat::R32G32_SINT, 8},  // R16G16B16A16 and R32G32
    {RenderFormat::D32_FLOAT, 4},  // R8G8B8A8, B8G8R8A8, R16G16, R32_TYPELESS, D32_FLOAT
    {RenderFormat::D32_FLOAT_S8_UINT, 8}, {RenderFormat::R32_SINT, 4},
    {RenderFormat::R16_SINT, 2},  // R8G8, R16 and D16_UNORM
    {RenderFormat::R8_SINT, 1},           {RenderFormat::BC1_UNORM_SRGB, 8},
    {RenderFormat::BC3_UNORM_SRGB, 16},                                        // BC2 and BC3
    {RenderFormat::BC4_SNORM, 8},         {RenderFormat::BC7_UNORM_SRGB, 16},  // BC5, BC6H and BC7
};

}  // namespace

uint32_t RenderFormatSize(RenderFormat format) {
    for (const SizeRun& run : size_runs) {
        if (format <= run.last) {
            return run.size;
        }
    }
    return 1;
}

}  // namespace vantle
