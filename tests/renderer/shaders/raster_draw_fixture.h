#pragma once
// Draws through the raster layout on the machine's Vulkan driver, for the tests of the raster
// programs and of the uber pipelines: one triangle over the whole 8 x 8 target whose texture
// coordinate grows by a fixed step per pixel (so the coordinate at each pixel centre is known),
// or, with its bottom corner farther away (a w above 1), recedes so that the step shrinks
// toward the bottom; or a texture rectangle's quad placed on a target of any size,
// with sets 0 to 2 made and filled for one draw's records. The draw's records sit at indices
// other than 0 (render index 2, instance index 1, tiles from 1), so a program that reads the
// wrong element draws something else; both texture arrays are bound whole (the bounded arrays of
// a device without descriptor indexing), unused slots with small stand-ins.
// The tests of a suite share the device, the shader library (its samplers) and the uber objects
// they draw with: building the uber pipelines costs most of such a test on the software driver.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fixed_shader_fixture.h"
#include "support/raster_pixel_model.h"
#include "ulvo/raster_shader.h"
#include "ulvo/raster_shader_uber.h"
#include "ulvo/shader_layouts.h"
#include "ulvo/shader_library.h"

namespace renderer_shaders_tests {

inline constexpr uint32_t rasterTargetSize = 8;
inline constexpr uint32_t rasterRenderIndex = 2;
inline constexpr uint32_t rasterInstanceIndex = 1;
inline constexpr uint32_t rasterFirstTile = 1;
// The target's colour before the draw.
inline constexpr uint32_t rasterClearPixel = 0x80402010;

// RenderFlags and other-mode bits the tests set.
namespace raster_bits {
inline constexpr uint32_t smoothShade = 0x8;
inline constexpr uint32_t hardwareFilter = 0x10;
inline constexpr uint32_t rawTmem = 0x100;
inline constexpr uint32_t readsTexel0 = 0x20000;
inline constexpr uint32_t readsTexel1 = 0x40000;
inline constexpr uint32_t twoCycles = 0x100000;    // other mode H
inline constexpr uint32_t copyCycle = 0x200000;    // other mode H
inline constexpr uint32_t fillCycle = 0x300000;    // other mode H
inline constexpr uint32_t filtering = 0x2000;      // other mode H: bilinear texture filter
inline constexpr uint32_t averageFilter = 0x3000;  // other mode H: average texture filter
inline constexpr uint32_t textureLod = 0x10000;    // other mode H
inline constexpr uint32_t sharpen = 0x20000;       // other mode H
inline constexpr uint32_t detail = 0x40000;        // other mode H
inline constexpr uint32_t convertOnly = 0x0;       // other mode H bits 9-11: YUV texels converted
inline constexpr uint32_t filterConvert = 0xA00;   // other mode H: filter texel 0, convert texel 1
inline constexpr uint32_t filterOnly = 0xC00;      // other mode H
inline constexpr uint32_t upscale = 1u << 27;
inline constexpr uint32_t scaleLod = 1u << 28;
}  // namespace raster_bits

// One cycle's combiner selectors: colour sub A, sub B, multiply, add, then alpha in that order.
// Colour selectors: texel 0 is 1, texel 1 2, primitive 3, shade 4, environment 5.
struct CombinerCycle {
    uint32_t a, b, c, d;
    uint32_t alphaA, alphaB, alphaC, alphaD;
};
inline constexpr uint32_t zeroA = 15, zeroB = 15, zeroC = 31, zeroD = 7, envAlphaC = 12, alphaZero = 7;
inline constexpr CombinerCycle shadeOnly{zeroA, zeroB, zeroC, 4, alphaZero, alphaZero, alphaZero, 4};

// The description of a draw with these combiner cycles (the first word holds its fields in its
// low 24 bits).
Ulvo::RenderParams rasterDescription(const CombinerCycle& first, const CombinerCycle& second, uint32_t omH,
                                     uint32_t flags);
inline Ulvo::RenderParams oneCycle(const CombinerCycle& cycle, uint32_t flags, uint32_t omH = 0) {
    return rasterDescription(cycle, cycle, omH, flags);
}

// What a draw left in the targets: colour channels (8 or 16 bits each) and depth, row by row.
struct RasterTargets {
    std::vector<std::array<uint32_t, 4>> colour;
    std::vector<float> depth;
};

// A draw: the model's inputs plus the triangle's corner colours and texture coordinates, or a
// texture rectangle.
struct RasterScene {
    test_support::RasterDraw draw;
    std::array<test_support::Color, 3> corners{};  // first (provoking), right, bottom
    float originU = -0.25f;                        // the coordinate at pixel 0's left edge
    float originV = -0.25f;
    float step = 1.0f;  // texels per pixel (at the top edge when the triangle recedes)
    // The w of the bottom corner (the others have 1): above 1 the triangle recedes toward it and
    // its coordinates are interpolated with perspective, so that the texel rate grows down the
    // target (the shade colours stay linear: give the corners one colour then).
    float bottomW = 1.0f;
    float ditherNoiseStrength = 1.0f;
    float depth = 0.5f;                                           // the triangle's depth
    float clearDepth = 1.0f;                                      // the depth target's before the draw
    std::array<uint32_t, 4> clearColour{0x10, 0x20, 0x40, 0x80};  // in 8-bit steps (rasterClearPixel)
    // The targets' samples; with more than one the colour target is resolved before it is read
    // and the depth target is not read.
    uint32_t samples = 1;
    // The target's size in pixels; with a rectangle the viewport's too (draw.placement's
    // viewportWidth and viewportHeight must give it).
    uint32_t targetWidth = rasterTargetSize;
    uint32_t targetHeight = rasterTargetSize;
    // A rectangle in place of the triangle: the unit quad of a texture rectangle (flags bit 0)
    // with these texture coordinates at its upper-left and lower-right corners, placed on the
    // target by draw.placement's screen scale and offset; its colours are 0.
    struct Rectangle {
        float s0, t0, s1, t1;
    };
    std::optional<Rectangle> rectangle;

