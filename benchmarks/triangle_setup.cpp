// The signal processor's triangle path, run for every triangle of a frame: slot mapping, the
// draw call's projection and attribute checks, the index append with texture-coordinate and
// world-index bounds, the facing test and the drawn-area growth; beside the plainest form of the
// same per-triangle work (append three indices, the cross product and the bounding box).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "one_workload_ring.h"
#include "ulvo/state.h"

namespace korvel_bench {
namespace {

constexpr uint32_t trianglesPerFrame = 8192;
constexpr uint32_t vertexCount = 32;
constexpr uint32_t verticesAddress = 0x10000;
constexpr uint32_t modelViewAddress = 0x1000;
constexpr uint32_t projectionAddress = 0x1040;
constexpr uint32_t viewportAddress = 0x2000;
// F3DEX2's matrix parameter bits and cull bits.
constexpr uint32_t mtxProjection = 0x01;
constexpr uint32_t mtxLoad = 0x02;
constexpr uint32_t cullFront = 0x200;
constexpr uint32_t cullBack = 0x400;

// Console memory (host-order words) with a ring of vertices, identity model-view, a projection
// scaling by 1/128 and a 320x240 viewport, written the console's way.
struct TriangleScene {
    std::vector<uint32_t> memory = std::vector<uint32_t>(0x100000 / 4);

    uint8_t* bytes() {
        return reinterpret_cast<uint8_t*>(memory.data());
    }
    void half(uint32_t address, int32_t value) {
        const auto h = static_cast<int16_t>(value);
        std::memcpy(bytes() + (address ^ 2u), &h, 2);
    }
    // A diagonal 16.16 matrix: integer halves, then fraction halves.
    void diagonalMatrix(uint32_t address, const double (&diagonal)[4]) {
        for (uint32_t i = 0; i < 4; ++i) {
            const auto fixed = static_cast<int32_t>(std::lround(diagonal[i] * 65536.0));
            half(address + 2 * (5 * i), fixed >> 16);
            half(address + 32 + 2 * (5 * i), fixed & 0xFFFF);
        }
    }

    TriangleScene() {
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const uint32_t v = verticesAddress + 16 * i;
            const double angle = 6.283185307 * i / vertexCount;
            half(v, static_cast<int32_t>(100 * std::cos(angle)));
            half(v + 2, static_cast<int32_t>(100 * std::sin(angle)));
            half(v + 8, static_cast<int32_t>(i * 64));
            half(v + 10, static_cast<int32_t>(i * 32));
        }
        diagonalMatrix(modelViewAddress, {1, 1, 1, 1});
        diagonalMatrix(projectionAddress, {1.0 / 128, 1.0 / 128, 1.0 / 128, 1});
        const int32_t viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
        for (uint32_t i = 0; i < 8; ++i) {
            half(viewportAddress + 2 * i, viewport[i]);
        }
    }
};

struct TriangleSetup {
    TriangleScene scene;
    uint32_t miIntr = 0;
    OneWorkloadRing ring;
    Ulvo::EmulatorConfiguration emulatorConfig;
    Ulvo::State state{Ulvo::RDRAMWindow(scene.bytes(), scene.memory.size() * 4), &miIntr, [] {}};

    TriangleSetup() {
        state.shared.workloadQueue = &ring;
        state.shared.emulatorConfig = &emulatorConfig;
        state.rsp->projectionMask = mtxProjection;
        state.rsp->loadMask = mtxLoad;
        state.rsp->cullFrontMask = cullFront;
        state.rsp->cullBothMask = cullFront | cullBack;
    }
};

// One graphics task's triangles: a fan over the loaded ring, half of them facing away, under one
// projection and unchanged drawing state.
void drawFrame(Ulvo::State& state, Ulvo::Workload& workload) {
    Ulvo::RSP& rsp = *state.rsp;
    workload.reset();
    rsp.reset();
    // As after a full sync, the first triangle opens the task's framebuffer pair.
    state.rdp->setColorImage(0, 2, 320, 0x80000);
    state.rdp->colorImageChanged = true;
    rsp.matrix(projectionAddress, mtxProjection | mtxLoad);
    rsp.matrix(modelViewAddress, mtxLoad);
    rsp.setViewport(viewportAddress);
    rsp.setGeometryMode(cullBack);
    rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
    rsp.setVertex(verticesAddress, vertexCount, 0);
    for (uint32_t i = 0; i < trianglesPerFrame; ++i) {
        const auto a = static_cast<uint8_t>(i % vertexCount);
        const auto b = static_cast<uint8_t>((i + 1) % vertexCount);
        const auto c = static_cast<uint8_t>((i + 7) % vertexCount);
        if (i & 1) {
            rsp.drawIndexedTri(a, b, c);
        } else {
            rsp.drawIndexedTri(a, c, b);
        }
    }
    state.flush();
}

void BM_RSPTriangles(benchmark::State& state) {
    auto setup = std::make_unique<TriangleSetup>();
    drawFrame(setup->state, *setup->ring.slot);  // the slot's first use sizes its arrays
    for (auto _ : state) {
        drawFrame(setup->state, *setup->ring.slot);
        benchmark::DoNotOptimize(setup->ring.slot->drawData.faceIndices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * trianglesPerFrame);
}

// The floor: the same triangles over the same screen positions, appending their indices and
// growing one bounding box by the facing ones.
void BM_TriangleBoundsFloor(benchmark::State& state) {
    auto setup = std::make_unique<TriangleSetup>();
    drawFrame(setup->state, *setup->ring.slot);
    const std::vector<float> screen = setup->ring.slot->drawData.screenPositions;
    std::vector<uint32_t> indices;
    int32_t bounds[4] = {};
    auto frame = [&] {
        indices.clear();
        bounds[0] = bounds[1] = INT32_MAX;
        bounds[2] = bounds[3] = INT32_MIN;
        for (uint32_t i = 0; i < trianglesPerFrame; ++i) {
            uint32_t v[3] = {i % vertexCount, (i + 1) % vertexCount, (i + 7) % vertexCount};
            if ((i & 1) == 0) {
                std::swap(v[1], v[2]);
            }
            indices.insert(indices.end(), v, v + 3);
            const float ax = screen[4 * v[1]] - screen[4 * v[0]], ay = screen[4 * v[1] + 1] - screen[4 * v[0] + 1];
            const float bx = screen[4 * v[2]] - screen[4 * v[0]], by = screen[4 * v[2] + 1] - screen[4 * v[0] + 1];
            if (!(ay * bx - ax * by >= 0.0f)) {
                continue;
            }
            for (uint32_t k : v) {
                bounds[0] = std::min(bounds[0], static_cast<int32_t>(screen[4 * k] * 4.0f));
                bounds[1] = std::min(bounds[1], static_cast<int32_t>(screen[4 * k + 1] * 4.0f));
                bounds[2] = std::max(bounds[2], static_cast<int32_t>(std::ceil(screen[4 * k]) * 4.0f));
                bounds[3] = std::max(bounds[3], static_cast<int32_t>(std::ceil(screen[4 * k + 1]) * 4.0f));
            }
        }
    };
    frame();
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(bounds);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * trianglesPerFrame);
}

}  // namespace

BENCHMARK(BM_RSPTriangles);
BENCHMARK(BM_TriangleBoundsFloor);

}  // namespace korvel_bench
