#include "ulvo/state_subsystems.h"

#include "ulvo/not_built.h"

namespace Ulvo {
namespace {

// The framebuffer manager, the pair recorder and the vertex pass arrive with their own
// subsystems. Until then the State holds these stand-ins, made without
// effect, and reaching any of their operations ends the program, naming it.

class UnbuiltFramebufferManager final : public FramebufferTracking {
public:
    void storeRamCopies(RAMCopyList&, const RDRAMWindow&, uint32_t) override {
        operationNotBuilt("Ulvo::FramebufferManager::storeRamCopies");
    }
    void collectRamChanges(const RDRAMWindow&, std::vector<uint32_t>&, bool) override {
        operationNotBuilt("Ulvo::FramebufferManager::collectRamChanges");
    }
    void uploadRamChanges(RenderWorker&, std::span<const uint32_t>, FramebufferChangePool&, const RDRAMWindow&, bool,
                          std::vector<FramebufferOperation>&, std::vector<uint32_t>&,
                          const FramebufferPassLibrary&) override {
        operationNotBuilt("Ulvo::FramebufferManager::uploadRamChanges");
    }
    void discardHashes(std::span<const uint32_t>) override {
        operationNotBuilt("Ulvo::FramebufferManager::discardHashes");
    }
    Framebuffer& get(uint32_t, uint8_t, uint32_t, uint32_t) override {
        operationNotBuilt("Ulvo::FramebufferManager::get");
    }
    uint64_t nextModificationTimestamp() override {
        operationNotBuilt("Ulvo::FramebufferManager::nextModificationTimestamp");
    }
    void markOverlapping(const Framebuffer&, uint32_t, uint32_t) override {
        operationNotBuilt("Ulvo::FramebufferManager::markOverlapping");
    }
    void clearTmemRegionUse() override { operationNotBuilt("Ulvo::FramebufferManager::clearTmemRegionUse"); }
    TmemRegionMatch findTmemRegion(uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, bool, uint8_t) override {
        operationNotBuilt("Ulvo::FramebufferManager::findTmemRegion");
    }
};

class UnbuiltFramebufferRenderer final : public PairRecorder {
public:
    void releaseDummyTargets() override { operationNotBuilt("Ulvo::FramebufferRenderer::releaseDummyTargets"); }
};

class UnbuiltRSPProcessor final : public VertexProcessor {};

class ProductStateSubsystems final : public StateSubsystems {
public:
    std::unique_ptr<FramebufferTracking> createFramebufferManager() override {
        return std::make_unique<UnbuiltFramebufferManager>();
    }
    std::unique_ptr<VertexProcessor> createRSPProcessor(vantle::RenderDevice&) override {
        return std::make_unique<UnbuiltRSPProcessor>();
    }
    std::unique_ptr<PairRecorder> createFramebufferRenderer(RenderWorker&, UserConfiguration::GraphicsAPI,
                                                            const ShaderLibrary&) override {
        return std::make_unique<UnbuiltFramebufferRenderer>();
    }
};

}  // namespace

std::unique_ptr<StateSubsystems> createStateSubsystems() { return std::make_unique<ProductStateSubsystems>(); }

}  // namespace Ulvo
