// The nearest-enemy search a unit no player steers runs every frame: one unit looking over 32
// active units spread in front of it (the cone test with its distance estimate and angle, the
// 3D estimate, and the record filled for the nearest), beside the same distance loop over
// host arrays.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "generated/routines.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "units/unit_layout.h"

namespace korvel_bench {
namespace {

using namespace generated::units;

constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t units = 0x80360000;
constexpr uint32_t unit_count = 32;

// The math data the search reads: the sine table and the arc cosine's constants, the weights of
// the distance estimates, and the search's starting and no-target distances.
constexpr uint32_t sine_table = 0x800A8660;
constexpr uint32_t half_turn_cosine = 0x80099060;
constexpr uint32_t angle_units_per_step = 0x80099068;
constexpr uint32_t unsigned_threshold = 0x80099070;
constexpr uint32_t distance_weights = 0x80099080;  // ten pairs of floats
constexpr uint32_t divisor_guard = 0x800990D0;
constexpr uint32_t starting_best = 0x80099ED8;
constexpr uint32_t no_target_value = 0x80099EDC;
constexpr float weight = 0.25f;

struct SearchSetup {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    std::vector<std::array<float, 3>> positions;

    SearchSetup() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        plant_math();
        // Unit 0 at the origin facing -z; the others fan out in front of it, the nearest last.
        for (uint32_t i = 0; i < unit_count; ++i) {
            float spread = static_cast<float>(i % 5) - 2.0f;
            float depth = i == 0 ? 0.0f : -200.0f + 5.0f * static_cast<float>(i);
            place_unit(i, {spread * 10.0f, 0.0f, depth}, i == 0 ? 1 : 2);
        }
        recomp::store_u32(rdram, active_unit_count, unit_count);
    }

    void plant_math() {
        for (uint32_t i = 0; i < 257; ++i) {
            recomp::store_f32(rdram, sine_table + 4 * i,
                              static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 256.0)));
        }
        recomp::store_f32(rdram, half_turn_cosine, -1.0f);
        recomp::store_f64(rdram, angle_units_per_step, 256.0);
        recomp::store_f64(rdram, unsigned_threshold, 2147483648.0);
        for (uint32_t k = 0; k < 20; ++k) {
            recomp::store_f32(rdram, distance_weights + 4 * k, k % 2 == 0 ? weight : 1.0f);
        }
        recomp::store_f32(rdram, divisor_guard, 1.0e-6f);
        recomp::store_f32(rdram, starting_best, 1.0e9f);
        recomp::store_f32(rdram, no_target_value, 1.0e9f);
    }

    uint32_t unit(uint32_t i) const {
        return units + 0x100 * i;
    }

    void place_unit(uint32_t i, const std::array<float, 3>& p, uint32_t team) {
        uint32_t u = unit(i);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            recomp::store_f32(rdram, u + unit_object::position + 4 * axis, p[axis]);
        }
        recomp::store_u32(rdram, u + unit_object::flags, unit_object::on_maps);
        recomp::store_u32(rdram, u + unit_object::colour_index, team);
        recomp::store_u8(rdram, u + unit_object::side, 0xFF);
        recomp::store_u8(rdram, u + unit_object::slot, static_cast<uint8_t>(i));
        recomp::store_u32(rdram, active_unit_list + 4 * i, u);
        positions.push_back(p);
    }
};

void BM_NearestEnemySearch(benchmark::State& state) {
    SearchSetup s;
    const uint32_t seeker = s.unit(0);
    const uint32_t record = seeker + unit_object::target_record;
    for (auto _ : state) {
        recomp::call_routine(s.rdram, &s.ctx, func_80058538, seeker, record, 1u);
        if (recomp::load_u32(s.rdram, record + target_record::target) != s.unit(unit_count - 1)) {
            state.SkipWithError("the nearest unit was not chosen");
            break;
        }
    }
}

// The floor: the same candidates' teams and distance estimates compared on host arrays.
void BM_NearestEnemySearchFloor(benchmark::State& state) {
    SearchSetup s;
    std::vector<uint32_t> teams(unit_count, 2);
    teams[0] = 1;
    for (auto _ : state) {
        float best = 1.0e9f;
        uint32_t chosen = 0;
        const auto& from = s.positions[0];
        for (uint32_t i = 0; i < unit_count; ++i) {
            if (teams[i] == teams[0]) {
                continue;
            }
            float dx = std::fabs(s.positions[i][0] - from[0]);
            float dz = std::fabs(s.positions[i][2] - from[2]);
            float d = dx > dz ? dx + dz * weight : dz + dx * weight;
            if (d <= best) {
                best = d;
                chosen = i;
            }
        }
        benchmark::DoNotOptimize(chosen);
    }
}

}  // namespace

BENCHMARK(BM_NearestEnemySearch);
BENCHMARK(BM_NearestEnemySearchFloor);

}  // namespace korvel_bench
