// 64 shape objects of fixed orientation drawn in two views through the shape draw (colour fade,
// scale vector, one matrix built and converted per view, the model drawer), beside the floor:
// the same 128 model draws called directly with one matrix converted once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t sine_table = 0x800A8660;
constexpr uint32_t model_conversions = 0x80099150;
constexpr uint32_t model_homogeneous = 0x800991B0;
constexpr uint32_t views[2] = {0x80250000, 0x802503C0};
constexpr uint32_t meshes = 0x80260000;
constexpr uint32_t material = 0x80260100;
constexpr uint32_t part_list = 0x80260200;
constexpr uint32_t descriptor = 0x80270000;
constexpr uint32_t records = 0x80280000;  // 0x94 bytes each
constexpr uint32_t colour = 0x80270100;
constexpr uint32_t float_matrix = 0x80270200;
constexpr uint32_t main_list = 0x80300000;
constexpr uint32_t alternate_list = 0x80400000;
constexpr uint32_t matrix_area = 0x80500000;
constexpr uint32_t stack_top = 0x807FFF00;
constexpr int shape_count = 64;

// Frame words the model drawer writes through.
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t alt_list_start = 0x801013EC;
constexpr uint32_t alt_list_parked = 0x801013F0;
constexpr uint32_t matrix_area_word = 0x801013E0;
constexpr uint32_t matrix_slot_count = 0x801013FC;
constexpr uint32_t alt_list_capacity = 0x80163C52;

uint32_t record(int i) {
    return records + 0x94 * static_cast<uint32_t>(i);
}

// Two identity views, the shapes 30 to 93 in front of the first, a model of one part.
struct ShapeFrame {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};

    ShapeFrame() {
        using namespace recomp;
        reset_context(&ctx);
        ctx.r29 = sign_extend(stack_top);
        for (uint32_t i = 0; i <= 256; ++i) {
            store_f32(rdram, sine_table + 4 * i, static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 256.0)));
        }
        for (uint32_t lookup = 0; lookup < 6; ++lookup) {
            store_f64(rdram, model_conversions + 16 * lookup, 65536.0 / 360.0);
            store_f64(rdram, model_conversions + 16 * lookup + 8, 2147483648.0);
        }
        store_f32(rdram, model_homogeneous, 1.0f);
        store_f32(rdram, 0x80141E0C, 10.0f);  // near and far
        store_f32(rdram, 0x80141E10, 5000.0f);
        store_f32(rdram, 0x80097B0C, 1.0f);  // the model drawer's visibility scale
        store_f32(rdram, 0x80097464, 1.0f);  // the default scale
        store_u32(rdram, 0x8015FBF8, 320);
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t v = views[k];
            store_f32(rdram, v + 0x3B0, -1.0f);
            store_f32(rdram, v + 0x3B4, -0.75f);
            for (uint32_t i = 0; i < 4; ++i) {
                store_f32(rdram, v + 0x190 + 20 * i, 1.0f);
            }
            store_u32(rdram, v + 0xC4, k == 0 ? views[1] : 0);
        }
        store_u16(rdram, meshes, 1);
        store_u32(rdram, meshes + 4, meshes + 0x40);
        store_u32(rdram, meshes + 8, meshes + 0x60);
        store_u32(rdram, meshes + 0x40, material);
        store_u32(rdram, meshes + 0x60, part_list);
        store_u32(rdram, material + 0x14, 0x10203080);
        store_u32(rdram, colour, 0x406080FF);
        store_u32(rdram, 0x800A5338, colour);
        store_u32(rdram, 0x800A8A70, meshes);
        store_u32(rdram, 0x800A0648, descriptor);
        store_u32(rdram, descriptor + 0x28, 0x4);  // fixed orientation: drawn in each view
        for (int i = 0; i < shape_count; ++i) {
            store_u8(rdram, record(i) + 0x93, 1);
            store_u32(rdram, record(i) + 0x1C, 100);
            store_u32(rdram, record(i) + 0x10, static_cast<uint32_t>(i));
            store_f32(rdram, record(i) + 0x34, -30.0f - static_cast<float>(i));
        }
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

void BM_ShapeDraws(benchmark::State& state) {
    ShapeFrame s;
    for (auto _ : state) {
        s.start_frame();
        for (int i = 0; i < shape_count; ++i) {
            recomp::call_routine(s.rdram, &s.ctx, func_8001C68C, views[0], record(i));
        }
    }
    benchmark::DoNotOptimize(recomp::load_u32(s.rdram, matrix_slot_count));
    state.SetItemsProcessed(state.iterations() * shape_count);
}

void BM_ShapeDrawsFloor(benchmark::State& state) {
    ShapeFrame s;
    recomp::StackFrame frame(s.rdram, &s.ctx, 0x28);
    frame.call(func_80043074, float_matrix, 90.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, -30.0f);
    recomp::call_routine(s.rdram, &s.ctx, func_80085F30, float_matrix, matrix_area + 0x140);
    for (auto _ : state) {
        s.start_frame();
        for (int i = 0; i < shape_count; ++i) {
            for (uint32_t view : views) {
                frame.call(func_800265FC, view, meshes, matrix_area + 0x140, record(i) + 0x2C, 254u, 0u, 0u);
            }
        }
    }
    benchmark::DoNotOptimize(recomp::load_u32(s.rdram, display_list_head));
    state.SetItemsProcessed(state.iterations() * shape_count);
}

}  // namespace

BENCHMARK(BM_ShapeDraws);
BENCHMARK(BM_ShapeDrawsFloor);

}  // namespace korvel_bench
