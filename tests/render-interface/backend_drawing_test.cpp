// Clears, copies and resolves through the render interface on both backends over the
// machine's Vulkan driver, read back pixel by pixel with each backend's native copy.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pixel_checks.h"
#include "support/gpu_work.h"

namespace render_interface_tests {
namespace backend_drawing_test {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderColor;
using vantle::RenderFormat;
using vantle::RenderTextureFlag;
using vantle::RenderTextureLayout;

// Checks that clears, copies and resolves put the right colour in each pixel. Each test creates
// small textures, records its commands through run and compares what readPixels returns with
// values worked out by hand. The fixture's helpers wrap a colour texture in a framebuffer and
// record a clear, including the layout change it needs. A texture has to be moved by a barrier
// into the layout of its next use before the command that uses it, and the tests record these
// barriers themselves.
class BackendDrawing : public test_support::BackendGpuTest {
protected:
    std::unique_ptr<vantle::RenderFramebuffer> framebufferOf(const vantle::RenderTexture& colour) {
        const vantle::RenderTexture* attachments[] = {&colour};
        vantle::RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        return renderDevice().createFramebuffer(desc);
    }

    // Clears the whole target to `background`, then each of `rects` to `foreground`.
    void clear(vantle::RenderTexture& target, const vantle::RenderFramebuffer& framebuffer, RenderColor background,
               RenderColor foreground, const std::vector<vantle::RenderRect>& rects) {
        run([&](vantle::RenderCommandList& list) {
            vantle::RenderTextureBarrier toWrite{&target, RenderTextureLayout::COLOR_WRITE};
            list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
            list.setFramebuffer(&framebuffer);
            list.clearColor(0, background, nullptr, 0);
            if (!rects.empty()) {
                list.clearColor(0, foreground, rects.data(), static_cast<uint32_t>(rects.size()));
            }
        });
    }
};

// Both clears go to the same target, so the second also shows that it can return to the writable
// layout after being read back.
TEST_P(BackendDrawing, AClearWithoutRectanglesFillsTheTargetAndWithOneOnlyItsArea) {
    auto target = renderDevice().createTexture(rgbaTexture(64, 64, RenderTextureFlag::RENDER_TARGET));
    auto framebuffer = framebufferOf(*target);
    EXPECT_EQ(framebuffer->getWidth(), 64u);
    EXPECT_EQ(framebuffer->getHeight(), 64u);

    // The empty rectangle list means the foreground is never used, so its value does not matter.
    clear(*target, *framebuffer, {1, 0, 0, 1}, {}, {});
    std::vector<uint32_t> filled = readPixels(*target);
    EXPECT_EQ(mismatches(filled, 64,
                         [](uint32_t, uint32_t) {
                             return red;
                         }),
              0);

    // The new background differs from the red of the first clear, so a pixel the second one missed
    // would be noticed. The rectangle is given by its edges, not by a size: 8, 8, 16, 16 covers 8
    // x 8 pixels.
    clear(*target, *framebuffer, {0, 0, 1, 1}, {0, 1, 0, 1}, {{8, 8, 16, 16}});
    std::vector<uint32_t> boxed = readPixels(*target);
    auto inside = [](uint32_t x, uint32_t y) {
        // The right and bottom edges are exclusive: column 15 is green and column 16 blue again.
        return x >= 8 && x < 16 && y >= 8 && y < 16;
    };
    EXPECT_EQ(mismatches(boxed, 64,
                         [&](uint32_t x, uint32_t y) {
                             return inside(x, y) ? green : blue;
                         }),
              0);
}

TEST_P(BackendDrawing, UploadedPixelsSurviveWholeAndBoxedTextureCopies) {
    std::vector<uint32_t> pattern(16);
    for (uint32_t i = 0; i < 16; i++) {
        // The multiplication repeats i in the three low bytes under a full top byte, so pixel 5 is
        // 0xFF050505. No two pixels are equal, which makes a shifted or swapped copy visible.
        pattern[i] = 0xFF000000u | (i * 0x10101u);
    }
    auto upload = uploadBuffer(pattern.data(), pattern.size() * 4);
    auto first = renderDevice().createTexture(rgbaTexture(4, 4));
    auto second = renderDevice().createTexture(rgbaTexture(4, 4));
    auto corner = renderDevice().createTexture(rgbaTexture(2, 2));
    run([&](vantle::RenderCommandList& list) {
        recordUpload(list, *first, *upload, 4, 4);
        // The uploaded texture turns from destination to source, and both later destinations are
        // prepared in the same barrier call.
        vantle::RenderTextureBarrier phase[] = {{first.get(), RenderTextureLayout::COPY_SOURCE},
                                                {second.get(), RenderTextureLayout::COPY_DEST},
                                                {corner.get(), RenderTextureLayout::COPY_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, phase, 3);
        list.copyTexture(second.get(), first.get());
        // The second texture was just written and is read next; without this barrier the boxed
        // copy would read it in the wrong layout and without waiting for the first copy.
        vantle::RenderTextureBarrier toSource{second.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        vantle::RenderTextureCopyLocation to;
        to.texture = corner.get();
        to.type = vantle::RenderTextureCopyType::SUBRESOURCE;
        vantle::RenderTextureCopyLocation from;
        from.texture = second.get();
        from.type = vantle::RenderTextureCopyType::SUBRESOURCE;
        // The box lists left, top, front, then right, bottom, back, with the far edges exclusive.
        // It takes columns 1 and 2 of rows 1 and 2, and with four pixels to a row these are 1 * 4
        // + 1 = 5, then 6, 9 and 10, as expected below.
        vantle::RenderBox box{1, 1, 0, 3, 3, 1};
        list.copyTextureRegion(to, from, 0, 0, 0, &box);
    });
    EXPECT_EQ(readPixels(*second), pattern);
    EXPECT_EQ(readPixels(*corner), (std::vector<uint32_t>{pattern[5], pattern[6], pattern[9], pattern[10]}));
}

TEST_P(BackendDrawing, AMultisampledTargetResolvesIntoASingleSampledOne) {
    uint32_t sampleCounts = renderDevice().getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM);
    // Each bit of the mask stands for the sample count of its own value, so bit 4 means four
    // samples.
    if ((sampleCounts & 4u) == 0) {
        GTEST_SKIP() << "the driver has no 4-sample colour targets";
    }
    auto multisampled = renderDevice().createTexture(rgbaTexture(8, 8, RenderTextureFlag::RENDER_TARGET, 4));
    auto resolved = renderDevice().createTexture(rgbaTexture(8, 8));
    auto framebuffer = framebufferOf(*multisampled);
    run([&](vantle::RenderCommandList& list) {
        vantle::RenderTextureBarrier toWrite{multisampled.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
        list.setFramebuffer(framebuffer.get());
        list.clearColor(0, {1, 0, 0, 1}, nullptr, 0);
        // The resolve reads one texture and writes the other, so both change layout after the
        // clear and before it.
        vantle::RenderTextureBarrier phase[] = {{multisampled.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, phase, 2);
        list.resolveTexture(resolved.get(), multisampled.get());
    });
    std::vector<uint32_t> pixels = readPixels(*resolved);
    // All four samples of a pixel hold the same red, so averaging them gives exactly red and the
    // comparison needs no tolerance.
    EXPECT_EQ(mismatches(pixels, 8,
                         [](uint32_t, uint32_t) {
                             return red;
                         }),
              0);
}

// The parameter is the backend's steps object, so each drawing test is run and named separately
// for Vulkan and Direct3D 12.
INSTANTIATE_TEST_SUITE_P(Backends, BackendDrawing,
                         ::testing::Values(&test_support::vulkanGpuSteps(), &test_support::d3d12GpuSteps()),
                         test_support::backendTestName);

}  // namespace
}  // namespace backend_drawing_test
}  // namespace render_interface_tests
