// The display processor's full sync: the frame's pair is closed, its tiles checked, its draw
// calls given shader flags and raster-shader requests, the draw data uploaded, the workload
// stamped and handed over, the framebuffer finished early presented in Present Early mode, and
// the extended display-list state returned to its defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "state_fixture.h"
#include "ulvo/blender_fast_path.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/interpreter.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"

namespace state_tests {
namespace state_full_sync_test {
namespace {

using Ulvo::DrawCall;
using Ulvo::ProjectionType;

constexpr uint32_t fillCycle = 3u << 20;
constexpr uint32_t twoCycle = 1u << 20;
constexpr uint32_t forceBlend = 1u << 14;

// Blender fields of the first (c = 0) or second cycle in the other mode's low word.
constexpr uint32_t blender(uint32_t cycle, uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    const uint32_t shift = cycle == 0 ? 2 : 0;
    return (p << (28 + shift)) | (a << (24 + shift)) | (m << (20 + shift)) | (b << (16 + shift));
}

class FullSyncTest : public StateTest {
protected:
    FullSyncTest() {
        Ulvo::State::Shared shared = sharedObjects();
        shared.interpreter = &interpreter_;
        shared.bufferUploaders = {&drawDataUploader_, &transformUploader_, nullptr};
        shared.textureCache = &cache_;
        state_->setup(shared);
        emulatorConfig_.framebufferRenderToRAM = false;
        ring_->workloads[0].begin(0);
        state_->submissionCounter = 1;
        log_.clear();
        gpuLog_->clear();
    }

    Ulvo::Workload& current() {
        return state_->currentWorkload();
    }
    Ulvo::Workload& handedOver() {
        return ring_->workloads[ring_->previousWorkloadIndex()];
    }
    Ulvo::FramebufferPair& openPair(uint32_t colorAddress, uint16_t width = 320, uint8_t siz = 2) {
        current().addFramebufferPair(colorAddress, 0, siz, width, 0x200000);
        return current().framebufferPairs[current().currentFramebufferPairIndex()];
    }
    static void addCall(Ulvo::FramebufferPair& pair, ProjectionType type, const DrawCall& call) {
        if (!pair.isLastProjection(0, type)) {
            pair.addProjection(0, type);
        }
        pair.addDrawCall(call);
    }
    // The shader flags the full sync gives the call as the only one of a frame.
    uint32_t flagsOf(ProjectionType type, DrawCall call) {
        call.triangleCount = type == ProjectionType::Rectangle ? 2 : 1;
        addCall(openPair(0x40000), type, call);
        state_->fullSync();
        return handedOver().drawData.renderParams.at(0).flags;
    }
    std::vector<std::string> warningsOf(const Ulvo::Workload& workload) {
        std::vector<std::string> messages;
        for (const Ulvo::WorkloadWarning& warning : workload.warnings) {
            messages.push_back(std::to_string(warning.kind) + ": " + warning.message);
        }
        return messages;
    }
    RecordingShaderRequests& shaderRequests() {
        return *subsystems_->shaderRequests;
    }

