// One frame of a level's units: eight computer units standing on a floor cell of 160 triangles,
// each updated by the kind-2 slot through the update walker (clock, gravity, pose, moves, the
// movement step with its world queries, ground commit and landing), beside the same walk with
// an empty update routine in the kind-2 slot: the walker's own share of the frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "floor_cell.h"
#include "generated/routines.h"
#include "recomp/arithmetic.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "units/unit_layout.h"

namespace korvel_bench {
namespace {

using namespace generated::units;

constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t behaviour_table = 0x80164188;
constexpr uint32_t kind_enable = 0x800AA6B4;
constexpr uint32_t unit_kind = 2;
constexpr uint32_t empty_update = 0x806F0020;
constexpr uint32_t table = 0x80340000;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t vertices = 0x80310000;
constexpr uint32_t type_record = 0x80350000;
constexpr uint32_t model_definition = 0x80350100;
constexpr uint32_t animation_definition = 0x80350200;
constexpr uint32_t clip = 0x80350300;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t frame_elapsed = 0x80141CB0;
constexpr uint32_t game_mode = 0x80101500;
constexpr uint32_t playing = 3;
constexpr uint32_t standing_animation = 6;
constexpr uint32_t unit_count = 8;
constexpr uint32_t head_part = 12;
constexpr uint32_t frame_ticks = 16;

uint32_t empty_updates = 0;
void count_update(uint8_t*, recomp_context*) {
    ++empty_updates;
}

struct UnitLevel {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    uint32_t units[unit_count] = {};

    UnitLevel() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(stack_top);
        recomp::overlays::function_map.insert(empty_update, count_update);
        recomp::overlays::function_map.insert(0x800548CC, func_800548CC);  // the kind-2 update slot
        plant_constants();
        write_floor_cell(rdram, list, vertices, table);
        recomp::store_u32(rdram, unit_type_table, type_record);
        recomp::store_f32(rdram, type_record + unit_type::body_size, 1.0f);
        recomp::store_u32(rdram, model_def_table, model_definition);  // rate 0: the pose keeps the rest pose
        recomp::store_u32(rdram, anim_def_table + 4 * standing_animation, animation_definition);
        recomp::store_u32(rdram, anim_clip_table, clip);
        recomp::store_u32(rdram, pool_word, pool);
        recomp::call_routine(rdram, &ctx, func_80047ABC);
        recomp::store_u8(rdram, kind_enable + unit_kind, 1);
        recomp::store_u32(rdram, game_mode, playing);
        recomp::store_f32(rdram, frame_elapsed, static_cast<float>(frame_ticks));
        for (uint32_t i = 0; i < unit_count; ++i) {
            units[i] = place_unit(i, 8.0f * static_cast<float>(i) - 28.0f);
        }
        recomp::store_u32(rdram, active_unit_count, unit_count);
        recomp::call_routine(rdram, &ctx, func_80046E14);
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
        recomp::store_f64(rdram, 0x800966A0, 0.5);         // the wall test's steepness limit
        recomp::store_f64(rdram, 0x800966B8, 10.0);        // the start's ground search length
        recomp::store_f32(rdram, 0x80099078, 1.0f);        // the normalisation's unit length
        recomp::store_f32(rdram, 0x80099D18, 0.0078125f);  // gravity
        recomp::store_f32(rdram, 0x800AF3A0, -11.5f);      // the lowest vertical speed
        recomp::store_f32(rdram, 0x80099D40, 20.0f);       // the largest drop, in lowest speeds
        recomp::store_f32(rdram, 0x80099D68, 50.0f);       // the lethal and harmful falls
        recomp::store_f32(rdram, 0x80099D6C, 10.0f);
        recomp::store_f32(rdram, 0x80099CF4, 1.0f);  // level ground slides nowhere
        recomp::store_f32(rdram, 0x80099CF8, 1.0f);
        recomp::store_f32(rdram, 0x800AF394, 1.0f);
        recomp::store_f32(rdram, 0x800AF398, 0.5f);
        recomp::store_f32(rdram, 0x800AF39C, 0.5f);
        recomp::store_u32(rdram, 0x8015FC58, 1);  // the movement's world queries on
        recomp::store_u32(rdram, 0x8010149C, table);
    }

    // A standing, active computer unit from the pool in slot i, with a link record, its movement
    // state started where it stands.
    uint32_t place_unit(uint32_t i, float x) {
        uint32_t u = recomp::call_routine(rdram, &ctx, func_80046CF0, 1u, unit_kind);
        uint32_t link = recomp::call_routine(rdram, &ctx, func_80057164, link_record::table);
        uint32_t record = unit_anim_records + unit_anim_record_size * i;
        recomp::store_f32(rdram, u + unit_object::x, x);
        recomp::store_u32(rdram, u + unit_object::flags, unit_object::on_maps);
        recomp::store_u32(rdram, u + unit_object::animation, standing_animation);
        recomp::store_u8(rdram, u + unit_object::slot, static_cast<uint8_t>(i));
        recomp::store_u32(rdram, u + unit_object::link, link);
        recomp::store_u16(rdram, u + unit_object::hit_points, 100);
        uint32_t part = unit_bone_blocks + unit_bone_block_size * i + part_matrix::size * head_part;
        recomp::store_f32(rdram, part + part_matrix::translation_z, 3.5f);
        recomp::store_u32(rdram, record + anim_record::flags, anim_record::visible | anim_record::in_use);
        recomp::store_f32(rdram, record + anim_record::ground_normal + 4, 1.0f);
        recomp::call_routine(rdram, &ctx, func_800598E0, u);
        recomp::call_routine(rdram, &ctx, func_80017120, u, record);
        recomp::store_u32(rdram, active_unit_list + 4 * i, u);
        return u;
    }

    void next_frame() {
        recomp::store_u32(rdram, level_clock, recomp::load_u32(rdram, level_clock) + frame_ticks);
        recomp::call_routine(rdram, &ctx, func_80046ED4, 0u);
    }
};

void BM_UnitFrame(benchmark::State& state) {
    UnitLevel level;
    for (auto _ : state) {
        level.next_frame();
    }
    if (recomp::load_u32(level.rdram, active_unit_count) != unit_count) {
        state.SkipWithError("a unit left play");
    }
}

// The floor: the same walk over the same units with an empty update routine.
void BM_UnitFrameEmptyUpdate(benchmark::State& state) {
    UnitLevel level;
    recomp::store_u32(level.rdram, behaviour_table + 12 * unit_kind, empty_update);
    for (auto _ : state) {
        level.next_frame();
    }
    benchmark::DoNotOptimize(empty_updates);
}

}  // namespace

BENCHMARK(BM_UnitFrame);
BENCHMARK(BM_UnitFrameEmptyUpdate);

}  // namespace korvel_bench
