/*
 * Records and submits GPU work on a queue, command list and fence owned by one worker. A
 * RenderWorkerExecution spans the recording: its constructor opens the list, and its destructor
 * closes it, submits it and blocks until the fence is signalled.
 */
#include "ulvo/render_worker.h"

#include <utility>

namespace Ulvo {

RenderWorker::RenderWorker(vantle::RenderDevice* device, std::string name,
                           vantle::RenderCommandListType commandListType)
    : device(device), name(std::move(name)) {
    commandQueue = device->createCommandQueue(commandListType);
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

void RenderWorker::execute() {
    // The fence passed here is the one wait blocks on, so each submission should be waited for
    // before the next.
    vantle::RenderCommandList* lists[] = {commandList.get()};
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void RenderWorker::wait() {
    commandQueue->waitForCommandFence(commandFence.get());
}

RenderWorkerExecution::RenderWorkerExecution(RenderWorker& worker) : worker_(worker) {
    worker_.commandList->begin();
}

// The list must be closed before it is submitted. Waiting last means the list is free to be
// recorded again once the scope ends, and the worker must outlive this object.
RenderWorkerExecution::~RenderWorkerExecution() {
    worker_.commandList->end();
    worker_.execute();
    worker_.wait();
}

}  // namespace Ulvo
