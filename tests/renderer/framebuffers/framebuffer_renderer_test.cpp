// The framebuffer renderer on the recording backend: the screen rectangles of stretched and
// origin-pinned content, pair preparation (instructions, render indices, clears, vertex-test
// groups, budgets), tile scales, the texture set and what recording a pair asks of the GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framebuffer_renderer_fixture.h"
#include "support/recording_render_backend.h"
#include "support/render_records_text.h"
#include "ulvo/color_conversions.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/rsp_processor.h"
#include "ulvo/texture_cache.h"

namespace framebuffer_renderer_tests {
namespace framebuffer_renderer_test {
namespace {

using test_support::objectName;
using Ulvo::FixedRect;
using Ulvo::ProjectionType;
using Ulvo::RenderInstruction;
using Ulvo::RenderInstructionType;

constexpr uint16_t noOrigin = Ulvo::noExtendedOrigin;

bool sameRect(const vantle::RenderRect& a, const vantle::RenderRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const vantle::RenderRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST(ScreenRectangles, ScissorsStretchAroundTheirAnchors) {
    struct Case {
        const char* what;
        FixedRect rect;
        float scale, stretch, share;
        int32_t misalignment;
        uint16_t left, right;
        vantle::RenderRect expected;
    };
    const Case cases[] = {
        {"unstretched", FixedRect(40, 80, 120, 160), 2.0f, 1.0f, 1.0f, 0, noOrigin, noOrigin, {20, 40, 60, 80}},
        {"stretched around the centre",
         pixels(0, 0, 320, 240),
         2.0f,
         0.75f,
         1.0f,
         0,
         noOrigin,
         noOrigin,
         {80, 0, 560, 480}},
        {"left edge pinned to the left", pixels(0, 0, 320, 240), 2.0f, 0.75f, 1.0f, 0, 0, noOrigin, {0, 0, 560, 480}},
        {"right edge pinned to the right",
         pixels(0, 0, 320, 240),
         2.0f,
         0.75f,
         1.0f,
         0,
         noOrigin,
         1024,
         {80, 0, 640, 480}},
        {"no share keeps the centre anchor",
         pixels(0, 0, 320, 240),
         2.0f,
         0.75f,
         0.0f,
         0,
         0,
         noOrigin,
         {80, 0, 560, 480}},
        {"a pinned edge snaps to the vertical scale and moves by the misalignment",
         pixels(1, 0, 320, 240),
         2.0f,
         1.0f,
         1.0f,
         1,
         0,
         noOrigin,
         {1, 0, 640, 480}},
        {"partial pixels round up", FixedRect(1, 1, 5, 5), 1.0f, 1.0f, 1.0f, 0, noOrigin, noOrigin, {1, 1, 2, 2}},
        {"null", FixedRect(), 2.0f, 1.0f, 1.0f, 0, noOrigin, noOrigin, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const vantle::RenderRect r = Ulvo::computeScissorRect(c.rect, {c.scale, c.scale}, 320, c.stretch, c.share,
                                                              c.misalignment, c.left, c.right);
        EXPECT_TRUE(sameRect(r, c.expected)) << c.what << ": " << text(r);
    }
}

TEST(ScreenRectangles, ViewportsFollowTheSameAnchorsInFloatingPoint) {
    struct Case {
        const char* what;
        uint16_t left, right;
        float misalignment;
        float x, width;
    };
    const Case cases[] = {
        {"centre", noOrigin, noOrigin, 0.0f, 80.0f, 480.0f},
        {"left origin", 0, noOrigin, 0.0f, 0.0f, 560.0f},
        {"left origin with misalignment", 0, noOrigin, 1.0f, -1.0f, 561.0f},
        {"both edges to the middle", 512, 512, 0.0f, 80.0f, 480.0f},
    };
    for (const Case& c : cases) {
        const vantle::RenderViewport v = Ulvo::computeViewportRect(pixels(0, 10, 320, 240), {2.0f, 2.0f}, 320, 0.75f,
                                                                   1.0f, c.misalignment, c.left, c.right);
        EXPECT_EQ(v.x, c.x) << c.what;
        EXPECT_EQ(v.width, c.width) << c.what;
        EXPECT_EQ(v.y, 20.0f) << c.what;
        EXPECT_EQ(v.height, 460.0f) << c.what;
        EXPECT_EQ(v.maxDepth, 1.0f) << c.what;
    }
}

// The renderer with its surroundings on the recording backend.
class FramebufferRendererTest : public ::testing::Test {
protected:
    explicit FramebufferRendererTest(bool descriptorIndexing = true)
        : log_(std::make_shared<test_support::RenderCallLog>()),
          interface_(test_support::CreateRecordingInterface(log_, settingsWith(descriptorIndexing))),
          device_(interface_->createDevice("")),
          worker_(device_.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT),
          library_(false, true),
          cache_(1, 1) {
        library_.setupCommonShaders(*interface_, *device_);
        library_.setupMultisamplingShaders(*interface_, *device_, {});
        cache_.setup(device_.get(), vantle::RenderShaderFormat::SPIRV, library_, {});
        cache_.getUber()->waitForPipelineCreation();
        renderer_ = std::make_unique<Ulvo::FramebufferRenderer>(worker_, library_);
        color_.setupColor(worker_, 640, 480);
        depth_.setupDepth(worker_, 640, 480);
        entry_ = storage_.get(Ulvo::RenderFramebufferKey{}, &color_, &depth_);
        worker_.commandList->begin();
    }

    static test_support::RecordingBackendSettings settingsWith(bool descriptorIndexing) {
        test_support::RecordingBackendSettings settings;
        settings.deviceCapabilities.descriptorIndexing = descriptorIndexing;
        return settings;
    }

    // A request for pair 0 of the workload: 320 console pixels at scale 2 into a 640 x 480
    // target, 4:3 shown at 4:3, no origin share.
    Ulvo::FramebufferPairRequest request(uint32_t budget = 100) {
        Ulvo::FramebufferPairRequest r;
        r.worker = &worker_;
        r.framebufferEntry = entry_;
        r.workload = &workload_;
        r.pairIndex = 0;
        r.framebufferWidth = 320;
        r.targetWidth = 640;
        r.targetHeight = 480;
        r.rasterShaderCache = &cache_;
        r.resolutionScale = {2.0f, 2.0f};
        r.drawCallBudget = budget;
        return r;
    }

    void prepare(const Ulvo::FramebufferPairRequest& r) {
        renderer_->createDummyTargets(worker_, false, 1.0f, {});
        renderer_->prepareFramebufferPair(r);
    }

    // Prepares and records pair 0; the log then holds only the pair's recording.
    std::vector<std::string> record(const Ulvo::FramebufferPairRequest& r) {
        prepare(r);
        renderer_->uploadDrawData(worker_, workload_.drawData);
        renderer_->recordUploads(worker_, {}, nullptr, nullptr, workload_.drawData);
        log_->clear();
        renderer_->recordFramebufferPair(worker_, 0);
        return log_->callsStartingWith(objectName(worker_.commandList.get()));
    }

    static size_t countContaining(const std::vector<std::string>& calls, const std::string& part) {
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
            return call.find(part) != std::string::npos;
        }));
    }

    const RenderInstruction& instruction(size_t index) {
        return renderer_->instructions().at(index);
    }

