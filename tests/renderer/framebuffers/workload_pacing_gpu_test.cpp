// Workloads become frames on a window: the workload queue with the product's frame pacing and
// the present queue, on the software Vulkan driver with the renderer's shader library under X11
// (Xvfb in the test script; skipped without a display). A game at 20 frames per second on a
// display wanted at 60 is shown three times per game frame; destroying the queues in the middle
// of an interpolated workload, or with the window at no size, ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "pacing_clocks.h"
#include "platform/window.h"
#include "render_queues_fixture.h"
#include "ulvo/framebuffer.h"
#include "ulvo/present_queue.h"
#include "vantle/vulkan/vulkan_factory.h"
#include "workload_recording_fixture.h"

namespace workload_recording_tests {
namespace workload_pacing_gpu_test {
namespace {

constexpr uint32_t framebufferAddress = 0x100000;
constexpr uint32_t pictureWidth = 320;
constexpr uint32_t pictureHeight = 240;

std::atomic<uint32_t> framesDrawn{0};
void countDrawnFrame(vantle::RenderCommandList*, vantle::RenderFramebuffer*) {
    framesDrawn++;
}

class WorkloadPacingGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "no X11 display";
        }
        window_ = platform::Window::create("frame pacing test", 640, 480);
        ASSERT_NE(window_, nullptr);
        appWindow_.setupFromHandle(window_.get(), &listener_);
        interface_ = vantle::CreateVulkanInterface();
        ASSERT_NE(interface_, nullptr);
        device_ = interface_->createDevice("");
        ASSERT_NE(device_, nullptr);
        surroundings_ = std::make_unique<RecordingSurroundings>(*interface_, *device_, true);
        presentWorker_ = std::make_unique<Ulvo::RenderWorker>(device_.get(), "Present Graphics",
                                                              vantle::RenderCommandListType::DIRECT);
        vantle::RenderSwapChainDesc desc;
        const platform::NativeWindow native = window_->native();
        desc.windowHandle = {native.display, native.window};
        desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        desc.maxFrameLatency = 2;
        swapChain_ = presentWorker_->commandQueue->createSwapChain(desc);
        rdram_.assign(4 * 1024 * 1024 / 4, 0);
        framesDrawn = 0;
        Ulvo::SetRenderHooks(nullptr, countDrawnFrame, nullptr);
        {
            Ulvo::SharedResources& shared = surroundings_->shared;
            std::lock_guard lock(shared.configMutex);
            shared.userConfig.refreshRate = Ulvo::UserConfiguration::RefreshRate::Manual;
            shared.userConfig.refreshRateTarget = 60;
        }

