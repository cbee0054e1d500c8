// Printing a screen of menu text (20 lines of 32 characters with the text render state before
// each) through the game's print routine, beside the floor: the same glyph commands written by a
// plain host loop from words computed once per character. Each pass writes from the list's start.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace korvel_bench {
namespace {

constexpr uint32_t fonts = 0x80200000;
// The font starts 16 bytes into its file, and the constructor stores it there as that offset (font
// - fonts = 0x10), while the text state further on holds whole addresses.
constexpr uint32_t font = fonts + 0x10;
constexpr uint32_t texts = 0x80210000;
constexpr uint32_t pointer = 0x80220000;
constexpr uint32_t list = 0x80300000;
constexpr uint32_t line_count = 20;
// Each command is two 32-bit words, so one glyph takes 22 words or 88 bytes.
constexpr uint32_t glyph_commands = 11;
// 26 glyphs and 6 spaces; the floor advances 6 per glyph and 3 per space, so a line runs from x =
// 10 to 184.
const std::string line = "THE QUICK BROWN FOX JUMPS OVER 1";

// Console memory with a one-font file (every printable code a 6-texel glyph), the text state
// as the initialisation leaves it and the cartridge's factors.
struct TextScreen {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    // Borrowed from `memory`, which has to stay declared first because members are initialised in
    // declaration order.
    uint8_t* rdram = memory->base();
    recomp_context ctx{};

    TextScreen() {
        using recomp::store_f32;
        using recomp::store_f64;
        using recomp::store_u32;
        recomp::reset_context(&ctx);
        // r29 is the MIPS stack pointer; the called routines need a valid one before the first
        // call.
        ctx.r29 = recomp::sign_extend(0x807FFF00);
        store_u32(rdram, fonts, 1);
        store_u32(rdram, fonts + 4, font - fonts);
        store_u32(rdram, font + 0x04, 9);
        store_u32(rdram, font + 0x0C, 128);
        store_u32(rdram, font + 0x14, 0x300);
        for (uint32_t code = 0; code < 128; ++code) {
            // Codes 33 to 126 map to themselves; the space, the control codes and 127 get 255 in
            // place of a glyph number.
            bool drawn = code > 32 && code < 127;
            recomp::store_u8(rdram, font + 0x18 + code, drawn ? static_cast<uint8_t>(code) : 255);
            // Glyphs sit in a grid of 16 columns with cells 8 wide and 10 high: 'T' (84) lands at
            // s = 32, t = 50. The four-byte records begin right after the 128 code bytes and end
            // at 0x298, below the image at 0x300.
            recomp::store_u8(rdram, font + 0x98 + 4 * code, static_cast<uint8_t>(8 * (code % 16)));
            recomp::store_u8(rdram, font + 0x99 + 4 * code, static_cast<uint8_t>(10 * (code / 16)));
            recomp::store_u8(rdram, font + 0x9A + 4 * code, 6);
        }
        store_u32(rdram, 0x8016A0C0, 1);
        store_u32(rdram, 0x8016A0D8, font);
        store_u32(rdram, 0x8016A0DC, fonts);
        store_u32(rdram, 0x8016A0E0, fonts);
        store_f32(rdram, 0x8016A0D0, 1.0f);
        store_f32(rdram, 0x8016A0D4, 1.0f);
        store_u32(rdram, 0x8016A0E8, 1);
        store_u32(rdram, 0x8016A0EC, 0xFFFFFFFF);
        // The rows lie 0x30 bytes apart, exactly filled by four doubles and four floats.
        for (uint32_t row : {0x8009A448u, 0x8009A478u, 0x8009A4A8u}) {
            store_f64(rdram, row, 32.0);
            store_f64(rdram, row + 0x08, 2147483648.0);
            store_f64(rdram, row + 0x10, 32.0);
            store_f64(rdram, row + 0x18, 2147483648.0);
            store_f32(rdram, row + 0x20, 1024.0f);
            store_f32(rdram, row + 0x24, 2147483648.0f);
            store_f32(rdram, row + 0x28, 1024.0f);
            store_f32(rdram, row + 0x2C, 2147483648.0f);
        }
        // The extra byte copies the terminating zero, since the print call passes an address and
        // no length.
        recomp::copy_to_console(rdram, texts, line.c_str(), static_cast<uint32_t>(line.size() + 1));
    }
};

void BM_PrintTextScreen(benchmark::State& state) {
    TextScreen screen;
    for (auto _ : state) {
        // Rewinding the list word makes every pass overwrite the same commands; otherwise the list
        // would keep growing through console memory.
        recomp::store_u32(screen.rdram, pointer, list);
        for (uint32_t n = 0; n < line_count; ++n) {
            recomp::call_routine(screen.rdram, &screen.ctx, func_8005E2CC, 10, 10 * n);
            recomp::call_routine(screen.rdram, &screen.ctx, func_8005FAAC, pointer);
            recomp::call_routine(screen.rdram, &screen.ctx, func_8005E44C, pointer, texts);
        }
    }
    benchmark::DoNotOptimize(recomp::load_u32(screen.rdram, pointer));
}

void BM_WriteGlyphCommands(benchmark::State& state) {
    TextScreen screen;
    uint8_t* rdram = screen.rdram;
    for (auto _ : state) {
        uint32_t head = list;
        for (uint32_t n = 0; n < line_count; ++n) {
            // This room is skipped without being written, so the floor pays only for the glyph
            // commands.
            head += 8 * 11;  // the render state's commands
            uint32_t x = 10;
            for (char c : line) {
                if (c == ' ') {
                    x += 3;
                    continue;
                }
                // Repeats the constructor's grid, so a change of cell size has to be made in both
                // places.
                uint32_t s = 8 * (static_cast<uint32_t>(c) % 16);
                uint32_t t = 10 * (static_cast<uint32_t>(c) / 16);
                // Coordinates are in quarter texels, s from bit 12 and t in the low 12 bits;
                // shifting s by 14 includes the times four. For 'T', (38, 59) gives 0x980EC.
                uint32_t lower_right = (s + 6) << 14 | ((t + 9) * 4 & 0xFFF);
                const std::array<uint32_t, 2 * glyph_commands> words = {
                    0xFA000000,
                    0xFFFFFFFF,
                    0xFD68007F,
                    font + 0x300,
                    0xF5680200,
                    0x07080200,
                    0xE6000000,
                    0,
                    0xF4000000 | s << 14 | t << 2,
                    0x07000000 | lower_right,
                    0xE7000000,
                    0,
                    0xF5680200,
                    0x00080200,
                    0xF2000000 | s << 14 | t << 2,
                    lower_right,
                    0xE4000000 | ((x + 6) * 4 & 0xFFF) << 12 | ((10 * n + 9) * 4),
                    (x * 4 & 0xFFF) << 12 | (10 * n * 4),
                    0xE1000000,
                    s * 32 << 16 | t * 32,
                    0xF1000000,
                    0x04000400};
                for (uint32_t w = 0; w < words.size(); ++w) {
                    recomp::store_u32(rdram, head + 4 * w, words[w]);
                }
                head += 8 * glyph_commands;
                x += 6;
            }
        }
        // The head stays in a local until the pass ends, here at list + 20 * (88 + 26 * 88) =
        // 0x8030B9A0.
        recomp::store_u32(rdram, pointer, head);
    }
    benchmark::DoNotOptimize(recomp::load_u32(rdram, pointer));
}

}  // namespace

BENCHMARK(BM_PrintTextScreen);
BENCHMARK(BM_WriteGlyphCommands);

}  // namespace korvel_bench