    Ulvo::Interpreter interpreter_;
    Ulvo::BufferUploader drawDataUploader_{device_.get()};
    Ulvo::BufferUploader transformUploader_{device_.get()};
    Ulvo::RenderWorker directWorker_{device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT};
    Ulvo::RenderWorker copyWorker_{device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY};
    Ulvo::TextureCache cache_{&directWorker_, &copyWorker_, 1, &library_};
};

TEST_F(FullSyncTest, AFrameThatDrewNothingIsClosedStampedHandedOverAndTheExtendedStateReset) {
    Ulvo::FramebufferPair& pair = openPair(0x40000);
    interpreter_.extendedOpcode = 0x33;
    state_->setRenderScale(2.0f);
    state_->setTexcoordWrap(400, 800);
    state_->setRefreshRateOverride(30);
    state_->setExtendedRDRAM(true);
    state_->indexCountingActive = true;
    state_->rdp->extendedFlags = 1;

    state_->fullSync();

    EXPECT_EQ(pair.endReason, Ulvo::FramebufferPairEndReason::AllProcessed);
    EXPECT_EQ(log_, (CallLog{"shaderRequests.waitForPipelineCreation()",
                             "workloadQueue.advanceToNextWorkload(slot 0, id 1)"}));
    const Ulvo::Workload& frame = ring_->workloads[0];
    EXPECT_EQ(frame.handoffId, 1u);
    EXPECT_FALSE(frame.paused);
    EXPECT_EQ(frame.renderScale, 2.0f);
    EXPECT_EQ(frame.texcoordWrap, (Ulvo::float4{100.0f, 200.0f, 0.0f, 0.0f}));
    EXPECT_EQ(frame.refreshRate, 30u);
    // The next slot has begun with the full-sync counter, which moved on.
    EXPECT_EQ(ring_->cursor, 1u);
    EXPECT_EQ(ring_->workloads[1].id, 1u);
    EXPECT_EQ(state_->submissionCounter, 2u);

    EXPECT_EQ(interpreter_.extendedOpcode, 0u);
    EXPECT_EQ(state_->texcoordWrap, (Ulvo::float4{8092.0f, 8092.0f, 0.0f, 0.0f}));
    EXPECT_EQ(state_->refreshRateOverride, 0xFFFFu);
    EXPECT_EQ(state_->renderToRAMOverride, 0xFFu);
    EXPECT_EQ(state_->renderScale, 1.0f);
    EXPECT_FALSE(state_->extendedRDRAM);
    EXPECT_FALSE(state_->indexCountingActive);
    EXPECT_EQ(state_->rdp->extendedFlags, 0u);

    // The uploaders' copies were recorded, executed and waited for on the framebuffer worker.
    const std::vector<std::string> gpu = gpuLog_->calls();
    EXPECT_NE(std::find(gpu.begin(), gpu.end(), "commandQueue#1.waitForCommandFence(commandFence#1)"), gpu.end());

    // Every full sync hands over the next slot with the next id.
    state_->fullSync();
    EXPECT_EQ(log_.back(), "workloadQueue.advanceToNextWorkload(slot 1, id 2)");
}

TEST_F(FullSyncTest, PendingFramebufferOperationsOpenAPairOfTheColourImageWhenTheFrameHasNone) {
    state_->rdp->setColorImage(0, 2, 320, 0x80000);
    state_->rdp->setDepthImage(0x200000);
    Ulvo::FramebufferOperation operation;
    operation.kind = Ulvo::FramebufferOperationKind::WriteChanges;
    state_->pendingOperations.push_back(operation);
    state_->pendingRamAddresses.push_back(0x80000);

    state_->fullSync();

    const Ulvo::Workload& frame = ring_->workloads[0];
    ASSERT_EQ(frame.framebufferPairCount, 1u);
    EXPECT_EQ(frame.framebufferPairs[0].colorAddress, 0x80000u);
    EXPECT_EQ(frame.framebufferPairs[0].colorWidth, 320u);
    EXPECT_EQ(frame.framebufferPairs[0].depthAddress, 0x200000u);
    EXPECT_EQ(frame.framebufferPairs[0].startOperations.size(), 1u);
    EXPECT_EQ(frame.framebufferPairs[0].ramAddresses, (std::vector<uint32_t>{0x80000}));
    EXPECT_TRUE(state_->pendingOperations.empty());
}

TEST_F(FullSyncTest, ShaderFlagsDescribeTheCallAndItsConfiguration) {
    struct Case {
        const char* name;
        ProjectionType type;
        DrawCall call;
        uint32_t expected;
    };
    DrawCall culledSmooth;
    culledSmooth.geometryMode = 0x3000 | 0x200000;
    culledSmooth.cullBothMask = 0x3000;
    culledSmooth.smoothShadingMask = 0x200000;
    culledSmooth.noNearClipping = 1;
    DrawCall flat;  // no culling, flat shading, near clipping
    DrawCall unitRectangle;
    unitRectangle.rectDsdx = 0x0400;
    unitRectangle.rectDtdy = static_cast<int16_t>(0xFC00);
    DrawCall scaledRectangle;
    scaledRectangle.rectDsdx = 0x0200;
    scaledRectangle.rectDtdy = 0x0400;
    DrawCall forcedUpscale = unitRectangle;
    forcedUpscale.extendedFlags = 1;
    DrawCall hardwareFilter = flat;
    hardwareFilter.extendedFlags = 4;  // filter override 4
    DrawCall bilinearOverride = flat;
    bilinearOverride.extendedFlags = 2;    // filter override 2 ...
    bilinearOverride.otherModeH = 0x2000;  // ... with a bilinear texture filter
    DrawCall pointOverride = bilinearOverride;
    pointOverride.otherModeH = 0;
    DrawCall lodScaled = flat;
    lodScaled.otherModeH = 1u << 16;
    lodScaled.extendedFlags = 8;

    constexpr uint32_t hdr = 1u << 29;  // the fixture's shader library uses high-precision colour
    constexpr uint32_t upscale = 1u << 27;
    const Case cases[] = {
        {"3D, culled, smooth, no near clipping", ProjectionType::Perspective, culledSmooth,
         0x2 | 0x4 | 0x8 | upscale | hdr},
        {"3D, flat, near clipped", ProjectionType::Orthographic, flat, upscale | hdr},
        {"2D triangle", ProjectionType::Triangle, flat, 0x2 | 0x8 | upscale | hdr},
        {"unit-step rectangle", ProjectionType::Rectangle, unitRectangle, 0x1 | 0x2 | 0x8 | hdr},
        {"scaled rectangle", ProjectionType::Rectangle, scaledRectangle, 0x1 | 0x2 | 0x8 | upscale | hdr},
        {"forced upscale", ProjectionType::Rectangle, forcedUpscale, 0x1 | 0x2 | 0x8 | upscale | hdr},
        {"filter override 4", ProjectionType::Perspective, hardwareFilter, 0x10 | upscale | hdr},
        {"filter override 2, bilinear", ProjectionType::Perspective, bilinearOverride, 0x10 | upscale | hdr},
        {"filter override 2, point", ProjectionType::Perspective, pointOverride, upscale | hdr},
        {"LOD scaled by the extension", ProjectionType::Perspective, lodScaled, upscale | (1u << 28) | hdr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flagsOf(c.type, c.call), c.expected);
    }

    // Without three-point filtering every call uses the hardware filter; with upscaling of all
    // 2D every rectangle is upscaled; the sample-count exponent fills the top bits.
    userConfig_.threePointFiltering = false;
    userConfig_.upscale2D = Ulvo::UserConfiguration::Upscale2D::All;
    state_->sampleCountExponent = 2;
    EXPECT_EQ(flagsOf(ProjectionType::Rectangle, unitRectangle), 0x1 | 0x2 | 0x8 | 0x10 | upscale | hdr | (2u << 30));
}

// Flag bits 30-31 carry log2 of the sample count of the targets the draws land in, followed
// through each change of the antialiasing setting (the multisample programs count the covered
// samples among that many).
TEST_F(FullSyncTest, TheSampleCountFlagsFollowTheTargetsSampleCount) {
    using Antialiasing = Ulvo::UserConfiguration::Antialiasing;
    struct Case {
        Antialiasing setting;
        uint32_t samples;
        uint32_t exponent;
    };
    const Case cases[] = {{Antialiasing::MSAA8X, 8, 3},
                          {Antialiasing::None, 1, 0},
                          {Antialiasing::MSAA2X, 2, 1},
                          {Antialiasing::MSAA4X, 4, 2}};
    const Ulvo::RenderTargetKey key(0x40000, 320, 2, Ulvo::RenderTarget::usageColor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        userConfig_.antialiasing = c.setting;
        state_->updateMultisampling();
        ASSERT_EQ(state_->renderTargets.get(key, false)->multisampling.sampleCount, c.samples);
        EXPECT_EQ(flagsOf(ProjectionType::Perspective, DrawCall{}) >> 30, c.exponent);
    }
}

TEST_F(FullSyncTest, TileFlagsComeFromTheFirstTwoTilesUnlessLODTilesDiffer) {
    Ulvo::DrawData& data = current().drawData;
    const auto addTile = [&data](int32_t fmt, int32_t cms, int32_t cmt, int32_t sampler, uint8_t rawTMEM) {
        Ulvo::RDPTile tile;
        tile.fmt = fmt;
        tile.siz = 2;
        tile.cms = cms;
        tile.cmt = cmt;
        tile.nativeSampler = sampler;
        data.rdpTiles.push_back(tile);
        Ulvo::DrawCallTile callTile;
        callTile.used = 0;  // not checked: only the flags are under test
        callTile.rawTMEM = rawTMEM;
        data.callTiles.push_back(callTile);
    };
    addTile(0, 1, 2, 5, 0);
    addTile(0, 3, 0, 9, 1);
    addTile(2, 1, 2, 5, 0);  // another format: LOD tiles with it differ
    DrawCall two;
    two.tileIndex = 0;
    two.tileCount = 2;
    two.triangleCount = 1;
    DrawCall single = two;
    single.tileCount = 1;
    DrawCall lodDiffering = two;
    lodDiffering.tileIndex = 1;
    lodDiffering.otherModeH = 1u << 16;
    Ulvo::FramebufferPair& pair = openPair(0x40000);
    for (const DrawCall& call : {two, single, lodDiffering}) {
        addCall(pair, ProjectionType::Perspective, call);
    }
    state_->fullSync();

    const auto& params = handedOver().drawData.renderParams;
    ASSERT_EQ(params.size(), 3u);
    constexpr uint32_t tileBits = 0x07FFFF80 & ~(0x3u << 17);  // bits 7-16 and 19-26
    EXPECT_EQ(params[0].flags & tileBits,
              (1u << 8) | (1u << 9) | (2u << 11) | (3u << 13) | (0u << 15) | (5u << 19) | (9u << 23));
    EXPECT_EQ(params[1].flags & tileBits, (1u << 9) | (2u << 11) | (1u << 13) | (2u << 15) | (5u << 19) | (5u << 23));
    EXPECT_EQ(params[2].flags & tileBits, (1u << 7) | (1u << 8));
}

TEST_F(FullSyncTest, FillCallsMakeNoShaderRequestAndEveryCallGetsItsParameters) {
    DrawCall fill;
    fill.otherModeH = fillCycle;
    fill.triangleCount = 2;
    DrawCall shaded;
    shaded.combine = {0x00FC1234, 0x5678ABCD};
    shaded.otherModeL = 0x00000030;
    shaded.primColor = {0.25f, 0.5f, 0.75f, 1.0f};
    shaded.triangleCount = 3;
    Ulvo::FramebufferPair& pair = openPair(0x40000);
    addCall(pair, ProjectionType::Rectangle, fill);
    addCall(pair, ProjectionType::Perspective, shaded);
    state_->fullSync();

    ASSERT_EQ(shaderRequests().submitted.size(), 1u);
    const Ulvo::ShaderDescription& request = shaderRequests().submitted[0];
    EXPECT_EQ(request.ccL, 0x00FC1234u);
    EXPECT_EQ(request.ccH, 0x5678ABCDu);
    EXPECT_EQ(request.omL, 0x30u);
    const Ulvo::DrawData& data = handedOver().drawData;
    ASSERT_EQ(data.renderParams.size(), 2u);
    EXPECT_EQ(data.renderParams[1], request);
    ASSERT_EQ(data.rdpParams.size(), 2u);
    EXPECT_EQ(data.rdpParams[1].primColor, shaded.primColor);
    // Rectangles count their vertices in trianglePositions, 3D calls their face indices.
    const Ulvo::FramebufferPair& closed = handedOver().framebufferPairs[0];
    EXPECT_EQ(closed.projections[0].drawCalls[0].rectIndexStart, 0u);
    EXPECT_EQ(closed.projections[1].drawCalls[0].faceIndexStart, 0u);
    EXPECT_EQ(data.callMaterials.size(), 2u);
}

TEST_F(FullSyncTest, BlenderFastPathModes) {
    struct Case {
        const char* name;
        uint32_t otherModeL;
        uint32_t cycleType;
        Ulvo::BlenderFastPath expected;
    };
    // P input colour, A input alpha, M memory colour, B one minus A in both cycles.
    const uint32_t alphaBlend = blender(0, 0, 0, 1, 0) | blender(1, 0, 0, 1, 0);
    const uint32_t shadeAlphaBlend = blender(0, 0, 0, 1, 0) | blender(1, 0, 2, 1, 0);
    const uint32_t blendColourOverMemory = blender(0, 2, 0, 1, 0) | blender(1, 0, 0, 1, 0);
    const uint32_t memoryByMemoryAlpha = blender(0, 1, 0, 0, 1);
    const Case cases[] = {
        {"force blend, two cycles of alpha blending", alphaBlend | forceBlend, 1, {1, false}},
        {"force blend, second cycle by shade alpha", shadeAlphaBlend | forceBlend, 1, {2, false}},
        {"force blend, blend colour first", blendColourOverMemory | forceBlend, 1, {2, false}},
        {"no force blend: the first cycle only", alphaBlend, 1, {0, true}},
        {"memory by memory alpha, one cycle", memoryByMemoryAlpha, 0, {0, false}},
        {"fill: nothing analysed", alphaBlend | forceBlend, 3, {0, true}},
        {"pass-through", blender(0, 0, 3, 1, 0) | blender(1, 0, 3, 1, 0) | forceBlend, 1, {0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ulvo::analyseBlender(c.otherModeL, c.cycleType), c.expected);
    }
}

TEST_F(FullSyncTest, DeveloperModeRecordsTileAndBlenderWarnings) {
    const auto frameWarnings = [this](bool developerMode) {
        userConfig_.developerMode = developerMode;
        Ulvo::DrawData& data = current().drawData;
        Ulvo::DrawCallTile clampedBackwards;
        clampedBackwards.used = 1;
        clampedBackwards.descriptor.cms = 2;  // clamp on S
        clampedBackwards.descriptor.masks = 4;
        clampedBackwards.descriptor.uls = 40;
        clampedBackwards.descriptor.lrs = 20;
        clampedBackwards.descriptor.maskt = 4;  // T wraps: no vertical warning
        clampedBackwards.descriptor.ult = 40;
        clampedBackwards.descriptor.lrt = 20;
        data.callTiles.push_back(Ulvo::DrawCallTile{});  // not used: not checked
        data.callTiles.push_back(clampedBackwards);
        data.rdpTiles.resize(2);
        DrawCall nonStandard;  // reads memory by memory alpha in its one cycle
        nonStandard.otherModeL = blender(0, 1, 0, 0, 1);
        nonStandard.triangleCount = 1;
        addCall(openPair(0x40000), ProjectionType::Perspective, nonStandard);
        state_->fullSync();
        return warningsOf(handedOver());
    };
    EXPECT_TRUE(frameWarnings(false).empty());
    EXPECT_EQ(frameWarnings(true),
              (std::vector<std::string>{
                  "1: Texture tile #1: The tile uses horizontal clamp, but the left coordinate is a higher value than "
                  "the right coordinate. Only one column of pixels can be used.",
                  "2: Unable to provide a fast rendering path for blender with non-standard behavior. The render mode "
                  "might not be intentional.",
              }));
    EXPECT_EQ(handedOver().warnings[1].indices, (std::array<int32_t, 3>{0, 0, 0}));
    // Developer mode builds the inspector's frame of the workload being handed over.
    EXPECT_NE(std::find(log_.begin(), log_.end(), "inspector.inspect()"), log_.end());
}

TEST_F(FullSyncTest, FastPathTilesKeepTheFastPathOnlyWhileTheSourceHoldsTheSampledTexels) {
    const auto fastPathTile = [](int32_t maxS) {
        Ulvo::DrawCallTile tile;
        tile.used = 1;
        tile.fastPath = 1;
        tile.rawTMEM = 1;
        tile.sourceWidth = 32;
        tile.sourceHeight = 32;
        tile.descriptor.masks = 0;  // both axes clamp to the tile's range, 64 texels
        tile.descriptor.lrs = 63 << 2;
        tile.descriptor.lrt = 63 << 2;
        tile.minS = 0;
        tile.maxS = maxS;
        tile.minT = 0;
        tile.maxT = 16;
        return tile;
    };
    Ulvo::DrawData& data = current().drawData;
    data.callTiles = {fastPathTile(20), fastPathTile(40)};
    data.rdpTiles.resize(2);
    state_->fullSync();

    const std::vector<Ulvo::DrawCallTile>& tiles = handedOver().drawData.callTiles;
    EXPECT_EQ(tiles[0].fastPath, 1);  // 20 texels fit the 32-wide source: no raw TMEM needed
    EXPECT_EQ(tiles[0].rawTMEM, 0);
    EXPECT_EQ(tiles[1].fastPath, 0);  // 40 do not
    EXPECT_EQ(tiles[1].rawTMEM, 1);
}

TEST_F(FullSyncTest, RenderToRAMOverrideZeroKeepsOneFrameOffTheRenderToRAMPath) {
    emulatorConfig_.framebufferRenderToRAM = true;
    state_->setRenderToRAMOverride(0);
    state_->fullSync();
    EXPECT_EQ(log_, (CallLog{"shaderRequests.waitForPipelineCreation()",
                             "workloadQueue.advanceToNextWorkload(slot 0, id 1)"}));

    // The next frame follows the configuration again: it is rendered to RAM in one batch.
    log_.clear();
    state_->fullSync();
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "framebufferRenderer.waitForUploaders()"), 1);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "framebufferRenderer.advanceSubmission()"), 1);
}

