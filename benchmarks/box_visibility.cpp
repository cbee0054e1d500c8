// The box visibility test that culling runs for every world cell and object box against the
// frustum of each drawn view (bounding sphere, corners, then edges through the faces), beside
// the floor: the plainest conservative test on host floats, the eight corners against the six
// planes. The frustum is that of a level view at the origin (90 degrees, aspect 1.5, far 200),
// its planes made by the game's plane builder; the boxes lie inside, outside and across it, in
// an order that keeps the answer and the stage that decides it unpredictable.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>

#include "generated/routines.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t frustum_flag = 0x80141CB8;
constexpr uint32_t corners = 0x80141CBC;
constexpr uint32_t edges = 0x80141D1C;
constexpr uint32_t planes = 0x80141DAC;
constexpr uint32_t box_half_factor = 0x8009614C;
constexpr uint32_t boxes = 0x80300000;
constexpr uint32_t centre = 0x80310000;
constexpr uint32_t box_count = 256;
constexpr uint32_t stack_top = 0x807FFF00;

using Vector = std::array<float, 3>;
using Box = std::array<Vector, 2>;  // minimum, maximum

// The frustum block as the frustum builder lays it out: corners P0..P3 near, P4..P7 far; each
// plane through three corners; each edge one corner less another.
constexpr uint32_t plane_corners[6][3] = {{0, 1, 2}, {4, 7, 6}, {1, 0, 4}, {6, 2, 1}, {2, 6, 7}, {7, 4, 0}};
constexpr uint32_t edge_corners[12][2] = {{4, 0}, {5, 1}, {7, 3}, {6, 2}, {1, 0}, {5, 4},
                                          {2, 3}, {6, 7}, {0, 3}, {1, 2}, {4, 7}, {5, 6}};

struct VisibilitySetup {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    std::array<std::array<float, 4>, 6> host_planes{};
    std::array<Box, box_count> host_boxes{};

    void store_vector(uint32_t address, const Vector& v) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            recomp::store_f32(rdram, address + 4 * axis, v[axis]);
        }
    }
    Vector load_vector(uint32_t address) const {
        return {recomp::load_f32(rdram, address), recomp::load_f32(rdram, address + 4),
                recomp::load_f32(rdram, address + 8)};
    }

    VisibilitySetup() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        recomp::store_u32(rdram, frustum_flag, 1);
        recomp::store_f32(rdram, box_half_factor, 0.5f);
        build_frustum(1.0f, 1.5f, -1.0f, 200.0f);
        std::mt19937 random(23);
        std::uniform_real_distribution<float> across(-180.0f, 180.0f);
        std::uniform_real_distribution<float> depth(-260.0f, 30.0f);
        std::uniform_real_distribution<float> size(1.0f, 60.0f);
        for (uint32_t i = 0; i < box_count; ++i) {
            Vector low{across(random), across(random), depth(random)};
            Vector high{low[0] + size(random), low[1] + size(random), low[2] + size(random)};
            host_boxes[i] = {low, high};
            store_vector(boxes + 24 * i, low);
            store_vector(boxes + 24 * i + 12, high);
        }
    }

    // The frustum of an identity view at the origin: half-angle tangent t, aspect a, near depth n
    // and far distance m.
    void build_frustum(float t, float a, float n, float m) {
        const Vector view_corners[8] = {{-a * t, t, n},          {a * t, t, n},           {a * t, -t, n},
                                        {-a * t, -t, n},         {-a * m * t, m * t, -m}, {a * m * t, m * t, -m},
                                        {a * m * t, -m * t, -m}, {-a * m * t, -m * t, -m}};
        for (uint32_t k = 0; k < 8; ++k) {
            store_vector(corners + 12 * k, view_corners[k]);
        }
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t* p = plane_corners[i];
            recomp::call_routine(rdram, &ctx, func_80027ED4, corners + 12 * p[0], corners + 12 * p[1],
                                 corners + 12 * p[2], planes + 16 * i);
            for (uint32_t k = 0; k < 4; ++k) {
                host_planes[i][k] = recomp::load_f32(rdram, planes + 16 * i + 4 * k);
            }
        }
        for (uint32_t j = 0; j < 12; ++j) {
            Vector to = load_vector(corners + 12 * edge_corners[j][0]);
            Vector from = load_vector(corners + 12 * edge_corners[j][1]);
            store_vector(edges + 12 * j, {to[0] - from[0], to[1] - from[1], to[2] - from[2]});
        }
    }

    // A point in the middle of the frustum is inside and one behind the eye is not: the planes
    // face the way the test expects.
    bool frustum_faces_inward() {
        auto inside = [&](float z) {
            return recomp::call_routine(rdram, &ctx, func_80007EF0, 0.0f, 0.0f, z);
        };
        return inside(-50.0f) == 1 && inside(50.0f) == 0;
    }
};

void BM_BoxVisibility(benchmark::State& state) {
    VisibilitySetup s;
    if (!s.frustum_faces_inward()) {
        state.SkipWithError("the frustum's planes do not face inward");
        return;
    }
    uint32_t i = 0;
    uint32_t visible = 0;
    for (auto _ : state) {
        visible += recomp::call_routine(s.rdram, &s.ctx, func_80007AD4, boxes + 24 * i, centre);
        i = (i + 1) % box_count;
    }
    benchmark::DoNotOptimize(visible);
}

void BM_BoxVisibilityFloor(benchmark::State& state) {
    VisibilitySetup s;
    uint32_t i = 0;
    uint32_t visible = 0;
    for (auto _ : state) {
        const Box& box = s.host_boxes[i];
        bool outside_a_plane = false;
        for (const std::array<float, 4>& plane : s.host_planes) {
            bool all_outside = true;
            for (uint32_t corner = 0; corner < 8 && all_outside; ++corner) {
                float x = box[corner & 1][0], y = box[(corner >> 1) & 1][1], z = box[corner >> 2][2];
                all_outside = plane[0] * x + plane[1] * y + plane[2] * z + plane[3] < 0.0f;
            }
            outside_a_plane = outside_a_plane || all_outside;
        }
        visible += outside_a_plane ? 0 : 1;
        i = (i + 1) % box_count;
    }
    benchmark::DoNotOptimize(visible);
}

}  // namespace

BENCHMARK(BM_BoxVisibility);
BENCHMARK(BM_BoxVisibilityFloor);

}  // namespace korvel_bench
