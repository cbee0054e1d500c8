// The framebuffer manager's operations: CPU changes drawn into render targets, regions of render
// targets copied into tile copies, and tile copies reinterpreted into others.
//
// Recording walks a list in order and records what must happen in that order (change draws,
// clears and RAM reloads of render targets, depth-to-colour conversions, resolves); the copy
// draws and the reinterpretation dispatches are collected and recorded after the walk, all copies
// before all reinterpretations, each phase behind one barrier call. A reinterpretation can
// therefore read a tile copy that a copy of the same list fills.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ulvo/fixed_pass_groups.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/texture_cache.h"

namespace Ulvo {

namespace {

using vantle::RenderBarrierStage;
using vantle::RenderTextureBarrier;
using vantle::RenderTextureLayout;

// Tile copies are sized in target pixels within 1..maxScaledSize, positions within 0..maxScaledSize.
constexpr uint32_t maxTileSize = RenderTarget::maxScaledSize;
// Tile textures are allocated in steps of 32 pixels, so that tile ids can be recycled by size.
constexpr uint32_t allocationStep = 32;

// Round to nearest (halves away from zero) within [low, maxTileSize]; NaN gives low.
uint32_t roundedWithin(float value, uint32_t low) {
    // NaN needs its own test because it compares false with both limits and would otherwise reach
    // lround, which has no defined result for it. With low = 1, 0.2 gives 1 and 2.5 gives 3.
    if (std::isnan(value) || value < static_cast<float>(low)) {
        return low;
    }
    // Testing the upper limit before rounding also keeps huge values and infinity out of lround.
    if (value >= static_cast<float>(maxTileSize)) {
        return maxTileSize;
    }
    return static_cast<uint32_t>(std::lround(value));
}

uint32_t allocatedSize(uint32_t size) {
    // 1 gives 32, 64 stays 64 and 65 gives 96.
    return (size + allocationStep - 1) / allocationStep * allocationStep;
}

// A tile texture: drawn into by copies, written by reinterpretations, sampled by draws.
std::unique_ptr<vantle::RenderTexture> createTileTexture(vantle::RenderDevice& device, uint32_t width, uint32_t height,
                                                         bool usesHDR) {
    vantle::RenderTextureDesc desc = vantle::RenderTextureDesc::Texture2D(
        width, height, RenderTarget::colorBufferFormat(usesHDR),
        vantle::RenderTextureFlag::RENDER_TARGET | vantle::RenderTextureFlag::STORAGE |
            vantle::RenderTextureFlag::UNORDERED_ACCESS);
    return device.createTexture(desc);
}

// Makes sure the tile's texture holds at least width x height texels: a smaller one is destroyed
// (with its framebuffer) and a new one made at the size rounded up to 32, marked new.
void ensureTileTexture(vantle::RenderDevice& device, TileCopy& tile, uint32_t width, uint32_t height, bool usesHDR) {
    // One side being too small is enough to replace the texture. A larger texture is kept, so the
    // tile's width and height may cover just part of it.
    if (tile.allocatedWidth < width || tile.allocatedHeight < height) {
        // The framebuffer refers to the texture and therefore goes first.
        tile.framebuffer.reset();
        tile.texture.reset();
    }
    if (tile.texture == nullptr) {
        // The rounded sizes are what nextCopyTargetId compares when it looks for a copy to
        // recycle.
        tile.allocatedWidth = allocatedSize(width);
        tile.allocatedHeight = allocatedSize(height);
        tile.texture = createTileTexture(device, tile.allocatedWidth, tile.allocatedHeight, usesHDR);
        // The mark stays until the tile is first recorded as a destination; recordNewTextures then
        // prepares the texture for its first write.
        tile.newTexture = true;
    }
}

// A width w of pixel size `from` read as pixel size `to`, and the source column step that goes
// with it: each size step up halves the width and doubles the step. Shifts past 32 bits give 0
// (clamped to 1 by the caller) or the largest size instead of wrapping.
void reinterpretedWidth(uint32_t width, uint8_t from, uint8_t to, uint64_t& out, float& sampleScale) {
    // A 64-wide tile of siz 1 read as siz 2 becomes 32 wide with a step of 2; read as siz 0 it
    // becomes 128 wide with a step of 0.5.
    if (from < to) {
        const uint32_t shift = std::min<uint32_t>(to - from, 32);
        out = uint64_t{width} >> shift;
        sampleScale = std::ldexp(1.0f, static_cast<int>(shift));
    } else if (to < from) {
        const uint32_t shift = std::min<uint32_t>(from - to, 32);
        out = uint64_t{width} << shift;
        sampleScale = std::ldexp(1.0f, -static_cast<int>(shift));
    } else {
        out = width;
        sampleScale = 1.0f;
    }
}

uint32_t clampedTileSize(uint64_t size) {
    // Clamping happens in 64 bits, before the narrowing, so a very large width becomes the maximum
    // and not its low 32 bits. A 1-wide tile halved to 0 comes out as 1.
    return static_cast<uint32_t>(std::clamp<uint64_t>(size, 1, maxTileSize));
}

void recordBarriers(vantle::RenderCommandList& list, uint32_t stages,
                    const std::vector<RenderTextureBarrier>& barriers) {
    // The null pointer and the 0 say that there are no buffer barriers, only texture ones.
    list.barriers(stages, nullptr, 0, barriers.data(), static_cast<uint32_t>(barriers.size()));
}

}  // namespace

// Work gathered during the walk of an operation list and recorded afterwards in batches. The
// pointers are borrowed from tiles, render targets and descriptor sets, so none of these may be
// destroyed or given a new texture between the walk and the batched recording.
struct FramebufferManager::OperationScratch {
    struct Copy {
        vantle::RenderTexture* source = nullptr;  // the colour target's texture
        vantle::RenderTexture* tile = nullptr;
        const vantle::RenderFramebuffer* framebuffer = nullptr;
        const vantle::RenderDescriptorSet* set = nullptr;
        TextureCopyCB constants;
    };
    // The order of the fields matters: recordTileReinterpretation fills this type by position.
    struct Reinterpretation {
        vantle::RenderTexture* source = nullptr;
        vantle::RenderTexture* destination = nullptr;
        FbReinterpretCB constants;
        const vantle::RenderDescriptorSet* set = nullptr;
    };

