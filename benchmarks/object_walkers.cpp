// One frame's object walks over a full pool (500 objects on the active list, every one updated
// and drawn through the behaviour table and the function lookup), beside the floor: the same
// 500 updates and draws through host function pointers over an index-linked host array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"

namespace korvel_bench {
namespace {

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t behaviour_table = 0x80164188;
constexpr uint32_t kind_enable = 0x800AA6B4;
constexpr uint32_t kind = 26;  // a kind without routines of its own
constexpr uint32_t update_routine = 0x806F0000;
constexpr uint32_t draw_routine = 0x806F0010;
constexpr uint32_t view = 0x80123450;
constexpr int object_count = 500;

uint32_t updates = 0;
uint32_t draws = 0;
void count_update(uint8_t*, recomp_context*) {
    ++updates;
}
void count_draw(uint8_t*, recomp_context*) {
    ++draws;
}

// Console memory with a pool whose every record is an active object of the counting kind.
struct FullPool {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};

    FullPool() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(0x807FFF00);
        recomp::overlays::function_map.insert(update_routine, count_update);
        recomp::overlays::function_map.insert(draw_routine, count_draw);
        recomp::store_u32(rdram, pool_word, pool);
        recomp::call_routine(rdram, &ctx, func_80047ABC);
        recomp::store_u32(rdram, behaviour_table + 12 * kind, update_routine);
        recomp::store_u32(rdram, behaviour_table + 12 * kind + 4, draw_routine);
        recomp::store_u8(rdram, kind_enable + kind, 1);
        for (int n = 0; n < object_count; ++n) {
            recomp::call_routine(rdram, &ctx, func_80046CF0, 1, kind);
        }
        recomp::call_routine(rdram, &ctx, func_80046E14);
    }
};

void BM_ObjectFrameWalks(benchmark::State& state) {
    FullPool scene;
    for (auto _ : state) {
        recomp::call_routine(scene.rdram, &scene.ctx, func_80046ED4, 0);
        recomp::call_routine(scene.rdram, &scene.ctx, func_800470B0, view);
    }
    benchmark::DoNotOptimize(updates + draws);
}

// The floor: host records linked by index, each with its two routines as host pointers.
struct HostObject {
    int16_t next;
    void (*update)(uint8_t*, recomp_context*);
    void (*draw)(uint8_t*, recomp_context*);
};

void BM_HostListWalks(benchmark::State& state) {
    std::vector<HostObject> objects(object_count);
    for (int n = 0; n < object_count; ++n) {
        objects[n] = {static_cast<int16_t>(n + 1 < object_count ? n + 1 : -1), count_update, count_draw};
    }
    recomp_context ctx{};
    for (auto _ : state) {
        for (int16_t n = 0; n != -1; n = objects[n].next) {
            objects[n].update(nullptr, &ctx);
        }
        for (int16_t n = 0; n != -1; n = objects[n].next) {
            objects[n].draw(nullptr, &ctx);
        }
    }
    benchmark::DoNotOptimize(updates + draws);
}

}  // namespace

BENCHMARK(BM_ObjectFrameWalks);
BENCHMARK(BM_HostListWalks);

}  // namespace korvel_bench
