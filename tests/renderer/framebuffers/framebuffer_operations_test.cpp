// Framebuffer operations on the recording backend: how preparation sizes tile copies, their
// textures and the render targets they read; what recording a list records and in which order;
// the push-constant blocks; palettes and the reinterpretation sets; and the operations that must
// record nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recording_transfer_fixture.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/shader_library.h"
#include "ulvo/texture_cache.h"

namespace framebuffer_tests {
namespace framebuffer_operations_test {
namespace {

using test_support::objectName;
using Ulvo::Framebuffer;
using Ulvo::FramebufferManager;
using Ulvo::FramebufferOperation;
using Ulvo::FramebufferPassKind;
using Ulvo::RenderTarget;
using Ulvo::TileCopy;

constexpr uint32_t fbAddress = 0x100000;
// Layouts and stages are compared as the plain numbers the log prints. The stages are bits, so a
// barrier for graphics and compute together, 1 | 2, prints as 3.
constexpr int layoutGeneral = 1;
constexpr int layoutShaderRead = 2;
constexpr int layoutColorWrite = 3;
constexpr int stageGraphics = 1;
constexpr int stageCompute = 2;

// Joins the values in decimal with ", ", which is how the log prints push constants: as 32-bit
// words, whatever type each one had.
std::string words(std::initializer_list<uint32_t> values) {
    std::string text;
    for (uint32_t value : values) {
        text += (text.empty() ? "" : ", ") + std::to_string(value);
    }
    return text;
}

// A float in a push-constant block is logged as its bit pattern, so 2.0f has to be expected as
// 0x40000000 printed in decimal, not as 2.
uint32_t bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The parameter is a void pointer and the cast back is unchecked, so callers must pass what is
// really a vantle::RenderTexture pointer; otherwise the name looked up belongs to nothing.
std::string barrier(const void* texture, int layout) {
    return "{texture=" + objectName(static_cast<const vantle::RenderTexture*>(texture)) +
           ", layout=" + std::to_string(layout) + "}";
}

// Expects the whole group as one call. The text is compared literally, so the order of the list
// matters as much as its contents: the same barriers in another order, or split over two calls, do
// not match.
std::string barriers(int stages, std::initializer_list<std::string> list) {
    std::string joined;
    for (const std::string& entry : list) {
        joined += (joined.empty() ? "" : ", ") + entry;
    }
    return "commandList#1.barriers(" + std::to_string(stages) + ", null, [" + joined + "])";
}

std::string call(const std::string& operation) {
    return "commandList#1." + operation;
}

// Right and bottom are exclusive: 10..110 is 100 pixels. The pixel size is fixed at 2 and has to
// agree with the one tracked() gives its framebuffers.
Ulvo::FramebufferLoadRegion loadRegion(uint32_t address, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom,
                                       uint32_t ditherPattern = 0) {
    Ulvo::FramebufferLoadRegion region;
    region.address = address;
    region.siz = 2;
    region.left = left;
    region.top = top;
    region.right = right;
    region.bottom = bottom;
    region.ditherPattern = ditherPattern;
    return region;
}

FramebufferOperation tileCopy(uint64_t tileId, const Ulvo::FramebufferLoadRegion& region) {
    return FramebufferManager::makeTileCopyOperation(tileId, region);
}

// The arguments left out are fixed: source format 0, destination format 2, scales 1 and 0, shifts
// 3 and 4, masks 0x1F and 0x3F. Tests below compare with these numbers, in the tile as well as in
// the push-constant block, so a change here has to be made there too.
FramebufferOperation reinterpretation(uint64_t source, uint8_t sourceSiz, uint64_t destination, uint8_t destinationSiz,
                                      uint64_t tlutHash = 0, uint32_t tlutFormat = 0) {
    return FramebufferManager::makeReinterpretOperation(source, sourceSiz, 0, destination, destinationSiz, 2, 1, 0, 3,
                                                        4, 0x1F, 0x3F, tlutHash, tlutFormat);
}

// Built by hand, so the kind and the member that is filled have to be kept in step here.
FramebufferOperation writeChanges(uint32_t address, uint64_t changeId) {
    FramebufferOperation operation;
    operation.kind = Ulvo::FramebufferOperationKind::WriteChanges;
    operation.writeChanges = {address, changeId};
    return operation;
}

// Runs a list in its two steps, prepare and then record, on one manager whose tiles, targets and
// descriptor sets last from call to call within a test. Several tests depend on that carry-over;
// those that need a fresh start use new ids or addresses, or reset the manager.
class FramebufferOperationsTest : public RecordingTransferTest {
protected:
    // A tracked 16-bit framebuffer.
    Framebuffer& tracked(uint32_t address, uint32_t width, uint32_t height) {
        return manager_.get(address, 2, width, height);
    }

    // Works on the tile copies and render targets, which the recording then reads, so it has to
    // come first. Targets that grew are put in resized_; a test that prepares twice empties it in
    // between to see the second result alone.
    void prepare(const std::vector<FramebufferOperation>& operations, Ulvo::float2 scale = {1.0f, 1.0f}) {
        manager_.prepareOperations(worker_, operations, scale, targets_, &resized_);
    }
    void record(const std::vector<FramebufferOperation>& operations, Ulvo::TextureCache* cache = nullptr) {
        manager_.recordOperations(worker_, pool_, &copies_, library_, cache, operations, targets_, 0, 7);
    }
    // Prepares, then records with a cleared log.
    void prepareAndRecord(const std::vector<FramebufferOperation>& operations, Ulvo::TextureCache* cache = nullptr) {
        // Clearing between the steps removes the textures and framebuffers that preparation
        // created, so counts taken afterwards cover what recording did. The scale is 1, so
        // expected sizes equal the region's pixels.
        prepare(operations);
        log_->clear();
        record(operations, cache);
    }