    // Clearing a vector keeps its capacity, so later lists of similar size need no new
    // allocations.
    void clear() {
        copies.clear();
        sourceTargets.clear();
        reinterpretations.clear();
        newTextures.clear();
        barriers.clear();
    }

    std::vector<Copy> copies;
    std::vector<RenderTarget*> sourceTargets;  // colour targets copied from, each once, in first-use order
    std::vector<Reinterpretation> reinterpretations;
    std::vector<vantle::RenderTexture*> newTextures;  // tile textures recorded for the first time
    std::vector<RenderTextureBarrier> barriers;
};

FramebufferOperation FramebufferManager::makeTileCopyOperation(uint64_t tileId, const FramebufferLoadRegion& region) {
    FramebufferOperation operation;
    operation.kind = FramebufferOperationKind::CreateTileCopy;
    // The address is held both on its own and inside the region. Preparing and recording look up
    // the framebuffer by the first and take the rectangle from the second.
    operation.createTileCopy = {region.address, tileId, region};
    return operation;
}

// Only packs the arguments; nothing is looked up or checked until the operation is prepared. A
// tlutHash of 0 stands for no palette, as paletteTexture then returns the dummy.
FramebufferOperation FramebufferManager::makeReinterpretOperation(
    uint64_t sourceTileId, uint8_t sourceSiz, uint8_t sourceFmt, uint64_t destinationTileId, uint8_t destinationSiz,
    uint8_t destinationFmt, uint8_t ulScaleS, uint8_t ulScaleT, uint32_t texelShiftS, uint32_t texelShiftT,
    uint32_t texelMaskS, uint32_t texelMaskT, uint64_t tlutHash, uint32_t tlutFormat) {
    FramebufferOperation operation;
    operation.kind = FramebufferOperationKind::ReinterpretTile;
    FramebufferOperation::ReinterpretTile& fields = operation.reinterpretTile;
    fields.sourceTileId = sourceTileId;
    fields.sourceSiz = sourceSiz;
    fields.sourceFmt = sourceFmt;
    fields.destinationTileId = destinationTileId;
    fields.destinationSiz = destinationSiz;
    fields.destinationFmt = destinationFmt;
    fields.ulScaleS = ulScaleS;
    fields.ulScaleT = ulScaleT;
    fields.texelShiftS = texelShiftS;
    fields.texelShiftT = texelShiftT;
    fields.texelMaskS = texelMaskS;
    fields.texelMaskT = texelMaskT;
    fields.tlutHash = tlutHash;
    fields.tlutFormat = tlutFormat;
    return operation;
}

void FramebufferManager::prepareOperations(RenderWorker& worker, std::span<const FramebufferOperation> operations,
                                           float2 scale, RenderTargetManager& targets, ResizedTargets* resized) {
    // List order matters here too: a reinterpretation takes its size from the source tile, so the
    // copy that sizes that tile has to be prepared before it.
    for (const FramebufferOperation& operation : operations) {
        switch (operation.kind) {
            case FramebufferOperationKind::CreateTileCopy:
                prepareTileCopy(worker, operation.createTileCopy, scale, targets, resized);
                break;
            case FramebufferOperationKind::ReinterpretTile:
                prepareTileReinterpretation(worker, operation.reinterpretTile, targets);
                break;
            case FramebufferOperationKind::WriteChanges:
                // The change texture was already filled when the operation was made, and the
                // target is looked up during recording.
                break;
        }
    }
}

// Works out the tile's rectangle in target pixels, makes its texture and framebuffer, and grows
// the render targets that the copy will read. The reloaded marks tell recordTileCopy which targets
// must be filled again because they were resized here.
void FramebufferManager::prepareTileCopy(RenderWorker& worker, const FramebufferOperation::CreateTileCopy& operation,
                                         float2 scale, RenderTargetManager& targets, ResizedTargets* resized) {
    // Creates the tile when the id is new, so a skipped operation also leaves an entry behind,
    // with its skip mark set.
    TileCopy& tile = tileCopies_[operation.tileId];
    tile.id = operation.tileId;
    Framebuffer* framebuffer = find(operation.address);
    if (framebuffer == nullptr) {
        // recordTileCopy honours this mark, as does a reinterpretation that reads this tile. The
        // texture and the other fields stay as they were.
        tile.skip = true;
        return;
    }

    const FramebufferLoadRegion& region = operation.loadRegion;
    // The subtraction is done in signed 64 bits, so a region whose right edge lies before its left
    // gives a negative width, which rounds to 1 below instead of wrapping.
    const auto regionWidth = static_cast<float>(int64_t{region.right} - int64_t{region.left});
    const auto regionHeight = static_cast<float>(int64_t{region.bottom} - int64_t{region.top});
    tile.address = operation.address;
    // At a scale of 2.5 a region from 10 to 74 is 64 wide and gives a width of 160 and a left edge
    // of 25. Sizes are at least 1 because a texture cannot be empty; positions may be 0.
    tile.width = roundedWithin(regionWidth * scale.x, 1);
    tile.height = roundedWithin(regionHeight * scale.y, 1);
    tile.left = roundedWithin(static_cast<float>(region.left) * scale.x, 0);
    tile.top = roundedWithin(static_cast<float>(region.top) * scale.y, 0);
    // Both UL scales go back to 1: an id that last held a reinterpretation keeps no scale of it.
    tile.ulScaleS = 1;
    tile.ulScaleT = 1;
    // A shift of 0 and a mask of all ones are neutral. They replace whatever a reinterpretation
    // left in a recycled id, as with the scales above.
    tile.texelShiftS = 0;
    tile.texelShiftT = 0;
    tile.texelMaskS = UINT32_MAX;
    tile.texelMaskT = UINT32_MAX;
    // The tile's place in the target is remembered, so that reinterpretations made from this tile
    // can line up their dither with the original pixels.
    tile.ditherOffsetLeft = tile.left;
    tile.ditherOffsetTop = tile.top;
    tile.ditherPattern = region.ditherPattern;
    // Both marks have to be cleared here: the depth mark is assigned again below only if the
    // framebuffer was used as depth, and an old true value would cause a needless clear and
    // reload.
    tile.colorReloaded = false;
    tile.depthReloaded = false;
    tile.skip = false;

    vantle::RenderDevice& device = *worker.device;
    ensureTileTexture(device, tile, tile.width, tile.height, targets.usesHDR());
    // The framebuffer is missing after a new texture was made, but also when the id last held a
    // reinterpretation, which has a texture and no framebuffer.
    if (tile.framebuffer == nullptr && tile.texture != nullptr) {
        const vantle::RenderTexture* colour = tile.texture.get();
        vantle::RenderFramebufferDesc desc;
        // The description points at the local variable, which therefore has to live until
        // createFramebuffer returns.
        desc.colorAttachments = &colour;
        desc.colorAttachmentsCount = 1;
        tile.framebuffer = device.createFramebuffer(desc);
    }

    // The render targets the copy reads are grown to the framebuffer's size at this scale.
    const ScaledTargetSize size = RenderTarget::computeScaledSize(framebuffer->width, framebuffer->height, scale);
    // Returns true when the target was resized, which the caller stores as the need to reload it.
    // An unchanged target keeps its contents and its recorded scale, and is not added to the
    // resized set.
    const auto growTarget = [&](uint32_t usage) {
        RenderTarget* target =
            targets.get(RenderTargetKey(framebuffer->addressStart, framebuffer->width, framebuffer->siz, usage), false);
        if (!target->resize(worker, size.width, size.height)) {
            return false;
        }
        target->resolutionScale = scale;
        // The set is optional; callers that do not need to know which targets changed pass null.
        if (resized != nullptr) {
            resized->insert(target);
        }
        return true;
    };
    // The colour target is needed for every copy, because depth is converted into it before the
    // tile is drawn.
    tile.colorReloaded = growTarget(RenderTarget::usageColor);
    if (framebuffer->usedAsDepth) {
        tile.depthReloaded = growTarget(RenderTarget::usageDepth);
    }
}

// Derives the destination's size and sampling step from the source tile and makes its texture. The
// source has to be prepared already, as its width, height, dither values and texture are read
// here.
void FramebufferManager::prepareTileReinterpretation(RenderWorker& worker,
                                                     const FramebufferOperation::ReinterpretTile& operation,
                                                     const RenderTargetManager& targets) {
    auto found = tileCopies_.find(operation.sourceTileId);
    // An unknown source leaves the destination untouched; recording repeats this lookup and drops
    // the operation as well.
    if (found == tileCopies_.end()) {
        return;
    }
    TileCopy& source = found->second;
    auto destinationFound = tileCopies_.find(operation.destinationTileId);
    if (source.texture == nullptr) {
        // A copy later in the list may give the source a texture and clear its mark; the
        // destination's mark keeps this reinterpretation skipped all the same.
        source.skip = true;
        // Only an existing destination is marked. One that does not exist yet needs no mark, since
        // recording skips ids it cannot find.
        if (destinationFound != tileCopies_.end()) {
            destinationFound->second.skip = true;
        }
        return;
    }

    uint64_t width = 0;
    float sampleScale = 1.0f;
    // Only the width depends on the pixel size, because a row keeps its bytes while the number of
    // pixels in it changes. The height is taken over as it is.
    reinterpretedWidth(source.width, operation.sourceSiz, operation.destinationSiz, width, sampleScale);
    const uint32_t destinationWidth = clampedTileSize(width);
    const uint32_t destinationHeight = clampedTileSize(source.height);

    // Creates the destination when its id is new. From here on each field that recording reads
    // from it is set anew, so a recycled id brings nothing old along.
    TileCopy& destination = tileCopies_[operation.destinationTileId];
    destination.id = operation.destinationTileId;
    destination.ulScaleS = operation.ulScaleS;
    destination.ulScaleT = operation.ulScaleT;
    destination.texelShiftS = operation.texelShiftS;
    destination.texelShiftT = operation.texelShiftT;
    destination.texelMaskS = operation.texelMaskS;
    destination.texelMaskT = operation.texelMaskT;
    destination.width = destinationWidth;
    destination.height = destinationHeight;
    destination.sampleScale = sampleScale;
    // Passed on from the source, so a chain of reinterpretations keeps the dither position of the
    // first copy.
    destination.ditherOffsetLeft = source.ditherOffsetLeft;
    destination.ditherOffsetTop = source.ditherOffsetTop;
    destination.ditherPattern = source.ditherPattern;
    // Both tiles are usable at this point, so marks left from an earlier list are cleared;
    // otherwise recording would drop the operation.
    destination.skip = false;
    source.skip = false;
    // Written by compute only: no framebuffer.
    ensureTileTexture(*worker.device, destination, destinationWidth, destinationHeight, targets.usesHDR());
}

// Expects prepareOperations to have run on the same list, since it creates no tiles and resizes no
// targets itself. Render target work is recorded during the walk, while tile work is queued in the
// scratch and recorded in three batches at the end.
void FramebufferManager::recordOperations(RenderWorker& worker, FramebufferChangePool& changePool,
                                          const RAMCopyList* ramCopies, const FramebufferPassLibrary& library,
                                          TextureCache* textureCache, std::span<const FramebufferOperation> operations,
                                          RenderTargetManager& targets, uint32_t pairIndex, uint64_t textureUseStamp) {
    // Each thread has its own scratch, so lists recorded on different threads do not mix, and its
    // vectors are reused from call to call.
    thread_local OperationScratch scratch;
    scratch.clear();
    for (const FramebufferOperation& operation : operations) {
        switch (operation.kind) {
            case FramebufferOperationKind::WriteChanges:
                recordWriteChanges(worker, changePool, operation.writeChanges, targets, library);
                break;
            case FramebufferOperationKind::CreateTileCopy:
                recordTileCopy(worker, scratch, operation.createTileCopy, pairIndex, ramCopies, targets, library);
                break;
            case FramebufferOperationKind::ReinterpretTile:
                recordTileReinterpretation(worker, scratch, operation.reinterpretTile, textureCache, textureUseStamp,
                                           library);
                break;
        }
    }
    vantle::RenderCommandList& list = *worker.commandList;
    // New textures go first because discarding makes their contents undefined; done after the
    // copies or dispatches it would throw away what they wrote.
    recordNewTextures(list, scratch);
    recordCopies(list, scratch, library);
    recordReinterpretations(list, scratch, library);
}

void FramebufferManager::performOperations(RenderWorker& worker, FramebufferChangePool& changePool,
                                           const RAMCopyList* ramCopies, const FramebufferPassLibrary& library,
                                           TextureCache* textureCache, std::span<const FramebufferOperation> operations,
                                           RenderTargetManager& targets, uint32_t pairIndex, uint64_t textureUseStamp,
                                           float2 scale, ResizedTargets* resized) {
    // Runs ahead of the recording, which counts up the reinterpretation sets it uses. Callers that
    // prepare and record in separate steps have to see to this themselves.
    resetOperationCount();
    prepareOperations(worker, operations, scale, targets, resized);
    recordOperations(worker, changePool, ramCopies, library, textureCache, operations, targets, pairIndex,
                     textureUseStamp);
}

// Draws an uploaded change entry into the render target that was written last. The kind of that
// write picks between the colour and the depth target at the same address, which is why a
// framebuffer without a recorded write is passed over.
void FramebufferManager::recordWriteChanges(RenderWorker& worker, FramebufferChangePool& changePool,
                                            const FramebufferOperation::WriteChanges& operation,
                                            RenderTargetManager& targets, const FramebufferPassLibrary& library) {
    Framebuffer* framebuffer = find(operation.address);
    if (framebuffer == nullptr || framebuffer->lastWriteKind == Framebuffer::writeNone) {
        return;
    }
    // The entry is looked up by id and not by pointer, because time may pass between its upload
    // and this recording.
    const FramebufferChanges* changes = changePool.get(operation.changeId);
    RenderTarget* target = targets.get(RenderTargetKey(operation.address, framebuffer->width, framebuffer->siz,
                                                       static_cast<uint32_t>(framebuffer->lastWriteKind)),
                                       false);
    // An entry the pool no longer has cannot be drawn either.
    if (changes == nullptr || target->isEmpty()) {
        // An empty target has no texture to draw into.
        return;
    }
    target->copyFromChanges(worker, *changes, framebuffer->width, framebuffer->height, 0, library);
}

// Fills a resized target again: first a clear, then the console memory copy stored for this pair,
// if there is one. The clear is needed even with a copy, since the copy may hold fewer rows than
// the framebuffer.
void FramebufferManager::reloadTarget(RenderWorker& worker, RenderTarget& target, Framebuffer& framebuffer,
                                      int32_t kind, uint32_t pairIndex, const RAMCopyList* ramCopies,
                                      const FramebufferPassLibrary& library) {
    if (kind == Framebuffer::writeDepth) {
        target.clearDepth(worker);
    } else {
        target.clearColor(worker);
    }
    // Without stored copies the target simply stays cleared.
    if (ramCopies == nullptr) {
        return;
    }
    FramebufferChanges* changes = framebuffer.makeChangesFromRAMCopy(
        worker, *ramCopies, changePool_, kind, framebuffer.fmt, pairIndex, 0, framebuffer.height, library);
    // Null means that no copy matched, that it held no whole row, or that the upload gave nothing;
    // the clear is then the final content.
    if (changes != nullptr) {
        target.copyFromChanges(worker, *changes, framebuffer.width, framebuffer.height, 0, library);
    }
}

// Brings the colour target up to date and queues one draw from it into the tile. The steps depend
// on their order: reload, then depth conversion, then resolve, so that the texture being copied
// contains the result of the first two.
void FramebufferManager::recordTileCopy(RenderWorker& worker, OperationScratch& scratch,
                                        const FramebufferOperation::CreateTileCopy& operation, uint32_t pairIndex,
                                        const RAMCopyList* ramCopies, RenderTargetManager& targets,
                                        const FramebufferPassLibrary& library) {
    auto found = tileCopies_.find(operation.tileId);
    // The framebuffer may have been discarded since the list was prepared: the tile keeps what
    // it holds, as when it was not tracked then.
    Framebuffer* framebuffer = find(operation.address);
    // Uses find and not the index operator, so recording does not create tiles that were never
    // prepared.
    if (found == tileCopies_.end() || found->second.skip || found->second.texture == nullptr ||
        framebuffer == nullptr) {
        return;
    }
    TileCopy& tile = found->second;
    const auto keyOf = [&](uint32_t usage) {
        return RenderTargetKey(framebuffer->addressStart, framebuffer->width, framebuffer->siz, usage);
    };
    RenderTarget& colour = *targets.get(keyOf(RenderTarget::usageColor), false);
    // Has to come before the depth conversion, because the clear inside reloadTarget would wipe
    // the converted pixels.
    if (tile.colorReloaded) {
        reloadTarget(worker, colour, *framebuffer, Framebuffer::writeColor, pairIndex, ramCopies, library);
    }
    // When depth was written last, the newest pixels are in the depth target, while tiles are
    // copied only from colour. The modified area is therefore converted into the colour target
    // first.
    if (framebuffer->lastWriteKind == Framebuffer::writeDepth) {
        RenderTarget& depth = *targets.get(keyOf(RenderTarget::usageDepth), false);
        if (tile.depthReloaded) {
            reloadTarget(worker, depth, *framebuffer, Framebuffer::writeDepth, pairIndex, ramCopies, library);
        }
        const FixedRect& area = framebuffer->modifiedArea;
        if (!area.isEmpty()) {
            // Negative values are raised to 0 before the cast, as -1 would otherwise become
            // 4294967295.
            colour.copyFromTarget(worker, depth, static_cast<uint32_t>(std::max(area.left(false), 0)),
                                  static_cast<uint32_t>(std::max(area.top(false), 0)),
                                  static_cast<uint32_t>(std::max(area.width(false, true), 0)),
                                  static_cast<uint32_t>(std::max(area.height(false, true), 0)), library);
        }
        // The colour target now holds the newest pixels. Resetting the write kind keeps the next
        // copy in the list from converting the same area again, and a WriteChanges operation later
        // in the list finds no write and does nothing.
        framebuffer->resetModifiedArea();
    }
    colour.resolveTarget(worker, library);
    // Several tiles often come from one target. Listing it once gives it a single entry in the
    // barrier call, where a repeated transition of the same texture would be wrong.
    if (std::find(scratch.sourceTargets.begin(), scratch.sourceTargets.end(), &colour) == scratch.sourceTargets.end()) {
        scratch.sourceTargets.push_back(&colour);
    }

    // The region as far as the target reaches; nothing to draw when it starts beyond it.
    const uint32_t right = std::min(tile.left + tile.width, colour.width);
    // For a tile at 600 with a width of 100 and a target 640 wide, right is 640 and 40 columns are
    // drawn; the same holds for rows. The sums cannot wrap, as positions and sizes are limited to
    // the largest target size.
    const uint32_t bottom = std::min(tile.top + tile.height, colour.height);
    // Nothing is queued in this case, and a new texture keeps its mark for a later recording. The
    // work on the colour target above has been recorded all the same.
    if (right <= tile.left || bottom <= tile.top) {
        return;
    }
    if (tile.newTexture) {
        scratch.newTextures.push_back(tile.texture.get());
        // Cleared as soon as the texture is queued, so that a second operation on the same tile
        // does not discard it again.
        tile.newTexture = false;
    }
    // The set is kept on the colour target, so its copies share one set and recordCopies can skip
    // binding it again.
    if (colour.operationCopySet == nullptr) {
        colour.operationCopySet = library.createSet(*worker.device, FramebufferSetKind::TextureCopy);
        colour.operationCopySet->setTexture(library.setIndices().textureCopy.gInput, colour.getTargetTexture(),
                                            RenderTextureLayout::SHADER_READ, colour.getTargetTextureView());
    }
    OperationScratch::Copy copy;
    copy.source = colour.getTargetTexture();
    copy.tile = tile.texture.get();
    copy.framebuffer = tile.framebuffer.get();
    copy.set = colour.operationCopySet.get();
    // Source position and size, both in target pixels and already cut to the target. recordCopies
    // also takes the viewport and scissor from the second pair.
    copy.constants = {{static_cast<float>(tile.left), static_cast<float>(tile.top)},
                      {static_cast<float>(right - tile.left), static_cast<float>(bottom - tile.top)}};
    scratch.copies.push_back(copy);
}

// Queues one compute dispatch that reads the source tile and writes the destination tile. Only the
// constants and the descriptor set are put together here; the dispatch follows after the copies,
// so the source may still be waiting for its pixels at this point.
void FramebufferManager::recordTileReinterpretation(RenderWorker& worker, OperationScratch& scratch,
                                                    const FramebufferOperation::ReinterpretTile& operation,
                                                    TextureCache* textureCache, uint64_t textureUseStamp,
                                                    const FramebufferPassLibrary& library) {
    auto source = tileCopies_.find(operation.sourceTileId);
    auto destination = tileCopies_.find(operation.destinationTileId);
    // The source and the destination must both be present, unmarked and have a texture, because
    // both are bound to the shader.
    if (source == tileCopies_.end() || source->second.skip || source->second.texture == nullptr ||
        destination == tileCopies_.end() || destination->second.skip || destination->second.texture == nullptr) {
        return;
    }
    TileCopy& output = destination->second;

    // Without a palette texture the shader must not read one: the dummy palette has 4 texels.
    const vantle::RenderTexture* palette = paletteTexture(worker, operation.tlutHash, textureCache, textureUseStamp);
    // Has to follow the call above, which may be the one that creates the dummy texture.
    const bool hasPalette = palette != dummyPaletteTexture_.get();
    FbReinterpretCB constants;
    // The destination's size serves twice: the shader gets it, and recordReinterpretations derives
    // the number of thread groups from it.
    constants.resolution[0] = output.width;
    constants.resolution[1] = output.height;
    constants.sampleScale = output.sampleScale;
    constants.srcSiz = operation.sourceSiz;
    constants.srcFmt = operation.sourceFmt;
    constants.dstSiz = operation.destinationSiz;
    constants.dstFmt = operation.destinationFmt;
    // The format is moved up by one so that 0 can mean no palette; a tlutFormat of 0 is passed as
    // 1.
    constants.tlutFormat = hasPalette ? operation.tlutFormat + 1 : 0;
    constants.ditherPattern = output.ditherPattern;
    // Adding the tile id gives tiles reinterpreted at the same counter value different seeds. Both
    // parts are cut to 32 bits, and a wrapping sum does no harm to a seed.
    constants.ditherRandomSeed =
        static_cast<uint32_t>(modificationCounter_) + static_cast<uint32_t>(operation.destinationTileId);
    constants.ditherOffset[0] = output.ditherOffsetLeft;
    constants.ditherOffset[1] = output.ditherOffsetTop;
    constants.usesHDR = library.usesHDR() ? 1 : 0;

    if (output.newTexture) {
        scratch.newTextures.push_back(output.texture.get());
        output.newTexture = false;
    }
    // One new set at most is needed, since the count rises by one per reinterpretation. Sets made
    // earlier are used again with new textures.
    if (reinterpretSets_.size() <= reinterpretSetCount_) {
        reinterpretSets_.push_back(library.createSet(*worker.device, FramebufferSetKind::Reinterpret));
    }
    // Each queued dispatch needs a set of its own: the dispatches are recorded later, so sharing
    // one would make them all use the last textures written to it. The count only rises here and
    // has to be reset elsewhere before sets are reused.
    vantle::RenderDescriptorSet& set = *reinterpretSets_[reinterpretSetCount_++];
    const auto& indices = library.setIndices().reinterpret;
    // The layouts have to agree with the barriers: recordCopies leaves tiles in SHADER_READ, and
    // recordReinterpretations moves destinations to GENERAL before the dispatch.
    set.setTexture(indices.gInputColor, source->second.texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.setTexture(indices.gOutput, output.texture.get(), RenderTextureLayout::GENERAL, nullptr);
    set.setTexture(indices.gInputTLUT, palette, RenderTextureLayout::SHADER_READ, nullptr);
    scratch.reinterpretations.push_back({source->second.texture.get(), output.texture.get(), constants, &set});
}

// Gives the cached palette for a hash, or a small dummy texture, so that the shader's palette slot
// is bound either way. Callers tell the two apart by comparing with dummyPaletteTexture_.
const vantle::RenderTexture* FramebufferManager::paletteTexture(RenderWorker& worker, uint64_t tlutHash,
                                                                TextureCache* textureCache, uint64_t textureUseStamp) {
    uint32_t index = 0;
    // The index is used only if the cache reports the hash as known. The tests run from left to
    // right, so neither a hash of 0 nor a missing cache reaches the lookup.
    if (tlutHash != 0 && textureCache != nullptr && textureCache->useTexture(tlutHash, textureUseStamp, index)) {
        const Texture* texture = textureCache->getTexture(index);
        if (texture != nullptr && texture->tmemTexture != nullptr) {
            return texture->tmemTexture.get();
        }
    }
    // A hash the cache does not know gets the dummy too: its slot may hold a texture that has
    // since been freed.
    if (dummyPaletteTexture_ == nullptr) {
        // Made on first need and kept. Its barrier is recorded into the command list at once,
        // ahead of the dispatches, which are recorded after the walk.
        vantle::RenderTextureDesc desc;
        desc.dimension = vantle::RenderTextureDimension::TEXTURE_1D;
        desc.width = 4;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = vantle::RenderFormat::R8_UINT;
        dummyPaletteTexture_ = worker.device->createTexture(desc);
        const RenderTextureBarrier toRead{dummyPaletteTexture_.get(), RenderTextureLayout::SHADER_READ};
        worker.commandList->barriers(RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
    }
    return dummyPaletteTexture_.get();
}

// Gives tile textures their first layout and discards their undefined contents. The transition
// comes first because a render target has to be in a writable layout when it is discarded.
// Destinations of reinterpretations pass through here too and go on to GENERAL later.
void FramebufferManager::recordNewTextures(vantle::RenderCommandList& list, OperationScratch& scratch) {
    if (scratch.newTextures.empty()) {
        return;
    }
    scratch.barriers.clear();
    for (vantle::RenderTexture* texture : scratch.newTextures) {
        scratch.barriers.push_back({texture, RenderTextureLayout::COLOR_WRITE});
    }
    recordBarriers(list, RenderBarrierStage::GRAPHICS, scratch.barriers);
    for (vantle::RenderTexture* texture : scratch.newTextures) {
        list.discardTexture(texture);
    }
}

// Draws the queued copies between two barrier calls. The first makes tiles writable and sources
// readable; the second makes the tiles readable, which both later draws and the reinterpretations
// of this list rely on.
void FramebufferManager::recordCopies(vantle::RenderCommandList& list, OperationScratch& scratch,
                                      const FramebufferPassLibrary& library) {
    if (scratch.copies.empty()) {
        return;
    }
    scratch.barriers.clear();
    for (const OperationScratch::Copy& copy : scratch.copies) {
        // Recycled tiles need this as well, since an earlier list left them in SHADER_READ.
        scratch.barriers.push_back({copy.tile, RenderTextureLayout::COLOR_WRITE});
    }
    // One barrier per target is enough, however many tiles are copied from it.
    for (RenderTarget* target : scratch.sourceTargets) {
        scratch.barriers.push_back({target->getTargetTexture(), RenderTextureLayout::SHADER_READ});
    }
    recordBarriers(list, RenderBarrierStage::GRAPHICS, scratch.barriers);

    const FramebufferPass pass = library.pass(FramebufferPassKind::TextureCopy);
    list.setPipeline(pass.pipeline);
    list.setGraphicsPipelineLayout(pass.layout);
    // No vertex buffer is bound: each copy draws three vertices, whose positions the shader has to
    // work out by itself.
    list.setVertexBuffers(0, nullptr, 0, nullptr);
    const vantle::RenderDescriptorSet* bound = nullptr;
    for (const OperationScratch::Copy& copy : scratch.copies) {
        const float width = copy.constants.uvScale[0];
        const float height = copy.constants.uvScale[1];
        list.setFramebuffer(copy.framebuffer);
        // The tile is filled from its top left corner. When the region was cut at the target's
        // edge, the viewport covers only the part that has source pixels, and the rest of the tile
        // is not drawn.
        const vantle::RenderViewport viewport{0.0f, 0.0f, width, height, 0.0f, 1.0f};
        list.setViewports(&viewport, 1);
        const vantle::RenderRect scissor{0, 0, static_cast<int32_t>(std::lround(width)),
                                         static_cast<int32_t>(std::lround(height))};
        list.setScissors(&scissor, 1);
        // Runs of copies from one target share a set, so it is bound again only when the source
        // changes. Starting from null makes the first copy bind.
        if (copy.set != bound) {
            list.setGraphicsDescriptorSet(copy.set, 0);
            bound = copy.set;
        }
        // Pushed for every copy, even when the set stays bound, because each tile has its own
        // source rectangle.
        list.setGraphicsPushConstants(0, &copy.constants, 0, sizeof(copy.constants));
        list.drawInstanced(3, 1, 0, 0);
    }

    scratch.barriers.clear();
    for (const OperationScratch::Copy& copy : scratch.copies) {
        scratch.barriers.push_back({copy.tile, RenderTextureLayout::SHADER_READ});
    }
    // Both stages are named because tiles are sampled by graphics draws and read by the
    // reinterpretation compute pass.
    recordBarriers(list, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, scratch.barriers);
}

// Runs the queued dispatches between two barrier calls, like the copies but in the compute stage.
// Sources get no barrier here, so they must already be in SHADER_READ, and there is none between
// the dispatches either: a source must not be the destination of another dispatch in the same
// list.
void FramebufferManager::recordReinterpretations(vantle::RenderCommandList& list, OperationScratch& scratch,
                                                 const FramebufferPassLibrary& library) {
    if (scratch.reinterpretations.empty()) {
        return;
    }
    scratch.barriers.clear();
    for (const OperationScratch::Reinterpretation& reinterpretation : scratch.reinterpretations) {
        // Compute shaders write to storage images in the GENERAL layout, which is also the one
        // named in the descriptor sets.
        scratch.barriers.push_back({reinterpretation.destination, RenderTextureLayout::GENERAL});
    }
    recordBarriers(list, RenderBarrierStage::COMPUTE, scratch.barriers);

    const FramebufferPass pass = library.pass(FramebufferPassKind::Reinterpret);
    list.setPipeline(pass.pipeline);
    list.setComputePipelineLayout(pass.layout);
    for (const OperationScratch::Reinterpretation& reinterpretation : scratch.reinterpretations) {
        list.setComputeDescriptorSet(reinterpretation.set, 0);
        list.setComputePushConstants(0, &reinterpretation.constants, 0, sizeof(reinterpretation.constants));
        // The group counts follow from the output's size, not from its allocated size, so the
        // unused border of a larger texture is not asked for.
        list.dispatch(imagePassGroups(reinterpretation.constants.resolution[0]),
                      imagePassGroups(reinterpretation.constants.resolution[1]), 1);
    }

    scratch.barriers.clear();
    for (const OperationScratch::Reinterpretation& reinterpretation : scratch.reinterpretations) {
        // Returns the tiles to the layout that recordCopies leaves them in, so draws and later
        // lists can read a tile without knowing which of the two ways produced it.
        scratch.barriers.push_back({reinterpretation.destination, RenderTextureLayout::SHADER_READ});
    }
    recordBarriers(list, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE, scratch.barriers);
}

}  // namespace Ulvo