    // The draw's tiles (from rasterFirstTile on; the element before them is never read).
    void setTiles(const std::vector<Ulvo::RDPTile>& tiles, const std::vector<Ulvo::GPUTile>& gpuTiles);
    test_support::RasterFragment fragment(uint32_t x, uint32_t y) const;
    // Whether the draw covers pixel (x, y): the triangle covers every pixel, the rectangle the
    // pixels whose centres lie in its quad (its upper-left edges included).
    bool covers(uint32_t x, uint32_t y) const;
    // The rectangle's quad on the target: its upper-left corner and its size (target pixels).
    struct QuadArea {
        std::array<float, 2> corner;
        std::array<float, 2> size;
    };
    QuadArea quadArea() const;
    // The model's pixels of an 8-bit target drawn with a pipeline of this blend; discarded ones
    // keep the clear colour.
    std::vector<uint32_t> modelPixels(test_support::RasterBlendState blend = {}) const;
    // What a colour target of channels 0..maximum (255 or 65535) and the depth target hold
    // after a draw with a pipeline of this blend and depth state (test when zCmp or zUpd,
    // comparison less with zCmp and always without, written with zUpd).
    RasterTargets modelTargets(uint32_t maximum, test_support::RasterBlendState blend, bool zCmp = false,
                               bool zUpd = false) const;
};

// The GPUTile the renderer writes for a texture-cache texture of this size at `slot`: texel
// and corner scales 1, no texel shift, every texel kept.
Ulvo::GPUTile cacheGpuTile(uint32_t slot, float width, float height);

// An 8-bit pixel (R in the low byte) as channels.
std::array<uint32_t, 4> channelsOf(uint32_t pixel);

// A scene with one shade colour, primitive and environment colours and no tiles.
RasterScene rasterScene(const Ulvo::RenderParams& params);

// A pipeline specialised for one description, with the shaders it was made from.
struct SpecialisedPipeline {
    std::unique_ptr<vantle::RenderShader> vertex;
    std::unique_ptr<vantle::RenderShader> pixel;
    std::unique_ptr<vantle::RenderPipeline> pipeline;
};

// The pixel source a description's shading takes (A with smooth shading, B without; the
// second of each pair for two samples or more).
std::span<const uint32_t> rasterPixelSource(const Ulvo::RenderParams& params, bool multisampled);
// A source specialised for a description by the renderer's SPIR-V specializer (SpecIds 0-4).
std::optional<std::vector<uint32_t>> specialiseRasterSource(std::span<const uint32_t> source,
                                                            const Ulvo::RenderParams& params);

// Whether two pixel lists are equal, each channel within `tolerance`; the first mismatch makes
// one readable failure line.
testing::AssertionResult samePixels(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected,
                                    int tolerance = 0);

class RasterDrawTest : public FixedShaderTest {
public:
    static void TearDownTestSuite();

protected:
    RasterDrawTest() : FixedShaderTest(DeviceScope::suite) {}

