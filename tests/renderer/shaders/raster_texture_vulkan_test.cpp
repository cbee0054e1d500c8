// The raster programs' texture unit drawn on the machine's Vulkan driver against the CPU model
// (raster_draw_fixture.h draws): texture levels at a table of texel rates (with detail,
// sharpen and the minimum level), clamp, mirror and mask on both axes with the tile's shifts
// up and down and the GPU tile's texel mask, shift and corner scale, the filters over a
// magnified checkerboard, YUV tiles converted, and the upscale and scale-LOD flags on and off;
// each description through the uber pipeline and the pipeline specialised for it; and the
// coverage at a triangle's edge in a four-sample target (flag bits 30-31). A few
// pictures are also worked out here from the draw's words alone, so that the model and the
// programs cannot be wrong together, among them a glyph drawn as the game's printer draws it
// at raised resolutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "raster_draw_fixture.h"
#include "support/game_data_files.h"
#include "support/raster_pixel_model.h"
#include "support/tmem_decode_model.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_uber.h"
#include "ulvo/shader_layouts.h"

namespace renderer_shaders_tests {
namespace raster_texture_vulkan_test {
namespace {

using namespace raster_bits;
using test_support::RasterTexture;
using test_support::Tmem;

constexpr uint32_t size = rasterTargetSize;
constexpr uint32_t firstTile = rasterFirstTile;

const CombinerCycle texel0Only{zeroA, zeroB, zeroC, 1, alphaZero, alphaZero, alphaZero, 1};
const CombinerCycle combinedOnly{zeroA, zeroB, zeroC, 0, alphaZero, alphaZero, alphaZero, 0};
// Colour and alpha: texel 0 + (texel 1 - texel 0) x LOD fraction, or x environment alpha.
const CombinerCycle lerpByLod{2, 1, 13, 1, 2, 1, 0, 1};
const CombinerCycle lerpByEnvironmentAlpha{2, 1, envAlphaC, 1, 2, 1, 5, 1};

uint32_t modes(uint32_t s, uint32_t t) {
    return (s << 9) | (t << 11);
}

Ulvo::RDPTile squareTile(int32_t texels, int32_t mode = 0) {
    Ulvo::RDPTile tile;
    tile.fmt = 0;
    tile.siz = 2;
    tile.stride = texels * 2;
    tile.masks = tile.maskt = texels;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = tile.lrt = float(texels - 1) * 4.0f;
    tile.cms = tile.cmt = mode;
    return tile;
}

RasterTexture randomTexture(uint32_t texels, uint32_t seed) {
    std::mt19937 random(seed);
    RasterTexture texture{texels, texels, {}};
    for (uint32_t i = 0; i < texels * texels; i++) {
        texture.pixels.push_back(random());
    }
    return texture;
}

// Four levels of random 16 x 16 textures at slots 0 to 3.
RasterScene mipMappedScene(uint32_t omH, uint32_t flags, float rate) {
    RasterScene scene = rasterScene(
        rasterDescription(lerpByLod, combinedOnly, twoCycles | textureLod | omH, readsTexel0 | readsTexel1 | flags));
    std::vector<Ulvo::RDPTile> tiles;
    std::vector<Ulvo::GPUTile> gpuTiles;
    for (uint32_t level = 0; level < 4; level++) {
        tiles.push_back(squareTile(16));
        gpuTiles.push_back(cacheGpuTile(level, 16.0f, 16.0f));
        scene.draw.textures.push_back(randomTexture(16, 300 + level));
    }
    scene.setTiles(tiles, gpuTiles);
    scene.step = rate;
    return scene;
}

// The mip-mapped scene on a triangle receding toward its bottom corner (w 8): 1.5 texels a
// pixel at the top edge, rising to about 2.5 in the target's last row, so that the level
// switches from 0 to 1 between rows 3 and 4 (the model's rate 1.5 / g, g the interpolated 1/w).
RasterScene recedingScene() {
    RasterScene scene = mipMappedScene(0, upscale, 1.5f);
    scene.bottomW = 8.0f;
    return scene;
}

// Texel 0 of a random 16 x 16 texture sampled from -7.75 texels four texels a pixel, so that
// every case reads past both edges.
RasterScene edgeScene(uint32_t modeFlags, const Ulvo::RDPTile& tile) {
    RasterScene scene = rasterScene(oneCycle(texel0Only, smoothShade | readsTexel0 | upscale | modeFlags));
    scene.setTiles({tile}, {cacheGpuTile(0, 16.0f, 16.0f)});
    scene.draw.textures = {randomTexture(16, 41)};
    scene.originU = scene.originV = -7.75f;
    scene.step = 4.0f;
    return scene;
}

// A 4 x 4 checkerboard of white and dark-red texels magnified eight times from its corner.
RasterTexture checkerboard() {
    RasterTexture texture{4, 4, {}};
    for (uint32_t i = 0; i < 16; i++) {
        texture.pixels.push_back(((i % 4) + (i / 4)) % 2 == 0 ? 0xFFFFFFFFu : 0x80000040u);
    }
    return texture;
}

RasterScene checkerScene(uint32_t omH, uint32_t flags, uint32_t setting = 1) {
    RasterScene scene = rasterScene(oneCycle(texel0Only, smoothShade | readsTexel0 | upscale | flags, omH));
    scene.setTiles({squareTile(4)}, {cacheGpuTile(0, 4.0f, 4.0f)});
    scene.draw.textures = {checkerboard()};
    scene.draw.textureFiltering = setting;
    // Pixel centres at 1/16 + k/8 texels, from texel 0.75 on: across the edge of texels 0 and 1.
    scene.originU = scene.originV = 0.75f;
    scene.step = 1.0f / 8.0f;
    return scene;
}

// Where a YUV tile's texels come from: TMEM read by the programs, or the texture the TMEM
// decode pass makes of it in the texture cache.
enum class YuvSource {
    rawTmem,
    textureCache
};

// An 8 x 8 16-bit YUV tile of random TMEM bytes.
RasterScene yuvScene(const Ulvo::RenderParams& params, YuvSource source = YuvSource::rawTmem) {
    RasterScene scene = rasterScene(params);
    Ulvo::RDPTile tile = squareTile(8);
    tile.fmt = 1;
    tile.stride = 16;
    tile.address = 128;
    scene.setTiles({tile, tile}, {cacheGpuTile(0, 8.0f, 8.0f), cacheGpuTile(0, 8.0f, 8.0f)});
    scene.draw.params.flags |= readsTexel0 | upscale;
    Tmem tmem{};
    std::mt19937 random(19);
    for (uint8_t& byte : tmem) {
        byte = static_cast<uint8_t>(random());
    }
    if (source == YuvSource::rawTmem) {
        scene.draw.params.flags |= rawTmem;
        scene.draw.tmem = {tmem};
    } else {
        Ulvo::TextureDecodeCB constants;
        constants.Resolution[0] = constants.Resolution[1] = 8;
        constants.fmt = uint32_t(tile.fmt);
        constants.siz = uint32_t(tile.siz);
        constants.address = uint32_t(tile.address);
        constants.stride = uint32_t(tile.stride);
        scene.draw.textures = {RasterTexture{8, 8, test_support::decodeTmemTexture(tmem, constants)}};
    }
    const int32_t k[6] = {175, -43, -89, 222, 114, 42};
    std::copy(std::begin(k), std::end(k), scene.draw.rdp.convertK);
    scene.originU = scene.originV = -0.25f;
    scene.step = 1.25f;
    return scene;
}

const Ulvo::RenderParams yuvConvertOnly = oneCycle(texel0Only, smoothShade, convertOnly);
const Ulvo::RenderParams yuvConvertCycle = rasterDescription(
    lerpByEnvironmentAlpha, combinedOnly, twoCycles | filterConvert | filtering, smoothShade | readsTexel1);

struct GoldenCase {
    std::string name;
    RasterScene scene;
};

std::vector<GoldenCase> goldenTable() {
    std::vector<GoldenCase> table;
    // Each level chosen where the texel rate says, the fraction blending two levels.
    for (const float rate : {0.5f, 1.0f, 1.5f, 3.0f, 6.0f, 12.0f}) {
        table.push_back({"Levels" + std::to_string(rate), mipMappedScene(0, upscale, rate)});
    }
    table.push_back({"LevelsReceding", recedingScene()});
    table.push_back({"DetailMagnified", mipMappedScene(detail, upscale, 0.5f)});
    table.push_back({"DetailMinified", mipMappedScene(detail, upscale, 3.0f)});
    table.push_back({"SharpenMagnified", mipMappedScene(sharpen, upscale, 0.5f)});
    RasterScene minimum = mipMappedScene(detail, upscale, 0.25f);
    minimum.draw.rdp.primLOD.y = 0.75f;
    table.push_back({"MinimumLevel", minimum});
    // The scale-LOD flag off and on at two target pixels a console pixel.
    for (const uint32_t flag : {0u, scaleLod}) {
        RasterScene scaled = mipMappedScene(0, upscale | flag, 1.5f);
        scaled.draw.resolutionScale = {2.0f, 2.0f};
        table.push_back({flag == 0 ? "ScaleLodOff" : "ScaleLodOn", scaled});
    }
    // The upscale flag off and on at two target pixels a console pixel.
    for (const uint32_t flag : {0u, upscale}) {
        RasterScene scene = edgeScene(modes(0, 0), squareTile(16));
        scene.draw.params.flags = (scene.draw.params.flags & ~upscale) | flag;
        scene.draw.resolutionScale = {2.0f, 2.0f};
        scene.draw.placement.consolePixel = {2.0f, 2.0f};
        scene.step = 1.0f;
        table.push_back({flag == 0 ? "UpscaleOff" : "UpscaleOn", scene});
    }

    // Clamp, mirror and mask on both axes, the tile's shift down (x 1/2) or up (x 2).
    struct Edge {
        const char* name;
        uint32_t s, t;
        float shift;
    };
    for (const Edge& e : {Edge{"ClampSMirrorTShiftedDown", 2, 1, 0.5f}, Edge{"MirrorSClampTShiftedUp", 1, 2, 2.0f},
                          Edge{"ClampAndMirrorBothShiftedUp", 3, 3, 2.0f}, Edge{"WrapBothShiftedDown", 0, 0, 0.5f}}) {
        Ulvo::RDPTile tile = squareTile(16);
        tile.masks = 8;
        tile.shifts = tile.shiftt = e.shift;
        tile.uls = 6.0f;  // 1.5 texels
        tile.ult = 4.0f;
        tile.lrs = 11.0f * 4.0f;
        tile.lrt = 9.0f * 4.0f;
        table.push_back({e.name, edgeScene(modes(e.s, e.t), tile)});
    }
    RasterScene kept = edgeScene(modes(0, 2), squareTile(16));
    kept.draw.gpuTiles[firstTile].texelMask = {0xFFFFFFFE, 0xFFFFFFFC};
    kept.draw.gpuTiles[firstTile].texelShift = {uint32_t(-3), 2};
    table.push_back({"TexelMaskAndShifts", kept});
    RasterScene corner = edgeScene(modes(2, 2), squareTile(16));
    corner.draw.tiles[firstTile].uls = corner.draw.tiles[firstTile].ult = 8.0f;
    corner.draw.gpuTiles[firstTile].tcScale = {2.0f, 2.0f};
    corner.draw.gpuTiles[firstTile].ulScale = {1.0f, 2.0f};
    corner.draw.textures = {randomTexture(32, 42)};
    corner.draw.gpuTiles[firstTile].textureDimensions = {32.0f, 32.0f, 1.0f};
    corner.step = 1.0f;
    table.push_back({"CornerScaledByUlScale", corner});

    // Point, three-point and average filtering of the magnified checkerboard, and the
    // texture-filtering setting.
    table.push_back({"CheckerPoint", checkerScene(0, 0)});
    table.push_back({"CheckerThreePoint", checkerScene(filtering, 0)});
    table.push_back({"CheckerBilinear", checkerScene(filtering, hardwareFilter)});
    table.push_back({"CheckerAverage", checkerScene(averageFilter, 0)});
    table.push_back({"CheckerFilteringOff", checkerScene(filtering, 0, 0)});
    table.push_back({"CheckerHostFiltering", checkerScene(filtering, 0, 2)});

    // YUV tiles: convert only, filter only, and the convert cycle of two cycles, read from TMEM
    // and from the texture cache's decoded texture.
    table.push_back({"YuvConverted", yuvScene(yuvConvertOnly)});
    table.push_back({"YuvFilteredRaw", yuvScene(oneCycle(texel0Only, smoothShade, filterOnly | filtering))});
    table.push_back({"YuvConvertCycle", yuvScene(yuvConvertCycle)});
    table.push_back({"YuvConvertedFromCache", yuvScene(yuvConvertOnly, YuvSource::textureCache)});
    table.push_back({"YuvConvertCycleFromCache", yuvScene(yuvConvertCycle, YuvSource::textureCache)});
    return table;
}

class RasterTextureOnDriver : public RasterDrawTest {
protected:
    void TearDown() override {
        specialised_.clear();
        RasterDrawTest::TearDown();
    }

