/*
 * Moves framebuffer images between CPU bytes and GPU textures through compute passes, in both
 * directions. uploadChanges sends a staged RAM image to a GPU buffer and records a pass that fills
 * the change textures, comparing with the preceding image if there is one. recordReadback has a
 * pass write a target's rows into the newest RAM image and copies them to a CPU-readable buffer,
 * which readNext hands out in recording order once the GPU work is done. Both directions share the
 * uploads list, where entry uploadCount - 1 is the newest image. swap closes the round and keeps
 * that image as entry 0.
 */
#include "ulvo/framebuffer_ram_resources.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

namespace Ulvo {

namespace {

using vantle::RenderBarrierStage;
using vantle::RenderBufferAccess;
using vantle::RenderBufferBarrier;
using vantle::RenderBufferFlag;
using vantle::RenderTextureBarrier;
using vantle::RenderTextureLayout;

// The counter is bound through a structured view alone, while the RAM buffers also need FORMATTED
// because their view format changes with the pixel size.
constexpr uint32_t countBufferFlags = RenderBufferFlag::STORAGE | RenderBufferFlag::UNORDERED_ACCESS_WRITE;
constexpr uint32_t ramBufferFlags =
    RenderBufferFlag::STORAGE | RenderBufferFlag::FORMATTED | RenderBufferFlag::UNORDERED_ACCESS_WRITE;
constexpr vantle::RenderBufferStructuredView countView{4, 0};

// Rounds up so that a partial block of 8 pixels still gets a group: 320 pixels give 40 groups, 321
// give 41, and 0 give none.
uint32_t groupCount(uint32_t pixels) {
    return (pixels + 7) / 8;
}

// (Re)makes the view when it is missing or was made for another pixel size.
void ensureView(RAMBufferView& view, vantle::RenderBuffer& buffer, uint32_t siz) {
    // An entry keeps its buffer when the next image has another pixel size, but the view's format
    // depends on siz, so a cached view only serves the siz it was made with.
    if (view.view == nullptr || view.siz != siz) {
        view.view = buffer.createBufferFormattedView(ramViewFormat(siz));
        view.siz = siz;
    }
}

// Destroys the entry's objects, children before the buffers they were made from.
void releaseEntry(RAMUploadEntry& entry) {
    entry.inputSet.reset();
    entry.writeView = {};
    entry.currentInputView = {};
    entry.newInputView = {};
    entry.uploadBuffer.reset();
    entry.ramBuffer.reset();
    // A capacity of zero makes the next uploadChanges or takeWriteEntry find the entry too small
    // and allocate it again.
    entry.capacity = 0;
}

void setPass(vantle::RenderCommandList& list, const FramebufferPass& pass) {
    list.setPipeline(pass.pipeline);
    list.setComputePipelineLayout(pass.layout);
}

}  // namespace

// Sizes 0 and 1 both view the buffer as single bytes, since two pixels of size 0 share one byte. A
// siz above 3 yields UNKNOWN, with which no usable view can be made.
vantle::RenderFormat ramViewFormat(uint32_t siz) {
    switch (siz) {
        case 0:
        case 1:
            return vantle::RenderFormat::R8_UINT;
        case 2:
            return vantle::RenderFormat::R16_UINT;
        case 3:
            return vantle::RenderFormat::R32_UINT;
        default:
            return vantle::RenderFormat::UNKNOWN;
    }
}

// width << siz counts half bytes, so halving it gives the bytes of a row: 320 pixels at siz 2 are
// 1280 half bytes, or 640 bytes, and 240 such rows take 153600. The halving rounds down per row,
// before the multiplication: 5 pixels at siz 0 give 2 bytes, and a single one gives 0, which
// callers treat as nothing to transfer.
uint32_t ramImageBytes(uint32_t width, uint32_t rows, uint32_t siz) {
    return rows * ((width << siz) / 2);
}

// The flag stays set once raised, so a failure that repeats on every transfer prints a single
// line.
void FramebufferRAMResources::reportFailure() {
    if (!failureReported_) {
        failureReported_ = true;
        std::fprintf(stderr, "Framebuffer RAM transfer skipped: a GPU buffer could not be created or mapped.\n");
    }
}

// The shader counts in a DEFAULT heap buffer, which the CPU does not map, so a second READBACK
// buffer receives a copy. clearSet points at countBuffer and therefore has to be made again along
// with it.
void FramebufferRAMResources::createCountResources(vantle::RenderDevice& device,
                                                   const FramebufferPassLibrary& library) {
    countBuffer = device.createBuffer({4, vantle::RenderHeapType::DEFAULT, countBufferFlags, false});
    countReadback = device.createBuffer({4, vantle::RenderHeapType::READBACK, 0, false});
    clearSet = library.createSet(device, FramebufferSetKind::ChangesClear);
    clearSet->setBuffer(library.setIndices().changesClear.gOutputCount, countBuffer.get(), 0, &countView, nullptr);
}

// Everything is released first because the views and the input set refer to the old buffer. The
// old contents are lost, so a caller that needs them must copy from another entry, as
// recordWritePass does. The upload buffer stays null until uploadChanges wants it, since entries
// filled by write passes need none.
void FramebufferRAMResources::resizeUpload(vantle::RenderDevice& device, RAMUploadEntry& entry, uint32_t size) {
    releaseEntry(entry);
    entry.ramBuffer = device.createBuffer({size, vantle::RenderHeapType::DEFAULT, ramBufferFlags, false});
    entry.capacity = size;
}

// Without a previous entry gCurInput is left as it was, which fits recordChangePass choosing
// ChangesFull in that case.
void FramebufferRAMResources::writeInputSet(RAMUploadEntry& entry, RAMUploadEntry* previous, uint32_t siz,
                                            const FramebufferPassLibrary& library) {
    const auto& indices = library.setIndices().changesInput;
    ensureView(entry.newInputView, *entry.ramBuffer, siz);
    entry.inputSet->setBuffer(indices.gNewInput, entry.ramBuffer.get(), 0, nullptr, entry.newInputView.view.get());
    entry.inputSet->setBuffer(indices.gOutputCount, countBuffer.get(), 0, &countView, nullptr);
    if (previous != nullptr) {
        // The previous upload's own input view serves when it was made for this pixel size.
        RAMBufferView* view = &previous->newInputView;
        // The previous entry's own input set still points at its newInputView, so that view is
        // left alone and a second slot holds the differing format. After an upload at siz 2, a new
        // one at siz 3 reads the old buffer through a 32-bit currentInputView. Entries made by
        // takeWriteEntry have no newInputView yet and also come this way.
        if (view->view == nullptr || view->siz != siz) {
            view = &previous->currentInputView;
            ensureView(*view, *previous->ramBuffer, siz);
        }
        entry.inputSet->setBuffer(indices.gCurInput, previous->ramBuffer.get(), 0, nullptr, view->view.get());
    }
}

// Returns how many pixels changed: the GPU's count after a comparison, width * rows when there was
// nothing to compare with, and 0 when the image is empty or the upload buffer could not be mapped.
// Needs an open command list; a comparison also submits that list and waits for it.
uint32_t FramebufferRAMResources::uploadChanges(RenderWorker& worker, FramebufferChanges& entry, uint32_t width,
                                                uint32_t rows, uint32_t siz, uint32_t fmt,
                                                const std::vector<uint8_t>& staging, bool noCompare,
                                                const FramebufferPassLibrary& library) {
    const uint32_t bytes = ramImageBytes(width, rows, siz);
    assert(staging.size() >= bytes);
    if (bytes == 0) {
        return 0;
    }
    vantle::RenderDevice& device = *worker.device;
    // A failed map in readChangedPixelCount drops countReadback, and this test then rebuilds both
    // buffers and the clear set together.
    if (countBuffer == nullptr || countReadback == nullptr) {
        createCountResources(device, library);
    }
    const uint32_t index = uploadCount;
    // The list grows before any entry is referenced, so a reallocation cannot leave current or
    // previous dangling.
    if (uploads.size() <= index) {
        uploads.resize(index + 1);
    }
    RAMUploadEntry& current = uploads[index];
    RAMUploadEntry* previous = nullptr;
    // After swap the last image sits in entry 0 and uploadCount is 1, so the first upload of a new
    // round takes index 1 and is compared with the round before.
    if (!noCompare && index > 0 && uploads[index - 1].ramBuffer != nullptr) {
        previous = &uploads[index - 1];
    }
    if (current.capacity < bytes) {
        resizeUpload(device, current, bytes);
    }
    // Sized by capacity rather than by bytes, so a later, larger image that still fits ramBuffer
    // also fits here.
    if (current.uploadBuffer == nullptr) {
        current.uploadBuffer = device.createBuffer(vantle::RenderBufferDesc::UploadBuffer(current.capacity));
    }
    if (current.inputSet == nullptr) {
        current.inputSet = library.createSet(device, FramebufferSetKind::ChangesInput);
    }
    writeInputSet(current, previous, siz, library);

    void* mapped = current.uploadBuffer->map(0, nullptr);
    if (mapped == nullptr) {
        // Made again from scratch by the next upload that takes this entry.
        reportFailure();
        releaseEntry(current);
        return 0;
    }
    std::memcpy(mapped, staging.data(), bytes);
    const vantle::RenderRange written{0, bytes};
    current.uploadBuffer->unmap(0, &written);
    // Advanced only once the bytes are in place: after a failed map the newest image stays the one
    // before, and the next upload takes this index again.
    uploadCount = index + 1;

    recordChangePass(*worker.commandList, entry, current, previous, width, rows, siz, fmt, library);
    // With no comparison the counter was neither cleared nor copied back, so all pixels are
    // reported and the CPU does not have to wait.
    if (previous == nullptr) {
        return width * rows;
    }
    return readChangedPixelCount(worker, width * rows);
}

void FramebufferRAMResources::recordChangePass(vantle::RenderCommandList& list, FramebufferChanges& entry,
                                               RAMUploadEntry& current, const RAMUploadEntry* previous, uint32_t width,
                                               uint32_t rows, uint32_t siz, uint32_t fmt,
                                               const FramebufferPassLibrary& library) {
    const uint32_t bytes = ramImageBytes(width, rows, siz);
    if (previous != nullptr) {
        RenderBufferBarrier toWrite{countBuffer.get(), RenderBufferAccess::WRITE};
        list.barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
        setPass(list, library.pass(FramebufferPassKind::ChangesClear));
        list.setComputeDescriptorSet(clearSet.get(), 0);
        list.dispatch(1, 1, 1);
        // Repeating the write barrier orders the two passes: the counter must be zero before the
        // compare pass starts adding to it.
        list.barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, nullptr, 0);
    }
    RenderBufferBarrier toCopy{current.ramBuffer.get(), RenderBufferAccess::WRITE};
    list.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    list.copyBufferRegion({current.ramBuffer.get(), 0}, {current.uploadBuffer.get(), 0}, bytes);
    // The previous RAM image may last have been written by a write-back pass; it is read now.
    RenderBufferBarrier toRead[] = {
        {current.ramBuffer.get(), RenderBufferAccess::READ},
        {previous != nullptr ? previous->ramBuffer.get() : nullptr, RenderBufferAccess::READ}};
    RenderTextureBarrier toGeneral[] = {{entry.changeTexture.get(), RenderTextureLayout::GENERAL},
                                        {entry.booleanTexture.get(), RenderTextureLayout::GENERAL}};
    // With no previous entry the second element holds a null buffer, so a count of 1 keeps it from
    // being passed on.
    list.barriers(RenderBarrierStage::COMPUTE, toRead, previous != nullptr ? 2 : 1, toGeneral, 2);

