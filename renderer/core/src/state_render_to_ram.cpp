// Render to RAM: at the full sync the State renders the frame's framebuffer pairs itself on the
// "Framebuffer Graphics" worker, waits for the GPU and writes the rows each pair drew back into
// console memory in the console's pixel formats, so that the game can read what it drew (as a
// texture, with the CPU, or as depth) once the display-processor interrupt is raised.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "ulvo/framebuffer_renderer.h"
#include "ulvo/state.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {
namespace {

// The framebuffer lookup and the render target keys for depth share this value. They must agree,
// or the same depth image would be looked up under different keys.
constexpr uint8_t depthImageSiz = 2;
constexpr uint32_t depthImageFormat = 5;

// A pixel count from a rectangle edge: never below 0, never above the image's width.
uint32_t clampedWidth(int32_t edge, uint32_t imageWidth) {
    // Clamping in 64 bits keeps a large unsigned width from turning negative. For a width of 320,
    // an edge of -5 gives 0 and an edge of 400 gives 320.
    return static_cast<uint32_t>(std::clamp<int64_t>(edge, 0, imageWidth));
}

// The width a pair drew into, as the pair's closing recorded it: whole rows, or up to the
// area's right edge when it drew into fewer than two rows.
uint32_t drawnWidth(const FixedRect& area, uint32_t rows, uint32_t imageWidth) {
    // Rows are counted from the top of the image, not from the top of the area. An area covering
    // just row 50 has 51 rows and so takes the full width.
    return rows < 2 ? clampedWidth(area.right(true), imageWidth) : imageWidth;
}

// How many of the image's `height` rows of `rowBytes` bytes from `address` lie inside console
// memory of `size` bytes.
uint32_t rowsInside(uint64_t size, uint32_t address, uint32_t height, uint64_t rowBytes) {
    // A row size of zero is answered here, before the division below. The sum is made in 64 bits
    // so that it cannot wrap for a high address.
    if (rowBytes == 0 || address + uint64_t{height} * rowBytes <= size) {
        return height;
    }
    // The division drops a partly covered row: 1000 bytes left with 640-byte rows gives 1 row. An
    // address at or past the end gives 0.
    return static_cast<uint32_t>((size > address ? size - address : 0) / rowBytes);
}

// Both ends of a row range are clamped to the same limit, so an area entirely past the limit
// becomes an empty range with equal ends.
uint32_t clampedRow(int32_t row, uint32_t limit) {
    return static_cast<uint32_t>(std::clamp<int64_t>(row, 0, limit));
}

}  // namespace

// Runs twice for a pair: first to find the sizes its targets need, then again when its batch is
// rendered. It fills in the framebuffers, widths and row ranges, and the second caller adds the
// render targets. On false the targets are left at their defaults and the pair is skipped.
bool State::prepareFramebufferPairTargets(Workload& workload, uint32_t pairIndex, FramebufferPairTargets& targets) {
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    targets = {};
    if (pair.colorDrawArea.isEmpty()) {
        return false;
    }
    // The count runs from row 0 to the area's bottom edge, so the framebuffer covers the rows
    // above the area too. A negative edge counts as no rows.
    targets.colorRows = static_cast<uint32_t>(std::max(0, pair.colorDrawArea.bottom(true)));
    targets.colorWidth = drawnWidth(pair.colorDrawArea, targets.colorRows, pair.colorWidth);
    // An area that reaches no row or no pixel of the image draws nothing there either.
    if (targets.colorRows == 0 || targets.colorWidth == 0) {
        targets = {};
        return false;
    }
    targets.color = &framebufferManager->get(pair.colorAddress, pair.colorSiz, pair.colorWidth, targets.colorRows);
    Framebuffer& color = *targets.color;
    // Rows past the end of console memory are neither written back nor read.
    const uint32_t colorRowsInside =
        rowsInsideConsoleMemory(color.addressStart, color.height, color.imageRowBytes(pair.colorWidth));
    if (colorRowsInside < color.height) {
        reportRowsOutsideConsoleMemory(pair.colorAddress);
    }
    // The rows to write back form a half-open range, clamped to console memory so that the later
    // copy stays inside it.
    targets.colorFirstRow = clampedRow(pair.colorDrawArea.top(false), colorRowsInside);
    targets.colorEndRow = clampedRow(pair.colorDrawArea.bottom(true), colorRowsInside);

    // Reading depth is enough to need a depth image. If the depth area is null, depthWidth and the
    // row range stay at their defaults, and the later steps take a zero width to mean that no
    // depth is copied back.
    if (pair.depthRead || pair.depthWrite) {
        if (!pair.depthDrawArea.isNull()) {
            targets.depthWidth = drawnWidth(pair.depthDrawArea, targets.colorRows, pair.colorWidth);
        }
        // The depth image is requested with the colour image's width and row count, since a pair
        // carries no depth width of its own.
        targets.depth = &framebufferManager->get(pair.depthAddress, depthImageSiz, pair.colorWidth, targets.colorRows);
        Framebuffer& depth = *targets.depth;
        const uint32_t depthRowsInside =
            rowsInsideConsoleMemory(depth.addressStart, depth.height, depth.imageRowBytes(pair.colorWidth));
        if (depthRowsInside < depth.height) {
            reportRowsOutsideConsoleMemory(pair.depthAddress);
        }
        if (!pair.depthDrawArea.isNull()) {
            targets.depthFirstRow = clampedRow(pair.depthDrawArea.top(false), depthRowsInside);
            targets.depthEndRow = clampedRow(pair.depthDrawArea.bottom(true), depthRowsInside);
        }
    }
    return true;
}

