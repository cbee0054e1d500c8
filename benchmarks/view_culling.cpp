// The frustum test that every drawn object runs against every view each frame, called as the
// visibility pass calls it (arguments placed by the calling convention, the scale a stack word),
// beside the floor: the same six comparisons on host floats. The points cycle through a set
// inside and outside the frustum so that neither answer is predictable.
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

constexpr uint32_t view = 0x80300000;
constexpr uint32_t points = 0x80310000;
constexpr uint32_t point_count = 256;
constexpr uint32_t stack_top = 0x807FFF00;
constexpr float horizontal_slope = -1.0f;
constexpr float vertical_slope = -0.75f;
constexpr float near_plane = 1.0f;
constexpr float far_plane = 1000.0f;

struct CullingSetup {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    std::array<std::array<float, 3>, point_count> host_points{};

    CullingSetup() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        recomp::store_f32(rdram, view + 0x3B0, horizontal_slope);
        recomp::store_f32(rdram, view + 0x3B4, vertical_slope);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> across(-40.0f, 40.0f);
        std::uniform_real_distribution<float> depth(-60.0f, 5.0f);
        for (uint32_t i = 0; i < point_count; ++i) {
            host_points[i] = {across(random), across(random), depth(random)};
            for (uint32_t axis = 0; axis < 3; ++axis) {
                recomp::store_f32(rdram, points + 12 * i + 4 * axis, host_points[i][axis]);
            }
        }
    }
};

void BM_FrustumTest(benchmark::State& state) {
    CullingSetup s;
    recomp::StackFrame frame(s.rdram, &s.ctx, 0x18);
    uint32_t i = 0;
    uint32_t inside = 0;
    for (auto _ : state) {
        inside += frame.call(func_8002EF70, view, points + 12 * i, near_plane, far_plane, 1.0f);
        i = (i + 1) % point_count;
    }
    benchmark::DoNotOptimize(inside);
}

void BM_FrustumTestFloor(benchmark::State& state) {
    CullingSetup s;
    uint32_t i = 0;
    uint32_t inside = 0;
    for (auto _ : state) {
        const std::array<float, 3>& p = s.host_points[i];
        float half_width = p[2] * horizontal_slope;
        float half_height = p[2] * vertical_slope;
        bool outside = p[2] > -near_plane || -far_plane > p[2] || -half_width > p[0] || p[0] > half_width ||
                       -half_height > p[1] || p[1] > half_height;
        inside += outside ? 0 : 1;
        i = (i + 1) % point_count;
    }
    benchmark::DoNotOptimize(inside);
}

}  // namespace

BENCHMARK(BM_FrustumTest);
BENCHMARK(BM_FrustumTestFloor);

}  // namespace korvel_bench