    setPass(list,
            library.pass(previous != nullptr ? FramebufferPassKind::ChangesCompare : FramebufferPassKind::ChangesFull));
    // The two zeros stand where recordReadback passes its dither pattern and seed; the offset is
    // zero because an upload always covers the image from its first row.
    const FbCommonCB constants{{0, 0}, {width, rows}, fmt, siz, 0, 0, library.usesHDR() ? 1u : 0u};
    list.setComputePushConstants(0, &constants, 0, sizeof(constants));
    list.setComputeDescriptorSet(current.inputSet.get(), 0);
    list.setComputeDescriptorSet(entry.outputSet.get(), 1);
    list.dispatch(groupCount(width), groupCount(rows), 1);
    RenderTextureBarrier toShaderRead[] = {{entry.changeTexture.get(), RenderTextureLayout::SHADER_READ},
                                           {entry.booleanTexture.get(), RenderTextureLayout::SHADER_READ}};
    list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, toShaderRead, 2);
}

// Submits everything recorded in the list so far and blocks until the GPU is done, because the
// count is needed on the CPU now. The list is open again on return, but pipelines and descriptor
// sets bound before the call must be set anew.
uint32_t FramebufferRAMResources::readChangedPixelCount(RenderWorker& worker, uint32_t allPixels) {
    vantle::RenderCommandList& list = *worker.commandList;
    RenderBufferBarrier toCopy[] = {{countBuffer.get(), RenderBufferAccess::READ},
                                    {countReadback.get(), RenderBufferAccess::WRITE}};
    list.barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
    list.copyBufferRegion({countReadback.get(), 0}, {countBuffer.get(), 0}, 4);
    list.end();
    worker.execute();
    worker.wait();
    list.begin();

    const vantle::RenderRange readRange{0, 4};
    const void* mapped = countReadback->map(0, &readRange);
    if (mapped == nullptr) {
        // The pass ran but its count is lost: every pixel may have changed. The count buffers
        // are made again by the next upload.
        reportFailure();
        countReadback.reset();
        return allPixels;
    }
    uint32_t count = 0;
    std::memcpy(&count, mapped, sizeof(count));
    // An empty range tells the driver that the CPU changed nothing in the mapped memory.
    const vantle::RenderRange nothingWritten{0, 0};
    countReadback->unmap(0, &nothingWritten);
    return count;
}