    // Throws for an id that was neither prepared nor handed out, which fails the test at once
    // instead of adding an empty tile.
    TileCopy& tile(uint64_t id) {
        return manager_.tileCopies().at(id);
    }
    // The width is part of the key and is the framebuffer's own, not the scaled one: after a
    // preparation at scale 2 the target found under width 64 is 128 pixels wide.
    RenderTarget& colourTarget(uint32_t address, uint32_t width) {
        return *targets_.get({address, width, 2, RenderTarget::usageColor}, false);
    }
    // The calls from the first one starting with `prefix` on.
    Strings callsFrom(const std::string& prefix) const {
        // Returns everything to the end of the log, so a comparison with the result also catches
        // extra calls at the end. Without a match the result is empty.
        const Strings calls = log_->calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].starts_with(prefix)) {
                return Strings(calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end());
            }
        }
        return {};
    }
    size_t countOf(const std::string& prefix) const {
        return log_->callsStartingWith(prefix).size();
    }

    // The copy draw of one tile, as recorded after the copy pipeline is set.
    static Strings copyDraw(const TileCopy& tile, const std::string& set, float left, float top, float width,
                            float height) {
        // Left and top are where the copy reads in the source target; they appear in the push
        // constants alone. Viewport and scissor start at 0, 0 because the tile is filled from its
        // corner. The block is four floats, 16 bytes.
        Strings draw{
            call("setFramebuffer(" + objectName(tile.framebuffer.get()) + ")"),
            call("setViewports([{x=0, y=0, width=" + test_support::numberText(width) +
                 ", height=" + test_support::numberText(height) + ", minDepth=0, maxDepth=1}])"),
            call("setScissors([{left=0, top=0, right=" + test_support::numberText(width) +
                 ", bottom=" + test_support::numberText(height) + "}])"),
        };
        // An empty name stands for a set that is still bound from the draw before, where no bind
        // may be recorded.
        if (!set.empty()) {
            draw.push_back(call("setGraphicsDescriptorSet(" + set + ", 0)"));
        }
        draw.push_back(call("setGraphicsPushConstants(0, [" +
                            words({bits(left), bits(top), bits(width), bits(height)}) + "], 0, 16)"));
        // Three vertices and no vertex buffer: one triangle covers the viewport.
        draw.push_back(call("drawInstanced(3, 1, 0, 0)"));
        return draw;
    }

    // These members hold objects made by the fixture's device. As members of the derived class
    // they are destroyed before those of the base class, so the device is still there when they
    // go.
    FramebufferManager manager_;
    Ulvo::RenderTargetManager targets_;
    Ulvo::ResizedTargets resized_;
    Ulvo::FramebufferChangePool pool_;
    Ulvo::RAMCopyList copies_;
};

// The makers take long runs of plain integers that convert into one another silently. Neighbouring
// arguments have different values here, so two of them swapped inside a maker would show up in a
// field.
TEST_F(FramebufferOperationsTest, TheOperationMakersFillEveryFieldInOrder) {
    const Ulvo::FramebufferLoadRegion region = loadRegion(0x200000, 1, 2, 3, 4, 2);
    const FramebufferOperation copy = FramebufferManager::makeTileCopyOperation(9, region);
    EXPECT_EQ(copy.kind, Ulvo::FramebufferOperationKind::CreateTileCopy);
    EXPECT_EQ(copy.createTileCopy.address, 0x200000u);
    EXPECT_EQ(copy.createTileCopy.tileId, 9u);
    EXPECT_EQ(copy.createTileCopy.loadRegion, region);

    const FramebufferOperation reinterpret =
        FramebufferManager::makeReinterpretOperation(5, 2, 0, 6, 1, 2, 1, 0, 3, 4, 0x1F, 0x3F, 0xABCD, 0x8000);
    ASSERT_EQ(reinterpret.kind, Ulvo::FramebufferOperationKind::ReinterpretTile);
    const FramebufferOperation::ReinterpretTile& r = reinterpret.reinterpretTile;
    EXPECT_EQ(r.sourceTileId, 5u);
    EXPECT_EQ(r.sourceSiz, 2);
    EXPECT_EQ(r.sourceFmt, 0);
    EXPECT_EQ(r.destinationTileId, 6u);
    EXPECT_EQ(r.destinationSiz, 1);
    EXPECT_EQ(r.destinationFmt, 2);
    EXPECT_EQ(r.ulScaleS, 1);
    EXPECT_EQ(r.ulScaleT, 0);
    EXPECT_EQ(r.texelShiftS, 3u);
    EXPECT_EQ(r.texelShiftT, 4u);
    EXPECT_EQ(r.texelMaskS, 0x1Fu);
    EXPECT_EQ(r.texelMaskT, 0x3Fu);
    EXPECT_EQ(r.tlutHash, 0xABCDu);
    EXPECT_EQ(r.tlutFormat, 0x8000u);
}