uint32_t State::rowsInsideConsoleMemory(uint32_t address, uint32_t height, uint32_t rowBytes) const {
    return rowsInside(rdram.size(), address, height, rowBytes);
}

void State::reportRowsOutsideConsoleMemory(uint32_t address) {
    // Colour and depth images share this flag, so a game that keeps drawing past the end gets one
    // message instead of one for each pair.
    if (rowsOutsideReported_) {
        return;
    }
    rowsOutsideReported_ = true;
    std::fprintf(stderr,
                 "[ulvo] The framebuffer at 0x%08X reaches past the end of console memory: only its rows inside "
                 "console memory are written back.\n",
                 address);
}

// Targets are sized before the first command list is opened. The loop then replays each pair's
// loads and, where a pair needs synchronisation, first renders the pairs waiting before it; the
// last call renders what remains.
void State::renderFramebufferPairsToRAM(Workload& workload) {
    // A new batch record restarts the load and tile cursors and firstUnrendered for this frame.
    renderBatch = RenderToRAMBatch{};
    prepareRenderTargets(workload);
    resizeRenderTargets();

    shared.textureCache->incrementLock();
    beginRenderBatch(workload);
    const bool copyWithGPU = shared.emulatorConfig->framebufferCopyWithGPU;
    for (uint32_t i = 0; i < workload.framebufferPairCount; ++i) {
        FramebufferPair& pair = workload.framebufferPairs[i];
        if (!copyWithGPU) {
            // Without GPU copies, each pair after the first waits for console memory to hold the
            // results of the one before it. Three pairs are then rendered as the ranges 0 to 1, 1
            // to 2 and 2 to 3, with the end excluded.
            pair.needsSync = i != 0;
        }
        if (pair.needsSync) {
            // This must come before the loads of pair i are replayed, so that the earlier pairs'
            // rows are already back in console memory. It also closes the command list, hence the
            // new batch right after it.
            renderFramebufferPairsNow(workload, i);
            beginRenderBatch(workload);
        }
        replayLoads(workload, pair, renderBatch.loadCursor, renderBatch.tileCursor);
    }
    renderFramebufferPairsNow(workload, workload.framebufferPairCount);
}

