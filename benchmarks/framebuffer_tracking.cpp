// The framebuffer manager's hot paths. Hashing the tracked framebuffers' console memory, as the
// renderer does at the end of every frame drawn into console memory (and for the displayed
// framebuffer on every screen update), beside XXH3 of the same bytes (the least it can cost). And
// the TMEM-region lookup made for every tile of every draw call, beside a plain scan of the same
// ranges for one that holds the tile's words.
#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <cstdint>
#include <vector>

#include "ulvo/framebuffer_manager.h"

namespace korvel_bench {
namespace {

constexpr uint32_t framebufferAddress = 0x100000;
constexpr uint32_t imageBytes = 320 * 240 * 2;

struct HashSetup {
    std::vector<uint32_t> memory = std::vector<uint32_t>(0x200000 / 4);
    Ulvo::RDRAMWindow window{reinterpret_cast<uint8_t*>(memory.data()), memory.size() * 4};

    HashSetup() {
        for (size_t i = 0; i < memory.size(); ++i) {
            memory[i] = static_cast<uint32_t>(i * 2654435761u);
        }
    }
};

void BM_HashTrackedRam(benchmark::State& state) {
    HashSetup s;
    Ulvo::FramebufferManager manager;
    manager.get(framebufferAddress, 2, 320, 240).ramSize = imageBytes;
    for (auto _ : state) {
        manager.hashTrackedRam(s.window);
        benchmark::DoNotOptimize(manager.find(framebufferAddress)->ramHash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
}

void BM_HashImage(benchmark::State& state) {
    HashSetup s;
    const uint8_t* image = reinterpret_cast<const uint8_t*>(s.memory.data()) + framebufferAddress;
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_64bits(image, imageBytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
}

// Eight loads of 32 words each from a 16-bit framebuffer, as a frame that samples its own
// framebuffer in tiles leaves TMEM; the lookups ask for each tile's words in turn.
constexpr uint32_t regionCount = 8;
constexpr uint32_t regionWords = 32;

void BM_FindTmemRegion(benchmark::State& state) {
    Ulvo::FramebufferManager manager;
    for (uint32_t i = 0; i < regionCount; ++i) {
        std::vector<Ulvo::TmemRegion*> recorded;
        manager.recordTmemLoad(framebufferAddress, i * regionWords, regionWords, 511, false, true, &recorded);
        recorded[0]->loadRegion.address = framebufferAddress;
        recorded[0]->loadRegion.siz = 2;
        recorded[0]->loadRegion.left = i * 16;
        recorded[0]->loadRegion.right = i * 16 + 16;
        recorded[0]->loadRegion.bottom = 8;
        recorded[0]->loadRegion.line = 16;
        recorded[0]->tileId = i + 1;
    }
    uint32_t i = 0;
    Ulvo::TmemRegionMatch match;
    for (auto _ : state) {
        manager.findTmemRegion(match, i * regionWords, i * regionWords + regionWords, 16, 2, 0, false, 0);
        benchmark::DoNotOptimize(match);
        i = (i + 1) % regionCount;
    }
}

struct PlainRange {
    uint32_t start;
    uint32_t end;
    uint64_t tileId;
};

void BM_ScanRanges(benchmark::State& state) {
    std::vector<PlainRange> ranges;
    for (uint32_t i = regionCount; i-- > 0;) {  // newest first, as the manager keeps them
        ranges.push_back({i * regionWords, i * regionWords + regionWords, i + 1});
    }
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t start = i * regionWords;
        const uint32_t end = start + regionWords;
        uint64_t found = 0;
        for (const PlainRange& range : ranges) {
            if (range.start <= start && end <= range.end) {
                found = range.tileId;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        i = (i + 1) % regionCount;
    }
}

}  // namespace

BENCHMARK(BM_HashTrackedRam);
BENCHMARK(BM_HashImage);
BENCHMARK(BM_FindTmemRegion);
BENCHMARK(BM_ScanRanges);

}  // namespace korvel_bench
