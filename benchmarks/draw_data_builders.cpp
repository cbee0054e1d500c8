// Building one display frame's cameras and world matrices between two matched game frames, as the
// workload thread does for every generated frame: each camera and world matrix interpolated
// through its decompositions, the projections stretched for a wide output, and the inverse
// transpose of every world matrix. Beside it the floor: the cofactor inverse of the same number
// of matrices (the least the normals' matrices can cost). The uploads run on the builders' own
// threads and are not part of the figure.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/draw_data_builders.h"
#include "ulvo/interpolation_state.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/render_worker.h"
#include "ulvo/workload_queue.h"

namespace korvel_bench {
namespace {

using Ulvo::float4x4;

constexpr int projectionsPerFrame = 8;
constexpr int worldMatricesPerProjection = 64;
constexpr int worldMatricesPerFrame = projectionsPerFrame * worldMatricesPerProjection;

// Each projection its own camera and each draw call its own world matrix with an id of its own,
// all turned and moved a little from the frame before.
void fillFrame(Ulvo::Workload& workload, float time) {
    workload.reset();
    Ulvo::DrawData& d = workload.drawData;
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x300000);
    Ulvo::FramebufferPair& pair = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
    pair.reservedRect = Ulvo::FixedRect(0, 0, 1280, 960);
    for (int p = 0; p < projectionsPerFrame; ++p) {
        const float4x4 view = Ulvo::translationMatrix({time, 0.0f, static_cast<float>(p)});
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(Ulvo::identityMatrix4());
        d.viewProjTransforms.push_back(view);
        d.viewProjTransformGroupIndices.push_back(0);
        d.rspViewports.push_back({{160.0f, 120.0f, 0.5f}, {160.0f, 120.0f, 0.5f}});
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), {1, 1, -1, -1});
        d.viewportOrigins.push_back(2048);
        pair.addProjection(static_cast<uint32_t>(d.viewTransforms.size() - 1), Ulvo::ProjectionType::Perspective);
        for (int i = 0; i < worldMatricesPerProjection; ++i) {
            Ulvo::TransformGroup group;
            group.id = p * worldMatricesPerProjection + i + 1;
            group.ordering = 0;
            d.transformGroups.push_back(group);
            float4x4 world = Ulvo::translationMatrix({static_cast<float>(i) + time, 0.0f, 0.0f});
            const float angle = 0.1f * time;
            world[0] = {std::cos(angle), std::sin(angle), 0.0f, 0.0f};
            world[1] = {-std::sin(angle), std::cos(angle), 0.0f, 0.0f};
            d.worldTransforms.push_back(world);
            d.worldTransformGroupIndices.push_back(static_cast<int32_t>(d.transformGroups.size() - 1));
            d.worldFirstVertices.push_back(0);
            Ulvo::DrawCall call;
            call.minWorldIndex = call.maxWorldIndex = static_cast<uint16_t>(d.worldTransforms.size() - 1);
            call.triangleCount = 12;
            call.scissor = Ulvo::FixedRect(0, 0, 1280, 960);
            pair.addDrawCall(call);
        }
    }
}

void BM_BuildInterpolatedCamerasAndWorldMatrices(benchmark::State& state) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    auto interface = test_support::CreateRecordingInterface(log);
    auto device = interface->createDevice("");
    Ulvo::RenderWorker worker(device.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT);
    Ulvo::BufferUploader uploader(device.get());
    auto queue = std::make_unique<Ulvo::WorkloadQueue>();
    std::array<Ulvo::InterpolationState, 2> states;
    fillFrame(queue->workload(0), 0.0f);
    fillFrame(queue->workload(1), 0.5f);
    const uint32_t previousSlot[] = {0};
    const uint32_t currentSlot[] = {1};
    states[0].build(queue->workloads(), previousSlot);
    states[1].build(queue->workloads(), currentSlot);
    states[1].match(worker, queue->workloads(), states[0], uploader);
    uploader.wait();

    Ulvo::DrawDataBuilders builders;
    Ulvo::DrawDataBuildParams params;
    params.worker = &worker;
    params.workloadQueue = queue.get();
    params.currentState = &states[1];
    params.previousState = &states[0];
    params.curFrameWeight = 0.5f;
    params.prevFrameWeight = 0.25f;
    params.aspectRatioScale = 4.0f / 3.0f;
    for (auto _ : state) {
        builders.viewProjectionBuilder.build(params);
        builders.worldTransformBuilder.build(params);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * worldMatricesPerFrame);
}

void BM_InvertWorldMatrices(benchmark::State& state) {
    std::vector<float4x4> matrices(worldMatricesPerFrame);
    for (int i = 0; i < worldMatricesPerFrame; ++i) {
        matrices[i] = Ulvo::translationMatrix({static_cast<float>(i), 1.0f, 2.0f});
    }
    std::vector<float4x4> inverses(worldMatricesPerFrame);
    for (auto _ : state) {
        for (int i = 0; i < worldMatricesPerFrame; ++i) {
            inverses[i] = Ulvo::inverse(matrices[i]);
        }
        benchmark::DoNotOptimize(inverses.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * worldMatricesPerFrame);
}

}  // namespace

BENCHMARK(BM_BuildInterpolatedCamerasAndWorldMatrices);
BENCHMARK(BM_InvertWorldMatrices);

}  // namespace korvel_bench
