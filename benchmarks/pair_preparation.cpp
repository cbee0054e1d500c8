// Preparing a framebuffer pair's instructions, as the workload thread does for every pair of
// every frame (stretch and origins, one render index and one instruction per draw call, the
// scissor of each, the pipeline of its modes), beside the floor: the same draw calls read and
// their render indices, instructions (key, pipeline of the modes, counts, scissor in target
// pixels) and list entries written the plainest way. The device is the tests' recording
// backend; no specialised shader exists, so every draw takes an uber pipeline. The same
// preparation with the uber-shaders-only setting shows what the raster shader cache's lookup of
// each draw's specialised shader costs (a hash of the key and a lock taken for every draw).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/framebuffer_renderer.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/render_target.h"
#include "ulvo/shader_library.h"

namespace korvel_bench {
namespace {

constexpr int projectionsPerPair = 8;
constexpr int callsPerProjection = 64;
constexpr int callsPerPair = projectionsPerPair * callsPerProjection;

void fillPair(Ulvo::Workload& workload) {
    workload.reset();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x300000);
    workload.framebufferPairCount = 1;
    Ulvo::FramebufferPair& pair = workload.framebufferPairs[0];
    pair.colorDrawArea = Ulvo::FixedRect(0, 0, 1280, 960);
    for (int projection = 0; projection < projectionsPerPair; ++projection) {
        pair.addProjection(0,
                           projection % 2 == 0 ? Ulvo::ProjectionType::Perspective : Ulvo::ProjectionType::Rectangle);
        for (int i = 0; i < callsPerProjection; ++i) {
            Ulvo::DrawCall call;
            call.id = projection * callsPerProjection + i;
            call.triangleCount = 12;
            call.rect = Ulvo::FixedRect(i * 4, 0, i * 4 + 64, 64);
            call.scissor = Ulvo::FixedRect(0, 0, 1280, 960);
            call.otherModeL = 0x30;
            call.shaderDesc = {0, 0, 0x30, 0, 0};
            pair.addDrawCall(call);
        }
    }
}

void prepareFramebufferPairs(benchmark::State& state, bool ubershadersOnly) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    auto interface = test_support::CreateRecordingInterface(log);
    auto device = interface->createDevice("");
    Ulvo::RenderWorker worker(device.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT);
    Ulvo::ShaderLibrary library(false, true);
    library.setupCommonShaders(*interface, *device);
    Ulvo::RasterShaderCache cache(1, 1);
    cache.setup(device.get(), vantle::RenderShaderFormat::SPIRV, library, {});
    cache.getUber()->waitForPipelineCreation();
    Ulvo::FramebufferRenderer renderer(worker, library);
    Ulvo::RenderTarget color(0x100000, Ulvo::RenderTarget::usageColor, {}, false);
    Ulvo::RenderTarget depth(0x300000, Ulvo::RenderTarget::usageDepth, {}, false);
    Ulvo::RenderFramebufferEntry entry;
    entry.colorTarget = &color;
    entry.depthTarget = &depth;
    auto workload = std::make_unique<Ulvo::Workload>();
    fillPair(*workload);

