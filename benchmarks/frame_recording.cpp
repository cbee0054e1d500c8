// Recording one display frame of a workload on the workload thread (the pairs' render targets
// found and kept in step with console memory, their instructions prepared, the command list
// recorded and submitted, the timings taken), beside preparing the same pairs' instructions
// alone with the framebuffer renderer (the least a frame's recording can cost). The device is the
// tests' recording backend, whose submissions cost nothing.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "support/recording_render_backend.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/framebuffer_pair.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/shader_library.h"
#include "ulvo/shared_resources.h"
#include "ulvo/texture_cache.h"
#include "ulvo/workload_queue.h"

namespace korvel_bench {
namespace {

constexpr uint32_t pairsPerFrame = 4;
constexpr uint32_t callsPerPair = 256;
// Goes into both the call's otherModeH and its shader description, so the two agree.
constexpr uint32_t fillCycle = 3u << 20;

// Rebuilds the workload from empty with 4 pairs of 256 one-triangle calls, 1024 calls in all. Both
// benchmarks take their frame from here, so their times cover the same draws.
void fillFrame(Ulvo::Workload& workload) {
    workload.reset();
    workload.framebufferPairs.resize(pairsPerFrame);
    workload.framebufferPairCount = pairsPerFrame;
    for (uint32_t p = 0; p < pairsPerFrame; ++p) {
        Ulvo::FramebufferPair& pair = workload.framebufferPairs[p];
        pair.reset();
        // Each pair draws to its own address, 0x100000 to 0x400000, so the frame needs four
        // separate colour targets.
        pair.colorAddress = 0x100000 * (p + 1);
        pair.colorSiz = 2;
        pair.colorWidth = 320;
        // 1280 x 960 is four times 320 x 240, the rectangle's units being quarters of a pixel.
        pair.colorDrawArea = Ulvo::FixedRect(0, 0, 1280, 960);
        pair.addProjection(0, Ulvo::ProjectionType::Rectangle);
        for (uint32_t i = 0; i < callsPerPair; ++i) {
            Ulvo::DrawCall call;
            // The counter runs on from one pair to the next, so no two calls of the frame share an
            // id.
            call.id = static_cast<int32_t>(workload.drawCallCounter++);
            call.triangleCount = 1;
            // Each rectangle starts one unit right of the last and is 64 wide, so neighbours
            // overlap: call 0 spans 0 to 64, call 255 spans 255 to 319.
            call.rect = Ulvo::FixedRect(static_cast<int32_t>(i), 0, static_cast<int32_t>(i) + 64, 64);
            call.scissor = Ulvo::FixedRect(0, 0, 1280, 960);
            call.otherModeH = fillCycle;
            call.shaderDesc = {0, 0, 0, fillCycle, 0};
            pair.addDrawCall(call);
        }
    }
}

// A workload queue set up on the recording backend with what recording needs.
struct RecordingQueue {
    // Members are initialised in the order they are declared, not in the order listed here: the
    // device needs the interface, and the workers need the device. The texture cache and uploaders
    // are made in the body, once the objects they are given exist.
    RecordingQueue()
        : log(std::make_shared<test_support::RenderCallLog>()),
          renderInterface(test_support::CreateRecordingInterface(log)),
          device(renderInterface->createDevice("")),
          library(false, true),
          worker(device.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT),
          copyWorker(device.get(), "Texture Copy", vantle::RenderCommandListType::COPY),
          rasterShaderCache(1, 1) {
        library.setupCommonShaders(*renderInterface, *device);
        rasterShaderCache.setup(device.get(), vantle::RenderShaderFormat::SPIRV, library, {});
        // Waits here so that creating these pipelines does not run into the timed loops.
        rasterShaderCache.getUber()->waitForPipelineCreation();
        textureCache = std::make_unique<Ulvo::TextureCache>(&worker, &copyWorker, 0, &library);
        Ulvo::WorkloadQueue::Setup setup;
        setup.device = device.get();
        setup.worker = &worker;
        for (size_t i = 0; i < uploaders.size(); ++i) {
            uploaders[i] = std::make_unique<Ulvo::BufferUploader>(device.get());
            // Setup receives plain pointers; this struct keeps ownership, so its objects must
            // outlive the queue.
            setup.uploaders[i] = uploaders[i].get();
        }
        setup.sharedResources = &shared;
        setup.rasterShaderCache = &rasterShaderCache;
        setup.textureCache = textureCache.get();
        setup.shaderLibrary = &library;
        queue.setup(setup);
        // Slot 0 must be filled before current is built from it. The previous state is left as
        // constructed.
        fillFrame(queue.workload(0));
        const uint32_t slots[] = {0};
        current.build(queue.workloads(), slots);
        configuration.resolutionScale = {4.0f, 4.0f, 0.0f, 0.0f};
        // The frame points at members of this same object, so a RecordingQueue has to stay where
        // it was built.
        frame.currentState = &current;
        frame.previousState = &previous;
        frame.configuration = &configuration;
    }

