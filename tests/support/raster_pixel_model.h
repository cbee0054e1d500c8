#pragma once
// A CPU model of the raster programs' pixel stage (renderer/shaders/shaders/raster): the colour
// combiner in 8-bit integer arithmetic for one and two cycles, copy and fill cycles, texel
// sampling with the tiles' clamp, mirror and mask, point, three-point and bilinear filtering,
// from decoded textures or raw TMEM, then alpha compare, coverage, the blender and the depth
// written, and the raster pipelines' blend into a target; and the post-blend dither noise
// programs. It makes every choice the programs make, so golden pixels drawn on a GPU equal it;
// the two change together.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/tmem_decode_model.h"
#include "ulvo/shader_layouts.h"

namespace test_support {

// The texture-cache slots the raster programs can read (their bounded texture arrays).
inline constexpr uint32_t rasterTextureSlots = 38;

// RenderIndices, 20 bytes, as the raster programs read them (set 0, binding 5).
struct RasterRenderIndices {
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};
static_assert(sizeof(RasterRenderIndices) == 20);

// An RGBA8 texture (R in the low byte of each pixel), row by row.
struct RasterTexture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
};

// Everything a draw's pixels read besides the interpolated values.
struct RasterDraw {
    Ulvo::RenderParams params;
    Ulvo::RDPParams rdp;
    std::vector<Ulvo::RDPTile> tiles;     // the whole RDPTiles table
    std::vector<Ulvo::GPUTile> gpuTiles;  // one per element of `tiles`
    RasterRenderIndices indices;
    std::vector<RasterTexture> textures;  // by texture-cache slot
    std::vector<Tmem> tmem;               // by slot: the TMEM bytes each texture was made from
    uint32_t frameCount = 0;
};

// One pixel of a draw: its interpolated colours and texture coordinate (texels) and its
// position in the target (the noise input depends on it).
struct RasterFragment {
    Color smoothColor{};
    Color flatColor{};
    float u = 0.0f;
    float v = 0.0f;
    uint32_t x = 0;
    uint32_t y = 0;
    float depth = 0.0f;  // the interpolated depth
};

// What the pixel stage returns for a pixel it keeps: the colour of target 0 (0..1), the
// alpha of target 1 (the weight the raster blend gives that colour over the target's) and the
// depth written.
struct RasterOutput {
    Color colour{};
    float weight = 1.0f;
    float depth = 0.0f;
};

// The pixel stage's output, or nothing when the program discards the pixel.
std::optional<RasterOutput> rasterOutput(const RasterDraw& draw, const RasterFragment& fragment);

// The fixed-function blend of a raster pipeline (Ulvo::RasterShader::PipelineCreation's
// alphaBlend and cvgAdd).
struct RasterBlendState {
    bool alphaBlend = true;
    bool cvgAdd = false;
};

// What a UNORM target of channels 0..`maximum` holds after the pipeline blends `output` over
// `destination` (R, G, B, A).
std::array<uint32_t, 4> blendIntoTarget(const RasterOutput& output, const std::array<uint32_t, 4>& destination,
                                        uint32_t maximum, RasterBlendState blend);

// The pixel an R8G8B8A8_UNORM target (R in the low byte) holding `destination` receives; a
// discarded pixel leaves it.
uint32_t rasterPixel(const RasterDraw& draw, const RasterFragment& fragment, uint32_t destination,
                     RasterBlendState blend = {});

// The post-blend dither noise programs: what one of them returns at pixel (x, y) of a frame,
// per colour channel (the add and subtract parts of the signed noise, or the negative
// variant's darkening), before the pipeline adds it or takes it away.
enum class DitherNoisePart { Add, Subtract, SubtractNegative };
std::array<float, 3> ditherNoise(DitherNoisePart part, uint32_t x, uint32_t y, uint32_t frameCount, float strength);

// Texel k (0 or 1) of the draw at texture coordinate (u, v), in 8-bit channels.
std::array<int32_t, 4> rasterTexel(const RasterDraw& draw, uint32_t k, float u, float v, bool copyMode);

}  // namespace test_support