// Returns the newest entry, grown to at least the given bytes, and makes entry 0 the newest if
// there is none. If the newest buffer holds 1000 bytes and 1600 are needed, the next entry becomes
// the newest and replaced points at the old one, whose contents the caller must copy. Otherwise
// replaced is null.
RAMUploadEntry* FramebufferRAMResources::takeWriteEntry(vantle::RenderDevice& device, uint32_t bytes,
                                                        RAMUploadEntry*& replaced) {
    if (uploadCount == 0) {
        if (uploads.empty()) {
            uploads.emplace_back();
        }
        uploadCount = 1;
    }
    replaced = nullptr;
    if (uploads[uploadCount - 1].capacity < bytes) {
        if (uploads[uploadCount - 1].ramBuffer != nullptr) {
            // Work recorded earlier may still read the smaller buffer: take a fresh entry and
            // carry the rows over instead.
            if (uploads.size() <= uploadCount) {
                uploads.emplace_back();
            }
            uploadCount += 1;
            replaced = &uploads[uploadCount - 2];
        }
        RAMUploadEntry& taken = uploads[uploadCount - 1];
        // An entry left over from an earlier round may already be large enough and is then reused
        // as it is.
        if (taken.capacity < bytes) {
            resizeUpload(device, taken, bytes);
        }
    }
    return &uploads[uploadCount - 1];
}