    std::vector<uint32_t> drawUber(const RasterScene& scene) {
        const Ulvo::RasterShaderUber& uber = suiteUber();
        return drawScene(*uber.pipelineLayout, {uber.getPipeline(false, false, false)}, scene);
    }

    // Through the pipeline specialised for the scene's description (made once per description).
    std::vector<uint32_t> drawSpecialised(const RasterScene& scene) {
        const Ulvo::RenderParams& params = scene.draw.params;
        const auto key = std::make_tuple(params.ccL, params.ccH, params.omL, params.omH, params.flags);
        auto found = specialised_.find(key);
        if (found == specialised_.end()) {
            Ulvo::RasterShader::PipelineCreation state;
            state.alphaBlend = true;
            state.NoN = true;
            found = specialised_.emplace(key, specialisedPipeline(*suiteUber().pipelineLayout, params, state)).first;
        }
        if (found->second.pipeline == nullptr) {
            ADD_FAILURE() << "no specialised pipeline";
            return {};
        }
        return drawScene(*suiteUber().pipelineLayout, {found->second.pipeline.get()}, scene);
    }

private:
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>, SpecialisedPipeline> specialised_;
};

// Every description of the table: the uber pipeline gives the model's pixels, and the
// specialised pipeline gives the uber pipeline's.
TEST_F(RasterTextureOnDriver, TheTableDrawsTheModelsPixelsThroughUberAndSpecialisedPipelines) {
    for (const GoldenCase& golden : goldenTable()) {
        SCOPED_TRACE(golden.name);
        const std::vector<uint32_t> uber = drawUber(golden.scene);
        EXPECT_TRUE(samePixels(uber, golden.scene.modelPixels())) << "uber";
        EXPECT_TRUE(samePixels(drawSpecialised(golden.scene), uber)) << "specialised";
    }
}

// The cases differ from each other where they should: the levels, the filters and the flags
// change the model's picture, so that the table above cannot pass with a program that ignores
// one of them.
TEST(RasterTextureTable, EachSettingChangesThePicture) {
    const std::vector<GoldenCase> table = goldenTable();
    auto pictureOf = [&table](const std::string& name) {
        for (const GoldenCase& golden : table) {
            if (golden.name == name) {
                return golden.scene.modelPixels();
            }
        }
        ADD_FAILURE() << name;
        return std::vector<uint32_t>{};
    };
    const std::pair<const char*, const char*> pairs[] = {
        {"Levels1.000000", "Levels1.500000"},
        {"Levels1.500000", "Levels3.000000"},
        {"Levels3.000000", "Levels6.000000"},
        {"Levels6.000000", "Levels12.000000"},
        {"Levels1.500000", "LevelsReceding"},
        {"Levels0.500000", "DetailMagnified"},
        {"Levels0.500000", "SharpenMagnified"},
        {"Levels3.000000", "DetailMinified"},
        {"DetailMagnified", "MinimumLevel"},
        {"ScaleLodOff", "ScaleLodOn"},
        {"UpscaleOff", "UpscaleOn"},
        {"CheckerPoint", "CheckerThreePoint"},
        {"CheckerThreePoint", "CheckerBilinear"},
        {"CheckerPoint", "CheckerAverage"},
        {"CheckerThreePoint", "CheckerFilteringOff"},
        {"CheckerThreePoint", "CheckerHostFiltering"},
        {"YuvConverted", "YuvFilteredRaw"},
    };
    for (const auto& [first, second] : pairs) {
        EXPECT_NE(pictureOf(first), pictureOf(second)) << first << " and " << second;
    }
}

// Down the receding triangle the model's level follows the rising texel rate: levels 0 and 1
// in rows 0-3, 1 and 2 below, the same along each row, the fraction growing down the rows of
// a level.
TEST(RasterTextureTable, TheRecedingTriangleSwitchesLevelWhereItsRateReachesTwo) {
    const RasterScene scene = recedingScene();
    int32_t previousFraction = -1;
    for (uint32_t y = 0; y < size; y++) {
        const test_support::RasterLevels rowStart = test_support::rasterLevels(scene.draw, scene.fragment(0, y));
        EXPECT_EQ(rowStart.tile0, y < 4 ? 0u : 1u) << "row " << y;
        EXPECT_EQ(rowStart.tile1, rowStart.tile0 + 1) << "row " << y;
        if (y != 4) {
            EXPECT_GT(rowStart.lodFraction, previousFraction) << "row " << y;
        }
        previousFraction = rowStart.lodFraction;
        for (uint32_t x = 1; x < size; x++) {
            EXPECT_EQ(test_support::rasterLevels(scene.draw, scene.fragment(x, y)), rowStart) << x << ", " << y;
        }
    }
}

// A YUV tile drawn through the texture cache (the decode pass's texture) converts as the same
// tile read from TMEM, on the driver as in the model, and the conversion is not a black picture.
TEST_F(RasterTextureOnDriver, YuvFromTheTextureCacheConvertsAsFromTmem) {
    for (const auto& [name, params] : {std::pair{"convert only", yuvConvertOnly}, {"convert cycle", yuvConvertCycle}}) {
        SCOPED_TRACE(name);
        const RasterScene raw = yuvScene(params);
        const RasterScene cached = yuvScene(params, YuvSource::textureCache);
        EXPECT_EQ(cached.modelPixels(), raw.modelPixels());
        const std::vector<uint32_t> pixels = drawUber(cached);
        EXPECT_EQ(pixels, drawUber(raw));
        auto coloured = [](uint32_t pixel) {
            return (pixel & 0xF0F0F0u) != 0;
        };
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), coloured), std::ptrdiff_t(pixels.size() / 2));
    }
}

