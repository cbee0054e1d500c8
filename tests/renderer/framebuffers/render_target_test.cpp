// Render targets on the recording backend: the textures, names and framebuffers they make, how
// they grow, and the exact work each clear, copy, resolve and downsample records.
#include "ulvo/render_target.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "recording_transfer_fixture.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_ram_resources.h"

namespace framebuffer_tests {
namespace render_target_test {
namespace {

using Ulvo::FramebufferPassKind;
using Ulvo::RenderTarget;

// Pipelines of the recorded library are pipeline#n with layout pipelineLayout#n, n = the pass
// kind's position + 1; its render-target copy set writes gInput at 15, the texture copy set at
// 16, the box filter set at 17 and 18.

// A float as the recording backend prints a pushed word.
std::string word(float value) {
    // Pushed words are logged as unsigned 32-bit integers, so a float shows up as its bit pattern:
    // 320.0f is 0x43A00000 and prints as 1134559232.
    return std::to_string(std::bit_cast<uint32_t>(value));
}

// Only the count is set; the other multisampling fields keep their defaults.
vantle::RenderMultisampling samples(uint32_t count) {
    vantle::RenderMultisampling multisampling;
    multisampling.sampleCount = count;
    return multisampling;
}

// The closing brace is left out on purpose: callers append either a clear value and the brace, or
// the brace alone for textures made without a clear value.
std::string textureDesc(uint32_t width, uint32_t height, uint32_t sampleCount, int format, const char* flags,
                        bool committed) {
    return "{dimension=2, width=" + std::to_string(width) + ", height=" + std::to_string(height) +
           ", depth=1, mipLevels=1, arraySize=1, sampleCount=" + std::to_string(sampleCount) +
           ", format=" + std::to_string(format) + ", arrangement=0, flags=" + flags +
           ", committed=" + (committed ? "true" : "false");
}

// The view takes in every mip level and array slice, so only the texture, its format and the name
// given to the view vary between tests.
std::string view(const std::string& texture, int format, const std::string& name) {
    return texture + ".createTextureView({format=" + std::to_string(format) +
           ", dimension=2, mipLevels=0xFFFFFFFF, mipSlice=0, arraySize=0xFFFFFFFF, arrayIndex=0}, " + name + ")";
}

// Pass "null" as the depth for a colour-only framebuffer. The colour side is never empty, because
// depth targets bring a dummy colour texture along.
std::string framebuffer(const std::string& colour, const std::string& depth, bool readOnly, const std::string& name) {
    return "device#1.createFramebuffer({colorAttachments=[" + colour +
           "], colorAttachmentViews=null, depthAttachment=" + depth +
           ", depthAttachmentView=null, depthAttachmentReadOnly=" + (readOnly ? "true" : "false") + "}, " + name + ")";
}

// In these tests stage value 1 goes with draws and clears, 2 with the compute dispatch and 4 with
// hardware resolves.
std::string barriers(int stages, const std::string& textures) {
    return "commandList#1.barriers(" + std::to_string(stages) + ", null, [" + textures + "])";
}

// The layouts expected below are 1 for the output of the box filter, 2 for a texture read by a
// shader, 3 for a colour attachment, 4 for a depth attachment, and 8 and 9 for the source and
// destination of a hardware resolve.
std::string barrier(const std::string& texture, int layout) {
    return "{texture=" + texture + ", layout=" + std::to_string(layout) + "}";
}

// The numbers come in as text because some are fractional: the log prints 12.625, while
// std::to_string would give 12.625000.
std::string viewport(const std::string& x, const std::string& y, const std::string& width, const std::string& height) {
    return "commandList#1.setViewports([{x=" + x + ", y=" + y + ", width=" + width + ", height=" + height +
           ", minDepth=0, maxDepth=1}])";
}

// Right and bottom are edges, not sizes: a rectangle at 16 that is 100 wide ends at 116.
std::string scissor(int left, int top, int right, int bottom) {
    return "commandList#1.setScissors([{left=" + std::to_string(left) + ", top=" + std::to_string(top) +
           ", right=" + std::to_string(right) + ", bottom=" + std::to_string(bottom) + "}])";
}

// Shared base of the tests below. Its constructor passes device settings, high-precision colour
// and hardware resolve through to the recording fixture, so that derived fixtures can change one
// of them and keep every helper.
class RenderTargetTest : public RecordingTransferTest {
protected:
    explicit RenderTargetTest(test_support::RecordingBackendSettings settings = {}, bool hdr = false,
                              bool hardwareResolve = true)
        : RecordingTransferTest(std::move(settings), hdr, hardwareResolve) {}

    // A target of that usage and sample count, sized, with the log cleared.
    std::unique_ptr<RenderTarget> sizedTarget(uint32_t usage, uint32_t sampleCount, uint32_t width, uint32_t height,
                                              bool hdr = false) {
        // Each target gets the same address. That causes no clash, because these targets are made
        // directly and not looked up through a manager.
        auto target = std::make_unique<RenderTarget>(0x100000, usage, samples(sampleCount), hdr);
        target->resize(worker_, width, height);
        // Clearing the log does not restart the numbering of objects. After a 4-sample colour
        // target has taken texture#1 and texture#2, the next texture made is texture#3.
        log_->clear();
        return target;
    }

