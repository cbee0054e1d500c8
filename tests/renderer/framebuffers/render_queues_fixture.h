#pragma once
// The workload and present queues on the recording backend: a device with the shader library,
// the "Workload Graphics" and "Present Graphics" workers, a swap chain of two textures, the
// shared resources and an application window without a window. Tests set the queues up
// themselves (a queue that is not set up has no thread and its waits return at once) and play
// the threads they leave out. Gates and waits here have no time-out of their own: CTest's
// bounds a test that would hang.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/application_window.h"
#include "ulvo/present_queue.h"
#include "ulvo/render_worker.h"
#include "ulvo/shader_library.h"
#include "ulvo/shared_resources.h"
#include "ulvo/workload_queue.h"
#include "vantle/render_interface.h"

namespace renderer_framebuffers_tests {

// A one-way signal between threads.
class Gate {
public:
    void open();
    void waitOpen();
    bool isOpen();

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// The recording swap chain, noting when each present began: the present thread asks whether
// vertical sync is on once per present, after any pacing wait and before it notes the present's
// start time.
class TimedSwapChain final : public vantle::RenderSwapChain {
public:
    explicit TimedSwapChain(std::unique_ptr<vantle::RenderSwapChain> inner) : inner_(std::move(inner)) {}
    bool present(uint32_t index, vantle::RenderCommandSemaphore* const* waits, uint32_t count) override {
        return inner_->present(index, waits, count);
    }
    void wait() override {
        inner_->wait();
    }
    bool resize() override {
        return inner_->resize();
    }
    bool needsResize() const override {
        return inner_->needsResize();
    }
    void setVsyncEnabled(bool enabled) override {
        inner_->setVsyncEnabled(enabled);
    }
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override {
        return inner_->getWidth();
    }
    uint32_t getHeight() const override {
        return inner_->getHeight();
    }
    vantle::RenderTexture* getTexture(uint32_t index) override {
        return inner_->getTexture(index);
    }
    uint32_t getTextureCount() const override {
        return inner_->getTextureCount();
    }
    bool acquireTexture(vantle::RenderCommandSemaphore* signal, uint32_t* index) override {
        return inner_->acquireTexture(signal, index);
    }
    vantle::RenderWindow getWindow() const override {
        return inner_->getWindow();
    }
    bool isEmpty() const override {
        return inner_->isEmpty();
    }
    uint32_t getRefreshRate() const override {
        return inner_->getRefreshRate();
    }

    std::vector<std::chrono::steady_clock::time_point> presentStarts() const;

private:
    std::unique_ptr<vantle::RenderSwapChain> inner_;
    mutable std::mutex mutex_;
    mutable std::vector<std::chrono::steady_clock::time_point> presentStarts_;
};

// A listener that asks for no event routing.
class QuietListener final : public Ulvo::ApplicationWindow::Listener {
public:
    bool usesEventFilters() override {
        return false;
    }
    bool sdlEventFilter(const platform::SystemEvent&) override {
        return false;
    }
};

class RenderQueuesFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // The workload queue goes first, as the Application destroys them.
    void TearDown() override;

    // Starts the workload queue with `processing` as what its thread does with a slot. Without
    // `withPresentQueue` it knows no present queue, so the present queue may go first (no
    // workload may then be handed over).
    void setupWorkloadQueue(Ulvo::WorkloadQueue::WorkloadProcessing processing, bool withPresentQueue = true);
    void setupPresentQueue();

    // Polls the call log until `predicate` holds; fails the test after a generous bound.
    void waitForLog(const std::function<bool(const std::vector<std::string>&)>& predicate);
    size_t countCalls(const std::string& text) const;

    test_support::RecordingBackendSettings settings;  // read by SetUp
    std::shared_ptr<test_support::RenderCallLog> log = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> renderInterface;
    std::unique_ptr<vantle::RenderDevice> device;
    std::unique_ptr<Ulvo::ShaderLibrary> library;
    std::unique_ptr<Ulvo::RenderWorker> workloadWorker;
    std::unique_ptr<Ulvo::RenderWorker> presentWorker;
    std::unique_ptr<TimedSwapChain> swapChain;
    Ulvo::ApplicationWindow window;
    Ulvo::SharedResources shared;
    std::unique_ptr<Ulvo::PresentQueue> presentQueue = std::make_unique<Ulvo::PresentQueue>();
    std::unique_ptr<Ulvo::WorkloadQueue> workloadQueue = std::make_unique<Ulvo::WorkloadQueue>();
};

}  // namespace renderer_framebuffers_tests