TEST_F(FramebufferOperationsTest, ACopyTileIsScaledInto32AlignedTexturesThatAreRemadeOnlyWhenOutgrown) {
    tracked(fbAddress, 320, 240);
    // At scale 2 the region 10..110 x 20..70 becomes 200 x 100 at 20, 40. The texture is rounded
    // up to multiples of 32: 200 to 224 and 100 to 128.
    prepare({tileCopy(1, loadRegion(fbAddress, 10, 20, 110, 70, 2))}, {2.0f, 2.0f});
    TileCopy& copy = tile(1);
    EXPECT_EQ(copy.id, 1u);
    EXPECT_EQ(copy.address, fbAddress);
    EXPECT_EQ(copy.width, 200u);
    EXPECT_EQ(copy.height, 100u);
    EXPECT_EQ(copy.allocatedWidth, 224u);
    EXPECT_EQ(copy.allocatedHeight, 128u);
    EXPECT_EQ(copy.left, 20u);
    EXPECT_EQ(copy.top, 40u);
    EXPECT_EQ(copy.ditherOffsetLeft, 20u);
    EXPECT_EQ(copy.ditherOffsetTop, 40u);
    EXPECT_EQ(copy.ditherPattern, 2u);
    // Neutral values: a shift by 0 and a mask with every bit set leave a coordinate as it is.
    EXPECT_EQ(copy.texelShiftS, 0u);
    EXPECT_EQ(copy.texelShiftT, 0u);
    EXPECT_EQ(copy.texelMaskS, UINT32_MAX);
    EXPECT_EQ(copy.texelMaskT, UINT32_MAX);
    EXPECT_TRUE(copy.newTexture);
    EXPECT_FALSE(copy.skip);
    const std::string texture = objectName(copy.texture.get());
    const std::string format = std::to_string(static_cast<int>(RenderTarget::colorBufferFormat(false)));
    // The width in the prefix picks out the tile's texture. The same preparation also grows the
    // framebuffer's render target, to 640 x 480, and that goes through the same device.
    EXPECT_EQ(log_->callsStartingWith("device#1.createTexture({dimension=2, width=224")[0],
              "device#1.createTexture({dimension=2, width=224, height=128, depth=1, mipLevels=1, arraySize=1, "
              "sampleCount=1, format=" +
                  format + ", arrangement=0, flags=0xD, committed=false}, " + texture + ")");
    EXPECT_EQ(log_->callsStartingWith("device#1.createFramebuffer")[0],
              "device#1.createFramebuffer({colorAttachments=[" + texture +
                  "], colorAttachmentViews=null, depthAttachment=null, depthAttachmentView=null, "
                  "depthAttachmentReadOnly=false}, " +
                  objectName(copy.framebuffer.get()) + ")");

    // Still within 224 x 128: kept.
    log_->clear();
    // 112 x 64 at scale 2 is exactly 224 x 128, so a tile that fills its texture to the last pixel
    // still fits. The render target has its size already, which is why no create call of any kind
    // is expected.
    prepare({tileCopy(1, loadRegion(fbAddress, 0, 0, 112, 64))}, {2.0f, 2.0f});
    EXPECT_EQ(copy.width, 224u);
    EXPECT_EQ(objectName(copy.texture.get()), texture);
    EXPECT_TRUE(log_->callsStartingWith("device#1.create").empty());

    // 230 x 100 outgrows it: the framebuffer and the texture go, a 256 x 128 texture comes.
    const std::string framebuffer = objectName(copy.framebuffer.get());
    log_->clear();
    prepare({tileCopy(1, loadRegion(fbAddress, 0, 0, 115, 50))}, {2.0f, 2.0f});
    EXPECT_EQ(copy.allocatedWidth, 256u);
    EXPECT_EQ(copy.allocatedHeight, 128u);
    const Strings calls = log_->calls();
    ASSERT_GE(calls.size(), 4u);
    // The framebuffer refers to the texture as its attachment, so it has to be destroyed first.
    // Both names were taken before the preparation, since the tile holds new objects afterwards.
    EXPECT_EQ(calls[0], framebuffer + ".destroy()");
    EXPECT_EQ(calls[1], texture + ".destroy()");
    EXPECT_TRUE(calls[2].starts_with("device#1.createTexture({dimension=2, width=256, height=128,")) << calls[2];
}

TEST_F(FramebufferOperationsTest, ScaledTileSizesRoundToNearestWithin1To16384) {
    struct Case {
        uint32_t left, right;
        float scale;
        uint32_t width, tileLeft;
    };
    // The size and the position are scaled and clamped separately. For 9000..9100 at scale 2 the
    // width is 200, while the left edge, 18000, is cut to 16384.
    const Case cases[] = {
        {0, 1, 0.4f, 1, 0},              // 0.4 rounds to 0: at least 1
        {0, 10, 0.25f, 3, 0},            // 2.5: halves away from zero
        {0, 10, 0.24f, 2, 0},            // 2.4
        {0, 20000, 1.0f, 16384, 0},      // beyond the largest
        {9000, 9100, 2.0f, 200, 16384},  // the position is clamped too
        {50, 40, 1.0f, 1, 50},           // a reversed region is one pixel wide
    };
    tracked(fbAddress, 640, 480);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ".." << c.right << " at " << c.scale);
        // The horizontal scale alone changes; the four rows stay four in each case, so a mix-up of
        // the two axes would show. One tile id serves all cases, so every size has to be worked
        // out afresh rather than kept from the case before.
        prepare({tileCopy(1, loadRegion(fbAddress, c.left, 0, c.right, 4))}, {c.scale, 1.0f});
        EXPECT_EQ(tile(1).width, c.width);
        EXPECT_EQ(tile(1).left, c.tileLeft);
        EXPECT_EQ(tile(1).height, 4u);
    }
}

TEST_F(FramebufferOperationsTest, CopiesGrowTheirFramebuffersTargetsOnceAndMarkThemForReloading) {
    tracked(fbAddress, 64, 32);
    Framebuffer& withDepth = tracked(0x200000, 32, 16);
    // This is what makes a copy of the framebuffer need its depth target as well: preparation then
    // grows both.
    withDepth.usedAsDepth = true;
    const std::vector<FramebufferOperation> operations{tileCopy(1, loadRegion(fbAddress, 0, 0, 8, 8)),
                                                       tileCopy(2, loadRegion(0x200000, 0, 0, 8, 8))};
    prepare(operations, {2.0f, 3.0f});

    RenderTarget& colour = colourTarget(fbAddress, 64);
    RenderTarget& depthColour = colourTarget(0x200000, 32);
    RenderTarget& depth = *targets_.get({0x200000, 32, 2, RenderTarget::usageDepth}, false);
    // Each axis takes its own scale: 64 x 32 at 2 and 3 gives 128 x 96, and the depth target's 32
    // x 16 gives 64 x 48.
    EXPECT_EQ(colour.width, 128u);
    EXPECT_EQ(colour.height, 96u);
    EXPECT_EQ(colour.resolutionScale.x, 2.0f);
    EXPECT_EQ(colour.resolutionScale.y, 3.0f);
    EXPECT_EQ(depth.width, 64u);
    EXPECT_EQ(depth.height, 48u);
    // Asking for a target that was not there yields an empty one, not null. The first framebuffer
    // was not used as depth, so preparation must have left its depth target without a size.
    EXPECT_TRUE(targets_.get({fbAddress, 64, 2, RenderTarget::usageDepth}, false)->isEmpty());
    EXPECT_EQ(resized_, (Ulvo::ResizedTargets{&colour, &depthColour, &depth}));
    EXPECT_TRUE(tile(1).colorReloaded);
    EXPECT_FALSE(tile(1).depthReloaded);
    EXPECT_TRUE(tile(2).colorReloaded);
    EXPECT_TRUE(tile(2).depthReloaded);

    // Prepared again at the same scale nothing grows, so nothing is to be reloaded.
    resized_.clear();
    prepare(operations, {2.0f, 3.0f});
    EXPECT_TRUE(resized_.empty());
    EXPECT_FALSE(tile(1).colorReloaded);
    EXPECT_FALSE(tile(2).colorReloaded || tile(2).depthReloaded);
}

