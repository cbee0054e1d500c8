// The State's draw-call path, run for every draw call of a frame: the attribute check, the
// snapshot refresh (with new tile records when the texture changed) and the flush into the
// current projection, beside appending the same number of ready-made draw calls to a projection
// (the least closing a call can cost).
#include <benchmark/benchmark.h>

#include <memory>

#include "one_workload_ring.h"
#include "ulvo/state.h"

namespace korvel_bench {
namespace {

constexpr int callsPerFrame = 2048;
constexpr int callsPerTextureChange = 8;
constexpr uint32_t twoCycle = 1u << 20;
constexpr uint32_t readsTexel0[2] = {0xFC1FFFFF, 0xFFFFFFFF};

struct StateSetup {
    std::vector<uint32_t> memory = std::vector<uint32_t>(0x100000 / 4);
    uint32_t miIntr = 0;
    OneWorkloadRing ring;
    Ulvo::EmulatorConfiguration emulatorConfig;
    Ulvo::State state{Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory.data()), memory.size() * 4), &miIntr, [] {}};

    StateSetup() {
        state.shared.workloadQueue = &ring;
        state.shared.emulatorConfig = &emulatorConfig;
        state.rdp->setOtherMode(twoCycle, 0x30);
        state.rdp->setCombine(readsTexel0[0], readsTexel0[1]);
        state.rdp->setTile(0, 0, 2, 8, 0, 0, 2, 2, 0, 0, 0, 0);
        state.drawSnapshot.textureOn = 1;
        state.drawSnapshot.textureLevels = 1;
    }
};

// Each call changes the primitive colour; every eighth also the tile size.
void drawFrame(Ulvo::State& state, Ulvo::Workload& workload) {
    workload.reset();
    workload.addFramebufferPair(0x80000, 0, 2, 320, 0xC0000);
    workload.framebufferPairs[0].addProjection(0, Ulvo::ProjectionType::Perspective);
    for (int i = 0; i < callsPerFrame; ++i) {
        state.rdp->setPrimColor(0, 0, static_cast<uint32_t>(i));
        if (i % callsPerTextureChange == 0) {
            state.rdp->setTileSize(0, 0, 0, static_cast<uint16_t>((i % 64) << 2), 31 << 2);
        }
        if (state.flushIfChanged()) {
            state.updateDrawSnapshot();
        }
        state.drawSnapshot.triangleCount += 12;
    }
    state.flush();
}

void BM_StateDrawCalls(benchmark::State& state) {
    auto setup = std::make_unique<StateSetup>();
    drawFrame(setup->state, *setup->ring.slot);  // the slot's first use sizes its arrays
    for (auto _ : state) {
        drawFrame(setup->state, *setup->ring.slot);
        benchmark::DoNotOptimize(setup->ring.slot->framebufferPairs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callsPerFrame);
}

void BM_AppendDrawCalls(benchmark::State& state) {
    auto workload = std::make_unique<Ulvo::Workload>();
    Ulvo::DrawCall call;
    call.triangleCount = 12;
    auto appendFrame = [&] {
        workload->reset();
        workload->addFramebufferPair(0x80000, 0, 2, 320, 0xC0000);
        Ulvo::FramebufferPair& pair = workload->framebufferPairs[0];
        pair.addProjection(0, Ulvo::ProjectionType::Perspective);
        for (int i = 0; i < callsPerFrame; ++i) {
            pair.addDrawCall(call);
        }
    };
    appendFrame();
    for (auto _ : state) {
        appendFrame();
        benchmark::DoNotOptimize(workload->framebufferPairs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * callsPerFrame);
}

}  // namespace

BENCHMARK(BM_StateDrawCalls);
BENCHMARK(BM_AppendDrawCalls);

}  // namespace korvel_bench