// Worked out from the draw's words alone: a point-sampled texture magnified twice, clamped and
// mirrored edges four texels a pixel, and the level switch of a mip-mapped grey texture at two
// known texel rates and down a receding triangle.
TEST_F(RasterTextureOnDriver, PicturesWorkedOutFromTheDrawsWords) {
    RasterScene magnified = checkerScene(0, 0);
    magnified.originU = magnified.originV = 0.0f;
    magnified.step = 0.5f;
    std::vector<uint32_t> expected;
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            expected.push_back(((x / 2) + (y / 2)) % 2 == 0 ? 0xFFFFFFFFu : 0x80000040u);
        }
    }
    EXPECT_TRUE(samePixels(drawUber(magnified), expected)) << "magnified";

    // Coordinates -7.75 + 4 (k + 1/2) = 4k - 5.75: texels clamp(4k - 6, 0, 15), or mirrored
    // about the mask of 16.
    for (const uint32_t mode : {2u, 1u}) {
        RasterScene edges = edgeScene(modes(mode, mode), squareTile(16, int32_t(mode)));
        const RasterTexture& texture = edges.draw.textures[0];
        auto texel = [mode](int32_t k) {
            int32_t t = 4 * k - 6;
            if (mode == 2) {
                return std::clamp(t, 0, 15);
            }
            return ((t & 16) != 0 ? ~t : t) & 15;
        };
        expected.clear();
        for (uint32_t y = 0; y < size; y++) {
            for (uint32_t x = 0; x < size; x++) {
                expected.push_back(texture.pixels[size_t(texel(int32_t(y))) * 16 + size_t(texel(int32_t(x)))]);
            }
        }
        EXPECT_TRUE(samePixels(drawUber(edges), expected)) << (mode == 2 ? "clamped" : "mirrored");
    }

    // Greys 200, 100, 40, 0 on levels 0 to 3: at three texels a pixel levels 1 and 2 with
    // fraction 128, (40 - 100) x 128 + 100 x 256 + 128 >> 8 = 70; at 1.5, levels 0 and 1,
    // 150.
    RasterScene grey = mipMappedScene(0, upscale, 3.0f);
    const uint32_t greys[] = {200, 100, 40, 0};
    for (uint32_t level = 0; level < 4; level++) {
        grey.draw.textures[level] = RasterTexture{16, 16, std::vector<uint32_t>(256, greys[level] * 0x01010101u)};
    }
    EXPECT_TRUE(samePixels(drawUber(grey), std::vector<uint32_t>(size * size, 70 * 0x01010101u))) << "rate 3";
    grey.step = 1.5f;
    EXPECT_TRUE(samePixels(drawUber(grey), std::vector<uint32_t>(size * size, 150 * 0x01010101u))) << "rate 1.5";

    // The same greys on the receding triangle: row y has 1.5 / g texels a pixel, g = 1 - f + f / 8
    // at f = (y + 1/2) / 16; the level is log2 of the rate in 1/32 less 5 and the fraction
    // blends it with the next. Rows 0-3 blend levels 0 and 1, rows 4-7 levels 1 and 2.
    RasterScene receding = recedingScene();
    receding.draw.textures = grey.draw.textures;
    expected.clear();
    for (uint32_t y = 0; y < size; y++) {
        const double f = (y + 0.5) / 16.0;
        const auto lod = int32_t(std::floor(1.5 / (1.0 - f + f / 8.0) * 32.0 + 0.5));
        const int32_t level = std::bit_width(uint32_t(lod)) - 6;
        const int32_t fraction = ((lod << 3) >> level) - 256;
        const auto near = int32_t(greys[level]);
        const auto far = int32_t(greys[level + 1]);
        EXPECT_EQ(level, y < 4 ? 0 : 1) << "row " << y;
        const auto value = uint32_t(((far - near) * fraction + near * 256 + 128) >> 8);
        expected.insert(expected.end(), size, value * 0x01010101u);
    }
    EXPECT_TRUE(samePixels(drawUber(receding), expected)) << "receding";
}