void State::prepareRenderTargets(Workload& workload) {
    RenderWorker& worker = *shared.framebufferGraphicsWorker;
    for (uint32_t p = 0; p < workload.framebufferPairCount; ++p) {
        FramebufferPairTargets targets;
        if (!prepareFramebufferPairTargets(workload, p, targets)) {
            continue;
        }
        const FramebufferPair& pair = workload.framebufferPairs[p];
        RenderTarget& color = *renderTargets.get(
            RenderTargetKey(pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTarget::usageColor), false);
        // Colour and depth are brought to one common size, the largest of both targets and both
        // framebuffers. If colour needs 320x240 and depth already has 320x480, both end up at
        // 320x480.
        uint32_t width = std::max(color.width, targets.color->width);
        uint32_t height = std::max(color.height, targets.color->height);
        RenderTarget* depth = nullptr;
        if (targets.depth != nullptr) {
            depth = renderTargets.get(
                RenderTargetKey(pair.depthAddress, pair.colorWidth, depthImageSiz, RenderTarget::usageDepth), false);
            width = std::max({width, depth->width, targets.depth->width});
            height = std::max({height, depth->height, targets.depth->height});
        }
        targets.color->ramResources.swap();
        if (targets.depth != nullptr) {
            targets.depth->ramResources.swap();
        }
        collectGrowth(color, *targets.color, width, height);
        if (depth != nullptr) {
            collectGrowth(*depth, *targets.depth, width, height);
            // A pair with its own depth target has no use for the fallback below.
            continue;
        }
        // Pairs without depth still need a depth target to form a framebuffer, so they share this
        // one. It is created at the size the first such pair needs and is queued for growth when a
        // later pair needs more.
        if (depthTargetFallback == nullptr) {
            depthTargetFallback = std::make_unique<RenderTarget>(
                0, RenderTarget::usageDepth, renderTargets.multisampling(), renderTargets.usesHDR());
            depthTargetFallback->setupDepth(worker, width, height);
            framebufferStorage->removeTarget(depthTargetFallback.get());
        } else if (width > depthTargetFallback->width || height > depthTargetFallback->height) {
            renderBatch.growth.push_back({depthTargetFallback.get(), width, height});
        }
    }
}

void State::collectGrowth(RenderTarget& target, Framebuffer& framebuffer, uint32_t width, uint32_t height) {
    // A target that is large enough in both directions keeps its contents and its count of loaded
    // rows.
    if (width <= target.width && height <= target.height) {
        return;
    }
    // The resize is only queued here. The list holds a plain pointer, so the target must stay
    // alive until resizeRenderTargets has run.
    renderBatch.growth.push_back({&target, width, height});
    // The grown target starts empty: its contents must be taken from console memory again.
    framebuffer.loadedRows = 0;
}

// Handles two lists: growth holds targets still to be resized, while resized holds those reported
// by prepareOperations, for which only the stored framebuffers are dropped. Clearing both at the
// end lets the method run again in every batch without repeating work.
void State::resizeRenderTargets() {
    RenderWorker& worker = *shared.framebufferGraphicsWorker;
    for (const RenderToRAMBatch::Growth& growth : renderBatch.growth) {
        if (growth.target->resize(worker, growth.width, growth.height)) {
            // Framebuffers stored for the target refer to it as it was before the resize. They are
            // removed here and requested anew when the pairs are prepared.
            framebufferStorage->removeTarget(growth.target);
        }
    }
    for (RenderTarget* target : renderBatch.resized) {
        framebufferStorage->removeTarget(target);
    }
    renderBatch.growth.clear();
    renderBatch.resized.clear();
}

// Opens the command list that renderFramebufferPairsNow closes. The previous batch must have
// finished on the GPU, because the change pool it drew from is reset here.
void State::beginRenderBatch(Workload& workload) {
    RenderWorker& worker = *shared.framebufferGraphicsWorker;
    changePool.reset();
    worker.commandList->begin();
    framebufferManager->resetOperationCount();
    framebufferRenderer->createDummyTargets(worker, workload.renderScale, renderTargets.multisampling());
}