    std::shared_ptr<test_support::RenderCallLog> log_;
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    Ulvo::RenderWorker worker_;
    Ulvo::ShaderLibrary library_;
    Ulvo::RasterShaderCache cache_;
    std::unique_ptr<Ulvo::FramebufferRenderer> renderer_;
    Ulvo::RenderTarget color_{0x100000, Ulvo::RenderTarget::usageColor, {}, false};
    Ulvo::RenderTarget depth_{0x200000, Ulvo::RenderTarget::usageDepth, {}, false};
    Ulvo::RenderFramebufferStorage storage_{device_.get()};
    Ulvo::RenderFramebufferEntry* entry_ = nullptr;
    Ulvo::Workload workload_;
};

TEST_F(FramebufferRendererTest, StretchFollowsTheShapeOfThePairsDrawnArea) {
    struct Case {
        const char* what;
        FixedRect drawArea;
        bool stretched;
    };
    // At 16:9 over 4:3 a 4:3 pair stretches by w = 16:9 / 4:3: a fill over the left half, which
    // does not span the pair, shrinks by 1 / w around the centre. A pair twice as wide as tall
    // is not stretched.
    const Case cases[] = {{"320 x 240", pixels(0, 0, 320, 240), true}, {"320 x 120", pixels(0, 0, 320, 120), false}};
    const float native = 4.0f / 3.0f;
    const float target = 16.0f / 9.0f;
    for (const Case& c : cases) {
        PairBuilder(workload_, c.drawArea)
            .projection(ProjectionType::Rectangle)
            .call(fillCall(pixels(0, 0, 160, 120), 1));
        Ulvo::FramebufferPairRequest r = request();
        r.nativeAspectRatio = native;
        r.targetAspectRatio = target;
        prepare(r);
        ASSERT_EQ(renderer_->instructions().size(), 1u) << c.what;
        // 3/4 of 160 console pixels from the centre, at scale 2: 80 (79 after the float
        // rounding of 1 / w and the floor of the left edge).
        EXPECT_EQ(instruction(0).clearRect.right, 320) << c.what;  // the centre stays
        EXPECT_LE(instruction(0).clearRect.left, c.stretched ? 80 : 0) << c.what;
        EXPECT_GE(instruction(0).clearRect.left, c.stretched ? 79 : 0) << c.what;
    }
}

TEST_F(FramebufferRendererTest, RectanglesStretchUnlessTheySpanThePairAndOriginsPinTheirEdges) {
    struct Case {
        const char* what;
        FixedRect drawArea;
        uint16_t leftOrigin;
        float x, width;  // target pixels
    };
    // N 320, scale 2, w 4/3, share 1: both areas are 4:3.
    const Case cases[] = {
        {"spans the pair: not stretched", pixels(0, 0, 320, 240), noOrigin, 0.0f, 640.0f},
        {"inside a wider pair: 3/4 around the centre", pixels(-40, 0, 360, 300), noOrigin, 80.0f, 480.0f},
        {"left origin 0 keeps the left edge", pixels(-40, 0, 360, 300), 0, 0.0f, 560.0f},
    };
    for (const Case& c : cases) {
        Ulvo::DrawCall call = drawCall(pixels(0, 0, 320, 240));
        call.rectOrigins = {c.leftOrigin, noOrigin};
        PairBuilder(workload_, c.drawArea).projection(ProjectionType::Rectangle).call(call);
        Ulvo::FramebufferPairRequest r = request();
        r.targetAspectRatio = 16.0f / 9.0f;
        r.extAspectPercentage = 1.0f;
        const std::vector<std::string> calls = record(r);
        const RenderInstruction& rectangle = instruction(0);
        ASSERT_EQ(rectangle.type, RenderInstructionType::Rectangles) << c.what;
        // Screen scale and offset place the unit quad at (x, width) of the 640-pixel viewport.
        EXPECT_FLOAT_EQ(rectangle.screenScale.x, c.width / 640.0f) << c.what;
        EXPECT_FLOAT_EQ(rectangle.screenOffset.x, (c.width / 2 + c.x - 320.0f) / 320.0f + 1.0f / 640.0f) << c.what;
        EXPECT_FLOAT_EQ(rectangle.screenScale.y, 1.0f) << c.what;
        // Its 320 x 240 console pixels cover width / 320 target pixels across and 2 down, which
        // the draw pushes to the pixel stage with the viewport's width.
        EXPECT_FLOAT_EQ(rectangle.consolePixel.x, c.width / 320.0f) << c.what;
        EXPECT_FLOAT_EQ(rectangle.consolePixel.y, 2.0f) << c.what;
        auto word = [](float value) {
            return std::to_string(std::bit_cast<uint32_t>(value));
        };
        const std::string pushed = "setGraphicsPushConstants(0, [0, " + word(rectangle.consolePixel.x) + ", " +
                                   word(2.0f) + ", " + word(640.0f) + ", " + word(rectangle.screenScale.x) + ", " +
                                   word(rectangle.screenScale.y) + ", " + word(rectangle.screenOffset.x) + ", " +
                                   word(rectangle.screenOffset.y) + "], 0, 32)";
        EXPECT_EQ(countContaining(calls, pushed), 1u) << c.what;
    }
}

TEST_F(FramebufferRendererTest, FillsBecomeClearsOfTheirColour) {
    struct Case {
        const char* what;
        uint8_t colorSiz;
        uint32_t fill;
        uint32_t highlight;
        bool colorTarget;
        std::array<float, 4> colour;
        float depth;
    };
    const Case cases[] = {
        {"RGBA5551", 2, 0xF801, 0, true, Ulvo::rgba16ToFloat4(0xF801), 0.0f},
        {"RGBA8", 3, 0x00FF00FF, 0, true, Ulvo::rgba32ToFloat4(0x00FF00FF), 0.0f},
        {"highlighted", 2, 0xF801, 0x0000FFFF, true, Ulvo::rgba32ToFloat4(0x0000FFFF), 0.0f},
        {"depth without a colour target", 2, 0x12345678, 0, false, {}, Ulvo::depthToFloat(0x5678)},
    };
    Ulvo::RenderFramebufferEntry* depthOnly = storage_.get(
        Ulvo::RenderFramebufferKey{{}, Ulvo::RenderTargetKey(0x200000, 320, 2, Ulvo::RenderTarget::usageDepth), 0},
        nullptr, &depth_);
    for (const Case& c : cases) {
        Ulvo::DrawCall fill = fillCall(pixels(0, 0, 320, 240), c.fill);
        fill.highlightColor = c.highlight;
        PairBuilder(workload_, pixels(0, 0, 320, 240), c.colorSiz).projection(ProjectionType::Rectangle).call(fill);
        Ulvo::FramebufferPairRequest r = request();
        r.framebufferEntry = c.colorTarget ? entry_ : depthOnly;
        prepare(r);
        const RenderInstruction& clear = instruction(0);
        EXPECT_EQ(clear.type, RenderInstructionType::Clear) << c.what;
        EXPECT_EQ(clear.clearColor, c.colour) << c.what;
        EXPECT_EQ(clear.clearDepth, c.depth) << c.what;
        EXPECT_TRUE(sameRect(clear.clearRect, {0, 0, 640, 480})) << c.what << ": " << text(clear.clearRect);
        EXPECT_EQ(renderer_->renderIndices().at(0).highlightColor, c.highlight) << c.what;
    }
}

// A fill changes only the pixels inside its scissor: its clear covers the overlap of the two
// (at scale 2), none when they do not meet.
TEST_F(FramebufferRendererTest, FillsClearOnlyWhereTheyMeetTheirScissor) {
    struct Case {
        const char* what;
        FixedRect rect;
        FixedRect scissor;
        vantle::RenderRect expected;
    };
    const Case cases[] = {
        {"a rectangle overhanging the scissor on every side but the bottom",
         pixels(20, 10, 251, 101),
         pixels(40, 30, 200, 150),
         {80, 60, 400, 202}},
        {"a full-image fill under a small scissor",
         pixels(0, 0, 320, 240),
         pixels(100, 50, 164, 120),
         {200, 100, 328, 240}},
        {"a rectangle beside the scissor", pixels(0, 0, 20, 20), pixels(40, 30, 200, 150), {}},
    };
    for (const Case& c : cases) {
        Ulvo::DrawCall fill = fillCall(c.rect, 0xF801);
        fill.scissor = c.scissor;
        PairBuilder(workload_, pixels(0, 0, 320, 240)).projection(ProjectionType::Rectangle).call(fill);
        const std::vector<std::string> calls = record(request());
        const vantle::RenderRect& clear = instruction(0).clearRect;
        const bool meets = c.expected.left < c.expected.right;
        if (meets) {
            EXPECT_TRUE(sameRect(clear, c.expected)) << c.what << ": " << text(clear);
        } else {
            EXPECT_TRUE(clear.left >= clear.right || clear.top >= clear.bottom) << c.what << ": " << text(clear);
        }
        EXPECT_EQ(countContaining(calls, "clearColor(0,"), meets ? 1u : 0u) << c.what;
    }
}

TEST_F(FramebufferRendererTest, AVertexTestGroupRoutesItsDrawsThroughTheTestedIndices) {
    Ulvo::DrawCall start = drawCall(pixels(0, 0, 320, 240), 0);
    start.vertexTestState = 1;
    start.vertexTestIndex = 7;
    start.faceIndexStart = 100;
    Ulvo::DrawCall first = drawCall(pixels(0, 0, 320, 240), 10);
    first.faceIndexStart = 100;
    Ulvo::DrawCall second = drawCall(pixels(0, 0, 320, 240), 5);
    second.faceIndexStart = 130;
    Ulvo::DrawCall end = drawCall(pixels(0, 0, 320, 240), 0);
    end.vertexTestState = 2;
    Ulvo::DrawCall after = drawCall(pixels(0, 0, 320, 240), 1);
    after.faceIndexStart = 145;
    PairBuilder(workload_, pixels(0, 0, 320, 240))
        .projection(ProjectionType::Perspective)
        .call(start)
        .call(first)
        .call(second)
        .call(end)
        .call(after);
    prepare(request());

    ASSERT_EQ(renderer_->instructions().size(), 5u);
    const Ulvo::RSPVertexTestZCB& test = instruction(0).vertexTest;
    EXPECT_EQ(instruction(0).type, RenderInstructionType::VertexTest);
    EXPECT_EQ(test.indexCount, 45u);
    EXPECT_EQ(test.vertexIndex, 7u);
    EXPECT_EQ(test.srcIndexStart, 103u);
    EXPECT_EQ(test.dstIndexStart, 0u);
    EXPECT_EQ(test.resolutionScale[0], 2.0f);
    struct Draw {
        RenderInstructionType type;
        uint32_t firstIndex;
        uint8_t flags;
    };
    const Draw draws[] = {{RenderInstructionType::ProcessedTriangles, 0, RenderInstruction::useTestedIndices},
                          {RenderInstructionType::ProcessedTriangles, 30, RenderInstruction::useTestedIndices},
                          {RenderInstructionType::Nothing, 0, 0},
                          {RenderInstructionType::ProcessedTriangles, 145, 0}};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(instruction(i + 1).type, draws[i].type) << i;
        EXPECT_EQ(instruction(i + 1).firstIndex, draws[i].firstIndex) << i;
        EXPECT_EQ(instruction(i + 1).flags, draws[i].flags) << i;
    }
    // One render index per instruction, carrying each call's own identity.
    ASSERT_EQ(renderer_->renderIndices().size(), 5u);
    EXPECT_EQ(renderer_->renderIndices()[2].instanceIndex, 2u);
    EXPECT_EQ(renderer_->renderIndices()[2].faceIndicesStart, 130u);
}

TEST_F(FramebufferRendererTest, TheBudgetAndNullProjectionsLimitWhatIsPrepared) {
    PairBuilder builder(workload_, pixels(0, 0, 320, 240));
    builder.projection(ProjectionType::Rectangle)
        .call(drawCall(pixels(0, 0, 10, 10)))
        .call(drawCall(pixels(0, 0, 20, 20)));
    builder.projection(ProjectionType::Rectangle).call(drawCall(pixels(0, 0, 30, 30)));
    // A projection whose calls have no scissor has a null rectangle: skipped.
    Ulvo::DrawCall unscissored = drawCall(pixels(0, 0, 40, 40));
    unscissored.scissor = FixedRect();
    builder.projection(ProjectionType::Rectangle).call(unscissored);

    struct Case {
        uint32_t budget;
        size_t instructions;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{100, 3}}) {
        prepare(request(c.budget));
        EXPECT_EQ(renderer_->instructions().size(), c.instructions) << c.budget;
        EXPECT_EQ(renderer_->renderIndices().size(), c.instructions) << c.budget;
        const Ulvo::FramebufferPairResources& resources = renderer_->pairResources(0);
        EXPECT_EQ(resources.instructionLists.size(), c.instructions == 0 ? 0u : 1u) << c.budget;
        EXPECT_EQ(resources.listOrder.size(), c.instructions == 0 ? 0u : 1u) << c.budget;
    }
}

