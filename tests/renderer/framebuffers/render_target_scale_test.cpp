// The scale maths of render targets: the even scaled width and the scaled size with its
// misalignment, including sizes driven out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ulvo/render_target.h"

namespace framebuffer_tests {
namespace render_target_scale_test {
namespace {

using Ulvo::float2;
using Ulvo::RenderTarget;

TEST(RenderTargetScale, TheHorizontalScaleIsAdjustedToAnEvenScaledWidth) {
    struct Case {
        float x;
        uint32_t width;
        float expectedX;
    };
    const Case cases[] = {
        {1.333f, 320, 428.0f / 320.0f},    // 426.56 -> 427 -> 428
        {2.0f, 320, 2.0f},                 // already even
        {1.0f, 1, 2.0f},                   // 1 is odd -> 2
        {0.001f, 320, 2.0f / 320.0f},      // rounds to 0, at least 1, made even
        {100.0f, 320, 16384.0f / 320.0f},  // 32000 is beyond the largest size: 51.2
    };
    for (const Case& c : cases) {
        const float2 scale = RenderTarget::computeResolutionScale({c.x, 3.5f}, c.width);
        EXPECT_FLOAT_EQ(scale.x, c.expectedX) << c.x << " at width " << c.width;
        EXPECT_EQ(scale.y, 3.5f);  // never changed
        const long scaled = std::lround(static_cast<float>(c.width) * scale.x);
        EXPECT_EQ(scaled % 2, 0);
    }
    EXPECT_FLOAT_EQ(RenderTarget::computeResolutionScale({1.333f, 1.0f}, 320).x, 1.3375f);
}

TEST(RenderTargetScale, AZeroWidthKeepsTheScale) {
    const float2 scale = RenderTarget::computeResolutionScale({1.5f, 2.0f}, 0);
    EXPECT_EQ(scale, (float2{1.5f, 2.0f}));
}

TEST(RenderTargetScale, ScaledSizesAndTheirMisalignment) {
    struct Case {
        uint32_t width, height;
        float2 scale;
        uint32_t scaledWidth, scaledHeight, misalignment;
    };
    const Case cases[] = {
        // Widened at 3x: margin (1280 - 960) / 2 = 160 target pixels, 160 mod 3 = 1.
        {320, 240, {4.0f, 3.0f}, 1280, 720, 2},
        {320, 240, {2.0f, 2.0f}, 640, 480, 0},          // no margin
        {320, 240, {2.5f, 2.0f}, 800, 480, 0},          // margin 80: forty 2-pixel steps
        {320, 240, {2.00625f, 2.0f}, 642, 480, 1},      // margin 1
        {320, 240, {1.49375f, 2.0f}, 478, 480, 1},      // narrower than unwidened: margin 81
        {320, 240, {3.0125f, 4.0f}, 964, 960, 2},       // margin 158, 158 mod 4 = 2
        {320, 240, {3.0f, 4.0f}, 960, 960, 0},          // margin 160
        {320, 240, {1.2f, 1.0f}, 384, 240, 0},          // one target pixel per console pixel: always 0
        {0, 0, {2.0f, 2.0f}, 1, 1, 0},                  // nothing to scale: one pixel
        {320, 240, {100.0f, 100.0f}, 16384, 16384, 0},  // beyond the largest size
    };
    for (const Case& c : cases) {
        const Ulvo::ScaledTargetSize size = RenderTarget::computeScaledSize(c.width, c.height, c.scale);
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                                 std::to_string(c.scale.x) + ", " + std::to_string(c.scale.y);
        EXPECT_EQ(size.width, c.scaledWidth) << name;
        EXPECT_EQ(size.height, c.scaledHeight) << name;
        EXPECT_EQ(size.misalignment, c.misalignment) << name;
    }
}

TEST(RenderTargetScale, ScalesThatAreNotNumbersGiveTheSmallestSize) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Ulvo::ScaledTargetSize size = RenderTarget::computeScaledSize(320, 240, {nan, nan});
    EXPECT_EQ(size.width, 1u);
    EXPECT_EQ(size.height, 1u);
    EXPECT_EQ(size.misalignment, 0u);
    const float infinity = std::numeric_limits<float>::infinity();
    const Ulvo::ScaledTargetSize huge = RenderTarget::computeScaledSize(320, 240, {infinity, infinity});
    EXPECT_EQ(huge.width, RenderTarget::maxScaledSize);
    EXPECT_EQ(huge.height, RenderTarget::maxScaledSize);
}

}  // namespace
}  // namespace render_target_scale_test
}  // namespace framebuffer_tests
