// Texture hashing, done for every texture tile of every draw call: a 32 x 32 RGBA16 tile whose
// rows are fed one by one (its stride is wider than its rows), and a 32 x 32 CI8 tile whose
// texels mark the palette entries they use, each beside XXH3 of as many bytes in one piece, and
// beside the least the same work can cost: the rows, which lie apart in TMEM, gathered into one
// piece first; every texel marking its palette entry with a flag before the bytes are hashed.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "ulvo/tmem_hash.h"

namespace korvel_bench {
namespace {

std::array<uint8_t, Ulvo::tmemBytes> filledTMEM() {
    std::array<uint8_t, Ulvo::tmemBytes> tmem;
    for (uint32_t i = 0; i < tmem.size(); i++) {
        tmem[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    return tmem;
}

Ulvo::LoadTile loadTile(uint8_t fmt, uint8_t siz, uint16_t line) {
    Ulvo::LoadTile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = 0;
    return tile;
}

constexpr uint32_t rowBytes = 32 * 2;
constexpr uint32_t texelBytes = 32 * rowBytes;
constexpr uint32_t paletteTexelBytes = 32 * 32;
constexpr uint32_t paletteBytes = 2048;

void BM_HashTMEMRows(benchmark::State& state) {
    const auto tmem = filledTMEM();
    const Ulvo::LoadTile tile = loadTile(0, 2, 9);  // stride 72 bytes, rows of 64
    for (auto _ : state) {
        benchmark::DoNotOptimize(Ulvo::hashTMEM(tmem, tile, 32, 32, 0, Ulvo::currentTextureHashVersion));
    }
}

void BM_HashRowBytes(benchmark::State& state) {
    const auto tmem = filledTMEM();
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), texelBytes));
    }
}

void BM_HashGatheredRowBytes(benchmark::State& state) {
    const auto tmem = filledTMEM();
    constexpr uint32_t stride = 72;
    std::array<uint8_t, texelBytes> gathered;
    for (auto _ : state) {
        for (uint32_t row = 0; row < 32; row++) {
            std::memcpy(gathered.data() + row * rowBytes, tmem.data() + row * stride, rowBytes);
        }
        benchmark::DoNotOptimize(XXH3_64bits(gathered.data(), gathered.size()));
    }
}

void BM_HashTMEMPalette(benchmark::State& state) {
    const auto tmem = filledTMEM();
    const Ulvo::LoadTile tile = loadTile(2, 1, 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Ulvo::hashTMEM(tmem, tile, 32, 32, 0x8000, Ulvo::currentTextureHashVersion));
    }
}

void BM_HashPaletteBytes(benchmark::State& state) {
    const auto tmem = filledTMEM();
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), paletteTexelBytes + paletteBytes));
    }
}

void BM_HashMarkedPaletteBytes(benchmark::State& state) {
    const auto tmem = filledTMEM();
    for (auto _ : state) {
        std::array<uint8_t, 256> used{};
        for (uint32_t i = 0; i < paletteTexelBytes; i++) {
            used[tmem[i]] = 1;
        }
        benchmark::DoNotOptimize(used.data());
        benchmark::DoNotOptimize(XXH3_64bits(tmem.data(), paletteTexelBytes + paletteBytes));
    }
}

}  // namespace

BENCHMARK(BM_HashTMEMRows);
BENCHMARK(BM_HashRowBytes);
BENCHMARK(BM_HashGatheredRowBytes);
BENCHMARK(BM_HashTMEMPalette);
BENCHMARK(BM_HashPaletteBytes);
BENCHMARK(BM_HashMarkedPaletteBytes);

}  // namespace korvel_bench
