// Render targets on the software Vulkan driver: clears, hardware and shader resolves, change
// images drawn at scale, depth and colour conversions and downsampling, with the renderer's
// shader library, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "support/depth_word_codec.h"
#include "support/gpu_work.h"
#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/render_target.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/shader_library_passes.h"

namespace framebuffer_tests {
namespace render_target_gpu_test {
namespace {

using Ulvo::RenderTarget;
using vantle::RenderFormat;

constexpr uint32_t opaqueBlack = 0xFF000000u;  // RGBA8 (0, 0, 0, 1), red in the lowest byte

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

uint32_t channel(uint32_t pixel, int index) {
    return (pixel >> (8 * index)) & 0xFF;
}

// An image of console pixels as RGBA8 texels, with the per-pixel change flags.
struct ChangeImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> texels;  // colour texels, or depth floats' bits
    std::vector<uint8_t> flags;    // 1 where the pixel changed
};

// A colour pattern whose every channel differs between neighbours; flagged where (x + y) mod 3
// is not 0 unless allFlagged.
ChangeImage colourPattern(uint32_t width, uint32_t height, bool allFlagged) {
    ChangeImage image{width, height, {}, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            image.texels.push_back(rgba((30 * x + 5) & 0xFF, (40 * y + 7) & 0xFF, (x * y * 13) & 0xFF, 0xFF));
            image.flags.push_back(allFlagged || (x + y) % 3 != 0 ? 1 : 0);
        }
    }
    return image;
}

// The shader library's settings a test draws with.
struct PassSettings {
    bool hdr = false;
    bool hardwareResolve = true;
    uint32_t sampleCount = 1;  // 2, 4 or 8 build the multisampled passes
};

class RenderTargetGpuTest : public test_support::VulkanGpuTest {
protected:
    void SetUp() override {
        VulkanGpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        worker_ = std::make_unique<Ulvo::RenderWorker>(&renderDevice(), "Workload Graphics",
                                                       vantle::RenderCommandListType::DIRECT);
    }

    void TearDown() override {
        targets_.clear();
        pool_ = {};
        passes_.reset();
        shaders_.reset();
        worker_.reset();
        VulkanGpuTest::TearDown();
    }

    void useLibrary(const PassSettings& settings) {
        shaders_ = std::make_unique<Ulvo::ShaderLibrary>(settings.hdr, settings.hardwareResolve);
        shaders_->setupCommonShaders(renderInterface(), renderDevice());
        vantle::RenderMultisampling multisampling;
        multisampling.sampleCount = settings.sampleCount;
        shaders_->setupMultisamplingShaders(renderInterface(), renderDevice(), multisampling);
        passes_ = std::make_unique<Ulvo::ShaderLibraryPasses>(*shaders_);
    }

    // Records on the worker and runs it to completion.
    void record(const std::function<void()>& work) {
        Ulvo::RenderWorkerExecution execution(*worker_);
        work();
    }

    RenderTarget& sizedTarget(uint32_t usage, uint32_t samples, uint32_t width, uint32_t height, bool hdr = false) {
        vantle::RenderMultisampling multisampling;
        multisampling.sampleCount = samples;
        targets_.push_back(std::make_unique<RenderTarget>(0x100000, usage, multisampling, hdr));
        RenderTarget& target = *targets_.back();
        target.resize(*worker_, width, height);
        return target;
    }

    // A change entry (type 0 colour, 1 depth) holding the image and its flags.
    Ulvo::FramebufferChanges& changesOf(uint32_t type, const ChangeImage& image) {
        Ulvo::FramebufferChanges* entry = pool_.use(renderDevice(), type, image.width, image.height, false, *passes_);
        std::vector<uint32_t> texels(size_t{entry->width} * entry->height);
        std::vector<uint8_t> flags(texels.size());
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                texels[y * entry->width + x] = image.texels[y * image.width + x];
                flags[y * entry->width + x] = image.flags[y * image.width + x];
            }
        }
        auto texelBuffer = uploadBuffer(texels.data(), texels.size() * 4);
        auto flagBuffer = uploadBuffer(flags.data(), flags.size());
        run([&](vantle::RenderCommandList& list) {
            recordUpload(list, *entry->changeTexture, *texelBuffer, entry->width, entry->height,
                         type == 1 ? RenderFormat::R32_FLOAT : RenderFormat::R8G8B8A8_UNORM);
            recordUpload(list, *entry->booleanTexture, *flagBuffer, entry->width, entry->height, RenderFormat::R8_UINT);
        });
        return *entry;
    }

    // A colour target of `samples` samples holding the pattern at scale 1.
    RenderTarget& patternTarget(uint32_t samples, const ChangeImage& pattern) {
        RenderTarget& target = sizedTarget(RenderTarget::usageColor, samples, pattern.width, pattern.height);
        Ulvo::FramebufferChanges& changes = changesOf(0, pattern);
        record([&] {
            target.copyFromChanges(*worker_, changes, pattern.width, pattern.height, 0, *passes_);
        });
        return target;
    }

    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<Ulvo::ShaderLibrary> shaders_;
    std::unique_ptr<Ulvo::ShaderLibraryPasses> passes_;
    Ulvo::FramebufferChangePool pool_;
    std::vector<std::unique_ptr<RenderTarget>> targets_;
};

