// Render to RAM on the software Vulkan driver, which has no descriptor indexing: F3DEX2 frames
// run through the interpreter into the product's State, whose full sync renders them and writes
// the drawn rows back into console memory before the display-processor interrupt is raised.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "render_to_ram_gpu_fixture.h"
#include "support/depth_word_codec.h"
#include "ulvo/state.h"

namespace state_tests {
namespace state_render_to_ram_gpu_test {
namespace {

using namespace test_support::f3dex2;

constexpr uint32_t colorAddress = 0x80000;
constexpr uint32_t depthAddress = 0x90000;
constexpr uint32_t textureAddress = 0xA0000;
constexpr uint32_t imageWidth = 32;
constexpr uint32_t imageHeight = 16;
constexpr uint32_t red5551 = 0xF801;
// Other mode low bits of the depth buffer.
constexpr uint32_t depthSourcePrimitive = 1u << 2;
constexpr uint32_t depthCompare = 1u << 4;
constexpr uint32_t depthUpdate = 1u << 5;

// The scissor over the whole image.
Command wholeImageScissor() {
    return setScissor(0, 0, imageWidth, imageHeight);
}

class RenderToRAMGpuTest : public RenderToRAMGpuFixture {
protected:
    // The console's 16-bit pixel at (x, y) of an image, as console memory holds it.
    static uint16_t pixelIn(const uint8_t* memory, uint32_t x, uint32_t y, uint32_t image = colorAddress) {
        const uint32_t address = image + (y * imageWidth + x) * 2;
        uint16_t value;
        std::memcpy(&value, memory + (address ^ 2), 2);
        return value;
    }
    void setPixel(uint32_t x, uint32_t y, uint16_t value, uint32_t image = colorAddress) {
        const uint32_t address = image + (y * imageWidth + x) * 2;
        std::memcpy(bytes() + (address ^ 2), &value, 2);
    }
    // Every pixel of the image a different value with its own alpha bit.
    void fillImageWithPattern(uint32_t image = colorAddress) {
        for (uint32_t y = 0; y < imageHeight; ++y) {
            for (uint32_t x = 0; x < imageWidth; ++x) {
                setPixel(x, y, patternAt(x, y), image);
            }
        }
    }
    // A different depth word at every pixel, its delta bits 0.
    static uint16_t depthWordAt(uint32_t x, uint32_t y) {
        return test_support::depthToWord(static_cast<float>(y * imageWidth + x + 1) / 600.0f);
    }
    static uint16_t patternAt(uint32_t x, uint32_t y) {
        return static_cast<uint16_t>((y * imageWidth + x) * 0x1357u + 0x2469u);
    }

