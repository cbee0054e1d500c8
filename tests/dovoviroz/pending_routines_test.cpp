#include <gtest/gtest.h>

#include "recomp/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace pending_routines_test {

namespace {

using PendingRoutines = test_support::ConsoleTest;

constexpr uint32_t pending = 0x8008E3F0;
constexpr uint32_t other_pending = 0x80088860;

TEST_F(PendingRoutines, AStandInRecordsArgumentsAndStackWordsAndReturnsItsResult) {
    test_support::RoutineStandIns stand_ins;
    stand_ins.stand_in_for(pending, 0xFFFFFFFF, 2);
    set_arguments({1, 2, 3, 0x80000004, 5, 6, 7});
    recomp::run_pending_routine(pending, rdram, &ctx);
    set_arguments({9, 8, 7, 6, 5, 4});
    recomp::run_pending_routine(pending, rdram, &ctx);

    EXPECT_EQ(ctx.r2, 0xFFFFFFFFFFFFFFFFull);  // sign-extended like any result
    auto calls = stand_ins.calls_to(pending);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments, (std::vector<uint32_t>{1, 2, 3, 0x80000004, 5, 6}));
    EXPECT_EQ(calls[1].arguments, (std::vector<uint32_t>{9, 8, 7, 6, 5, 4}));
    EXPECT_TRUE(stand_ins.calls_to(other_pending).empty());
}

TEST_F(PendingRoutines, RoutinesWithoutAStandInStillEndTheProgram) {
    auto outcome = test_support::run_in_child([&] {
        test_support::RoutineStandIns stand_ins;
        stand_ins.stand_in_for(pending);
        recomp::run_pending_routine(pending, rdram, &ctx);
        // The covered routine returned, so the exit status and the message must come from this
        // call.
        recomp::run_pending_routine(other_pending, rdram, &ctx);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err, "[recomp] func_80088860 was reached but is not built yet\n");
}

TEST_F(PendingRoutines, StandInsEndWithTheirOwner) {
    auto outcome = test_support::run_in_child([&] {
        {
            test_support::RoutineStandIns stand_ins;
            stand_ins.stand_in_for(pending);
        }
        // The owner's scope has closed, so the routine is pending again.
        recomp::run_pending_routine(pending, rdram, &ctx);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err, "[recomp] func_8008E3F0 was reached but is not built yet\n");
}

}  // namespace

}  // namespace pending_routines_test