TEST_F(FramebufferRendererTest, DrawsTakeTheUberPipelineOfTheirDepthAndCoverageModes) {
    struct Case {
        const char* what;
        uint32_t otherModeL, otherModeH;
        bool zCompare, zUpdate, coverageAdd;
    };
    const Case cases[] = {
        {"compare and update", 0x30, 0, true, true, false},
        {"decal: no compare", 0xC30, 0, false, true, false},
        {"copy cycle: neither", 0x30, copyCycle, false, false, false},
        {"coverage wrap", 0x100, 0, false, false, true},
        {"coverage save", 0x300, 0, false, false, true},
        {"coverage full", 0x200, 0, false, false, false},
    };
    for (const Case& c : cases) {
        PairBuilder(workload_, pixels(0, 0, 320, 240))
            .projection(ProjectionType::Rectangle)
            .call(drawCall(pixels(0, 0, 10, 10), 2, c.otherModeL, c.otherModeH));
        prepare(request());
        EXPECT_EQ(instruction(0).pipeline, cache_.getUber()->getPipeline(c.zCompare, c.zUpdate, c.coverageAdd))
            << c.what;
        EXPECT_NE(instruction(0).pipeline, nullptr) << c.what;
    }
}

TEST_F(FramebufferRendererTest, PairParametersDescribeTheTargetInConsolePixels) {
    PairBuilder(workload_, pixels(0, 0, 320, 240))
        .projection(ProjectionType::Rectangle)
        .call(drawCall(pixels(0, 0, 10, 10)));
    Ulvo::FramebufferPairRequest r = request();
    r.horizontalMisalignment = 1.0f;
    prepare(r);
    const Ulvo::FramebufferPairResources& resources = renderer_->pairResources(0);
    Ulvo::FramebufferParams params;
    std::memcpy(&params, resources.parameterBuffer->map(0, nullptr), sizeof(params));
    EXPECT_EQ(params.resolution, (Ulvo::float2{320.0f, 240.0f}));
    EXPECT_EQ(params.resolutionScale, (Ulvo::float2{2.0f, 2.0f}));
    EXPECT_EQ(params.horizontalMisalignment, 1.0f);
    EXPECT_EQ(resources.viewport.width, 640.0f);
    EXPECT_EQ(resources.viewport.height, 480.0f);
}