TEST_F(FramebufferOperationsTest, AReinterpretationScalesTheWidthByThePixelSizeStep) {
    struct Case {
        uint8_t sourceSiz, destinationSiz;
        uint32_t width;
        float sampleScale;
    };
    // One step of pixel size halves or doubles the width: it is 100 x 2^(source - destination),
    // and the sample scale is the inverse. From 3 to 0 gives 100 x 8 = 800 and 0.125; from 1 to 3
    // gives 100 / 4 = 25 and 4.
    const Case cases[] = {
        {2, 3, 50, 2.0f}, {2, 1, 200, 0.5f}, {2, 2, 100, 1.0f}, {3, 0, 800, 0.125f}, {1, 3, 25, 4.0f},
    };
    tracked(fbAddress, 320, 240);
    // The source is 100 x 50 pixels at 4, 6 with dither pattern 1. It is prepared once, in a list
    // of its own, so the reinterpretations below take their size from the tile kept by the
    // manager.
    prepare({tileCopy(1, loadRegion(fbAddress, 4, 6, 104, 56, 1))});
    uint64_t destinationId = 10;  // a new destination each, so each gets a texture of its own size
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.sourceSiz} << " to " << int{c.destinationSiz});
        prepare({reinterpretation(1, c.sourceSiz, ++destinationId, c.destinationSiz)});
        const TileCopy& destination = tile(destinationId);
        EXPECT_EQ(destination.width, c.width);
        EXPECT_EQ(destination.height, 50u);
        EXPECT_EQ(destination.sampleScale, c.sampleScale);
        EXPECT_EQ(destination.allocatedWidth, (c.width + 31) / 32 * 32);
        EXPECT_EQ(destination.allocatedHeight, 64u);
        EXPECT_EQ(destination.ulScaleS, 1);
        EXPECT_EQ(destination.ulScaleT, 0);
        EXPECT_EQ(destination.texelShiftS, 3u);
        EXPECT_EQ(destination.texelShiftT, 4u);
        EXPECT_EQ(destination.texelMaskS, 0x1Fu);
        EXPECT_EQ(destination.texelMaskT, 0x3Fu);
        // Position and pattern for dithering come from the source tile, unscaled by the change of
        // pixel size: the left edge stays 4 though the width changes.
        EXPECT_EQ(destination.ditherOffsetLeft, 4u);
        EXPECT_EQ(destination.ditherOffsetTop, 6u);
        EXPECT_EQ(destination.ditherPattern, 1u);
        EXPECT_NE(destination.texture, nullptr);
        EXPECT_EQ(destination.framebuffer, nullptr);  // written by compute only
    }
    const Strings textures = log_->callsStartingWith("device#1.createTexture");
    ASSERT_FALSE(textures.empty());
    // The same flags as the texture of a plain copy, although this tile has no framebuffer.
    EXPECT_NE(textures.back().find("flags=0xD"), std::string::npos) << textures.back();
}

TEST_F(FramebufferOperationsTest, APlainCopyIntoAFormerReinterpretationTakesNoneOfItsScales) {
    tracked(fbAddress, 320, 240);
    // Tile 2 starts as a reinterpretation and then becomes the target of a plain copy under the
    // same id. Values left over from its first use would distort how the copy is sampled, so the
    // copy has to write all of them back to neutral.
    prepare({tileCopy(1, loadRegion(fbAddress, 0, 0, 64, 32)), reinterpretation(1, 2, 2, 3)});
    EXPECT_EQ(tile(2).ulScaleT, 0);
    prepare({tileCopy(2, loadRegion(fbAddress, 0, 0, 64, 32))});
    EXPECT_EQ(tile(2).ulScaleS, 1);
    EXPECT_EQ(tile(2).ulScaleT, 1);
    EXPECT_EQ(tile(2).texelShiftS, 0u);
    EXPECT_EQ(tile(2).texelMaskT, UINT32_MAX);
}