// Text as the game's printer draws it, at resolution multiples 1 to 3: a glyph of the
// game-data image's first font (5 x 9 pixels; 'E' as in "Enter", and 'K', whose neighbouring
// columns and rows all differ) as one texture rectangle with the printer's own words (one texel
// a pixel from the glyph's cell at s = 8 (c mod 16), t = 10 (c div 16), a clamped
// intensity-alpha tile, texel times a white primitive colour, a translucent surface,
// point-sampled or filtered). The rectangle is drawn where its pair places it: at the pair's
// scale, or kept in proportion on a 16:9 screen, where a console pixel covers 3/4 of the
// pair's horizontal scale (4 n / 3). A rectangle of one texel a pixel is not upscaled, so each
// texel must cover its whole block of n x n target pixels. The expected pixels come from the
// font's texels alone.
RasterScene printedGlyph(char code, uint32_t multiple, bool keptInProportion, uint32_t filter) {
    namespace game_data = test_support::game_data;
    constexpr uint32_t glyphWidth = game_data::glyph_width(0);
    constexpr uint32_t glyphHeight = game_data::glyph_height(0);
    const float s = 8.0f * float(code % 16);
    const float t = 10.0f * float(code / 16);
    // The tile the printer loads: the glyph's cell, texels s..s+w by t..t+h, clamped; the
    // texture cache's texture holds those texels.
    Ulvo::RDPTile tile;
    tile.fmt = 3;  // intensity-alpha
    tile.siz = 1;  // 8-bit
    tile.stride = 8;
    tile.shifts = tile.shiftt = 1.0f;
    tile.uls = s * 4.0f;
    tile.ult = t * 4.0f;
    tile.lrs = (s + glyphWidth) * 4.0f;
    tile.lrt = (t + glyphHeight) * 4.0f;
    tile.cms = tile.cmt = 2;
    RasterTexture cell{glyphWidth + 1, glyphHeight + 1, {}};
    for (uint32_t y = 0; y < cell.height; y++) {
        for (uint32_t x = 0; x < cell.width; x++) {
            cell.pixels.push_back(game_data::glyph_ink_at(code, x, y) ? 0xFFFFFFFFu : 0u);
        }
    }
    constexpr uint32_t printerCombiner[2] = {0x00119623, 0xFF2FFFFF};  // texel 0 x primitive
    constexpr uint32_t translucentSurface = 0x00504240;
    constexpr uint32_t printerModes = 0xC60;  // filter-only conversion, Bayer and noise dither
    // A rectangle (bit 0) without near clipping, smoothly shaded, clamped in s and t for both
    // tiles, reading texel 0; not upscaled (bit 27 clear).
    const uint32_t rectangleFlags = 0x1 | 0x2 | smoothShade | modes(2, 2) | (modes(2, 2) << 4) | readsTexel0;
    RasterScene scene = rasterScene(
        {printerCombiner[0], printerCombiner[1], translucentSurface, printerModes | filter, rectangleFlags});
    scene.draw.rdp.primColor = {1.0f, 1.0f, 1.0f, 1.0f};
    scene.setTiles({tile}, {cacheGpuTile(0, float(cell.width), float(cell.height))});
    scene.draw.textures = {cell};
    scene.rectangle = RasterScene::Rectangle{s, t, s + glyphWidth, t + glyphHeight};
    // The rectangle fills the target, placed as a pair places it: half a target pixel right and
    // down.
    const float n = float(multiple);
    scene.targetWidth = multiple * glyphWidth;
    scene.targetHeight = multiple * glyphHeight;
    scene.draw.resolutionScale = {keptInProportion ? 4.0f * n / 3.0f : n, n};
    test_support::RasterPlacement& place = scene.draw.placement;
    place.consolePixel = {n, n};
    place.viewportWidth = float(scene.targetWidth);
    place.viewportHeight = float(scene.targetHeight);
    place.screenOffset = {1.0f / place.viewportWidth, -1.0f / place.viewportHeight};
    return scene;
}

