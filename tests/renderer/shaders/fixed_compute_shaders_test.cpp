// The fixed compute shaders on the driver: the box filter with its clamps and bounds, the
// counter and histogram resets, the luminance histogram and its adaptation, and the texture
// filter's weights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "fixed_shader_fixture.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/image_pass_descriptor_sets.h"

namespace renderer_shaders_tests {
namespace fixed_compute_shaders_test {
namespace {

using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureFlag;
using vantle::RenderTextureLayout;

// For the textures a shader writes to; those outputs are also bound in the GENERAL layout.
constexpr uint32_t storageFlags = RenderTextureFlag::STORAGE | RenderTextureFlag::UNORDERED_ACCESS;

// Index 0 is the lowest byte, which is red in R8G8B8A8 on a little-endian machine:
// channel(0x44332211, 0) is 0x11 and channel(0x44332211, 3) is 0x44.
uint32_t channel(uint32_t pixel, int index) {
    return (pixel >> (8 * index)) & 0xFF;
}

class FixedComputeShaders : public FixedShaderTest {
protected:
    // Binds into set 0 only. The default layout suits inputs that are read; outputs must pass
    // GENERAL.
    static void setTexture(FixedPipelineObjects& objects, uint32_t index, vantle::RenderTexture& texture,
                           RenderTextureLayout layout = RenderTextureLayout::SHADER_READ) {
        objects.sets[0]->descriptorSet->setTexture(index, &texture, layout, nullptr);
    }
};

// The same seed gives the same pixels on each run, as the standard fixes the sequence of
// std::mt19937. The mask clears bits in each pixel, so it can limit the values a channel takes.
std::vector<uint32_t> randomPixels(size_t count, uint32_t seed, uint32_t mask = 0xFFFFFFFF) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(count);
    for (uint32_t& pixel : pixels) {
        pixel = random() & mask;
    }
    return pixels;
}

TEST_F(FixedComputeShaders, BoxFilterAveragesClampedBlocksAndWritesOnlyInsideResolutionAndOutput) {
    constexpr uint32_t inputSize = 8;
    // Channels are multiples of 4, so every 2x2 average is a whole 8-bit value.
    std::vector<uint32_t> input = randomPixels(inputSize * inputSize, 5, 0xFCFCFCFC);
    auto source = filledTexture(inputSize, inputSize, RenderFormat::R8G8B8A8_UNORM, input.data());
    auto texel = [&](int x, int y) {
        return input[y * inputSize + x];
    };
    // Each channel is 0x5A = 90, which is not a multiple of 4. An input texel copied at scale 1
    // can therefore not be mistaken for a pixel that was left alone.
    constexpr uint32_t sentinel = 0x5A5A5A5A;
    struct Case {
        const char* what;
        uint32_t outputSize;
        int32_t resolution, scale, misalignment;
    };
    // In the first case output pixel 3 reads input columns 6 and 7, the last ones. In the second,
    // columns 0 to 3 all read input column 0 and column 7 reads column 4. The third must leave
    // columns and rows 5 to 7 untouched.
    const Case cases[] = {
        {"2x2 blocks", 4, 8, 2, 0},
        {"misalignment (-3, -3) clamps to the top-left texel", 8, 8, 1, -3},
        {"a resolution of 5 leaves the rest of the output alone", 8, 5, 1, 0},
        {"an output smaller than the dispatch", 3, 8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> before(c.outputSize * c.outputSize, sentinel);
        auto output =
            filledTexture(c.outputSize, c.outputSize, RenderFormat::R8G8B8A8_UNORM, before.data(), storageFlags);
        FixedPipelineObjects filter = build("BoxFilterCS");
        // The derived set holds the binding indices. The cast is unchecked, so its type must
        // belong to the shader named in build.
        auto& set = static_cast<Ulvo::BoxFilterDescriptorSet&>(*filter.sets[0]);
        setTexture(filter, set.gInput, *source);
        setTexture(filter, set.gOutput, *output, RenderTextureLayout::GENERAL);
        // Passed as raw memory, so order and types matter: resolution, scale and misalignment,
        // each as an x and y pair. Both axes get the same value here.
        int32_t pushConstants[6] = {c.resolution, c.resolution, c.scale, c.scale, c.misalignment, c.misalignment};
        dispatch(filter, 1, 1, {source.get()}, {output.get()}, pushConstants);
        std::vector<uint32_t> pixels = readPixels(*output);
        for (int y = 0; y < static_cast<int>(c.outputSize); y++) {
            for (int x = 0; x < static_cast<int>(c.outputSize); x++) {
                uint32_t pixel = pixels[y * c.outputSize + x];
                // Pixels at or past the resolution must still hold the sentinel. When the output
                // is smaller than the resolution, as in the first and last cases, this branch is
                // not reached.
                if (x >= c.resolution || y >= c.resolution) {
                    EXPECT_EQ(pixel, sentinel) << x << ", " << y;
                    continue;
                }
                for (int i = 0; i < 4; i++) {
                    uint32_t sum = 0;
                    for (int j = 0; j < c.scale; j++) {
                        for (int k = 0; k < c.scale; k++) {
                            // The reference works out the position first and clamps it afterwards,
                            // one texel at a time. At misalignment -3, x = 2 gives -1 and becomes
                            // 0, so texels at the border can be counted repeatedly.
                            int sx = std::clamp(x * c.scale + k + c.misalignment, 0, c.resolution - 1);
                            int sy = std::clamp(y * c.scale + j + c.misalignment, 0, c.resolution - 1);
                            sum += channel(texel(sx, sy), i);
                        }
                    }
                    // The division is exact at scale 2, since four multiples of 4 add up to a
                    // multiple of 4, so no tolerance is needed.
                    EXPECT_EQ(channel(pixel, i), sum / (c.scale * c.scale)) << x << ", " << y << " channel " << i;
                }
            }
        }
    }
}

TEST_F(FixedComputeShaders, HistogramSetStoresTheValueAtTheOrigin) {
    // Starts at a value other than the one written, so a dispatch that does nothing fails the
    // test.
    float before = -1.0f;
    auto output = filledTexture(1, 1, RenderFormat::R32_FLOAT, &before, storageFlags);
    FixedPipelineObjects set = build("HistogramSetCS");
    setTexture(set, static_cast<Ulvo::HistogramSetDescriptorSet&>(*set.sets[0]).LuminanceOutput, *output,
               RenderTextureLayout::GENERAL);
    float value = 0.75f;
    dispatch(set, 1, 1, {}, {output.get()}, &value);
    // 0.75 has an exact float representation, so comparing for equality is sound.
    EXPECT_EQ(readTexels<float>(*output), std::vector<float>{0.75f});
}

TEST_F(FixedComputeShaders, TheChangeCounterIsResetAndNothingElse) {
    // Both words start out nonzero: the first shows that the reset happened, the second that it
    // did not reach too far.
    auto counter = bufferOf({0xDEADBEEF, 0x12345678});
    FixedPipelineObjects clear = build("FbChangesClearCS");
    vantle::RenderBufferStructuredView view{4, 0};
    clear.sets[0]->descriptorSet->setBuffer(
        static_cast<Ulvo::FbChangesClearDescriptorSet&>(*clear.sets[0]).gOutputCount, counter.get(), 0, &view, nullptr);
    dispatch(clear, 1, 1, {}, {}, nullptr);
    EXPECT_EQ(wordsOf(*counter, 2), (std::vector<uint32_t>{0, 0x12345678}));
}

TEST_F(FixedComputeShaders, HistogramClearClearsTheWordAtXTimesYOverFourOfEachInvocation) {
    // All bits are set beforehand so that each cleared word stands out, and 32 words leave room
    // beyond the highest one expected, 12.
    auto histogram = bufferOf(std::vector<uint32_t>(32, 0xFFFFFFFF));
    FixedPipelineObjects clear = build("HistogramClearCS");
    clear.sets[0]->descriptorSet->setBuffer(
        static_cast<Ulvo::HistogramClearDescriptorSet&>(*clear.sets[0]).LuminanceHistogram, histogram.get(), 0, nullptr,
        nullptr);
    dispatch(clear, 1, 1, {}, {}, nullptr);
    // A set, because many invocations land on the same word. The highest is 7 x 7 / 4 = 12,
    // rounded down. Word 11 is missing, as no product of two numbers up to 7 lies between 44 and
    // 47, so words 11 and 13 to 31 must keep their bits.
    std::set<uint32_t> cleared;
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            cleared.insert((x * y) / 4);
        }
    }
    std::vector<uint32_t> words = wordsOf(*histogram, 32);
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(words[i], cleared.contains(i) ? 0u : 0xFFFFFFFFu) << "word " << i;
    }
}

