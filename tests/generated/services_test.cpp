#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "generated/routines.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/routine_stand_ins.h"

namespace {

using recomp::load_u32;

// Console-library routines the serial start-up calls (not built yet: stood in for).
constexpr uint32_t create_message_queue = 0x80087670;
constexpr uint32_t send_message = 0x80088860;
constexpr uint32_t set_event_message = 0x80088990;
constexpr uint32_t init_controllers = 0x8008E3F0;

class SerialStartUp : public test_support::ConsoleTest {
protected:
    void stand_in_for_the_console_library(test_support::RoutineStandIns& stand_ins) {
        for (uint32_t routine : {create_message_queue, send_message, set_event_message, init_controllers}) {
            stand_ins.stand_in_for(routine);
        }
    }
};

std::vector<uint32_t> first_arguments(const test_support::StandInCall& call, std::size_t count) {
    return {call.arguments.begin(), call.arguments.begin() + count};
}

TEST_F(SerialStartUp, ClearsItsBlockGivesTheAccessTokenAndStartsTheControllers) {
    recomp::fill_console(rdram, 0x8016B4F0, 0xEE, 0x60);
    test_support::RoutineStandIns stand_ins;
    stand_in_for_the_console_library(stand_ins);

    call(func_8007B6C0);

    std::vector<uint8_t> block(68);
    recomp::copy_from_console(block.data(), rdram, 0x8016B4F0, 68);
    EXPECT_EQ(block, std::vector<uint8_t>(68, 0));
    EXPECT_EQ(load_u32(rdram, 0x8016B534), 0u);           // the token
    EXPECT_EQ(load_u32(rdram, 0x8016B538), 0xEEEEEEEEu);  // the access queue is the library's to set up

    const auto& calls = stand_ins.calls();
    ASSERT_EQ(calls.size(), 5u);
    struct Expected {
        uint32_t routine;
        std::vector<uint32_t> arguments;
    };
    const Expected expected[] = {
        {create_message_queue, {0x8016B538, 0x8016B51C, 1}},  // access queue, one slot
        {send_message, {0x8016B538, 0x8016B534, 0}},          // the token, without blocking
        {create_message_queue, {0x8016B4F0, 0x8016B508, 4}},  // event queue, four slots
        {set_event_message, {5, 0x8016B4F0, 0x8016B518}},     // serial-interface events
        {init_controllers, {0x8016B4F0, 0x8016B530, 0x8016B520}},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].address, expected[i].routine) << i;
        EXPECT_EQ(first_arguments(calls[i], expected[i].arguments.size()), expected[i].arguments) << i;
    }
    EXPECT_EQ(ctx.r29, recomp::sign_extend(stack_top));
}

TEST_F(SerialStartUp, AConsoleLibraryRoutineWithoutAStandInStillEndsTheProgram) {
    auto outcome = test_support::run_in_child([&] {
        test_support::RoutineStandIns stand_ins;
        for (uint32_t routine : {create_message_queue, send_message, set_event_message}) {
            stand_ins.stand_in_for(routine);
        }
        call(func_8007B6C0);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err, "[recomp] func_8008E3F0 was reached but is not built yet\n");
}

using RuntimeServices = test_support::ConsoleTest;

TEST_F(RuntimeServices, AccessorsGiveTheEventQueueAndTheControllerStatusRecords) {
    EXPECT_EQ(call(func_8007B764, {}), 0x8016B4F0u);
    EXPECT_EQ(call(func_8007B774, {}), 0x8016B520u);
}

TEST_F(RuntimeServices, EmptyCallChangesNoRegisterButA0) {
    for (unsigned n = 1; n < 32; ++n) {
        recomp::gpr_at(&ctx, n) = 0x1111111111111111ull * (n % 15 + 1);
    }
    recomp_context before = ctx;
    call(func_8007B960);
    before.r4 = recomp::sign_extend(0x80000400);
    EXPECT_EQ(std::memcmp(&before, &ctx, offsetof(recomp_context, f0)), 0);
}

}  // namespace
