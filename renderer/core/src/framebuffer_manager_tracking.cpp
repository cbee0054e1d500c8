/*
 * Passes framebuffer tracking requests on to a framebuffer manager, which holds the tracked state
 * and does the work. Where the manager deals in framebuffer pointers for RAM changes, this layer
 * exchanges start addresses with its callers and looks the framebuffers up again when the changes
 * are uploaded. The pointer list used for that is a member shared by the collecting and uploading
 * steps, and each step replaces what the other left, so only the addresses carry over between
 * them. Other calls fix arguments their callers have no use for or turn an output parameter into a
 * return value.
 */
#include "ulvo/framebuffer_manager_tracking.h"

namespace Ulvo {

void FramebufferManagerTracking::storeRamCopies(RAMCopyList& copies, const RDRAMWindow& rdram, uint32_t pairIndex) {
    manager_.storeRamCopies(copies, rdram, pairIndex);
}

// Callers get start addresses instead of pointers, so what they keep does not depend on a
// framebuffer still existing by the time of the upload. The old contents of the address list are
// dropped, and the new ones follow the order of the records.
void FramebufferManagerTracking::collectRamChanges(const RDRAMWindow& rdram, std::vector<uint32_t>& addresses,
                                                   bool update) {
    manager_.collectRamChanges(rdram, records_, update);
    addresses.clear();
    for (const Framebuffer* framebuffer : records_) {
        addresses.push_back(framebuffer->addressStart);
    }
}

// Rebuilds the pointer list from the addresses, so it does not rely on what the last collection
// left in it and can serve a different or older set.
void FramebufferManagerTracking::uploadRamChanges(RenderWorker& worker, std::span<const uint32_t> addresses,
                                                  FramebufferChangePool& pool, const RDRAMWindow& rdram,
                                                  bool collectDiscards, std::vector<FramebufferOperation>& operations,
                                                  std::vector<uint32_t>& discardAddresses,
                                                  const FramebufferPassLibrary& library) {
    records_.clear();
    // An address that no longer has a framebuffer is skipped without an error: three addresses,
    // one of them unknown, give two records. The order is kept, and a repeated address gives a
    // repeated record.
    for (uint32_t address : addresses) {
        if (Framebuffer* framebuffer = manager_.find(address)) {
            records_.push_back(framebuffer);
        }
    }
    manager_.uploadRamChanges(worker, records_, pool, rdram, collectDiscards, operations, discardAddresses, library);
}

void FramebufferManagerTracking::discardHashes(std::span<const uint32_t> addresses) {
    manager_.discardHashes(addresses);
}

// A narrower form of the manager's call: the pair index is fixed at 0, and the null pointers stand
// for the RAM copies and the list of resized targets.
void FramebufferManagerTracking::performOperations(RenderWorker& worker, FramebufferChangePool& pool,
                                                   const FramebufferPassLibrary& library, TextureCache* textureCache,
                                                   std::span<const FramebufferOperation> operations,
                                                   RenderTargetManager& targets, uint64_t textureUseStamp) {
    // Write-changes operations read no RAM copies and resize no targets; they draw at scale 1.
    manager_.performOperations(worker, pool, nullptr, library, textureCache, operations, targets, 0, textureUseStamp,
                               {1.0f, 1.0f}, nullptr);
}

// The scale and the list of resized targets enter here; the recording call below takes neither.
void FramebufferManagerTracking::prepareOperations(RenderWorker& worker,
                                                   std::span<const FramebufferOperation> operations, float2 scale,
                                                   RenderTargetManager& targets, ResizedTargets& resized) {
    manager_.prepareOperations(worker, operations, scale, targets, &resized);
}

// Unlike the write-changes path above, this one hands over real RAM copies, along with the index
// of the framebuffer pair they are used for.
void FramebufferManagerTracking::recordOperations(RenderWorker& worker, FramebufferChangePool& changePool,
                                                  const RAMCopyList& ramCopies, const FramebufferPassLibrary& library,
                                                  TextureCache* textureCache,
                                                  std::span<const FramebufferOperation> operations,
                                                  RenderTargetManager& targets, uint32_t pairIndex,
                                                  uint64_t textureUseStamp) {
    manager_.recordOperations(worker, changePool, &ramCopies, library, textureCache, operations, targets, pairIndex,
                              textureUseStamp);
}

void FramebufferManagerTracking::resetOperationCount() {
    manager_.resetOperationCount();
}

void FramebufferManagerTracking::hashTrackedRam(const RDRAMWindow& rdram) {
    manager_.hashTrackedRam(rdram);
}

// Null means that no framebuffer is found for the address, so callers must test the result, as the
// upload above does. The pointer is borrowed from the manager.
Framebuffer* FramebufferManagerTracking::find(uint32_t address) {
    return manager_.find(address);
}

void FramebufferManagerTracking::resetTracking() {
    manager_.resetTracking();
}

void FramebufferManagerTracking::clearModifiedFlags() {
    manager_.clearModifiedFlags();
}

// Returns a reference, so unlike with the lookup by address there is no null result to test for.
// Size comes before width and height in the arguments.
Framebuffer& FramebufferManagerTracking::get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
    return manager_.get(address, siz, width, height);
}