TEST_F(FixedComputeShaders, TheLuminanceHistogramAndItsAverageFollowTheImage) {
    // 16x16 pixels, half black, half grey of luminance 0.5.
    std::vector<float> image(16 * 16 * 4);
    for (size_t pixel = 0; pixel < 256; pixel++) {
        // The width is even, so this makes alternating columns of grey and black, 128 pixels of
        // each.
        float grey = pixel % 2 == 0 ? 0.5f : 0.0f;
        image[4 * pixel + 0] = image[4 * pixel + 1] = image[4 * pixel + 2] = grey;
        image[4 * pixel + 3] = 1.0f;
    }
    auto hdr = filledTexture(16, 16, RenderFormat::R32G32B32A32_FLOAT, image.data());
    auto histogram = bufferOf(std::vector<uint32_t>(256, 0));
    FixedPipelineObjects count = build("LuminanceHistogramCS");
    auto& countSet = static_cast<Ulvo::LuminanceHistogramDescriptorSet&>(*count.sets[0]);
    setTexture(count, countSet.HDRTexture, *hdr);
    count.sets[0]->descriptorSet->setBuffer(countSet.LuminanceHistogram, histogram.get(), 0, nullptr, nullptr);
    // The range runs from -8 to 8 in log2 terms. Counting gets the reciprocal of its width and
    // averaging the width itself; both must come from these constants, or the bins would be turned
    // back into other luminances than they were counted for.
    const float minLuminance = -8.0f;  // log2
    const float luminanceRange = 16.0f;
    struct {
        uint32_t width, height;
        float minLuminance, oneOverRange;
    } countConstants{16, 16, minLuminance, 1.0f / luminanceRange};
    dispatch(count, 2, 2, {hdr.get()}, {}, &countConstants);
    // Read back before the averaging below. The grey pixels' position is 111.125 + 1 = 112.125,
    // cut down to 112, while black, whose logarithm is not finite, is expected in bin 0.
    std::vector<uint32_t> bins = wordsOf(*histogram, 256);
    // log2(0.5) = -1 lies 7/16 of the way through the range: bin 7/16 x 254 + 1 = 112.
    EXPECT_EQ(bins[0], 128u);
    EXPECT_EQ(bins[112], 128u);
    uint32_t total = 0;
    for (uint32_t bin : bins) {
        total += bin;
    }
    // With 128 in each of the two bins above, a total of 256 means that the other bins are empty
    // and no pixel was missed or counted twice.
    EXPECT_EQ(total, 256u);

    struct Case {
        float previous, timeDelta, tau, expected, tolerance;
    };
    // Bin 112 stands for log2 luminances within 16/254 of -1: about 0.5 give or take 4.5%.
    const Case cases[] = {{0.0f, 1.0f, 1000.0f, 0.5f, 0.025f}, {1.0f, 1.0f, std::log(2.0f), 0.75f, 0.0125f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tau);
        // The output texture also brings in the previous luminance, as neither the constants nor
        // another binding carries it. Each case therefore needs a fresh one.
        auto output = filledTexture(1, 1, RenderFormat::R32_FLOAT, &c.previous, storageFlags);
        FixedPipelineObjects average = build("HistogramAverageCS");
        auto& averageSet = static_cast<Ulvo::HistogramAverageDescriptorSet&>(*average.sets[0]);
        // Both cases use the histogram counted above; it is not refilled between them.
        average.sets[0]->descriptorSet->setBuffer(averageSet.LuminanceHistogram, histogram.get(), 0, nullptr, nullptr);
        setTexture(average, averageSet.LuminanceOutput, *output, RenderTextureLayout::GENERAL);
        struct {
            uint32_t pixelCount;
            float minLuminance, luminanceRange, timeDelta, tau;
        } averageConstants{256, minLuminance, luminanceRange, c.timeDelta, c.tau};
        // The barrier list names only the output texture; the histogram goes in through the
        // descriptor set alone.
        dispatch(average, 1, 1, {}, {output.get()}, &averageConstants);
        EXPECT_NEAR(readTexels<float>(*output)[0], c.expected, c.tolerance);
    }
}

