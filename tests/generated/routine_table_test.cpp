#include <gtest/gtest.h>

#include <algorithm>

#include "generated/routines.h"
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

}  // namespace
