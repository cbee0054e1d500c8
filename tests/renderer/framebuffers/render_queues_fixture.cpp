#include "render_queues_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace renderer_framebuffers_tests {

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    condition_.notify_all();
}

void Gate::waitOpen() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [&] {
        return open_;
    });
}

bool Gate::isOpen() {
    std::lock_guard lock(mutex_);
    return open_;
}

bool TimedSwapChain::isVsyncEnabled() const {
    {
        std::lock_guard lock(mutex_);
        presentStarts_.push_back(std::chrono::steady_clock::now());
    }
    return inner_->isVsyncEnabled();
}

std::vector<std::chrono::steady_clock::time_point> TimedSwapChain::presentStarts() const {
    std::lock_guard lock(mutex_);
    return presentStarts_;
}

void RenderQueuesFixture::SetUp() {
    renderInterface = test_support::CreateRecordingInterface(log, settings);
    device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    library = std::make_unique<Ulvo::ShaderLibrary>(false, true);
    library->setupCommonShaders(*renderInterface, *device);
    workloadWorker =
        std::make_unique<Ulvo::RenderWorker>(device.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT);
    presentWorker =
        std::make_unique<Ulvo::RenderWorker>(device.get(), "Present Graphics", vantle::RenderCommandListType::DIRECT);
    vantle::RenderSwapChainDesc desc;
    desc.format = vantle::RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    desc.maxFrameLatency = 2;
    swapChain = std::make_unique<TimedSwapChain>(presentWorker->commandQueue->createSwapChain(desc));
}

void RenderQueuesFixture::TearDown() {
    // Each queue's thread waits on the other: both stop before either goes.
    if (workloadQueue != nullptr) {
        workloadQueue->stop();
    }
    if (presentQueue != nullptr) {
        presentQueue->stop();
    }
    workloadQueue.reset();
    presentQueue.reset();
}

void RenderQueuesFixture::setupWorkloadQueue(Ulvo::WorkloadQueue::WorkloadProcessing processing,
                                             bool withPresentQueue) {
    workloadQueue->replaceWorkloadProcessing(std::move(processing));
    Ulvo::WorkloadQueue::Setup setup;
    setup.device = device.get();
    setup.worker = workloadWorker.get();
    setup.presentQueue = withPresentQueue ? presentQueue.get() : nullptr;
    setup.sharedResources = &shared;
    setup.shaderLibrary = library.get();
    setup.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
    workloadQueue->setup(setup);
}

void RenderQueuesFixture::setupPresentQueue() {
    Ulvo::PresentQueue::Setup setup;
    setup.window = &window;
    setup.device = device.get();
    setup.swapChain = swapChain.get();
    setup.presentWorker = presentWorker.get();
    setup.workloadQueue = workloadQueue.get();
    setup.sharedResources = &shared;
    setup.shaderLibrary = library.get();
    setup.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
    presentQueue->setup(setup);
}

void RenderQueuesFixture::waitForLog(const std::function<bool(const std::vector<std::string>&)>& predicate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!predicate(log->calls())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the call log never showed what was awaited";
        std::this_thread::yield();
    }
}

size_t RenderQueuesFixture::countCalls(const std::string& text) const {
    std::vector<std::string> calls = log->calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), text));
}

}  // namespace renderer_framebuffers_tests