// Present Early: the framebuffer a frame finished is presented from the full sync.
class PresentEarlyTest : public FullSyncTest {
protected:
    PresentEarlyTest() {
        enhancementConfig_.presentationMode = Ulvo::EnhancementConfiguration::PresentationMode::PresentEarly;
        state_->viHistory.pushVI(showing(0x40000), 320);
    }

    // VI registers showing a 320-pixel 16-bit framebuffer at `address`.
    static Ulvo::VI showing(uint32_t address) {
        Ulvo::VI vi;
        vi.statusReg = 0x2;
        vi.widthReg = 320;
        vi.originReg = address + 320 * 2;  // the origin is one line in
        vi.hStartReg = (0x6C << 16) | 0x2EC;
        vi.vStartReg = (0x25 << 16) | 0x1FF;
        vi.xScaleReg = 0x200;
        vi.yScaleReg = 0x400;
        return vi;
    }
    // A pair drawing one call; `blendColourOverMemory` makes it a single rectangle blending the
    // blend colour by memory alpha, which is not presented early.
    void drawPair(uint32_t colorAddress, bool blendColourOverMemory) {
        DrawCall call;
        call.triangleCount = 2;
        if (blendColourOverMemory) {
            call.otherModeL = forceBlend | blender(0, 0, 3, 2, 1);
        }
        addCall(openPair(colorAddress), blendColourOverMemory ? ProjectionType::Rectangle : ProjectionType::Perspective,
                call);
    }
    std::vector<std::string> presents() {
        std::vector<std::string> calls;
        std::copy_if(log_.begin(), log_.end(), std::back_inserter(calls), [](const std::string& call) {
            return call.starts_with("presentQueue.");
        });
        return calls;
    }
};

