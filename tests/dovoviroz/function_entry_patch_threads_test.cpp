#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "patchable_game_functions.h"
#include "recomp/mods/function_entry_patch.h"

namespace function_entry_patch_threads_test {

namespace {

using namespace recomp::mods;

void replacement_function(uint8_t*, recomp_context* ctx) {
    ctx->r2 = 0xABC;
}

// A thread keeps running a function on the page of an entry that is patched and restored again
// and again: the page stays executable while it is written, so the thread never faults.
TEST(FunctionEntryPatchThreads, AThreadRunningCodeOnThePatchedPageKeepsRunning) {
    const uintptr_t entry = reinterpret_cast<uintptr_t>(&patchable_game_function_a);
    const uintptr_t neighbour = reinterpret_cast<uintptr_t>(&patchable_page_neighbour);
    ASSERT_EQ(entry / 4096, neighbour / 4096) << "the functions share one page";
    std::atomic<uint64_t> calls{0};
    std::atomic<bool> stop{false};
    std::thread runner([&] {
        recomp_context ctx{};
        while (!stop.load()) {
            const uint64_t before = ctx.r2;
            patchable_page_neighbour(nullptr, &ctx);
            if (ctx.r2 == before + 1) {
                calls.fetch_add(1);
            }
        }
    });
    const FunctionEntryBytes original = read_function_entry(entry);
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        // Each round waits for a call of its own, so calls and writes overlap throughout.
        const uint64_t seen = calls.load();
        patch_function_entry(entry, ModFunctionRef{replacement_function});
        restore_function_entry(entry, original);
        while (calls.load() == seen) {
            std::this_thread::yield();
        }
    }
    stop.store(true);
    runner.join();
    EXPECT_GE(calls.load(), static_cast<uint64_t>(rounds));
    EXPECT_EQ(read_function_entry(entry), original);
    recomp_context ctx{};
    ctx.r4 = 5;
    patchable_game_function_a(nullptr, &ctx);
    EXPECT_EQ(ctx.r2, test_support::result_of_a(5));
}

}  // namespace

}  // namespace function_entry_patch_threads_test
