// The present queue on the software Vulkan driver under X11 (Xvfb in the test script; skipped
// without a display): a framebuffer in console memory that no workload drew is shown straight
// from it, and a capture of the window shows it; while the window is hidden, requests are taken
// and marked presented without drawing until it comes back.
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/screen_capture.h"
#include "platform/window.h"
#include "render_queues_fixture.h"
#include "ulvo/inspector.h"
#include "ulvo/present_queue.h"
#include "ulvo/shared_resources.h"
#include "ulvo/workload_queue.h"
#include "vantle/vulkan/vulkan_factory.h"

namespace renderer_framebuffers_tests {
namespace present_queue_gpu_test {
namespace {

constexpr uint32_t framebufferAddress = 0x100000;
constexpr uint32_t pictureWidth = 320;
constexpr uint32_t pictureHeight = 240;
constexpr uint32_t barCount = 8;

struct Rgb {
    uint8_t r, g, b;
};
// White, yellow, cyan, green, magenta, red, blue, black.
constexpr Rgb bars[barCount] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

std::atomic<uint32_t> framesDrawn{0};
void countDrawnFrame(vantle::RenderCommandList*, vantle::RenderFramebuffer*) {
    framesDrawn++;
}

class PresentQueueGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "no X11 display";
        }
        window_ = platform::Window::create("present queue test", 640, 480);
        ASSERT_NE(window_, nullptr);
        appWindow_.setupFromHandle(window_.get(), &listener_);
        interface_ = vantle::CreateVulkanInterface();
        ASSERT_NE(interface_, nullptr);
        device_ = interface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        library_ = std::make_unique<Ulvo::ShaderLibrary>(false, true);
        library_->setupCommonShaders(*interface_, *device_);
        library_->setupMultisamplingShaders(*interface_, *device_, vantle::RenderMultisampling{});
        worker_ = std::make_unique<Ulvo::RenderWorker>(device_.get(), "Present Graphics",
                                                       vantle::RenderCommandListType::DIRECT);
        vantle::RenderSwapChainDesc desc;
        const platform::NativeWindow native = window_->native();
        desc.windowHandle = {native.display, native.window};
        desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        desc.maxFrameLatency = 2;
        swapChain_ = worker_->commandQueue->createSwapChain(desc);
        rdram_.assign(4 * 1024 * 1024 / 4, 0);
        writeColourBars();
        framesDrawn = 0;
        Ulvo::SetRenderHooks(nullptr, countDrawnFrame, nullptr);

        Ulvo::PresentQueue::Setup setup;
        setup.window = &appWindow_;
        setup.device = device_.get();
        setup.swapChain = swapChain_.get();
        setup.presentWorker = worker_.get();
        setup.workloadQueue = &workloadQueue_;  // not started: every workload counts as recorded
        setup.sharedResources = &shared_;
        setup.shaderLibrary = library_.get();
        setup.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
        setup.rdram = Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(rdram_.data()), rdram_.size() * 4);
        presentQueue_ = std::make_unique<Ulvo::PresentQueue>();
        presentQueue_->setup(setup);
    }

    void TearDown() override {
        presentQueue_.reset();
        Ulvo::SetRenderHooks(nullptr, nullptr, nullptr);
    }

    // RGBA5551 pixels, eight vertical bars of 40 pixels; each halfword at its console address.
    void writeColourBars() {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(rdram_.data());
        for (uint32_t y = 0; y < pictureHeight; y++) {
            for (uint32_t x = 0; x < pictureWidth; x++) {
                const Rgb& c = bars[x / (pictureWidth / barCount)];
                const uint16_t pixel =
                    static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 3) << 6) | ((c.b >> 3) << 1) | 1);
                const uint32_t address = framebufferAddress + (y * pictureWidth + x) * 2;
                std::memcpy(bytes + (address ^ 2), &pixel, 2);
            }
        }
    }

    static Ulvo::VI colourBarPicture() {
        Ulvo::VI vi;
        vi.statusReg = 2;
        vi.widthReg = pictureWidth;
        vi.originReg = framebufferAddress + pictureWidth * 2;
        vi.hStartReg = (0x6Cu << 16) | 0x2EC;
        vi.vStartReg = (0x25u << 16) | 0x1FF;
        vi.xScaleReg = 0x200;
        vi.yScaleReg = 0x400;
        return vi;
    }

    void present(uint64_t id) {
        Ulvo::PresentRequest& request = presentQueue_->request(presentQueue_->writeCursor());
        request.vi = colourBarPicture();
        request.presentId = id;
        request.workloadId = 0;
        presentQueue_->advanceToNextPresent();
        presentQueue_->waitForPresentId(id);
        presentQueue_->waitForIdle();
    }

    static bool near(uint8_t value, uint8_t expected) {
        return value + 12 >= expected && value <= expected + 12;
    }

    // Whether a capture of the window shows the bars, sampled in the middle of each.
    bool windowShowsBars() {
        std::optional<platform::RgbaImage> image = platform::capture_client_area(window_->native());
        if (!image || image->width == 0) {
            return false;
        }
        const uint32_t y = image->height / 2;
        for (uint32_t bar = 0; bar < barCount; bar++) {
            const uint32_t x = (2 * bar + 1) * image->width / (2 * barCount);
            const uint8_t* pixel = &image->pixels[(size_t(y) * image->width + x) * 4];
            if (!near(pixel[0], bars[bar].r) || !near(pixel[1], bars[bar].g) || !near(pixel[2], bars[bar].b)) {
                return false;
            }
        }
        return true;
    }

    // The server shows a present a little after it was queued: ask again within a generous bound.
    bool windowComesToShowBars() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (windowShowsBars()) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    QuietListener listener_;
    std::unique_ptr<platform::Window> window_;
    Ulvo::ApplicationWindow appWindow_;
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<Ulvo::ShaderLibrary> library_;
    std::unique_ptr<Ulvo::RenderWorker> worker_;
    std::unique_ptr<vantle::RenderSwapChain> swapChain_;
    std::vector<uint32_t> rdram_;
    Ulvo::SharedResources shared_;
    Ulvo::WorkloadQueue workloadQueue_;
    std::unique_ptr<Ulvo::PresentQueue> presentQueue_;
};