TEST_F(FramebufferRendererTest, APairWithoutColourTargetSamplesTheColourDummyAndBindsNoRasterState) {
    PairBuilder(workload_, pixels(0, 0, 320, 240))
        .projection(ProjectionType::Rectangle)
        .call(fillCall(pixels(0, 0, 320, 240), 0));
    Ulvo::FramebufferPairRequest r = request();
    r.framebufferEntry = storage_.get(
        Ulvo::RenderFramebufferKey{{}, Ulvo::RenderTargetKey(0x200000, 320, 2, Ulvo::RenderTarget::usageDepth), 0},
        nullptr, &depth_);
    prepare(r);
    // The depth-writing set's colour texture (descriptor 1) is the colour dummy.
    std::string dummy;
    for (const std::string& call : log_->calls()) {
        if (call.find(".setName(") != std::string::npos &&
            call.find("Framebuffer Renderer Color Dummy") != std::string::npos) {
            dummy = call.substr(0, call.find('.'));
        }
    }
    ASSERT_FALSE(dummy.empty());
    const std::string set = objectName(renderer_->pairResources(0).depthWritingSet->descriptorSet.get());
    const std::vector<std::string> writes = log_->callsStartingWith(set + ".setTexture(1,");
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes.back().find(dummy + ","), std::string::npos) << writes.back();

    renderer_->uploadDrawData(worker_, workload_.drawData);
    renderer_->recordUploads(worker_, {}, nullptr, nullptr, workload_.drawData);
    log_->clear();
    renderer_->recordFramebufferPair(worker_, 0);
    const std::vector<std::string> calls = log_->calls();
    EXPECT_EQ(countContaining(calls, "setGraphicsPipelineLayout"), 0u);
    EXPECT_EQ(countContaining(calls, "setGraphicsDescriptorSet"), 0u);
    EXPECT_EQ(countContaining(calls, "clearDepth(true, false"), 1u);
}

TEST_F(FramebufferRendererTest, ClearsCoveringTheTargetNameNoRectangle) {
    struct Case {
        FixedRect rect;
        std::string rects;
    };
    const Case cases[] = {{pixels(0, 0, 320, 240), "null"},
                          {pixels(0, 0, 160, 240), "[{left=0, top=0, right=320, bottom=480}]"}};
    for (const Case& c : cases) {
        PairBuilder(workload_, pixels(0, 0, 320, 240))
            .projection(ProjectionType::Rectangle)
            .call(fillCall(c.rect, 0xF801));
        const std::vector<std::string> calls = record(request());
        const size_t clears = countContaining(calls, "clearColor(0,");
        EXPECT_EQ(clears, 1u) << c.rects;
        for (const std::string& call : calls) {
            if (call.find("clearColor") != std::string::npos) {
                EXPECT_NE(call.find(c.rects + ")"), std::string::npos) << call;
            }
        }
    }
}

TEST_F(FramebufferRendererTest, ConsecutiveDecalDrawsSwitchToTheReadOnlyDepthFramebufferOnce) {
    PairBuilder(workload_, pixels(0, 0, 320, 240))
        .projection(ProjectionType::Rectangle)
        .call(drawCall(pixels(0, 0, 10, 10), 2, 0xC30))
        .call(drawCall(pixels(0, 0, 20, 20), 2, 0xC30))
        .call(drawCall(pixels(0, 0, 30, 30), 2, 0x30));
    const std::vector<std::string> calls = record(request());
    const std::string readOnly = objectName(entry_->readOnlyDepthFramebuffer.get());
    const std::string normal = objectName(entry_->framebuffer.get());
    EXPECT_EQ(countContaining(calls, "setFramebuffer(" + readOnly + ")"), 1u);
    // Set at the start of the pair, then again by the depth-updating third draw.
    EXPECT_EQ(countContaining(calls, "setFramebuffer(" + normal + ")"), 2u);
    const std::string readingSet = objectName(renderer_->pairResources(0).depthReadingSet->descriptorSet.get());
    EXPECT_EQ(countContaining(calls, "setGraphicsDescriptorSet(" + readingSet + ", 3)"), 1u);
    EXPECT_EQ(countContaining(calls, "drawInstanced(6, 1,"), 3u);
    // The three rectangles share the vertex buffers and the pipeline of the first two.
    EXPECT_EQ(countContaining(calls, "setVertexBuffers"), 1u);
    EXPECT_EQ(countContaining(calls, "setPipeline"), 2u);
}

TEST_F(FramebufferRendererTest, DrawsWithAnEmptyScissorRecordNothing) {
    Ulvo::DrawCall empty = drawCall(pixels(0, 0, 10, 10));
    empty.scissor = pixels(10, 0, 10, 10);  // no width, still not null
    PairBuilder(workload_, pixels(0, 0, 320, 240)).projection(ProjectionType::Rectangle).call(empty);
    const std::vector<std::string> calls = record(request());
    EXPECT_EQ(countContaining(calls, "draw"), 0u);
    EXPECT_EQ(countContaining(calls, "setScissors"), 0u);
    EXPECT_EQ(countContaining(calls, "setVertexBuffers"), 0u);
}

TEST_F(FramebufferRendererTest, AVertexTestDispatchesOnTheReadOnlyDepthAndRebindsTheRasterState) {
    Ulvo::DrawCall start = drawCall(pixels(0, 0, 320, 240), 0);
    start.vertexTestState = 1;
    PairBuilder(workload_, pixels(0, 0, 320, 240))
        .projection(ProjectionType::Perspective)
        .call(start)
        .call(drawCall(pixels(0, 0, 320, 240), 4));
    const std::vector<std::string> calls = record(request());
    EXPECT_EQ(countContaining(calls, "dispatch(1, 1, 1)"), 1u);
    EXPECT_EQ(countContaining(calls, "setPipeline(" + objectName(library_.rspVertexTestZ.pipeline.get()) + ")"), 1u);
    EXPECT_EQ(countContaining(calls, "setFramebuffer(" + objectName(entry_->readOnlyDepthFramebuffer.get()) + ")"), 1u);
    EXPECT_EQ(countContaining(calls, "setGraphicsPipelineLayout"), 2u);
    EXPECT_EQ(countContaining(calls, "drawIndexedInstanced(12, 1, 0, 0, 0)"), 1u);
}

// The texture sets hold the elements the raster programs read, whatever number of slots the
// cache holds (the cache's slots are placed into texture batches of that size).
TEST_F(FramebufferRendererTest, TheTextureSetsKeepTheirSizeAsTheCacheGrowsAndSubmissionsCountFrames) {
    Ulvo::RenderWorker copy(device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY);
    Ulvo::TextureCache cache(&worker_, &copy, 0, &library_);
    const auto withSlots = [&](uint32_t slots) {
        {
            std::lock_guard lock(cache.textureMapMutex);
            cache.textureMap.textures.resize(slots);
            cache.textureMap.versions.resize(slots);
        }
        renderer_->snapshotTextureCache(cache);
        renderer_->uploadDrawData(worker_, workload_.drawData);
        return renderer_->textureSetCapacity();
    };
    for (uint32_t slots : {1u, 66u, 100u, 9000u}) {
        EXPECT_EQ(withSlots(slots), Ulvo::TextureCacheDescriptorSet::boundedTextureCount) << slots << " slots";
    }
    renderer_->waitForUploaders();

    const uint32_t before = renderer_->frameParams().frameCount;
    renderer_->advanceSubmission();
    renderer_->advanceSubmission();
    EXPECT_EQ(renderer_->frameParams().frameCount, before + 2);
}