uint64_t FramebufferManagerTracking::nextModificationTimestamp() {
    return manager_.nextModificationTimestamp();
}

void FramebufferManagerTracking::markOverlapping(const Framebuffer& framebuffer, uint32_t start, uint32_t end) {
    manager_.markOverlapping(framebuffer, start, end);
}

void FramebufferManagerTracking::clearTmemRegionUse() {
    manager_.clearTmemRegionUse();
}

// The manager writes into a match supplied by its caller. Using a new local for each call keeps a
// result from carrying over into the next search. Note that size comes before format; both are
// bytes, so swapped arguments would still compile.
TmemRegionMatch FramebufferManagerTracking::findTmemRegion(uint32_t startWord, uint32_t endWord, uint32_t line,
                                                           uint8_t siz, uint8_t fmt, bool paletteMode,
                                                           uint8_t palette) {
    TmemRegionMatch match;
    manager_.findTmemRegion(match, startWord, endWord, line, siz, fmt, paletteMode, palette);
    return match;
}

// Searches by address range, where the other lookup takes a single address. The result is a plain
// pointer that the caller does not own.
Framebuffer* FramebufferManagerTracking::findMostRecent(uint32_t start, uint32_t end) {
    return manager_.findMostRecent(start, end);
}

void FramebufferManagerTracking::eraseTmemRange(uint32_t start, uint32_t count, uint32_t mask) {
    manager_.eraseTmemRange(start, count, mask);
}

// The output list is passed on as a pointer, so it must stay valid until the call returns.
void FramebufferManagerTracking::recordTmemLoad(uint32_t address, uint32_t start, uint32_t count, uint32_t mask,
                                                bool split, bool inUse, std::vector<TmemRegion*>* out) {
    manager_.recordTmemLoad(address, start, count, mask, split, inUse, out);
}

uint64_t FramebufferManagerTracking::getWorkloadId() const {
    return manager_.getWorkloadId();
}

uint64_t FramebufferManagerTracking::nextCopyTargetId(uint32_t width, uint32_t height) {
    return manager_.nextCopyTargetId(width, height);
}

// Hands out the manager's own map, not a copy, so whatever a caller inserts or erases is seen by
// later users. An insertion may rehash the map and invalidate iterators held from before.
std::unordered_map<uint64_t, uint64_t>& FramebufferManagerTracking::reinterpretationIds() {
    return manager_.reinterpretationIds();
}

// Calls a static function of the manager class, so the operation is built from the arguments alone
// and no tracked state is read or changed.
FramebufferOperation FramebufferManagerTracking::makeTileCopyOperation(uint64_t tileId,
                                                                       const FramebufferLoadRegion& region) {
    return FramebufferManager::makeTileCopyOperation(tileId, region);
}

// Also built from the arguments alone. For both source and destination the order is tile id, size,
// format, and many neighbours share a type, so the compiler will not catch a swapped pair.
FramebufferOperation FramebufferManagerTracking::makeReinterpretOperation(
    uint64_t sourceTileId, uint8_t sourceSiz, uint8_t sourceFmt, uint64_t destinationTileId, uint8_t destinationSiz,
    uint8_t destinationFmt, uint8_t ulScaleS, uint8_t ulScaleT, uint32_t texelShiftS, uint32_t texelShiftT,
    uint32_t texelMaskS, uint32_t texelMaskT, uint64_t tlutHash, uint32_t tlutFormat) {
    return FramebufferManager::makeReinterpretOperation(sourceTileId, sourceSiz, sourceFmt, destinationTileId,
                                                        destinationSiz, destinationFmt, ulScaleS, ulScaleT, texelShiftS,
                                                        texelShiftT, texelMaskS, texelMaskT, tlutHash, tlutFormat);
}

}  // namespace Ulvo
