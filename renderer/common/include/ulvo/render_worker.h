#pragma once
// What one renderer thread needs to submit GPU work on its own: a command queue, one command
// list and one fence, under a name. A worker is used by one thread at a time; its owner hands
// it to exactly one consumer. Its queue, list and fence live as long as it does.
#include <memory>
#include <string>

#include "vantle/render_interface.h"

namespace Ulvo {

class RenderWorker {
public:
    // Creates, in this order, a command queue of `commandListType` on the device, a command
    // list on that queue and a fence on the device.
    RenderWorker(vantle::RenderDevice* device, std::string name, vantle::RenderCommandListType commandListType);
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Submits the command list alone, with no semaphores, signalling the worker's fence.
    void execute();
    // Blocks until the fence of the last execute has been signalled.
    void wait();

    vantle::RenderDevice* const device;  // borrowed
    const std::string name;
    // Declared in creation order, so that destruction takes the fence, the list, then the queue.
    std::unique_ptr<vantle::RenderCommandQueue> commandQueue;
    std::unique_ptr<vantle::RenderCommandList> commandList;
    std::unique_ptr<vantle::RenderCommandFence> commandFence;
};

// One batch recorded on a worker and run to completion: construction begins the worker's
// command list; destruction ends it, executes it and waits for the fence, so the batch has
// finished on the GPU when the scope ends.
class RenderWorkerExecution {
public:
    explicit RenderWorkerExecution(RenderWorker& worker);
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;
    ~RenderWorkerExecution();

private:
    RenderWorker& worker_;
};

}  // namespace Ulvo
