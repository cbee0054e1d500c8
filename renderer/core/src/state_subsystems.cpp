#include "ulvo/state_subsystems.h"

#include "ulvo/framebuffer_manager_tracking.h"
#include "ulvo/not_built.h"

namespace Ulvo {
namespace {

// The pair recorder and the vertex pass arrive with their own subsystems. Until then the State
// holds these stand-ins, made without effect, and reaching any of their operations ends the
// program, naming it.

class UnbuiltFramebufferRenderer final : public PairRecorder {
public:
    void releaseDummyTargets() override { operationNotBuilt("Ulvo::FramebufferRenderer::releaseDummyTargets"); }
};

class UnbuiltRSPProcessor final : public VertexProcessor {};

class ProductStateSubsystems final : public StateSubsystems {
public:
    std::unique_ptr<FramebufferTracking> createFramebufferManager() override {
        return std::make_unique<FramebufferManagerTracking>();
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