TEST_F(FramebufferRendererTest, TileScalesComeFromTileCopiesInFreeSlotsAndFromTheTextureCache) {
    Ulvo::RenderWorker copy(device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY);
    Ulvo::TextureCache cache(&worker_, &copy, 0, &library_);
    {
        std::lock_guard lock(cache.textureMapMutex);
        cache.textureMap.textures.resize(4);
        cache.textureMap.versions.resize(4);
        cache.textureMap.freeSlots = {1, 3};
    }
    Ulvo::FramebufferManager manager;
    Ulvo::TileCopy& tileCopy = manager.tileCopies()[5];
    tileCopy.id = 5;
    tileCopy.width = 64;
    tileCopy.height = 32;
    tileCopy.allocatedWidth = 64;
    tileCopy.allocatedHeight = 64;
    tileCopy.ulScaleS = 1;
    tileCopy.ulScaleT = 0;
    tileCopy.texelMaskS = tileCopy.texelMaskT = UINT32_MAX;
    tileCopy.texture =
        device_->createTexture(vantle::RenderTextureDesc::Texture2D(64, 64, vantle::RenderFormat::R8G8B8A8_UNORM));

    std::vector<Ulvo::DrawCallTile> tiles(6);
    for (Ulvo::DrawCallTile& tile : tiles) {
        tile.used = 1;
        tile.fastPath = 1;
        tile.hash = 5;
        tile.sampleWidth = 32;
        tile.sampleHeight = 32;
    }
    tiles[1].hash = 6;  // its copy no longer exists
    tiles[2].needsReinterpretation = 1;
    tiles[4].used = 0;
    tiles[5].fastPath = 0;  // a texture the cache does not know
    tiles[5].hash = 0x1234;
    std::vector<Ulvo::GPUTile> gpuTiles(6);
    gpuTiles[1].textureIndex = 99;
    gpuTiles[4].textureIndex = 98;

    // One draw reads the six tiles.
    Ulvo::DrawCall call = drawCall(pixels(0, 0, 32, 32));
    call.tileCount = 6;
    PairBuilder(workload_, pixels(0, 0, 320, 240)).projection(ProjectionType::Rectangle).call(call);
    renderer_->snapshotTextureCache(cache);
    prepare(request());
    renderer_->updateTileScales(tiles, gpuTiles, 0, manager, cache, 1);

    // The free slots are taken from the last, then the slot count grows; the unknown texture
    // reads slot 0. The draw's tiles name their slots' indices in its texture batch, and the
    // tiles without a texture (no copy, unused) name none.
    EXPECT_EQ(renderer_->textureBatches().slotsOf(0), (std::vector<uint32_t>{3, 1, 4, 0}));
    EXPECT_EQ(renderer_->slotCount(), 5u);
    EXPECT_EQ(gpuTiles[0].textureIndex, 0u);
    EXPECT_EQ(gpuTiles[2].textureIndex, 1u);
    EXPECT_EQ(gpuTiles[3].textureIndex, 2u);
    EXPECT_EQ(gpuTiles[5].textureIndex, 3u);
    EXPECT_EQ(gpuTiles[1].textureIndex, Ulvo::TextureBatches::noTexture);
    EXPECT_EQ(gpuTiles[4].textureIndex, Ulvo::TextureBatches::noTexture);
    EXPECT_EQ(gpuTiles[0].tcScale, (Ulvo::float2{2.0f, 1.0f}));
    EXPECT_EQ(gpuTiles[0].ulScale, (Ulvo::float2{2.0f, 1.0f}));
    EXPECT_EQ(gpuTiles[0].textureDimensions, (Ulvo::float3{64.0f, 64.0f, 1.0f}));
    EXPECT_EQ(gpuTiles[0].flags, 0x7u);  // copy, not reinterpreted
    EXPECT_EQ(gpuTiles[2].flags, 0x6u);
    EXPECT_EQ(gpuTiles[5].texelMask, (Ulvo::uint2{UINT32_MAX, UINT32_MAX}));
    EXPECT_EQ(gpuTiles[5].flags & 0x7u, 0u);

    // The copy's texture is written at the index of each of its slots.
    log_->clear();
    renderer_->uploadDrawData(worker_, workload_.drawData);
    renderer_->waitForUploaders();
    const std::string copyTexture = objectName(tileCopy.texture.get());
    for (uint32_t index : {0u, 1u, 2u}) {
        EXPECT_EQ(countContaining(log_->calls(), ".setTexture(" + std::to_string(index) + ", " + copyTexture + ","), 1u)
            << index;
    }
    EXPECT_EQ(countContaining(log_->calls(), copyTexture), 3u);
}

TEST_F(FramebufferRendererTest, UploadsOfOtherUploadersComeFirstAndTheVertexPassesRunBeforeItsOwnAfterBarriers) {
    PairBuilder(workload_, pixels(0, 0, 320, 240))
        .projection(ProjectionType::Rectangle)
        .call(drawCall(pixels(0, 0, 10, 10)));
    prepare(request());
    Ulvo::BufferUploader other(device_.get());
    Ulvo::BufferPair otherBuffers;
    const uint32_t word = 7;
    const Ulvo::BufferUploadJob job{
        reinterpret_cast<const uint8_t*>(&word), 0, 1, 4, vantle::RenderBufferFlag::STORAGE, {}, &otherBuffers};
    other.submit(worker_, std::span(&job, 1));
    workload_.drawData.worldIndices.assign(4, 0);
    workload_.ensureOutputBuffers(*device_);
    Ulvo::RSPProcessor processor(*device_);
    processor.vertexCount = 4;
    renderer_->uploadDrawData(worker_, workload_.drawData);
    log_->clear();
    Ulvo::BufferUploader* const given[] = {&other};
    renderer_->recordUploads(worker_, given, &processor, nullptr, workload_.drawData);
    renderer_->waitForUploaders();

    const std::vector<std::string> calls = log_->callsStartingWith(objectName(worker_.commandList.get()));
    const std::string otherBuffer = objectName(otherBuffers.gpuBuffer.get());
    const auto first = [&](const std::function<bool(const std::string&)>& matches) {
        return std::find_if(calls.begin(), calls.end(), matches) - calls.begin();
    };
    const auto last = [&](const std::function<bool(const std::string&)>& matches) {
        return calls.rend() - std::find_if(calls.rbegin(), calls.rend(), matches) - 1;
    };
    const auto has = [](const std::string& call, const std::string& part) {
        return call.find(part) != std::string::npos;
    };
    const auto dummyBarriers = last([&](const std::string& c) {
        return has(c, "barriers") && has(c, "layout=");
    });
    const auto otherCopy = first([&](const std::string& c) {
        return has(c, "copyBufferRegion") && has(c, otherBuffer);
    });
    const auto ownCopy = first([&](const std::string& c) {
        return has(c, "copyBufferRegion") && !has(c, otherBuffer);
    });
    const auto otherAfter = last([&](const std::string& c) {
        return has(c, "barriers") && has(c, otherBuffer);
    });
    const auto dispatch = first([&](const std::string& c) {
        return has(c, "dispatch");
    });
    const auto ownAfter = last([&](const std::string& c) {
        return has(c, "barriers");
    });
    EXPECT_LT(dummyBarriers, otherCopy);
    EXPECT_LT(otherCopy, ownCopy);
    EXPECT_LT(ownCopy, otherAfter);
    EXPECT_LT(otherAfter, dispatch);
    EXPECT_LT(dispatch, ownAfter);
    EXPECT_LT(ownAfter, static_cast<std::ptrdiff_t>(calls.size()));
}

