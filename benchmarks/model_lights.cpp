// The lights of one lit model: the light writer (three scene lights, the sixteen dynamic lights
// searched newest first, four of them in reach) and the colour writer, as the model drawer runs
// them for every lit model of a frame; beside the floor: the same distance tests, intensities
// and command words computed on host floats into a host array.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t list_start = 0x80300000;
constexpr uint32_t display_list_head = 0x801013E8;
constexpr uint32_t pool = 0x80200000;
constexpr uint32_t lights = 0x80210000;
constexpr uint32_t position = 0x80220000;
constexpr int light_count = 16;
constexpr int scene_lights = 3;

// The model at the origin; light i at x = 2 i with a reach of 7: lights 0..3 are in reach.
float light_x(int i) {
    return 2.0f * static_cast<float>(i);
}
constexpr float squared_reach = 49.0f;

struct LitScene {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};

    LitScene() {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(0x807FFF00);
        recomp::store_f32(rdram, 0x80098EE0, 120.0f);  // direction scale
        for (uint32_t bound : {0x80098EE4u, 0x80098EE8u, 0x80098EECu, 0x80098EF0u}) {
            recomp::store_f32(rdram, bound, 2147483648.0f);
        }
        recomp::store_f32(rdram, 0x80098EF4, 255.0f);  // intensity factor
        recomp::store_f32(rdram, 0x80099078, 1.0f);    // the normalisation's length
        recomp::store_u16(rdram, 0x80164164, scene_lights);
        recomp::store_u32(rdram, 0x80164160, pool);
        recomp::store_u32(rdram, 0x801640B0, lights);
        recomp::store_u16(rdram, 0x801640B8, light_count);
        for (int i = 0; i < light_count; ++i) {
            uint32_t light = lights + 24 * static_cast<uint32_t>(i);
            recomp::store_f32(rdram, light, light_x(i));
            recomp::store_f32(rdram, light + 0x0C, squared_reach);
            recomp::store_u16(rdram, light + 0x10, 1);
            recomp::store_u8(rdram, light + 0x12, 0xFF);
        }
        recomp::store_u32(rdram, 0x80164140, 0xB4B4B4FF);
    }
};

void BM_ModelLights(benchmark::State& state) {
    LitScene scene;
    for (auto _ : state) {
        recomp::store_u32(scene.rdram, display_list_head, list_start);
        recomp::call_routine(scene.rdram, &scene.ctx, func_8003EEF4, 0u, position);
        recomp::call_routine(scene.rdram, &scene.ctx, func_8003F824, 0xFFFFFF00u, 0xFFFFFF00u);
    }
    benchmark::DoNotOptimize(recomp::load_u32(scene.rdram, list_start + 4));
}

void BM_ModelLightsFloor(benchmark::State& state) {
    std::array<float, light_count> xs{};
    for (int i = 0; i < light_count; ++i) {
        xs[i] = light_x(i);
    }
    std::array<uint32_t, 64> words{};
    for (auto _ : state) {
        uint32_t n = 0;
        uint32_t added = 0;
        for (int i = light_count - 1; i >= 0 && added < 7 - scene_lights; --i) {
            float d = -xs[i];
            float distance_squared = d * d;
            if (squared_reach > distance_squared) {
                words[n++] = static_cast<uint32_t>((squared_reach - distance_squared) * 255.0f / squared_reach);
                words[n++] = static_cast<uint32_t>(static_cast<int32_t>(d < 0 ? 120.0f : -120.0f)) << 24;
                ++added;
            }
        }
        uint32_t lights_loaded = scene_lights + added;
        words[n++] = 0xDB020000;
        words[n++] = 24 * lights_loaded;
        for (uint32_t slot = 1; slot <= lights_loaded + 1; ++slot) {
            words[n++] = 0xDC08000A | (3 * slot + 3) << 8;
            words[n++] = pool + 16 * slot;
            words[n++] = 0xDB0A0000 | 24 * (slot - 1);
            words[n++] = (0xFF * 0xB4 >> 8) * 0x01010100u;
        }
        benchmark::DoNotOptimize(words.data());
    }
}

}  // namespace

BENCHMARK(BM_ModelLights);
BENCHMARK(BM_ModelLightsFloor);

}  // namespace korvel_bench
