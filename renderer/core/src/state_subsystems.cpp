/*
 * Supplies the concrete subsystems that State::setup asks for through the StateSubsystems
 * interface. Each wrapper implements one abstract role by forwarding to a renderer, processor or
 * shader cache, filling in the arguments that the State has no use for. The pair recorder and the
 * vertex pass own the object they forward to, while the shader requests only borrow the cache. The
 * two owning wrappers meet in recordUploads, which takes the RSPProcessor pointer that vertexPass
 * hands out.
 */
#include "ulvo/state_subsystems.h"

#include "ulvo/framebuffer_manager_tracking.h"
#include "ulvo/framebuffer_renderer.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/rsp_processor.h"

namespace Ulvo {
namespace {

// The State's pair recorder: a FramebufferRenderer of its own on the State's worker.
class StateFramebufferRenderer final : public PairRecorder {
public:
    StateFramebufferRenderer(RenderWorker& worker, const ShaderLibrary& shaderLibrary)
        : renderer_(worker, shaderLibrary) {}

    void releaseDummyTargets() override {
        renderer_.releaseDummyTargets();
    }
    // The State's frames are never drawn with the uber shaders shown.
    void createDummyTargets(RenderWorker& worker, float ditherNoiseStrength,
                            const vantle::RenderMultisampling& multisampling) override {
        renderer_.createDummyTargets(worker, false, ditherNoiseStrength, multisampling);
    }
    void prepareFramebufferPair(const FramebufferPairRequest& request) override {
        renderer_.prepareFramebufferPair(request);
    }
    void snapshotTextureCache(TextureCache& textureCache) override {
        renderer_.snapshotTextureCache(textureCache);
    }
    void updateTileScales(std::span<const DrawCallTile> tiles, std::span<GPUTile> gpuTiles, uint32_t firstTile,
                          FramebufferManager& framebufferManager, TextureCache& textureCache,
                          uint64_t textureUseStamp) override {
        renderer_.updateTileScales(tiles, gpuTiles, firstTile, framebufferManager, textureCache, textureUseStamp);
    }
    void uploadDrawData(RenderWorker& worker, DrawData& drawData) override {
        renderer_.uploadDrawData(worker, drawData);
    }
    void recordUploads(RenderWorker& worker, std::span<BufferUploader* const> uploaders, const RSPProcessor* vertexPass,
                       const DrawData& drawData) override {
        // The interface has no parameter for the renderer's fourth argument, so it is null on this
        // path.
        renderer_.recordUploads(worker, uploaders, vertexPass, nullptr, drawData);
    }
    void recordFramebufferPair(RenderWorker& worker, uint32_t preparedIndex) override {
        renderer_.recordFramebufferPair(worker, preparedIndex);
    }
    void waitForUploaders() override {
        renderer_.waitForUploaders();
    }
    void advanceSubmission() override {
        renderer_.advanceSubmission();
    }

private:
    FramebufferRenderer renderer_;
};

// The State's vertex pass: an RSPProcessor of its own over the workload it fills.
class StateRSPProcessor final : public VertexProcessor {
public:
    explicit StateRSPProcessor(vantle::RenderDevice& device) : processor_(device) {}

    void updateDrawData(RenderWorker& worker, Workload& workload, float previousWeight, float currentWeight) override {
        DrawData& data = workload.drawData;
        // The arrays, their buffers and the output buffers all come from the same workload. This
        // wrapper keeps no reference to it, so each call can be given a different one.
        processor_.updateDrawData({worker, data, data.buffers, data.outputBuffers, previousWeight, currentWeight});
    }
    const RSPProcessor* vertexPass() const override {
        // Points at the member itself, so the pointer is valid only while this object lives, and
        // the caller must not delete it.
        return &processor_;
    }

private:
    RSPProcessor processor_;
};

class CacheShaderRequests final : public RasterShaderRequests {
public:
    // Only stores the pointer, so the cache need not be ready when State::setup runs; it must be
    // non-null by the first submit or wait, which dereference it directly.
    explicit CacheShaderRequests(RasterShaderCache* cache) : cache_(cache) {}

    void submit(const ShaderDescription& description) override {
        cache_->submit(description);
    }
    void waitForPipelineCreation() override {
        // Waits through the object that getUber returns, so the cache must already have one when
        // this is called.
        cache_->getUber()->waitForPipelineCreation();
    }

private:
    RasterShaderCache* cache_;  // the Application's; set up before the first full sync
};

class ProductStateSubsystems final : public StateSubsystems {
public:
    std::unique_ptr<FramebufferTracking> createFramebufferManager() override {
        return std::make_unique<FramebufferManagerTracking>();
    }
    std::unique_ptr<VertexProcessor> createRSPProcessor(vantle::RenderDevice& device) override {
        return std::make_unique<StateRSPProcessor>(device);
    }
    // The graphics API parameter is left unnamed because this renderer is built from the worker
    // and the shader library alone; State::setup passes it for any implementation that needs it.
    std::unique_ptr<PairRecorder> createFramebufferRenderer(RenderWorker& worker, UserConfiguration::GraphicsAPI,
                                                            const ShaderLibrary& shaderLibrary) override {
        return std::make_unique<StateFramebufferRenderer>(worker, shaderLibrary);
    }
    std::unique_ptr<RasterShaderRequests> createShaderRequests(RasterShaderCache* cache) override {
        return std::make_unique<CacheShaderRequests>(cache);
    }
};

}  // namespace

// The concrete classes have internal linkage, so other translation units obtain them through this
// factory and see only the interface.
std::unique_ptr<StateSubsystems> createStateSubsystems() {
    return std::make_unique<ProductStateSubsystems>();
}

}  // namespace Ulvo