// The raster programs read the GPU tile buffer whether or not a draw has tiles: a workload whose
// tile upload has not made it yet still gets one bound, with nothing copied into it; a buffer the
// tile upload made is bound as it is and receives only that upload's copy.
TEST_F(FramebufferRendererTest, TheTileBufferIsBoundEvenBeforeAnyTileIsUploaded) {
    Ulvo::BufferPair& tiles = workload_.drawData.buffer(Ulvo::DrawDataBufferIndex::GpuTiles);
    // The recorded calls that name `call` and the tile buffer.
    const auto tileCalls = [&](const std::string& call) {
        const std::vector<std::string> calls = log_->calls();
        const std::string buffer = objectName(tiles.gpuBuffer.get()) + ",";
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.find(call) != std::string::npos && c.find(buffer) != std::string::npos;
        });
    };
    struct Step {
        const char* what;
        size_t tileCount;
        bool uploaded;  // by the tile uploader, before the renderer's upload
    };
    const Step steps[] = {
        {"a workload without tiles", 0, false},
        {"the same workload again", 0, false},
        {"tiles not uploaded yet", 12, false},
        {"tiles uploaded", 40, true},
    };
    Ulvo::BufferUploader tileUploader(device_.get());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        workload_.drawData.gpuTiles.assign(step.tileCount, Ulvo::GPUTile{});
        log_->clear();
        std::vector<Ulvo::BufferUploader*> given;
        if (step.uploaded) {
            const Ulvo::BufferUploadJob job{reinterpret_cast<const uint8_t*>(workload_.drawData.gpuTiles.data()),
                                            0,
                                            step.tileCount,
                                            sizeof(Ulvo::GPUTile),
                                            vantle::RenderBufferFlag::STORAGE,
                                            {},
                                            &tiles};
            tileUploader.submit(worker_, std::span(&job, 1));
            given.push_back(&tileUploader);
        }
        const vantle::RenderBuffer* beforeRenderer = tiles.gpuBuffer.get();
        renderer_->uploadDrawData(worker_, workload_.drawData);
        renderer_->recordUploads(worker_, given, nullptr, nullptr, workload_.drawData);
        renderer_->waitForUploaders();

        ASSERT_NE(tiles.gpuBuffer, nullptr);
        if (beforeRenderer != nullptr) {
            EXPECT_EQ(tiles.gpuBuffer.get(), beforeRenderer) << "the renderer replaced the tile buffer";
        }
        EXPECT_EQ(tileCalls(".setBuffer("), 1);
        // Only the tile upload copies into the buffer.
        EXPECT_EQ(tileCalls("copyBufferRegion"), step.uploaded ? 1 : 0);
    }
    EXPECT_GE(tiles.allocatedSize, 40 * sizeof(Ulvo::GPUTile));
}

// The raster programs read TextureCacheDescriptorSet::boundedTextureCount elements of each
// texture array on every device, and without descriptor indexing the sets are bounded arrays of
// that count; the textures a workload's draws read are placed into batches that fit them, each
// batch with sets of its own. Workloads are recorded as the workload thread records them, the
// texture cache locked from the snapshot to the end of each; the draws are rectangles of pair 0.
// The device has no descriptor indexing unless a test asks for it.
class BoundedTextureSetTest : public FramebufferRendererTest {
protected:
    explicit BoundedTextureSetTest(bool descriptorIndexing = false) : FramebufferRendererTest(descriptorIndexing) {}

    // Records one workload whose draws read `tiles`, `tilesPerDraw` each (all of them by one
    // draw when 0; one draw without tiles when there are none). Returns the tiles' GPU records.
    std::vector<Ulvo::GPUTile> recordWorkload(std::span<const Ulvo::DrawCallTile> tiles = {},
                                              uint32_t tilesPerDraw = 0) {
        const uint32_t count = static_cast<uint32_t>(tiles.size());
        const uint32_t perDraw = tilesPerDraw == 0 ? std::max(count, 1u) : tilesPerDraw;
        cache_.incrementLock();
        renderer_->snapshotTextureCache(cache_);
        PairBuilder builder(workload_, pixels(0, 0, 320, 240));
        builder.projection(ProjectionType::Rectangle);
        for (uint32_t first = 0; first < std::max(count, 1u); first += perDraw) {
            Ulvo::DrawCall call = drawCall(pixels(0, 0, 32, 32));
            call.tileIndex = first;
            call.tileCount = std::min(perDraw, count - std::min(first, count));
            builder.call(call);
        }
        prepare(request(1000));
        std::vector<Ulvo::GPUTile> gpuTiles(tiles.size());
        renderer_->updateTileScales(tiles, gpuTiles, 0, framebuffers_, cache_, submission_);
        renderer_->uploadDrawData(worker_, workload_.drawData);
        renderer_->recordUploads(worker_, {}, nullptr, nullptr, workload_.drawData);
        renderer_->recordFramebufferPair(worker_, 0);
        renderer_->waitForUploaders();
        cache_.decrementLock();
        submission_++;
        return gpuTiles;
    }

    // A texture of the cache under `hash`, made in this submission: a 4 x 4 decoded image, or
    // only the 1-D TMEM image it was made from. Returns the image's name.
    std::string addTexture(uint64_t hash, bool tmemOnly = false) {
        auto texture = std::make_unique<Ulvo::Texture>();
        texture->width = texture->height = 4;
        vantle::RenderTextureDesc tmemDesc = vantle::RenderTextureDesc::Texture2D(64, 1, vantle::RenderFormat::R8_UINT);
        tmemDesc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
        texture->tmemTexture = device_->createTexture(tmemDesc);
        if (!tmemOnly) {
            texture->decodedTexture = device_->createTexture(
                vantle::RenderTextureDesc::Texture2D(4, 4, vantle::RenderFormat::R8G8B8A8_UNORM));
        }
        const std::string name = objectName(tmemOnly ? texture->tmemTexture.get() : texture->decodedTexture.get());
        std::lock_guard lock(cache_.textureMapMutex);
        cache_.textureMap.add(hash, submission_, std::move(texture));
        return name;
    }

    // Tiles reading the cache's textures of these hashes.
    static std::vector<Ulvo::DrawCallTile> tilesReading(const std::vector<uint64_t>& hashes) {
        std::vector<Ulvo::DrawCallTile> tiles(hashes.size());
        for (size_t k = 0; k < hashes.size(); k++) {
            tiles[k].used = 1;
            tiles[k].hash = hashes[k];
        }
        return tiles;
    }

    // Replays the log: for each draw in order, the image that the set bound at `set` (1 or 2)
    // holds at the index each of its tiles names; as in the raster programs, an index past the
    // elements they read reads nothing.
    std::vector<std::vector<std::string>> imagesReadByDraws(const std::vector<Ulvo::GPUTile>& gpuTiles,
                                                            uint32_t set) const {
        std::map<std::string, std::map<uint32_t, std::string>> elements;  // set -> element -> image
        std::string bound;
        std::vector<std::vector<std::string>> drawn;
        const auto argument = [](const std::string& call, size_t from) {
            const size_t end = call.find_first_of(",)", from);
            return call.substr(from, end - from);
        };
        for (const std::string& call : log_->calls()) {
            if (const size_t at = call.find(".setTexture("); at != std::string::npos) {
                elements[call.substr(0, at)][static_cast<uint32_t>(std::stoul(call.substr(at + 12)))] =
                    argument(call, call.find(", ", at) + 2);
            } else if (const size_t bind = call.find(".setGraphicsDescriptorSet("); bind != std::string::npos) {
                const size_t from = bind + 26;
                if (std::stoul(call.substr(call.find(", ", from) + 2)) == set) {
                    bound = argument(call, from);
                }
            } else if (call.find(".drawInstanced(") != std::string::npos) {
                const Ulvo::RenderIndices& indices = renderer_->renderIndices().at(drawn.size());
                std::vector<std::string>& images = drawn.emplace_back();
                for (uint32_t t = indices.rdpTileIndex; t < indices.rdpTileIndex + indices.rdpTileCount; t++) {
                    const uint32_t index = gpuTiles.at(t).textureIndex;
                    const auto element = elements[bound].find(index);
                    const bool read = index < Ulvo::TextureCacheDescriptorSet::boundedTextureCount;
                    images.push_back(!read || element == elements[bound].end() ? "nothing" : element->second);
                }
            }
        }
        return drawn;
    }

    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    Ulvo::TextureCache cache_{&worker_, &copyWorker_, 0, &library_};
    Ulvo::FramebufferManager framebuffers_;
    uint64_t submission_ = 0;
};

