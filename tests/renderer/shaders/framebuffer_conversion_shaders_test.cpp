// The framebuffer conversion passes on the driver against the CPU model: RAM elements of 8, 16
// and 32 bits turned into change texels with their flags and counter, render targets written
// back as RAM elements with dither and coverage, depth written back as console depth words,
// and colour images reinterpreted with another format or size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "fixed_shader_fixture.h"
#include "support/framebuffer_pass_model.h"
#include "support/tmem_decode_model.h"
#include "ulvo/framebuffer_descriptor_sets.h"
#include "ulvo/framebuffer_passes.h"

namespace renderer_shaders_tests {
namespace framebuffer_conversion_shaders_test {
namespace {

using test_support::Color;
using vantle::RenderFormat;
using vantle::RenderTextureLayout;

// The change and reinterpretation passes write their outputs as storage images, which Vulkan
// allows only for textures created with storage usage.
constexpr uint32_t storageFlags = vantle::RenderTextureFlag::STORAGE | vantle::RenderTextureFlag::UNORDERED_ACCESS;
// The sentinels fill outputs before a pass runs, so a texel it should leave alone can be told from
// one it wrote. The depth one lies outside 0 to 1 and the flag one is neither 0 nor 1, so no
// proper result equals them.
constexpr uint32_t colourSentinel = 0x5A5A5A5A;
constexpr float depthSentinel = -7.0f;
constexpr uint8_t flagSentinel = 0xEE;
// Four equal bytes, so cutting it to one or two bytes leaves 0xA5 or 0xA5A5, whichever end they
// come from.
constexpr uint32_t elementSentinel = 0xA5A5A5A5;
constexpr uint32_t depthFormat = Ulvo::framebufferDepthFormat;

// Bytes of one RAM element read with a size: the framebuffer manager's view formats (a size
// with no format is read here as 32-bit elements).
uint32_t elementBytes(uint32_t siz) {
    // Sizes 0 and 1 both take a whole byte, and sizes from 3 up take four; the size 9 of the
    // colour write-back test therefore gets 32-bit elements.
    return siz <= 1 ? 1 : siz == 2 ? 2 : 4;
}

// Goes through elementBytes so that the view's element width cannot drift from the packing in
// ramBuffer and ramElements.
RenderFormat elementFormat(uint32_t siz) {
    switch (elementBytes(siz)) {
        case 1:
            return RenderFormat::R8_UINT;
        case 2:
            return RenderFormat::R16_UINT;
        default:
            return RenderFormat::R32_UINT;
    }
}

uint32_t elementMask(uint32_t siz) {
    uint32_t bytes = elementBytes(siz);
    // Four bytes need their own branch, because shifting a 32-bit value by 32 is undefined in C++.
    // Two bytes give (1 << 16) - 1 = 0xFFFF.
    return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
}

std::vector<uint32_t> randomElements(size_t count, uint32_t siz, std::mt19937& random) {
    std::vector<uint32_t> elements(count);
    for (uint32_t& element : elements) {
        // Masking keeps the list equal to what the packed buffer holds, so tests can give these
        // same values to the model. The tests seed the generator with constants, so a failure
        // repeats with the same data.
        element = random() & elementMask(siz);
    }
    return elements;
}

Ulvo::FbCommonCB commonConstants(uint32_t offsetX, uint32_t offsetY, uint32_t width, uint32_t height, uint32_t fmt,
                                 uint32_t siz) {
    // Dither pattern, dither seed and the HDR switch are not set here; tests that depend on them
    // assign them afterwards.
    Ulvo::FbCommonCB constants;
    constants.offset[0] = offsetX;
    constants.offset[1] = offsetY;
    constants.resolution[0] = width;
    constants.resolution[1] = height;
    constants.fmt = fmt;
    constants.siz = siz;
    return constants;
}

// A 16-bit-per-channel pixel as four channel values.
std::array<uint32_t, 4> channels16(uint64_t pixel) {
    // Red sits in the lowest 16 bits, as R16G16B16A16 is laid out on a little-endian machine:
    // 0x1111222233334444 gives 0x4444, 0x3333, 0x2222, 0x1111.
    return {static_cast<uint32_t>(pixel & 0xFFFF), static_cast<uint32_t>((pixel >> 16) & 0xFFFF),
            static_cast<uint32_t>((pixel >> 32) & 0xFFFF), static_cast<uint32_t>(pixel >> 48)};
}

std::array<uint32_t, 4> unorm16(const Color& color) {
    std::array<uint32_t, 4> channels{};
    for (int i = 0; i < 4; i++) {
        // nearbyint follows the current rounding mode, by default to nearest with ties to even:
        // 0.5 gives 32767.5 and so 32768. Clamping first keeps the conversion to unsigned defined
        // for channels below 0.
        channels[i] = static_cast<uint32_t>(std::nearbyint(std::clamp(color[i], 0.0f, 1.0f) * 65535.0f));
    }
    return channels;
}

Color colourOfPixel(uint32_t pixel) {
    return {(pixel & 0xFF) / 255.0f, ((pixel >> 8) & 0xFF) / 255.0f, ((pixel >> 16) & 0xFF) / 255.0f,
            (pixel >> 24) / 255.0f};
}

// Runs a conversion pass from plain vectors to plain vectors. ramBuffer and ramElements translate
// between one element per uint32_t and the tightly packed bytes a shader sees; runChanges and
// runWriteBack put a build, the bindings, a dispatch and the readback between them, so a test only
// prepares values and compares.
class FramebufferConversionShaders : public FixedShaderTest {
protected:
    // RAM elements in a formatted buffer of the size's element format.
    FormattedBuffer ramBuffer(const std::vector<uint32_t>& elements, uint32_t siz) {
        // High bits beyond the element width are dropped, which is why runWriteBack can pass the
        // 32-bit sentinel whatever the size. 117 elements of size 2 pack into 234 bytes.
        uint32_t bytes = elementBytes(siz);
        std::vector<uint8_t> packed(elements.size() * bytes);
        for (size_t i = 0; i < elements.size(); i++) {
            std::memcpy(&packed[i * bytes], &elements[i], bytes);  // little-endian: the low bytes
        }
        return formattedBuffer(packed.data(), packed.size(), elementFormat(siz));
    }