// Ink pixels take the colour of the white texel times the white primitive colour, blended as
// the translucent surface blends it (that arithmetic is checked elsewhere): one colour, near
// white, the same at every ink pixel; the others keep the target's colour.
void expectGlyphBlocks(const std::vector<uint32_t>& pixels, const RasterScene& scene, char code, uint32_t multiple) {
    const uint32_t clear = rasterClearPixel & 0xFFFFFF;
    ASSERT_EQ(pixels.size(), size_t{scene.targetWidth} * scene.targetHeight);
    std::optional<uint32_t> ink;
    for (uint32_t y = 0; y < scene.targetHeight; y++) {
        for (uint32_t x = 0; x < scene.targetWidth; x++) {
            const uint32_t pixel = pixels[y * scene.targetWidth + x] & 0xFFFFFF;
            if (!test_support::game_data::glyph_ink_at(code, x / multiple, y / multiple)) {
                ASSERT_EQ(pixel, clear) << "at " << x << ", " << y;
                continue;
            }
            ink = ink.value_or(pixel);
            ASSERT_EQ(pixel, *ink) << "at " << x << ", " << y;
        }
    }
    ASSERT_TRUE(ink.has_value());
    for (const uint32_t channel : channelsOf(*ink | 0xFF000000u)) {
        EXPECT_GE(channel, 0xF0u);
    }
}