TEST_F(RenderTargetGpuTest, ClearsReadBackAsOpaqueBlackAndTheFarthestDepth) {
    useLibrary({});
    RenderTarget& colour = sizedTarget(RenderTarget::usageColor, 1, 8, 4);
    RenderTarget& hdr = sizedTarget(RenderTarget::usageColor, 1, 8, 4, true);
    RenderTarget& depth = sizedTarget(RenderTarget::usageDepth, 1, 8, 4);
    record([&] {
        colour.clearColor(*worker_);
        hdr.clearColor(*worker_);
        depth.clearDepth(*worker_);
    });
    EXPECT_EQ(readPixels(*colour.texture), std::vector<uint32_t>(32, opaqueBlack));
    EXPECT_EQ(readTexels<uint64_t>(*hdr.texture), std::vector<uint64_t>(32, 0xFFFF000000000000ull));
    EXPECT_EQ(readTexels<float>(*depth.texture), std::vector<float>(32, 1.0f));
}

TEST_F(RenderTargetGpuTest, AMultisampledClearResolvedByTheHardwareIsOpaqueBlack) {
    useLibrary({false, true, 4});
    RenderTarget& target = sizedTarget(RenderTarget::usageColor, 4, 8, 4);
    record([&] {
        target.clearColor(*worker_);
        target.resolveTarget(*worker_, *passes_);
    });
    EXPECT_FALSE(target.dirty);
    EXPECT_EQ(readPixels(*target.getTargetTexture()), std::vector<uint32_t>(32, opaqueBlack));
}

TEST_F(RenderTargetGpuTest, AChangeImageCoversItsScaledAreaWhereItsPixelsChanged) {
    useLibrary({});
    const ChangeImage pattern = colourPattern(8, 4, false);
    RenderTarget& target = sizedTarget(RenderTarget::usageColor, 1, 16, 8);
    target.resolutionScale = {2.0f, 2.0f};
    Ulvo::FramebufferChanges& changes = changesOf(0, pattern);
    record([&] {
        target.clearColor(*worker_);
        target.copyFromChanges(*worker_, changes, 8, 4, 0, *passes_);
    });
    const std::vector<uint32_t> pixels = readPixels(*target.texture);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            const uint32_t source = (y / 2) * 8 + x / 2;
            const uint32_t expected = pattern.flags[source] != 0 ? pattern.texels[source] : opaqueBlack;
            ASSERT_EQ(pixels[y * 16 + x], expected) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(RenderTargetGpuTest, AChangeImageOfLaterRowsLandsAtThoseRows) {
    useLibrary({});
    const ChangeImage rows = colourPattern(8, 2, true);
    RenderTarget& target = sizedTarget(RenderTarget::usageColor, 1, 8, 6);
    Ulvo::FramebufferChanges& changes = changesOf(0, rows);
    record([&] {
        target.clearColor(*worker_);
        target.copyFromChanges(*worker_, changes, 8, 2, 3, *passes_);  // rows 3 and 4
    });
    const std::vector<uint32_t> pixels = readPixels(*target.texture);
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t expected = y == 3 || y == 4 ? rows.texels[(y - 3) * 8 + x] : opaqueBlack;
            ASSERT_EQ(pixels[y * 8 + x], expected) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(RenderTargetGpuTest, ADepthChangeImageWritesItsDepthsWhereTheyChanged) {
    useLibrary({});
    ChangeImage depths{8, 4, {}, {}};
    for (uint32_t i = 0; i < 32; ++i) {
        depths.texels.push_back(std::bit_cast<uint32_t>(static_cast<float>(i) / 64.0f));
        depths.flags.push_back(i % 5 == 0 ? 0 : 1);
    }
    RenderTarget& target = sizedTarget(RenderTarget::usageDepth, 1, 8, 4);
    Ulvo::FramebufferChanges& changes = changesOf(1, depths);
    record([&] {
        target.clearDepth(*worker_);
        target.copyFromChanges(*worker_, changes, 8, 4, 0, *passes_);
    });
    const std::vector<float> stored = readTexels<float>(*target.texture);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(stored[i], depths.flags[i] != 0 ? static_cast<float>(i) / 64.0f : 1.0f) << "pixel " << i;
    }
}

// Depths drawn into a depth target, converted into colour as console depth words over part of a
// colour target and back into a second depth target: the words, and the depths they stand for.
TEST_F(RenderTargetGpuTest, DepthAndColourConvertThroughConsoleDepthWordsOverARectangle) {
    useLibrary({});
    ChangeImage depths{8, 4, {}, {}};
    for (uint32_t i = 0; i < 32; ++i) {
        depths.texels.push_back(std::bit_cast<uint32_t>(static_cast<float>(i * i) / 1024.0f));
        depths.flags.push_back(1);
    }
    RenderTarget& depth = sizedTarget(RenderTarget::usageDepth, 1, 8, 4);
    RenderTarget& colour = sizedTarget(RenderTarget::usageColor, 1, 8, 4);
    RenderTarget& back = sizedTarget(RenderTarget::usageDepth, 1, 8, 4);
    Ulvo::FramebufferChanges& changes = changesOf(1, depths);
    record([&] {
        depth.copyFromChanges(*worker_, changes, 8, 4, 0, *passes_);
        colour.clearColor(*worker_);
        colour.copyFromTarget(*worker_, depth, 2, 1, 5, 2, *passes_);
        back.clearDepth(*worker_);
        back.copyFromTarget(*worker_, colour, 0, 0, 8, 4, *passes_);
    });
    const std::vector<uint32_t> pixels = readPixels(*colour.texture);
    const std::vector<float> restored = readTexels<float>(*back.texture);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t i = y * 8 + x;
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 3;
            const uint16_t word = test_support::depthToWord(static_cast<float>(i * i) / 1024.0f);
            const test_support::Color expected = test_support::rgba5551ToColor(word);
            const uint32_t expectedPixel =
                inside ? rgba(test_support::expandFiveBits(word >> 11), test_support::expandFiveBits(word >> 6),
                              test_support::expandFiveBits(word >> 1), expected[3] != 0.0f ? 255 : 0)
                       : opaqueBlack;
            EXPECT_EQ(pixels[i], expectedPixel) << "pixel " << x << ", " << y;
            // Opaque black reads back as the word 0x0001: depth 0.
            const float expectedDepth = inside ? test_support::wordToDepth(word) : test_support::wordToDepth(1);
            EXPECT_FLOAT_EQ(restored[i], expectedDepth) << "pixel " << x << ", " << y;
        }
    }
}

