/*
 * Checks how the status register selects the storage of the odd float registers, and how fatal
 * traps end the process. The register tests run in this process on a context of their own.
 * Everything that exits runs in a child process, whose status and standard output are then
 * compared with the exact message.
 */
#include <gtest/gtest.h>

#include "recomp/context.h"
#include "recomp/traps.h"
#include "support/child_process.h"

namespace traps_test {

namespace {

using test_support::run_in_child;

constexpr uint32_t fr_bit = 1u << 26;

recomp_context fresh_context() {
    recomp_context ctx;
    recomp::reset_context(&ctx);
    return ctx;
}

// Lets f_odd be compared as a position within the context: 0x104 while FR is clear and 0x108 while
// it is set.
uint8_t* context_byte(recomp_context& ctx, std::size_t offset) {
    return reinterpret_cast<uint8_t*>(&ctx) + offset;
}

TEST(StatusRegister, FreshContextStartsAtZeroInFrClearMode) {
    recomp_context ctx = fresh_context();
    EXPECT_EQ(cop0_status_read(&ctx), 0u);
    EXPECT_EQ(ctx.f_odd, context_byte(ctx, 0x104));
    EXPECT_EQ(ctx.fr_mode, 0);
}

TEST(StatusRegister, WritingTheSameValueTwiceChangesNothing) {
    recomp_context ctx = fresh_context();
    cop0_status_write(&ctx, 0);
    cop0_status_write(&ctx, 0);
    EXPECT_EQ(ctx.status_register, 0u);
    cop0_status_write(&ctx, fr_bit);
    cop0_status_write(&ctx, fr_bit);
    EXPECT_EQ(ctx.status_register, fr_bit);
    EXPECT_EQ(ctx.f_odd, context_byte(ctx, 0x108));
}

// The switch only redirects where odd registers are found and moves no values. The 1.0 stored in
// the high word of f2 therefore survives the write of 2.0 to f3 and is read again once FR is
// cleared.
TEST(StatusRegister, FrBitSwitchesTheOddFloatRegisters) {
    recomp_context ctx = fresh_context();
    ctx.f2.d = 0.0;
    // FR clear: f3 is the high word of f2.
    recomp::set_f32(&ctx, 3, 1.0f);
    EXPECT_EQ(static_cast<uint32_t>(ctx.f2.u64 >> 32), 0x3F800000u);

    cop0_status_write(&ctx, fr_bit);
    EXPECT_EQ(ctx.f_odd, context_byte(ctx, 0x108));
    EXPECT_EQ(ctx.fr_mode, 1);
    recomp::set_f32(&ctx, 3, 2.0f);
    EXPECT_EQ(ctx.f3.u32l, 0x40000000u);  // its own slot now
    EXPECT_EQ(recomp::get_f32(&ctx, 3), 2.0f);

    cop0_status_write(&ctx, 0);
    EXPECT_EQ(ctx.f_odd, context_byte(ctx, 0x104));
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(recomp::get_f32(&ctx, 3), 1.0f);  // the high word of f2 again
}

TEST(StatusRegister, AnyOtherChangedBitIsFatal) {
    struct Case {
        uint32_t before;
        uint32_t written;
        const char* message;
    };
    // The message shows the changed bits without FR, which is handled. In the last case FR is
    // cleared as well, so 0x04FF0000 changes in all but 0x00FF0000 is reported.
    for (Case c : {Case{0, 1, "Unhandled status register bits changed: 0x00000001\n"},
                   Case{0, fr_bit | 0x80000000u, "Unhandled status register bits changed: 0x80000000\n"},
                   Case{fr_bit, 0x00FF0000u, "Unhandled status register bits changed: 0x00FF0000\n"}}) {
        auto outcome = run_in_child([c] {
            recomp_context ctx = fresh_context();
            if (c.before) {
                cop0_status_write(&ctx, c.before);
            }
            cop0_status_write(&ctx, c.written);
        });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exit_status, 1);
        EXPECT_EQ(outcome.out, c.message);
    }
}

TEST(Traps, BreakNamesItsAddressAndExits) {
    auto outcome = run_in_child([] {
        do_break(0x80000498);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "Encountered break at original vram 0x80000498\n");
}

TEST(Traps, SwitchErrorNamesFunctionJumpAndTable) {
    auto outcome = run_in_child([] {
        switch_error("func_80012345", 0x80012360, 0x800F0000);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "Switch-case out of bounds in func_80012345 at 0x80012360 for jump table at 0x800F0000\n");
}

}  // namespace

}  // namespace traps_test