    Ulvo::FramebufferPairRequest request;
    request.worker = &worker;
    request.framebufferEntry = &entry;
    request.workload = workload.get();
    request.framebufferWidth = 320;
    request.targetWidth = 1280;
    request.targetHeight = 960;
    request.rasterShaderCache = &cache;
    request.resolutionScale = {4.0f, 4.0f};
    request.targetAspectRatio = 16.0f / 9.0f;
    request.ubershadersOnly = ubershadersOnly;
    request.drawCallBudget = callsPerPair;
    renderer.createDummyTargets(worker, false, 1.0f, {});
    renderer.prepareFramebufferPair(request);  // the first workload sizes the vectors
    for (auto _ : state) {
        renderer.createDummyTargets(worker, false, 1.0f, {});
        renderer.prepareFramebufferPair(request);
        benchmark::DoNotOptimize(renderer.instructions().data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callsPerPair);
}

void BM_PrepareFramebufferPair(benchmark::State& state) {
    prepareFramebufferPairs(state, false);
}

void BM_PrepareFramebufferPairUbershadersOnly(benchmark::State& state) {
    prepareFramebufferPairs(state, true);
}

// The floor: every draw call of the pair read, and its render indices, an instruction and its
// list entry appended to vectors of the right size; the instruction takes the call's key and
// counts, one of eight pipelines chosen by its depth and coverage modes, and its scissor scaled
// to target pixels.
void BM_PrepareInstructionsPlainly(benchmark::State& state) {
    auto workload = std::make_unique<Ulvo::Workload>();
    fillPair(*workload);
    const Ulvo::FramebufferPair& pair = workload->framebufferPairs[0];
    std::vector<Ulvo::RenderIndices> indices;
    std::vector<Ulvo::RenderInstruction> instructions;
    std::vector<uint32_t> list;
    indices.reserve(callsPerPair);
    instructions.reserve(callsPerPair);
    list.reserve(callsPerPair);
    std::array<vantle::RenderPipeline*, 8> pipelines{};
    const Ulvo::RenderInstruction blank;
    float scale = 4.0f / 4.0f;  // quarter pixels to target pixels at 4x, unknown to the compiler
    benchmark::DoNotOptimize(scale);
    for (auto _ : state) {
        indices.clear();
        instructions.clear();
        list.clear();
        for (uint32_t p = 0; p < pair.projectionCount; p++) {
            const Ulvo::Projection& projection = pair.projections[p];
            const bool rectangles = projection.type == Ulvo::ProjectionType::Rectangle;
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                const Ulvo::DrawCall& call = projection.drawCalls[k];
                list.push_back(static_cast<uint32_t>(instructions.size()));
                indices.push_back({static_cast<uint32_t>(call.id), call.faceIndexStart, call.tileIndex, call.tileCount,
                                   call.highlightColor});
                Ulvo::RenderInstruction& instruction = instructions.emplace_back(blank);
                instruction.type = rectangles ? Ulvo::RenderInstructionType::Rectangles
                                              : Ulvo::RenderInstructionType::ProcessedTriangles;
                instruction.shaderKey = call.shaderDesc;
                instruction.pipeline = pipelines[(call.shaderDesc.omL >> 4 & 3) | (call.shaderDesc.omL >> 6 & 4)];
                instruction.triangleCount = call.triangleCount;
                instruction.firstIndex = rectangles ? call.rectIndexStart : call.faceIndexStart;
                instruction.scissor = {static_cast<int32_t>(std::floor(call.scissor.ulx * scale)),
                                       static_cast<int32_t>(std::floor(call.scissor.uly * scale)),
                                       static_cast<int32_t>(std::ceil(call.scissor.lrx * scale)),
                                       static_cast<int32_t>(std::ceil(call.scissor.lry * scale))};
            }
        }
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(instructions.data());
        benchmark::DoNotOptimize(list.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callsPerPair);
}

void BM_CopyInstructions(benchmark::State& state) {
    std::vector<Ulvo::RenderInstruction> instructions;
    instructions.reserve(callsPerPair);
    const Ulvo::RenderInstruction instruction;
    for (auto _ : state) {
        instructions.clear();
        for (int i = 0; i < callsPerPair; ++i) {
            instructions.push_back(instruction);
        }
        benchmark::DoNotOptimize(instructions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callsPerPair);
}

}  // namespace

BENCHMARK(BM_PrepareFramebufferPair);
BENCHMARK(BM_PrepareFramebufferPairUbershadersOnly);
BENCHMARK(BM_PrepareInstructionsPlainly);
BENCHMARK(BM_CopyInstructions);

}  // namespace korvel_bench
