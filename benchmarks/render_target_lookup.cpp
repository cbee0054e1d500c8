// Finding the render target of a framebuffer, as the workload thread does for every framebuffer
// pair of every frame (a key hashed with XXH3, the override map, then the target map, under the
// manager's lock), beside a lookup of a precomputed digest in a plain hash map (the least a
// lookup by digest can cost).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ulvo/render_target_manager.h"

namespace korvel_bench {
namespace {

constexpr uint32_t targetCount = 64;

Ulvo::RenderTargetKey keyOf(uint32_t i) {
    return {0x100000 + i * 0x25800, 320, 2,
            i % 2 == 0 ? Ulvo::RenderTarget::usageColor : Ulvo::RenderTarget::usageDepth};
}

void BM_RenderTargetLookup(benchmark::State& state) {
    Ulvo::RenderTargetManager manager;
    std::vector<Ulvo::RenderTargetKey> keys;
    for (uint32_t i = 0; i < targetCount; ++i) {
        keys.push_back(keyOf(i));
        manager.get(keys.back(), false);
    }
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.get(keys[i], false));
        i = (i + 1) % targetCount;
    }
}

void BM_DigestMapLookup(benchmark::State& state) {
    std::unordered_map<uint64_t, uint32_t> map;
    std::vector<uint64_t> digests;
    for (uint32_t i = 0; i < targetCount; ++i) {
        digests.push_back(keyOf(i).hash());
        map.emplace(digests.back(), i);
    }
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(digests[i]));
        i = (i + 1) % targetCount;
    }
}

}  // namespace

BENCHMARK(BM_RenderTargetLookup);
BENCHMARK(BM_DigestMapLookup);

}  // namespace korvel_bench