TEST_F(FramebufferOperationsTest, CopiesAreDrawnBeforeEveryReinterpretationEachPhaseBehindOneBarrierCall) {
    tracked(fbAddress, 64, 32);
    // The reinterpretation stands between the two copies on purpose: the recorded order must come
    // from the kind of operation and not from the place in the list.
    const std::vector<FramebufferOperation> operations{
        tileCopy(1, loadRegion(fbAddress, 0, 0, 16, 8)),
        reinterpretation(1, 2, 2, 3),
        tileCopy(3, loadRegion(fbAddress, 8, 4, 40, 12)),
    };
    prepareAndRecord(operations);

    RenderTarget& colour = colourTarget(fbAddress, 64);
    const std::string copySet = objectName(colour.operationCopySet.get());
    // One write for two copies: the set belongs to the render target, not to the copy, and is
    // filled once with the target's texture.
    EXPECT_EQ(log_->callsStartingWith(copySet + ".setTexture"),
              Strings{copySet + ".setTexture(16, " + objectName(colour.getTargetTexture()) + ", 2, " +
                      objectName(colour.getTargetTextureView()) + ")"});
    // First all three new textures go to colour write, the compute destination included, because
    // each is discarded before its first use. Then a second call readies just the two copies,
    // together with the target they read, which is listed once although both read it.
    Strings expected{
        barriers(stageGraphics,
                 {barrier(tile(1).texture.get(), layoutColorWrite), barrier(tile(2).texture.get(), layoutColorWrite),
                  barrier(tile(3).texture.get(), layoutColorWrite)}),
        call("discardTexture(" + objectName(tile(1).texture.get()) + ")"),
        call("discardTexture(" + objectName(tile(2).texture.get()) + ")"),
        call("discardTexture(" + objectName(tile(3).texture.get()) + ")"),
        barriers(stageGraphics,
                 {barrier(tile(1).texture.get(), layoutColorWrite), barrier(tile(3).texture.get(), layoutColorWrite),
                  barrier(colour.getTargetTexture(), layoutShaderRead)}),
        call("setPipeline(" + pipeline(FramebufferPassKind::TextureCopy) + ")"),
        call("setGraphicsPipelineLayout(" + layout(FramebufferPassKind::TextureCopy) + ")"),
        call("setVertexBuffers(0, null, null)"),
    };
    // The first region is 16 x 8 at the corner; the second, 8..40 x 4..12, is 32 x 8 at 8, 4.
    const Strings first = copyDraw(tile(1), copySet, 0, 0, 16, 8);
    // The second copy reads the same target: its set stays bound.
    const Strings second = copyDraw(tile(3), "", 8, 4, 32, 8);
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    // The name of the compute set is taken from the log because recording picks the set. Its
    // position in the sequence is still checked, as the line goes into the expected tail.
    const Strings computeSets = log_->callsStartingWith("commandList#1.setComputeDescriptorSet");
    ASSERT_EQ(computeSets.size(), 1u);
    // The finished copies become readable before the dispatch that samples tile 1, and the
    // destination goes to the general layout for the compute write and to shader read after it.
    // The block is 13 words, 52 bytes: 16 x 8 from size 2 to 3 gives 8 x 8 and a sample scale of
    // 2, and the seed is counter 0 plus id 2.
    const Strings tail{
        barriers(stageGraphics | stageCompute,
                 {barrier(tile(1).texture.get(), layoutShaderRead), barrier(tile(3).texture.get(), layoutShaderRead)}),
        barriers(stageCompute, {barrier(tile(2).texture.get(), layoutGeneral)}),
        call("setPipeline(" + pipeline(FramebufferPassKind::Reinterpret) + ")"),
        call("setComputePipelineLayout(" + layout(FramebufferPassKind::Reinterpret) + ")"),
        computeSets[0],
        call("setComputePushConstants(0, [" + words({8, 8, bits(2.0f), 2, 0, 3, 2, 0, 0, 2, 0, 0, 0}) + "], 0, 52)"),
        call("dispatch(1, 1, 1)"),
        barriers(stageGraphics | stageCompute, {barrier(tile(2).texture.get(), layoutShaderRead)}),
    };
    expected.insert(expected.end(), tail.begin(), tail.end());
    // The comparison starts at the first tile barrier, which leaves out the reload of the colour
    // target recorded before it, and runs to the end of the log, so a stray call after the last
    // barrier fails the test.
    EXPECT_EQ(callsFrom(barriers(stageGraphics, {barrier(tile(1).texture.get(), layoutColorWrite),
                                                 barrier(tile(2).texture.get(), layoutColorWrite),
                                                 barrier(tile(3).texture.get(), layoutColorWrite)})),
              expected);
    // The walk reloaded the target the copies read once: it was new when the first was prepared.
    EXPECT_EQ(countOf("commandList#1.clearColor"), 1u);

    // Recorded again, the tile textures are no longer new: no discards.
    prepare(operations);
    log_->clear();
    record(operations);
    EXPECT_EQ(countOf("commandList#1.discardTexture"), 0u);
    EXPECT_EQ(countOf("commandList#1.drawInstanced(3, 1, 0, 0)"), 2u);
    EXPECT_EQ(countOf("commandList#1.dispatch"), 1u);
}

TEST_F(FramebufferOperationsTest, ACopySetIsBoundOnlyWhenItDiffersFromTheLastOneBound) {
    struct Case {
        const char* name;
        std::vector<uint32_t> sources;  // framebuffer of each copy, in list order
        size_t binds;
    };
    // The middle case separates "differs from the last one bound" from "not bound before":
    // returning to the first target needs a third bind, because the second one replaced its set.
    const Case cases[] = {
        {"one target twice", {fbAddress, fbAddress}, 1},
        {"two targets, then the first again", {fbAddress, 0x200000, fbAddress}, 3},
        {"two targets, each twice", {fbAddress, fbAddress, 0x200000, 0x200000}, 2},
    };
    tracked(fbAddress, 64, 32);
    tracked(0x200000, 64, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FramebufferOperation> operations;
        for (uint32_t address : c.sources) {
            // The id is the number of operations so far plus one, so every copy writes a tile of
            // its own.
            operations.push_back(tileCopy(operations.size() + 1, loadRegion(address, 0, 0, 8, 8)));
        }
        prepareAndRecord(operations);
        EXPECT_EQ(countOf("commandList#1.drawInstanced"), c.sources.size());
        EXPECT_EQ(countOf("commandList#1.setGraphicsDescriptorSet"), c.binds);
    }
}