// Each call takes one readback entry, and readNext must later be called in the same order with the
// same rows, width and siz to find its data.
void FramebufferRAMResources::recordReadback(RenderWorker& worker, ReadbackTarget& target, uint32_t width,
                                             uint32_t firstRow, uint32_t endRow, uint32_t siz, uint32_t fmt,
                                             uint32_t ditherPattern, uint32_t seed,
                                             const FramebufferPassLibrary& library) {
    vantle::RenderDevice& device = *worker.device;
    target.resolveTarget(worker, library);
    std::unique_ptr<vantle::RenderDescriptorSet>& textureSet = target.readbackDescriptorSet();
    // The set is cached in the target and written only when it is null, so it has to be cleared
    // whenever the target's texture is replaced.
    if (textureSet == nullptr) {
        textureSet = library.createSet(device, FramebufferSetKind::WriteTexture);
        textureSet->setTexture(library.setIndices().writeTexture.gInput, target.getTargetTexture(),
                               RenderTextureLayout::SHADER_READ, nullptr);
    }
    if (readbacks.size() <= readbackCount) {
        readbacks.resize(readbackCount + 1);
    }
    RAMReadbackEntry& readback = readbacks[readbackCount];
    // Counted before the early return for empty ranges, as readNext also consumes one entry for
    // such a call; skipping it here would shift all later reads by one.
    readbackCount += 1;
    const uint32_t rows = endRow > firstRow ? endRow - firstRow : 0;
    if (rows == 0 || ramImageBytes(width, 1, siz) == 0) {
        return;
    }

    // Measured from row 0 because the buffers hold the image from its start: rows 100 to 120 at
    // 640 bytes each need 76800 bytes, though only those from 64000 on are written.
    const uint32_t bytes = ramImageBytes(width, endRow, siz);
    RAMUploadEntry* replaced = nullptr;
    RAMUploadEntry& current = *takeWriteEntry(device, bytes, replaced);
    ensureView(current.writeView, *current.ramBuffer, siz);
    if (readback.capacity < bytes) {
        readback.readbackBuffer.reset();
        readback.readbackBuffer = device.createBuffer({bytes, vantle::RenderHeapType::READBACK, 0, false});
        readback.capacity = bytes;
    }
    if (readback.writeSet == nullptr) {
        readback.writeSet = library.createSet(device, FramebufferSetKind::WriteBuffer);
    }
    readback.writeSet->setBuffer(library.setIndices().writeBuffer.gOutput, current.ramBuffer.get(), 0, nullptr,
                                 current.writeView.view.get());

    FramebufferPassKind kind = FramebufferPassKind::WriteColor;
    if (fmt == framebufferDepthFormat) {
        kind = target.sampleCount() > 1 ? FramebufferPassKind::WriteDepthMS : FramebufferPassKind::WriteDepth;
    }
    const FbCommonCB constants{
        {0, firstRow}, {width, rows}, fmt, siz, ditherPattern, seed, library.usesHDR() ? 1u : 0u};
    recordWritePass(*worker.commandList, library.pass(kind), constants, *target.getTargetTexture(), *textureSet,
                    readback, current, replaced, ramImageBytes(width, 1, siz));
}

