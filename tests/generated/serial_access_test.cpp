// The serial-interface access lock (on the test's thread and, for blocking, under the real
// runtime), the controller block's packing and unpacking, and the raw probes and transfers, which
// end at the register guard.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "game_runtime.h"
#include "generated/routines.h"
#include "osrt/threads.h"
#include "support/child_process.h"
#include "support/console_fixture.h"

namespace serial_access_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::load_u8;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// The queue record is 0x18 bytes: the number of held messages at +0x08, the capacity at +0x10 and
// the buffer's address at +0x14. The lock is free while the queue holds its one message and taken
// while it is empty.
constexpr uint32_t lock_queue = 0x8016D010;
constexpr uint32_t lock_buffer = 0x8016D000;
// This word is 0 until the queue has been made and 1 afterwards. A take looks at it to decide
// whether to create the queue first.
constexpr uint32_t lock_created = 0x800B55A0;
constexpr uint32_t held_messages = lock_queue + 0x08;
constexpr uint32_t failed = 0xFFFFFFFF;

class AccessLock : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);  // message calls deliver directly
    }
    void TearDown() override {
        // The mark is taken off again so that tests which run later on this thread do not inherit
        // it.
        osrt::set_is_game_thread(false);
    }
};

TEST_F(AccessLock, TheFirstTakeCreatesAOneMessageQueueAndAGiveWhileFreeFails) {
    // The whole record is filled with 0xAB, so the capacity, buffer and count found below must
    // have been written by the take itself.
    recomp::fill_console(rdram, lock_queue, 0xAB, 0x18);
    EXPECT_EQ(call(func_8008E174, {}), 0u);
    EXPECT_EQ(load_u32(rdram, lock_created), 1u);
    EXPECT_EQ(load_u32(rdram, lock_queue + 0x10), 1u);  // capacity
    EXPECT_EQ(load_u32(rdram, lock_queue + 0x14), lock_buffer);
    // Creation puts the message in and the take removes it in the same call, so the count ends at
    // 0 and not 1.
    EXPECT_EQ(load_u32(rdram, held_messages), 0u);  // taken

    EXPECT_EQ(call(func_8008E1E0, {}), 0u);
    EXPECT_EQ(load_u32(rdram, held_messages), 1u);
    // A give does not wait for room: with the one place filled it returns -1 at once and leaves
    // the count at 1.
    EXPECT_EQ(call(func_8008E1E0, {}), failed);  // already free: the queue is full
    EXPECT_EQ(load_u32(rdram, held_messages), 1u);

    // Once created, a take does not create it again: the message given back is the one taken.
    store_u32(rdram, lock_buffer, 0x5A5A);
    EXPECT_EQ(call(func_8008E174, {}), 0u);
    EXPECT_EQ(load_u32(rdram, held_messages), 0u);
    EXPECT_EQ(load_u32(rdram, lock_buffer), 0x5A5Au);
}

TEST_F(AccessLock, TheExplicitCreationLeavesTheLockFree) {
    call(func_8008E120);
    EXPECT_EQ(load_u32(rdram, lock_created), 1u);
    EXPECT_EQ(load_u32(rdram, held_messages), 1u);
    EXPECT_EQ(load_u32(rdram, lock_buffer), 0u);
}

// --- a second taker under the runtime -------------------------------------------------------------

constexpr uint32_t holder_thread = 0x80600000;
constexpr uint32_t holder_stack_top = 0x80608000;
// The entry addresses are only keys: the runtime below maps each to a host function, so the two
// need no more than different values.
constexpr uint32_t holder_entry = test_routine_base;
constexpr uint32_t taker_thread = 0x80500000;
constexpr uint32_t taker_stack_top = 0x80508000;
constexpr uint32_t taker_entry = test_routine_base + 0x10;
constexpr uint32_t taker_parking = 0x80510000;  // a queue that never receives anything

void trace(const std::string& line) {
    game_runtime()->trace(line);
}
std::string result_text(uint32_t v0) {
    // The routine's result is printed as signed, so a failed give reads as -1 and not 4294967295.
    return std::to_string(static_cast<int32_t>(v0));
}

// Priority 20: runs as soon as it starts, waits for the lock, and parks once it has used it.
void taker(uint8_t* rdram, recomp_context* ctx) {
    // Written before the call, because the take does not return until the holder gives the lock
    // back.
    trace("taker waits");
    // The call is made while the text is being built, so the line appears only once the lock has
    // been taken.
    trace("taker took " + result_text(recomp::call_routine(rdram, ctx, func_8008E174)));
    trace("taker gave back " + result_text(recomp::call_routine(rdram, ctx, func_8008E1E0)));
    // Nothing sends to this queue, so the receive never returns. The taker stays out of the way
    // and the holder, at the lower priority, can run on.
    make_queue(rdram, ctx, taker_parking, 1);
    receive(rdram, ctx, taker_parking);
}

