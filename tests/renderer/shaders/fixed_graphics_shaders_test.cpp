// The fixed pixel shaders on the driver: texture copies and box resolves, the video-interface
// output, change drawing, and the depth <-> colour conversions of the render-target copies,
// compared with the CPU depth-word codec.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "fixed_shader_fixture.h"
#include "support/depth_word_codec.h"
#include "support/vulkan_texture_readback.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/image_pass_descriptor_sets.h"

namespace renderer_shaders_tests {
namespace fixed_graphics_shaders_test {
namespace {

using test_support::Color;
using vantle::RenderBarrierStage;
using vantle::RenderFormat;
using vantle::RenderTextureFlag;
using vantle::RenderTextureLayout;

// Red goes in the lowest byte, so on a little-endian host the word has the byte order of an
// R8G8B8A8 texel: rgba(0, 255, 0, 255) is 0xFF00FF00. The arguments are not masked, so each must
// be at most 255 or it spills into the next channel.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// Index 0 is red and 3 is alpha, the reverse of the packing in rgba().
uint32_t channel(uint32_t pixel, int index) {
    return (pixel >> (8 * index)) & 0xFF;
}

// An 8-bit pixel of a colour whose channels are exact multiples of 1/255.
uint32_t pixelOf(const Color& color) {
    // Adding a half rounds to the nearest byte: 100 / 255 times 255 may land just under 100, and
    // plain truncation would then give 99. Values must lie in 0 to 1, where 1.0 gives 255.5 and so
    // 255.
    auto byte = [](float value) {
        return static_cast<uint32_t>(value * 255.0f + 0.5f);
    };
    return rgba(byte(color[0]), byte(color[1]), byte(color[2]), byte(color[3]));
}

// The seed is fixed and the standard defines the output of mt19937, so every run and platform gets
// the same pixels. All 32 bits are random, alpha included.
std::vector<uint32_t> randomPixels(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(count);
    for (uint32_t& pixel : pixels) {
        pixel = random();
    }
    return pixels;
}

// Puts a texture into set 0 of a built pass. The index comes from the pass's own descriptor-set
// class, which is why the tests cast sets[0] to that class first; the cast is unchecked and must
// match the shader given to build().
class FixedGraphicsShaders : public FixedShaderTest {
protected:
    void bindTexture(FixedPipelineObjects& objects, uint32_t descriptorIndex, vantle::RenderTexture& texture) {
        objects.sets[0]->descriptorSet->setTexture(descriptorIndex, &texture, RenderTextureLayout::SHADER_READ,
                                                   nullptr);
    }
};

TEST_F(FixedGraphicsShaders, TextureCopyTakesTheTexelAtTexcoordTimesScalePlusScroll) {
    constexpr uint32_t width = 16;
    constexpr uint32_t height = 8;
    std::vector<uint32_t> texels = randomPixels(width * height, 7);
    auto source = filledTexture(width, height, RenderFormat::R8G8B8A8_UNORM, texels.data());
    struct Case {
        const char* what;
        uint32_t targetWidth, targetHeight;
        float scroll[2], scale[2];
        // Counted in halves of a texel so that integers can express every case: 2 moves one texel
        // a pixel, 1 shows each texel twice, and 0 stays on the first texel.
        uint32_t firstX, firstY, stepNumerator;  // texel of pixel (x, y): first + x * step / 2
    };
    // The expected texel follows from the pixel centre. In the scrolled case pixel 2 of 8 samples
    // at 2.5 / 8 * 8 + 5 = 7.5, which is texel 7, or 5 + 2. In the stretched case pixel 5 of 16
    // samples at 5.5 / 16 * 8 = 2.75, texel 2, as 5 * 1 / 2 gives in integers.
    const Case cases[] = {
        {"scale in texels: the whole texture pixel for pixel", width, height, {0, 0}, {width, height}, 0, 0, 2},
        {"a scrolled rectangle of the texture", 8, 4, {5, 3}, {8, 4}, 5, 3, 2},
        {"scale (1, 1) covers one texel", width, height, {0, 0}, {1, 1}, 0, 0, 0},
        {"half the texels stretched twice as wide", width, height, {0, 0}, {width / 2, height / 2}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedPipelineObjects copy = build("TextureCopyPS");
        auto& set = static_cast<Ulvo::TextureCopyDescriptorSet&>(*copy.sets[0]);
        bindTexture(copy, set.gInput, *source);
        auto output = target(c.targetWidth, c.targetHeight);
        float pushConstants[4] = {c.scroll[0], c.scroll[1], c.scale[0], c.scale[1]};
        draw(copy, *output, nullptr, {source.get()}, pushConstants);
        std::vector<uint32_t> pixels = readPixels(*output);
        int mismatches = 0;
        for (uint32_t y = 0; y < c.targetHeight; y++) {
            for (uint32_t x = 0; x < c.targetWidth; x++) {
                uint32_t tx = c.firstX + x * c.stepNumerator / 2;
                uint32_t ty = c.firstY + y * c.stepNumerator / 2;
                // Mismatches are summed and checked once a case, so a wrong coordinate gives one
                // failure rather than up to 128.
                mismatches += pixels[y * c.targetWidth + x] != texels[ty * width + tx];
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(FixedGraphicsShaders, TheFourSampleTextureCopyIsABoxResolve) {
    auto colour = target(4, 4, RenderFormat::R8G8B8A8_UNORM, 4);
    // drawPerSample takes a depth target as well; the 0.5 written to each of its samples plays no
    // part in the check.
    auto depth = target(4, 4, RenderFormat::D32_FLOAT, 4);
    auto byteColour = [](float r, float g, float b, float a) {
        return Color{r / 255, g / 255, b / 255, a / 255};
    };
    // The averages are whole bytes, so the result can be compared exactly: red (200 + 100 + 40 +
    // 60) / 4 = 100, green 4 / 4 = 1, blue 255, alpha (255 + 245) / 4 = 125. No single sample
    // passes: the second has the right red, but its green is 0 and its alpha 245.
    const std::array<Color, 4> samples = {byteColour(200, 0, 255, 255), byteColour(100, 0, 255, 245),
                                          byteColour(40, 0, 255, 0), byteColour(60, 4, 255, 0)};
    drawPerSample(*colour, *depth, samples, {0.5f, 0.5f, 0.5f, 0.5f});

    FixedPipelineObjects resolve = build("TextureCopyMS4PS");
    bindTexture(resolve, static_cast<Ulvo::TextureCopyDescriptorSet&>(*resolve.sets[0]).gInput, *colour);
    auto output = target(4, 4);
    float pushConstants[4] = {0, 0, 4, 4};
    draw(resolve, *output, nullptr, {colour.get()}, pushConstants);
    for (uint32_t pixel : readPixels(*output)) {
        EXPECT_EQ(pixel, rgba(100, 1, 255, 125)) << std::hex << pixel;
    }
}

TEST_F(FixedGraphicsShaders, VideoInterfaceNeverFiltersPastHalfATexelInsideTheVideoArea) {
    // An 8x8 texture whose top-left 4x4 video area is green; red outside it, black border.
    std::vector<uint32_t> texels(64);
    for (uint32_t i = 0; i < 64; i++) {
        texels[i] = (i % 8 < 4 && i / 8 < 4) ? rgba(0, 255, 0, 255) : rgba(255, 0, 0, 255);
    }
    auto source = filledTexture(8, 8, RenderFormat::R8G8B8A8_UNORM, texels.data());
    FixedPipelineObjects video = build("VideoInterfacePS", {RenderFormat::B8G8R8A8_UNORM});
    bindTexture(video, static_cast<Ulvo::VideoInterfaceDescriptorSet&>(*video.sets[0]).gInput, *source);
    // The target has the format the pipeline was built for. Pure green has equal red and blue, so
    // the expected word is the same in RGBA and BGRA byte order.
    auto output = target(8, 8, RenderFormat::B8G8R8A8_UNORM);
    // The 4x4 area stretched over 8x8 pixels with linear filtering: without the half-texel
    // limit the outer pixels would blend red in on the right and bottom, and the black border
    // on the left and top.
    float pushConstants[5] = {4, 4, 8, 8, 1.0f};
    // The constants are the video size, the texture size and gamma. Pixel 7 lands at 7.5 / 8 * 4 =
    // 3.75 texels, past the centre of texel 3 at 3.5, so unlimited linear filtering would mix in a
    // quarter of red texel 4. Pixel 0 lands at 0.25, as far outside the first centre on the other
    // side.
    draw(video, *output, nullptr, {source.get()}, pushConstants);
    std::vector<uint32_t> pixels = readPixels(*output);
    for (size_t i = 0; i < pixels.size(); i++) {
        EXPECT_EQ(pixels[i], rgba(0, 255, 0, 255))
            << "pixel " << i % 8 << ", " << i / 8 << std::hex << " " << pixels[i];
    }
}

TEST_F(FixedGraphicsShaders, VideoInterfaceIsBlackWhereTheVideoAreaEndsAndAppliesGamma) {
    std::vector<uint32_t> texels(16, rgba(128, 64, 255, 255));
    auto source = filledTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, texels.data());
    struct Case {
        const char* what;
        float videoWidth, videoHeight, gamma;
        uint32_t expected;
    };
    // With gamma 2 the channels are squared as fractions: 128 / 255 is 0.502, squared 0.252, or 64
    // of 255; 64 becomes 16 and 255 stays. A video size of 0 on either axis must blacken the whole
    // picture while alpha stays 255.
    const Case cases[] = {
        {"gamma 1 keeps the colour", 4, 4, 1.0f, rgba(128, 64, 255, 255)},
        {"gamma 2 squares it", 4, 4, 2.0f, rgba(64, 16, 255, 255)},
        {"no video width: u reaches the limit on x", 0, 4, 1.0f, rgba(0, 0, 0, 255)},
        {"no video height: u reaches the limit on y", 4, 0, 1.0f, rgba(0, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixedPipelineObjects video = build("VideoInterfacePS", {RenderFormat::R8G8B8A8_UNORM});
        bindTexture(video, static_cast<Ulvo::VideoInterfaceDescriptorSet&>(*video.sets[0]).gInput, *source);
        auto output = target(4, 4);
        float pushConstants[5] = {c.videoWidth, c.videoHeight, 4, 4, c.gamma};
        draw(video, *output, nullptr, {source.get()}, pushConstants);
        for (uint32_t pixel : readPixels(*output)) {
            for (int i = 0; i < 4; i++) {
                // One step of tolerance allows for rounding in the driver's filtering and power
                // function.
                EXPECT_NEAR(channel(pixel, i), channel(c.expected, i), 1) << std::hex << pixel;
            }
        }
    }
}

TEST_F(FixedGraphicsShaders, PixelVideoInterfaceKeepsEachSourcePixelSharpAtTwiceItsSize) {
    std::vector<uint32_t> texels = randomPixels(16, 3);
    auto source = filledTexture(4, 4, RenderFormat::R8G8B8A8_UNORM, texels.data());
    FixedPipelineObjects video = build("VideoInterfacePixelPS", {RenderFormat::R8G8B8A8_UNORM});
    bindTexture(video, static_cast<Ulvo::VideoInterfaceDescriptorSet&>(*video.sets[0]).gInput, *source);
    auto output = target(8, 8);
    // The second pair is the size of the texture, not that of the 8 by 8 target; the enlargement
    // comes from the target alone.
    float pushConstants[5] = {4, 4, 4, 4, 1.0f};
    draw(video, *output, nullptr, {source.get()}, pushConstants);
    std::vector<uint32_t> pixels = readPixels(*output);
    for (uint32_t y = 0; y < 8; y++) {
        for (uint32_t x = 0; x < 8; x++) {
            // Pixels 2x and 2x + 1 show the same texel, hence the halving. The source alpha is
            // random, so it is overwritten before the comparison.
            uint32_t texel = texels[(y / 2) * 4 + x / 2] | 0xFF000000;  // alpha is always 1
            for (int i = 0; i < 4; i++) {
                EXPECT_NEAR(channel(pixels[y * 8 + x], i), channel(texel, i), 1) << x << ", " << y;
            }
        }
    }
}

// Three pixels a texel, as a 320 x 240 picture fills a 1280 x 720 window: the pixels of a 2 x 2
// quad then show two texels, so that the snapped coordinate jumps within the quad; with the
// program's own sampler every pixel still shows its texel alone (an anisotropic sampler took
// its footprint from those jumps and blended whole texels, losing the strokes of the text).
TEST_F(FixedGraphicsShaders, PixelVideoInterfaceKeepsEachSourcePixelWholeAtThreeTimesItsSize) {
    // Pixels 0 to 2 show texel 0 and 3 to 5 show texel 1, so the quad that covers pixels 2 and 3
    // straddles a texel edge. An even factor would align texel edges with the quads and never
    // reach this case.
    constexpr uint32_t size = 6, factor = 3, shown = size * factor;
    std::vector<uint32_t> texels = randomPixels(size * size, 5);
    auto source = filledTexture(size, size, RenderFormat::R8G8B8A8_UNORM, texels.data());
    FixedPipelineObjects video = build("VideoInterfacePixelPS", {RenderFormat::R8G8B8A8_UNORM});
    bindTexture(video, static_cast<Ulvo::VideoInterfaceDescriptorSet&>(*video.sets[0]).gInput, *source);
    auto output = target(shown, shown);
    float pushConstants[5] = {size, size, size, size, 1.0f};
    draw(video, *output, nullptr, {source.get()}, pushConstants);
    std::vector<uint32_t> pixels = readPixels(*output);
    // The loops below index all 18 * 18 = 324 pixels, so a short readback has to stop the test
    // here.
    ASSERT_EQ(pixels.size(), size_t{shown} * shown);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < shown; y++) {
        for (uint32_t x = 0; x < shown; x++) {
            const uint32_t texel = texels[(y / factor) * size + x / factor] | 0xFF000000;  // alpha is always 1
            for (int i = 0; i < 4; i++) {
                // Subtracted as signed integers, since an unsigned 3 - 5 would wrap to a huge
                // number.
                const int difference =
                    static_cast<int>(channel(pixels[y * shown + x], i)) - static_cast<int>(channel(texel, i));
                const bool near = std::abs(difference) <= 1;
                // The counter moves only for a channel that is off by more than 1, and only the
                // first four are printed. It counts channels, not pixels, so one bad pixel can add
                // up to 4.
                if (!near && wrong++ < 4) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << std::hex << ": " << pixels[y * shown + x]
                                  << ", texel " << texel;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(FixedGraphicsShaders, ChangeDrawingWritesOnlyWhereTheChangeFlagIsSet) {
    constexpr uint32_t size = 4;
    std::vector<uint32_t> colours = randomPixels(size * size, 11);
    std::vector<float> depths(size * size);
    std::vector<uint8_t> changed(size * size);
    for (uint32_t i = 0; i < size * size; i++) {
        // Multiples of 1/32 are exact in a float, so the depths can be compared for equality. The
        // largest is 15 / 32 = 0.46875, which cannot be confused with the 1.0 the depth target
        // starts with.
        depths[i] = static_cast<float>(i) / 32.0f;
        // True for multiples of 3, that is 0, 3, 6, 9, 12 and 15. As a row has 4 pixels, the
        // pattern shifts from row to row, and swapped or flipped axes would show.
        changed[i] = (i * 7) % 3 == 0 ? 1 : 0;
    }
    auto colourInput = filledTexture(size, size, RenderFormat::R8G8B8A8_UNORM, colours.data());
    auto depthInput = filledTexture(size, size, RenderFormat::R32_FLOAT, depths.data());
    auto flags = filledTexture(size, size, RenderFormat::R8_UINT, changed.data());
    uint32_t resolution[2] = {size, size};
    uint32_t background = rgba(0, 0, 255, 255);
    std::vector<uint32_t> backgroundPixels(size * size, background);
    std::vector<float> farDepths(size * size, 1.0f);

    FixedPipelineObjects drawColour = build("FbChangesDrawColorPS");
    auto& colourSet = static_cast<Ulvo::FbChangesDrawDescriptorSet&>(*drawColour.sets[0]);
    bindTexture(drawColour, colourSet.gColor, *colourInput);
    bindTexture(drawColour, colourSet.gBoolean, *flags);
    // The target starts with a known background, so a pixel that the shader should skip can be
    // told from one it wrote.
    auto colourTarget = filledTexture(size, size, RenderFormat::R8G8B8A8_UNORM, backgroundPixels.data(),
                                      RenderTextureFlag::RENDER_TARGET);
    draw(drawColour, *colourTarget, nullptr, {colourInput.get(), flags.get()}, resolution);

    FixedPipelineObjects drawDepth = build("FbChangesDrawDepthPS", {.depthFormat = RenderFormat::D32_FLOAT});
    // Both passes share one set class: the colour pass fills gColor and this one gDepth, while the
    // flags go into gBoolean in both.
    auto& depthSet = static_cast<Ulvo::FbChangesDrawDescriptorSet&>(*drawDepth.sets[0]);
    bindTexture(drawDepth, depthSet.gDepth, *depthInput);
    bindTexture(drawDepth, depthSet.gBoolean, *flags);
    auto depthTarget =
        filledTexture(size, size, RenderFormat::D32_FLOAT, farDepths.data(), RenderTextureFlag::DEPTH_TARGET);
    // The depth pass is still drawn with a colour target, whose content is not checked.
    auto dummyColour = target(size, size);
    draw(drawDepth, *dummyColour, depthTarget.get(), {depthInput.get(), flags.get()}, resolution);

    std::vector<uint32_t> pixels = readPixels(*colourTarget);
    std::vector<float> written = readTexels<float>(*depthTarget);
    for (uint32_t i = 0; i < size * size; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pixels[i], changed[i] ? colours[i] : background);
        EXPECT_EQ(written[i], changed[i] ? depths[i] : 1.0f);
    }
}

// Depth written through a colour target and back: the depth word of each depth as RGBA5551
// colour, then the decoded depth of that colour.
class DepthColourRoundTrip : public FixedGraphicsShaders {
protected:
    // The 4 by 2 targets hold 8 texels. A list given to depthTargetOf needs 8 values, because only
    // its data pointer is handed on, without a length.
    static constexpr uint32_t width = 4;
    static constexpr uint32_t height = 2;

    // A depth target holding `depths`, written by the change-drawing depth pass.
    std::unique_ptr<vantle::RenderTexture> depthTargetOf(const std::vector<float>& depths) {
        auto input = filledTexture(width, height, RenderFormat::R32_FLOAT, depths.data());
        // Every flag is set, so the pass writes each pixel and the fresh depth target needs no
        // initial content.
        std::vector<uint8_t> all(width * height, 1);
        auto flags = filledTexture(width, height, RenderFormat::R8_UINT, all.data());
        FixedPipelineObjects pass = build("FbChangesDrawDepthPS", {.depthFormat = RenderFormat::D32_FLOAT});
        auto& set = static_cast<Ulvo::FbChangesDrawDescriptorSet&>(*pass.sets[0]);
        bindTexture(pass, set.gDepth, *input);
        bindTexture(pass, set.gBoolean, *flags);
        auto depth = target(width, height, RenderFormat::D32_FLOAT);
        auto colour = target(width, height);
        uint32_t resolution[2] = {width, height};
        draw(pass, *colour, depth.get(), {input.get(), flags.get()}, resolution);
        return depth;
    }

    // Runs one render-target copy in either direction. Without a depth target the pipeline is
    // built with no depth format, as for depth to colour; with one it writes D32 depth.
    // colourFormat must be the format of the colour target, even when that target is only a
    // placeholder. usesHDR is the shader's single 4-byte push constant.
    void copy(const std::string& shader, vantle::RenderTexture& input, vantle::RenderTexture& colour,
              vantle::RenderTexture* depth, uint32_t usesHDR, RenderFormat colourFormat) {
        FixedPipelineObjects pass =
            build(shader, {colourFormat, depth != nullptr ? RenderFormat::D32_FLOAT : RenderFormat::UNKNOWN});
        bindTexture(pass, static_cast<Ulvo::RenderTargetCopyDescriptorSet&>(*pass.sets[0]).gInput, input);
        draw(pass, colour, depth, {&input}, &usesHDR);
    }
};

// Eight values, one for each texel of the fixture's targets in row order. The first two must stay
// 0 and 1, because the end points are checked by index.
const std::vector<float> roundTripDepths = {0.0f, 1.0f, 0.5f, 0.25f, 0.999f, 0.123456f, 0.75f, 0.00001f};

TEST_F(DepthColourRoundTrip, EightBitColourCarriesTheDepthWordAndBringsBackTheQuantizedDepth) {
    auto depth = depthTargetOf(roundTripDepths);
    // Checked first and exactly, so that a later mismatch lies in the copies and not in the depths
    // they started from.
    ASSERT_EQ(readTexels<float>(*depth), roundTripDepths);
    auto colour = target(width, height);
    copy("RtCopyDepthToColorPS", *depth, *colour, nullptr, 0, RenderFormat::R8G8B8A8_UNORM);
    std::vector<uint32_t> pixels = readPixels(*colour);
    auto back = target(width, height, RenderFormat::D32_FLOAT);
    auto unused = target(width, height);
    // Decodes the colours the first copy has just rendered, so the depth check covers both
    // directions together.
    copy("RtCopyColorToDepthPS", *colour, *unused, back.get(), 0, RenderFormat::R8G8B8A8_UNORM);
    std::vector<float> depths = readTexels<float>(*back);
    for (size_t i = 0; i < roundTripDepths.size(); i++) {
        SCOPED_TRACE(roundTripDepths[i]);
        // Both expectations come from the word of the original depth. The depth that returns is
        // compared with the decoded word, since the 16-bit word cannot keep every float.
        uint16_t word = test_support::depthToWord(roundTripDepths[i]);
        EXPECT_EQ(pixels[i], pixelOf(test_support::rgba5551ToColor(word)));
        EXPECT_EQ(depths[i], test_support::wordToDepth(word));
    }
    // The end points are compared with literals, so an error shared by the shader and the CPU
    // codec would still show here.
    EXPECT_EQ(depths[1], 1.0f) << "0xFFFC decodes to 1";
    EXPECT_EQ(depths[0], 0.0f);
}

TEST_F(DepthColourRoundTrip, SixteenBitColourWithTheHDRFlagDoesTheSame) {
    auto depth = depthTargetOf(roundTripDepths);
    auto colour = target(width, height, RenderFormat::R16G16B16A16_UNORM);
    copy("RtCopyDepthToColorPS", *depth, *colour, nullptr, 1, RenderFormat::R16G16B16A16_UNORM);
    // Each texel is four 16-bit channels in one 64-bit word, with red in the lowest bits.
    std::vector<uint64_t> pixels = readTexels<uint64_t>(*colour);
    auto back = target(width, height, RenderFormat::D32_FLOAT);
    auto unused = target(width, height, RenderFormat::R16G16B16A16_UNORM);
    copy("RtCopyColorToDepthPS", *colour, *unused, back.get(), 1, RenderFormat::R16G16B16A16_UNORM);
    std::vector<float> depths = readTexels<float>(*back);
    for (size_t i = 0; i < roundTripDepths.size(); i++) {
        SCOPED_TRACE(roundTripDepths[i]);
        uint16_t word = test_support::depthToWord(roundTripDepths[i]);
        uint32_t expected8 = pixelOf(test_support::rgba5551ToColor(word));
        for (int c = 0; c < 4; c++) {
            // 65535 / 255 is 257, so the same fraction in 16 bits is the byte times 257: 128
            // becomes 32896, or 0x8080. This shows that the wider target still holds the 8-bit
            // fractions exactly.
            EXPECT_EQ((pixels[i] >> (16 * c)) & 0xFFFF, channel(expected8, c) * 257u) << "channel " << c;
        }
        EXPECT_EQ(depths[i], test_support::wordToDepth(word));
    }
}

TEST_F(DepthColourRoundTrip, FourSampleVariantsTakeTheNearestSample) {
    auto msColour = target(width, height, RenderFormat::R8G8B8A8_UNORM, 4);
    auto msDepth = target(width, height, RenderFormat::D32_FLOAT, 4);
    // The lowest word is in sample 2, while the smallest of the depths below is in sample 1.
    // Neither is sample 0, so a shader that reads just the first sample fails in both directions.
    const std::array<uint16_t, 4> words = {0xE000, 0x5FFC, 0x2000, 0xC004};
    std::array<Color, 4> colours;
    for (int s = 0; s < 4; s++) {
        colours[s] = test_support::rgba5551ToColor(words[s]);
    }
    const std::array<float, 4> depths = {0.75f, 0.3f, 0.9f, 0.5f};
    drawPerSample(*msColour, *msDepth, colours, depths);

    auto colour = target(width, height);
    copy("RtCopyDepthToColorMS4PS", *msDepth, *colour, nullptr, 0, RenderFormat::R8G8B8A8_UNORM);
    // The nearest sample is the one with the smallest depth, 0.3. An average would be 2.45 / 4 =
    // 0.6125 and encode to another word.
    uint32_t nearestAsColour = pixelOf(test_support::rgba5551ToColor(test_support::depthToWord(0.3f)));
    EXPECT_EQ(readPixels(*colour), std::vector<uint32_t>(width * height, nearestAsColour));

    auto back = target(width, height, RenderFormat::D32_FLOAT);
    auto unused = target(width, height);
    copy("RtCopyColorToDepthMS4PS", *msColour, *unused, back.get(), 0, RenderFormat::R8G8B8A8_UNORM);
    // Starts from the far end, 1.0, so that any decoded word can lower it.
    float nearest = 1.0f;
    for (uint16_t word : words) {
        nearest = std::min(nearest, test_support::wordToDepth(word));
    }
    // Every pixel was drawn with the same four samples, so the whole target must hold one value.
    EXPECT_EQ(readTexels<float>(*back), std::vector<float>(width * height, nearest));
}

}  // namespace
}  // namespace fixed_graphics_shaders_test
}  // namespace renderer_shaders_tests