    // The full-screen draw of a pass as every graphics pass records it after its barriers.
    Strings draw(const std::string& framebufferName, const std::string& viewportCall, const std::string& scissorCall,
                 FramebufferPassKind kind, const std::string& set, const std::string& words, int bytes) const {
        // The expected lists are compared whole, so this order is part of the check. The draw has
        // three vertices and no vertex buffer, a single triangle, which leaves the viewport and
        // scissor to decide the area it covers.
        return {
            "commandList#1.setFramebuffer(" + framebufferName + ")",
            viewportCall,
            scissorCall,
            "commandList#1.setPipeline(" + pipeline(kind) + ")",
            "commandList#1.setGraphicsPipelineLayout(" + layout(kind) + ")",
            "commandList#1.setGraphicsDescriptorSet(" + set + ", 0)",
            "commandList#1.setGraphicsPushConstants(0, [" + words + "], 0, " + std::to_string(bytes) + ")",
            "commandList#1.setVertexBuffers(0, null, null)",
            "commandList#1.drawInstanced(3, 1, 0, 0)",
        };
    }

    // The first list is taken by value and returned extended, so calls can be nested to chain
    // several parts without changing the lists they came from.
    static Strings joined(Strings first, const Strings& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }
};

TEST_F(RenderTargetTest, AMultisampledColourTargetMakesItsTextureAndANamedResolvedCopy) {
    RenderTarget target(0x100000, RenderTarget::usageColor, samples(4), false);
    EXPECT_TRUE(target.isEmpty());
    EXPECT_TRUE(log_->calls().empty());  // construction creates nothing

    EXPECT_TRUE(target.resize(worker_, 320, 240));
    const std::string clear = ", clear={format=20, color=[0, 0, 0, 1]}";
    // Both textures have the same size, format, flags and clear value; only the sample count
    // differs, 4 against 1. The names carry the address in decimal, so 0x100000 reads 1048576.
    EXPECT_EQ(log_->calls(),
              (Strings{
                  "device#1.createTexture(" + textureDesc(320, 240, 4, 20, "0x1", true) + clear + "}, texture#1)",
                  view("texture#1", 20, "textureView#1"),
                  "texture#1.setName(\"Render Target Color #1048576\")",
                  "device#1.createTexture(" + textureDesc(320, 240, 1, 20, "0x1", true) + clear + "}, texture#2)",
                  view("texture#2", 20, "textureView#2"),
                  "texture#2.setName(\"Render Target Color Resolved #1048576\")",
              }));
    EXPECT_FALSE(target.isEmpty());
    EXPECT_EQ(target.format, vantle::RenderFormat::R8G8B8A8_UNORM);
    // Code that asks for the target texture gets the single-sample copy, so it has to resolve
    // first to see the latest drawing.
    EXPECT_EQ(target.getTargetTexture(), target.resolvedTexture.get());
    EXPECT_EQ(target.getTargetTextureView(), target.resolvedTextureView.get());
    EXPECT_EQ(target.sampleCount(), 4u);
}

TEST_F(RenderTargetTest, ASingleSampleTargetIsItsOwnTargetTexture) {
    RenderTarget target(0x100000, RenderTarget::usageColor, samples(1), true);
    target.resize(worker_, 64, 32);
    // With one sample there is nothing to resolve into, so only the main texture is made.
    EXPECT_EQ(log_->callsStartingWith("device#1.createTexture").size(), 1u);
    EXPECT_EQ(target.resolvedTexture, nullptr);
    EXPECT_EQ(target.getTargetTexture(), target.texture.get());
    EXPECT_EQ(target.getTargetTextureView(), target.textureView.get());
    // High-precision colour: 16 bits per channel.
    EXPECT_EQ(target.format, vantle::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(RenderTarget::colorBufferFormat(true), vantle::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(RenderTarget::colorBufferFormat(false), vantle::RenderFormat::R8G8B8A8_UNORM);
}

TEST_F(RenderTargetTest, ADepthTargetIsAD32TextureClearedToOne) {
    RenderTarget target(0x2000, RenderTarget::usageDepth, samples(4), false);
    target.resize(worker_, 320, 240);
    // Even with 4 samples a single texture is created. It has its own flag and format, is cleared
    // to the depth 1, and its name shows the address 0x2000 as 8192.
    EXPECT_EQ(log_->calls(), (Strings{
                                 "device#1.createTexture(" + textureDesc(320, 240, 4, 32, "0x2", true) +
                                     ", clear={format=32, depth=1, stencil=0}}, texture#1)",
                                 view("texture#1", 32, "textureView#1"),
                                 "texture#1.setName(\"Render Target Depth #8192\")",
                             }));
    EXPECT_EQ(target.format, RenderTarget::depthBufferFormat());
    EXPECT_EQ(target.resolvedTexture, nullptr);  // depth targets have no resolved copy
}

TEST_F(RenderTargetTest, ResizeGrowsEachSideAndNeverShrinks) {
    RenderTarget target(0x100000, RenderTarget::usageColor, samples(1), false);
    // A zero size reports that nothing was recreated and leaves the target empty, so callers may
    // pass a size that is not known yet.
    EXPECT_FALSE(target.resize(worker_, 0, 0));  // nothing to make
    EXPECT_TRUE(target.isEmpty());
    ASSERT_TRUE(target.resize(worker_, 320, 240));
    log_->clear();

    struct Case {
        uint32_t w, h;
        bool recreated;
        uint32_t width, height;
    };
    // The cases run in order on one target, each starting from the size the previous one left.
    // Each side becomes the larger of its present size and the request: 640 x 200 on 320 x 240
    // gives 640 x 240, and then 600 x 480 gives 640 x 480.
    const Case cases[] = {
        {320, 240, false, 320, 240}, {100, 100, false, 320, 240}, {640, 200, true, 640, 240},
        {640, 240, false, 640, 240}, {600, 480, true, 640, 480},
    };
    for (const Case& c : cases) {
        log_->clear();
        EXPECT_EQ(target.resize(worker_, c.w, c.h), c.recreated) << c.w << " x " << c.h;
        EXPECT_EQ(target.width, c.width);
        EXPECT_EQ(target.height, c.height);
        // The target is single-sample, so one recreation means exactly one texture.
        const Strings made = log_->callsStartingWith("device#1.createTexture");
        if (c.recreated) {
            ASSERT_EQ(made.size(), 1u);
            EXPECT_NE(made[0].find("width=" + std::to_string(c.width) + ", height=" + std::to_string(c.height)),
                      std::string::npos)
                << made[0];
        } else {
            // A request that already fits must not touch the device at all, or the contents of the
            // target would be lost.
            EXPECT_TRUE(log_->calls().empty());
        }
    }
}

TEST_F(RenderTargetTest, GrowthReleasesEveryObjectInOrderAndEmptiesEverySet) {
    // The steps from here fill every object a target can own, so that the resize further down has
    // each of them to release.
    auto target = sizedTarget(RenderTarget::usageColor, 4, 64, 64);  // texture#1, resolved texture#2
    target->clearColor(worker_);                                     // framebuffer#1
    target->markDirty();
    // The resolve needs a library without hardware resolves: only the resolve by drawing makes a
    // descriptor set and a framebuffer, and the hardware path would leave both null.
    RecordedPassLibrary shaderResolve(*device_, false, false);
    target->resolveTarget(worker_, shaderResolve);  // resolve set and resolve framebuffer
    target->downsampleMultiplier = 2;
    target->downsampleTarget(worker_, library_);  // downsampled texture, box filter set
    // These two sets are put in place directly, since none of the calls here would make them; the
    // test needs only that the target owns them.
    target->operationCopySet = library_.createSet(*device_, Ulvo::FramebufferSetKind::TextureCopy);
    target->readbackSet = library_.createSet(*device_, Ulvo::FramebufferSetKind::WriteTexture);
    // A depth target is the partner because copies between two targets of the same kind do
    // nothing. The set made by a copy belongs to its source, so it takes the copy in the other
    // direction to give the colour target one.
    RenderTarget depth(0x200000, RenderTarget::usageDepth, samples(4), false);
    depth.resize(worker_, 64, 64);
    target->copyFromTarget(worker_, depth, 0, 0, 8, 8, library_);  // the depth target's copy source set
    depth.copyFromTarget(worker_, *target, 0, 0, 8, 8, library_);  // this one's copy source set
    ASSERT_NE(target->copySourceSet, nullptr);
    // The names must be read now: the resize destroys these objects and leaves the pointers null.
    const std::string copySource = test_support::objectName(target->copySourceSet.get());
    const std::string operation = test_support::objectName(target->operationCopySet.get());
    const std::string resolveSet = test_support::objectName(target->resolveCopySet.get());
    const std::string boxFilter = test_support::objectName(target->boxFilterSet.get());
    const std::string readback = test_support::objectName(target->readbackSet.get());
    const std::string downsampled = test_support::objectName(target->downsampledTexture.get());
    const std::string resolveFramebuffer = test_support::objectName(target->resolveFramebuffer.get());
    log_->clear();

    // Growing one side is enough to replace everything, even though the height stays at 64.
    ASSERT_TRUE(target->resize(worker_, 128, 64));
    const Strings calls = log_->calls();
    ASSERT_GE(calls.size(), 12u);
    // The first twelve calls are all releases, so nothing new is created until the old objects are
    // gone. Views go first, then textures, framebuffers and descriptor sets.
    const Strings destroyed(calls.begin(), calls.begin() + 10);
    EXPECT_EQ(destroyed, (Strings{
                             "textureView#1.destroy()",
                             "textureView#2.destroy()",
                             "texture#1.destroy()",
                             "texture#2.destroy()",
                             downsampled + ".destroy()",
                             "framebuffer#1.destroy()",
                             resolveFramebuffer + ".destroy()",
                             copySource + ".destroy()",
                             operation + ".destroy()",
                             resolveSet + ".destroy()",
                         }));
    EXPECT_EQ(calls[10], boxFilter + ".destroy()");
    EXPECT_EQ(calls[11], readback + ".destroy()");
    // The remembered multiplier is reset together with the downsampled texture it described.
    EXPECT_EQ(target->downsampledFor, 0u);
    // A set left behind would still refer to the destroyed textures, so each must be null until
    // its next use makes it again.
    for (const auto* set : {&target->copySourceSet, &target->operationCopySet, &target->resolveCopySet,
                            &target->boxFilterSet, &target->readbackSet}) {
        EXPECT_EQ(*set, nullptr);
    }
    EXPECT_EQ(target->textureFramebuffer, nullptr);
    EXPECT_EQ(target->resolveFramebuffer, nullptr);
}

TEST_F(RenderTargetTest, ClearColourRecordsOneClearThroughItsFramebufferMadeOnce) {
    auto target = sizedTarget(RenderTarget::usageColor, 1, 320, 240);
    // The framebuffer is created by the first clear and kept. The barrier, the binding and the
    // clear are recorded by both calls.
    target->clearColor(worker_);
    target->clearColor(worker_);
    const Strings clear = {
        barriers(1, barrier("texture#1", 3)),
        "commandList#1.setFramebuffer(framebuffer#1)",
        "commandList#1.clearColor(0, {r=0, g=0, b=0, a=1}, null)",
    };
    EXPECT_EQ(log_->calls(), joined(joined({framebuffer("texture#1", "null", false, "framebuffer#1")}, clear), clear));
    EXPECT_TRUE(target->dirty);
}

TEST_F(RenderTargetTest, ClearDepthPairsTheDepthTextureWithADummyColourTexture) {
    auto target = sizedTarget(RenderTarget::usageDepth, 4, 320, 240);
    target->clearDepth(worker_);
    // The dummy copies the size and the 4 samples of the depth texture, because the attachments of
    // one framebuffer must agree in sample count. It is made on first use, not by the resize, and
    // has neither a view nor a clear value. The depth is cleared to 1, the value its texture was
    // created with.
    EXPECT_EQ(log_->calls(),
              (Strings{
                  "device#1.createTexture(" + textureDesc(320, 240, 4, 20, "0x1", true) + "}, texture#2)",
                  "texture#2.setName(\"Render Target Dummy\")",
                  framebuffer("texture#2", "texture#1", false, "framebuffer#1"),
                  barriers(1, barrier("texture#1", 4) + ", " + barrier("texture#2", 3)),
                  "commandList#1.setFramebuffer(framebuffer#1)",
                  "commandList#1.clearDepth(true, false, 1, 0, null)",
              }));
    EXPECT_TRUE(target->dirty);
}

// Adds a pool of change images and keeps the names of the objects behind the entry in use, so that
// expected calls can be built from them.
class RenderTargetChangesTest : public RenderTargetTest {
protected:
    // A change entry of the pool: value texture, flag texture, draw set and output set.
    Ulvo::FramebufferChanges& changes(uint32_t type) {
        // The tests pass type 0 for colour targets and 1 for depth targets. The entry is made at
        // 320 x 240, the unscaled image size.
        Ulvo::FramebufferChanges* entry = pool_.use(*device_, type, 320, 240, false, library_);
        // Reading the names from the objects keeps the tests free of the order in which the pool
        // creates them.
        names_ = {test_support::objectName(entry->changeTexture.get()),
                  test_support::objectName(entry->booleanTexture.get()),
                  test_support::objectName(entry->drawSet.get())};
        // Making the entry logs calls of its own, which must not appear in the lists the tests
        // compare.
        log_->clear();
        return *entry;
    }

    // The entries are reached through references into this pool, so it has to live as long as the
    // test uses them.
    Ulvo::FramebufferChangePool pool_;
    struct {
        std::string values, flags, drawSet;
    } names_;
};

TEST_F(RenderTargetChangesTest, AColourChangeImageIsDrawnAtTheSmallerScaleCentredAlongTheLarger) {
    auto target = sizedTarget(RenderTarget::usageColor, 1, 960, 480);
    // The image is drawn at 2, the smaller scale, which makes 320 x 240 into 640 x 480. At 3 the
    // full width would be 960, so the remaining 320 pixels are split into margins of 160 and the
    // area runs from 160 to 800.
    target->resolutionScale = {3.0f, 2.0f};
    Ulvo::FramebufferChanges& entry = changes(0);
    target->copyFromChanges(worker_, entry, 320, 240, 0, library_);
    // All three textures change layout in one barrier call ahead of the draw. The two pushed
    // words, 8 bytes, are the image size before scaling.
    EXPECT_EQ(log_->calls(), joined({framebuffer("texture#1", "null", false, "framebuffer#1"),
                                     barriers(1, barrier("texture#1", 3) + ", " + barrier(names_.values, 2) + ", " +
                                                     barrier(names_.flags, 2))},
                                    draw("framebuffer#1", viewport("160", "0", "640", "480"), scissor(160, 0, 800, 480),
                                         FramebufferPassKind::ChangesDrawColor, names_.drawSet, "320, 240", 8)));
    EXPECT_TRUE(target->dirty);
}

TEST_F(RenderTargetChangesTest, TheChangeAreaFollowsTheScalesAndTheFirstRow) {
    struct Case {
        Ulvo::float2 scale;
        uint32_t width, rows, firstRow;
        std::string x, y, w, h;
        int left, top, right, bottom;
    };
    // In the first case the rows 20 to 120 span 60 to 360 at the vertical scale 3. Drawn at 2 the
    // image is only 200 high, and centring it in those 300 pixels moves its top to 60 + 50 = 110.
    // In the last case 101 columns span 151.5 pixels but are drawn 126.25 wide, so x is 25.25 / 2
    // = 12.625. Its right edge, 138.875, rounds up to 139, and its bottom, 16.25, to 17.
    const Case cases[] = {
        // The vertical scale is the larger: centred vertically.
        {{2.0f, 3.0f}, 320, 100, 20, "0", "110", "640", "200", 0, 110, 640, 310},
        {{1.0f, 1.0f}, 320, 240, 0, "0", "0", "320", "240", 0, 0, 320, 240},
        // Fractional edges: the scissor takes every pixel the area touches.
        {{1.5f, 1.25f}, 101, 10, 3, "12.625", "3.75", "126.25", "12.5", 12, 3, 139, 17},
    };
    // The target is large enough to hold the area of each case, the largest reaching 640 across
    // and 310 down.
    auto target = sizedTarget(RenderTarget::usageColor, 1, 960, 960);
    Ulvo::FramebufferChanges& entry = changes(0);
    for (const Case& c : cases) {
        target->resolutionScale = c.scale;
        // The first case also creates the framebuffer, so only the viewport and scissor calls are
        // compared and not the whole log.
        log_->clear();
        target->copyFromChanges(worker_, entry, c.width, c.rows, c.firstRow, library_);
        const Strings calls = log_->callsStartingWith("commandList#1.setViewports");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], viewport(c.x, c.y, c.w, c.h));
        EXPECT_EQ(log_->callsStartingWith("commandList#1.setScissors"),
                  Strings{scissor(c.left, c.top, c.right, c.bottom)});
    }
}

TEST_F(RenderTargetChangesTest, ADepthChangeImageIsDrawnWithTheDepthPassAndTheDummyTexture) {
    auto target = sizedTarget(RenderTarget::usageDepth, 1, 320, 240);
    Ulvo::FramebufferChanges& entry = changes(1);
    // The 40 rows begin at row 200 and end at the bottom edge, 240. The pushed size is 320 x 40:
    // the rows being drawn, not the height of the entry.
    target->copyFromChanges(worker_, entry, 320, 40, 200, library_);
    const std::string dummy = "texture#4";  // after the target's and the change entry's textures
    // A depth draw needs the same colour partner as a depth clear. It is created before the
    // barriers, because it takes part in them as the last texture.
    EXPECT_EQ(
        log_->calls(),
        joined({"device#1.createTexture(" + textureDesc(320, 240, 1, 20, "0x1", true) + "}, " + dummy + ")",
                dummy + ".setName(\"Render Target Dummy\")", framebuffer(dummy, "texture#1", false, "framebuffer#1"),
                barriers(1, barrier("texture#1", 4) + ", " + barrier(names_.values, 2) + ", " +
                                barrier(names_.flags, 2) + ", " + barrier(dummy, 3))},
               draw("framebuffer#1", viewport("0", "200", "320", "40"), scissor(0, 200, 320, 240),
                    FramebufferPassKind::ChangesDrawDepth, names_.drawSet, "320, 40", 8)));
}

TEST_F(RenderTargetChangesTest, AnEmptyTargetRecordsNoChangeDraw) {
    // This target is never resized, so it has no texture to draw into.
    RenderTarget target(0x100000, RenderTarget::usageColor, samples(1), false);
    Ulvo::FramebufferChanges& entry = changes(0);
    target.copyFromChanges(worker_, entry, 320, 240, 0, library_);
    EXPECT_TRUE(log_->calls().empty());
    // It must not be marked as drawn, since later steps would otherwise try to resolve a texture
    // that does not exist.
    EXPECT_FALSE(target.dirty);
}

TEST_F(RenderTargetTest, DepthIsConvertedIntoColourThroughTheSourcesCopySetMadeOnce) {
    auto colour = sizedTarget(RenderTarget::usageColor, 1, 320, 240);  // texture#1
    auto depth = sizedTarget(RenderTarget::usageDepth, 1, 320, 240);   // texture#2
    // The second, identical copy shows what is kept: it records barriers and a draw but creates
    // nothing.
    colour->copyFromTarget(worker_, *depth, 16, 8, 100, 50, library_);
    colour->copyFromTarget(worker_, *depth, 16, 8, 100, 50, library_);
    // The rectangle is given as position and size, so the scissor ends at 16 + 100 = 116 and 8 +
    // 50 = 58. The single pushed word is 0 because the targets do not use high-precision colour.
    const Strings copy = joined({barriers(1, barrier("texture#1", 3) + ", " + barrier("texture#2", 2))},
                                draw("framebuffer#1", viewport("16", "8", "100", "50"), scissor(16, 8, 116, 58),
                                     FramebufferPassKind::CopyDepthToColor, "descriptorSet#1", "0", 4));
    // These calls appear only once, ahead of the first barriers: the framebuffer of the
    // destination, then the set, then the write of the source texture into it.
    const Strings made = {
        framebuffer("texture#1", "null", false, "framebuffer#1"),
        "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, immutableSampler=null}], "
        "lastRangeIsBoundless=false, boundlessRangeSize=0}, descriptorSet#1)",
        "descriptorSet#1.setTexture(15, texture#2, 2, textureView#2)",
    };
    EXPECT_EQ(log_->calls(), joined(joined(made, copy), copy));
    // The set is stored in the source and holds the source's texture, so it does not depend on
    // which target is being copied into.
    EXPECT_EQ(test_support::objectName(depth->copySourceSet.get()), "descriptorSet#1");
    EXPECT_TRUE(colour->dirty);
}

TEST_F(RenderTargetTest, ConversionsPickTheirPassByDirectionAndTheSourcesSampleCount) {
    struct Case {
        uint32_t destinationUsage;
        uint32_t sourceSamples;
        bool hdr;
        FramebufferPassKind kind;
        int layout;
    };
    // The usage of the destination picks the direction and the attachment layout, 3 for colour or
    // 4 for depth. The sample count of the source picks the plain or the MS pass. Only the last
    // case turns high-precision colour on, to see the pushed word change to 1.
    const Case cases[] = {
        {RenderTarget::usageColor, 1, false, FramebufferPassKind::CopyDepthToColor, 3},
        {RenderTarget::usageColor, 4, false, FramebufferPassKind::CopyDepthToColorMS, 3},
        {RenderTarget::usageDepth, 1, false, FramebufferPassKind::CopyColorToDepth, 4},
        {RenderTarget::usageDepth, 4, true, FramebufferPassKind::CopyColorToDepthMS, 4},
    };
    for (const Case& c : cases) {
        // The source has to be of the other kind, since a copy within one kind records nothing.
        const uint32_t sourceUsage =
            c.destinationUsage == RenderTarget::usageColor ? RenderTarget::usageDepth : RenderTarget::usageColor;
        // Both targets get the sample count of the case. New ones are made for each case, so the
        // object numbers keep rising and the names are looked up below.
        auto destination = sizedTarget(c.destinationUsage, c.sourceSamples, 64, 64, c.hdr);
        auto source = sizedTarget(sourceUsage, c.sourceSamples, 64, 64, c.hdr);
        destination->copyFromTarget(worker_, *source, 0, 0, 64, 64, library_);
        const std::string destinationTexture = test_support::objectName(destination->texture.get());
        const std::string sourceTexture = test_support::objectName(source->texture.get());
        std::string expected = barrier(destinationTexture, c.layout) + ", " + barrier(sourceTexture, 2);
        if (c.destinationUsage == RenderTarget::usageDepth) {
            // A depth destination also has its dummy colour texture attached, which joins the same
            // barrier call after the source.
            expected += ", " + barrier(test_support::objectName(destination->dummyTexture.get()), 3);
        }
        EXPECT_EQ(log_->callsStartingWith("commandList#1.barriers"), Strings{barriers(1, expected)});
        EXPECT_EQ(log_->callsStartingWith("commandList#1.setPipeline"),
                  Strings{"commandList#1.setPipeline(" + pipeline(c.kind) + ")"});
        EXPECT_EQ(
            log_->callsStartingWith("commandList#1.setGraphicsPushConstants"),
            Strings{std::string("commandList#1.setGraphicsPushConstants(0, [") + (c.hdr ? "1" : "0") + "], 0, 4)"});
    }
}

TEST_F(RenderTargetTest, ConversionsBetweenTargetsOfOneKindOrFromAnEmptyTargetRecordNothing) {
    auto colour = sizedTarget(RenderTarget::usageColor, 1, 64, 64);
    auto otherColour = sizedTarget(RenderTarget::usageColor, 1, 64, 64);
    auto depth = sizedTarget(RenderTarget::usageDepth, 1, 64, 64);
    auto otherDepth = sizedTarget(RenderTarget::usageDepth, 1, 64, 64);
    // The empty target is a depth target, so the copies with it are of different kinds and only
    // its missing texture can stop them. It is tried as the source and as the destination.
    RenderTarget empty(0x300000, RenderTarget::usageDepth, samples(1), false);
    colour->copyFromTarget(worker_, *otherColour, 0, 0, 8, 8, library_);
    depth->copyFromTarget(worker_, *otherDepth, 0, 0, 8, 8, library_);
    colour->copyFromTarget(worker_, empty, 0, 0, 8, 8, library_);
    empty.copyFromTarget(worker_, *colour, 0, 0, 8, 8, library_);
    EXPECT_TRUE(log_->calls().empty());
    EXPECT_FALSE(colour->dirty);
}

TEST_F(RenderTargetTest, AHardwareResolveRecordsOnceUntilTheTargetIsDrawnAgain) {
    auto target = sizedTarget(RenderTarget::usageColor, 4, 320, 240);
    // Sizing a target does not mark it as drawn, so there is nothing to resolve yet.
    target->resolveTarget(worker_, library_);  // not drawn yet
    EXPECT_TRUE(log_->calls().empty());

    target->markDirty();
    // The first call resolves and clears the mark, which is why the second records nothing.
    // Anything that draws into the target has to set the mark again or readers keep the old
    // resolved copy.
    target->resolveTarget(worker_, library_);
    target->resolveTarget(worker_, library_);
    // The resolve call names its destination first: texture#2 is the resolved copy and texture#1
    // the multisampled texture.
    EXPECT_EQ(log_->calls(), (Strings{
                                 barriers(4, barrier("texture#1", 8) + ", " + barrier("texture#2", 9)),
                                 "commandList#1.resolveTexture(texture#2, texture#1)",
                             }));
    EXPECT_FALSE(target->dirty);
}

TEST_F(RenderTargetTest, ASingleSampleTargetHasNothingToResolve) {
    auto target = sizedTarget(RenderTarget::usageColor, 1, 320, 240);
    target->markDirty();
    target->resolveTarget(worker_, library_);
    EXPECT_TRUE(log_->calls().empty());
    // The mark stays set, because only an actual resolve clears it. Readers of a single-sample
    // target use its texture directly and do not depend on it.
    EXPECT_TRUE(target->dirty);
}

class RenderTargetShaderResolveTest : public RenderTargetTest {
protected:
    // Keeps the default device and 8-bit colour, and turns hardware resolves off.
    RenderTargetShaderResolveTest() : RenderTargetTest({}, false, false) {}
};

TEST_F(RenderTargetShaderResolveTest, WithoutHardwareResolvesTheSamplesAreAveragedByADrawIntoTheResolvedCopy) {
    auto target = sizedTarget(RenderTarget::usageColor, 4, 320, 240);
    target->markDirty();
    target->resolveTarget(worker_, library_);
    // The barriers come before the set and the framebuffer are created, the reverse of a
    // conversion between targets. The multisampled texture is read by the shader while the
    // resolved copy is the attachment. The pushed rectangle is four floats, 16 bytes, and covers
    // the full 320 x 240.
    EXPECT_EQ(log_->calls(),
              joined({barriers(1, barrier("texture#1", 2) + ", " + barrier("texture#2", 3)),
                      "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, immutableSampler=null}], "
                      "lastRangeIsBoundless=false, boundlessRangeSize=0}, descriptorSet#1)",
                      "descriptorSet#1.setTexture(16, texture#1, 2, textureView#1)",
                      framebuffer("texture#2", "null", false, "framebuffer#1")},
                     draw("framebuffer#1", viewport("0", "0", "320", "240"), scissor(0, 0, 320, 240),
                          FramebufferPassKind::TextureCopyMS, "descriptorSet#1",
                          "0, 0, " + word(320.0f) + ", " + word(240.0f), 16)));
    EXPECT_FALSE(target->dirty);
}

TEST_F(RenderTargetTest, ATextureCopyDrawsTheSetsTextureOverItsRectangleWithoutBarriers) {
    auto target = sizedTarget(RenderTarget::usageColor, 1, 320, 240);
    auto set = library_.createSet(*device_, Ulvo::FramebufferSetKind::TextureCopy);  // descriptorSet#1
    log_->clear();
    // No barrier is recorded, so the caller has to bring both the target and the texture held by
    // the set into the right layouts beforehand.
    target->recordTextureCopy(worker_, *set, false, 10, 20, 30, 40, library_);
    // The same rectangle appears in three forms: as the viewport, as scissor edges of 10 + 30 = 40
    // and 20 + 40 = 60, and as pushed floats.
    EXPECT_EQ(log_->calls(),
              joined({framebuffer("texture#1", "null", false, "framebuffer#1")},
                     draw("framebuffer#1", viewport("10", "20", "30", "40"), scissor(10, 20, 40, 60),
                          FramebufferPassKind::TextureCopy, "descriptorSet#1",
                          word(10.0f) + ", " + word(20.0f) + ", " + word(30.0f) + ", " + word(40.0f), 16)));
}

class RenderTargetRegionResolveTest : public RenderTargetTest {
protected:
    // This is static because it runs while the constructor is still preparing the arguments of the
    // base class, before any object exists to call it on.
    static test_support::RecordingBackendSettings withResolveRegion(bool resolveRegion) {
        test_support::RecordingBackendSettings settings;
        settings.deviceCapabilities.resolveRegion = resolveRegion;
        return settings;
    }
    RenderTargetRegionResolveTest() : RenderTargetTest(withResolveRegion(true)) {}
};

TEST_F(RenderTargetRegionResolveTest, ATargetResolvedFromAnotherOverTheirCommonSizeTakesItsScales) {
    // The sizes cross on purpose: the source is narrower and the destination is lower, so the
    // common area, 640 x 400, matches neither of them.
    auto source = sizedTarget(RenderTarget::usageColor, 4, 640, 480);       // texture#1, #2
    auto destination = sizedTarget(RenderTarget::usageColor, 1, 800, 400);  // texture#3
    source->resolutionScale = {2.5f, 2.0f};
    source->downsampleMultiplier = 2;
    // None of these values is set on the destination, so finding them there afterwards shows that
    // the resolve carried them over.
    source->misalignX = 1;
    source->invMisalignX = 1;
    destination->resolveFromTarget(worker_, *source, library_);
    // The region is read straight from the multisampled texture#1. The source's own resolved copy,
    // texture#2, takes no part, so the source need not be resolved first.
    EXPECT_EQ(
        log_->calls(),
        (Strings{
            "device#1.getCapabilities()",
            barriers(4, barrier("texture#1", 8) + ", " + barrier("texture#3", 9)),
            "commandList#1.resolveTextureRegion(texture#3, 0, 0, texture#1, {left=0, top=0, right=640, bottom=400}, 2)",
        }));
    EXPECT_EQ(destination->resolutionScale, (Ulvo::float2{2.5f, 2.0f}));
    EXPECT_EQ(destination->downsampleMultiplier, 2u);
    EXPECT_EQ(destination->misalignX, 1u);
    EXPECT_EQ(destination->invMisalignX, 1);
}

TEST_F(RenderTargetTest, WithoutRegionResolvesATargetIsResolvedFromAnotherByADraw) {
    // The recording device reports no region resolves by default.
    auto source = sizedTarget(RenderTarget::usageColor, 4, 640, 480);       // texture#1, #2
    auto destination = sizedTarget(RenderTarget::usageColor, 1, 320, 480);  // texture#3
    // Hardware resolves are on in this fixture, but the two sizes differ, which calls for a region
    // resolve. Without that capability the multisampled copy pass draws the common area of 320 x
    // 480.
    destination->resolveFromTarget(worker_, *source, library_);
    EXPECT_EQ(
        log_->calls(),
        joined({"device#1.getCapabilities()", barriers(1, barrier("texture#1", 2) + ", " + barrier("texture#3", 3)),
                "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, immutableSampler=null}], "
                "lastRangeIsBoundless=false, boundlessRangeSize=0}, descriptorSet#1)",
                "descriptorSet#1.setTexture(16, texture#1, 2, textureView#1)",
                framebuffer("texture#3", "null", false, "framebuffer#1")},
               draw("framebuffer#1", viewport("0", "0", "320", "480"), scissor(0, 0, 320, 480),
                    FramebufferPassKind::TextureCopyMS, "descriptorSet#1",
                    "0, 0, " + word(320.0f) + ", " + word(480.0f), 16)));
    // The set is kept by the source, in the same member its own resolve by drawing uses, since
    // both read the same multisampled texture.
    EXPECT_EQ(test_support::objectName(source->resolveCopySet.get()), "descriptorSet#1");
}

TEST_F(RenderTargetTest, DownsamplingMakesATextureOfTheDividedSizeAndCoversItWithGroups) {
    struct Case {
        uint32_t multiplier;
        uint32_t width, height;
        uint32_t groupsX, groupsY;
    };
    // The size is divided, rounded down and kept at 1 or more: 640 / 3 gives 213 and 640 / 1000
    // gives 1. Each group covers 8 x 8 pixels and the count is rounded up so that the edge is not
    // missed: 213 / 8 gives 27, and 160 / 8 gives exactly 20.
    const Case cases[] = {{3, 213, 160, 27, 20}, {1000, 1, 1, 1, 1}, {1, 640, 480, 80, 60}};
    for (const Case& c : cases) {
        // A fresh target for each multiplier makes sure that the texture and the set are created,
        // and so logged, every time.
        auto target = sizedTarget(RenderTarget::usageColor, 1, 640, 480);
        target->downsampleMultiplier = c.multiplier;
        // A value other than zero shows where it ends up: it is the fifth pushed word, next to a
        // vertical counterpart of 0.
        target->invMisalignX = 2;
        target->downsampleTarget(worker_, library_);
        const std::string input = test_support::objectName(target->texture.get());
        const std::string output = test_support::objectName(target->downsampledTexture.get());
        const std::string set = test_support::objectName(target->boxFilterSet.get());
        const std::string m = std::to_string(c.multiplier);
        // The set is filled before the barriers, and the barriers come before the dispatch, which
        // reads the input in layout 2 and writes the output in layout 1. The output is
        // single-sample. The six pushed words, 24 bytes, begin with the input size and the
        // multiplier for each direction.
        EXPECT_EQ(
            log_->calls(),
            (Strings{
                "device#1.createTexture(" + textureDesc(c.width, c.height, 1, 20, "0xC", false) + "}, " + output + ")",
                output + ".setName(\"Render Target Downsampled\")",
                "device#1.createDescriptorSet({ranges=[{type=4, count=16, binding=0, immutableSampler=null}], "
                "lastRangeIsBoundless=false, boundlessRangeSize=0}, " +
                    set + ")",
                set + ".setTexture(17, " + input + ", 2, null)",
                set + ".setTexture(18, " + output + ", 1, null)",
                barriers(2, barrier(input, 2) + ", " + barrier(output, 1)),
                "commandList#1.setPipeline(" + pipeline(FramebufferPassKind::BoxFilter) + ")",
                "commandList#1.setComputePipelineLayout(" + layout(FramebufferPassKind::BoxFilter) + ")",
                "commandList#1.setComputePushConstants(0, [640, 480, " + m + ", " + m + ", 2, 0], 0, 24)",
                "commandList#1.setComputeDescriptorSet(" + set + ", 0)",
                "commandList#1.dispatch(" + std::to_string(c.groupsX) + ", " + std::to_string(c.groupsY) + ", 1)",
            }))
            << "multiplier " << c.multiplier;
        // The multiplier is remembered, so that a later call can tell whether the texture still
        // fits.
        EXPECT_EQ(target->downsampledFor, c.multiplier);
    }
}

TEST_F(RenderTargetTest, TheDownsampledTextureIsKeptForOneMultiplierAndRemadeForAnother) {
    auto target = sizedTarget(RenderTarget::usageColor, 4, 640, 480);  // texture#1, resolved texture#2
    target->downsampleMultiplier = 2;
    // Without this mark the target would count as already resolved, and the log would begin with
    // the filter.
    target->markDirty();
    target->downsampleTarget(worker_, library_);
    // The resolve comes first, and the filter reads the resolved copy.
    const Strings first = log_->calls();
    // The first call is the barrier of the resolve, which puts the resolve itself at index 1.
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[1], "commandList#1.resolveTexture(texture#2, texture#1)");
    EXPECT_EQ(log_->callsStartingWith("descriptorSet#1.setTexture(17"),
              Strings{"descriptorSet#1.setTexture(17, texture#2, 2, null)"});

