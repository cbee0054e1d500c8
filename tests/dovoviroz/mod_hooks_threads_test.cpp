#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include "recomp/context.h"
#include "recomp/mods/mod_hooks.h"

namespace mod_hooks_threads_test {

namespace {

using namespace recomp::mods;

// Hooks running at once on several threads, each nesting a second hook inside the first:
// every accessor call reads its own thread's innermost hook. The threads meet inside each
// hook, so all of them have a hook running whenever one reads.
constexpr int thread_count = 4;
constexpr int rounds = 200;

std::barrier<>* meeting = nullptr;
std::atomic<int> wrong_reads{0};

// v0 at a hook point: the thread in the high byte, the round below it, the depth in bit 0.
uint64_t hook_result(uint64_t thread, uint64_t round, uint64_t depth) {
    return (thread << 24) | (round << 4) | depth;
}

void expect_result(uint8_t* rdram, recomp_context* ctx, uint64_t expected) {
    ctx->r2 = 0xDEAD;  // what the callback's own calls left
    recomphook_get_return_u32(rdram, ctx);
    if (ctx->r2 != expected) {
        wrong_reads.fetch_add(1);
    }
}

// a0 holds the outer hook's v0 throughout (callbacks start from the hook point's registers).
void inner_callback(uint8_t* rdram, recomp_context* ctx) {
    meeting->arrive_and_wait();
    expect_result(rdram, ctx, ctx->r4 | 1);
}

void outer_callback(uint8_t* rdram, recomp_context* ctx) {
    const uint64_t outer = ctx->r4;
    meeting->arrive_and_wait();
    expect_result(rdram, ctx, outer);
    ctx->r2 = outer | 1;  // the inner hooked function's result
    run_hook(rdram, ctx, 1);
    expect_result(rdram, ctx, outer);
}

TEST(ModHookThreads, EachThreadsAccessorsReadItsOwnInnermostHook) {
    clear_hook_slots();
    resize_hook_slots(2);
    set_hook_slot_return(0, true);
    set_hook_slot_return(1, true);
    add_hook_callback(0, 0, outer_callback);
    add_hook_callback(1, 0, inner_callback);
    std::barrier<> barrier(thread_count);
    meeting = &barrier;
    wrong_reads = 0;

    std::vector<std::thread> threads;
    for (uint64_t thread = 0; thread < thread_count; ++thread) {
        threads.emplace_back([thread] {
            recomp_context ctx;
            for (uint64_t round = 0; round < rounds; ++round) {
                recomp::reset_context(&ctx);
                ctx.r2 = hook_result(thread, round, 0);
                ctx.r4 = ctx.r2;
                run_hook(nullptr, &ctx, 0);
                if (ctx.r2 != hook_result(thread, round, 0)) {
                    wrong_reads.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong_reads.load(), 0);
    meeting = nullptr;
    clear_hook_slots();
}

}  // namespace

}  // namespace mod_hooks_threads_test