TEST_F(PresentQueueGpuTest, AFramebufferNoWorkloadDrewIsShownFromConsoleMemory) {
    {
        // Workloads draw at twice the console's resolution; the picture from console memory
        // is drawn at its own and still fills the window.
        std::lock_guard lock(shared_.configMutex);
        shared_.resolutionScale = {2.0f, 2.0f};
    }
    present(1);
    EXPECT_EQ(framesDrawn.load(), 1u);
    EXPECT_TRUE(windowComesToShowBars());
}

TEST_F(PresentQueueGpuTest, RequestsWhileTheWindowIsHiddenAreMarkedPresentedWithoutDrawing) {
    present(1);
    ASSERT_EQ(framesDrawn.load(), 1u);
    window_->hide();
    present(2);
    present(3);
    EXPECT_EQ(presentQueue_->presentedId(), 3u);
    EXPECT_EQ(framesDrawn.load(), 1u);
    window_->show();
    present(4);
    EXPECT_EQ(framesDrawn.load(), 2u);
    EXPECT_TRUE(windowComesToShowBars());
}

TEST_F(PresentQueueGpuTest, AFramebufferRunningPastConsoleMemoryIsNotRead) {
    // An end field below its start makes the VI's height huge: the frame stays black.
    Ulvo::PresentRequest& request = presentQueue_->request(presentQueue_->writeCursor());
    request.vi = colourBarPicture();
    request.vi.vStartReg = (0x1FFu << 16) | 0x25;
    request.presentId = 1;
    presentQueue_->advanceToNextPresent();
    presentQueue_->waitForPresentId(1);
    presentQueue_->waitForIdle();
    EXPECT_EQ(framesDrawn.load(), 1u);
    EXPECT_FALSE(windowShowsBars());
}

// The inspector in the queue's slot is drawn over the picture in the same present: a blue
// panel over the top of the first two bars, the bars below it unchanged.
TEST_F(PresentQueueGpuTest, TheInstalledInspectorIsDrawnOverThePicture) {
    {
        std::lock_guard lock(presentQueue_->inspectorMutex);
        presentQueue_->inspector = std::make_unique<Ulvo::Inspector>(
            device_.get(), swapChain_.get(), Ulvo::UserConfiguration::GraphicsAPI::Vulkan, window_.get());
    }
    Ulvo::Inspector& inspector = *presentQueue_->inspector;
    ASSERT_TRUE(inspector.available());
    inspector.newFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(160.0f, 100.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 1.0f, 1.0f));
    ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    ImGui::PopStyleColor();
    inspector.endFrame();

    auto panelShows = [&] {
        std::optional<platform::RgbaImage> image = platform::capture_client_area(window_->native());
        if (!image || image->width < 160 || image->height < 100) {
            return false;
        }
        const uint8_t* pixel = &image->pixels[(size_t(50) * image->width + 80) * 4];
        return near(pixel[0], 0) && near(pixel[1], 0) && near(pixel[2], 255);
    };
    present(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool shown = panelShows();
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        shown = panelShows();
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(windowShowsBars());
}

}  // namespace
}  // namespace present_queue_gpu_test
}  // namespace renderer_framebuffers_tests