    std::vector<uint32_t> ramElements(FormattedBuffer& ram, size_t count, uint32_t siz) {
        uint32_t bytes = elementBytes(siz);
        std::vector<uint8_t> packed = elementsOf<uint8_t>(*ram.buffer, count * bytes);
        // Starting from zero matters: just the low bytes are copied in, so a 16-bit element reads
        // back as 0x0000A5A5 and compares equal to a masked expectation.
        std::vector<uint32_t> elements(count, 0);
        for (size_t i = 0; i < count; i++) {
            std::memcpy(&elements[i], &packed[i * bytes], bytes);
        }
        return elements;
    }

    // What a change pass leaves in a width x height change texture (RGBA8 colour, or R32_FLOAT
    // for depth, bound to both output slots as the change pool binds it), its flags and the
    // counter, all started from sentinels and the counter from `counterStart`.
    struct ChangeResult {
        // Just one of colours and depths is filled, chosen by the format; the other stays empty.
        std::vector<uint32_t> colours;
        std::vector<float> depths;
        std::vector<uint8_t> flags;
        uint32_t counter = 0;
    };

    // newElements and currentElements hold the region's elements row by row, as many as the
    // constants' resolution covers, while width and height size the textures. The textures may be
    // larger, which lets a test see writes outside the region.
    ChangeResult runChanges(bool compare, const Ulvo::FbCommonCB& constants, const std::vector<uint32_t>& newElements,
                            const std::vector<uint32_t>& currentElements, uint32_t width, uint32_t height,
                            uint32_t counterStart = 0) {
        bool depth = constants.fmt == depthFormat;
        size_t texels = size_t{width} * height;
        std::vector<uint32_t> colourFill(texels, colourSentinel);
        std::vector<float> depthFill(texels, depthSentinel);
        std::vector<uint8_t> flagFill(texels, flagSentinel);
        auto change = depth
                          ? filledTexture(width, height, RenderFormat::R32_FLOAT, depthFill.data(), storageFlags)
                          : filledTexture(width, height, RenderFormat::R8G8B8A8_UNORM, colourFill.data(), storageFlags);
        auto flags = filledTexture(width, height, RenderFormat::R8_UINT, flagFill.data(), storageFlags);
        FormattedBuffer fresh = ramBuffer(newElements, constants.siz);
        FormattedBuffer current = ramBuffer(currentElements, constants.siz);
        auto counter = bufferOf(std::vector<uint32_t>{counterStart});

        FixedPipelineObjects pass = build(compare ? "FbChangesCompareCS" : "FbChangesFullCS");
        // The unchecked casts rely on the table's order for these two modules: input class as set
        // 0, output class as set 1. They are needed to read the binding numbers, which are members
        // of the classes.
        auto& input = static_cast<Ulvo::FbChangesInputDescriptorSet&>(*pass.sets[0]);
        auto& output = static_cast<Ulvo::FbChangesOutputDescriptorSet&>(*pass.sets[1]);
        bindFormatted(pass, 0, input.gNewInput, fresh);
        bindFormatted(pass, 0, input.gCurInput, current);
        bindStructured(pass, 0, input.gOutputCount, *counter, 4);
        output.descriptorSet->setTexture(output.gOutputChangeColor, change.get(), RenderTextureLayout::GENERAL,
                                         nullptr);
        output.descriptorSet->setTexture(output.gOutputChangeDepth, change.get(), RenderTextureLayout::GENERAL,
                                         nullptr);
        output.descriptorSet->setTexture(output.gOutputChangeBoolean, flags.get(), RenderTextureLayout::GENERAL,
                                         nullptr);
        // The group counts come from the region, not the texture. GENERAL in the bindings above
        // has to match the layout dispatch moves its outputs to.
        dispatch(pass, Ulvo::imagePassGroups(constants.resolution[0]), Ulvo::imagePassGroups(constants.resolution[1]),
                 {}, {change.get(), flags.get()}, &constants);

        ChangeResult result;
        if (depth) {
            result.depths = readTexels<float>(*change);
        } else {
            result.colours = readPixels(*change);
        }
        result.flags = readTexels<uint8_t>(*flags);
        result.counter = wordsOf(*counter, 1)[0];
        return result;
    }

