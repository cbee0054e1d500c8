// 32 units drawn in four views through the unit draw slot (placement, colours, four distances,
// the detail levels each drawn once with a view mask), beside the floor: the same posed model
// draws called directly, one per unit with every view shown.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t model_conversions = 0x80099150;
constexpr uint32_t model_homogeneous = 0x800991B0;
constexpr uint32_t views_base = 0x80250000;    // four 960-byte view records
constexpr uint32_t unit_objects = 0x80260000;  // 148 bytes each
constexpr uint32_t type_record = 0x80262000;
constexpr uint32_t detail_record = 0x80262100;
constexpr uint32_t model_definition = 0x80262200;
constexpr uint32_t clip = 0x80262240;
constexpr uint32_t material = 0x80262300;
constexpr uint32_t model = 0x80262400;  // three MeshList records of one part
constexpr uint32_t part_list = 0x80262500;
constexpr uint32_t placement = 0x80262600;  // angles, then position
constexpr uint32_t main_list = 0x80300000;
constexpr uint32_t alternate_list = 0x80400000;
constexpr uint32_t matrix_area = 0x80500000;
constexpr uint32_t stack_top = 0x807FFF00;
constexpr uint32_t unit_count = 32;
constexpr uint32_t view_count = 4;

// The game's tables and frame words the draw reads and writes.
constexpr uint32_t unit_type_table = 0x800AC3C0;
constexpr uint32_t detail_records = 0x800A5798;
constexpr uint32_t level_unit_models = 0x80167160;
constexpr uint32_t model_def_table = 0x800ADC4C;
constexpr uint32_t anim_clip_table = 0x801CD7F4;
constexpr uint32_t anim_records = 0x80167190;
constexpr uint32_t player_count = 0x800AADAC;
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t alt_list_start = 0x801013EC;
constexpr uint32_t alt_list_parked = 0x801013F0;
constexpr uint32_t matrix_area_word = 0x801013E0;
constexpr uint32_t matrix_slot_count = 0x801013FC;
constexpr uint32_t alt_list_capacity = 0x80163C52;
constexpr uint32_t plain_class = 9;

uint32_t view(uint32_t k) {
    return views_base + 960 * k;
}
uint32_t unit(uint32_t i) {
    return unit_objects + 148 * i;
}
uint32_t unit_slot(uint32_t i) {
    return i % 30;
}

// Four identity views with their eyes beside the units, the units 30 to 61 in front of them, all
// nearer than the first detail threshold; four players, fog off, no scene lights.
struct UnitFrame {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};

    UnitFrame() {
        using namespace recomp;
        reset_context(&ctx);
        ctx.r29 = sign_extend(stack_top);
        for (uint32_t lookup = 0; lookup < 6; ++lookup) {
            store_f64(rdram, model_conversions + 16 * lookup, 65536.0 / 360.0);
            store_f64(rdram, model_conversions + 16 * lookup + 8, 2147483648.0);
        }
        store_f32(rdram, model_homogeneous, 1.0f);
        store_f32(rdram, 0x80141E0C, 10.0f);  // near and far
        store_f32(rdram, 0x80141E10, 5000.0f);
        store_f32(rdram, 0x80097B0C, 1.0f);    // the model drawer's visibility scale
        store_f32(rdram, 0x80099DC8, 1.0f);    // the distance divisor
        store_u16(rdram, 0x80164164, 0xFFFF);  // no scene lights
        store_u32(rdram, player_count, view_count);
        for (uint32_t k = 0; k < view_count; ++k) {
            uint32_t v = view(k);
            store_f32(rdram, v + 0x3B0, -1.0f);
            store_f32(rdram, v + 0x3B4, -0.75f);
            for (uint32_t i = 0; i < 4; ++i) {
                store_f32(rdram, v + 0x190 + 20 * i, 1.0f);
            }
            store_f32(rdram, v + 0x20, -30.0f);
            store_f32(rdram, v + 0xBC, 1.0f);
            store_u32(rdram, v + 0xC4, k + 1 < view_count ? view(k + 1) : 0);
        }
        store_u32(rdram, unit_type_table + 8, type_record);
        store_u32(rdram, type_record + 4, plain_class);
        store_f32(rdram, type_record + 8, 1.0f);
        store_u32(rdram, detail_records + 4 * plain_class, detail_record);
        for (uint32_t n = 0; n < 3; ++n) {
            store_f32(rdram, detail_record + 12 * n + 4, 1000.0f * static_cast<float>(n + 1));
            store_u16(rdram, model + 12 * n, 1);
            store_u32(rdram, model + 12 * n + 4, model + 0x40);
            store_u32(rdram, model + 12 * n + 8, model + 0x44);
        }
        store_u32(rdram, model + 0x40, material);
        store_u32(rdram, model + 0x44, part_list);
        store_u32(rdram, material + 0x14, 0x10203080);
        store_u32(rdram, level_unit_models + 4 * plain_class, model);
        store_u32(rdram, model_def_table, model_definition);
        store_u32(rdram, anim_clip_table, clip);
        for (uint32_t i = 0; i < unit_count; ++i) {
            store_u32(rdram, unit(i) + 0x24, 2);
            store_f32(rdram, unit(i) + 0x14, -30.0f - static_cast<float>(i));
            store_u8(rdram, unit(i) + 0x88, static_cast<uint8_t>(unit_slot(i)));
            store_u32(rdram, anim_records + 236 * unit_slot(i) + 0xE8, 0x21000000);  // in use, no shadow
        }
        store_f32(rdram, placement + 0x10, 0.0f);
        store_u32(rdram, matrix_area_word, matrix_area);
        store_u32(rdram, alt_list_start, alternate_list);
        store_u16(rdram, alt_list_capacity, 0xFFFF);
    }

    // A fresh frame: empty lists and no matrix slot used.
    void start_frame() {
        recomp::store_u32(rdram, display_list_head, main_list);
        recomp::store_u32(rdram, alt_list_parked, alternate_list);
        recomp::store_u32(rdram, matrix_slot_count, 0);
    }
};

void BM_UnitDraws(benchmark::State& state) {
    UnitFrame u;
    for (auto _ : state) {
        u.start_frame();
        for (uint32_t i = 0; i < unit_count; ++i) {
            recomp::call_routine(u.rdram, &u.ctx, func_8005571C, view(0), unit(i));
        }
    }
    benchmark::DoNotOptimize(recomp::load_u32(u.rdram, display_list_head));
    state.SetItemsProcessed(state.iterations() * unit_count);
}

void BM_UnitDrawsFloor(benchmark::State& state) {
    UnitFrame u;
    recomp::StackFrame frame(u.rdram, &u.ctx, 0x30);
    for (auto _ : state) {
        u.start_frame();
        for (uint32_t i = 0; i < unit_count; ++i) {
            recomp::store_f32(u.rdram, placement + 0x14, -30.0f - static_cast<float>(i));
            frame.call(func_80024704, unit_slot(i), 0u, 0u, view(0), placement, placement + 12, 1.0f, model, 255u,
                       0x10u, 0u);
        }
    }
    benchmark::DoNotOptimize(recomp::load_u32(u.rdram, display_list_head));
    state.SetItemsProcessed(state.iterations() * unit_count);
}

}  // namespace

BENCHMARK(BM_UnitDraws);
BENCHMARK(BM_UnitDrawsFloor);

}  // namespace korvel_bench