// Priority 10: holds the lock while the taker starts.
void holder(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    // With the mark at 0, the holder's first take creates the queue.
    store_u32(rdram, lock_created, 0);
    trace("holder took " + result_text(recomp::call_routine(rdram, ctx, func_8008E174)));
    // The taker's priority of 20 is above the holder's 10, so it runs at once and is already
    // waiting for the lock when this call returns.
    start_console_thread(rdram, ctx, taker_thread, 2, taker_entry, 0, taker_stack_top, 20);
    trace("holder gives back");
    // The give wakes the taker, which takes the lock, gives it back and parks before the holder
    // runs again. That is why both of its lines come before this one in the expected text.
    trace("holder gave back " + result_text(recomp::call_routine(rdram, ctx, func_8008E1E0)));
    // The taker has already given the lock back, so the queue is full and this second give returns
    // -1.
    trace("holder gave back while free " + result_text(recomp::call_routine(rdram, ctx, func_8008E1E0)));
    trace("holder took again " + result_text(recomp::call_routine(rdram, ctx, func_8008E174)));
    game_runtime()->finish_and_wait(rdram, ctx);
}

TEST(AccessLockUnderTheRuntime, ASecondTakeWaitsUntilTheHolderGivesTheLockBack) {
    // The runtime is allocated and not deleted, since the taker is still parked in it at the end;
    // the child process ends with it. If the threads do not finish, an extra line is printed and
    // the comparison of the output fails.
    auto outcome = test_support::run_in_child([] {
        GameRuntime& runtime = *new GameRuntime({.routines = {{holder_entry, holder}, {taker_entry, taker}}});
        runtime.boot(holder_thread, holder_entry, 10, holder_stack_top);
        bool finished = runtime.wait_finished();
        std::printf("%s%s", runtime.trace_text().c_str(), finished ? "" : "did not finish\n");
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "holder took 0\n"
              "taker waits\n"
              "holder gives back\n"
              "taker took 0\n"
              "taker gave back 0\n"
              "holder gave back 0\n"
              "holder gave back while free -1\n"
              "holder took again 0\n");
}

// --- the controller block ---------------------------------------------------------------------

constexpr uint32_t block = 0x8016D070;
// The last word of the 64-byte block, at 0x3C from its start.
constexpr uint32_t status_word = 0x8016D0AC;
constexpr uint32_t channel_count = 0x8016D06C;

class ControllerBlock : public test_support::ConsoleTest {
protected:
    std::vector<uint8_t> block_bytes() {
        std::vector<uint8_t> bytes(64);
        recomp::copy_from_console(bytes.data(), rdram, block, 64);
        return bytes;
    }
};

TEST_F(ControllerBlock, RequestsArePackedOncePerChannelAndEndWithTheEndByte) {
    // Each request is eight bytes: 0xFF, the number of bytes to send, the number to receive, the
    // command, then four bytes of 0xFF where the reply will go. The reading request has command 1
    // and asks for 4 bytes; the plain one asks for 3.
    const std::array<uint8_t, 8> read_request = {0xFF, 0x01, 0x04, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::array<uint8_t, 8> plain_request = {0xFF, 0x01, 0x03, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF};
    // With 0 channels, the end byte is the first byte of the block; with 4 it is at offset 32.
    for (uint8_t channels : {0, 1, 4}) {
        for (bool read : {true, false}) {
            // The expected bytes past the requests are 0, so the fill shows that the routine
            // clears the rest of the block and does not leave old contents.
            recomp::fill_console(rdram, block, 0xAB, 64);
            store_u8(rdram, channel_count, channels);
            if (read) {
                call(func_8008E334);
            } else {
                call(func_8008E640, {0x1FD});  // the command is the low byte
            }
            std::vector<uint8_t> expected(64, 0);
            for (uint32_t channel = 0; channel < channels; ++channel) {
                const auto& request = read ? read_request : plain_request;
                std::copy(request.begin(), request.end(), expected.begin() + 8 * channel);
            }
            expected[8 * channels] = 0xFE;
            expected[63] = 1;  // the status word (big-endian bytes 0 0 0 1)
            EXPECT_EQ(block_bytes(), expected) << int(channels) << (read ? " read" : " plain");
            EXPECT_EQ(load_u32(rdram, status_word), 1u);
        }
    }
}

TEST_F(ControllerBlock, RepliesGiveEachChannelItsErrorAndTheAnsweringChannelsTheirTypeAndStatus) {
    // The pattern is one byte, at an address that is not a multiple of four, so it has to be
    // written as a byte.
    constexpr uint32_t pattern = 0x80200003;
    constexpr uint32_t statuses = 0x80200010;
    struct Reply {
        uint8_t received_size, type_low, type_high, status;
        uint16_t type;
        uint8_t entry_status, error;
    };
    // Entries start as 0xEEEE / 0xEE; a reply with an error flag leaves them so.
    const Reply replies[] = {
        {0x03, 0x05, 0x00, 0x01, 0x0005, 0x01, 0},  {0x84, 0x05, 0x00, 0x01, 0xEEEE, 0xEE, 8},
        {0x41, 0x02, 0x03, 0x00, 0xEEEE, 0xEE, 4},  {0x3F, 0x34, 0x12, 0x02, 0x1234, 0x02, 0},
        {0xC4, 0x05, 0x00, 0x01, 0xEEEE, 0xEE, 12},
    };
    // Five channels use 40 of the block's 64 bytes, one record of eight for each row of the table.
    store_u8(rdram, channel_count, 5);
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t record = block + 8 * i;
        store_u8(rdram, record + 2, replies[i].received_size);
        store_u8(rdram, record + 4, replies[i].type_low);
        store_u8(rdram, record + 5, replies[i].type_high);
        store_u8(rdram, record + 6, replies[i].status);
    }
    // Six entries are filled for five channels; the sixth shows whether the routine writes past
    // the count.
    recomp::fill_console(rdram, statuses, 0xEE, 4 * 6);
    call(func_8008E58C, {pattern, statuses});
    // Bit i is set for a channel that replied without an error. Only rows 0 and 3 have error 0,
    // which gives 0b01001.
    EXPECT_EQ(load_u8(rdram, pattern), 0b01001);
    // The error is the top two bits of the received size moved down by four: 0x84 gives 8, 0x41
    // gives 4, 0xC4 gives 12 and 0x3F gives 0. The type arrives low byte first, so 0x34 0x12
    // becomes 0x1234.
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t entry = statuses + 4 * i;
        EXPECT_EQ(load_u16(rdram, entry), replies[i].type) << i;
        EXPECT_EQ(load_u8(rdram, entry + 2), replies[i].entry_status) << i;
        EXPECT_EQ(load_u8(rdram, entry + 3), replies[i].error) << i;
    }
    EXPECT_EQ(load_u32(rdram, statuses + 20), 0xEEEEEEEEu) << "no entry past the channel count";

    // The pattern is written even when there are no channels, so the old 0xFF must become 0.
    store_u8(rdram, channel_count, 0);
    store_u8(rdram, pattern, 0xFF);
    call(func_8008E58C, {pattern, statuses});
    EXPECT_EQ(load_u8(rdram, pattern), 0u);
}

