// A unit's movement step and the separation of units, the work the unit update does for every
// active unit each frame. The movement step: a unit walking back and forth across one world
// cell of 160 floor triangles, accepted in its first pass (the segment and the ground probe
// tested against every triangle, the spatial tree unbuilt so the cell is the only candidate),
// beside the same plane tests of two segments on host arrays. The separation: each of 32 units
// apart from each other tested against the later units of the list, beside the same box
// overlaps on host arrays.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "floor_cell.h"
#include "generated/routines.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "units/unit_layout.h"

namespace korvel_bench {
namespace {

using namespace generated::units;
using Vec = std::array<float, 3>;

constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t table = 0x80340000;  // one world cell, then the record that ends the table
constexpr uint32_t list = 0x80300000;
constexpr uint32_t vertices = 0x80310000;
constexpr uint32_t type_record = 0x80350000;
constexpr uint32_t model_definition = 0x80350100;
constexpr uint32_t units = 0x80360000;
constexpr uint32_t cell_table_word = 0x8010149C;
constexpr uint32_t collision_switch = 0x8015FC58;

constexpr uint32_t unit_count = 32;
constexpr uint32_t head_part = 12;

struct UnitSetup {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    FloorCell floor;

    UnitSetup() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        plant_constants();
        floor = write_floor_cell(rdram, list, vertices, table);
        recomp::store_u32(rdram, unit_type_table, type_record);
        recomp::store_f32(rdram, type_record + unit_type::body_size, 1.0f);
        recomp::store_u32(rdram, model_def_table, model_definition);
        for (uint32_t i = 0; i < unit_count; ++i) {
            place_unit(i, {3.0f * static_cast<float>(i) - 48.0f, 0.0f, 0.0f});
        }
    }

    void plant_constants() {
        recomp::store_f32(rdram, 0x8009A060, 0.5f);    // the standing box's half width
        recomp::store_f32(rdram, 0x8009A064, 0.25f);   // and head room
        recomp::store_f64(rdram, 0x800966D0, 1.0);     // the swept box's margin
        recomp::store_f32(rdram, 0x800966D8, 0.5f);    // the box centre factor
        recomp::store_f64(rdram, 0x800966E0, 100.0);   // the ground probe's length
        recomp::store_f32(rdram, 0x800966E8, 10.0f);   // no head sweep
        recomp::store_f32(rdram, 0x8009C028, 0.5f);    // a wall's steepness
        recomp::store_f64(rdram, 0x80096700, 0.5);     // the ceiling test's ground rise
        recomp::store_f32(rdram, 0x800966A8, 1.0e9f);  // the queries' starting best distances
        recomp::store_f32(rdram, 0x800966AC, 1.0e9f);
        recomp::store_f64(rdram, 0x800966A0, 0.5);   // the wall test's steepness limit
        recomp::store_f64(rdram, 0x800966B8, 10.0);  // the start's ground search length
        recomp::store_f32(rdram, 0x80099078, 1.0f);  // the normalisation's unit length
        recomp::store_u32(rdram, collision_switch, 1);
        recomp::store_u32(rdram, cell_table_word, table);
    }

    uint32_t unit(uint32_t i) const {
        return units + 0x100 * i;
    }
    uint32_t record(uint32_t i) const {
        return unit_anim_records + unit_anim_record_size * i;
    }

    // A standing unit in slot i, active, its movement state started where it stands.
    void place_unit(uint32_t i, const Vec& p) {
        uint32_t u = unit(i);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            recomp::store_f32(rdram, u + unit_object::position + 4 * axis, p[axis]);
        }
        recomp::store_u32(rdram, u + unit_object::flags, unit_object::on_maps);
        recomp::store_u32(rdram, u + unit_object::animation, 6);
        recomp::store_u8(rdram, u + unit_object::slot, static_cast<uint8_t>(i));
        uint32_t part = unit_bone_blocks + unit_bone_block_size * i + part_matrix::size * head_part;
        recomp::store_f32(rdram, part + part_matrix::translation_z, 3.5f);
        recomp::store_u32(rdram, record(i) + anim_record::flags, anim_record::visible);
        recomp::call_routine(rdram, &ctx, func_800598E0, u);
        recomp::call_routine(rdram, &ctx, func_80017120, u, record(i));
        recomp::store_u32(rdram, active_unit_list + 4 * i, u);
    }
};