TEST_F(FixedComputeShaders, TextureFilterWeighsOnlyTheDiagonalNeighboursInsideTheTexture) {
    std::vector<uint32_t> input = randomPixels(16, 9);
    auto source = filledTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, input.data());
    std::vector<uint32_t> before(16, 0);
    auto output = filledTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, before.data(), storageFlags);
    FixedPipelineObjects filter = build("TextureFilterCS");
    auto& set = static_cast<Ulvo::TextureFilterDescriptorSet&>(*filter.sets[0]);
    setTexture(filter, set.gInput, *source);
    setTexture(filter, set.gOutput, *output, RenderTextureLayout::GENERAL);
    struct {
        uint32_t width, height;
        // The size of one texel in normalized coordinates, 1/4 for a texture 4 texels wide and
        // high.
        float texelWidth, texelHeight;
    } constants{4, 4, 0.25f, 0.25f};
    dispatch(filter, 1, 1, {source.get()}, {output.get()}, &constants);
    std::vector<uint32_t> pixels = readPixels(*output);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 4; x++) {
            for (int i = 0; i < 4; i++) {
                float sum = 0.0f;
                int taps = 0;
                // Stepping over -1 and 1 leaves out the pixel itself and its direct neighbours.
                // Pixel (0, 0) has the single tap (1, 1), pixel (1, 0) has two, and (1, 1) has
                // four.
                for (int dy : {-1, 1}) {
                    for (int dx : {-1, 1}) {
                        if (x + dx >= 0 && x + dx < 4 && y + dy >= 0 && y + dy < 4) {
                            sum += static_cast<float>(channel(input[(y + dy) * 4 + x + dx], i));
                            taps++;
                        }
                    }
                }
                // Dividing by the taps found, not by 4, keeps borders from darkening. At least one
                // tap lies inside for each pixel of a 4x4 texture, so this does not divide by
                // zero. The mean need not be whole, so one 8-bit step of difference is allowed.
                EXPECT_NEAR(channel(pixels[y * 4 + x], i), sum / taps, 1.0) << x << ", " << y << " channel " << i;
            }
        }
    }
}

}  // namespace
}  // namespace fixed_compute_shaders_test
}  // namespace renderer_shaders_tests
