// The recompiler's call-target lookup, which function translation runs for every jal of every
// function it translates (the functions listed at the target's address, the calling section's
// own first, then the candidates of sections at fixed addresses), beside a plain hash-map find
// of the same addresses (the least a lookup by address can cost). A mod of 4 sections of 512
// functions; calls go to random functions, a quarter of them in the calling section.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "zentrock/context.h"

namespace korvel_bench {
namespace {

constexpr uint16_t section_count = 4;
constexpr uint32_t functions_per_section = 512;
constexpr uint32_t function_bytes = 0x40;

struct Call {
    uint16_t section;
    uint32_t target;
};

struct JalSetup {
    Zentrock::Context context;
    std::unordered_map<uint32_t, std::vector<uint64_t>> plain_map;
    std::vector<Call> calls;

    JalSetup() {
        for (uint16_t section_index = 0; section_index < section_count; ++section_index) {
            Zentrock::Section& section = context.sections.emplace_back();
            section.vram = 0x80000000 + section_index * 0x100000;
            section.size = functions_per_section * function_bytes;
            section.relocatable = section_index % 2 == 0;
            for (uint32_t n = 0; n < functions_per_section; ++n) {
                uint64_t index = context.functions.size();
                Zentrock::Function& function = context.functions.emplace_back();
                function.vram = section.vram + n * function_bytes;
                function.section_index = section_index;
                function.words.assign(function_bytes / 4, 0);
                context.function_indices_by_vram[function.vram].push_back(index);
                plain_map[function.vram].push_back(index);
            }
        }
        std::mt19937 random(11);
        for (int i = 0; i < 4096; ++i) {
            const Zentrock::Function& callee = context.functions[random() % context.functions.size()];
            uint16_t caller = i % 4 == 0 ? callee.section_index : static_cast<uint16_t>(random() % section_count);
            calls.push_back({caller, callee.vram});
        }
    }
};

const JalSetup& setup() {
    static const JalSetup instance;
    return instance;
}

void BM_JalTargetLookup(benchmark::State& state) {
    const JalSetup& s = setup();
    std::size_t i = 0;
    for (auto _ : state) {
        const Call& call = s.calls[i];
        benchmark::DoNotOptimize(s.context.find_jal_target(call.section, call.target));
        i = i + 1 == s.calls.size() ? 0 : i + 1;
    }
}

void BM_JalTargetPlainMapFind(benchmark::State& state) {
    const JalSetup& s = setup();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.plain_map.find(s.calls[i].target));
        i = i + 1 == s.calls.size() ? 0 : i + 1;
    }
}

}  // namespace

BENCHMARK(BM_JalTargetLookup);
BENCHMARK(BM_JalTargetPlainMapFind);

}  // namespace korvel_bench