// Renders the pairs from firstUnrendered up to, but not including, end. It expects an open command
// list and returns with the list closed, the GPU idle on this work and the rows in console memory.
// An empty range still submits the list.
void State::renderFramebufferPairsNow(Workload& workload, uint32_t end) {
    RenderWorker& worker = *shared.framebufferGraphicsWorker;
    const uint32_t begin = renderBatch.firstUnrendered;
    constexpr float2 unitScale{1.0f, 1.0f};
    for (uint32_t i = begin; i < end; ++i) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        // Operations can resize targets, so those of the whole batch are prepared before a target
        // is looked up or a framebuffer is built from one.
        framebufferManager->prepareOperations(worker, pair.startOperations, unitScale, renderTargets,
                                              renderBatch.resized);
        framebufferManager->prepareOperations(worker, pair.endOperations, unitScale, renderTargets,
                                              renderBatch.resized);
    }
    resizeRenderTargets();

    // The accepted pairs of the batch with their targets, in order.
    std::vector<std::pair<uint32_t, FramebufferPairTargets>> accepted;
    for (uint32_t i = begin; i < end; ++i) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        FramebufferPairTargets targets;
        if (!prepareFramebufferPairTargets(workload, i, targets)) {
            continue;
        }
        targets.colorTarget = renderTargets.get(
            RenderTargetKey(pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTarget::usageColor), false);
        targets.depthTarget = targets.depth != nullptr
                                  ? renderTargets.get(RenderTargetKey(pair.depthAddress, pair.colorWidth, depthImageSiz,
                                                                      RenderTarget::usageDepth),
                                                      false)
                                  : depthTargetFallback.get();
        if (targets.colorTarget->isEmpty() || targets.depthTarget == nullptr || targets.depthTarget->isEmpty()) {
            continue;  // a pair that uses depth but has no depth target
        }
        RenderFramebufferKey key;
        key.colorKey = RenderTargetKey(pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTarget::usageColor);
        // The fallback has no address in console memory, so the depth key stays at its default for
        // pairs without depth.
        if (targets.depth != nullptr) {
            key.depthKey = RenderTargetKey(pair.depthAddress, pair.colorWidth, depthImageSiz, RenderTarget::usageDepth);
        }
        FramebufferPairRequest request;
        request.worker = &worker;
        request.framebufferEntry = framebufferStorage->get(key, targets.colorTarget, targets.depthTarget);
        request.workload = &workload;
        request.pairIndex = i;
        // The image's width and the target's size are passed separately, because a target may have
        // grown beyond the image.
        request.framebufferWidth = pair.colorWidth;
        request.targetWidth = targets.colorTarget->width;
        request.targetHeight = targets.colorTarget->height;
        request.rasterShaderCache = shared.rasterShaderCache;
        request.postBlendNoise = shared.emulatorConfig->ditherNoise;
        request.postBlendNoiseNegative = shared.emulatorConfig->ditherNoiseNegative;
        request.drawCallBudget = std::numeric_limits<uint32_t>::max();
        framebufferRenderer->prepareFramebufferPair(request);
        // The position in this list matches the order of the prepare calls, and recording uses
        // that position. If pairs 4, 5 and 6 are in the batch and 5 is skipped, pair 6 is recorded
        // as number 1.
        accepted.emplace_back(i, targets);
    }

    std::vector<BufferUploader*> uploaders;
    // The uploads are recorded ahead of the pairs, whose draws read the uploaded data in the same
    // command list.
    uploadBatchTiles(workload, uploaders);

    // A pair's operations draw change entries that the display list's start made in the
    // workload's pool (the CPU's writes between frames); the State's own pool holds only the
    // rows bringInImage takes from console memory, and its ids mean other images.
    size_t next = 0;
    for (uint32_t i = begin; i < end; ++i) {
        FramebufferPair& pair = workload.framebufferPairs[i];
        framebufferManager->recordOperations(worker, workload.changePool, workload.ramCopies, *shaderPasses,
                                             shared.textureCache, pair.startOperations, renderTargets, i,
                                             submissionCounter);
        // Start and end operations are recorded for skipped pairs as well; only the drawing
        // depends on the pair having been accepted.
        if (next < accepted.size() && accepted[next].first == i) {
            const FramebufferPairTargets& targets = accepted[next].second;
            bringInImage(workload, i, *targets.color, *targets.colorTarget, pair.colorHazard, Framebuffer::writeColor,
                         pair.colorWidth, pair.colorFormat);
            bool depthRowsDrawn = false;
            int32_t depthLastWrite = Framebuffer::writeNone;
            if (targets.depth != nullptr) {
                // Kept from before recordPairReadback, which changes lastWriteKind but still has
                // to know whether this image last held colour.
                depthLastWrite = targets.depth->lastWriteKind;
                depthRowsDrawn = bringInImage(workload, i, *targets.depth, *targets.depthTarget, pair.depthHazard,
                                              Framebuffer::writeDepth, pair.colorWidth, depthImageFormat);
            }
            // Both images must be in their targets by now, since bringInImage may clear a target
            // and would erase the pair's drawing if it came later.
            framebufferRenderer->recordFramebufferPair(worker, static_cast<uint32_t>(next));
            recordPairReadback(workload, i, targets, depthRowsDrawn, depthLastWrite);
            ++next;
        }
        framebufferManager->recordOperations(worker, workload.changePool, workload.ramCopies, *shaderPasses,
                                             shared.textureCache, pair.endOperations, renderTargets, i,
                                             submissionCounter);
    }

    worker.commandList->end();
    framebufferRenderer->waitForUploaders();
    // The uploaders must be done before the commands that use their data are submitted, and the
    // wait must end before the readback results are copied below.
    worker.execute();
    worker.wait();

    // Pairs are written back in drawing order, so where two of them cover the same bytes the later
    // pair's stay.
    for (const auto& [index, targets] : accepted) {
        targets.color->copyReadbackToRAM(rdram, targets.colorWidth, targets.colorFirstRow, targets.colorEndRow);
        if (targets.depth != nullptr && targets.depthWidth != 0) {
            targets.depth->copyReadbackToRAM(rdram, targets.depthWidth, targets.depthFirstRow, targets.depthEndRow);
        }
    }
    renderBatch.firstUnrendered = end;
}

