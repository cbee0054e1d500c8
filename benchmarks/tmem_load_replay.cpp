// TMEM load replay, run for every load of a frame at full sync: a 32 x 32 RGBA16 tile load
// copied into TMEM through the wrapped, swapped addresses, beside three floors of the same bytes
// copied row by row: each 32-bit word byte-swapped into place with the odd rows' halves
// exchanged, one word at a time and by byte shuffles of 32 bytes (the least the copy into TMEM's
// byte order can cost), and a plain copy of each row (what moving the bytes costs at all).
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ulvo/state.h"

namespace korvel_bench {
namespace {

constexpr uint32_t imageAddress = 0x10000;
constexpr uint32_t imageWidth = 64;  // texels; rows of 128 bytes
constexpr uint32_t tileRows = 32;
constexpr uint32_t tileRowBytes = 64;

struct LoadSetup {
    std::vector<uint32_t> memory = std::vector<uint32_t>(0x100000 / 4);
    uint32_t miIntr = 0;
    Ulvo::State state{Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory.data()), memory.size() * 4), &miIntr, [] {}};
    Ulvo::RDP::TextureImage image{imageAddress, 0, 2, imageWidth};

    LoadSetup() {
        for (uint32_t i = 0; i < memory.size(); ++i) {
            memory[i] = i * 2654435761u;
        }
    }
};

Ulvo::RDP::TileDescriptor rgba16Tile() {
    Ulvo::RDP::TileDescriptor tile;
    tile.siz = 2;
    tile.line = 8;
    tile.lrs = 31 << 2;
    tile.lrt = (tileRows - 1) << 2;
    return tile;
}

void BM_ReplayTileLoad(benchmark::State& state) {
    auto setup = std::make_unique<LoadSetup>();
    const Ulvo::RDP::TileDescriptor tile = rgba16Tile();
    for (auto _ : state) {
        setup->state.rdp->executeLoadTile(tile, setup->image, false);
        benchmark::DoNotOptimize(setup->state.rdp->tmem.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * tileRows * tileRowBytes);
}

void BM_SwapTileRowWords(benchmark::State& state) {
    auto setup = std::make_unique<LoadSetup>();
    const auto* rdram = reinterpret_cast<const uint8_t*>(setup->memory.data());
    std::array<uint8_t, 4096> tmem{};
    for (auto _ : state) {
        for (uint32_t row = 0; row < tileRows; ++row) {
            const uint8_t* source = rdram + imageAddress + row * imageWidth * 2;
            uint8_t* target = tmem.data() + row * tileRowBytes;
            const uint32_t swap = (row & 1) * 4;
            for (uint32_t k = 0; k < tileRowBytes; k += 4) {
                uint32_t word;
                std::memcpy(&word, source + k, 4);
                word = __builtin_bswap32(word);
                std::memcpy(target + (k ^ swap), &word, 4);
            }
        }
        benchmark::DoNotOptimize(tmem.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * tileRows * tileRowBytes);
}

// Each row's 64 bytes through two byte shuffles of 32, the row size and both shuffles fixed.
__attribute__((target("avx2"))) void shuffleTileRows(uint8_t* tmem, const uint8_t* rdram) {
    const __m256i orders[2] = {_mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6,
                                                5, 4, 11, 10, 9, 8, 15, 14, 13, 12),
                               _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                                1, 0, 15, 14, 13, 12, 11, 10, 9, 8)};
    for (uint32_t row = 0; row < tileRows; ++row) {
        const uint8_t* source = rdram + imageAddress + row * imageWidth * 2;
        uint8_t* target = tmem + row * tileRowBytes;
        for (uint32_t k = 0; k < tileRowBytes; k += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + k), _mm256_shuffle_epi8(v, orders[row & 1]));
        }
    }
}

void BM_ShuffleTileRows(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("the processor lacks AVX2");
        return;
    }
    auto setup = std::make_unique<LoadSetup>();
    const auto* rdram = reinterpret_cast<const uint8_t*>(setup->memory.data());
    std::array<uint8_t, 4096> tmem{};
    for (auto _ : state) {
        shuffleTileRows(tmem.data(), rdram);
        benchmark::DoNotOptimize(tmem.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * tileRows * tileRowBytes);
}

void BM_CopyTileRowsMemcpy(benchmark::State& state) {
    auto setup = std::make_unique<LoadSetup>();
    const auto* rdram = reinterpret_cast<const uint8_t*>(setup->memory.data());
    std::array<uint8_t, 4096> tmem{};
    for (auto _ : state) {
        for (uint32_t row = 0; row < tileRows; ++row) {
            std::memcpy(tmem.data() + row * tileRowBytes, rdram + imageAddress + row * imageWidth * 2, tileRowBytes);
        }
        benchmark::DoNotOptimize(tmem.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * tileRows * tileRowBytes);
}

}  // namespace

BENCHMARK(BM_ReplayTileLoad);
BENCHMARK(BM_SwapTileRowWords);
BENCHMARK(BM_ShuffleTileRows);
BENCHMARK(BM_CopyTileRowsMemcpy);

}  // namespace korvel_bench
