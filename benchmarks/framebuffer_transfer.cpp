// Storing a framebuffer read back from the GPU into console memory, each byte at its console
// address, beside two floors: a loop swapping each 32-bit word into host order (the least the
// store into console memory's byte order can cost) and a plain copy of the same bytes (what
// moving them costs at all): a 320 x 240 image of 16-bit pixels, as the renderer writes one
// back every frame when the game reads its framebuffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ulvo/rdram_window.h"

namespace korvel_bench {
namespace {

constexpr size_t imageBytes = 320 * 240 * 2;

struct TransferSetup {
    std::vector<uint32_t> memory = std::vector<uint32_t>(imageBytes / 4 + 1);
    std::vector<uint8_t> image = std::vector<uint8_t>(imageBytes);

    TransferSetup() {
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<uint8_t>(i * 13);
        }
    }
};

void BM_StoreConsoleBytes(benchmark::State& state) {
    TransferSetup s;
    const Ulvo::RDRAMWindow window(reinterpret_cast<uint8_t*>(s.memory.data()), s.memory.size() * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.storeConsoleBytes(0, s.image.data(), s.image.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
}

void BM_SwapImageWords(benchmark::State& state) {
    TransferSetup s;
    auto* target = reinterpret_cast<uint8_t*>(s.memory.data());
    for (auto _ : state) {
        for (size_t i = 0; i < imageBytes; i += 4) {
            uint32_t word;
            std::memcpy(&word, s.image.data() + i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(target + i, &word, 4);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
}

void BM_CopyImage(benchmark::State& state) {
    TransferSetup s;
    for (auto _ : state) {
        std::memcpy(s.memory.data(), s.image.data(), s.image.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
}

}  // namespace

BENCHMARK(BM_StoreConsoleBytes);
BENCHMARK(BM_SwapImageWords);
BENCHMARK(BM_CopyImage);

}  // namespace korvel_bench
