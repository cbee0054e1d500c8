// TMEM load replay, run for every load of a frame at full sync: a 32 x 32 RGBA16 tile load
// copied into TMEM through the wrapped, swapped addresses, beside two floors of the same bytes
// copied row by row: each 32-bit word byte-swapped into place with the odd rows' halves
// exchanged (the least the copy into TMEM's byte order can cost) and a plain copy of each row
// (what moving the bytes costs at all).
#include <benchmark/benchmark.h>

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
    Ulvo::State state{Ulvo::RDRAMWindow(reinterpret_cast<uint8_t*>(memory.data()), memory.size() * 4), &miIntr,
                      [] {}};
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
BENCHMARK(BM_CopyTileRowsMemcpy);

}  // namespace korvel_bench