// On a device with descriptor indexing (the parameter) as on one without.
class TextureSetsOnEachDevice : public BoundedTextureSetTest, public testing::WithParamInterface<bool> {
protected:
    TextureSetsOnEachDevice() : BoundedTextureSetTest(GetParam()) {}

    // The names of the sets bound at 1 and 2 in `calls` that were not made there with the layout
    // the raster pipeline layout declares on this device (binding them would be undefined).
    std::vector<std::string> boundSetsOfAnotherLayout(const std::vector<std::string>& calls) const {
        const Ulvo::TextureCacheDescriptorSet layout(0, GetParam());
        // A set's own allocation size may differ from the layout's.
        const auto shape = [](const std::string& description) {
            return description.substr(0, description.find("boundlessRangeSize"));
        };
        const std::string expected = shape("{" + test_support::describe(layout.descriptorSetDesc));
        std::map<std::string, std::string> shapes;  // set -> shape of its description
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            if (const size_t at = call.find(".createDescriptorSet("); at != std::string::npos) {
                shapes[call.substr(call.rfind(", ") + 2, call.rfind(')') - call.rfind(", ") - 2)] =
                    shape(call.substr(at + 21));
            } else if (const size_t bind = call.find(".setGraphicsDescriptorSet("); bind != std::string::npos) {
                const size_t from = bind + 26;
                const std::string set = call.substr(from, call.find(", ", from) - from);
                const uint32_t index = static_cast<uint32_t>(std::stoul(call.substr(call.find(", ", from) + 2)));
                if ((index == 1 || index == 2) && shapes[set] != expected) {
                    found.push_back(set);
                }
            }
        }
        return found;
    }
};

INSTANTIATE_TEST_SUITE_P(Devices, TextureSetsOnEachDevice, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithDescriptorIndexing" : "WithoutDescriptorIndexing";
                         });

// Whatever slots the cache gave the textures a workload draws, and however many they are, each
// draw reads its own textures from the sets bound when it draws: the slots it reads are placed
// in the batch open at the draw, which a new batch follows once the next draw's slots no longer
// fit. The device is never told of textures it cannot bind, and the sets are bound where the
// raster pipeline layout declares their layout.
TEST_P(TextureSetsOnEachDevice, EachDrawReadsItsOwnTexturesHoweverManyAndWhateverTheirSlots) {
    constexpr uint32_t bound = Ulvo::TextureCacheDescriptorSet::boundedTextureCount;
    std::vector<std::string> names;
    for (uint64_t hash = 1; hash <= 90; hash++) {
        names.push_back(addTexture(hash));  // slot hash - 1
    }
    struct Case {
        const char* what;
        std::vector<uint64_t> hashes;  // read by the tiles in order
        uint32_t tilesPerDraw;
        uint32_t batches;
    };
    std::vector<uint64_t> allNinety(90);
    std::iota(allNinety.begin(), allNinety.end(), 1);
    std::vector<uint64_t> twoByTwo;  // 40 textures, every one read by two draws in turn
    for (uint64_t hash = 41; hash <= 80; hash++) {
        twoByTwo.insert(twoByTwo.end(), {hash, hash == 80 ? 41 : hash + 1});
    }
    const Case cases[] = {
        {"ninety textures, one a draw", allNinety, 1, 3},
        {"a few in slots past the arrays", {85, 60, 39, 90}, 1, 1},
        {"draws of two tiles sharing textures", twoByTwo, 2, 2},
        {"one draw of eight tiles, one texture twice", {70, 71, 72, 73, 74, 75, 76, 70}, 8, 1},
    };
    std::vector<std::string> earlierCalls;  // the sets are made by the first case that needs them
    for (const Case& c : cases) {
        const std::vector<std::string> earlier = log_->calls();
        earlierCalls.insert(earlierCalls.end(), earlier.begin(), earlier.end());
        log_->clear();
        testing::internal::CaptureStderr();
        const std::vector<Ulvo::GPUTile> gpuTiles = recordWorkload(tilesReading(c.hashes), c.tilesPerDraw);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(renderer_->textureBatches().count(), c.batches) << c.what;
        EXPECT_EQ(renderer_->textureSetCapacity(), bound) << c.what;
        std::vector<std::vector<std::string>> expected;
        for (size_t first = 0; first < c.hashes.size(); first += c.tilesPerDraw) {
            std::vector<std::string>& images = expected.emplace_back();
            for (size_t k = first; k < first + c.tilesPerDraw; k++) {
                images.push_back(names[c.hashes[k] - 1]);
            }
        }
        EXPECT_EQ(imagesReadByDraws(gpuTiles, 1), expected) << c.what;
        for (const Ulvo::GPUTile& tile : gpuTiles) {
            EXPECT_LT(tile.textureIndex, bound) << c.what;
        }
        std::vector<std::string> calls = earlierCalls;
        const std::vector<std::string> recorded = log_->calls();
        calls.insert(calls.end(), recorded.begin(), recorded.end());
        EXPECT_EQ(boundSetsOfAnotherLayout(calls), std::vector<std::string>{}) << c.what;
    }
}

// A draw reads a slot's replacement while replacements are on, and the slot's own texture once
// they are turned off.
TEST_F(BoundedTextureSetTest, ADrawReadsASlotsReplacementOnlyWhileReplacementsAreOn) {
    const std::vector<std::string> names = {addTexture(1), addTexture(2), addTexture(3)};
    Ulvo::Texture replacement;
    replacement.decodedTexture =
        device_->createTexture(vantle::RenderTextureDesc::Texture2D(4, 4, vantle::RenderFormat::R8G8B8A8_UNORM));
    const std::string replacementName = objectName(replacement.decodedTexture.get());
    {
        std::lock_guard lock(cache_.textureMapMutex);
        cache_.textureMap.replacements[1] = &replacement;
    }
    struct Case {
        const char* what;
        bool replacementsOn;
        std::vector<std::string> read;
    };
    for (const Case& c : {Case{"replacements on", true, {names[0], replacementName, names[2]}},
                          Case{"replacements off", false, names}}) {
        cache_.textureMap.replacementsEnabled = c.replacementsOn;
        log_->clear();
        const std::vector<Ulvo::GPUTile> gpuTiles = recordWorkload(tilesReading({1, 2, 3}));
        EXPECT_EQ(imagesReadByDraws(gpuTiles, 1), std::vector<std::vector<std::string>>{c.read}) << c.what;
    }
    std::lock_guard lock(cache_.textureMapMutex);
    cache_.textureMap.replacements[1] = nullptr;
}

