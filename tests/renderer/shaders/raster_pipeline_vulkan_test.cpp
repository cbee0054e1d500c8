// Raster pipelines drawn on the machine's Vulkan driver: each row of the blend table gives its
// colour and alpha from the pixel shader's two outputs, and the depth, culling and clipping
// flags keep or drop triangles as they say. Triangles come through the three vertex streams
// (positions, texture coordinates whose x is the second output's alpha, colours).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fixed_shader_fixture.h"
#include "test_shaders.h"
#include "ulvo/raster_shader.h"
#include "vantle/common/render_pipeline_layout_builder.h"

namespace renderer_shaders_tests {
namespace raster_pipeline_vulkan_test {
namespace {

using Creation = Ulvo::RasterShader::PipelineCreation;
using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

using Rgba = std::array<float, 4>;

constexpr uint32_t size = 4;
constexpr float clearDepth = 0.5f;

// One triangle over the whole target at depth z, through a pipeline made with `flags`.
struct Triangle {
    void (*flags)(Creation&);
    Rgba colour;
    float secondAlpha = 1.0f;
    float z = 0.25f;
    bool frontFacing = true;  // clockwise, the description's front face
};

void noFlag(Creation&) {}

class RasterPipelineDraws : public FixedShaderTest {
protected:
    void SetUp() override {
        FixedShaderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        vantle::RenderPipelineLayoutBuilder builder;
        builder.begin();
        builder.end();
        layout_ = builder.create(renderDevice());
        vertex_ = shaderOf(test_shaders::raster_streams_vert);
        pixel_ = shaderOf(test_shaders::raster_two_outputs_frag);
    }

    void TearDown() override {
        pixel_.reset();
        vertex_.reset();
        layout_.reset();
        FixedShaderTest::TearDown();
    }

    const vantle::RenderPipelineLayout* layout() const {
        return layout_.get();
    }
    const vantle::RenderShader* vertexShader() const {
        return vertex_.get();
    }
    const vantle::RenderShader* pixelShader() const {
        return pixel_.get();
    }

    std::unique_ptr<vantle::RenderPipeline> pipeline(void (*flags)(Creation&)) {
        Creation creation;
        creation.device = &renderDevice();
        creation.pipelineLayout = layout_.get();
        creation.vertexShader = vertex_.get();
        creation.pixelShader = pixel_.get();
        flags(creation);
        return Ulvo::RasterShader::createPipeline(creation);
    }

