// Preparing a framebuffer pair's instructions, as the workload thread does for every pair of
// every frame (stretch and origins, one render index and one instruction per draw call, the
// scissor of each, the pipeline of its modes), beside the floor: the same draw calls read and
// their render indices, instructions (key, pipeline of the modes, counts, scissor in target
// pixels) and list entries written the plainest way. The device is the tests' recording
// backend; no specialised shader exists, so every draw takes an uber pipeline. The same
// preparation with the uber-shaders-only setting shows what the raster shader cache's lookup of
// each draw's specialised shader costs (a hash of the key and a lock taken for every draw).
// Then the tile scales of the pair's draws, two tiles each reading 200 cached textures, with the
// draws' textures placed into texture batches.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/framebuffer_manager.h"
#include "ulvo/framebuffer_renderer.h"
#include "ulvo/raster_shader_cache.h"
#include "ulvo/render_target.h"
#include "ulvo/shader_library.h"
#include "ulvo/texture_cache.h"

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

constexpr int tilesPerCall = 2;
constexpr uint64_t cachedTextures = 200;

// Pair preparation's surroundings.
struct PreparedPair {
    PreparedPair() : interface(test_support::CreateRecordingInterface(log)), device(interface->createDevice("")) {
        library.setupCommonShaders(*interface, *device);
        cache.setup(device.get(), vantle::RenderShaderFormat::SPIRV, library, {});
        cache.getUber()->waitForPipelineCreation();
        renderer = std::make_unique<Ulvo::FramebufferRenderer>(worker, library);
        entry.colorTarget = &color;
        entry.depthTarget = &depth;
        fillPair(*workload);
    }

    Ulvo::FramebufferPairRequest request() {
        Ulvo::FramebufferPairRequest r;
        r.worker = &worker;
        r.framebufferEntry = &entry;
        r.workload = workload.get();
        r.framebufferWidth = 320;
        r.targetWidth = 1280;
        r.targetHeight = 960;
        r.rasterShaderCache = &cache;
        r.resolutionScale = {4.0f, 4.0f};
        r.targetAspectRatio = 16.0f / 9.0f;
        r.drawCallBudget = callsPerPair;
        return r;
    }

    std::shared_ptr<test_support::RenderCallLog> log = std::make_shared<test_support::RenderCallLog>();
    std::unique_ptr<vantle::RenderInterface> interface;
    std::unique_ptr<vantle::RenderDevice> device;
    Ulvo::RenderWorker worker{device.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT};
    Ulvo::ShaderLibrary library{false, true};
    Ulvo::RasterShaderCache cache{1, 1};
    std::unique_ptr<Ulvo::FramebufferRenderer> renderer;
    Ulvo::RenderTarget color{0x100000, Ulvo::RenderTarget::usageColor, {}, false};
    Ulvo::RenderTarget depth{0x300000, Ulvo::RenderTarget::usageDepth, {}, false};
    Ulvo::RenderFramebufferEntry entry;
    std::unique_ptr<Ulvo::Workload> workload = std::make_unique<Ulvo::Workload>();
};

void prepareFramebufferPairs(benchmark::State& state, bool ubershadersOnly) {
    PreparedPair prepared;
    Ulvo::FramebufferPairRequest request = prepared.request();
    request.ubershadersOnly = ubershadersOnly;
    Ulvo::FramebufferRenderer& renderer = *prepared.renderer;
    renderer.createDummyTargets(prepared.worker, false, 1.0f, {});
    renderer.prepareFramebufferPair(request);  // the first workload sizes the vectors
    for (auto _ : state) {
        renderer.createDummyTargets(prepared.worker, false, 1.0f, {});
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

void BM_UpdateTileScales(benchmark::State& state) {
    PreparedPair prepared;
    Ulvo::RenderWorker copyWorker(prepared.device.get(), "Texture Copy", vantle::RenderCommandListType::COPY);
    Ulvo::TextureCache textureCache(&prepared.worker, &copyWorker, 0, &prepared.library);
    for (uint64_t hash = 1; hash <= cachedTextures; ++hash) {
        auto texture = std::make_unique<Ulvo::Texture>();
        texture->width = texture->height = 16;
        std::lock_guard lock(textureCache.textureMapMutex);
        textureCache.textureMap.add(hash, 0, std::move(texture));
    }
    // Draw k reads tiles 2k and 2k + 1; the tiles walk the cache's textures in turn.
    Ulvo::FramebufferPair& pair = prepared.workload->framebufferPairs[0];
    std::vector<Ulvo::DrawCallTile> tiles(callsPerPair * tilesPerCall);
    for (size_t t = 0; t < tiles.size(); ++t) {
        tiles[t].used = 1;
        tiles[t].hash = t % cachedTextures + 1;
    }
    for (int projection = 0; projection < projectionsPerPair; ++projection) {
        for (int i = 0; i < callsPerProjection; ++i) {
            Ulvo::DrawCall& call = pair.projections[projection].drawCalls[i];
            call.tileIndex = static_cast<uint32_t>((projection * callsPerProjection + i) * tilesPerCall);
            call.tileCount = tilesPerCall;
        }
    }
    std::vector<Ulvo::GPUTile> gpuTiles(tiles.size());
    Ulvo::FramebufferManager framebuffers;
    prepared.renderer->snapshotTextureCache(textureCache);
    prepared.renderer->createDummyTargets(prepared.worker, false, 1.0f, {});
    prepared.renderer->prepareFramebufferPair(prepared.request());
    uint64_t submission = 1;
    for (auto _ : state) {
        prepared.renderer->updateTileScales(tiles, gpuTiles, 0, framebuffers, textureCache, submission++);
        benchmark::DoNotOptimize(gpuTiles.data());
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
BENCHMARK(BM_UpdateTileScales);

}  // namespace korvel_bench
