// Swap chains that both backends promise alike, on a window under X11 (Xvfb in the test runs;
// skipped without a display), run on each backend: frames of acquire, clear and present, and
// a hidden window. The frames are cleared with each backend's own commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/window.h"
#include "support/gpu_work.h"
#include "support/x_test_display.h"

namespace render_interface_tests {
namespace backend_swap_chain_test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A 640 x 480 window, the device and a direct queue.
class BackendSwapChain : public test_support::BackendGpuTest {
protected:
    static constexpr const char* Title = "backend swap chain test";

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "no X11 display";
        }
        window_ = platform::Window::create(Title, 640, 480);
        ASSERT_NE(window_, nullptr);
        BackendGpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        queue_ = renderDevice().createCommandQueue(vantle::RenderCommandListType::DIRECT);
    }

    void TearDown() override {
        if (queue_) {
            nativeSteps().waitForQueueIdle(*queue_);
        }
        swapChain_.reset();
        queue_.reset();
        BackendGpuTest::TearDown();
        window_.reset();
    }

    // Made with its textures by its first resize (a Vulkan swap chain is made empty).
    vantle::RenderSwapChain& createSwapChain() {
        vantle::RenderSwapChainDesc desc;
        platform::NativeWindow native = window_->native();
        desc.windowHandle = {native.display, native.window};
        desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 3;
        desc.maxFrameLatency = 2;
        swapChain_ = queue_->createSwapChain(desc);
        EXPECT_TRUE(swapChain_->resize());
        return *swapChain_;
    }

    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<vantle::RenderCommandQueue> queue_;
    std::unique_ptr<vantle::RenderSwapChain> swapChain_;
};

TEST_P(BackendSwapChain, TwoHundredFramesOfAcquireClearAndPresentShowTheLastColour) {
    vantle::RenderSwapChain& swapChain = createSwapChain();
    std::unique_ptr<test_support::SwapChainFrames> frames = nativeSteps().swapChainFrames(renderDevice(), *queue_);
    auto fence = renderDevice().createCommandFence();
    auto acquired = renderDevice().createCommandSemaphore();
    std::vector<std::unique_ptr<vantle::RenderCommandSemaphore>> drawn;
    for (uint32_t i = 0; i < swapChain.getTextureCount(); i++) {
        drawn.push_back(renderDevice().createCommandSemaphore());
    }

    CaptureStderr();
    int presented = 0;
    for (int frame = 0; frame < 200; frame++) {
        uint32_t index = 0;
        if (!swapChain.acquireTexture(acquired.get(), &index)) {
            break;
        }
        EXPECT_LT(index, swapChain.getTextureCount());
        // The last ten frames share the last colour: a present may still be on its way to the
        // display when the loop ends (a Vulkan swap chain hands presents to a thread of its
        // own), but acquiring each new frame waited for an earlier one to be shown.
        const float shade = frame < 190 ? frame / 190.0f : 1.0f;
        const float colour[4] = {shade, 0.25f, 1.0f - shade, 1.0f};
        frames->clearAndWait(*swapChain.getTexture(index), colour, acquired.get(), drawn[index].get(), *fence);
        swapChain.wait();
        vantle::RenderCommandSemaphore* waits[] = {drawn[index].get()};
        if (!swapChain.present(index, waits, 1)) {
            break;
        }
        presented++;
    }
    nativeSteps().waitForQueueIdle(*queue_);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(presented, 200);

    // The last frames are red with a quarter of green.
    auto display = test_support::XTestDisplay::open();
    ASSERT_NE(display, nullptr);
    std::optional<test_support::XWindowId> window = display->find_window(Title);
    ASSERT_TRUE(window.has_value());
    std::optional<test_support::XPixels> pixels = display->capture(*window, 0, 0, 640, 480);
    ASSERT_TRUE(pixels.has_value());
    for (auto [x, y] : {std::pair{0, 0}, std::pair{320, 240}, std::pair{639, 479}}) {
        const test_support::XPixel& pixel = pixels->at(x, y);
        EXPECT_EQ(pixel.red, 255) << x << "," << y;
        EXPECT_NEAR(pixel.green, 64, 1) << x << "," << y;
        EXPECT_EQ(pixel.blue, 0) << x << "," << y;
    }
}

// Xvfb cannot minimise a window; a hidden one has a client size of 0 x 0 just the same.
TEST_P(BackendSwapChain, AHiddenWindowFailsTheResizeWithZeroSizeAndKeepsTheSwapChain) {
    vantle::RenderSwapChain& swapChain = createSwapChain();
    const void* previous = nativeSteps().nativeSwapChain(swapChain);
    ASSERT_NE(previous, nullptr);

    window_->hide();
    EXPECT_TRUE(swapChain.needsResize());
    EXPECT_FALSE(swapChain.resize());
    EXPECT_EQ(swapChain.getWidth(), 0u);
    EXPECT_EQ(swapChain.getHeight(), 0u);
    EXPECT_TRUE(swapChain.isEmpty());
    EXPECT_EQ(nativeSteps().nativeSwapChain(swapChain), previous);
    EXPECT_TRUE(nativeSteps().hasNativeObject(*swapChain.getTexture(0)));

    window_->show();
    EXPECT_TRUE(swapChain.needsResize());
    ASSERT_TRUE(swapChain.resize());
    EXPECT_EQ(swapChain.getWidth(), 640u);
    EXPECT_FALSE(swapChain.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendSwapChain,
                         ::testing::Values(&test_support::vulkanGpuSteps(), &test_support::d3d12GpuSteps()),
                         test_support::backendTestName);

}  // namespace
}  // namespace backend_swap_chain_test
}  // namespace render_interface_tests
