// The indirect-call lookup over the game's routines, beside a direct array indexed by the
// address's word (the least a lookup can cost), in random order and with each lookup's result
// choosing the next address.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "generated/routines.h"
#include "recomp/function_map.h"

namespace korvel_bench {
namespace {

struct LookupSetup {
    recomp::overlays::FunctionMap map;
    std::vector<recomp_func_t*> direct;  // index: (address - base) / 4
    std::vector<uint32_t> addresses;     // the routines' addresses in a random order
    uint32_t base = 0;

    LookupSetup() {
        auto routines = generated::game_routines();
        base = routines.front().address;
        uint32_t top = base;
        for (const recomp::RoutineInfo& routine : routines) {
            map.insert(routine.address, routine.function);
            addresses.push_back(routine.address);
            top = std::max(top, routine.address);
        }
        direct.assign((top - base) / 4 + 1, nullptr);
        for (const recomp::RoutineInfo& routine : routines) {
            direct[(routine.address - base) / 4] = routine.function;
        }
        std::shuffle(addresses.begin(), addresses.end(), std::mt19937(5));
    }
};

const LookupSetup& setup() {
    static const LookupSetup instance;
    return instance;
}

// The next position of a chained walk: derived from the function found, so each lookup waits
// for the one before.
std::size_t next_position(recomp_func_t* function, std::size_t position, std::size_t count) {
    return (position + (reinterpret_cast<uintptr_t>(function) >> 4) + 1) % count;
}

void BM_LookupRandom(benchmark::State& state) {
    const LookupSetup& s = setup();
    std::size_t i = 0;
    uintptr_t found = 0;
    for (auto _ : state) {
        found += reinterpret_cast<uintptr_t>(s.map.find(s.addresses[i]));
        i = i + 1 == s.addresses.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(found);
}

void BM_DirectArrayRandom(benchmark::State& state) {
    const LookupSetup& s = setup();
    std::size_t i = 0;
    uintptr_t found = 0;
    for (auto _ : state) {
        found += reinterpret_cast<uintptr_t>(s.direct[(s.addresses[i] - s.base) / 4]);
        i = i + 1 == s.addresses.size() ? 0 : i + 1;
    }
    benchmark::DoNotOptimize(found);
}

void BM_LookupChained(benchmark::State& state) {
    const LookupSetup& s = setup();
    std::size_t i = 0;
    for (auto _ : state) {
        recomp_func_t* function = s.map.find(s.addresses[i]);
        i = next_position(function, i, s.addresses.size());
    }
    benchmark::DoNotOptimize(i);
}

void BM_DirectArrayChained(benchmark::State& state) {
    const LookupSetup& s = setup();
    std::size_t i = 0;
    for (auto _ : state) {
        recomp_func_t* function = s.direct[(s.addresses[i] - s.base) / 4];
        i = next_position(function, i, s.addresses.size());
    }
    benchmark::DoNotOptimize(i);
}

}  // namespace

BENCHMARK(BM_LookupRandom);
BENCHMARK(BM_DirectArrayRandom);
BENCHMARK(BM_LookupChained);
BENCHMARK(BM_DirectArrayChained);

}  // namespace korvel_bench