// --- probes and raw transfers -------------------------------------------------------------------

using HardwareProbes = test_support::ConsoleTest;

TEST_F(HardwareProbes, EachEndsAtTheGuardNamingTheRoutineAndTheRegisterItReachesFirst) {
    struct Case {
        recomp_func_t* routine;
        std::vector<uint32_t> arguments;
        const char* message;
    };
    // The transfers ask the busy probes first, so the probe is the routine that reaches a register.
    const Case cases[] = {
        {func_8008CE40, {}, "func_8008CE40 reads the interface register 0xA450000C"},
        {func_8008CF00, {}, "func_8008CF00 reads the interface register 0xA410000C"},
        {func_8008D160, {}, "func_8008D160 reads the interface register 0xA4040010"},
        {func_8008D180, {0x00000AAA}, "func_8008D180 writes 0x00000AAA to the interface register 0xA4040010"},
        {func_8008D330, {}, "func_8008D330 reads the interface register 0xA4040010"},
        {func_8008D1C0, {1, 0x04001000, 0x80100000, 0x100}, "func_8008D160 reads the interface register 0xA4040010"},
        {func_8008DF40, {}, "func_8008DF40 reads the interface register 0xA4800018"},
        {func_8008DEB0, {0x1FC007C2, 0}, "func_8008DF40 reads the interface register 0xA4800018"},
        {func_8008DF60, {0x1FC007C1, 5}, "func_8008DF40 reads the interface register 0xA4800018"},
    };
    for (const Case& c : cases) {
        // The guard ends the process, so each routine gets a child of its own. The rows differ in
        // their number of arguments, so these are put in the registers one by one before the call.
        auto outcome = test_support::run_in_child([&] {
            for (std::size_t i = 0; i < c.arguments.size(); ++i) {
                recomp::set_argument(&ctx, static_cast<unsigned>(i), c.arguments[i]);
            }
            call(c.routine);
        });
        EXPECT_EQ(outcome.exit_status, 1) << c.message;
        // The whole error output is compared. The run must end at the first register it reaches,
        // with no second message after it.
        EXPECT_EQ(outcome.err, std::string("[recomp] ") + c.message + ", which is not console memory in this system\n");
    }
}

}  // namespace

}  // namespace serial_access_test