void FramebufferRAMResources::recordWritePass(vantle::RenderCommandList& list, const FramebufferPass& pass,
                                              const FbCommonCB& constants, vantle::RenderTexture& texture,
                                              const vantle::RenderDescriptorSet& textureSet,
                                              const RAMReadbackEntry& readback, const RAMUploadEntry& current,
                                              const RAMUploadEntry* replaced, uint32_t rowBytes) {
    // Carries the whole old image over so that rows outside the written range survive for later
    // comparisons. It fits, since takeWriteEntry only replaces an entry smaller than the bytes it
    // was asked for.
    if (replaced != nullptr) {
        RenderBufferBarrier toCopy[] = {{replaced->ramBuffer.get(), RenderBufferAccess::READ},
                                        {current.ramBuffer.get(), RenderBufferAccess::WRITE}};
        list.barriers(RenderBarrierStage::COPY, toCopy, 2, nullptr, 0);
        list.copyBufferRegion({current.ramBuffer.get(), 0}, {replaced->ramBuffer.get(), 0}, replaced->capacity);
    }
    RenderBufferBarrier toWrite{current.ramBuffer.get(), RenderBufferAccess::WRITE};
    RenderTextureBarrier toRead{&texture, RenderTextureLayout::SHADER_READ};
    list.barriers(RenderBarrierStage::COMPUTE, &toWrite, 1, &toRead, 1);
    setPass(list, pass);
    list.setComputePushConstants(0, &constants, 0, sizeof(constants));
    list.setComputeDescriptorSet(readback.writeSet.get(), 0);
    list.setComputeDescriptorSet(&textureSet, 1);
    const uint32_t rows = constants.resolution[1];
    list.dispatch(groupCount(constants.resolution[0]), groupCount(rows), 1);
    RenderBufferBarrier toCopyOut[] = {{current.ramBuffer.get(), RenderBufferAccess::READ},
                                       {readback.readbackBuffer.get(), RenderBufferAccess::WRITE}};
    list.barriers(RenderBarrierStage::COPY, toCopyOut, 2, nullptr, 0);
    // Widened to 64 bits before multiplying. Both buffers use the same offset, so readNext finds
    // each row where it lies in the RAM image.
    const uint64_t firstByte = uint64_t{constants.offset[1]} * rowBytes;
    list.copyBufferRegion({readback.readbackBuffer.get(), firstByte}, {current.ramBuffer.get(), firstByte},
                          uint64_t{rows} * rowBytes);
}