TEST_F(FramebufferOperationsTest, ACopyReadsTheRegionAsFarAsItsTargetReaches) {
    tracked(fbAddress, 64, 32);
    // 48..80 of a 64-pixel target: 16 pixels are there; a region from 70 on has none.
    prepareAndRecord(
        {tileCopy(1, loadRegion(fbAddress, 48, 2, 80, 10)), tileCopy(2, loadRegion(fbAddress, 70, 0, 90, 8))});
    const std::string set = objectName(colourTarget(fbAddress, 64).operationCopySet.get());
    const Strings draws = callsFrom("commandList#1.setFramebuffer(" + objectName(tile(1).framebuffer.get()));
    // Of the 32 pixels asked for, 64 - 48 = 16 exist, and the draw is narrowed to them. A copy
    // draw that binds its set is six calls long, hence the six lines compared.
    EXPECT_EQ(Strings(draws.begin(), draws.begin() + 6), copyDraw(tile(1), set, 48, 2, 16, 8));
    EXPECT_EQ(countOf("commandList#1.drawInstanced"), 1u);
    // A discard gives up the contents on the promise that they will be written. Nothing is drawn
    // into tile 2, so its texture must not be discarded, new as it is.
    EXPECT_EQ(countOf("commandList#1.discardTexture(" + objectName(tile(2).texture.get())), 0u);
}

TEST_F(FramebufferOperationsTest, TheReinterpretationBlockCarriesTheDestinationAndASeedOfBothCounters) {
    struct Case {
        uint64_t destinationId;
        uint32_t seed;  // modification counter 3 + the low 32 bits of the id, wrapping
    };
    // The low 32 bits of 0x100000005 are 5, and 3 + 5 = 8. For 0xFFFFFFFF the sum is 0x100000002,
    // which wraps to 2.
    const Case cases[] = {{0x100000005ull, 8}, {0xFFFFFFFFull, 2}};
    tracked(fbAddress, 320, 240);
    // The counter starts at 0, so three calls bring it to 3. It must stay there through both
    // cases, or the second seed would be off.
    manager_.nextModificationTimestamp();
    manager_.nextModificationTimestamp();
    manager_.nextModificationTimestamp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destinationId);
        prepareAndRecord(
            {tileCopy(1, loadRegion(fbAddress, 4, 6, 20, 10, 2)), reinterpretation(1, 2, c.destinationId, 1)});
        // The source, 4..20 x 6..10, is 16 x 4; going from size 2 to 1 doubles the width to 32 and
        // gives a sample scale of 0.5. The 2 before the seed is the source's dither pattern, and 4
        // and 6 after it are its position.
        EXPECT_EQ(log_->callsStartingWith("commandList#1.setComputePushConstants"),
                  Strings{call("setComputePushConstants(0, [" +
                               words({32, 4, bits(0.5f), 2, 0, 1, 2, 0, 2, c.seed, 4, 6, 0}) + "], 0, 52)")});
        // Groups cover 8 x 8 pixels and are rounded up: 32 columns need 4 groups and 4 rows still
        // need one.
        EXPECT_EQ(log_->callsStartingWith("commandList#1.dispatch"), Strings{call("dispatch(4, 1, 1)")});
    }
}

TEST_F(FramebufferOperationsTest, PalettesComeFromTheTextureCacheAndTheDummyStandsInForNoneOrAnUnknownOne) {
    Ulvo::ShaderLibrary shaderLibrary(false, true);
    // The cache is given pointers to both workers and to the shader library, so they are declared
    // before it and outlive it.
    Ulvo::RenderWorker direct(device_.get(), "Texture Direct", vantle::RenderCommandListType::DIRECT);
    Ulvo::RenderWorker copy(device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY);
    Ulvo::TextureCache cache(&direct, &copy, 0, &shaderLibrary);
    auto known = std::make_unique<Ulvo::Texture>();
    vantle::RenderTextureDesc desc;
    desc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
    desc.width = 4096;
    desc.height = 1;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = vantle::RenderFormat::R8_UINT;
    known->tmemTexture = device_->createTexture(desc);
    // The name has to be read now: the texture is moved into the cache below, and this pointer is
    // null from then on.
    const std::string knownPalette = objectName(known->tmemTexture.get());
    {
        // The map is shared under this mutex. The block ends the lock before any recording, which
        // looks palettes up in the same cache.
        std::lock_guard lock(cache.textureMapMutex);
        cache.textureMap.add(0xAB, 1, std::move(known));
    }

    struct Case {
        const char* name;
        uint64_t hash;
        uint32_t format;
        bool dummy;
        uint32_t tlutFormat;
    };
    // The format word is 3 for format 2 and 0x8001 for 0x8000, so its lowest bit is set whenever a
    // real palette is bound. With the dummy it is 0, whatever format the operation named, as in
    // the first and last cases.
    const Case cases[] = {
        {"no palette", 0, 0x8000, true, 0},
        {"a known palette of format 2", 0xAB, 2, false, 3},
        {"a known RGBA16 palette", 0xAB, 0x8000, false, 0x8001},
        {"a palette the cache does not know", 0xCD, 2, true, 0},
    };
    tracked(fbAddress, 320, 240);
    int dummiesMade = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepareAndRecord(
            {tileCopy(1, loadRegion(fbAddress, 0, 0, 16, 8)), reinterpretation(1, 2, 2, 1, c.hash, c.format)}, &cache);
        ASSERT_NE(manager_.dummyPaletteTexture(), nullptr);
        const std::string dummy = objectName(manager_.dummyPaletteTexture());
        // A one-dimensional texture of width 4 can only be the dummy here: the known palette is
        // 4096 wide and tile textures are two-dimensional.
        const Strings made = log_->callsStartingWith("device#1.createTexture({dimension=1, width=4,");
        if (!made.empty()) {
            ++dummiesMade;
            EXPECT_EQ(made, Strings{"device#1.createTexture({dimension=1, width=4, height=1, depth=1, mipLevels=1, "
                                    "arraySize=1, sampleCount=1, format=" +
                                    std::to_string(static_cast<int>(vantle::RenderFormat::R8_UINT)) +
                                    ", arrangement=0, flags=0x0, committed=false}, " + dummy + ")"});
            // Moved to shader read at once, in the walk.
            EXPECT_EQ(countOf(barriers(stageCompute, {barrier(manager_.dummyPaletteTexture(), layoutShaderRead)})), 1u);
        }
        const Strings paletteWrites = log_->callsStartingWith("descriptorSet#");
        const std::string expected = (c.dummy ? dummy : knownPalette) + ", 2, null)";
        // Searches the writes to all descriptor sets, since the name of the set in use is not
        // known here, and requires exactly one palette write per recording.
        EXPECT_EQ(std::count_if(paletteWrites.begin(), paletteWrites.end(),
                                [&](const std::string& line) {
                                    return line.find(".setTexture(20, " + expected) != std::string::npos;
                                }),
                  1);
        EXPECT_EQ(log_->callsStartingWith("commandList#1.setComputePushConstants"),
                  Strings{call("setComputePushConstants(0, [" +
                               words({32, 8, bits(0.5f), 2, 0, 1, 2, c.tlutFormat, 0, 2, 0, 0, 0}) + "], 0, 52)")});
    }
    // Two cases need the dummy, but the manager keeps the first one for later recordings.
    EXPECT_EQ(dummiesMade, 1);
}