    // The RAM elements after a write-back pass over `input`, from a buffer of `count` sentinel
    // elements read with the constants' size.
    std::vector<uint32_t> runWriteBack(const std::string& shader, vantle::RenderTexture& input,
                                       const Ulvo::FbCommonCB& constants, size_t count) {
        FormattedBuffer ram = ramBuffer(std::vector<uint32_t>(count, elementSentinel), constants.siz);
        FixedPipelineObjects pass = build(shader);
        bindFormatted(pass, 0, static_cast<Ulvo::FbWriteBufferDescriptorSet&>(*pass.sets[0]).gOutput, ram);
        pass.sets[1]->descriptorSet->setTexture(static_cast<Ulvo::FbWriteTextureDescriptorSet&>(*pass.sets[1]).gInput,
                                                &input, RenderTextureLayout::SHADER_READ, nullptr);
        // ram is missing from the output list because that list takes textures; the buffer's
        // barrier comes with the readback in ramElements.
        dispatch(pass, Ulvo::imagePassGroups(constants.resolution[0]), Ulvo::imagePassGroups(constants.resolution[1]),
                 {&input}, {}, &constants);
        return ramElements(ram, count, constants.siz);
    }

    // The expected write-back: element p.y x resolution.x + p.x for each pixel p = offset + (x, y)
    // from `element`, the sentinel of the size elsewhere.
    static std::vector<uint32_t> expectedWriteBack(const Ulvo::FbCommonCB& constants, size_t count,
                                                   const std::function<uint32_t(uint32_t, uint32_t)>& element) {
        // Rows of the buffer are one region width apart even though x starts at the offset. With
        // offset (2, 3) and resolution 10 x 6, pixel (2, 3) goes to 32 and (11, 8) to 91: ten
        // consecutive x per row never collide, and the 60 elements form one unbroken run. count
        // must exceed the last of these indices.
        std::vector<uint32_t> expected(count, elementSentinel & elementMask(constants.siz));
        for (uint32_t y = 0; y < constants.resolution[1]; y++) {
            for (uint32_t x = 0; x < constants.resolution[0]; x++) {
                uint32_t px = constants.offset[0] + x;
                uint32_t py = constants.offset[1] + y;
                expected[py * constants.resolution[0] + px] = element(px, py) & elementMask(constants.siz);
            }
        }
        return expected;
    }
};

TEST_F(FramebufferConversionShaders, ChangePassesConvertFlagAndCountAsTheModelForEverySizeAndFormat) {
    constexpr uint32_t width = 20;
    constexpr uint32_t height = 12;
    std::mt19937 random(21);
    for (bool compare : {true, false}) {
        for (uint32_t siz = 0; siz <= 3; siz++) {
            for (uint32_t fmt : {0u, 2u, 3u, 4u, depthFormat}) {
                SCOPED_TRACE(testing::Message() << (compare ? "compare" : "full") << " siz " << siz << " fmt " << fmt);
                // The 13 x 9 region at (3, 2) leaves a margin on all four sides of the 20 x 12
                // texture, so a write that strays just past an edge hits a sentinel.
                Ulvo::FbCommonCB constants = commonConstants(3, 2, 13, 9, fmt, siz);
                size_t count = 13 * 9;
                std::vector<uint32_t> fresh = randomElements(count, siz, random);
                std::vector<uint32_t> current = fresh;
                // Flips one bit inside every third element, 39 of the 117. A flip is certain to
                // make a difference, which a new random value is not, least of all in 8 bits.
                for (size_t i = 0; i < count; i += 3) {
                    current[i] ^= 1u << (random() % (8 * elementBytes(siz)));
                }
                ChangeResult result = runChanges(compare, constants, fresh, current, width, height, 5);
                uint32_t changes = 0;
                for (uint32_t y = 0; y < height; y++) {
                    for (uint32_t x = 0; x < width; x++) {
                        size_t texel = size_t{y} * width + x;
                        bool inside = x >= 3 && x < 16 && y >= 2 && y < 11;
                        // Outside the region element 0 is used so that the model call below stays
                        // within the vector; its result is ignored there, as changed is false.
                        size_t element = inside ? (y - 2) * 13 + (x - 3) : 0;
                        bool changed = inside && (!compare || fresh[element] != current[element]);
                        changes += changed ? 1 : 0;
                        // Three outcomes are told apart: 1 for a converted texel, 0 for one
                        // compared and found equal, the sentinel outside the region. The full pass
                        // gives 1 throughout the region.
                        EXPECT_EQ(result.flags[texel], inside ? (changed ? 1 : 0) : flagSentinel) << x << ", " << y;
                        test_support::ChangeTexel model = test_support::changeTexelOf(fresh[element], fmt, siz);
                        if (fmt == depthFormat) {
                            EXPECT_EQ(result.depths[texel], changed ? *model.depth : depthSentinel) << x << ", " << y;
                        } else {
                            EXPECT_EQ(result.colours[texel],
                                      changed ? test_support::unormPixel(model.color) : colourSentinel)
                                << x << ", " << y;
                        }
                    }
                }
                // Only the comparing pass counts, and it adds to the starting value: 5 + 39 = 44.
                // The full pass must leave 5.
                EXPECT_EQ(result.counter, compare ? 5 + changes : 5u);
            }
        }
    }
}

TEST_F(FramebufferConversionShaders, IdenticalBuffersWriteOnlyZeroFlagsAndLeaveCounterColourAndDepthAlone) {
    std::mt19937 random(4);
    for (uint32_t fmt : {0u, depthFormat}) {
        SCOPED_TRACE(fmt);
        std::vector<uint32_t> elements = randomElements(64, 2, random);
        // Flags become 0 rather than keeping 0xEE, so the pass has to visit every texel even when
        // nothing differs. A counter starting at 9 shows that it is neither reset nor increased.
        ChangeResult result = runChanges(true, commonConstants(0, 0, 8, 8, fmt, 2), elements, elements, 8, 8, 9);
        EXPECT_EQ(result.flags, std::vector<uint8_t>(64, 0));
        EXPECT_EQ(result.counter, 9u);
        if (fmt == depthFormat) {
            EXPECT_EQ(result.depths, std::vector<float>(64, depthSentinel));
        } else {
            EXPECT_EQ(result.colours, std::vector<uint32_t>(64, colourSentinel));
        }
    }
}

// Single elements with results worked out by hand, so an error shared by shader and model would
// still show. Taken unswapped, 0x01F8 would be red 0, green 7, blue 28 and alpha 0 instead of
// opaque red.
TEST_F(FramebufferConversionShaders, SixteenBitElementsAreSwappedBeforeTheyAreDecoded) {
    // 0x01F8 in host order is the console word 0xF801: opaque red.
    ChangeResult colour = runChanges(false, commonConstants(0, 0, 1, 1, 0, 2), {0x01F8}, {0}, 1, 1);
    EXPECT_EQ(colour.colours[0], 0xFF0000FFu);
    // 0xFCFF in host order is the depth word 0xFFFC: depth 1.
    ChangeResult depth = runChanges(false, commonConstants(0, 0, 1, 1, depthFormat, 2), {0xFCFF}, {0}, 1, 1);
    EXPECT_EQ(depth.depths[0], 1.0f);
}

TEST_F(FramebufferConversionShaders, ColourWriteBackStoresTheModelsElementsForEverySizeFormatDitherAndCoverage) {
    constexpr uint32_t width = 16;
    constexpr uint32_t height = 10;
    std::mt19937 random(8);
    std::vector<uint32_t> pixels8(width * height);
    std::vector<uint64_t> pixels16(width * height);
    for (size_t i = 0; i < pixels8.size(); i++) {
        pixels8[i] = random();
        pixels16[i] = (uint64_t{random()} << 32) | random();
    }
    auto input8 = filledTexture(width, height, RenderFormat::R8G8B8A8_UNORM, pixels8.data());
    auto input16 = filledTexture(width, height, RenderFormat::R16G16B16A16_UNORM, pixels16.data());
    // Gives the model the texel the shader reads, from the input that runWriteBack is handed for
    // the same usesHDR.
    auto colourAt = [&](uint32_t usesHDR, uint32_t x, uint32_t y) {
        if (usesHDR == 0) {
            return colourOfPixel(pixels8[y * width + x]);
        }
        std::array<uint32_t, 4> c = channels16(pixels16[y * width + x]);
        return Color{c[0] / 65535.0f, c[1] / 65535.0f, c[2] / 65535.0f, c[3] / 65535.0f};
    };
    struct Case {
        uint32_t siz, fmt, dither, usesHDR;
    };
    // Not the full product: 20 cases vary size and format with dither 2, then 10 vary dither and
    // HDR with 16-bit RGBA elements. Size 9 and dither 7 lie well past the other values, to test
    // the fallback behaviour.
    std::vector<Case> cases;
    for (uint32_t siz : {0u, 1u, 2u, 3u, 9u}) {
        for (uint32_t fmt : {0u, 2u, 3u, 4u}) {
            cases.push_back({siz, fmt, 2, 0});
        }
    }
    for (uint32_t dither : {0u, 1u, 2u, 3u, 7u}) {
        for (uint32_t usesHDR : {0u, 1u}) {
            cases.push_back({2, 0, dither, usesHDR});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "siz " << c.siz << " fmt " << c.fmt << " dither " << c.dither << " HDR "
                                        << c.usesHDR);
        // Rows 3 to 8 of a 10-pixel-wide framebuffer starting 2 pixels in, as a partial
        // write-back of rows is dispatched.
        Ulvo::FbCommonCB constants = commonConstants(2, 3, 10, 6, c.fmt, c.siz);
        constants.ditherPattern = c.dither;
        constants.ditherRandomSeed = 0x1234567;
        constants.usesHDR = c.usesHDR;
        // The region fills elements 32 to 91, so 100 leaves sentinels on both sides to catch a
        // write before or after it.
        size_t count = 100;
        std::vector<uint32_t> elements =
            runWriteBack("FbWriteColorCS", c.usesHDR != 0 ? *input16 : *input8, constants, count);
        EXPECT_EQ(elements, expectedWriteBack(constants, count, [&](uint32_t x, uint32_t y) {
                      return test_support::colorWriteElement(colourAt(c.usesHDR, x, y), x, y, constants);
                  }));
        // Checked without the model too, so that agreement of the two on some other value would
        // not pass.
        if (c.siz > 3) {
            EXPECT_EQ(elements, expectedWriteBack(constants, count,
                                                  [](uint32_t, uint32_t) {
                                                      return 0u;
                                                  }))
                << "a size past 3 writes 0";
        }
    }
}

// The words are bit patterns worked out by hand. Blue 247 shows the dither: 247 + 7 = 254 and 254
// >> 3 = 31, while 247 >> 3 = 30. Alpha follows bit 2 of the coverage, not its size: 128 is
// 10000000 in binary and gives 0, 133 is 10000101 and gives 1.
TEST_F(FramebufferConversionShaders, SixteenBitWritesSaturateDitheredChannelsAndTakeAlphaFromCoverageBitTwo) {
    struct Case {
        const char* what;
        Color colour;
        uint32_t dither, usesHDR;
        uint32_t word;
    };
    // Pixel (3, 0): the magic square gives 7, the Bayer matrix 5.
    const Case cases[] = {
        {"255 plus dither 7 saturates at 31", {1.0f, 248 / 255.0f, 247 / 255.0f, 0.0f}, 0, 0, 0xFFFE},
        {"no dither", {1.0f, 248 / 255.0f, 247 / 255.0f, 0.0f}, 3, 0, 0xFFFC},
        {"the Bayer entry is added before the shift", {3 / 255.0f, 0.0f, 0.0f, 0.0f}, 1, 0, 0x0800},
        {"coverage 0.5 of 255 rounds to 128: alpha bit 0", {0.0f, 0.0f, 0.0f, 0.5f}, 3, 0, 0x0000},
        {"coverage 0.52 of 255 rounds to 133: alpha bit 1", {0.0f, 0.0f, 0.0f, 0.52f}, 3, 0, 0x0001},
        {"coverage 0.5 of 65535 rounds to 32768: alpha bit 0", {0.0f, 0.0f, 0.0f, 0.5f}, 3, 1, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Color> texels(4, c.colour);
        // A float texture hands the shader these channel values without first rounding them to 8
        // or 16 bits.
        auto input = filledTexture(4, 1, RenderFormat::R32G32B32A32_FLOAT, texels.data());
        Ulvo::FbCommonCB constants = commonConstants(0, 0, 4, 1, 0, 2);
        constants.ditherPattern = c.dither;
        constants.usesHDR = c.usesHDR;
        std::vector<uint32_t> elements = runWriteBack("FbWriteColorCS", *input, constants, 4);
        // Elements come back in host order, so the console word is swapped before comparing:
        // 0xFFFE becomes 0xFEFF. Just element 3 is checked, because the dither values in the cases
        // are those of pixel (3, 0).
        uint32_t swapped = ((c.word << 8) & 0xFF00) | (c.word >> 8);
        EXPECT_EQ(elements[3], swapped) << std::hex << elements[3];
    }
}

// The dither each pixel of a 16-bit write-back receives, read from the words themselves: an
// 8-bit channel of 88 - t (88 = 11 x 8) reaches 11 in its five bits exactly when the dither is
// t or more, so the count of thresholds t = 1 to 7 reached is the dither (0 to 7). Checked at
// every pixel of two cells each way against the model's tables and hash, for the two ordered
// patterns, the noise (all sixteen rounds of the hash, by the pixel's buffer index) and none.
TEST_F(FramebufferConversionShaders, SixteenBitWritesAddEachPixelsDitherOfItsPattern) {
    constexpr uint32_t offsetX = 1;
    constexpr uint32_t offsetY = 2;
    constexpr uint32_t width = 8;
    constexpr uint32_t height = 8;
    // Element y x width + x of pixel (x, y): up to row offsetY + height - 1, column offsetX + width - 1.
    constexpr uint32_t count = (offsetY + height) * width + offsetX;
    constexpr uint32_t seed = 0x2468ACE1;
    constexpr uint32_t redFiveBits = 11;
    for (uint32_t pattern : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "pattern " << pattern);
        std::vector<uint32_t> reached(count, 0);
        // With dither 3, thresholds 1 to 3 give at least 85 + 3 = 88 and reach 11, while threshold
        // 4 gives 84 + 3 = 87, which is 10: the count is 3. The largest sum, 87 + 7 = 94, is still
        // 11, so a reached threshold cannot overshoot into 12.
        for (uint32_t threshold = 1; threshold <= 7; threshold++) {
            const float channel = static_cast<float>(88 - threshold) / 255.0f;
            // The input spans the offset as well, 9 x 10 texels, since the pass reads the texel at
            // offset + (x, y).
            std::vector<Color> texels((offsetX + width) * (offsetY + height), Color{channel, channel, channel, 1.0f});
            auto input =
                filledTexture(offsetX + width, offsetY + height, RenderFormat::R32G32B32A32_FLOAT, texels.data());
            Ulvo::FbCommonCB constants = commonConstants(offsetX, offsetY, width, height, 0, 2);
            constants.ditherPattern = pattern;
            constants.ditherRandomSeed = seed;
            std::vector<uint32_t> elements = runWriteBack("FbWriteColorCS", *input, constants, count);
            for (uint32_t i = 0; i < count; i++) {
                // Swaps the element back to the console word, whose top five bits are red; the
                // value has 16 bits, so shifting by 11 leaves nothing else.
                const uint32_t word = ((elements[i] << 8) & 0xFF00) | (elements[i] >> 8);
                reached[i] += (word >> 11) == redFiveBits ? 1 : 0;
            }
        }
        for (uint32_t y = offsetY; y < offsetY + height; y++) {
            for (uint32_t x = offsetX; x < offsetX + width; x++) {
                const uint32_t index = y * width + x;
                EXPECT_EQ(reached[index], test_support::ditherValue(pattern, x, y, seed, index))
                    << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(FramebufferConversionShaders, DepthWriteBackStoresSwappedDepthWordsOfClampedDepths) {
    constexpr uint32_t width = 9;
    constexpr uint32_t height = 5;
    std::mt19937 random(12);
    // Reaching past both ends makes some depths need clamping before they are encoded.
    std::uniform_real_distribution<float> spread(-0.2f, 1.2f);
    std::vector<float> depths(width * height);
    for (float& depth : depths) {
        depth = spread(random);
    }
    // These two lie in row 0, which the first run skips with its offset of 1; they are for the
    // second run below, whose 2 x 1 region covers just them.
    depths[0] = 1.0f;
    depths[1] = 0.0f;
    auto input = filledTexture(width, height, RenderFormat::R32_FLOAT, depths.data());
    Ulvo::FbCommonCB constants = commonConstants(0, 1, width, 4, depthFormat, 2);
    std::vector<uint32_t> elements = runWriteBack("FbWriteDepthCS", *input, constants, width * height);
    EXPECT_EQ(elements, expectedWriteBack(constants, width * height, [&](uint32_t x, uint32_t y) {
                  return test_support::depthWriteElement(depths[y * width + x]);
              }));

    std::vector<uint32_t> first =
        runWriteBack("FbWriteDepthCS", *input, commonConstants(0, 0, 2, 1, depthFormat, 2), 2);
    EXPECT_EQ(first[0], 0xFCFFu) << "depth 1.0 is the word 0xFFFC";
    EXPECT_EQ(first[1], 0u);
}

TEST_F(FramebufferConversionShaders, MultisampledDepthWriteBackReadsSampleZero) {
    auto colour = target(4, 4, RenderFormat::R8G8B8A8_UNORM, 4);
    auto depth = target(4, 4, RenderFormat::D32_FLOAT, 4);
    // Sample 0 differs from the minimum 0.25, the maximum 1.0 and the average 0.625, so none of
    // these can pass for it. The colours do not matter here, but drawPerSample writes both
    // targets.
    drawPerSample(*colour, *depth, {}, {0.75f, 0.25f, 0.5f, 1.0f});
    std::vector<uint32_t> elements =
        runWriteBack("FbWriteDepthMSCS", *depth, commonConstants(0, 0, 4, 4, depthFormat, 2), 16);
    EXPECT_EQ(elements, std::vector<uint32_t>(16, test_support::depthWriteElement(0.75f)));
}

TEST_F(FramebufferConversionShaders, ReinterpretationFollowsTheModelForEachRule) {
    constexpr uint32_t width = 11;
    constexpr uint32_t height = 6;
    std::mt19937 random(31);
    std::vector<uint32_t> pixels(width * height);
    for (uint32_t& pixel : pixels) {
        pixel = random();
    }
    // Random bytes throughout, so a palette lookup at a wrong address is likely to show as a wrong
    // colour.
    test_support::Tmem tlut{};
    for (uint8_t& byte : tlut) {
        byte = static_cast<uint8_t>(random());
    }
    auto source = filledTexture(width, height, RenderFormat::R8G8B8A8_UNORM, pixels.data());
    vantle::RenderTextureDesc tlutDesc = textureDesc(4096, 1, RenderFormat::R8_UINT);
    // The palette is bound as a 1D texture of 4096 single bytes, so the dimension is changed
    // before the texture is created.
    tlutDesc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
    auto tlutTexture = renderDevice().createTexture(tlutDesc);
    auto tlutUpload = uploadBuffer(tlut.data(), tlut.size());
    run([&](vantle::RenderCommandList& list) {
        recordUpload(list, *tlutTexture, *tlutUpload, 4096, 1, RenderFormat::R8_UINT);
    });

    struct Case {
        const char* what;
        uint32_t srcFmt, srcSiz, dstFmt, dstSiz, tlutFormat, dither;
        float sampleScale;
    };
    const Case cases[] = {
        {"RGBA16 as CI8 with RGBA16 entries", 0, 2, 2, 1, 0x8001, 0, 1.0f},
        {"RGBA16 as CI8 with IA16 entries, Bayer dither", 0, 2, 2, 1, 0xC001, 1, 1.0f},
        {"RGBA16 as CI8, noise dither, half scale", 0, 2, 2, 1, 0x8001, 2, 0.5f},
        {"RGBA16 as CI8 with an unknown palette type", 0, 2, 2, 1, 0x1235, 3, 1.0f},
        {"8-bit as CI8", 2, 1, 2, 1, 0, 0, 1.0f},
        {"8-bit as I8, half scale", 4, 1, 4, 1, 0, 0, 0.5f},
        {"8-bit as IA8", 4, 1, 3, 1, 0, 0, 1.0f},
        {"RGBA16 as IA16", 0, 2, 3, 2, 0, 0, 1.0f},
        {"RGBA16 as RGBA16 stays", 0, 2, 0, 2, 0, 0, 0.5f},
        {"RGBA32 as I8 stays", 0, 3, 4, 1, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ulvo::FbReinterpretCB constants;
        constants.resolution[0] = width;
        // One row fewer than the texture: the last row must still hold the fill afterwards.
        constants.resolution[1] = height - 1;
        constants.sampleScale = c.sampleScale;
        constants.srcFmt = c.srcFmt;
        constants.srcSiz = c.srcSiz;
        constants.dstFmt = c.dstFmt;
        constants.dstSiz = c.dstSiz;
        constants.tlutFormat = c.tlutFormat;
        constants.ditherPattern = c.dither;
        constants.ditherRandomSeed = 99;
        constants.ditherOffset[0] = 1;
        constants.ditherOffset[1] = 2;
        std::vector<uint64_t> fill(width * height, 0x1111222233334444);
        // With 16 bits per channel the comparison sees differences that an 8-bit output would
        // round away.
        auto output = filledTexture(width, height, RenderFormat::R16G16B16A16_UNORM, fill.data(), storageFlags);
        FixedPipelineObjects pass = build("FbReinterpretCS");
        auto& set = static_cast<Ulvo::FbReinterpretDescriptorSet&>(*pass.sets[0]);
        set.descriptorSet->setTexture(set.gInputColor, source.get(), RenderTextureLayout::SHADER_READ, nullptr);
        set.descriptorSet->setTexture(set.gInputTLUT, tlutTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
        set.descriptorSet->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
        dispatch(pass, Ulvo::imagePassGroups(width), Ulvo::imagePassGroups(height - 1),
                 {source.get(), tlutTexture.get()}, {output.get()}, &constants);
        std::vector<uint64_t> result = readTexels<uint64_t>(*output);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                std::array<uint32_t, 4> got = channels16(result[y * width + x]);
                if (y == height - 1) {
                    EXPECT_EQ(got, channels16(fill[0])) << "row past the resolution, column " << x;
                    continue;
                }
                // The model gets its inputs through callbacks: one reads a source pixel at the
                // coordinates the model works out, scale included, the other a palette byte.
                Color expected = test_support::reinterpretTexel(
                    constants, x, y,
                    [&](uint32_t sx, uint32_t sy) {
                        return colourOfPixel(pixels[sy * width + sx]);
                    },
                    [&](uint32_t address) {
                        return tlut[address];
                    });
                EXPECT_EQ(got, unorm16(expected)) << x << ", " << y;
            }
        }
    }
}

TEST_F(FramebufferConversionShaders, HalfScaleReadsColumnXOverTwoAndPaletteIndicesTakeTheHighByteOnEvenColumns) {
    // Source column 0 is the RGBA5551 word 0x4321 (r 8, g 12, b 16, a 1), column 1 white.
    uint32_t word = 0x4321;
    // Repeats the top three bits below the five: 8 becomes 66, 12 becomes 99 and 16 becomes 132.
    // Shifting right by 3 gives the five bits back, so the source pixel still encodes 0x4321
    // exactly.
    auto fiveBitByte = [](uint32_t v) {
        return ((v & 31) << 3) | ((v & 31) >> 2);
    };
    uint32_t first = fiveBitByte(word >> 11) | fiveBitByte(word >> 6) << 8 | fiveBitByte(word >> 1) << 16 | 0xFFu << 24;
    std::vector<uint32_t> pixels = {first, 0xFFFFFFFF};
    auto source = filledTexture(2, 1, RenderFormat::R8G8B8A8_UNORM, pixels.data());
    test_support::Tmem tlut{};
    // Entries start at byte 2048 and are 8 bytes apart with the high byte first: 0x43 is 67, so
    // this one is at 2048 + 536 = 2584.
    tlut[2048 + 0x43 * 8] = 0xF8;  // entry 0x43: 0xF801, opaque red
    tlut[2049 + 0x43 * 8] = 0x01;
    tlut[2048 + 0x21 * 8] = 0x07;  // entry 0x21: 0x07C1, opaque green
    tlut[2049 + 0x21 * 8] = 0xC1;
    vantle::RenderTextureDesc tlutDesc = textureDesc(4096, 1, RenderFormat::R8_UINT);
    tlutDesc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
    auto tlutTexture = renderDevice().createTexture(tlutDesc);
    auto tlutUpload = uploadBuffer(tlut.data(), tlut.size());
    run([&](vantle::RenderCommandList& list) {
        recordUpload(list, *tlutTexture, *tlutUpload, 4096, 1, RenderFormat::R8_UINT);
    });
    auto outputStorage = renderDevice().createTexture(textureDesc(4, 1, RenderFormat::R8G8B8A8_UNORM, storageFlags));
    Ulvo::FbReinterpretCB constants;
    constants.resolution[0] = 4;
    constants.resolution[1] = 1;
    constants.sampleScale = 0.5f;
    constants.srcFmt = 0;
    constants.srcSiz = 2;
    constants.dstFmt = 2;
    constants.dstSiz = 1;
    constants.tlutFormat = 0x8001;
    // Pattern 3 adds no dither, so the indices come out of the source word unchanged.
    constants.ditherPattern = 3;
    FixedPipelineObjects pass = build("FbReinterpretCS");
    auto& set = static_cast<Ulvo::FbReinterpretDescriptorSet&>(*pass.sets[0]);
    set.descriptorSet->setTexture(set.gInputColor, source.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.descriptorSet->setTexture(set.gInputTLUT, tlutTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.descriptorSet->setTexture(set.gOutput, outputStorage.get(), RenderTextureLayout::GENERAL, nullptr);
    dispatch(pass, 1, 1, {source.get(), tlutTexture.get()}, {outputStorage.get()}, &constants);
    std::vector<uint32_t> result = readPixels(*outputStorage);
    // Columns 0 and 1 read source column 0: the high byte 0x43 (red), then the low byte 0x21
    // (green).
    EXPECT_EQ(result[0], 0xFF0000FFu);
    EXPECT_EQ(result[1], 0xFF00FF00u);
    // Columns 2 and 3 read white, 0xFFFF: entry 0xFF, which is zero here (transparent black).
    EXPECT_EQ(result[2], 0u);
    EXPECT_EQ(result[3], 0u);
}

}  // namespace
}  // namespace framebuffer_conversion_shaders_test
}  // namespace renderer_shaders_tests
