/*
 * Makes on a given device the objects a workload queue records with, and describes test workloads
 * for it. The constructor builds the shader library first, since the raster shader cache and the
 * texture cache both take it. setupQueue lends the queue plain pointers to these objects, so they
 * must outlive it. A test then adds pairs to a workload, asks frameOf for a frame of slot 0 and
 * gives that frame to the queue.
 */
#include "workload_recording_fixture.h"

#include "ulvo/framebuffer_pair.h"

namespace workload_recording_tests {

namespace {

// Bits 20 and 21, 0x300000. addPair puts it in both a call's otherModeH and its shader
// description, so the two agree.
constexpr uint32_t fillCycle = 3u << 20;

}  // namespace

RecordingSurroundings::RecordingSurroundings(vantle::RenderInterface& renderInterface, vantle::RenderDevice& device,
                                             bool usesHardwareResolve) {
    library = std::make_unique<Ulvo::ShaderLibrary>(false, usesHardwareResolve);
    library->setupCommonShaders(renderInterface, device);
    library->setupMultisamplingShaders(renderInterface, device, {});
    worker = std::make_unique<Ulvo::RenderWorker>(&device, "Workload Graphics", vantle::RenderCommandListType::DIRECT);
    copyWorker = std::make_unique<Ulvo::RenderWorker>(&device, "Texture Copy", vantle::RenderCommandListType::COPY);
    for (auto& uploader : uploaders) {
        uploader = std::make_unique<Ulvo::BufferUploader>(&device);
    }
    rasterShaderCache = std::make_unique<Ulvo::RasterShaderCache>(1, 1);
    rasterShaderCache->setup(&device, renderInterface.getCapabilities().shaderFormat, *library, {});
    // Recording starts only once the uber pipelines exist, so what a test sees does not depend on
    // how fast they were created.
    rasterShaderCache->getUber()->waitForPipelineCreation();
    textureCache = std::make_unique<Ulvo::TextureCache>(worker.get(), copyWorker.get(), 0, library.get());
}

RecordingSurroundings::~RecordingSurroundings() = default;

void RecordingSurroundings::setupQueue(Ulvo::WorkloadQueue& queue, Ulvo::PresentQueue* presentQueue,
                                       Ulvo::WorkloadQueue::WorkloadProcessing processing) {
    // An empty function leaves the queue's own processing in place. The replacement is made before
    // setup, so no workload can meet the old one.
    if (processing) {
        queue.replaceWorkloadProcessing(std::move(processing));
    }
    Ulvo::WorkloadQueue::Setup setup;
    setup.device = worker->device;
    setup.worker = worker.get();
    for (size_t i = 0; i < uploaders.size(); ++i) {
        setup.uploaders[i] = uploaders[i].get();
    }
    setup.presentQueue = presentQueue;
    setup.sharedResources = &shared;
    setup.rasterShaderCache = rasterShaderCache.get();
    setup.textureCache = textureCache.get();
    setup.shaderLibrary = library.get();
    setup.graphicsAPI = Ulvo::UserConfiguration::GraphicsAPI::Vulkan;
    queue.setup(setup);
}

Ulvo::FramebufferPair& RecordingSurroundings::addPair(Ulvo::Workload& workload, uint32_t colorAddress, uint16_t width,
                                                      const Ulvo::FixedRect& drawArea, uint32_t fills) {
    const uint32_t index = workload.framebufferPairCount++;
    // Entries beyond the count are reused, so the vector grows only when it is too short. Growing
    // may move the pairs: finish with a returned reference before adding the next pair.
    if (workload.framebufferPairs.size() <= index) {
        workload.framebufferPairs.resize(index + 1);
    }
    Ulvo::FramebufferPair& pair = workload.framebufferPairs[index];
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFormat = 0;
    pair.colorSiz = 2;
    pair.colorWidth = width;
    pair.depthAddress = 0;
    pair.colorDrawArea = drawArea;
    if (fills > 0) {
        pair.addProjection(0, Ulvo::ProjectionType::Rectangle);
    }
    for (uint32_t i = 0; i < fills; ++i) {
        Ulvo::DrawCall call;
        call.rect = drawArea;
        call.scissor = drawArea;
        call.triangleCount = 1;
        call.otherModeH = fillCycle;
        call.shaderDesc = {0, 0, 0, fillCycle, 0};
        // The counter belongs to the workload, so ids run on across pairs: from 0, two pairs of
        // two fills get 0, 1 and 2, 3.
        call.id = static_cast<int32_t>(workload.drawCallCounter++);
        pair.addDrawCall(call);
    }
    return pair;
}

Ulvo::WorkloadFrame RecordingSurroundings::frameOf(Ulvo::WorkloadQueue& queue,
                                                   const Ulvo::WorkloadConfiguration& configuration) {
    // The frame only points at `current`, `previous` and the configuration. Another call rebuilds
    // the same `current`, which changes what an earlier frame describes as well.
    const uint32_t slots[] = {0};
    current.build(queue.workloads(), slots);
    Ulvo::WorkloadFrame frame;
    frame.currentState = &current;
    frame.previousState = &previous;
    frame.configuration = &configuration;
    return frame;
}

}  // namespace workload_recording_tests
