// One frame of 100 effect objects through the update walker and the kind-5 update: each
// object moves and runs four steps of its script (two tally steps, the parameter setter and the
// loop that sends it back to the first for ever), all reached through the function lookup.
// Beside it, the floor: the same walk over the same scripts whose four steps are host routines
// that do nothing but answer (and move the index back for the last).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "generated/routines.h"
#include "recomp/calls.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"

namespace korvel_bench {
namespace {

constexpr uint32_t pool = 0x80200000;
constexpr uint32_t pool_word = 0x801642F8;
constexpr uint32_t kind_enable = 0x800AA6B4;
constexpr uint32_t effect_kind = 5;
constexpr uint32_t level_clock = 0x80141CAC;
constexpr uint32_t script_table = 0x800A3198;
constexpr uint32_t variant = 7;
constexpr uint32_t script = 0x80300000;
constexpr uint32_t position = 0x80310000;
constexpr uint32_t angle_pair = 0x80310010;
constexpr uint32_t step_field = 0x64;
constexpr uint32_t speed_field = 0x58;
constexpr int effect_count = 100;

// The game's steps of the script.
constexpr uint32_t tally_a_step = 0x80021998;
constexpr uint32_t set_param_b_step = 0x80021718;
constexpr uint32_t random_loop_step = 0x80021684;

// The steps that do nothing.
constexpr uint32_t empty_advance = 0x806F1000;
constexpr uint32_t empty_loop_back = 0x806F1010;
void advance_only(uint8_t*, recomp_context* ctx) {
    recomp::set_result(ctx, 1);
}
void loop_back_only(uint8_t* rdram, recomp_context* ctx) {
    uint32_t step = static_cast<uint32_t>(ctx->r4) + step_field;
    recomp::store_u8(rdram, step, static_cast<uint8_t>(recomp::load_u8(rdram, step) - 3));
    recomp::set_result(ctx, 0);
}

struct Step {
    uint32_t routine, word1, word2;
};

// Console memory with 100 live effect objects of one variant whose script is `steps`.
struct EffectFrame {
    std::unique_ptr<recomp::ConsoleMemory> memory = recomp::ConsoleMemory::reserve();
    uint8_t* rdram = memory->base();
    recomp_context ctx{};
    uint32_t clock = 1000;

    explicit EffectFrame(const Step (&steps)[4]) {
        recomp::reset_context(&ctx);
        ctx.r29 = recomp::sign_extend(0x807FFF00);
        recomp::overlays::function_map.insert(empty_advance, advance_only);
        recomp::overlays::function_map.insert(empty_loop_back, loop_back_only);
        // The game's routines the walk reaches through the behaviour table and the scripts.
        recomp::overlays::function_map.insert(0x800213B8, func_800213B8);
        recomp::overlays::function_map.insert(tally_a_step, func_80021998);
        recomp::overlays::function_map.insert(set_param_b_step, func_80021718);
        recomp::overlays::function_map.insert(random_loop_step, func_80021684);
        recomp::store_u32(rdram, pool_word, pool);
        recomp::call_routine(rdram, &ctx, func_80047ABC);
        recomp::call_routine(rdram, &ctx, func_80047804);
        recomp::store_u8(rdram, kind_enable + effect_kind, 1);
        recomp::store_u32(rdram, script_table + 4 * variant, script);
        for (uint32_t n = 0; n < 4; ++n) {
            recomp::store_u32(rdram, script + 16 * n, steps[n].routine);
            recomp::store_u32(rdram, script + 16 * n + 4, steps[n].word1);
            recomp::store_u32(rdram, script + 16 * n + 8, steps[n].word2);
        }
        recomp::store_u16(rdram, angle_pair, 0x2000);
        recomp::store_u32(rdram, level_clock, clock);
        for (int n = 0; n < effect_count; ++n) {
            recomp::StackFrame frame(rdram, &ctx, recomp::call_frame_size(2));
            uint32_t object = frame.call(func_80020D70, position, angle_pair, 0.5f, 0.0f, 0.0f, variant);
            recomp::store_f32(rdram, object + speed_field, 0.25f);
        }
        recomp::call_routine(rdram, &ctx, func_80046E14);
    }
    void run_frame() {
        clock += 33;
        recomp::store_u32(rdram, level_clock, clock);
        recomp::call_routine(rdram, &ctx, func_80046ED4, 0);
    }
};

void BM_EffectObjectsFrame(benchmark::State& state) {
    // Tally A +1, tally A −1, param_b = 5, back to the first step for ever.
    const Step steps[4] = {
        {tally_a_step, 1, 0}, {tally_a_step, 0xFFFF, 0}, {set_param_b_step, 5, 0}, {random_loop_step, 0xFFFF0000, 3}};
    EffectFrame frame(steps);
    for (auto _ : state) {
        frame.run_frame();
    }
    benchmark::DoNotOptimize(recomp::load_u32(frame.rdram, pool));
}

void BM_EffectObjectsFrameWithEmptySteps(benchmark::State& state) {
    const Step steps[4] = {
        {empty_advance, 0, 0}, {empty_advance, 0, 0}, {empty_advance, 0, 0}, {empty_loop_back, 0, 0}};
    EffectFrame frame(steps);
    for (auto _ : state) {
        frame.run_frame();
    }
    benchmark::DoNotOptimize(recomp::load_u32(frame.rdram, pool));
}

}  // namespace

BENCHMARK(BM_EffectObjectsFrame);
BENCHMARK(BM_EffectObjectsFrameWithEmptySteps);

}  // namespace korvel_bench
