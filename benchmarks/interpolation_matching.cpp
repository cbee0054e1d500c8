// Matching a workload against the previous one for frame interpolation, as the workload thread
// does for every game frame while the display runs faster than the game: camera groups, every
// draw call keyed by its render state and looked up among the previous frame's, and the world
// transforms of paired draw calls ordered by cost. Beside it the floor: the same number of
// 28-byte keys hashed with XXH3 and looked up in a hash map (the least pairing by key can cost).
// Vertex velocities are off, so the matching uploads nothing; the GPU device is the recording
// backend of the tests, which draws nothing.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "support/recording_render_backend.h"
#include "ulvo/buffer_uploader.h"
#include "ulvo/interpolation_state.h"
#include "ulvo/matrix_helpers.h"
#include "ulvo/render_worker.h"
#include "ulvo/workload.h"

namespace korvel_bench {
namespace {

using Ulvo::float4x4;

constexpr int pairsPerFrame = 2;
constexpr int projectionsPerPair = 4;
constexpr int callsPerProjection = 64;
constexpr int callsPerFrame = pairsPerFrame * projectionsPerPair * callsPerProjection;

// One frame: each projection its own camera, each draw call its own automatic world transform,
// every transform moved a little from the frame before.
void fillFrame(Ulvo::Workload& workload, float time) {
    workload.reset();
    Ulvo::DrawData& d = workload.drawData;
    for (int pair = 0; pair < pairsPerFrame; ++pair) {
        workload.addFramebufferPair(0x100000 + pair * 0x40000, 0, 2, 320, 0x300000);
        Ulvo::FramebufferPair& current = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
        for (int projection = 0; projection < projectionsPerPair; ++projection) {
            const float4x4 view = Ulvo::translationMatrix({time, 0.0f, static_cast<float>(projection)});
            d.viewTransforms.push_back(view);
            d.projTransforms.push_back(Ulvo::identityMatrix4());
            d.viewProjTransforms.push_back(view);
            d.viewProjTransformGroupIndices.push_back(0);
            current.addProjection(static_cast<uint32_t>(d.viewTransforms.size() - 1),
                                  Ulvo::ProjectionType::Perspective);
            for (int i = 0; i < callsPerProjection; ++i) {
                d.worldTransforms.push_back(Ulvo::translationMatrix({static_cast<float>(i) + time, 0.0f, 0.0f}));
                d.worldTransformGroupIndices.push_back(0);
                d.worldFirstVertices.push_back(0);
                Ulvo::DrawCall call;
                call.minWorldIndex = call.maxWorldIndex = static_cast<uint16_t>(d.worldTransforms.size() - 1);
                call.triangleCount = 12;
                call.combine = {0x00FC0000u | static_cast<uint32_t>(i % 8), 0xFFFFFFFFu};
                current.addDrawCall(call);
            }
        }
    }
}

void BM_MatchWorkloadForInterpolation(benchmark::State& state) {
    auto log = std::make_shared<test_support::RenderCallLog>();
    auto interface = test_support::CreateRecordingInterface(log);
    auto device = interface->createDevice("");
    Ulvo::RenderWorker worker(device.get(), "Workload Graphics", vantle::RenderCommandListType::DIRECT);
    Ulvo::BufferUploader uploader(device.get());
    auto workloads = std::make_unique<std::array<Ulvo::Workload, 4>>();
    std::array<Ulvo::InterpolationState, 2> states;
    fillFrame((*workloads)[0], 0.0f);
    fillFrame((*workloads)[1], 0.5f);
    const uint32_t previousSlot[] = {0};
    const uint32_t currentSlot[] = {1};
    states[0].build(*workloads, previousSlot);
    for (auto _ : state) {
        states[1].build(*workloads, currentSlot);
        benchmark::DoNotOptimize(states[1].match(worker, *workloads, states[0], uploader));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callsPerFrame);
}

void BM_HashAndLookUpDrawCallKeys(benchmark::State& state) {
    struct Key {
        uint64_t combine, otherMode;
        uint32_t geometryMode, triangleCount;
        int32_t ids;
    };
    std::vector<std::array<uint8_t, 28>> records(callsPerFrame);
    for (int i = 0; i < callsPerFrame; ++i) {
        const Key key{0x00FC0000FFFFFFFFull | (uint64_t(i % 8) << 32), 0, 0, 12, i};
        std::memcpy(records[i].data(), &key, 28);
    }
    std::unordered_multimap<uint64_t, uint32_t> previous;
    for (int i = 0; i < callsPerFrame; ++i) {
        previous.emplace(XXH3_64bits(records[i].data(), 28), i);
    }
    for (auto _ : state) {
        uint64_t found = 0;
        for (const auto& record : records) {
            found += previous.count(XXH3_64bits(record.data(), 28));
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * callsPerFrame);
}

}  // namespace

BENCHMARK(BM_MatchWorkloadForInterpolation);
BENCHMARK(BM_HashAndLookUpDrawCallKeys);

}  // namespace korvel_bench
