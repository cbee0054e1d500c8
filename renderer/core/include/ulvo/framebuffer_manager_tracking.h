#pragma once
// The State's framebuffer tracking served by the framebuffer manager. The State names
// framebuffers by console address in the lists it keeps between display lists (changed
// framebuffers, framebuffers set aside for a rebuild); the manager hands out and takes its
// records. This class owns the manager and translates between the two: an address the manager
// no longer tracks is left out of a list of records.
#include "ulvo/framebuffer_manager.h"
#include "ulvo/state_subsystems.h"

namespace Ulvo {

class FramebufferManagerTracking : public FramebufferTracking {
public:
    void storeRamCopies(RAMCopyList& copies, const RDRAMWindow& rdram, uint32_t pairIndex) override;
    // The changed records' addresses, in ascending address order.
    void collectRamChanges(const RDRAMWindow& rdram, std::vector<uint32_t>& addresses, bool update) override;
    void uploadRamChanges(RenderWorker& worker, std::span<const uint32_t> addresses, FramebufferChangePool& pool,
                          const RDRAMWindow& rdram, bool collectDiscards, std::vector<FramebufferOperation>& operations,
                          std::vector<uint32_t>& discardAddresses, const FramebufferPassLibrary& library) override;
    void discardHashes(std::span<const uint32_t> addresses) override;
    void performOperations(RenderWorker& worker, FramebufferChangePool& pool, const FramebufferPassLibrary& library,
                           TextureCache* textureCache, std::span<const FramebufferOperation> operations,
                           RenderTargetManager& targets, uint64_t textureUseStamp) override;
    void prepareOperations(RenderWorker& worker, std::span<const FramebufferOperation> operations, float2 scale,
                           RenderTargetManager& targets, ResizedTargets& resized) override;
    void recordOperations(RenderWorker& worker, FramebufferChangePool& changePool, const RAMCopyList& ramCopies,
                          const FramebufferPassLibrary& library, TextureCache* textureCache,
                          std::span<const FramebufferOperation> operations, RenderTargetManager& targets,
                          uint32_t pairIndex, uint64_t textureUseStamp) override;
    void resetOperationCount() override;
    void hashTrackedRam(const RDRAMWindow& rdram) override;
    Framebuffer* find(uint32_t address) override;
    void resetTracking() override;
    void clearModifiedFlags() override;

    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override;
    uint64_t nextModificationTimestamp() override;
    void markOverlapping(const Framebuffer& framebuffer, uint32_t start, uint32_t end) override;
    void clearTmemRegionUse() override;
    TmemRegionMatch findTmemRegion(uint32_t startWord, uint32_t endWord, uint32_t line, uint8_t siz, uint8_t fmt,
                                   bool paletteMode, uint8_t palette) override;

    Framebuffer* findMostRecent(uint32_t start, uint32_t end) override;
    void eraseTmemRange(uint32_t start, uint32_t count, uint32_t mask) override;
    void recordTmemLoad(uint32_t address, uint32_t start, uint32_t count, uint32_t mask, bool split, bool inUse,
                        std::vector<TmemRegion*>* out) override;
    uint64_t getWorkloadId() const override;
    uint64_t nextCopyTargetId(uint32_t width, uint32_t height) override;
    std::unordered_map<uint64_t, uint64_t>& reinterpretationIds() override;
    // The framebuffer operations' records arrive with the operations themselves: until then
    // these end the program, naming the operation.
    FramebufferOperation makeTileCopyOperation(uint64_t tileId, const FramebufferLoadRegion& region) override;
    FramebufferOperation makeReinterpretOperation(uint64_t sourceTileId, uint8_t sourceSiz, uint8_t sourceFmt,
                                                  uint64_t destinationTileId, uint8_t destinationSiz,
                                                  uint8_t destinationFmt, uint8_t ulScaleS, uint8_t ulScaleT,
                                                  uint32_t texelShiftS, uint32_t texelShiftT, uint32_t texelMaskS,
                                                  uint32_t texelMaskT, uint64_t tlutHash, uint32_t tlutFormat) override;

    FramebufferManager& manager() override {
        return manager_;
    }

private:
    FramebufferManager manager_;
    std::vector<Framebuffer*> records_;  // scratch of the address translations
};

}  // namespace Ulvo
