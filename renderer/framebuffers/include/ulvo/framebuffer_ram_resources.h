#pragma once
// The GPU buffers through which one framebuffer's pixels travel between console memory and its
// render target, and the recording of those transfers.
//
// Uploads: console-memory rows go through an upload buffer into a device-local RAM buffer,
// which a change pass decodes into a change texture; a comparing upload also reads the previous
// upload's RAM buffer and counts the pixels that differ, which costs one synchronous 4-byte
// read-back. Read-backs: a write pass turns a render target into RAM words in the current RAM
// buffer, which is copied into a read-back buffer; after the caller has run the recorded work,
// readNext copies the words out in the order the read-backs were recorded.
//
// Per workload the upload and read-back entries are used from the front; swap carries the
// newest RAM image into entry 0 for the next workload's first comparison. Buffers are reused
// across workloads and only grow.
//
// A buffer whose creation failed, or that cannot be mapped, is never written through: the
// transfer it belongs to is skipped, the buffer is dropped so that a later transfer makes it
// again, and the first such failure prints one line.
//
// No lock: the resources belong to one framebuffer record and are used on its manager's thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "ulvo/framebuffer_change_pool.h"
#include "ulvo/framebuffer_pass_library.h"
#include "ulvo/render_worker.h"
#include "vantle/render_interface.h"

namespace Ulvo {

// The format RAM words of a pixel size are read and written with, one element per pixel:
// 2 -> R16_UINT, 3 -> R32_UINT, 0 and 1 -> R8_UINT, any other value -> UNKNOWN.
vantle::RenderFormat ramViewFormat(uint32_t siz);

// Bytes of `rows` rows of `width` pixels of size `siz`: rows x ((width << siz) / 2), in 32-bit
// arithmetic.
uint32_t ramImageBytes(uint32_t width, uint32_t rows, uint32_t siz);

// A formatted view of a RAM buffer and the pixel size it was made for.
struct RAMBufferView {
    std::unique_ptr<vantle::RenderBufferFormattedView> view;
    uint32_t siz = 0;
};

struct RAMUploadEntry {
    std::unique_ptr<vantle::RenderBuffer> ramBuffer;        // device-local; storage, formatted, shader-writable
    std::unique_ptr<vantle::RenderBuffer> uploadBuffer;     // upload heap, capacity bytes
    RAMBufferView newInputView;                             // read as gNewInput
    RAMBufferView currentInputView;                         // read as gCurInput by the next comparing upload
    RAMBufferView writeView;                                // written by the write passes
    std::unique_ptr<vantle::RenderDescriptorSet> inputSet;  // set 0 of the change passes
    uint32_t capacity = 0;                                  // bytes of ramBuffer
};

struct RAMReadbackEntry {
    std::unique_ptr<vantle::RenderDescriptorSet> writeSet;  // set 0 of the write passes
    std::unique_ptr<vantle::RenderBuffer> readbackBuffer;   // read-back heap, capacity bytes
    uint32_t capacity = 0;
};

class FramebufferRAMResources {
public:
    // Uploads the first ramImageBytes(width, rows, siz) bytes of `staging` (console byte order)
    // into the next upload entry and records the change pass that decodes them into the change
    // entry's textures, leaving both textures readable by shaders. Without noCompare, and when
    // this is not the workload's first upload, the pass compares with the previous upload: the
    // worker's list is then ended, executed, waited for and begun again, and the result is the
    // number of pixels that differ. Otherwise the result is width x rows. 0 when there is
    // nothing to upload or the upload buffer cannot be written (nothing is recorded then).
    uint32_t uploadChanges(RenderWorker& worker, FramebufferChanges& entry, uint32_t width, uint32_t rows, uint32_t siz,
                           uint32_t fmt, const std::vector<uint8_t>& staging, bool noCompare,
                           const FramebufferPassLibrary& library);

    // Records the write-back of the target's rows [firstRow, endRow) into the current RAM
    // buffer (taking a larger one when needed, with the rows before carried over) and the copy
    // of those rows into the next read-back entry. The caller executes and waits for the list
    // before readNext. Every call takes a read-back entry, even one with no rows to copy, so
    // that read-backs and readNext calls pair in order.
    void recordReadback(RenderWorker& worker, ReadbackTarget& target, uint32_t width, uint32_t firstRow,
                        uint32_t endRow, uint32_t siz, uint32_t fmt, uint32_t ditherPattern, uint32_t seed,
                        const FramebufferPassLibrary& library);

    // Copies rows [firstRow, endRow) of the next recorded read-back, in the console's byte order,
    // to `destination` and moves to the following one. False, copying nothing, when no read-back
    // is left, the rows exceed what was recorded, or the read-back buffer cannot be mapped.
    bool readNext(uint32_t firstRow, uint32_t endRow, uint32_t width, uint32_t siz, uint8_t* destination);

    // Replaces the entry's buffers, views and input set by a RAM buffer of exactly `size` bytes;
    // the upload buffer is made again when next needed.
    static void resizeUpload(vantle::RenderDevice& device, RAMUploadEntry& entry, uint32_t size);

    // Ends a workload: the newest upload entry becomes entry 0 (the one the next workload's
    // first upload compares with) and the read-back entries are free again.
    void swap();

    std::unique_ptr<vantle::RenderBuffer> countBuffer;      // changed pixels, written by the compare pass
    std::unique_ptr<vantle::RenderBuffer> countReadback;    // its CPU copy
    std::unique_ptr<vantle::RenderDescriptorSet> clearSet;  // the count clear's set, holding countBuffer
    std::vector<RAMUploadEntry> uploads;
    std::vector<RAMReadbackEntry> readbacks;
    uint32_t uploadCount = 0;    // upload entries used in the current workload
    uint32_t readbackCount = 0;  // read-back entries used in the current workload
    uint32_t readCursor = 0;     // next read-back entry readNext copies from

private:
    void createCountResources(vantle::RenderDevice& device, const FramebufferPassLibrary& library);
    void writeInputSet(RAMUploadEntry& entry, RAMUploadEntry* previous, uint32_t siz,
                       const FramebufferPassLibrary& library);
    // Records the upload's copy into its RAM buffer and the change pass (comparing with
    // `previous` when there is one, after clearing the count).
    void recordChangePass(vantle::RenderCommandList& list, FramebufferChanges& entry, RAMUploadEntry& current,
                          const RAMUploadEntry* previous, uint32_t width, uint32_t rows, uint32_t siz, uint32_t fmt,
                          const FramebufferPassLibrary& library);
    // Copies the count out, runs the worker's list to completion and reads it.
    uint32_t readChangedPixelCount(RenderWorker& worker, uint32_t allPixels);
    // Records a write-back prepared by recordReadback: the carry-over from a replaced RAM
    // buffer, the write pass, and the copy of its rows into the read-back buffer.
    static void recordWritePass(vantle::RenderCommandList& list, const FramebufferPass& pass,
                                const FbCommonCB& constants, vantle::RenderTexture& texture,
                                const vantle::RenderDescriptorSet& textureSet, const RAMReadbackEntry& readback,
                                const RAMUploadEntry& current, const RAMUploadEntry* replaced, uint32_t rowBytes);
    // The upload entry a write-back of `bytes` bytes goes to: the current one, or a fresh one
    // when the current one is too small, with `replaced` set to the old one (else null).
    RAMUploadEntry* takeWriteEntry(vantle::RenderDevice& device, uint32_t bytes, RAMUploadEntry*& replaced);
    void reportFailure();

    bool failureReported_ = false;
};

}  // namespace Ulvo