// Sends the tiles resolved since the last batch and records the uploads the draws depend on. With
// scaledTiles at 40 and the tile cursor at 100, the 60 tiles from 40 to 99 are scaled and
// uploaded.
void State::uploadBatchTiles(Workload& workload, std::vector<BufferUploader*>& uploaders) {
    RenderWorker& worker = *shared.framebufferGraphicsWorker;
    DrawData& data = workload.drawData;
    TextureCache& textureCache = *shared.textureCache;
    // The upload queue is drained first, so that the snapshot is taken with the queued textures
    // finished.
    textureCache.waitForUploadQueue();
    framebufferRenderer->snapshotTextureCache(textureCache);
    const uint32_t resolvedEnd =
        std::min<uint32_t>(renderBatch.tileCursor, static_cast<uint32_t>(data.gpuTiles.size()));
    if (resolvedEnd > renderBatch.scaledTiles) {
        const uint32_t first = renderBatch.scaledTiles;
        const uint32_t count = resolvedEnd - first;
        // Both arrays are indexed by the same tile number, so callTiles must reach at least as far
        // as resolvedEnd.
        framebufferRenderer->updateTileScales(std::span<const DrawCallTile>(data.callTiles).subspan(first, count),
                                              std::span<GPUTile>(data.gpuTiles).subspan(first, count), first,
                                              framebufferManager->manager(), textureCache, submissionCounter);
        BufferUploadJob job;
        // The pointer is to the first element of the array, not to the first new tile; begin and
        // end select the part to upload.
        job.data = reinterpret_cast<const uint8_t*>(data.gpuTiles.data());
        job.begin = first;
        job.end = resolvedEnd;
        job.stride = sizeof(GPUTile);
        job.bufferFlags = vantle::RenderBufferFlag::STORAGE;
        job.destination = &data.buffer(DrawDataBufferIndex::GpuTiles);
        BufferUploader& tileUploader = *shared.bufferUploaders[2];
        tileUploader.submit(worker, {&job, 1});
        uploaders.push_back(&tileUploader);
        renderBatch.scaledTiles = resolvedEnd;
    }
    const RSPProcessor* vertexPass = nullptr;
    // These two uploaders and the vertex pass join the first batch alone. Later batches of the
    // frame draw from the same data and must not record that work again.
    if (renderBatch.first) {
        uploaders.push_back(shared.bufferUploaders[0]);
        uploaders.push_back(shared.bufferUploaders[1]);
        vertexPass = rspProcessor->vertexPass();
        renderBatch.first = false;
    }
    framebufferRenderer->uploadDrawData(worker, data);
    framebufferRenderer->recordUploads(worker, uploaders, vertexPass, data);
}

