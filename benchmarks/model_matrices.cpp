// The model matrix that the model drawers build for every model and part each frame (three
// float angles, a scale per axis and a position, through the table sine and cosine) and the
// game's 4x4 product that chains part matrices, each called as the drawers call them, beside
// their floors: the same rotation from host sine and cosine, and the same product on host
// arrays.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "generated/routines.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t sine_table = 0x800A8660;
constexpr uint32_t model_conversions = 0x80099150;  // six pairs of doubles of the per-axis builder
constexpr uint32_t model_homogeneous = 0x800991B0;
// The three matrices lie back to back, 0x40 bytes each for sixteen 4-byte floats, so a larger
// layout would make them overlap.
constexpr uint32_t matrix_a = 0x80300000;
constexpr uint32_t matrix_b = 0x80300040;
constexpr uint32_t matrix_out = 0x80300080;
constexpr uint32_t stack_top = 0x807FFF00;
// Sixteen-bit angle units, 65536 to the turn: 90 degrees becomes 16384.
constexpr double units_per_degree = 65536.0 / 360.0;

using HostMatrix = std::array<std::array<float, 4>, 4>;

struct MatrixSetup {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    // Needs memory declared above it, since members are initialised in declaration order.
    uint8_t* rdram = memory->base();
    recomp_context ctx{};

    MatrixSetup() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        // The bound is inclusive: 257 entries cover a full turn with both ends, entry 64 being
        // sin(90 degrees) = 1.
        for (uint32_t i = 0; i <= 256; ++i) {
            recomp::store_f32(rdram, sine_table + 4 * i,
                              static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 256.0)));
        }
        // Each 16-byte pair holds the scale, then 2^31, the first value past the signed 32-bit
        // range. Six pairs fill 0x60 bytes and end exactly at model_homogeneous, so a seventh
        // would overlap it.
        for (uint32_t lookup = 0; lookup < 6; ++lookup) {
            recomp::store_f64(rdram, model_conversions + 16 * lookup, units_per_degree);
            recomp::store_f64(rdram, model_conversions + 16 * lookup + 8, 2147483648.0);
        }
        recomp::store_f32(rdram, model_homogeneous, 1.0f);
        for (uint32_t i = 0; i < 16; ++i) {
            recomp::store_f32(rdram, matrix_a + 4 * i, 0.25f * static_cast<float>(i) - 1.0f);
            recomp::store_f32(rdram, matrix_b + 4 * i, 0.5f - 0.125f * static_cast<float>(i));
        }
    }
};

void BM_ModelMatrix(benchmark::State& state) {
    MatrixSetup s;
    // Ten 4-byte arguments take 0x28 bytes. The frame is opened once, outside the timed loop, and
    // must grow if the call gains arguments.
    recomp::StackFrame frame(s.rdram, &s.ctx, 0x28);
    float spin = 0.0f;
    for (auto _ : state) {
        frame.call(func_80043074, matrix_out, 10.0f, spin, 30.0f, 1.0f, 2.0f, 1.5f, 5.0f, 6.0f, 7.0f);
        // Steps through whole degrees 0 to 359 and wraps, so successive calls don't repeat one
        // angle.
        spin = spin < 359.0f ? spin + 1.0f : 0.0f;
    }
    benchmark::DoNotOptimize(recomp::load_f32(s.rdram, matrix_out));
}

void BM_ModelMatrixFloor(benchmark::State& state) {
    HostMatrix m{};
    float spin = 0.0f;
    constexpr float radians = static_cast<float>(std::numbers::pi / 180.0);
    for (auto _ : state) {
        float s1 = std::sin(10.0f * radians), c1 = std::cos(10.0f * radians);
        float s2 = std::sin(spin * radians), c2 = std::cos(spin * radians);
        float s3 = std::sin(30.0f * radians), c3 = std::cos(30.0f * radians);
        // Each row carries its own axis scale. At spin 0, s2 is 0 and c2 is 1, so this row is
        // about {0.866, 0.5, 0}.
        m[0] = {c3 * c2 * 1.0f, s3 * c2 * 1.0f, -s2 * 1.0f, 0.0f};
        m[1] = {((s1 * s2) * c3 - c1 * s3) * 2.0f, ((s1 * s2) * s3 + c1 * c3) * 2.0f, s1 * c2 * 2.0f, 0.0f};
        m[2] = {((c1 * s2) * c3 + s1 * s3) * 1.5f, ((c1 * s2) * s3 - s1 * c3) * 1.5f, c1 * c2 * 1.5f, 0.0f};
        // The position fills the last row, which is the layout for row vectors multiplied from the
        // left.
        m[3] = {5.0f, 6.0f, 7.0f, 1.0f};
        benchmark::DoNotOptimize(m);
        spin = spin < 359.0f ? spin + 1.0f : 0.0f;
    }
}

void BM_MatrixProduct(benchmark::State& state) {
    MatrixSetup s;
    for (auto _ : state) {
        recomp::call_routine(s.rdram, &s.ctx, func_800427B4, matrix_a, matrix_b, matrix_out);
    }
    benchmark::DoNotOptimize(recomp::load_f32(s.rdram, matrix_out));
}

void BM_MatrixProductFloor(benchmark::State& state) {
    HostMatrix a{}, b{}, out{};
    // Same values as MatrixSetup writes, so both products work on equal inputs: a rises from -1 to
    // 2.75, b falls from 0.5 to -1.375.
    for (unsigned i = 0; i < 16; ++i) {
        a[i / 4][i % 4] = 0.25f * static_cast<float>(i) - 1.0f;
        b[i / 4][i % 4] = 0.5f - 0.125f * static_cast<float>(i);
    }
    for (auto _ : state) {
        // Makes the compiler assume a may have changed, so it can't compute the product once and
        // reuse it.
        benchmark::DoNotOptimize(a);
        for (unsigned i = 0; i < 4; ++i) {
            for (unsigned j = 0; j < 4; ++j) {
                // Row i of a times column j of b, added left to right. For out[0][0]: ((-0.5 + 0)
                // + 0.25) + 0.25 = 0.
                out[i][j] = ((a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j]) + a[i][3] * b[3][j];
            }
        }
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

// Registration order is the default run order, so each routine is reported next to its floor.
BENCHMARK(BM_ModelMatrix);
BENCHMARK(BM_ModelMatrixFloor);
BENCHMARK(BM_MatrixProduct);
BENCHMARK(BM_MatrixProductFloor);

}  // namespace korvel_bench