TEST_F(FramebufferOperationsTest, ReinterpretationSetsAreHandedOutInOrderAndReusedAfterAReset) {
    tracked(fbAddress, 320, 240);
    const std::vector<FramebufferOperation> operations{tileCopy(1, loadRegion(fbAddress, 0, 0, 16, 8)),
                                                       reinterpretation(1, 2, 2, 1), reinterpretation(1, 2, 3, 3)};
    const auto boundSets = [&] {
        return log_->callsStartingWith("commandList#1.setComputeDescriptorSet");
    };
    prepareAndRecord(operations);
    const Strings first = boundSets();
    // Two dispatches in one list need two sets: writing the first set again for the second
    // dispatch would change what the first one reads, as the list has not run yet.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0], first[1]);
    EXPECT_EQ(manager_.reinterpretSetCount(), 2u);

    // Without a reset the next ones are new sets.
    prepareAndRecord({operations[0], operations[1]});
    // Two sets were handed out by the first recording and count as taken, so this single
    // reinterpretation makes a third.
    EXPECT_EQ(manager_.reinterpretSetsMade(), 3u);
    EXPECT_EQ(countOf("device#1.createDescriptorSet"), 1u);

    // After one, the first sets again, in the same order, and none made.
    manager_.resetOperationCount();
    prepareAndRecord(operations);
    EXPECT_EQ(boundSets(), first);
    EXPECT_EQ(countOf("device#1.createDescriptorSet"), 0u);

    // performOperations starts from the first set by itself.
    log_->clear();
    const std::vector<FramebufferOperation> firstTwo{operations[0], operations[1]};
    manager_.performOperations(worker_, pool_, &copies_, library_, nullptr, firstTwo, targets_, 0, 7, {1.0f, 1.0f},
                               &resized_);
    // Two sets have been handed out since the reset above, so without one of its own the call
    // would bind the third set. That set exists already, which means the count of sets made could
    // not reveal the difference; the name does.
    EXPECT_EQ(boundSets(), Strings{first[0]});
    EXPECT_EQ(manager_.reinterpretSetsMade(), 3u);
}

TEST_F(FramebufferOperationsTest, WriteChangesDrawOnlyIntoTheLastWrittenTargetOfAKnownFramebuffer) {
    struct Case {
        const char* name;
        bool trackedFramebuffer;
        int32_t lastWrite;
        bool targetSized;
        FramebufferPassKind drawn;  // TextureCopy: nothing drawn
    };
    const Case cases[] = {
        {"unknown framebuffer", false, Framebuffer::writeColor, true, FramebufferPassKind::TextureCopy},
        {"never written", true, Framebuffer::writeNone, true, FramebufferPassKind::TextureCopy},
        {"empty target", true, Framebuffer::writeColor, false, FramebufferPassKind::TextureCopy},
        {"colour written last", true, Framebuffer::writeColor, true, FramebufferPassKind::ChangesDrawColor},
        {"depth written last", true, Framebuffer::writeDepth, true, FramebufferPassKind::ChangesDrawDepth},
    };
    // One change texture serves all cases. Whether it is drawn must depend on the framebuffer and
    // its target, not on the pool entry, which is valid throughout.
    Ulvo::FramebufferChanges* changes = pool_.use(*device_, 0, 64, 32, false, library_);
    ASSERT_NE(changes, nullptr);
    uint32_t address = fbAddress;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        address += 0x100000;  // a fresh framebuffer and targets each
        if (c.trackedFramebuffer) {
            tracked(address, 64, 32).lastWriteKind = c.lastWrite;
        }
        // The kind of the last write doubles as the usage in the target's key, so the write and
        // usage constants for colour have to be equal, and likewise those for depth. Otherwise the
        // target sized here is not the one drawn into.
        RenderTarget* target = targets_.get({address, 64, 2, static_cast<uint32_t>(c.lastWrite)}, false);
        if (c.targetSized) {
            // The cases with an unknown or never written framebuffer have a sized target too, so
            // that an empty target cannot be the reason why nothing is drawn.
            target->resize(worker_, 64, 32);
        }
        // Resizing the target may itself record calls, so the log is cleared after it.
        log_->clear();
        // The screen-update path: WriteChanges alone, without RAM copies, cache or resized set.
        const std::vector<FramebufferOperation> operations{writeChanges(address, changes->id)};
        manager_.performOperations(worker_, pool_, nullptr, library_, nullptr, operations, targets_, 0, 7, {1.0f, 1.0f},
                                   nullptr);
        if (c.drawn == FramebufferPassKind::TextureCopy) {
            // The prefix matches any command, so not even a barrier may be recorded for a change
            // that is not drawn.
            EXPECT_EQ(countOf("commandList#1."), 0u);
        } else {
            EXPECT_EQ(log_->callsStartingWith("commandList#1.setPipeline"),
                      Strings{call("setPipeline(" + pipeline(c.drawn) + ")")});
            EXPECT_EQ(countOf("commandList#1.setFramebuffer(" + objectName(target->textureFramebuffer.get()) + ")"),
                      1u);
        }
    }
}