    // Runs a frame that fills each rectangle {left, top, right, bottom} (inclusive) red in
    // fill mode with RGB dither off.
    void runFillFrame(const std::vector<std::array<uint32_t, 4>>& rectangles) {
        std::vector<Command> list{setColorImage(colorAddress, imageWidth),
                                  setDepthImage(depthAddress),
                                  wholeImageScissor(),
                                  setOtherModeH(20, 2, 3u << 20),
                                  setOtherModeH(6, 2, 3u << 6),
                                  setFillColor((red5551 << 16) | red5551)};
        for (const auto& rect : rectangles) {
            list.push_back(fillRectangle(rect[0], rect[1], rect[2], rect[3]));
        }
        runFrame(list);
    }
};

TEST_F(RenderToRAMGpuTest, AFilledRectangleIsInConsoleMemoryWhenTheInterruptIsRaised) {
    ASSERT_FALSE(renderDevice().getCapabilities().descriptorIndexing);
    ASSERT_TRUE(emulatorConfig_.framebufferRenderToRAM);  // on by default
    fillImageWithPattern();
    fillImageWithPattern(depthAddress);
    runFillFrame({{8, 4, 23, 11}});

    ASSERT_EQ(memoryAtInterrupt_.size(), memoryBytes) << "the display-processor interrupt was not raised";
    EXPECT_EQ(miIntr_ & Ulvo::State::dpInterruptBit, Ulvo::State::dpInterruptBit);
    for (uint32_t y = 0; y < imageHeight; ++y) {
        for (uint32_t x = 0; x < imageWidth; ++x) {
            const bool inside = x >= 8 && x <= 23 && y >= 4 && y <= 11;
            EXPECT_EQ(pixelIn(memoryAtInterrupt_.data(), x, y), inside ? red5551 : patternAt(x, y))
                << "at (" << x << ", " << y << ")";
            // A pair that draws only colour leaves the depth image alone.
            EXPECT_EQ(pixelIn(memoryAtInterrupt_.data(), x, y, depthAddress), patternAt(x, y))
                << "depth at (" << x << ", " << y << ")";
        }
    }
}

// A pair that updates depth writes its drawn depth rows back as console depth words (format 5):
// fill rectangles mark the depth rows without drawing depth, so the rows come back as the depth
// target took them from console memory, through the depth conversions both ways (which keep the
// depth and drop the delta bits). Rows the pair did not reach keep their bytes, and the colour
// image gets its fill.
TEST_F(RenderToRAMGpuTest, ADepthPairWritesItsDepthRowsBackAsConsoleDepthWords) {
    // The depth word's delta bits: a depth conversion drops them, a colour one would keep them.
    constexpr uint16_t deltaBits = 3;
    fillImageWithPattern();
    for (uint32_t y = 0; y < imageHeight; ++y) {
        for (uint32_t x = 0; x < imageWidth; ++x) {
            setPixel(x, y, depthWordAt(x, y) | deltaBits, depthAddress);
        }
    }
    std::vector<uint8_t> before(bytes(), bytes() + memoryBytes);
    runFrame({setColorImage(colorAddress, imageWidth), setDepthImage(depthAddress), wholeImageScissor(),
              setOtherModeH(20, 2, 3u << 20), setOtherModeH(6, 2, 3u << 6), setOtherModeL(depthUpdate),
              setFillColor((red5551 << 16) | red5551), fillRectangle(8, 4, 23, 11)});

    ASSERT_EQ(memoryAtInterrupt_.size(), memoryBytes);
    const Ulvo::Framebuffer* depth = state_->framebufferManager->find(depthAddress);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->lastWriteKind, Ulvo::Framebuffer::writeDepth);
    for (uint32_t y = 0; y < imageHeight; ++y) {
        for (uint32_t x = 0; x < imageWidth; ++x) {
            const bool depthRow = y >= 4 && y <= 11;
            EXPECT_EQ(pixelIn(memoryAtInterrupt_.data(), x, y, depthAddress),
                      depthRow ? depthWordAt(x, y) : depthWordAt(x, y) | deltaBits)
                << "at (" << x << ", " << y << ")";
            const bool inside = x >= 8 && x <= 23 && depthRow;
            EXPECT_EQ(pixelIn(memoryAtInterrupt_.data(), x, y), inside ? red5551 : patternAt(x, y));
        }
    }
    // Nothing else in console memory changed but the display list the frame wrote.
    const std::pair<uint32_t, uint32_t> expectedChanges[] = {{colorAddress, imageWidth * imageHeight * 2},
                                                             {depthAddress, imageWidth * imageHeight * 2},
                                                             {listAddress, 0x100}};
    for (const auto& [address, length] : expectedChanges) {
        std::fill(before.begin() + address, before.begin() + address + length, 0);
        std::fill(memoryAtInterrupt_.begin() + address, memoryAtInterrupt_.begin() + address + length, 0);
    }
    EXPECT_TRUE(before == memoryAtInterrupt_);
}

// A one-cycle rectangle is drawn by the raster shaders (with every texture array bound), not as a
// clear: the frame records and runs with no validation error, and the rectangle's primitive colour
// reaches console memory over exactly its rows and columns. With the depth taken from the
// primitive depth and updated, its new depth words reach the depth image over the same pixels;
// compared too, only where the depth image (loaded from console memory before the draw) was
// farther. Every other byte of console memory keeps its value (the depth words have no delta
// bits, so the rows that come back whole through the depth conversions come back unchanged).
struct OneCycleCase {
    const char* what;
    uint32_t otherModeL;
    uint16_t primZ;
    bool writesDepth;
    uint32_t firstDrawnRow;  // of the rectangle's rows 4 to 11
};

void PrintTo(const OneCycleCase& c, std::ostream* out) {
    *out << c.what;
}

class OneCycleRectangleTest : public RenderToRAMGpuTest, public testing::WithParamInterface<OneCycleCase> {};

TEST_P(OneCycleRectangleTest, WritesItsPixelsBackOverExactlyItsRowsAndColumns) {
    const OneCycleCase& c = GetParam();
    const uint16_t primWord = test_support::depthToWord(static_cast<float>(c.primZ) / 32767.0f);
    fillImageWithPattern();
    for (uint32_t y = 0; y < imageHeight; ++y) {
        for (uint32_t x = 0; x < imageWidth; ++x) {
            setPixel(x, y, depthWordAt(x, y), depthAddress);
        }
    }
    std::vector<uint8_t> before(bytes(), bytes() + memoryBytes);
    // One-cycle rectangles leave out their right column and bottom row: columns 8 to 23, rows 4 to 11.
    runFrame({setColorImage(colorAddress, imageWidth), setDepthImage(depthAddress), wholeImageScissor(),
              setOtherModeH(20, 2, 0), setOtherModeH(6, 2, 3u << 6), setOtherModeL(c.otherModeL), combinePrimitive,
              setPrimColor(0xFF0000FFu), setPrimDepth(c.primZ), fillRectangle(8, 4, 24, 12)});

    ASSERT_EQ(memoryAtInterrupt_.size(), memoryBytes) << "the display-processor interrupt was not raised";
    for (uint32_t y = 0; y < imageHeight; ++y) {
        for (uint32_t x = 0; x < imageWidth; ++x) {
            const bool drawn = x >= 8 && x <= 23 && y >= c.firstDrawnRow && y <= 11;
            EXPECT_EQ(pixelIn(memoryAtInterrupt_.data(), x, y), drawn ? red5551 : patternAt(x, y))
                << "at (" << x << ", " << y << ")";
            EXPECT_EQ(pixelIn(memoryAtInterrupt_.data(), x, y, depthAddress),
                      drawn && c.writesDepth ? primWord : depthWordAt(x, y))
                << "depth at (" << x << ", " << y << ")";
        }
    }
    // Nothing else in console memory changed but the display list the frame wrote.
    const std::pair<uint32_t, uint32_t> expectedChanges[] = {{colorAddress, imageWidth * imageHeight * 2},
                                                             {depthAddress, imageWidth * imageHeight * 2},
                                                             {listAddress, 0x100}};
    for (const auto& [address, length] : expectedChanges) {
        std::fill(before.begin() + address, before.begin() + address + length, 0);
        std::fill(memoryAtInterrupt_.begin() + address, memoryAtInterrupt_.begin() + address + length, 0);
    }
    EXPECT_TRUE(before == memoryAtInterrupt_);
}

// The image's depth at (x, y) is (32y + x + 1) / 600: rows 4 to 7 of the rectangle lie nearer than
// 0.427 (at most 0.414), rows 8 to 11 farther (at least 0.442).
INSTANTIATE_TEST_SUITE_P(
    RenderToRAMGpu, OneCycleRectangleTest,
    testing::Values(OneCycleCase{"ColourOnly", 0, 0x4000, false, 4},
                    OneCycleCase{"PrimitiveDepthUpdated", depthSourcePrimitive | depthUpdate, 0x4000, true, 4},
                    OneCycleCase{"PrimitiveDepthComparedAndUpdated", depthSourcePrimitive | depthCompare | depthUpdate,
                                 static_cast<uint16_t>(0.427f * 32767.0f), true, 8}),
    [](const testing::TestParamInfo<OneCycleCase>& info) {
        return std::string(info.param.what);
    });

// A one-cycle texture rectangle reads its texels through a tile the frame loaded: the tile's
// record reaches the GPU before the draw, and the rectangle's pixels come back as the texels,
// every other byte of console memory as it was.
TEST_F(RenderToRAMGpuTest, ATextureRectangleWritesItsTexelsBack) {
    constexpr uint32_t textureWidth = 8;
    constexpr uint32_t textureHeight = 4;
    const auto texelAt = [](uint32_t u, uint32_t v) {
        return static_cast<uint16_t>((v * textureWidth + u) * 0x0842u | 1u);  // every texel opaque
    };
    fillImageWithPattern();
    for (uint32_t v = 0; v < textureHeight; ++v) {
        for (uint32_t u = 0; u < textureWidth; ++u) {
            const uint32_t address = textureAddress + (v * textureWidth + u) * 2;
            const uint16_t texel = texelAt(u, v);
            std::memcpy(bytes() + (address ^ 2), &texel, 2);
        }
    }
    std::vector<uint8_t> before(bytes(), bytes() + memoryBytes);
    constexpr uint32_t lineWords = textureWidth * 2 / 8;
    std::vector<Command> list{setColorImage(colorAddress, imageWidth),
                              setDepthImage(depthAddress),
                              wholeImageScissor(),
                              setOtherModeH(20, 2, 0),
                              setOtherModeH(6, 2, 3u << 6),
                              setOtherModeH(12, 2, 0),
                              setOtherModeL(0),
                              combineTexel0,
                              setTextureImage(textureAddress, textureWidth),
                              setTile(7, 0),
                              loadBlock(7, textureWidth * textureHeight, 2048 / lineWords),
                              setTile(0, lineWords),
                              setTileSize(0, textureWidth, textureHeight)};
    // Columns 8 to 15, rows 4 to 7: one pixel a texel.
    for (const Command& command : textureRectangle(8, 4, 16, 8)) {
        list.push_back(command);
    }
    runFrame(list);

    ASSERT_EQ(memoryAtInterrupt_.size(), memoryBytes) << "the display-processor interrupt was not raised";
    for (uint32_t y = 0; y < imageHeight; ++y) {
        for (uint32_t x = 0; x < imageWidth; ++x) {
            const bool inside = x >= 8 && x <= 15 && y >= 4 && y <= 7;
            EXPECT_EQ(pixelIn(memoryAtInterrupt_.data(), x, y), inside ? texelAt(x - 8, y - 4) : patternAt(x, y))
                << "at (" << x << ", " << y << ")";
        }
    }
    const std::pair<uint32_t, uint32_t> expectedChanges[] = {{colorAddress, imageWidth * imageHeight * 2},
                                                             {listAddress, 0x100}};
    for (const auto& [address, length] : expectedChanges) {
        std::fill(before.begin() + address, before.begin() + address + length, 0);
        std::fill(memoryAtInterrupt_.begin() + address, memoryAtInterrupt_.begin() + address + length, 0);
    }
    EXPECT_TRUE(before == memoryAtInterrupt_);
}

// A processed F3DEX2 triangle lands on the console pixels its viewport puts it at. The
// projection maps a vertex's (x, y) to clip space so that the viewport, which covers the image,
// takes it back to pixel (x, y); the triangle (4, 2), (28, 2), (4, 14) is drawn in its primitive
// colour. Pixels whose centres lie more than a pixel inside it come back red, those more than a
// pixel outside keep their bytes (the edge pixels in between follow the rasteriser's rules),
// and what changed spans the triangle's bounds within a pixel. Scaling the whole projection
// (w = 2) must not move it: the vertex stage keeps the positions homogeneous.
struct ProcessedTriangleCase {
    const char* what;
    float projectionScale;  // every element of the projection, w included
};

void PrintTo(const ProcessedTriangleCase& c, std::ostream* out) {
    *out << c.what;
}

class ProcessedTriangleTest : public RenderToRAMGpuTest, public testing::WithParamInterface<ProcessedTriangleCase> {
protected:
    static constexpr uint32_t modelAddress = 0xB0000;
    static constexpr uint32_t projectionAddress = 0xB0040;
    static constexpr uint32_t viewportAddress = 0xB0080;
    static constexpr uint32_t verticesAddress = 0xB0100;
};

TEST_P(ProcessedTriangleTest, LandsOnThePixelsItsViewportPutsItAt) {
    const float k = GetParam().projectionScale;
    constexpr float right = 1.0f / (imageWidth / 2.0f);
    constexpr float down = -1.0f / (imageHeight / 2.0f);
    writeFixedMatrix(bytes(), modelAddress, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    writeFixedMatrix(bytes(), projectionAddress, {right * k, 0, 0, 0, 0, down * k, 0, 0, 0, 0, k, 0, -k, k, 0, k});
    writeViewport(bytes(), viewportAddress, imageWidth, imageHeight);
    constexpr uint32_t opaqueWhite = 0xFFFFFFFFu;
    writeVertex(bytes(), verticesAddress, 4, 2, 0, opaqueWhite);
    writeVertex(bytes(), verticesAddress + 16, 28, 2, 0, opaqueWhite);
    writeVertex(bytes(), verticesAddress + 32, 4, 14, 0, opaqueWhite);
    fillImageWithPattern();
    std::vector<uint8_t> before(bytes(), bytes() + memoryBytes);

    runFrame({setColorImage(colorAddress, imageWidth), setDepthImage(depthAddress), wholeImageScissor(),
              setOtherModeH(20, 2, 0), setOtherModeH(6, 2, 3u << 6), setOtherModeL(0), combinePrimitive,
              setPrimColor(0xFF0000FFu), geometryMode(0), viewport(viewportAddress), loadProjection(projectionAddress),
              loadModelView(modelAddress), vertices(verticesAddress, 3), triangle(0, 1, 2)});

    ASSERT_EQ(memoryAtInterrupt_.size(), memoryBytes) << "the display-processor interrupt was not raised";
    // How far a pixel's centre lies inside the triangle, in pixels (negative outside).
    const auto inside = [](float x, float y) {
        // The hypotenuse runs from (28, 2) to (4, 14): 12 (x - 4) + 24 (y - 2) = 288 on it.
        const float hypotenuse = (288.0f - 12.0f * (x - 4.0f) - 24.0f * (y - 2.0f)) / std::hypot(12.0f, 24.0f);
        return std::min({x - 4.0f, y - 2.0f, hypotenuse});
    };
    std::array<uint32_t, 4> changed{imageWidth, imageHeight, 0, 0};  // left, top, right, bottom
    for (uint32_t y = 0; y < imageHeight; ++y) {
        for (uint32_t x = 0; x < imageWidth; ++x) {
            const uint16_t pixel = pixelIn(memoryAtInterrupt_.data(), x, y);
            const float depth = inside(x + 0.5f, y + 0.5f);
            if (depth > 1.0f) {
                EXPECT_EQ(pixel, red5551) << "inside at (" << x << ", " << y << ")";
            } else if (depth < -1.0f) {
                EXPECT_EQ(pixel, patternAt(x, y)) << "outside at (" << x << ", " << y << ")";
            } else {
                EXPECT_TRUE(pixel == red5551 || pixel == patternAt(x, y)) << "edge at (" << x << ", " << y << ")";
            }
            if (pixel != patternAt(x, y)) {
                changed = {std::min(changed[0], x), std::min(changed[1], y), std::max(changed[2], x),
                           std::max(changed[3], y)};
            }
        }
    }
    // The triangle covers columns 4 to 27 and rows 2 to 13.
    EXPECT_NEAR(changed[0], 4, 1);
    EXPECT_NEAR(changed[1], 2, 1);
    EXPECT_NEAR(changed[2], 27, 1);
    EXPECT_NEAR(changed[3], 13, 1);
    // Nothing else in console memory changed but the display list the frame wrote.
    const std::pair<uint32_t, uint32_t> expectedChanges[] = {{colorAddress, imageWidth * imageHeight * 2},
                                                             {listAddress, 0x100}};
    for (const auto& [address, length] : expectedChanges) {
        std::fill(before.begin() + address, before.begin() + address + length, 0);
        std::fill(memoryAtInterrupt_.begin() + address, memoryAtInterrupt_.begin() + address + length, 0);
    }
    EXPECT_TRUE(before == memoryAtInterrupt_);
}

INSTANTIATE_TEST_SUITE_P(RenderToRAMGpu, ProcessedTriangleTest,
                         testing::Values(ProcessedTriangleCase{"Orthographic", 1.0f},
                                         ProcessedTriangleCase{"HomogeneousWOfTwo", 2.0f}),
                         [](const testing::TestParamInfo<ProcessedTriangleCase>& info) {
                             return std::string(info.param.what);
                         });

// Frames drawn over an image the CPU wrote between them: the CPU's pixels reach the render
// target before the next frame draws, so what that frame writes back keeps them; an image drawn
// taller than before gets a taller target whose new rows come from console memory.
TEST_F(RenderToRAMGpuTest, CpuWritesAndGrownImagesAreInTheTargetBeforeTheNextFrameDraws) {
    constexpr uint16_t green = 0x07C1;
    fillImageWithPattern();
    runFillFrame({{8, 2, 23, 5}});  // rows 0 to 5 of the image are drawn
    const Ulvo::Framebuffer* image = state_->framebufferManager->find(colorAddress);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->height, 6u);

    // The CPU writes over a drawn pixel and into a row the image did not reach yet.
    setPixel(20, 5, green);
    setPixel(30, 12, green);
    memoryAtInterrupt_.clear();
    runFillFrame({{0, 4, 3, 13}});  // reaches row 13: the image grows

    ASSERT_EQ(memoryAtInterrupt_.size(), memoryBytes);
    EXPECT_EQ(image->height, 14u);
    const Ulvo::RenderTarget* target = state_->renderTargets.get(
        Ulvo::RenderTargetKey(colorAddress, imageWidth, 2, Ulvo::RenderTarget::usageColor), false);
    EXPECT_GE(target->height, 14u);
    // The second frame writes back rows 4 to 13 whole, the CPU's pixels with them.
    for (uint32_t y = 0; y < imageHeight; ++y) {
        for (uint32_t x = 0; x < imageWidth; ++x) {
            uint16_t expected = patternAt(x, y);
            if ((x == 20 && y == 5) || (x == 30 && y == 12)) {
                expected = green;
            } else if ((x >= 8 && x <= 23 && y >= 2 && y <= 5) || (x <= 3 && y >= 4 && y <= 13)) {
                expected = red5551;
            }
            EXPECT_EQ(pixelIn(memoryAtInterrupt_.data(), x, y), expected) << "at (" << x << ", " << y << ")";
        }
    }
}

}  // namespace
}  // namespace state_render_to_ram_gpu_test
}  // namespace state_tests