TEST_F(RasterTextureOnDriver, AGlyphNotUpscaledCoversWholeBlocksOfTargetPixels) {
    struct Case {
        uint32_t multiple;
        bool keptInProportion;
        uint32_t filter;
    };
    for (const char code : {'E', 'K'}) {
        for (const Case c : {Case{1, false, 0}, Case{2, false, 0}, Case{3, false, 0}, Case{1, true, 0},
                             Case{2, true, 0}, Case{3, true, 0}, Case{3, false, filtering}, Case{3, true, filtering}}) {
            SCOPED_TRACE(testing::Message()
                         << code << ", multiple " << c.multiple << (c.keptInProportion ? ", 16:9" : ", 4:3")
                         << (c.filter != 0 ? ", filtered" : ""));
            const RasterScene scene = printedGlyph(code, c.multiple, c.keptInProportion, c.filter);
            {
                SCOPED_TRACE("uber");
                expectGlyphBlocks(drawUber(scene), scene, code, c.multiple);
            }
            {
                SCOPED_TRACE("specialised");
                expectGlyphBlocks(drawSpecialised(scene), scene, code, c.multiple);
            }
            {
                SCOPED_TRACE("model");
                expectGlyphBlocks(scene.modelPixels(), scene, code, c.multiple);
            }
        }
    }
}

