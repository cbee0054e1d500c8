// Submission and fence waits that both backends promise alike, run on each backend over the
// machine's Vulkan driver: a fence never submitted, semaphores chaining submissions and
// submissions from four threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "support/gpu_work.h"

namespace render_interface_tests {
namespace backend_queue_test {
namespace {

using test_support::BackendGpuTest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using vantle::RenderCommandListType;

using BackendSubmission = BackendGpuTest;

// Submits empty batches to command queues and checks that fence waits return and settle. A first
// submission signals a semaphore, a second waits on it and signals a fence, and the wait on that
// fence covers both. The same pattern then runs on four threads, each with its own queue, fence
// and semaphore. Standard error is captured around the submissions, as a complaint printed there
// fails the test.
TEST_P(BackendSubmission, AWaitOnAFenceThatWasNeverSubmittedReturnsAtOnce) {
    auto queue = renderDevice().createCommandQueue(RenderCommandListType::DIRECT);
    auto fence = renderDevice().createCommandFence();
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    // The wait runs on its own thread so that this one can give up after a time limit if it never
    // returns.
    std::thread waiter([&] {
        queue->waitForCommandFence(fence.get());
        returned.set_value();
    });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "waitForCommandFence on a fence never submitted did not return";
        // A stuck thread cannot be stopped, and it still uses the queue and fence of this
        // function. Returning would destroy them under it, so the process is aborted after the
        // failure is recorded.
        waiter.detach();
        std::abort();
    }
    waiter.join();
}

TEST_P(BackendSubmission, SemaphoresChainSubmissionsAndEachWaitSettlesItsFence) {
    auto queue = renderDevice().createCommandQueue(RenderCommandListType::DIRECT);
    auto fence = renderDevice().createCommandFence();
    auto semaphore = renderDevice().createCommandSemaphore();
    vantle::RenderCommandSemaphore* semaphores[] = {semaphore.get()};

    CaptureStderr();
    // Reusing one semaphore and one fence for three rounds shows that each wait leaves them ready
    // for the next submission.
    for (int round = 0; round < 3; round++) {
        queue->executeCommandLists(nullptr, 0, nullptr, 0, semaphores, 1, nullptr);
        queue->executeCommandLists(nullptr, 0, semaphores, 1, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
        EXPECT_TRUE(nativeSteps().fenceSettled(*fence)) << round;
    }
    EXPECT_EQ(GetCapturedStderr(), "");
}

// Four queue objects (on Vulkan sharing lavapipe's single native queue) submit from four threads.
TEST_P(BackendSubmission, QueuesSubmitFromFourThreads) {
    constexpr int threadCount = 4;
    std::vector<std::unique_ptr<vantle::RenderCommandQueue>> queues;
    for (int i = 0; i < threadCount; i++) {
        queues.push_back(renderDevice().createCommandQueue(RenderCommandListType::DIRECT));
    }
    // The capture covers the whole process, so it begins before the threads start and ends after
    // they are joined.
    CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        // The index is captured by value because the loop changes t while the threads run; the
        // queue list is complete by now and no longer changes.
        threads.emplace_back([&, t] {
            auto fence = renderDevice().createCommandFence();
            auto semaphore = renderDevice().createCommandSemaphore();
            vantle::RenderCommandSemaphore* semaphores[] = {semaphore.get()};
            for (int i = 0; i < 200; i++) {
                queues[t]->executeCommandLists(nullptr, 0, nullptr, 0, semaphores, 1, nullptr);
                queues[t]->executeCommandLists(nullptr, 0, semaphores, 1, nullptr, 0, fence.get());
                queues[t]->waitForCommandFence(fence.get());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, BackendSubmission,
                         ::testing::Values(&test_support::vulkanGpuSteps(), &test_support::d3d12GpuSteps()),
                         test_support::backendTestName);

}  // namespace
}  // namespace backend_queue_test
}  // namespace render_interface_tests
