#include "ulvo/buffer_uploader.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "platform/thread_names.h"
#include "ulvo/thread_utilities.h"

namespace Ulvo {
namespace {

constexpr uint64_t bufferGranularity = 256;

// Half again the needed size, at least 256 bytes, in whole multiples of 256 bytes: arrays
// that grow a little each frame do not re-create their buffers every frame.
uint64_t grownBufferSize(uint64_t neededSize) {
    uint64_t size = std::max(bufferGranularity, neededSize * 3 / 2);
    return (size + bufferGranularity - 1) / bufferGranularity * bufferGranularity;
}

// Scratch barrier list of the recording thread, reused across calls.
std::vector<vantle::RenderBufferBarrier>& barrierScratch() {
    thread_local std::vector<vantle::RenderBufferBarrier> barriers;
    barriers.clear();
    return barriers;
}

}  // namespace

BufferPair& BufferPair::operator=(BufferPair&& other) noexcept {
    if (this != &other) {
        formattedViews.clear();  // the old views, while the buffer they view still exists
        uploadBuffer = std::move(other.uploadBuffer);
        gpuBuffer = std::move(other.gpuBuffer);
        formattedViews = std::move(other.formattedViews);
        allocatedSize = other.allocatedSize;
    }
    return *this;
}

BufferUploader::BufferUploader(vantle::RenderDevice* device) : device_(device) {
    thread_ = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        // Cleared under the job mutex, so that the thread cannot miss the wake-up between
        // checking the flag and starting to wait.
        std::lock_guard lock(jobMutex_);
        running_ = false;
    }
    jobCondition_.notify_all();
    thread_.join();
}

void BufferUploader::submit(RenderWorker& worker, std::span<const BufferUploadJob> jobs) {
    assert(worker.device == device_);
    {
        std::lock_guard lock(jobMutex_);
        jobs_.clear();
        for (const BufferUploadJob& job : jobs) {
            jobs_.push_back(QueuedJob{job, false});
        }
        prepareBuffers(*worker.device, jobs_);
        workPending_ = true;
    }
    jobCondition_.notify_all();
}

void BufferUploader::wait() {
    std::unique_lock lock(completionMutex_);
    completionCondition_.wait(lock, [this] {
        return !workPending_;
    });
}

void BufferUploader::prepareBuffers(vantle::RenderDevice& device, std::vector<QueuedJob>& jobs) {
    for (QueuedJob& queued : jobs) {
        BufferUploadJob& job = queued.job;
        BufferPair& pair = *job.destination;
        // The buffers hold the whole array, not only the range being uploaded.
        const uint64_t neededSize = job.end * job.stride;
        if (pair.gpuBuffer != nullptr && (!job.pending() || pair.allocatedSize >= neededSize)) {
            continue;
        }
        pair.formattedViews.clear();
        pair.allocatedSize = grownBufferSize(neededSize);
        pair.uploadBuffer = device.createBuffer({pair.allocatedSize, vantle::RenderHeapType::UPLOAD, 0, false});
        pair.gpuBuffer =
            device.createBuffer({pair.allocatedSize, vantle::RenderHeapType::DEFAULT, job.bufferFlags, false});
        for (vantle::RenderFormat format : job.formats) {
            pair.formattedViews.push_back(pair.gpuBuffer->createBufferFormattedView(format));
        }
        // The new buffers hold nothing yet: upload the whole array (the caller's job is unchanged).
        job.begin = 0;
    }
}

void BufferUploader::threadLoop() {
    setThreadName("Ulvo Buffer");
    while (running_) {
        std::unique_lock jobLock(jobMutex_);
        jobCondition_.wait(jobLock, [this] {
            return !running_ || workPending_;
        });
        if (running_) {
            for (QueuedJob& queued : jobs_) {
                if (queued.job.pending()) {
                    copyIntoUploadBuffer(queued);
                }
            }
        }
        {
            std::lock_guard completionLock(completionMutex_);
            workPending_ = false;
        }
        completionCondition_.notify_all();
    }
    platform::forget_current_thread_name();
}

void BufferUploader::copyIntoUploadBuffer(QueuedJob& queued) {
    const BufferUploadJob& job = queued.job;
    vantle::RenderBuffer& uploadBuffer = *job.destination->uploadBuffer;
    // The upload buffer mirrors the array: element i is at i x stride in both.
    const uint64_t position = job.begin * job.stride;
    const uint64_t length = (job.end - job.begin) * job.stride;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer.map(0, nullptr));
    if (mapped == nullptr) {
        // A buffer whose creation failed has no memory: nothing is written, and the job is
        // left out of the recorded barriers and copies.
        return;
    }
    std::memcpy(mapped + position, job.data + position, length);
    const vantle::RenderRange writtenRange{position, position + length};
    uploadBuffer.unmap(0, &writtenRange);
    queued.written = true;
}

void BufferUploader::commandListBeforeBarriers(RenderWorker& worker) {
    recordGpuBufferBarriers(worker, vantle::RenderBarrierStage::COPY, vantle::RenderBufferAccess::WRITE);
}

void BufferUploader::commandListCopyResources(RenderWorker& worker) {
    for (const QueuedJob& queued : jobs_) {
        if (!queued.written) {
            continue;
        }
        const BufferUploadJob& job = queued.job;
        const uint64_t offset = job.begin * job.stride;
        worker.commandList->copyBufferRegion({job.destination->gpuBuffer.get(), offset},
                                             {job.destination->uploadBuffer.get(), offset},
                                             (job.end - job.begin) * job.stride);
    }
}

void BufferUploader::commandListAfterBarriers(RenderWorker& worker) {
    constexpr uint32_t allStages =
        vantle::RenderBarrierStage::GRAPHICS | vantle::RenderBarrierStage::COMPUTE | vantle::RenderBarrierStage::COPY;
    recordGpuBufferBarriers(worker, allStages, vantle::RenderBufferAccess::READ);
}

void BufferUploader::recordGpuBufferBarriers(RenderWorker& worker, uint32_t stages,
                                             vantle::RenderBufferAccess access) const {
    std::vector<vantle::RenderBufferBarrier>& barriers = barrierScratch();
    for (const QueuedJob& queued : jobs_) {
        if (queued.written) {
            barriers.push_back({queued.job.destination->gpuBuffer.get(), access});
        }
    }
    if (!barriers.empty()) {
        worker.commandList->barriers(stages, barriers.data(), static_cast<uint32_t>(barriers.size()), nullptr, 0);
    }
}

}  // namespace Ulvo