// The coverage at a triangle's edge: the triangle (0, 0), (8, 0), (0, 8) of the target (the
// fixture's triangle halved by the screen scale) over a four-sample target. Pixels on its
// long edge have two of their four samples (at the standard positions) inside; the blender's
// input alpha is the coverage (alpha-coverage select), written as the target's alpha, alone
// or times the shade alpha. The resolved target holds each pixel's samples averaged: those
// inside have the model's pixel for the samples covered, the others the clear colour.
class RasterCoverageOnDriver : public RasterDrawTest {
protected:
    static constexpr uint32_t samples = 4;
    static constexpr uint32_t fourSamplesFlags = 2u << 30;

    // The samples of pixel (x, y) inside x + y < 8, at the standard four positions.
    static uint32_t coveredSamples(uint32_t x, uint32_t y) {
        const float positions[samples][2] = {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}};
        uint32_t mask = 0;
        for (uint32_t n = 0; n < samples; n++) {
            if (float(x) + positions[n][0] + float(y) + positions[n][1] < 8.0f) {
                mask |= 1u << n;
            }
        }
        return mask;
    }

    // The resolved pixels the model gives.
    static std::vector<uint32_t> modelResolved(const RasterScene& scene) {
        std::vector<uint32_t> pixels;
        for (uint32_t y = 0; y < size; y++) {
            for (uint32_t x = 0; x < size; x++) {
                test_support::RasterFragment fragment = scene.fragment(x, y);
                fragment.sampleMask = coveredSamples(x, y);
                const uint32_t drawn = test_support::rasterPixel(scene.draw, fragment, rasterClearPixel);
                const uint32_t count = uint32_t(std::popcount(fragment.sampleMask));
                uint32_t pixel = 0;
                for (uint32_t c = 0; c < 4; c++) {
                    const uint32_t inside = (drawn >> (8 * c)) & 0xFF;
                    const uint32_t outside = (rasterClearPixel >> (8 * c)) & 0xFF;
                    const float mean = float(inside * count + outside * (samples - count)) / float(samples);
                    pixel |= uint32_t(std::lround(mean)) << (8 * c);
                }
                pixels.push_back(pixel);
            }
        }
        return pixels;
    }
};

