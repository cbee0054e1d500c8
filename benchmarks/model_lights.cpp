// The lights of one lit model: the light writer (three scene lights, the sixteen dynamic lights
// searched newest first, four of them in reach) and the colour writer, as the model drawer runs
// them for every lit model of a frame; beside the floor: the same work on host floats and host
// arrays (the scene directions copied, each light's distance test and intensity, its direction
// normalised, scaled and stored as bytes, its colour entry, the load commands, and both colour
// commands of every slot from the colour entries and tints). The writers stay several times
// the floor because they are the game's routines: every field is read from console memory in
// its byte order, each light in reach costs four routine calls (its direction, the
// normalisation, the square root, its colour) with their arguments passed through the context,
// and each float becomes a byte by the processor's checked conversion.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The floor's host copies of the scene's tables.
struct HostLight {
    float x, y, z, squared_reach;
    uint16_t generation;
    uint8_t r, g, b, kind;
};
using Rgba = std::array<uint8_t, 4>;

uint8_t low_byte(float value) {
    return static_cast<uint8_t>(static_cast<int32_t>(value));
}

uint32_t colour_command(uint32_t slot) {
    return 0xDB0A0000 | 24 * (slot - 1);
}

void BM_ModelLightsFloor(benchmark::State& state) {
    std::array<HostLight, light_count> lights{};
    for (int i = 0; i < light_count; ++i) {
        lights[i] = {light_x(i), 0.0f, 0.0f, squared_reach, 1, 0xFF, 0, 0, 0};
    }
    const std::array<uint8_t, 128> scene_directions{};
    std::array<uint8_t, 128> block{};
    std::array<Rgba, 9> colours{};
    colours[0] = {0xB4, 0xB4, 0xB4, 0xFF};
    const Rgba tints = {0xFF, 0xFF, 0xFF, 0};  // both tint words: 0xFFFFFF00
    std::array<uint32_t, 64> words{};
    for (auto _ : state) {
        for (uint32_t light = 1; light <= scene_lights; ++light) {
            for (uint32_t i = 0; i < 3; ++i) {
                block[16 * light + i] = scene_directions[16 * light + i];
            }
        }
        uint32_t slot = scene_lights + 1;
        for (int i = light_count - 1; i >= 0 && slot <= 7; --i) {
            const HostLight& light = lights[i];
            if (light.generation == 0 || light.kind != 0) {
                continue;
            }
            float d[3] = {-light.x, -light.y, -light.z};
            float distance_squared = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
            if (!(light.squared_reach > distance_squared)) {
                continue;
            }
            uint8_t intensity = low_byte((light.squared_reach - distance_squared) * 255.0f / light.squared_reach);
            float length = std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]);
            float factor = length != 0.0f ? 1.0f / length : 0.0f;
            uint32_t direction = 0;
            for (float component : d) {
                direction = (direction | low_byte(-(component * factor * 120.0f))) << 8;
            }
            std::memcpy(&block[16 * slot], &direction, 4);
            colours[slot] = {light.r, light.g, light.b, intensity};
            ++slot;
        }
        const uint32_t lights_loaded = slot - 1;
        uint32_t n = 0;
        words[n++] = 0xDB020000;
        words[n++] = 24 * lights_loaded;
        for (uint32_t i = 1; i <= lights_loaded + 1; ++i) {
            words[n++] = 0xDC08000A | (3 * i + 3) << 8;
            words[n++] = i <= lights_loaded ? pool + 8 + 16 * (i - 1) : pool;
        }
        for (uint32_t i = 0; i <= lights_loaded; ++i) {
            // Scene lights and the ambient light are tinted channel by channel, dynamic lights
            // scaled by their intensity.
            const Rgba& c = colours[i];
            const Rgba scales = i <= scene_lights ? tints : Rgba{c[3], c[3], c[3], 0};
            uint32_t colour = 0;
            for (uint32_t channel = 0; channel < 3; ++channel) {
                colour = (colour | (c[channel] * scales[channel] >> 8)) << 8;
            }
            const uint32_t colour_slot = i == 0 ? lights_loaded + 1 : i;
            words[n++] = colour_command(colour_slot);
            words[n++] = colour;
            words[n++] = colour_command(colour_slot) + 4;
            words[n++] = colour;
        }
        benchmark::DoNotOptimize(words.data());
        benchmark::DoNotOptimize(block.data());
    }
}

}  // namespace

BENCHMARK(BM_ModelLights);
BENCHMARK(BM_ModelLightsFloor);

}  // namespace korvel_bench
