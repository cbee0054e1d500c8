// One frame of the single view's HUD (an aiming player: the crosshair, the health icon, bar and
// frame, the weapon icon) through the game's HUD builder, beside the floor: the same commands,
// read back once, stored by a plain host loop. Each pass writes from the list's start.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t head_word = 0x801013E8;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t fonts = 0x80200000;
constexpr uint32_t control = 0x80210000;
constexpr uint32_t unit = control + 0x200;
constexpr uint32_t camera = control + 0x400;
constexpr uint32_t weapon = control + 0x600;
constexpr uint32_t icons = 0x80220000;
constexpr uint32_t crosshair_texels = 0x80230000;

// Console memory with a player aiming an unscoped weapon at 60 of 100 hit points, the HUD's
// layout constants, icon file, colours and crosshair, and a one-font text state.
struct HudScene {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};

    HudScene() {
        using recomp::store_f32;
        using recomp::store_u16;
        using recomp::store_u32;
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(0x807FFF00);
        for (uint32_t constant = 0x80097F98; constant <= 0x80098068; constant += 4) {
            store_f32(rdram, constant, 32.0f);
        }
        recomp::store_f64(rdram, 0x80097FE0, 1.0);
        store_u32(rdram, fonts, 1);
        store_u32(rdram, 0x8016A0C0, 1);
        store_u32(rdram, 0x8016A0DC, fonts);
        store_u32(rdram, 0x8016A0E0, fonts);
        store_u32(rdram, 0x8015FBF8, 320);  // the screen
        store_u32(rdram, 0x8015FCCC, 240);
        store_f32(rdram, 0x80163DC4, 1.0f);  // the view's scale
        store_f32(rdram, 0x80163DC8, 1.0f);
        store_u32(rdram, 0x800AADAC, 1);
        store_u32(rdram, 0x80163DD0, icons);
        for (uint32_t entry = 0; entry < 32; ++entry) {
            store_u32(rdram, icons + 4 * entry, 0x100 + 0x40 * entry);
        }
        store_u32(rdram, 0x800A6118, crosshair_texels);
        store_u32(rdram, 0x800A611C, crosshair_texels + 0x200);
        store_u16(rdram, 0x800A6120, 16);
        store_u16(rdram, 0x800A6122, 16);
        store_u32(rdram, 0x801643D0, control);
        store_u32(rdram, control + 0x18, unit);
        store_u32(rdram, control + 0x20, camera);
        store_u16(rdram, control + 0x6C, 100);
        store_u32(rdram, camera + 0x64, 4);
        store_u16(rdram, unit + 0x8A, 60);
        store_u32(rdram, unit + 0x4C, 12);  // a weapon without a count
        store_u32(rdram, unit + 0x50, weapon);
        store_u32(rdram, weapon + 0x38, 5);
    }

    void draw() {
        recomp::store_u32(rdram, head_word, list);
        recomp::call_routine(rdram, &ctx, func_8002FFC4);
    }
};

void BM_HudFrame(benchmark::State& state) {
    HudScene scene;
    for (auto _ : state) {
        scene.draw();
    }
    benchmark::DoNotOptimize(recomp::load_u32(scene.rdram, head_word));
}

void BM_AppendHudCommands(benchmark::State& state) {
    HudScene scene;
    scene.draw();
    uint32_t end = recomp::load_u32(scene.rdram, head_word);
    std::vector<uint32_t> words;
    for (uint32_t address = list; address < end; address += 4) {
        words.push_back(recomp::load_u32(scene.rdram, address));
    }
    for (auto _ : state) {
        uint32_t head = list;
        for (size_t w = 0; w < words.size(); w += 2) {
            recomp::store_u32(scene.rdram, head, words[w]);
            recomp::store_u32(scene.rdram, head + 4, words[w + 1]);
            head += 8;
            recomp::store_u32(scene.rdram, head_word, head);
        }
    }
    benchmark::DoNotOptimize(recomp::load_u32(scene.rdram, head_word));
}

}  // namespace

BENCHMARK(BM_HudFrame);
BENCHMARK(BM_AppendHudCommands);

}  // namespace korvel_bench