void BM_UnitMovementStep(benchmark::State& state) {
    UnitSetup s;
    uint32_t unit = s.unit(16);
    float x = 0.0f;
    for (auto _ : state) {
        x = x == 0.0f ? 1.0f : 0.0f;
        recomp::store_f32(s.rdram, unit + unit_object::x, x);
        recomp::call_routine(s.rdram, &s.ctx, func_8001625C, unit, s.record(16));
        if (recomp::load_f32(s.rdram, unit + unit_object::x) != x) {
            state.SkipWithError("the move was not accepted");
            break;
        }
    }
}

Vec minus(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
float dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The floor: the segment and the ground probe against every triangle's plane.
void BM_UnitMovementStepFloor(benchmark::State& state) {
    UnitSetup s;
    const std::array<std::array<Vec, 2>, 2> segments{{
        {{{0.0f, 1.875f, 0.0f}, {1.0f, 1.875f, 0.0f}}},
        {{{1.0f, 3.75f, 0.0f}, {1.0f, -96.25f, 0.0f}}},
    }};
    for (auto _ : state) {
        uint32_t crossings = 0;
        for (const auto& t : s.floor.triangles) {
            const Vec& p0 = s.floor.vertices[t[0]];
            Vec normal = cross(minus(s.floor.vertices[t[1]], p0), minus(s.floor.vertices[t[2]], p0));
            for (const auto& segment : segments) {
                float from_a = dot(normal, minus(segment[0], p0));
                float from_b = dot(normal, minus(segment[1], p0));
                crossings += (from_a < 0.0f) != (from_b < 0.0f);
            }
        }
        benchmark::DoNotOptimize(crossings);
    }
}

void BM_UnitSeparation(benchmark::State& state) {
    UnitSetup s;
    recomp::store_u32(s.rdram, active_unit_count, unit_count);
    for (auto _ : state) {
        uint32_t pushed = 0;
        for (uint32_t i = 0; i < unit_count; ++i) {
            pushed += recomp::call_routine(s.rdram, &s.ctx, func_8005C0C0, s.unit(i));
        }
        if (pushed != 0) {
            state.SkipWithError("units overlapped");
            break;
        }
    }
}

// The floor: the same pairs' boxes compared on host arrays.
void BM_UnitSeparationFloor(benchmark::State& state) {
    UnitSetup s;
    std::vector<std::array<float, 6>> boxes(unit_count);
    for (uint32_t i = 0; i < unit_count; ++i) {
        for (uint32_t k = 0; k < 6; ++k) {
            boxes[i][k] = recomp::load_f32(s.rdram, s.record(i) + anim_record::box + 4 * k);
        }
    }
    for (auto _ : state) {
        uint32_t overlaps = 0;
        for (uint32_t i = 0; i < unit_count; ++i) {
            for (uint32_t j = i + 1; j < unit_count; ++j) {
                const auto &a = boxes[i], &b = boxes[j];
                overlaps +=
                    a[0] <= b[3] && b[0] <= a[3] && a[1] <= b[4] && b[1] <= a[4] && a[2] <= b[5] && b[2] <= a[5];
            }
        }
        benchmark::DoNotOptimize(overlaps);
    }
}

}  // namespace

BENCHMARK(BM_UnitMovementStep);
BENCHMARK(BM_UnitMovementStepFloor);
BENCHMARK(BM_UnitSeparation);
BENCHMARK(BM_UnitSeparationFloor);

}  // namespace korvel_bench