        workloadQueue_ = std::make_unique<Ulvo::WorkloadQueue>();
        workloadQueue_->replacePacingClock(clock_);  // no frame skipped for a slow machine
        presentQueue_ = std::make_unique<Ulvo::PresentQueue>();
        surroundings_->setupQueue(*workloadQueue_, presentQueue_.get(), nullptr);
        Ulvo::PresentQueue::Setup setup;
        setup.window = &appWindow_;
        setup.device = device_.get();
        setup.swapChain = swapChain_.get();
        setup.presentWorker = presentWorker_.get();
        setup.workloadQueue = workloadQueue_.get();
        setup.sharedResources = &surroundings_->shared;
        setup.shaderLibrary = surroundings_->library.get();
        setup.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
        setup.rdram = Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(rdram_.data()), rdram_.size() * 4);
        presentQueue_->setup(setup);
    }

    void TearDown() override {
        // Each queue's thread waits on the other: both stop before either goes.
        if (workloadQueue_ != nullptr) {
            workloadQueue_->stop();
        }
        if (presentQueue_ != nullptr) {
            presentQueue_->stop();
        }
        workloadQueue_.reset();
        presentQueue_.reset();
        surroundings_.reset();
        Ulvo::SetRenderHooks(nullptr, nullptr, nullptr);
    }

    // A game frame at 20 per second drawing the whole 320x240 framebuffer, handed over as the
    // display-list state does: after present request `id - 1`.
    void handOverWorkload(uint64_t id) {
        Ulvo::Workload& workload = workloadQueue_->workload(workloadQueue_->writeCursor());
        workload.reset();
        RecordingSurroundings::addPair(workload, framebufferAddress, pictureWidth,
                                       pixels(0, 0, pictureWidth, pictureHeight), 1);
        workload.refreshRate = 20;
        workload.viFramebufferSize = {pictureWidth, pictureHeight};
        workload.presentCounter = id - 1;
        workload.handoffId = id;
        workloadQueue_->advanceToNextWorkload();
    }

    // The screen update after workload `id`, showing the framebuffer it drew.
    void queuePresent(uint64_t id) {
        Ulvo::PresentRequest& request = presentQueue_->request(presentQueue_->writeCursor());
        request.vi = Ulvo::VI{};
        request.vi.statusReg = 2;
        request.vi.widthReg = pictureWidth;
        request.vi.originReg = framebufferAddress + pictureWidth * 2;
        request.vi.hStartReg = (0x6Cu << 16) | 0x2EC;
        request.vi.vStartReg = (0x25u << 16) | 0x1FF;
        request.vi.xScaleReg = 0x200;
        request.vi.yScaleReg = 0x400;
        request.presentId = id;
        request.workloadId = id;
        presentQueue_->advanceToNextPresent();
    }

    // Frames put on the window for game frame `id`.
    uint32_t showGameFrame(uint64_t id) {
        const uint32_t before = framesDrawn.load();
        handOverWorkload(id);
        queuePresent(id);
        presentQueue_->waitForPresentId(id);
        presentQueue_->waitForIdle();  // every frame of the request shown
        return framesDrawn.load() - before;
    }

    renderer_framebuffers_tests::QuietListener listener_;
    std::unique_ptr<platform::Window> window_;
    Ulvo::ApplicationWindow appWindow_;
    std::unique_ptr<vantle::RenderInterface> interface_;
    std::unique_ptr<vantle::RenderDevice> device_;
    std::unique_ptr<RecordingSurroundings> surroundings_;
    std::unique_ptr<Ulvo::RenderWorker> presentWorker_;
    std::unique_ptr<vantle::RenderSwapChain> swapChain_;
    std::vector<uint32_t> rdram_;
    ManualClock clock_;
    std::unique_ptr<Ulvo::WorkloadQueue> workloadQueue_;
    std::unique_ptr<Ulvo::PresentQueue> presentQueue_;
};

TEST_F(WorkloadPacingGpuTest, AGameAtTwentyOnADisplayAtSixtyIsShownThreeTimesPerGameFrame) {
    // The first game frame is shown once: the screen has not shown its framebuffer yet, so
    // there is nothing to interpolate.
    EXPECT_EQ(showGameFrame(1), 1u);
    for (uint64_t id = 2; id <= 5; ++id) {
        EXPECT_EQ(showGameFrame(id), 3u) << "game frame " << id;
    }
    std::lock_guard lock(surroundings_->shared.progressMutex);
    EXPECT_EQ(surroundings_->shared.interpolationTargets.size(), 2u);
}

// TearDown destroys both queues in the middle of what each test leaves running; a hang is
// bounded by the test's time-out.
TEST_F(WorkloadPacingGpuTest, DestroyingTheQueuesInTheMiddleOfAnInterpolatedWorkloadEnds) {
    EXPECT_EQ(showGameFrame(1), 1u);
    EXPECT_EQ(showGameFrame(2), 3u);
    handOverWorkload(3);
    queuePresent(3);
    workloadQueue_->waitForWorkloadId(3);  // its generated frames are being recorded and shown
}

TEST_F(WorkloadPacingGpuTest, DestroyingTheQueuesWithTheWindowAtNoSizeEnds) {
    EXPECT_EQ(showGameFrame(1), 1u);
    window_->set_client_size(0, 0);
    handOverWorkload(2);
    queuePresent(2);
    handOverWorkload(3);
    queuePresent(3);
    workloadQueue_->waitForWorkloadId(2);
}

}  // namespace
}  // namespace workload_pacing_gpu_test
}  // namespace workload_recording_tests