// Valid only after the commands from recordReadback have been executed and waited for. An empty
// range succeeds without touching destination; false means that no entry is left or that its
// buffer is missing, too small or cannot be mapped. The cursor moves on in each case where an
// entry was available.
bool FramebufferRAMResources::readNext(uint32_t firstRow, uint32_t endRow, uint32_t width, uint32_t siz,
                                       uint8_t* destination) {
    if (readCursor >= readbackCount) {
        return false;
    }
    RAMReadbackEntry& readback = readbacks[readCursor];
    readCursor += 1;
    const uint64_t rowBytes = ramImageBytes(width, 1, siz);
    const uint64_t rows = endRow > firstRow ? endRow - firstRow : 0;
    if (rows == 0 || rowBytes == 0) {
        return true;
    }
    const uint64_t begin = firstRow * rowBytes;
    const uint64_t end = endRow * rowBytes;
    if (readback.readbackBuffer == nullptr || end > readback.capacity) {
        return false;
    }
    const vantle::RenderRange readRange{begin, end};
    const auto* mapped = static_cast<const uint8_t*>(readback.readbackBuffer->map(0, &readRange));
    if (mapped == nullptr) {
        // Made again by the next write-back that takes this entry.
        reportFailure();
        readback.readbackBuffer.reset();
        readback.capacity = 0;
        return false;
    }
    // The mapped pointer refers to byte 0 of the buffer even though a range was given, hence the
    // added begin.
    std::memcpy(destination, mapped + begin, end - begin);
    const vantle::RenderRange nothingWritten{0, 0};
    readback.readbackBuffer->unmap(0, &nothingWritten);
    return true;
}

// Exchanges entries instead of moving one, so both keep their buffers for reuse. With four
// uploads, entry 3 becomes entry 0 and the count drops to 1. With one or none the newest image is
// already in place. Readbacks not yet taken by readNext are forgotten.
void FramebufferRAMResources::swap() {
    if (uploadCount >= 2) {
        std::swap(uploads[0], uploads[uploadCount - 1]);
        uploadCount = 1;
    }
    readbackCount = 0;
    readCursor = 0;
}

}  // namespace Ulvo