    log_->clear();
    // The multiplier is unchanged and nothing was drawn, so the texture and the set are used again
    // and only the filter pass is recorded.
    target->downsampleTarget(worker_, library_);
    EXPECT_TRUE(log_->callsStartingWith("device#1.create").empty());
    EXPECT_EQ(log_->callsStartingWith("descriptorSet#1.setTexture").size(), 2u);   // rewritten every time
    EXPECT_TRUE(log_->callsStartingWith("commandList#1.resolveTexture").empty());  // not drawn since

    log_->clear();
    target->downsampleMultiplier = 4;
    target->downsampleTarget(worker_, library_);
    const Strings calls = log_->calls();
    ASSERT_GE(calls.size(), 2u);
    // The texture for the old multiplier is destroyed before its replacement is made, so the two
    // never exist side by side.
    EXPECT_EQ(calls[0], "texture#3.destroy()");
    // Dividing 640 x 480 by 4 gives 160 x 120.
    EXPECT_NE(calls[1].find(textureDesc(160, 120, 1, 20, "0xC", false)), std::string::npos) << calls[1];
    EXPECT_EQ(target->downsampledFor, 4u);
}

TEST_F(RenderTargetTest, AWriteBackToConsoleMemoryReadsTheResolvedCopyThroughTheTargetsOwnSet) {
    auto target = sizedTarget(RenderTarget::usageColor, 4, 320, 240);  // texture#1, resolved texture#2
    // The write back resolves only a target that is marked as drawn, and the check below expects
    // that resolve.
    target->markDirty();
    Ulvo::FramebufferRAMResources resources;
    // The readback works through the target it is given: it resolves it first and leaves the
    // descriptor set it makes in the target, not in the resources object.
    resources.recordReadback(worker_, *target, 320, 0, 240, 2, 0, 0, 0, library_);
    const Strings calls = log_->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "commandList#1.resolveTexture(texture#2, texture#1)");
    ASSERT_NE(target->readbackSet, nullptr);
    const std::string set = test_support::objectName(target->readbackSet.get());
    // A single write is expected, and it names texture#2, because the multisampled texture#1 is
    // not what the readback reads.
    EXPECT_EQ(log_->callsStartingWith(set + ".setTexture"), Strings{set + ".setTexture(14, texture#2, 2, null)"});

    // The set goes with the textures it holds.
    target->resize(worker_, 640, 480);
    EXPECT_EQ(target->readbackSet, nullptr);
}

}  // namespace
}  // namespace render_target_test
}  // namespace framebuffer_tests
