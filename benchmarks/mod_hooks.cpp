// A hook call with its callbacks, beside the floor: the same callbacks called directly, each
// followed by the one register-file copy that keeps the next callback's view unchanged.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "recomp/context.h"
#include "recomp/mods/mod_hooks.h"

namespace korvel_bench {
namespace {

void callback(uint8_t*, recomp_context* ctx) {
    ctx->r4 += 1;
    benchmark::DoNotOptimize(ctx->r4);
}

void BM_RunHook(benchmark::State& state) {
    const auto callbacks = static_cast<std::size_t>(state.range(0));
    recomp::mods::clear_hook_slots();
    recomp::mods::resize_hook_slots(1);
    for (std::size_t i = 0; i < callbacks; ++i) {
        recomp::mods::add_hook_callback(0, i, callback);
    }
    recomp_context ctx;
    recomp::reset_context(&ctx);
    for (auto _ : state) {
        recomp::mods::run_hook(nullptr, &ctx, 0);
        benchmark::ClobberMemory();
    }
    recomp::mods::clear_hook_slots();
}

void BM_DirectCallbacksWithRestore(benchmark::State& state) {
    const auto callbacks = static_cast<std::size_t>(state.range(0));
    recomp_func_t* volatile function = callback;
    recomp_context ctx;
    recomp::reset_context(&ctx);
    for (auto _ : state) {
        const recomp_context saved = ctx;
        for (std::size_t i = 0; i < callbacks; ++i) {
            function(nullptr, &ctx);
            ctx = saved;
        }
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_RunHook)->Arg(1)->Arg(3);
BENCHMARK(BM_DirectCallbacksWithRestore)->Arg(1)->Arg(3);

}  // namespace korvel_bench