    // Destruction runs from the bottom up, so the device outlives the workers, caches and
    // uploaders made from it, and the interface outlives the device.
    std::shared_ptr<test_support::RenderCallLog> log;
    std::unique_ptr<vantle::RenderInterface> renderInterface;
    std::unique_ptr<vantle::RenderDevice> device;
    Ulvo::ShaderLibrary library;
    Ulvo::RenderWorker worker;
    Ulvo::RenderWorker copyWorker;
    Ulvo::RasterShaderCache rasterShaderCache;
    std::array<std::unique_ptr<Ulvo::BufferUploader>, 3> uploaders;
    std::unique_ptr<Ulvo::TextureCache> textureCache;
    Ulvo::SharedResources shared;
    Ulvo::InterpolationState current;
    Ulvo::InterpolationState previous;
    Ulvo::WorkloadConfiguration configuration;
    Ulvo::WorkloadFrame frame;
    Ulvo::WorkloadQueue queue;  // last: stopped and destroyed first
};

// Times the whole path through processWorkload, recording the same frame again each iteration.
void BM_RecordWorkloadFrame(benchmark::State& state) {
    RecordingQueue recording;
    recording.queue.processWorkload(recording.frame);  // the first frame makes the targets
    for (auto _ : state) {
        // Keeps earlier frames' entries from piling up in the log. The clearing is inside the
        // timed loop and counts towards the result.
        recording.log->clear();
        recording.queue.processWorkload(recording.frame);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pairsPerFrame * callsPerPair);
}

// Times only the renderer's preparing of the pairs; the requests are built once, before the loop,
// and reused.
void BM_PreparePairInstructionsAlone(benchmark::State& state) {
    RecordingQueue recording;
    recording.queue.processWorkload(recording.frame);  // targets and framebuffer entries exist
    Ulvo::FramebufferRenderer& renderer = recording.queue.framebufferRenderer();
    std::array<Ulvo::FramebufferPairRequest, pairsPerFrame> requests;
    for (uint32_t p = 0; p < pairsPerFrame; ++p) {
        Ulvo::FramebufferPairRequest& request = requests[p];
        request.worker = &recording.worker;
        // The entry comes from the renderer's own resources for the pair, so the untimed frame
        // above has to run first.
        request.framebufferEntry = renderer.pairResources(p).framebufferEntry;
        request.workload = &recording.queue.workload(0);
        request.pairIndex = p;
        request.framebufferWidth = 320;
        // 320 x 240 at the scale of 4 set in the queue's configuration gives 1280 x 960.
        request.targetWidth = 1280;
        request.targetHeight = 960;
        request.rasterShaderCache = &recording.rasterShaderCache;
        request.resolutionScale = {4.0f, 4.0f};
        // A budget of 256 equals the pair's call count, so it does not cut the work short of what
        // the full frame draws.
        request.drawCallBudget = callsPerPair;
    }
    for (auto _ : state) {
        // Part of the timed work, along with the four pairs.
        renderer.createDummyTargets(recording.worker, false, 1.0f, {});
        for (const Ulvo::FramebufferPairRequest& request : requests) {
            renderer.prepareFramebufferPair(request);
        }
        // Makes the compiler treat the prepared instructions as used.
        benchmark::DoNotOptimize(renderer.instructions().data());
        benchmark::ClobberMemory();
    }
    // The same 1024 calls per iteration as the full recording, so the two item rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * pairsPerFrame * callsPerPair);
}

}  // namespace

BENCHMARK(BM_RecordWorkloadFrame);
BENCHMARK(BM_PreparePairInstructionsAlone);

}  // namespace korvel_bench
