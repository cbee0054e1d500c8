#include <gtest/gtest.h>

#include "recomp/calls.h"
#include "support/console_fixture.h"

namespace {

using namespace recomp;
using CallsTest = test_support::ConsoleTest;

TEST_F(CallsTest, ArgumentsComeFromRegistersThenStackWords) {
    set_arguments({1, 2, 3, 0x80000000, 5, 6});
    EXPECT_EQ(ctx.r7, 0xFFFFFFFF80000000ull);  // sign-extended in its register
    for (unsigned n = 0; n < 6; ++n) {
        uint32_t expected = n == 3 ? 0x80000000u : n + 1;
        EXPECT_EQ(argument(rdram, &ctx, n), expected) << n;
    }
    EXPECT_EQ(load_u32(rdram, stack_top + 0x10), 5u);
    EXPECT_EQ(load_u32(rdram, stack_top + 0x14), 6u);
}

TEST_F(CallsTest, ResultsAreSignExtended) {
    set_result(&ctx, 0x80000000);
    EXPECT_EQ(ctx.r2, 0xFFFFFFFF80000000ull);
    set_result_u64(&ctx, 0x00000001FFFFFFFFull);
    EXPECT_EQ(ctx.r2, 1u);
    EXPECT_EQ(ctx.r3, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(result_u64(&ctx), 0x00000001FFFFFFFFull);
}

// A callee that reads its fifth argument from the caller's stack words.
void read_fifth_argument(uint8_t* rdram, recomp_context* ctx) { set_result(ctx, argument(rdram, ctx, 4) + 1); }

TEST_F(CallsTest, StackFrameMovesSpDownAndRestoresIt) {
    const gpr sp_before = ctx.r29;
    {
        StackFrame frame(rdram, &ctx, 0x1C);  // rounded up to 0x20
        EXPECT_EQ(ctx.r29, sp_before - 0x20);
        EXPECT_EQ(frame.address(0x18), stack_top - 0x20 + 0x18);
        frame.set_stack_argument(4, 41);
        read_fifth_argument(rdram, &ctx);
        EXPECT_EQ(result(&ctx), 42u);
        {
            StackFrame inner(rdram, &ctx, 8);
            EXPECT_EQ(ctx.r29, sp_before - 0x28);
        }
        EXPECT_EQ(ctx.r29, sp_before - 0x20);
    }
    EXPECT_EQ(ctx.r29, sp_before);
}

TEST_F(CallsTest, StackFrameIsRestoredWhenUnwound) {
    const gpr sp_before = ctx.r29;
    try {
        StackFrame frame(rdram, &ctx, 0x40);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(ctx.r29, sp_before);
}

}  // namespace