TEST_F(FramebufferOperationsTest, ACopyOfAFramebufferNoLongerTrackedIsSkippedAndItsTileKeepsItsTexture) {
    tracked(fbAddress, 64, 32);
    const std::vector<FramebufferOperation> operations{tileCopy(1, loadRegion(fbAddress, 0, 0, 16, 8))};
    prepareAndRecord(operations);
    const vantle::RenderTexture* texture = tile(1).texture.get();
    ASSERT_NE(texture, nullptr);

    // The operation outlives its framebuffer: the list still names an address that the manager has
    // dropped.
    manager_.discardHashes(std::vector<uint32_t>{fbAddress});
    log_->clear();
    prepare(operations);
    record(operations);
    EXPECT_TRUE(tile(1).skip);
    EXPECT_EQ(tile(1).texture.get(), texture);
    // Covers the device as well as the command list: nothing created, nothing destroyed, nothing
    // recorded.
    EXPECT_TRUE(log_->calls().empty());
}

TEST_F(FramebufferOperationsTest, AReinterpretationPreparedBeforeTheCopyThatGivesItsSourceATextureIsSkipped) {
    tracked(fbAddress, 64, 32);
    // Ids as the display-list state hands them out: no texture yet.
    const uint64_t source = manager_.nextCopyTargetId(16, 8);
    const uint64_t destination = manager_.nextCopyTargetId(16, 8);
    // Recording would draw the copy first whatever the order, but the decision falls in
    // preparation, which goes through the list in order: at the reinterpretation the source has no
    // texture to take. The copy itself is still drawn.
    prepareAndRecord(
        {reinterpretation(source, 2, destination, 2), tileCopy(source, loadRegion(fbAddress, 0, 0, 16, 8))});
    EXPECT_EQ(countOf("commandList#1.drawInstanced"), 1u);
    EXPECT_EQ(countOf("commandList#1.dispatch"), 0u);
    // A skipped reinterpretation must not use up a set either.
    EXPECT_EQ(manager_.reinterpretSetCount(), 0u);

    // Also when the destination already has a texture from an earlier workload.
    prepareAndRecord(
        {tileCopy(source, loadRegion(fbAddress, 0, 0, 16, 8)), reinterpretation(source, 2, destination, 2)});
    ASSERT_EQ(countOf("commandList#1.dispatch"), 1u);
    // Tracking was not reset, so the tiles handed out above still count as taken and this is a new
    // one without a texture.
    const uint64_t newSource = manager_.nextCopyTargetId(16, 8);
    prepareAndRecord(
        {reinterpretation(newSource, 2, destination, 2), tileCopy(newSource, loadRegion(fbAddress, 0, 0, 16, 8))});
    // The destination's texture from the dispatch above is no substitute for a source: the skip
    // depends on the source alone here.
    EXPECT_EQ(countOf("commandList#1.drawInstanced"), 1u);
    EXPECT_EQ(countOf("commandList#1.dispatch"), 0u);
}

TEST_F(FramebufferOperationsTest, ACopyOfADepthWrittenFramebufferReloadsBothTargetsThenConvertsTheModifiedArea) {
    Framebuffer& framebuffer = tracked(fbAddress, 32, 16);
    framebuffer.usedAsDepth = true;
    framebuffer.lastWriteKind = Framebuffer::writeDepth;
    framebuffer.fmt = 0;
    // The rectangle is in quarter pixels: 8 / 4 = 2, 12 / 4 = 3, 40 / 4 = 10 and 26 / 4 = 6.5.
    framebuffer.modifiedArea = Ulvo::FixedRect(8, 12, 40, 26);  // pixels 2..10 x 3..6.5
    // The full image at two bytes a pixel, 1024 bytes, so that both targets can be reloaded from
    // it.
    const std::vector<uint8_t> image(32 * 16 * 2, 0x5A);
    copies_.add(0, fbAddress, image.data(), static_cast<uint32_t>(image.size()));
    prepareAndRecord({tileCopy(1, loadRegion(fbAddress, 0, 0, 16, 8))});

    const auto name = [&](FramebufferPassKind kind) {
        return call("setPipeline(" + pipeline(kind) + ")");
    };
    // The order is a chain of dependencies: colour is reloaded, then depth, then the depth is
    // converted into the colour target, and last the tile copies from that colour. Converting
    // before either reload would read old depth or have its result overwritten.
    EXPECT_EQ(log_->callsStartingWith("commandList#1.setPipeline"),
              (Strings{name(FramebufferPassKind::ChangesFull), name(FramebufferPassKind::ChangesDrawColor),
                       name(FramebufferPassKind::ChangesFull), name(FramebufferPassKind::ChangesDrawDepth),
                       name(FramebufferPassKind::CopyDepthToColor), name(FramebufferPassKind::TextureCopy)}));
    EXPECT_EQ(countOf("commandList#1.clearColor"), 1u);
    EXPECT_EQ(countOf("commandList#1.clearDepth"), 1u);
    // The conversion covers the modified area, its far edges rounded up.
    const Strings viewports = log_->callsStartingWith("commandList#1.setViewports");
    // One viewport for each graphics pass: the two reload draws, the conversion and the tile copy.
    // That puts the conversion at index 2. Its bottom edge of 6.5 becomes 7, which gives a height
    // of 7 - 3 = 4.
    ASSERT_EQ(viewports.size(), 4u);
    EXPECT_EQ(viewports[2], call("setViewports([{x=2, y=3, width=8, height=4, minDepth=0, maxDepth=1}])"));
    // Colour holds the converted depth now, so the record must say that no conversion is
    // outstanding.
    EXPECT_EQ(framebuffer.lastWriteKind, Framebuffer::writeNone);
    EXPECT_TRUE(framebuffer.modifiedArea.isNull());
    // The reloads take their change textures from the manager's own pool.
    EXPECT_EQ(manager_.changePool().size(), 2u);
    EXPECT_EQ(pool_.size(), 0u);
}

}  // namespace
}  // namespace framebuffer_operations_test
}  // namespace framebuffer_tests
