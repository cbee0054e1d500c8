#pragma once
// A CPU model of the raster programs' pixel stage (renderer/shaders/shaders/raster): the colour
// combiner in 8-bit integer arithmetic for one and two cycles, copy and fill cycles, texture
// levels and the LOD fraction from the texel rate (detail and sharpen modes, the minimum level),
// texel sampling with the tiles' clamp, mirror and mask, point, three-point, bilinear and
// average filtering, the texture-filtering setting, the tiles' texel scale, shift and mask,
// from decoded textures or raw TMEM, YUV texels and their conversion, sampling at the corner of
// the rectangle's console pixel for draws not upscaled, then alpha compare, coverage (at the primitive's edges
// from the samples it covers), the blender and the depth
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

// Where the draw lies on the target, as the pixel stage reads it: RasterParams (the console
// pixel of a rectangle in target pixels, 0 for other draws; the viewport's width; the screen
// scale and offset that place the draw in the viewport) and the viewport's height (FbParams'
// resolution times its resolution scale).
struct RasterPlacement {
    std::array<float, 2> consolePixel{0.0f, 0.0f};
    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    std::array<float, 2> screenScale{1.0f, 1.0f};
    std::array<float, 2> screenOffset{0.0f, 0.0f};
};

// The upper-left corner on the target (target pixels) of a quad the placement places: x and y
// from -1 to 1 times the screen scale plus the screen offset, over the viewport (y up).
std::array<float, 2> quadCorner(const RasterPlacement& place);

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
    uint32_t textureFiltering = 1;                     // FrameParams: 0 point only, 1 the console's, 2 host (bilinear)
    std::array<float, 2> resolutionScale{1.0f, 1.0f};  // FbParams: target pixels per console pixel
    RasterPlacement placement;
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
    // How the texture coordinate changes per target pixel: du/dx, dv/dx, du/dy, dv/dy.
    std::array<float, 4> uvDerivatives{};
    // The samples of the pixel the primitive covers (bit n sample n) among the
    // 2^(flags bits 30-31) of the target: the multisample programs' coverage.
    uint32_t sampleMask = 0xFFFFFFFF;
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
enum class DitherNoisePart {
    Add,
    Subtract,
    SubtractNegative
};
std::array<float, 3> ditherNoise(DitherNoisePart part, uint32_t x, uint32_t y, uint32_t frameCount, float strength);

// Tile k of the draw (0 its first) at texture coordinate (u, v), in 8-bit channels, as the
// first cycle samples it (the copy cycle point-samples).
std::array<int32_t, 4> rasterTexel(const RasterDraw& draw, uint32_t k, float u, float v, bool copyMode);

// Which of the draw's tiles texel 0 and texel 1 read at a pixel, and the LOD fraction (1/256,
// negative when sharpening a magnified texture).
struct RasterLevels {
    uint32_t tile0 = 0;
    uint32_t tile1 = 1;
    int32_t lodFraction = 0;
    bool operator==(const RasterLevels&) const = default;
};
RasterLevels rasterLevels(const RasterDraw& draw, const RasterFragment& fragment);

// The texels per console pixel (per target pixel with the scale-LOD flag) the level is chosen
// from: the largest change of either coordinate along either screen axis.
float rasterTexelRate(const RasterDraw& draw, const RasterFragment& fragment);

}  // namespace test_support
