// Render workers on the recording backend: what they create, submit, wait for and destroy.
#include "ulvo/render_worker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_render_backend.h"

namespace render_worker_test {

namespace {

using test_support::RenderCallLog;

// The order of the members matters: each initializer uses the member above it, and destruction
// runs the other way, device first and log last.
class RenderWorkerTest : public ::testing::Test {
protected:
    std::shared_ptr<RenderCallLog> log_ = std::make_shared<RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface_ = test_support::CreateRecordingInterface(log_);
    std::unique_ptr<vantle::RenderDevice> device_ = interface_->createDevice("");
};

TEST_F(RenderWorkerTest, CreatesQueueListAndFenceInOrderAndDestroysThemInReverse) {
    // Drops what building the fixture recorded, leaving the worker's own calls.
    log_->clear();
    {
        Ulvo::RenderWorker worker(device_.get(), "Texture Copy", vantle::RenderCommandListType::COPY);
        EXPECT_EQ(worker.name, "Texture Copy");
        EXPECT_EQ(worker.device, device_.get());
        // The device makes the queue and the fence, but the list comes from the queue, so the
        // queue has to exist before it.
        EXPECT_EQ(log_->calls(), (std::vector<std::string>{
                                     "device#1.createCommandQueue(3, commandQueue#1)",
                                     "commandQueue#1.createCommandList(commandList#1)",
                                     "device#1.createCommandFence(commandFence#1)",
                                 }));
        // Cleared while the worker is still alive, so the log read after the scope holds its
        // destruction alone.
        log_->clear();
    }
    EXPECT_EQ(log_->calls(), (std::vector<std::string>{
                                 "commandFence#1.destroy()",
                                 "commandList#1.destroy()",
                                 "commandQueue#1.destroy()",
                             }));
}

TEST_F(RenderWorkerTest, ExecutionScopeRecordsSubmitsAloneAndWaitsForTheFence) {
    Ulvo::RenderWorker worker(device_.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT);
    log_->clear();
    {
        // The constructor begins the list; the destructor ends it, submits it and waits for the
        // fence.
        Ulvo::RenderWorkerExecution execution(worker);
        worker.commandList->dispatch(1, 2, 3);
    }
    // Called directly, execute and wait neither begin nor end the list: the log shows the same
    // recorded list submitted a second time with the same fence.
    worker.execute();
    worker.wait();
    EXPECT_EQ(log_->calls(), (std::vector<std::string>{
                                 "commandList#1.begin()",
                                 "commandList#1.dispatch(1, 2, 3)",
                                 "commandList#1.end()",
                                 "commandQueue#1.executeCommandLists([commandList#1], null, null, commandFence#1)",
                                 "commandQueue#1.waitForCommandFence(commandFence#1)",
                                 "commandQueue#1.executeCommandLists([commandList#1], null, null, commandFence#1)",
                                 "commandQueue#1.waitForCommandFence(commandFence#1)",
                             }));
}

}  // namespace

}  // namespace render_worker_test