TEST_F(RasterCoverageOnDriver, APixelOnATrianglesEdgeIsCoveredByItsSamplesInside) {
    const uint32_t colourCounts = renderDevice().getSampleCountsSupported(vantle::RenderFormat::R8G8B8A8_UNORM);
    const uint32_t depthCounts = renderDevice().getSampleCountsSupported(vantle::RenderFormat::D32_FLOAT);
    if ((colourCounts & depthCounts & samples) == 0) {
        GTEST_SKIP() << "the driver has no 4-sample colour and depth targets";
    }
    vantle::RenderMultisampling multisampling =
        Ulvo::RasterShader::generateMultisamplingLocations(samples, renderDevice().getCapabilities().sampleLocations);
    multisampling.sampleCount = samples;
    testing::internal::CaptureStderr();
    Ulvo::RasterShaderUber uber(&renderDevice(), vantle::RenderShaderFormat::SPIRV, multisampling, library(), 8);
    uber.waitForPipelineCreation();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    constexpr uint32_t alphaCoverageSelect = 0x2000;
    constexpr uint32_t coverageTimesAlpha = 0x1000;
    for (const uint32_t omL : {alphaCoverageSelect, alphaCoverageSelect | coverageTimesAlpha}) {
        SCOPED_TRACE(omL);
        RasterScene scene = rasterScene(oneCycle(shadeOnly, smoothShade | fourSamplesFlags));
        scene.draw.params.omL = omL;
        scene.samples = samples;
        scene.draw.placement.screenScale = {0.5f, 0.5f};
        scene.draw.placement.screenOffset = {-0.5f, 0.5f};
        const std::vector<uint32_t> expected = modelResolved(scene);
        // An edge pixel differs from an inner one (its coverage is half).
        EXPECT_NE(expected[7 * size + 0], expected[0]);
        Ulvo::RasterShader::PipelineCreation state;
        state.alphaBlend = true;
        state.NoN = true;
        state.multisampling = multisampling;
        SpecialisedPipeline specialised = specialisedPipeline(*uber.pipelineLayout, scene.draw.params, state);
        ASSERT_NE(specialised.pipeline, nullptr);
        const std::vector<const vantle::RenderPipeline*> pipelines = {uber.getPipeline(false, false, false),
                                                                      specialised.pipeline.get()};
        for (const vantle::RenderPipeline* pipeline : pipelines) {
            const RasterTargets drawn = drawTargets(*uber.pipelineLayout, {pipeline}, scene, false);
            ASSERT_EQ(drawn.colour.size(), expected.size());
            for (size_t p = 0; p < expected.size(); p++) {
                for (uint32_t c = 0; c < 4; c++) {
                    const int e = int((expected[p] >> (8 * c)) & 0xFF);
                    EXPECT_LE(std::abs(int(drawn.colour[p][c]) - e), 1) << "pixel " << p << " channel " << c;
                }
            }
        }
    }
}

}  // namespace
}  // namespace raster_texture_vulkan_test
}  // namespace renderer_shaders_tests