    // Draws the triangles in order into an RGBA8 target cleared to `clear` and a depth target
    // cleared to clearDepth; returns the target's pixels. No failure line may be printed.
    std::vector<uint32_t> drawAll(const Rgba& clear, const std::vector<Triangle>& triangles) {
        auto colour = target(size, size);
        auto depth = target(size, size, RenderFormat::D32_FLOAT);
        auto framebuffer = framebufferOf(*colour, depth.get());
        testing::internal::CaptureStderr();
        std::vector<std::unique_ptr<vantle::RenderPipeline>> pipelines;
        std::vector<std::unique_ptr<vantle::RenderBuffer>> streams;
        for (const Triangle& triangle : triangles) {
            pipelines.push_back(pipeline(triangle.flags));
            appendStreams(triangle, streams);
        }
        run([&](vantle::RenderCommandList& list) {
            recordLayouts(list, RenderBarrierStage::GRAPHICS, {colour.get()}, RenderTextureLayout::COLOR_WRITE);
            recordLayouts(list, RenderBarrierStage::GRAPHICS, {depth.get()}, RenderTextureLayout::DEPTH_WRITE);
            list.setFramebuffer(framebuffer.get());
            list.clearColor(0, {clear[0], clear[1], clear[2], clear[3]}, nullptr, 0);
            list.clearDepth(true, false, clearDepth, 0, nullptr, 0);
            vantle::RenderViewport viewport{0, 0, float(size), float(size), 0, 1};
            vantle::RenderRect scissor{0, 0, int32_t(size), int32_t(size)};
            list.setViewports(&viewport, 1);
            list.setScissors(&scissor, 1);
            list.setGraphicsPipelineLayout(layout_.get());
            for (size_t i = 0; i < triangles.size(); i++) {
                list.setPipeline(pipelines[i].get());
                const vantle::RenderVertexBufferView views[] = {{{streams[3 * i].get(), 0}, 48},
                                                                {{streams[3 * i + 1].get(), 0}, 24},
                                                                {{streams[3 * i + 2].get(), 0}, 48}};
                list.setVertexBuffers(0, views, 3, nullptr);
                list.drawInstanced(3, 1, 0, 0);
            }
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        return readPixels(*colour);
    }

private:
    std::unique_ptr<vantle::RenderShader> shaderOf(std::span<const uint32_t> words) {
        return renderDevice().createShader(words.data(), words.size_bytes(), "main", vantle::RenderShaderFormat::SPIRV);
    }

    // The triangle's three streams: positions (float4), texture coordinates (float2), colours
    // (float4). Its corners are the target's top left and points past its right and bottom
    // edges: clockwise on the screen in that order, anticlockwise in the other.
    void appendStreams(const Triangle& triangle, std::vector<std::unique_ptr<vantle::RenderBuffer>>& streams) {
        std::array<std::array<float, 2>, 3> corners = {{{-1, -1}, {3, -1}, {-1, 3}}};
        if (!triangle.frontFacing) {
            std::swap(corners[1], corners[2]);
        }
        std::vector<float> positions;
        std::vector<float> texcoords;
        std::vector<float> colours;
        for (const auto& corner : corners) {
            positions.insert(positions.end(), {corner[0], corner[1], triangle.z, 1.0f});
            texcoords.insert(texcoords.end(), {triangle.secondAlpha, 0.0f});
            colours.insert(colours.end(), triangle.colour.begin(), triangle.colour.end());
        }
        for (const std::vector<float>* stream : {&positions, &texcoords, &colours}) {
            streams.push_back(
                uploadBuffer(stream->data(), stream->size() * sizeof(float), vantle::RenderBufferFlag::VERTEX));
        }
    }

    std::unique_ptr<vantle::RenderPipelineLayout> layout_;
    std::unique_ptr<vantle::RenderShader> vertex_;
    std::unique_ptr<vantle::RenderShader> pixel_;
};

// Every pixel of `pixels` is `expected` within one step of eight bits per channel.
void expectEveryPixel(const std::vector<uint32_t>& pixels, const Rgba& expected) {
    for (size_t p = 0; p < pixels.size(); p++) {
        for (int c = 0; c < 4; c++) {
            const int value = (pixels[p] >> (8 * c)) & 0xFF;
            const int wanted = static_cast<int>(std::lround(std::min(expected[c], 1.0f) * 255.0f));
            EXPECT_NEAR(value, wanted, 1) << "pixel " << p << " channel " << c;
        }
    }
}

const Rgba destination = {0.2f, 0.4f, 0.6f, 0.5f};
const Rgba source = {0.8f, 0.6f, 0.4f, 0.25f};
constexpr float sourceOneAlpha = 0.75f;

// source x a1 + destination x (1 - a1) on the colour channels.
Rgba blendedColour(float alpha) {
    Rgba mixed{};
    for (int c = 0; c < 3; c++) {
        mixed[c] = source[c] * sourceOneAlpha + destination[c] * (1.0f - sourceOneAlpha);
    }
    mixed[3] = alpha;
    return mixed;
}

struct BlendRow {
    const char* name;
    void (*flags)(Creation&);
    Rgba expected;
};

void PrintTo(const BlendRow& row, std::ostream* out) {
    *out << row.name;
}

class RasterBlendTable : public RasterPipelineDraws, public ::testing::WithParamInterface<BlendRow> {};

TEST_P(RasterBlendTable, GivesTheColourAndAlphaOfItsRow) {
    const BlendRow& row = GetParam();
    std::vector<uint32_t> pixels = drawAll(destination, {{row.flags, source, sourceOneAlpha}});
    expectEveryPixel(pixels, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, RasterBlendTable,
                         ::testing::Values(BlendRow{"SourceReplaces", noFlag, source},
                                           BlendRow{"AlphaBlendMixesBySourceOneAlpha",
                                                    [](Creation& c) {
                                                        c.alphaBlend = true;
                                                    },
                                                    blendedColour(source[3])},
                                           BlendRow{"CoverageAddAddsAlphas",
                                                    [](Creation& c) {
                                                        c.cvgAdd = true;
                                                    },
                                                    {source[0], source[1], source[2], source[3] + destination[3]}},
                                           BlendRow{"BothMixAndAdd",
                                                    [](Creation& c) {
                                                        c.alphaBlend = c.cvgAdd = true;
                                                    },
                                                    blendedColour(source[3] + destination[3])}),
                         [](const ::testing::TestParamInfo<BlendRow>& info) {
                             return std::string(info.param.name);
                         });

// Triangles drawn in order; the last one whose depth, facing and clipping let it through
// colours the target.
struct VisibilityCase {
    const char* name;
    std::vector<Triangle> triangles;
    int visible;  // index of the triangle whose colour remains, -1 for the clear colour
};

void PrintTo(const VisibilityCase& visibility, std::ostream* out) {
    *out << visibility.name;
}

class RasterVisibility : public RasterPipelineDraws, public ::testing::WithParamInterface<VisibilityCase> {};

const Rgba red = {1, 0, 0, 1};
const Rgba green = {0, 1, 0, 1};
const Rgba black = {0, 0, 0, 1};

void zCmp(Creation& c) {
    c.zCmp = true;
}
void zUpd(Creation& c) {
    c.zUpd = true;
}
void culling(Creation& c) {
    c.culling = true;
}
void noNearClip(Creation& c) {
    c.NoN = true;
}

TEST_P(RasterVisibility, KeepsOnlyWhatTheFlagsLetThrough) {
    const VisibilityCase& visibility = GetParam();
    std::vector<uint32_t> pixels = drawAll(black, visibility.triangles);
    expectEveryPixel(pixels, visibility.visible < 0 ? black : visibility.triangles[visibility.visible].colour);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RasterVisibility,
    ::testing::Values(
        // The depth target holds 0.5: less passes nearer triangles only.
        VisibilityCase{"DepthCompareDropsAFartherTriangle", {{zCmp, red, 1, 0.7f}}, -1},
        VisibilityCase{"DepthCompareKeepsANearerTriangle", {{zCmp, red, 1, 0.3f}}, 0},
        VisibilityCase{"DepthWriteAloneDrawsWhateverTheDepth", {{zUpd, red, 1, 0.7f}}, 0},
        // The second triangle (0.6) passes only where the first wrote its 0.7.
        VisibilityCase{"DepthWriteStoresTheDepth", {{zUpd, red, 1, 0.7f}, {zCmp, green, 1, 0.6f}}, 1},
        VisibilityCase{"WithoutDepthWriteTheDepthStays", {{noFlag, red, 1, 0.7f}, {zCmp, green, 1, 0.6f}}, 0},
        VisibilityCase{"CullingDropsFrontFaces", {{culling, red, 1, 0.25f, true}}, -1},
        VisibilityCase{"CullingKeepsBackFaces", {{culling, red, 1, 0.25f, false}}, 0},
        VisibilityCase{
            "WithoutCullingBothFacesDraw", {{noFlag, red, 1, 0.25f, true}, {noFlag, green, 1, 0.25f, false}}, 1},
        VisibilityCase{"DepthClippingDropsATriangleBeyondTheFarPlane", {{noFlag, red, 1, 1.5f}}, -1},
        VisibilityCase{"NoNearClippingKeepsIt", {{noNearClip, red, 1, 1.5f}}, 0}),
    [](const ::testing::TestParamInfo<VisibilityCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(RasterPipelineDraws, AFourSamplePipelineIsCreatedWithTheDevicesSamplePositions) {
    const uint32_t colourCounts = renderDevice().getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM);
    const uint32_t depthCounts = renderDevice().getSampleCountsSupported(RenderFormat::D32_FLOAT);
    if ((colourCounts & depthCounts & 4u) == 0) {
        GTEST_SKIP() << "the driver has no 4-sample colour and depth targets";
    }
    // Without programmable positions (lavapipe has none) the record comes back with one
    // sample; four samples at the standard positions are asked for directly then.
    const bool placed = renderDevice().getCapabilities().sampleLocations;
    vantle::RenderMultisampling fourSamples = Ulvo::RasterShader::generateMultisamplingLocations(4, placed);
    fourSamples.sampleCount = 4;
    Creation creation;
    creation.device = &renderDevice();
    creation.pipelineLayout = layout();
    creation.vertexShader = vertexShader();
    creation.pixelShader = pixelShader();
    creation.alphaBlend = creation.cvgAdd = creation.zCmp = creation.zUpd = true;
    creation.multisampling = fourSamples;
    testing::internal::CaptureStderr();
    std::unique_ptr<vantle::RenderPipeline> pipeline = Ulvo::RasterShader::createPipeline(creation);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(pipeline, nullptr);
}

}  // namespace
}  // namespace raster_pipeline_vulkan_test
}  // namespace renderer_shaders_tests
