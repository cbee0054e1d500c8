// The signal processor's vertex path, run for every G_VTX of a frame: slot copies, the workload's
// per-vertex records with their shared transform, light and fog records, the clip and screen
// positions and the texture coordinates; beside the plainest form of the same per-vertex work
// (copy the records, convert the positions and transform them by one matrix into flat arrays).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "one_workload_ring.h"
#include "ulvo/state.h"

namespace korvel_bench {
namespace {

constexpr uint32_t loadsPerFrame = 256;
constexpr uint32_t verticesPerLoad = 32;
constexpr uint32_t loadsPerMatrix = 4;
constexpr uint32_t verticesAddress = 0x10000;
constexpr uint32_t modelViewAddress = 0x1000;
constexpr uint32_t projectionAddress = 0x1040;
constexpr uint32_t lightsAddress = 0x2000;
// F3DEX's matrix parameter bits and the geometry mode of lit, fogged, shaded geometry.
constexpr uint32_t mtxProjection = 0x01;
constexpr uint32_t mtxLoad = 0x02;
constexpr uint32_t litFoggedMode = 0x00830004;

// Console memory (host-order words) with vertices, a scaling model-view, a projection and two
// lights written the console's way.
struct ConsoleScene {
    std::vector<uint32_t> memory = std::vector<uint32_t>(0x100000 / 4);

    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory.data());
    }
    void half(uint32_t address, int32_t value) {
        const auto h = static_cast<int16_t>(value);
        std::memcpy(bytes() + (address ^ 2u), &h, 2);
    }
    void byte(uint32_t address, uint8_t value) {
        bytes()[address ^ 3u] = value;
    }
    // A diagonal fixed-point matrix with these integer parts.
    void diagonalMatrix(uint32_t address, int16_t d0, int16_t d1, int16_t d2, int16_t d3) {
        const int16_t diagonal[4] = {d0, d1, d2, d3};
        for (uint32_t i = 0; i < 4; ++i) {
            half(address + 2 * (5 * i), diagonal[i]);
        }
    }

    ConsoleScene() {
        for (uint32_t i = 0; i < verticesPerLoad; ++i) {
            const uint32_t v = verticesAddress + 16 * i;
            half(v, static_cast<int32_t>(i * 10) - 160);
            half(v + 2, static_cast<int32_t>(i * 3));
            half(v + 4, -static_cast<int32_t>(i));
            half(v + 8, static_cast<int32_t>(i * 64));
            half(v + 10, static_cast<int32_t>(i * 32));
            byte(v + 12, 0x7F);
            byte(v + 15, 0xFF);
        }
        diagonalMatrix(modelViewAddress, 1, 1, 1, 1);
        diagonalMatrix(projectionAddress, 1, 1, 1, 1);
        byte(lightsAddress, 0xFF);
        byte(lightsAddress + 8, 0x7F);
        byte(lightsAddress + 16, 0x40);
    }
};

struct RSPSetup {
    ConsoleScene scene;
    uint32_t miIntr = 0;
    OneWorkloadRing ring;
    Ulvo::State state{Ulvo::RDRAMWindow(scene.bytes(), scene.memory.size() * 4), &miIntr, [] {}};

    RSPSetup() {
        state.shared.workloadQueue = &ring;
        state.rsp->projectionMask = mtxProjection;
        state.rsp->loadMask = mtxLoad;
    }
};

// One graphics task's vertices: a new model-view matrix every few loads, under one projection
// and one light set.
void loadFrame(Ulvo::RSP& rsp, Ulvo::Workload& workload) {
    workload.reset();
    rsp.reset();
    rsp.matrix(projectionAddress, mtxProjection | mtxLoad);
    rsp.modifyGeometryMode(0, litFoggedMode);
    rsp.setLight(0, lightsAddress);
    rsp.setLight(1, lightsAddress + 16);
    rsp.setLightCount(1);
    rsp.setFog(0x100, 0x80);
    rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
    for (uint32_t i = 0; i < loadsPerFrame; ++i) {
        if (i % loadsPerMatrix == 0) {
            rsp.matrix(modelViewAddress, mtxLoad);
        }
        rsp.setVertex(verticesAddress, verticesPerLoad, 0);
    }
}

void BM_RSPLoadVertices(benchmark::State& state) {
    auto setup = std::make_unique<RSPSetup>();
    loadFrame(*setup->state.rsp, *setup->ring.slot);  // the slot's first use sizes its arrays
    for (auto _ : state) {
        loadFrame(*setup->state.rsp, *setup->ring.slot);
        benchmark::DoNotOptimize(setup->ring.slot->drawData.screenPositions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * loadsPerFrame * verticesPerLoad);
}

// The floor: each load copies its records and transforms their positions by one matrix.
void BM_TransformVerticesFloor(benchmark::State& state) {
    ConsoleScene scene;
    std::array<std::array<uint8_t, 16>, verticesPerLoad> slots{};
    std::vector<float> positions;
    std::vector<float> clip;
    const float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    auto frame = [&] {
        positions.clear();
        clip.clear();
        for (uint32_t load = 0; load < loadsPerFrame; ++load) {
            std::memcpy(slots.data(), scene.bytes() + verticesAddress, sizeof(slots));
            for (const auto& slot : slots) {
                int16_t xyz[3];
                std::memcpy(&xyz[0], slot.data() + 2, 2);
                std::memcpy(&xyz[1], slot.data(), 2);
                std::memcpy(&xyz[2], slot.data() + 6, 2);
                const float p[3] = {static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])};
                positions.insert(positions.end(), {p[0], p[1], p[2]});
                for (int j = 0; j < 4; ++j) {
                    clip.push_back(p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j]);
                }
            }
        }
    };
    frame();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(clip.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * loadsPerFrame * verticesPerLoad);
}

}  // namespace

BENCHMARK(BM_RSPLoadVertices);
BENCHMARK(BM_TransformVerticesFloor);

}  // namespace korvel_bench