// Brings the target up to date before a pair draws: by converting what was drawn as the other
// kind, by clearing, or by loading missing rows from console memory. Returns whether rows from
// console memory were drawn into the target.
bool State::bringInImage(Workload& workload, uint32_t pairIndex, Framebuffer& framebuffer, RenderTarget& target,
                         bool hazard, int32_t kind, uint32_t imageWidth, uint8_t imageFmt) {
    RenderWorker& worker = *shared.framebufferGraphicsWorker;
    const bool color = kind == Framebuffer::writeColor;
    // What the GPU drew into the image as the other kind is converted, not taken from RAM.
    bool converted = false;
    if (hazard) {
        // A hazard discards what the target holds: the area is forgotten here, and the clear below
        // sets loadedRows to 0 so that the whole image is read again.
        framebuffer.resetModifiedArea();
    } else if (framebuffer.isLastWriteDifferent(kind)) {
        const uint32_t otherUsage = color ? RenderTarget::usageDepth : RenderTarget::usageColor;
        RenderTarget& other = *renderTargets.get(
            RenderTargetKey(framebuffer.addressStart, framebuffer.width, framebuffer.siz, otherUsage), false);
        if (!other.isEmpty()) {
            const FixedRect& area = framebuffer.modifiedArea;
            const int32_t left = std::max(0, area.left(false));
            const int32_t top = std::max(0, area.top(false));
            // The right edge is never left of the left edge, so the unsigned width cannot wrap. A
            // span from -4 to 20 becomes 0 to 20, and one from -8 to -2 becomes empty.
            const int32_t right = std::max(left, area.right(true));
            const int32_t bottom = std::max(top, area.bottom(true));
            if (!area.isNull()) {
                target.copyFromTarget(worker, other, static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                                      static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top),
                                      *shaderPasses);
            }
            framebuffer.resetModifiedArea();
            // Keeps the clear below from erasing the converted picture when no rows have been
            // loaded yet.
            converted = true;
        }
    }
    if (hazard || (framebuffer.loadedRows == 0 && !converted)) {
        if (color) {
            target.clearColor(worker);
        } else {
            target.clearDepth(worker);
        }
        framebuffer.loadedRows = 0;
    }

    // The rows not yet in the target come from console memory as it is before this pair.
    bool ramRowsDrawn = false;
    // Rows already loaded are skipped. With 120 rows loaded, a height of 240 and 640 bytes a row,
    // 120 rows are read starting 76800 bytes into the image.
    const uint32_t firstRow = framebuffer.loadedRows;
    const uint32_t rowBytes = framebuffer.imageRowBytes(imageWidth);
    const uint32_t endRow = rowsInsideConsoleMemory(framebuffer.addressStart, framebuffer.height, rowBytes);
    if (firstRow < endRow) {
        const uint32_t rows = endRow - firstRow;
        const uint32_t address = framebuffer.addressStart + firstRow * rowBytes;
        if (const uint8_t* source = rdram.range(address, uint64_t{rows} * rowBytes)) {
            // The bytes are added to the workload's copies first, because makeChangesFromRAMCopy
            // takes them from there.
            workload.ramCopies.add(pairIndex, address, source, rows * rowBytes);
            if (FramebufferChanges* changes = framebuffer.makeChangesFromRAMCopy(
                    worker, workload.ramCopies, changePool, kind, imageFmt, pairIndex, firstRow, rows, *shaderPasses)) {
                target.copyFromChanges(worker, *changes, imageWidth, rows, firstRow, *shaderPasses);
                ramRowsDrawn = true;
            }
        }
    }
    // Rows outside console memory count as loaded too, so they are not tried again for the next
    // pair.
    framebuffer.loadedRows = std::max(framebuffer.loadedRows, framebuffer.height);
    return ramRowsDrawn;
}

// Called after the pair's drawing is recorded. It notes what the images now hold and records the
// copies that copyReadbackToRAM picks up once the GPU has finished.
void State::recordPairReadback(Workload& workload, uint32_t pairIndex, const FramebufferPairTargets& targets,
                               bool depthRowsDrawn, int32_t depthLastWrite) {
    RenderWorker& worker = *shared.framebufferGraphicsWorker;
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    framebufferManager->nextModificationTimestamp();
    Framebuffer& color = *targets.color;
    color.modifiedArea.merge(pair.colorDrawArea);
    color.lastWriteKind = Framebuffer::writeColor;
    Framebuffer* depth = targets.depth;
    const bool depthDrawn = depth != nullptr && targets.depthWidth != 0;
    // Depth counts as written even if the pair only compared against it, provided that rows came
    // from console memory or the image last held colour: in both cases the depth target has taken
    // over the image.
    if (depthDrawn && (depthRowsDrawn || depthLastWrite == Framebuffer::writeColor || pair.depthWrite)) {
        depth->modifiedArea.merge(pair.depthDrawArea);
        depth->lastWriteKind = Framebuffer::writeDepth;
    }

    color.copyTargetToRAM(worker, *targets.colorTarget, targets.colorWidth, targets.colorFirstRow, targets.colorEndRow,
                          pair.colorFormat, readbackSeed++, *shaderPasses);
    // The copy depends on the depth width alone, so an image that was only read is copied back as
    // well. Each copy advances the seed, giving colour and depth different values.
    if (depthDrawn) {
        depth->copyTargetToRAM(worker, *targets.depthTarget, targets.depthWidth, targets.depthFirstRow,
                               targets.depthEndRow, depthImageFormat, readbackSeed++, *shaderPasses);
    }
}

}  // namespace Ulvo
