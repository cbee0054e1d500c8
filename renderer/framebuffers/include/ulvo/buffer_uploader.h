#pragma once
// CPU arrays (vertices, indices, draw calls, parameters) moved into device-local GPU buffers.
// The bytes are copied into a CPU-visible upload buffer on the uploader's own thread,
// "Ulvo Buffer", while the caller prepares other work; the caller then waits for the copy and
// records, on its own command list, the transfer into the device-local buffer with the barriers
// around it.
//
// One batch, all on the owner's thread: submit -> (other work) -> wait ->
// commandListBeforeBarriers -> commandListCopyResources -> commandListAfterBarriers -> the
// caller ends, executes and waits for its command list. The three recording steps read the
// uploader's copy of the jobs without locking, so they belong between wait and the next submit.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "ulvo/render_worker.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// The GPU side of one CPU array, owned by the object whose array it mirrors and filled by the
// uploader. Both buffers have allocatedSize bytes; they grow and never shrink. The formatted
// views go before the buffer they view, whether the pair is destroyed or assigned over.
struct BufferPair {
    BufferPair() = default;
    BufferPair(BufferPair&&) noexcept = default;
    BufferPair& operator=(BufferPair&& other) noexcept;
    ~BufferPair() = default;  // members go in reverse order: the views first

    std::unique_ptr<vantle::RenderBuffer> uploadBuffer;  // CPU-visible (upload heap)
    std::unique_ptr<vantle::RenderBuffer> gpuBuffer;     // device-local (default heap), read by shaders
    std::vector<std::unique_ptr<vantle::RenderBufferFormattedView>> formattedViews;  // of gpuBuffer, one per job format
    uint64_t allocatedSize = 0;
};

// One upload request. The array holds `end` elements of `stride` bytes from `data`; the
// elements [begin, end) are uploaded. A job is pending when data is not null and begin < end.
struct BufferUploadJob {
    const uint8_t* data = nullptr;  // element 0; valid until the upload has been waited for
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t stride = 0;
    uint32_t bufferFlags = 0;                   // vantle::RenderBufferFlag mask of gpuBuffer
    std::vector<vantle::RenderFormat> formats;  // one formatted view of gpuBuffer each
    BufferPair* destination = nullptr;          // not owned

    bool pending() const {
        return data != nullptr && begin < end;
    }
};

class BufferUploader {
public:
    // Starts the "Ulvo Buffer" thread (std::system_error when it cannot be started).
    explicit BufferUploader(vantle::RenderDevice* device);
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;
    // Lets the thread finish the batch it is copying, then joins it.
    ~BufferUploader();

    // Takes a copy of the jobs, makes sure each destination's buffers can hold its whole array
    // (creating them on the worker's device on this thread) and hands the copies to the thread.
    // Blocks while the thread is still copying the previous batch.
    void submit(RenderWorker& worker, std::span<const BufferUploadJob> jobs);
    // Blocks until the submitted batch has been copied; returns at once when nothing was submitted.
    void wait();

    // Records one barrier call (copy stage) making every uploaded job's gpuBuffer a copy
    // destination; nothing when no job was uploaded.
    void commandListBeforeBarriers(RenderWorker& worker);
    // Records each uploaded job's copy of its element range from uploadBuffer to gpuBuffer.
    void commandListCopyResources(RenderWorker& worker);
    // Records one barrier call (graphics, compute and copy stages) making every uploaded job's
    // gpuBuffer readable; nothing when no job was uploaded.
    void commandListAfterBarriers(RenderWorker& worker);

private:
    // The uploader's own copy of a job, and whether the thread wrote it into the upload buffer
    // (it does not when that buffer could not be mapped, as when its creation failed).
    struct QueuedJob {
        BufferUploadJob job;
        bool written = false;
    };

    static void prepareBuffers(vantle::RenderDevice& device, std::vector<QueuedJob>& jobs);
    void threadLoop();
    static void copyIntoUploadBuffer(QueuedJob& queued);
    // One barrier call over the gpuBuffer of every job the thread wrote, in job order.
    void recordGpuBufferBarriers(RenderWorker& worker, uint32_t stages, vantle::RenderBufferAccess access) const;

    std::atomic<bool> running_{true};
    bool workPending_ = false;  // written under jobMutex_ (and completionMutex_ when cleared)
    std::mutex jobMutex_;       // taken before completionMutex_
    std::mutex completionMutex_;
    std::condition_variable jobCondition_;
    std::condition_variable completionCondition_;
    // Borrowed; the device the workers passed in create on (read only by a debug build's check).
    [[maybe_unused]] vantle::RenderDevice* const device_;
    std::vector<QueuedJob> jobs_;  // guarded by jobMutex_ while the thread copies
    std::thread thread_;           // started last, once everything above exists
};

}  // namespace Ulvo