// A bounded array is read whole, so every element of the set bound at 1 must be a 2-D image and
// every element of the set bound at 2 a 1-D TMEM image: a slot's decoded texture goes to set 1,
// a slot with only its TMEM image to set 2, and placeholders of each set's dimension elsewhere.
// A tile without a texture names no element.
TEST_F(BoundedTextureSetTest, SetOneHoldsOnlyTwoDimensionalImagesAndSetTwoOnlyTmemImages) {
    const std::string decodedName = addTexture(0xA);
    const std::string tmemName = addTexture(0xB, true);
    std::vector<Ulvo::DrawCallTile> tiles = tilesReading({0xA, 0xB, 0xC});
    tiles[2].used = 0;
    const std::vector<Ulvo::GPUTile> gpuTiles = recordWorkload(tiles);
    EXPECT_EQ(gpuTiles[2].textureIndex, Ulvo::TextureBatches::noTexture);

    // Each texture's dimension, each bound set, and the elements written into each set.
    std::map<std::string, std::string> dimensions;
    std::map<uint32_t, std::string> boundSets;
    std::map<std::string, std::map<uint32_t, std::string>> elements;
    const auto argument = [](const std::string& call, size_t from) {
        const size_t end = call.find_first_of(",)", from);
        return call.substr(from, end - from);
    };
    for (const std::string& call : log_->calls()) {
        if (call.find(".createTexture(") != std::string::npos) {
            const std::string name = call.substr(call.rfind(", ") + 2, call.rfind(')') - call.rfind(", ") - 2);
            dimensions[name] = call.find("dimension=1,") != std::string::npos ? "1-D" : "2-D";
        } else if (const size_t at = call.find(".setGraphicsDescriptorSet("); at != std::string::npos) {
            const size_t from = at + 26;
            boundSets[static_cast<uint32_t>(std::stoul(call.substr(call.find(", ", from) + 2)))] = argument(call, from);
        } else if (const size_t at = call.find(".setTexture("); at != std::string::npos) {
            const size_t from = call.find(", ", at) + 2;
            elements[call.substr(0, at)][static_cast<uint32_t>(std::stoul(call.substr(at + 12)))] =
                argument(call, from);
        }
    }
    ASSERT_TRUE(boundSets.count(1) && boundSets.count(2)) << "no raster state was bound";
    ASSERT_NE(boundSets[1], boundSets[2]);
    struct Case {
        uint32_t set;
        const char* dimension;
        uint32_t elementWithItsTexture;
        std::string texture;
    };
    for (const Case& c :
         {Case{1, "2-D", gpuTiles[0].textureIndex, decodedName}, Case{2, "1-D", gpuTiles[1].textureIndex, tmemName}}) {
        const std::map<uint32_t, std::string>& written = elements[boundSets[c.set]];
        EXPECT_EQ(written.size(), size_t{Ulvo::TextureCacheDescriptorSet::boundedTextureCount}) << "set " << c.set;
        for (const auto& [element, texture] : written) {
            EXPECT_EQ(dimensions[texture], c.dimension) << "set " << c.set << " element " << element << ": " << texture;
        }
        EXPECT_EQ(written.at(c.elementWithItsTexture), c.texture) << "set " << c.set;
    }
}

// What a validation layer checks when a command list binds a descriptor set: every texture and
// view its elements name still exists. Replays the log (object names are never reused) and
// returns "<set>[<element>] <object>" for each element naming a destroyed object at a bind.
std::vector<std::string> destroyedObjectsInBoundSets(const std::vector<std::string>& calls) {
    std::set<std::string> destroyed;
    std::map<std::string, std::map<uint32_t, std::vector<std::string>>> elements;  // set -> element -> objects
    std::vector<std::string> found;
    const auto arguments = [](const std::string& call, size_t open) {
        std::vector<std::string> parts;
        const std::string inside = call.substr(open + 1, call.rfind(')') - open - 1);
        for (size_t from = 0; from <= inside.size();) {
            const size_t comma = std::min(inside.find(", ", from), inside.size());
            parts.push_back(inside.substr(from, comma - from));
            from = comma + 2;
        }
        return parts;
    };
    for (const std::string& call : calls) {
        const std::string object = call.substr(0, call.find('.'));
        if (call.ends_with(".destroy()")) {
            destroyed.insert(object);
        } else if (const size_t at = call.find(".setTexture("); at != std::string::npos) {
            const std::vector<std::string> args = arguments(call, call.find('(', at));
            elements[object][static_cast<uint32_t>(std::stoul(args[0]))] = {args[1], args[3]};
        } else if (const size_t bind = call.find(".setGraphicsDescriptorSet("); bind != std::string::npos) {
            const std::string set = arguments(call, call.find('(', bind))[0];
            for (const auto& [element, named] : elements[set]) {
                for (const std::string& name : named) {
                    if (destroyed.contains(name)) {
                        found.push_back(set + "[" + std::to_string(element) + "] " + name);
                    }
                }
            }
        }
    }
    return found;
}

// Workloads recorded one after another over a cache whose textures go and come back.
class TextureLifetimeTest : public BoundedTextureSetTest {
protected:
    // Eviction at the end of a display list, as the State does it: within the cache lock of its
    // own frame, so that the textures evicted are destroyed when it ends.
    std::vector<uint64_t> evictIdleTextures() {
        std::vector<uint64_t> evicted;
        cache_.incrementLock();
        cache_.evictTextures(submission_, evicted);
        cache_.decrementLock();
        return evicted;
    }
};

// A texture the cache evicts is destroyed once the frames locking the cache end; the sets that
// named it are bound again by the next untextured workloads and must no longer name it.
TEST_F(TextureLifetimeTest, AnEvictedTextureIsNoLongerInASetWhenTheSetIsBoundAgain) {
    const std::string texture = addTexture(0xAB);
    recordWorkload(tilesReading({0xAB}));
    ASSERT_EQ(countContaining(log_->calls(), ".setTexture(0, " + texture + ","), 1u)
        << "the texture was not written into its slot";

    while (submission_ < 8) {
        recordWorkload();  // untextured: the texture idles
    }
    ASSERT_EQ(evictIdleTextures(), std::vector<uint64_t>{0xAB});
    ASSERT_EQ(log_->callsStartingWith(texture + ".destroy()").size(), 1u);
    for (int frame = 0; frame < 3; frame++) {
        recordWorkload();
    }
    EXPECT_EQ(destroyedObjectsInBoundSets(log_->calls()), std::vector<std::string>{});

    // A new texture reuses the slot and is written into it.
    const std::string next = addTexture(0xCD);
    log_->clear();
    recordWorkload(tilesReading({0xCD}));
    EXPECT_EQ(countContaining(log_->calls(), ".setTexture(0, " + next + ","), 1u);
}

// A tile copy borrows a free slot for one workload; the copy may be gone before the next one
// binds the sets, so the slot is given back its own content first.
TEST_F(TextureLifetimeTest, ASlotATileCopyBorrowedIsGivenBackBeforeTheSetIsBoundAgain) {
    Ulvo::TileCopy& copy = framebuffers_.tileCopies()[5];
    copy.id = 5;
    copy.width = copy.height = copy.allocatedWidth = copy.allocatedHeight = 32;
    copy.texelMaskS = copy.texelMaskT = UINT32_MAX;
    copy.texture =
        device_->createTexture(vantle::RenderTextureDesc::Texture2D(32, 32, vantle::RenderFormat::R8G8B8A8_UNORM));
    const std::string copyTexture = objectName(copy.texture.get());
    std::vector<Ulvo::DrawCallTile> tiles(1);
    tiles[0].used = 1;
    tiles[0].fastPath = 1;
    tiles[0].hash = 5;
    tiles[0].sampleWidth = tiles[0].sampleHeight = 32;
    recordWorkload(tiles);
    ASSERT_EQ(countContaining(log_->calls(), ".setTexture(0, " + copyTexture + ","), 1u)
        << "the copy was not written into its slot";

    framebuffers_.tileCopies().erase(5);
    ASSERT_EQ(log_->callsStartingWith(copyTexture + ".destroy()").size(), 1u);
    recordWorkload();
    recordWorkload();
    EXPECT_EQ(destroyedObjectsInBoundSets(log_->calls()), std::vector<std::string>{});
}

}  // namespace
}  // namespace framebuffer_renderer_test
}  // namespace framebuffer_renderer_tests
