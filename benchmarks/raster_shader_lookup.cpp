// Asking the raster shader cache for a draw's specialised shader, as the workload thread does for
// every draw call (the description's XXH3 digest, then the shader map under its mutex), beside a
// lookup of a precomputed digest in a plain hash map. The descriptions were never submitted, so
// no build runs: a lookup that finds a shader costs the same.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ulvo/raster_shader_cache.h"

namespace korvel_bench {
namespace {

constexpr uint32_t descriptionCount = 64;

Ulvo::ShaderDescription descriptionOf(uint32_t i) {
    return {0xFC121824 + i, 0xFF33FFFF, 0x00552078 + (i << 4), 0xEF082C00, 0x8};
}

void BM_RasterShaderLookup(benchmark::State& state) {
    Ulvo::RasterShaderCache cache(1, 1);
    std::vector<Ulvo::ShaderDescription> descriptions;
    for (uint32_t i = 0; i < descriptionCount; ++i) {
        descriptions.push_back(descriptionOf(i));
    }
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.getGPUShader(descriptions[i]));
        i = (i + 1) % descriptionCount;
    }
}

void BM_ShaderDigestMapLookup(benchmark::State& state) {
    std::unordered_map<uint64_t, uint32_t> map;
    std::vector<uint64_t> digests;
    for (uint32_t i = 0; i < descriptionCount; ++i) {
        digests.push_back(descriptionOf(i).hash());
        map.emplace(digests.back(), i);
    }
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(digests[i]));
        i = (i + 1) % descriptionCount;
    }
}

}  // namespace

BENCHMARK(BM_RasterShaderLookup);
BENCHMARK(BM_ShaderDigestMapLookup);

}  // namespace korvel_bench