    void SetUp() override;

    // The vertex and pixel sources specialised for `params`, made into a pipeline of `layout`
    // with the fixed-function state of `state` (its device, layout and shaders are set here);
    // the multisample pixel source when the state has two samples or more.
    SpecialisedPipeline specialisedPipeline(const vantle::RenderPipelineLayout& layout,
                                            const Ulvo::RenderParams& params,
                                            Ulvo::RasterShader::PipelineCreation state);

    Ulvo::ShaderLibrary& library() {
        return *suite().library;
    }

    // The suite's uber object for 8-bit targets, or with `highPrecision` for 16-bit ones (the
    // library's usesHDR): created with `creationThreads` threads by the suite's first call for
    // it, which checks that creation printed nothing.
    const Ulvo::RasterShaderUber& suiteUber(bool highPrecision = false, uint32_t creationThreads = 8);

    // Draws the scene with each pipeline in turn (all of the raster layout `layout`); returns
    // the target's pixels. No line may be printed (the validation layer's included).
    std::vector<uint32_t> drawScene(const vantle::RenderPipelineLayout& layout,
                                    const std::vector<const vantle::RenderPipeline*>& pipelines,
                                    const RasterScene& scene);
    // The same into a colour target of 16 bits per channel (highPrecision) or 8, returning
    // both targets.
    RasterTargets drawTargets(const vantle::RenderPipelineLayout& layout,
                              const std::vector<const vantle::RenderPipeline*>& pipelines, const RasterScene& scene,
                              bool highPrecision);

private:
    // A texture made for one draw with the texels its upload copies in.
    struct StagedTexture {
        std::unique_ptr<vantle::RenderTexture> texture;
        std::unique_ptr<vantle::RenderBuffer> texels;
        vantle::RenderTextureDesc desc;
    };
    // Adds a texture of `desc` holding `texels` (tightly packed) to `staged`; returns it.
    vantle::RenderTexture* stageTexture(std::vector<StagedTexture>& staged, const vantle::RenderTextureDesc& desc,
                                        const void* texels);
    // The same for a TMEM image: a one-dimensional texture of `count` bytes.
    vantle::RenderTexture* stageTmem(std::vector<StagedTexture>& staged, const uint8_t* bytes, uint32_t count);

    // What the suite's tests share on the suite's device; the uber objects go before the
    // library, whose samplers their pipeline layouts hold.
    struct Suite {
        std::unique_ptr<Ulvo::ShaderLibrary> library;
        std::unique_ptr<Ulvo::RasterShaderUber> ubers[2];  // by highPrecision
    };
    static Suite& suite();
};

}  // namespace renderer_shaders_tests
