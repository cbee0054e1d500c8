// Recording one frame's draw calls into a reused workload slot (reset, framebuffer pairs,
// projections, draw calls appended to their projection), beside copying the same draw-call
// records into a vector of the right size (the least the recording can cost). A slot that has
// held the frame once records it again without allocating.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ulvo/workload.h"

namespace korvel_bench {
namespace {

constexpr int pairsPerFrame = 4;
constexpr int projectionsPerPair = 8;
constexpr int callsPerProjection = 64;
constexpr int callsPerFrame = pairsPerFrame * projectionsPerPair * callsPerProjection;

Ulvo::DrawCall sampleCall(int i) {
    Ulvo::DrawCall call;
    call.id = i;
    call.triangleCount = 12;
    call.otherModeL = 0x30;
    call.otherModeH = (i & 3) << 6;
    call.scissor = Ulvo::FixedRect(0, 0, 1280, 960);
    return call;
}

void recordFrame(Ulvo::Workload& workload, const Ulvo::DrawCall& call) {
    workload.reset();
    for (int pair = 0; pair < pairsPerFrame; ++pair) {
        workload.addFramebufferPair(0x100000 + pair * 0x40000, 0, 2, 320, 0x300000);
        Ulvo::FramebufferPair& current = workload.framebufferPairs[workload.currentFramebufferPairIndex()];
        for (int projection = 0; projection < projectionsPerPair; ++projection) {
            current.addProjection(projection, Ulvo::ProjectionType::Perspective);
            for (int i = 0; i < callsPerProjection; ++i) {
                current.addDrawCall(call);
            }
        }
    }
}

void BM_RecordFrameIntoWorkload(benchmark::State& state) {
    auto workload = std::make_unique<Ulvo::Workload>();
    const Ulvo::DrawCall call = sampleCall(7);
    recordFrame(*workload, call);  // the slot's first use sizes its arrays
    for (auto _ : state) {
        recordFrame(*workload, call);
        benchmark::DoNotOptimize(workload->framebufferPairs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callsPerFrame);
}

void BM_CopyDrawCalls(benchmark::State& state) {
    std::vector<Ulvo::DrawCall> calls(callsPerFrame);
    const Ulvo::DrawCall call = sampleCall(7);
    for (auto _ : state) {
        for (Ulvo::DrawCall& slot : calls) {
            slot = call;
        }
        benchmark::DoNotOptimize(calls.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callsPerFrame);
}

}  // namespace

BENCHMARK(BM_RecordFrameIntoWorkload);
BENCHMARK(BM_CopyDrawCalls);

}  // namespace korvel_bench
