#include "ulvo/state_subsystems.h"

#include "ulvo/framebuffer_manager_tracking.h"
#include "ulvo/not_built.h"
#include "ulvo/raster_shader_cache.h"

namespace Ulvo {
namespace {

// The pair recorder and the vertex pass arrive with their own subsystems. Until then the State
// holds these stand-ins, made without effect, and reaching any of their operations ends the
// program, naming it.

class UnbuiltFramebufferRenderer final : public PairRecorder {
public:
    void releaseDummyTargets() override { operationNotBuilt("Ulvo::FramebufferRenderer::releaseDummyTargets"); }
};

class UnbuiltRSPProcessor final : public VertexProcessor {
public:
    void updateDrawData(RenderWorker&, Workload&, float, float) override {
        operationNotBuilt("Ulvo::RSPProcessor::updateDrawData");
    }
};

// The inspector arrives with the renderer's game editor window.
class UnbuiltInspector final : public StateInspector {
public:
    void inspect(State&) override { operationNotBuilt("Ulvo::State::inspect"); }
};

class CacheShaderRequests final : public RasterShaderRequests {
public:
    explicit CacheShaderRequests(RasterShaderCache* cache) : cache_(cache) {}

    void submit(const ShaderDescription& description) override { cache_->submit(description); }
    void waitForPipelineCreation() override { cache_->getUber()->waitForPipelineCreation(); }

private:
    RasterShaderCache* cache_;  // the Application's; set up before the first full sync
};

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
    std::unique_ptr<RasterShaderRequests> createShaderRequests(RasterShaderCache* cache) override {
        return std::make_unique<CacheShaderRequests>(cache);
    }
    std::unique_ptr<StateInspector> createInspector() override { return std::make_unique<UnbuiltInspector>(); }
};

}  // namespace

// The workload queue's consumer side arrives with the queue itself.
void WorkloadRing::advanceToNextWorkload() { operationNotBuilt("Ulvo::WorkloadQueue::advanceToNextWorkload"); }
uint32_t WorkloadRing::previousWorkloadIndex() const {
    operationNotBuilt("Ulvo::WorkloadQueue::previousWorkloadIndex");
}
void WorkloadRing::submitWorkload() { operationNotBuilt("Ulvo::WorkloadQueue::submitWorkload"); }
void WorkloadRing::waitForWorkloadId(uint64_t) { operationNotBuilt("Ulvo::WorkloadQueue::waitForWorkloadId"); }
void WorkloadRing::waitForIdle() { operationNotBuilt("Ulvo::WorkloadQueue::waitForIdle"); }

std::unique_ptr<StateSubsystems> createStateSubsystems() { return std::make_unique<ProductStateSubsystems>(); }

}  // namespace Ulvo
