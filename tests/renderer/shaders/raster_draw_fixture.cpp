/*
 * Turns one scene into pixels in two ways, on the CPU through the pixel model and on the driver
 * through real pipelines, so that tests can compare them. The geometry helpers give the driver its
 * vertex streams, and RasterScene::fragment works out what the rasteriser interpolates from them,
 * so the two have to change together. drawTargets binds four descriptor sets, uploads the
 * textures, draws each pipeline over the same targets and reads them back. The shader library and
 * the uber pipelines are shared by a whole suite, built on first use and released before the base
 * class's suite teardown.
 */
#include "raster_draw_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "raster_shader_modules.h"
#include "ulvo/framebuffer_renderer.h"
#include "ulvo/raster_descriptor_sets.h"
#include "ulvo/spirv_optimizer.h"
#include "ulvo/spirv_shader.h"

namespace renderer_shaders_tests {

// The programs' texture arrays are the bounded ones of the texture-cache set.
static_assert(test_support::rasterTextureSlots == Ulvo::TextureCacheDescriptorSet::boundedTextureCount);

namespace {

using test_support::Color;
using test_support::RasterTexture;
using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

// The records the raster programs read, as the renderer writes them.
using Ulvo::FramebufferParams;
using Ulvo::FrameParams;
using Ulvo::RasterParams;

// A draw's vertex streams: positions (4 floats), texture coordinates (2) and colours (4).
struct RasterGeometry {
    // Flat lists of floats in vertex order. drawTargets takes the vertex count from the texture
    // coordinates alone, so the three lists must describe the same number of vertices.
    std::vector<float> positions;
    std::vector<float> texcoords;
    std::vector<float> colours;
};

// The scene's triangle, in console pixels of the image as the signal processor leaves its
// vertices: vertex 0 at the target's top-left corner, 1 beyond its right edge and 2 beyond its
// bottom edge (at the scene's w: the programs keep a vertex's place on the screen whatever its
// w).
RasterGeometry triangleGeometry(const RasterScene& scene) {
    const float size = rasterTargetSize;
    const float z = scene.depth;
    const float w = scene.bottomW;
    // The 16 is the length of the triangle's legs in pixels, so the step is the change of the
    // coordinate per pixel where w is 1: from origin 0 with step 1, the centre of pixel 3 has u =
    // 3.5. RasterScene::fragment divides by the same 16.
    const float farU = scene.originU + 16.0f * scene.step;
    const float farV = scene.originV + 16.0f * scene.step;
    // With legs of twice the size, the long edge runs through the square's far corner. The last
    // pixel's centre is half a pixel short of that corner on both axes, so every pixel centre of
    // the square lies inside, which is why covers() can answer true for a triangle.
    RasterGeometry geometry{{0, 0, z, 1, 2 * size, 0, z, 1, 0, 2 * size, z, w},
                            {scene.originU, scene.originV, farU, scene.originV, scene.originU, farV},
                            {}};
    for (const Color& corner : scene.corners) {
        geometry.colours.insert(geometry.colours.end(), corner.begin(), corner.end());
    }
    return geometry;
}

// A texture rectangle as the renderer writes it: the unit quad (two triangles, y up), the
// coordinates of its corners and six colours of 0.
RasterGeometry rectangleGeometry(const RasterScene::Rectangle& r) {
    // The corners come as top left, top right, bottom left, then bottom right, top right, bottom
    // left; the coordinates below follow the same order. The 24 zeros are six colours of four
    // floats.
    return {{-1, 1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1},
            {r.s0, r.t0, r.s1, r.t0, r.s0, r.t1, r.s1, r.t1, r.s1, r.t0, r.s0, r.t1},
            std::vector<float>(24, 0.0f)};
}

void bindRecords(Ulvo::RasterCommonDescriptorSet& set, uint32_t index, const vantle::RenderBuffer& buffer,
                 uint32_t stride) {
    vantle::RenderBufferStructuredView view{stride, 0};
    set.descriptorSet->setBuffer(index, &buffer, 0, &view, nullptr);
}

}  // namespace

// Packs the fields of both cycles into the two combiner words. Nothing is masked, so a value wider
// than its field would run into the neighbour above. Example: a first-cycle colour d of 4 puts 4
// << 15 = 0x20000 into w1, and an alpha d of 3 puts 3 << 9 = 0x600 there. Other mode L is left 0
// for the caller to set.
Ulvo::RenderParams rasterDescription(const CombinerCycle& first, const CombinerCycle& second, uint32_t omH,
                                     uint32_t flags) {
    const uint32_t w0 =
        (first.a << 20) | (first.c << 15) | (first.alphaA << 12) | (first.alphaC << 9) | (second.a << 5) | second.c;
    const uint32_t w1 = (first.b << 28) | (second.b << 24) | (second.alphaA << 21) | (second.alphaC << 18) |
                        (first.d << 15) | (first.alphaB << 12) | (first.alphaD << 9) | (second.d << 6) |
                        (second.alphaB << 3) | second.alphaD;
    return {w0, w1, 0, omH, flags};
}

// Replaces the draw's tiles, so a second call does not add to the first. The two lists run side by
// side and need the same length, since the count is taken from the first one only. One element
// always comes before the draw's own, so rasterFirstTile has to be 1, and empty lists still leave
// one record to upload.
void RasterScene::setTiles(const std::vector<Ulvo::RDPTile>& tiles, const std::vector<Ulvo::GPUTile>& gpuTiles) {
    // The element before the draw's tiles points at a slot no case fills.
    Ulvo::GPUTile other;
    other.textureIndex = 37;
    draw.tiles = {Ulvo::RDPTile{}};
    draw.gpuTiles = {other};
    draw.tiles.insert(draw.tiles.end(), tiles.begin(), tiles.end());
    draw.gpuTiles.insert(draw.gpuTiles.end(), gpuTiles.begin(), gpuTiles.end());
    draw.indices.rdpTileIndex = rasterFirstTile;
    draw.indices.rdpTileCount = static_cast<uint32_t>(tiles.size());
}

// The rectangle's place on the target in pixels. The unit quad is two units wide and one unit is
// half the viewport, so the size is scale times viewport: a scale of 0.5 on a viewport 8 wide
// gives 4 pixels.
RasterScene::QuadArea RasterScene::quadArea() const {
    const test_support::RasterPlacement& place = draw.placement;
    return {test_support::quadCorner(place),
            {place.screenScale[0] * place.viewportWidth, place.screenScale[1] * place.viewportHeight}};
}

bool RasterScene::covers(uint32_t x, uint32_t y) const {
    if (!rectangle) {
        return true;
    }
    // The rasteriser snaps the quad's edges to its sub-pixel grid (8 bits on the software
    // driver), so that an edge a rounding error past a pixel's centre still covers it.
    const auto snapped = [](float position) {
        // One step is 1/256 of a pixel. An edge at 2.501 becomes round(640.256) / 256 = 2.5, so
        // pixel 2, whose centre is 2.5, still counts as covered.
        return std::round(position * 256.0f) / 256.0f;
    };
    const QuadArea area = quadArea();
    const float centre[2] = {float(x) + 0.5f, float(y) + 0.5f};
    for (int axis = 0; axis < 2; axis++) {
        const float first = snapped(area.corner[axis]);
        const float last = snapped(area.corner[axis] + area.size[axis]);
        // The first edge belongs to the quad and the last does not: with edges at 2.5 and 5.5,
        // pixels 2, 3 and 4 are covered and pixel 5 is not.
        if (centre[axis] < first || centre[axis] >= last) {
            return false;
        }
    }
    return true;
}

// Gives the interpolated inputs at the centre of a pixel. It does not ask whether the pixel is
// covered; modelTargets calls covers() first.
test_support::RasterFragment RasterScene::fragment(uint32_t x, uint32_t y) const {
    test_support::RasterFragment f;
    f.x = x;
    f.y = y;
    // The quad's vertices have z = 0. Its colours are not set here either: they keep the initial
    // values of the fragment, which have to agree with the zeros that rectangleGeometry streams.
    f.depth = 0.0f;
    if (rectangle) {
        // Linear across the quad from its corner, where the coordinate is (s0, t0).
        const QuadArea area = quadArea();
        // Change of the coordinate per pixel. With s from 0 to 8 over 4 pixels du is 2, and a
        // pixel whose left edge is the quad's corner gets u = 0 + 0.5 x 2 = 1.
        const float du = (rectangle->s1 - rectangle->s0) / area.size[0];
        const float dv = (rectangle->t1 - rectangle->t0) / area.size[1];
        f.u = rectangle->s0 + (float(x) + 0.5f - area.corner[0]) * du;
        f.v = rectangle->t0 + (float(y) + 0.5f - area.corner[1]) * dv;
        // The order is du/dx, dv/dx, du/dy, dv/dy, here and for the triangle below.
        f.uvDerivatives = {du, 0.0f, 0.0f, dv};
        return f;
    }
    // The triangle's corners are at pixels (0, 0), (16, 0) and (0, 16).
    const float fx = (float(x) + 0.5f) / 16.0f;
    const float fy = (float(y) + 0.5f) / 16.0f;
    for (int c = 0; c < 4; c++) {
        // The corners weigh 1 - fx - fy, fx and fy. The colour is linear on the screen even where
        // bottomW is not 1, unlike the texture coordinates below.
        f.smoothColor[c] = corners[0][c] + (corners[1][c] - corners[0][c]) * fx + (corners[2][c] - corners[0][c]) * fy;
    }
    // A flat colour is taken from the first vertex, which is Vulkan's default provoking vertex.
    f.flatColor = corners[0];
    // With perspective the coordinates are u0 + px step / g and v0 + py step / (W g), where
    // g = 1 - fy + fy / W is the interpolated 1/w of the corners (1 at the top, 1/W at the
    // bottom corner W). The derivatives are taken at the pixel's centre: along x the coordinate
    // is linear in each row, so the driver's difference of neighbours gives the same; the
    // y derivatives, which differ from the driver's differences, stay below du/dx here and do
    // not decide the texel rate.
    const float px = float(x) + 0.5f;
    const float py = float(y) + 0.5f;
    // With bottomW = 2, halfway down (fy = 0.5) g is 0.5 + 0.25 = 0.75, so v has moved 8 / (2 x
    // 0.75) = 5.33 steps there instead of 8. With bottomW = 1, g is 1 everywhere and the
    // coordinates are plainly linear.
    const float g = 1.0f - fy + fy / bottomW;
    f.u = originU + px * step / g;
    f.v = originV + py * step / (bottomW * g);
    f.depth = depth;
    const float gSlope = (1.0f - 1.0f / bottomW) / 16.0f;  // -dg/dy
    // The last term is so short because the quotient rule leaves g + py x gSlope in the numerator,
    // and that sum is 1 for every row.
    f.uvDerivatives = {step / g, 0.0f, px * step * gSlope / (g * g), step / (bottomW * g * g)};
    return f;
}

Ulvo::GPUTile cacheGpuTile(uint32_t slot, float width, float height) {
    Ulvo::GPUTile tile;
    tile.ulScale = {1.0f, 1.0f};
    tile.tcScale = {1.0f, 1.0f};
    tile.texelMask = {0xFFFFFFFF, 0xFFFFFFFF};
    tile.textureIndex = slot;
    tile.textureDimensions = {width, height, 1.0f};
    return tile;
}

// Red is the lowest byte: 0xFF00FF00 gives 0, 255, 0, 255.
std::array<uint32_t, 4> channelsOf(uint32_t pixel) {
    return {pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF, pixel >> 24};
}

// The model of one draw over cleared targets: each pixel meets the clear colour and the clear
// depth, so pipelines drawn one after another are not covered by a single call.
RasterTargets RasterScene::modelTargets(uint32_t maximum, test_support::RasterBlendState blend, bool zCmp,
                                        bool zUpd) const {
    std::array<uint32_t, 4> clear{};
    for (int c = 0; c < 4; c++) {
        // The clear colour is kept in 8-bit steps. The division is exact for both target formats:
        // 65535 / 255 = 257, so 128 becomes 32896 on a 16-bit target. A maximum that is no
        // multiple of 255 would be cut short here.
        clear[c] = clearColour[c] * (maximum / 255);
    }
    RasterTargets targets;
    for (uint32_t y = 0; y < targetHeight; y++) {
        for (uint32_t x = 0; x < targetWidth; x++) {
            // No output means either that the quad misses the pixel or that the pixel model
            // discards it; both leave colour and depth as cleared.
            const std::optional<test_support::RasterOutput> output =
                covers(x, y) ? test_support::rasterOutput(draw, fragment(x, y)) : std::nullopt;
            // The test is strictly less, so a draw at exactly the clear depth fails. A draw at 0.5
            // over a clear depth of 0.25 fails too and then writes neither colour nor depth.
            const bool passes = output && (!zCmp || output->depth < clearDepth);
            targets.colour.push_back(passes ? test_support::blendIntoTarget(*output, clear, maximum, blend) : clear);
            targets.depth.push_back(passes && zUpd ? output->depth : clearDepth);
        }
    }
    return targets;
}

// The 8-bit targets packed again with red in the lowest byte, the same form as drawScene returns,
// so the two can go straight into samePixels.
std::vector<uint32_t> RasterScene::modelPixels(test_support::RasterBlendState blend) const {
    std::vector<uint32_t> pixels;
    for (const std::array<uint32_t, 4>& c : modelTargets(255, blend).colour) {
        pixels.push_back(c[0] | (c[1] << 8) | (c[2] << 16) | (c[3] << 24));
    }
    return pixels;
}

// A draw ready for use, on which tests change what they need. The primitive, environment and shade
// colours differ from each other in every channel, so a program that reads the wrong one gives
// another pixel. The three corners are equal, so flat and smooth shading agree until a test sets
// them apart.
RasterScene rasterScene(const Ulvo::RenderParams& params) {
    RasterScene scene;
    scene.draw.params = params;
    scene.draw.indices.instanceIndex = rasterInstanceIndex;
    scene.draw.rdp.primColor = {40 / 255.0f, 80 / 255.0f, 120 / 255.0f, 160 / 255.0f};
    scene.draw.rdp.envColor = {200 / 255.0f, 150 / 255.0f, 100 / 255.0f, 96 / 255.0f};
    scene.draw.frameCount = 3;
    const Color shade{90 / 255.0f, 180 / 255.0f, 250 / 255.0f, 222 / 255.0f};
    scene.corners = {shade, shade, shade};
    // Needed even without tiles: it puts in the leading element and sets the index of the first
    // tile.
    scene.setTiles({}, {});
    return scene;
}

// The smooth flag has to choose the pixel program in the same way as specialisedPipeline chooses
// the vertex program, because the two stages must agree on how the colour is passed.
std::span<const uint32_t> rasterPixelSource(const Ulvo::RenderParams& params, bool multisampled) {
    namespace modules = Ulvo::raster_shaders;
    if ((params.flags & raster_bits::smoothShade) != 0) {
        return multisampled ? modules::RasterSpecializedSmoothMultisamplePS : modules::RasterSpecializedSmoothPS;
    }
    return multisampled ? modules::RasterSpecializedFlatMultisamplePS : modules::RasterSpecializedFlatPS;
}

// Sets the description's five words as specialization constants and returns the optimised module,
// or nothing when the parser or the optimiser refuses it.
std::optional<std::vector<uint32_t>> specialiseRasterSource(std::span<const uint32_t> source,
                                                            const Ulvo::RenderParams& params) {
    // The ids begin with the other modes and put the combiner words after them, which is not the
    // order in which rasterDescription fills the record, so each id is paired with its member by
    // name.
    const Ulvo::SpirvSpecConstant constants[] = {
        {0, {params.omL}}, {1, {params.omH}}, {2, {params.ccL}}, {3, {params.ccH}}, {4, {params.flags}}};
    Ulvo::SpirvShader parsed;
    if (!parsed.parse(source.data(), source.size_bytes())) {
        return std::nullopt;
    }
    std::vector<uint32_t> words;
    // The 5 is the number of constants above and has to follow the array.
    if (!Ulvo::SpirvOptimizer::run(parsed, constants, 5, words, true)) {
        return std::nullopt;
    }
    return words;
}

// The state comes by value with the fixed-function choices of the caller; device, layout and
// shaders are filled in here. The result owns the shaders along with the pipeline. If either
// module cannot be specialised, the test is marked failed and the pipeline stays null, so callers
// check it before drawing.
SpecialisedPipeline RasterDrawTest::specialisedPipeline(const vantle::RenderPipelineLayout& layout,
                                                        const Ulvo::RenderParams& params,
                                                        Ulvo::RasterShader::PipelineCreation state) {
    SpecialisedPipeline result;
    const bool smooth = (params.flags & raster_bits::smoothShade) != 0;
    const std::span<const uint32_t> vertexSource =
        smooth ? Ulvo::raster_shaders::RasterSpecializedSmoothVS : Ulvo::raster_shaders::RasterSpecializedFlatVS;
    std::optional<std::vector<uint32_t>> vertexWords = specialiseRasterSource(vertexSource, params);
    const bool multisampled = state.multisampling.sampleCount > 1;
    std::optional<std::vector<uint32_t>> pixelWords =
        specialiseRasterSource(rasterPixelSource(params, multisampled), params);
    EXPECT_TRUE(vertexWords.has_value() && pixelWords.has_value());
    if (!vertexWords || !pixelWords) {
        return result;
    }
    // The words are 32 bits wide and the size is wanted in bytes, hence the factor 4.
    result.vertex = renderDevice().createShader(vertexWords->data(), vertexWords->size() * 4, "VSMain",
                                                vantle::RenderShaderFormat::SPIRV);
    result.pixel = renderDevice().createShader(pixelWords->data(), pixelWords->size() * 4, "PSMain",
                                               vantle::RenderShaderFormat::SPIRV);
    state.device = &renderDevice();
    state.pipelineLayout = &layout;
    state.vertexShader = result.vertex.get();
    state.pixelShader = result.pixel.get();
    result.pipeline = Ulvo::RasterShader::createPipeline(state);
    return result;
}

void RasterDrawTest::SetUp() {
    FixedShaderTest::SetUp();
    // A fatal failure in the base only returns from the base's own function, so without this check
    // the setup would go on without a usable device.
    if (HasFatalFailure()) {
        return;
    }
    std::unique_ptr<Ulvo::ShaderLibrary>& library = suite().library;
    if (library == nullptr) {
        library = std::make_unique<Ulvo::ShaderLibrary>(false, true);
        library->nearestSamplers.setup(renderDevice(), vantle::RenderFilter::NEAREST, false);
        // Isotropic, as in the fixed shader tests: lavapipe spreads anisotropic taps along the
        // screen derivatives, which would blur the edges the sampling tests look at.
        library->linearSamplers.setup(renderDevice(), vantle::RenderFilter::LINEAR, false);
    }
}

// The shared objects are static and would otherwise live until the program ends. They were made on
// the suite's device, so they go before the base class tears the suite down.
void RasterDrawTest::TearDownTestSuite() {
    for (std::unique_ptr<Ulvo::RasterShaderUber>& uber : suite().ubers) {
        uber.reset();
    }
    suite().library.reset();
    FixedShaderTest::TearDownTestSuite();
}

RasterDrawTest::Suite& RasterDrawTest::suite() {
    static Suite objects;
    return objects;
}

// Builds the uber pipelines for one target format at the first request and returns the same object
// afterwards, so the thread count matters only in the call that builds it.
const Ulvo::RasterShaderUber& RasterDrawTest::suiteUber(bool highPrecision, uint32_t creationThreads) {
    std::unique_ptr<Ulvo::RasterShaderUber>& uber = suite().ubers[highPrecision ? 1 : 0];
    if (uber == nullptr) {
        testing::internal::CaptureStderr();
        // The library is shared by both formats, so the flag is raised just around the constructor
        // and lowered again for later users.
        library().usesHDR = highPrecision;
        uber = std::make_unique<Ulvo::RasterShaderUber>(&renderDevice(), vantle::RenderShaderFormat::SPIRV,
                                                        vantle::RenderMultisampling{}, library(), creationThreads);
        library().usesHDR = false;
        // Waiting comes before the capture ends, so that messages from the creation threads still
        // fall into it.
        uber->waitForPipelineCreation();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    return *uber;
}

// Makes a texture and the buffer with its tightly packed texels: 16 x 16 pixels of 4 bytes take
// 1024. The upload itself is recorded later by drawTargets. The returned pointer stays good when
// the vector grows, because growing moves the owning pointers and not the textures.
vantle::RenderTexture* RasterDrawTest::stageTexture(std::vector<StagedTexture>& staged,
                                                    const vantle::RenderTextureDesc& desc, const void* texels) {
    const uint64_t bytes = uint64_t{desc.width} * desc.height * vantle::RenderFormatSize(desc.format);
    staged.push_back({renderDevice().createTexture(desc), uploadBuffer(texels, bytes), desc});
    return staged.back().texture.get();
}

// TMEM is a one-dimensional texture with one unsigned byte per texel, so its width is the byte
// count.
vantle::RenderTexture* RasterDrawTest::stageTmem(std::vector<StagedTexture>& staged, const uint8_t* bytes,
                                                 uint32_t count) {
    vantle::RenderTextureDesc desc = textureDesc(count, 1, RenderFormat::R8_UINT);
    desc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
    return stageTexture(staged, desc, bytes);
}

std::vector<uint32_t> RasterDrawTest::drawScene(const vantle::RenderPipelineLayout& layout,
                                                const std::vector<const vantle::RenderPipeline*>& pipelines,
                                                const RasterScene& scene) {
    std::vector<uint32_t> pixels;
    for (const std::array<uint32_t, 4>& c : drawTargets(layout, pipelines, scene, false).colour) {
        pixels.push_back(c[0] | (c[1] << 8) | (c[2] << 16) | (c[3] << 24));
    }
    return pixels;
}

// Draws the scene with each pipeline in turn and reads back the targets. The pipelines must have
// been made for the colour format that highPrecision selects and for the scene's sample count.
// Descriptor sets do not own what they refer to, so the buffers and textures stay in locals until
// the submitted work is done.
RasterTargets RasterDrawTest::drawTargets(const vantle::RenderPipelineLayout& layout,
                                          const std::vector<const vantle::RenderPipeline*>& pipelines,
                                          const RasterScene& scene, bool highPrecision) {
    const test_support::RasterDraw& d = scene.draw;
    Ulvo::RasterCommonDescriptorSet common(library().linearSamplers, library().nearestSamplers,
                                           renderDevice().getCapabilities().raytracing, &renderDevice());
    const FrameParams frame{d.frameCount, 0, scene.ditherNoiseStrength, d.textureFiltering};
    auto frameBuffer = uploadBuffer(&frame, sizeof(frame), vantle::RenderBufferFlag::CONSTANT);
    common.descriptorSet->setBuffer(common.FrParams, frameBuffer.get(), sizeof(frame), nullptr, nullptr);

    // The elements around the draw's own belong to other draws: a fill description (which
    // draws nothing) and a white primitive colour. Element 2, the render index, is one of them.
    Ulvo::RDPParams other;
    other.primColor = {1.0f, 1.0f, 1.0f, 1.0f};
    const Ulvo::RenderParams fill{0, 0, 0, raster_bits::fillCycle, 0};
    const std::vector<Ulvo::RDPParams> rdpParams = {other, d.rdp, other};
    const std::vector<Ulvo::RenderParams> renderParams = {fill, d.params, fill};
    // The draw's record is the last one; those before it keep their initial values. The push
    // constant carries rasterRenderIndex, from which the programs find the record.
    std::vector<test_support::RasterRenderIndices> indices(rasterRenderIndex + 1);
    indices[rasterRenderIndex] = d.indices;
    auto rdpBuffer = structuredBuffer(rdpParams);
    auto renderBuffer = structuredBuffer(renderParams);
    auto indexBuffer = structuredBuffer(indices);
    auto tileBuffer = structuredBuffer(d.tiles);
    auto gpuTileBuffer = structuredBuffer(d.gpuTiles);
    bindRecords(common, common.instanceRDPParams, *rdpBuffer, sizeof(Ulvo::RDPParams));
    bindRecords(common, common.DynamicRenderParams, *renderBuffer, sizeof(Ulvo::RenderParams));
    bindRecords(common, common.instanceRenderIndices, *indexBuffer, sizeof(test_support::RasterRenderIndices));
    bindRecords(common, common.RDPTiles, *tileBuffer, sizeof(Ulvo::RDPTile));
    bindRecords(common, common.GPUTiles, *gpuTileBuffer, sizeof(Ulvo::GPUTile));

    // Both arrays are bound whole; the slots the draw leaves empty share one small stand-in per
    // array. Every texture's texels are copied in at the start of the draw's own submission.
    const bool indexing = renderDevice().getCapabilities().descriptorIndexing;
    Ulvo::TextureCacheDescriptorSet textureSet(test_support::rasterTextureSlots, indexing, &renderDevice());
    Ulvo::TextureCacheDescriptorSet tmemSet(test_support::rasterTextureSlots, indexing, &renderDevice());
    std::vector<StagedTexture> textures;
    const uint32_t standInPixel = 0xFF00FF00;
    const uint8_t standInByte = 0x55;
    vantle::RenderTexture* const textureStandIn =
        stageTexture(textures, textureDesc(1, 1, RenderFormat::R8G8B8A8_UNORM), &standInPixel);
    vantle::RenderTexture* const tmemStandIn = stageTmem(textures, &standInByte, 1);
    for (uint32_t slot = 0; slot < test_support::rasterTextureSlots; slot++) {
        // A texture without pixels counts as an empty slot, so a case can fill a later slot and
        // leave a gap before it.
        const bool filled = slot < d.textures.size() && !d.textures[slot].pixels.empty();
        vantle::RenderTexture* texture = textureStandIn;
        if (filled) {
            const RasterTexture& texels = d.textures[slot];
            texture = stageTexture(textures, textureDesc(texels.width, texels.height, RenderFormat::R8G8B8A8_UNORM),
                                   texels.pixels.data());
        }
        textureSet.descriptorSet->setTexture(textureSet.gTextures + slot, texture, RenderTextureLayout::SHADER_READ,
                                             nullptr);
        vantle::RenderTexture* const tmem =
            slot < d.tmem.size() ? stageTmem(textures, d.tmem[slot].data(), uint32_t(d.tmem[slot].size()))
                                 : tmemStandIn;
        tmemSet.descriptorSet->setTexture(tmemSet.gTextures + slot, tmem, RenderTextureLayout::SHADER_READ, nullptr);
    }

    // The pair's parameters: the image's size in console pixels and the draw's resolution scale
    // (which only the pixel stage reads, so the triangle lands where it does at scale 1); a
    // rectangle's viewport height is the image's height times the scale, as in a pair.
    Ulvo::RasterFramebufferDescriptorSet framebufferSet(&renderDevice());
    const float size = rasterTargetSize;
    // A viewport 16 high at a resolution scale of 2 stands for 8 rows of console pixels.
    const float rows = scene.rectangle ? d.placement.viewportHeight / d.resolutionScale[1] : size;
    const FramebufferParams framebufferParams{{size, rows}, {d.resolutionScale[0], d.resolutionScale[1]}, 0.0f};
    auto framebufferParamsBuffer =
        uploadBuffer(&framebufferParams, sizeof(framebufferParams), vantle::RenderBufferFlag::CONSTANT);
    framebufferSet.descriptorSet->setBuffer(framebufferSet.FbParams, framebufferParamsBuffer.get(),
                                            sizeof(framebufferParams), nullptr, nullptr);

    const RasterGeometry geometry = scene.rectangle ? rectangleGeometry(*scene.rectangle) : triangleGeometry(scene);
    // Two coordinates per vertex: 3 vertices for the triangle, 6 for the rectangle.
    const uint32_t vertexCount = static_cast<uint32_t>(geometry.texcoords.size() / 2);
    auto positionStream =
        uploadBuffer(geometry.positions.data(), geometry.positions.size() * 4, vantle::RenderBufferFlag::VERTEX);
    auto texcoordStream =
        uploadBuffer(geometry.texcoords.data(), geometry.texcoords.size() * 4, vantle::RenderBufferFlag::VERTEX);
    auto colourStream =
        uploadBuffer(geometry.colours.data(), geometry.colours.size() * 4, vantle::RenderBufferFlag::VERTEX);
    const test_support::RasterPlacement& place = d.placement;
    const RasterParams raster{rasterRenderIndex,
                              {place.consolePixel[0], place.consolePixel[1]},
                              place.viewportWidth,
                              {place.screenScale[0], place.screenScale[1]},
                              {place.screenOffset[0], place.screenOffset[1]}};

    const uint32_t width = scene.targetWidth;
    const uint32_t height = scene.targetHeight;
    const RenderFormat colourFormat = highPrecision ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
    auto colour = target(width, height, colourFormat, scene.samples);
    auto depth = target(width, height, RenderFormat::D32_FLOAT, scene.samples);
    // A multisampled image cannot be copied to a buffer, so it is first resolved into a texture
    // with one sample; with one sample the colour target is read directly.
    auto resolved =
        scene.samples > 1 ? renderDevice().createTexture(textureDesc(width, height, colourFormat)) : nullptr;
    auto framebuffer = framebufferOf(*colour, depth.get());
    // The test framework holds one capture of stderr at a time, so nothing from here to the end of
    // the capture may start another, as suiteUber does when it builds.
    testing::internal::CaptureStderr();
    run([&](vantle::RenderCommandList& list) {
        std::vector<vantle::RenderTextureBarrier> reads;
        for (const StagedTexture& texture : textures) {
            recordUpload(list, *texture.texture, *texture.texels, texture.desc.width, texture.desc.height,
                         texture.desc.format);
            reads.push_back({texture.texture.get(), RenderTextureLayout::SHADER_READ});
        }
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, reads.data(), static_cast<uint32_t>(reads.size()));
        recordLayouts(list, RenderBarrierStage::GRAPHICS, {colour.get()}, RenderTextureLayout::COLOR_WRITE);
        recordLayouts(list, RenderBarrierStage::GRAPHICS, {depth.get()}, RenderTextureLayout::DEPTH_WRITE);
        list.setFramebuffer(framebuffer.get());
        const auto& clear = scene.clearColour;
        list.clearColor(0, {clear[0] / 255.0f, clear[1] / 255.0f, clear[2] / 255.0f, clear[3] / 255.0f}, nullptr, 0);
        list.clearDepth(true, false, scene.clearDepth, 0, nullptr, 0);
        // The viewport is the whole target for a rectangle as well; its place comes from the push
        // constants.
        vantle::RenderViewport viewport{0, 0, float(width), float(height), 0, 1};
        vantle::RenderRect scissor{0, 0, int32_t(width), int32_t(height)};
        list.setViewports(&viewport, 1);
        list.setScissors(&scissor, 1);
        list.setGraphicsPipelineLayout(&layout);
        list.setGraphicsDescriptorSet(common.descriptorSet.get(), 0);
        // Sets 1 and 2 have the same type, so nothing but the number tells the textures from the
        // TMEM bytes.
        list.setGraphicsDescriptorSet(textureSet.descriptorSet.get(), 1);
        list.setGraphicsDescriptorSet(tmemSet.descriptorSet.get(), 2);
        list.setGraphicsDescriptorSet(framebufferSet.descriptorSet.get(), 3);
        list.setGraphicsPushConstants(0, &raster, 0, sizeof(raster));
        // The sizes are in bytes: 4, 2 and 4 floats per vertex, in the order of the vertex slots
        // 0, 1 and 2.
        const vantle::RenderVertexBufferView views[] = {{{positionStream.get(), 0}, 16 * vertexCount},
                                                        {{texcoordStream.get(), 0}, 8 * vertexCount},
                                                        {{colourStream.get(), 0}, 16 * vertexCount}};
        list.setVertexBuffers(0, views, 3, nullptr);
        // Nothing is cleared between the pipelines, so each blends over the result of the one
        // before; the dither noise's add and subtract pair relies on this.
        for (const vantle::RenderPipeline* pipeline : pipelines) {
            list.setPipeline(pipeline);
            list.drawInstanced(vertexCount, 1, 0, 0);
        }
    });
    if (resolved != nullptr) {
        // In a list of its own: the software driver crashes on its queue thread on a resolve
        // recorded after these draws in the same list, behind the same barriers, while the
        // validation layer finds nothing wrong with that list.
        run([&](vantle::RenderCommandList& list) {
            vantle::RenderTextureBarrier phase[] = {{colour.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                    {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
            list.barriers(RenderBarrierStage::COPY, nullptr, 0, phase, 2);
            list.resolveTexture(resolved.get(), colour.get());
        });
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    RasterTargets targets;
    vantle::RenderTexture& read = resolved != nullptr ? *resolved : *colour;
    if (highPrecision) {
        for (const uint64_t texel : readTexels<uint64_t>(read)) {
            // Each channel takes 16 bits, with red in the lowest.
            targets.colour.push_back({uint32_t(texel & 0xFFFF), uint32_t((texel >> 16) & 0xFFFF),
                                      uint32_t((texel >> 32) & 0xFFFF), uint32_t(texel >> 48)});
        }
    } else {
        for (const uint32_t pixel : readPixels(read)) {
            targets.colour.push_back(channelsOf(pixel));
        }
    }
    // Only colour is resolved, so the depth list stays empty for a multisampled scene.
    if (resolved == nullptr) {
        targets.depth = readTexels<float>(*depth);
    }
    return targets;
}

// Compares channel by channel and stops at the first one that is off by more than the tolerance:
// 0x10 against 0x12 fails with a tolerance of 1 and passes with 2. The sizes are compared first
// because the loop indexes both lists by the length of the first.
testing::AssertionResult samePixels(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected,
                                    int tolerance) {
    if (actual.size() != expected.size()) {
        return testing::AssertionFailure() << actual.size() << " pixels, expected " << expected.size();
    }
    for (size_t p = 0; p < actual.size(); p++) {
        for (int c = 0; c < 4; c++) {
            // Signed values, so that the difference can go below zero before its absolute value is
            // taken.
            const int a = int((actual[p] >> (8 * c)) & 0xFF);
            const int e = int((expected[p] >> (8 * c)) & 0xFF);
            if (std::abs(a - e) > tolerance) {
                char text[64];
                std::snprintf(text, sizeof(text), "pixel %zu is 0x%08X, expected 0x%08X", p, actual[p], expected[p]);
                return testing::AssertionFailure() << text;
            }
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace renderer_shaders_tests