TEST_F(RenderTargetGpuTest, DownsamplingAveragesBlocksOfTheMultiplier) {
    useLibrary({});
    const ChangeImage pattern = colourPattern(16, 8, true);
    RenderTarget& target = patternTarget(1, pattern);
    target.downsampleMultiplier = 2;
    record([&] {
        target.downsampleTarget(*worker_, *passes_);
    });
    const std::vector<uint32_t> pixels = readPixels(*target.downsampledTexture);
    ASSERT_EQ(pixels.size(), 32u);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t j = 0; j < 2; ++j) {
                    for (uint32_t i = 0; i < 2; ++i) {
                        sum += channel(pattern.texels[(2 * y + j) * 16 + 2 * x + i], c);
                    }
                }
                const int got = static_cast<int>(channel(pixels[y * 8 + x], c));
                EXPECT_LE(std::abs(got * 4 - static_cast<int>(sum)), 4)
                    << "pixel " << x << ", " << y << " channel " << c;
            }
        }
    }
}

class RenderTargetMultisampledGpuTest : public RenderTargetGpuTest, public ::testing::WithParamInterface<bool> {};

// Every sample of a pixel covered by the change draw holds the same colour, so the average the
// resolve makes, by the hardware or by the texture-copy draw, is that colour.
TEST_P(RenderTargetMultisampledGpuTest, AResolvedMultisampledTargetHoldsWhatWasDrawn) {
    useLibrary({false, GetParam(), 4});
    const ChangeImage pattern = colourPattern(8, 4, true);
    RenderTarget& target = patternTarget(4, pattern);
    ASSERT_TRUE(target.dirty);
    record([&] {
        target.resolveTarget(*worker_, *passes_);
    });
    EXPECT_EQ(readPixels(*target.resolvedTexture), pattern.texels);
}

TEST_P(RenderTargetMultisampledGpuTest, ATargetResolvedFromAMultisampledOneHoldsItsCommonPart) {
    useLibrary({false, GetParam(), 4});
    const ChangeImage pattern = colourPattern(8, 4, true);
    RenderTarget& source = patternTarget(4, pattern);
    RenderTarget& destination = sizedTarget(RenderTarget::usageColor, 1, 6, 6);
    record([&] {
        destination.clearColor(*worker_);
        destination.resolveFromTarget(*worker_, source, *passes_);
    });
    const std::vector<uint32_t> pixels = readPixels(*destination.texture);
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 6; ++x) {
            const uint32_t expected = y < 4 ? pattern.texels[y * 8 + x] : opaqueBlack;
            ASSERT_EQ(pixels[y * 6 + x], expected) << "pixel " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resolves, RenderTargetMultisampledGpuTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Hardware" : "Shader";
                         });

}  // namespace
}  // namespace render_target_gpu_test
}  // namespace framebuffer_tests
