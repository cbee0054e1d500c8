#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "generated/routines.h"
#include "osrt/message_queues.h"
#include "osrt/threads.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace {

using RoutineTableTest = test_support::ConsoleTest;

TEST(RoutineTable, ListsEveryRoutineOnceInAddressOrder) {
    auto routines = generated::game_routines();
    ASSERT_FALSE(routines.empty());
    EXPECT_TRUE(std::is_sorted(routines.begin(), routines.end(),
                               [](const auto& a, const auto& b) { return a.address < b.address; }));
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end(),
                                 [](const auto& a, const auto& b) { return a.address == b.address; }),
              routines.end());
    EXPECT_EQ(routines.front().address, 0x80000400u);
    EXPECT_EQ(routines.front().function, &func_80000400);
}

TEST_F(RoutineTableTest, APendingRoutineEndsTheProgramNamingItsAddress) {
    auto routines = generated::game_routines();
    auto pending = std::find_if(routines.begin(), routines.end(), [](const auto& r) { return !r.built; });
    if (pending == routines.end()) {
        GTEST_SKIP() << "every routine is built";
    }
    auto outcome = test_support::run_in_child([&] { pending->function(rdram, &ctx); });
    EXPECT_EQ(outcome.exit_status, 1);
    char expected[80];
    std::snprintf(expected, sizeof(expected), "[recomp] func_%08X was reached but is not built yet\n", pending->address);
    EXPECT_EQ(outcome.err, expected);
}

// The console library's cartridge calls are bound to the runtime's host versions. No cartridge
// is loaded here, so both DMA calls are refused, which shows they reached cartridge DMA.
TEST_F(RoutineTableTest, TheCartridgeCallsReachTheirHostVersions) {
    ctx.r2 = 0x55;
    call(func_80091D10);
    EXPECT_EQ(ctx.r2, 0u);

    recomp_context before = ctx;
    call(func_80091E10);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);

    EXPECT_EQ(call(func_80092460, {}), 0x80800000u);
    EXPECT_EQ(recomp::load_u32(rdram, 0x8080000C), 0xB0000000u);

    // Completions go to a queue of this test, sent directly as from a game thread.
    constexpr uint32_t queue = 0x80100100;
    recomp::store_u32(rdram, queue + osrt::queue_record::capacity, 2);
    recomp::store_u32(rdram, queue + osrt::queue_record::buffer, 0x80100200);
    constexpr uint32_t message = 0x80100000;
    recomp::store_u32(rdram, message + 0x04, queue);
    recomp::store_u32(rdram, message + 0x08, 0x80200000);
    recomp::store_u32(rdram, message + 0x0C, 0x1000);
    recomp::store_u32(rdram, message + 0x10, 4);
    osrt::set_is_game_thread(true);
    testing::internal::CaptureStderr();
    ctx.r2 = 0x55;
    EXPECT_EQ(call(func_80092260, {0x80800000, message, 0}), 0u);
    ctx.r2 = 0x55;
    EXPECT_EQ(call(func_80092F40, {0, 0, 0, 0xB0001000, 0x80200000, 4, queue}), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    osrt::set_is_game_thread(false);
    EXPECT_EQ(recomp::load_u32(rdram, queue + osrt::queue_record::valid_count), 2u);
    EXPECT_EQ(err,
              "[WARN] PI DMA read refused: past the end of the cartridge image, phys address 0x10001000 size 0x4\n"
              "[WARN] PI DMA read refused: past the end of the cartridge image, phys address 0x10001000 size 0x4\n");
}

}  // namespace