TEST_F(PresentEarlyTest, TheLastPairsImageThatTheVIShowsIsPresentedAtOnce) {
    ASSERT_EQ(showing(0x40000).fbAddress(), 0x40000u);
    drawPair(0x40000, false);
    drawPair(0x80000, true);  // an overlay over memory: skipped
    state_->fullSync();

    EXPECT_EQ(presents(), (std::vector<std::string>{"presentQueue.advanceToNextPresent(slot 0, id 1)"}));
    const Ulvo::PresentRequest& request = presents_->requests[0];
    EXPECT_EQ(request.vi.originReg, showing(0x40000).originReg);
    EXPECT_EQ(request.workloadId, 1u);  // the workload just handed over
    EXPECT_FALSE(request.repeat);
}

TEST_F(PresentEarlyTest, EachColourImageIsTriedOnlyAtItsLastPair) {
    drawPair(0x40000, false);
    drawPair(0x80000, false);  // the VI does not show it
    drawPair(0x40000, true);   // the last pair of 0x40000 is skipped ...
    state_->fullSync();
    EXPECT_TRUE(presents().empty());  // ... and its earlier pair is not tried
}

TEST_F(PresentEarlyTest, TheDebugSwitchAndOtherModesPresentNothingEarly) {
    presents_->debug = true;
    drawPair(0x40000, false);
    state_->fullSync();
    presents_->debug = false;
    enhancementConfig_.presentationMode = Ulvo::EnhancementConfiguration::PresentationMode::SkipBuffering;
    drawPair(0x40000, false);
    state_->fullSync();
    EXPECT_TRUE(presents().empty());
}

}  // namespace
}  // namespace state_full_sync_test
}  // namespace state_tests
