// The library's cartridge manager: the raw word and transfer routines (which end at the register
// guard on the first interface register or cartridge word they reach), the interrupt mask, the
// yield, the access lock, and the manager thread's handling of each request type under the real
// runtime. Nothing in the game reaches these routines; the tests call them directly.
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

namespace cartridge_manager_test {

namespace {

using namespace generated_test;
using recomp::load_u16;
using recomp::load_u32;
using recomp::store_u16;
using recomp::store_u32;
using recomp::store_u8;

// The raw cases run with 0xB0000000 stored here, so an offset such as 0x100 has a defined base to
// be added to.
constexpr uint32_t rom_base_word = 0x80000308;
// One word for each domain, holding the address of the handle last programmed for it. A handle
// with 1 in byte 9 uses the second word, 0x800B56F4, which is where the test stores its recorded
// handle.
constexpr uint32_t domain_handles = 0x800B56F0;
constexpr uint32_t handle = 0x80200000;
constexpr uint32_t recorded = 0x80200100;  // the handle domain 2 was last programmed for
constexpr uint32_t result_word = 0x80200200;

// A handle on domain 2 with the given device type and timing bytes, based at 0x08000000.
void write_handle(uint8_t* rdram, uint32_t at, uint8_t type, uint8_t latency, uint8_t page, uint8_t release,
                  uint8_t pulse) {
    // Clearing the whole record first matters for the word at offset 20, which is not written
    // below: the driver sets it to 1 or 2 itself on the drive handle and leaves it zero on the
    // plain one.
    recomp::fill_console(rdram, at, 0, 0x18);
    store_u8(rdram, at + 4, type);
    store_u8(rdram, at + 5, latency);
    store_u8(rdram, at + 6, page);
    store_u8(rdram, at + 7, release);
    store_u8(rdram, at + 8, pulse);
    store_u8(rdram, at + 9, 1);
    store_u32(rdram, at + 12, 0x08000000);
}

using CartridgeAccess = test_support::ConsoleTest;

TEST_F(CartridgeAccess, EveryRawAccessEndsAtTheGuardOnTheFirstRegisterOrCartridgeWordItReaches) {
    // One row is one call in its own child process, because reaching the guard ends the process.
    // The recorded fields describe what domain 2 is supposed to be programmed for before the call;
    // the handle passed in is the same in every row.
    struct Case {
        const char* name;
        recomp_func_t* routine;
        const char* routine_name;                                // the guard names the routine itself
        std::array<uint32_t, 5> arguments;                       // the fifth is the stack word of the handle transfer
        uint8_t recorded_type, recorded_latency, recorded_page;  // of the handle domain 2 recorded
        const char* message;
    };
    // The message for calls that touch no timing register first: their first forbidden access is
    // the read of this register.
    constexpr const char* status = "reads the interface register 0xA4600010";
    // The handle has type 1, latency 0x40 and page 7. With recorded type 1 its timing is not
    // written at all. With another recorded type, only bytes that differ are written, before the
    // status read: recorded latency 0x12 gives a write of 0x40 to 0xA4600024, equal latency with
    // page 9 gives a write of 7 to 0xA460002C, and equal timing goes straight to the status read.
    // Release and pulse match in every row, so their registers are not exercised.
    const Case cases[] = {
        {"raw read", func_80091D20, "func_80091D20", {0x100, result_word}, 1, 0x40, 7, status},
        {"raw read without a result word", func_80091D20, "func_80091D20", {0x100, 0}, 1, 0x40, 7, status},
        {"raw write", func_80091DC0, "func_80091DC0", {0x100, 5}, 1, 0x40, 7, status},
        {"raw transfer", func_80091FA0, "func_80091FA0", {0, 0x1000, 0x80300000, 0x100}, 1, 0x40, 7, status},
        {"raw transfer in another direction",
         func_80091FA0,
         "func_80091FA0",
         {2, 0x1000, 0x80300000, 0x100},
         1,
         0x40,
         7,
         status},
        {"handle transfer on a programmed domain",
         func_80092070,
         "func_80092070",
         {handle, 0, 0x1000, 0x80300000, 0x100},
         1,
         0x40,
         7,
         status},
        {"handle transfer to another device",
         func_80092070,
         "func_80092070",
         {handle, 0, 0x1000, 0x80300000, 0x100},
         3,
         0x12,
         7,
         "writes 0x00000040 to the interface register 0xA4600024"},
        {"handle transfer to another device of the same latency",
         func_80092070,
         "func_80092070",
         {handle, 0, 0x1000, 0x80300000, 0x100},
         3,
         0x40,
         9,
         "writes 0x00000007 to the interface register 0xA460002C"},
        {"handle transfer to another device of the same timing",
         func_80092070,
         "func_80092070",
         {handle, 0, 0x1000, 0x80300000, 0x100},
         3,
         0x40,
         7,
         status},
        {"handle read", func_80092B30, "func_80092B30", {handle, 0x100, result_word}, 1, 0x40, 7, status},
        {"handle read to another device",
         func_80092B30,
         "func_80092B30",
         {handle, 0x100, 0},
         0,
         0x41,
         7,
         "writes 0x00000040 to the interface register 0xA4600024"},
        {"handle write", func_80092CE0, "func_80092CE0", {handle, 0x100, 9}, 1, 0x40, 7, status},
    };
    for (const Case& c : cases) {
        auto outcome = test_support::run_in_child([&] {
            store_u32(rdram, rom_base_word, 0xB0000000);
            write_handle(rdram, handle, 1, 0x40, 7, 3, 0x12);
            // Release and pulse are given the same values as in the handle above, so only type,
            // latency and page can make the two differ.
            write_handle(rdram, recorded, c.recorded_type, c.recorded_latency, c.recorded_page, 3, 0x12);
            store_u32(rdram, domain_handles + 4, recorded);
            const auto& a = c.arguments;
            // All five arguments are passed for every routine. Rows that list fewer have the rest
            // zero-filled by the array's initialization.
            call(c.routine, {a[0], a[1], a[2], a[3], a[4]});
        });
        EXPECT_EQ(outcome.exit_status, 1) << c.name;
        // The comparison covers all of the error output, so a second guard message or any other
        // text there fails the row too.
        EXPECT_EQ(outcome.err, std::string("[recomp] ") + c.routine_name + " " + c.message +
                                   ", which is not console memory in this system\n")
            << c.name;
    }
}

// func_80092A50 clears the given bits except 0x401, and func_80092AA0 sets the given bits. For
// example, clearing 0x403 from 0xC03 drops only bit 0x002 and leaves 0xC01, while setting 0xF00001
// in 0x400 gives 0xF00401.
TEST_F(CartridgeAccess, TheInterruptMaskKeepsBits0x401WhenCleared) {
    constexpr uint32_t mask = 0x800B4080;
    struct Case {
        recomp_func_t* routine;
        uint32_t before, bits, after;
    };
    const Case cases[] = {
        {func_80092A50, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000401}, {func_80092A50, 0x00000C03, 0x00000403, 0x00000C01},
        {func_80092A50, 0x00FF0000, 0x000F0000, 0x00F00000}, {func_80092AA0, 0x00000400, 0x00F00001, 0x00F00401},
        {func_80092AA0, 0x00000000, 0x00000000, 0x00000000},
    };
    for (Case c : cases) {
        store_u32(rdram, mask, c.before);
        call(c.routine, {c.bits});
        EXPECT_EQ(load_u32(rdram, mask), c.after) << std::hex << c.before << " " << c.bits;
    }
}

TEST_F(CartridgeAccess, TheCommandQueueIsGivenOnlyWhileTheManagerIsActive) {
    // The queue address is in place before both calls, so the 0 from the first one can come only
    // from the active word at 0x800B56D0 and not from a missing queue.
    store_u32(rdram, 0x800B56D8, 0x800B9D90);
    store_u32(rdram, 0x800B56D0, 0);
    EXPECT_EQ(call(func_80092440, {}), 0u);
    store_u32(rdram, 0x800B56D0, 1);
    EXPECT_EQ(call(func_80092440, {}), 0x800B9D90u);
}

TEST_F(CartridgeAccess, TheYieldMarksTheCurrentThreadRunnableAndCallsTheHostStub) {
    constexpr uint32_t thread = 0x80210000;
    auto outcome = test_support::run_in_child([&] {
        // The routine finds the current thread through this word. Its state is the halfword at
        // offset 16, which must go from 4 to 2.
        store_u32(rdram, 0x800B40A0, thread);
        store_u16(rdram, thread + 16, 4);
        // A marker in the halfword next to the state: it must still read 7777 afterwards, which
        // shows that the state is stored as a halfword and not as a full word.
        store_u16(rdram, thread + 18, 0x7777);
        call(func_80092AE0);
        std::printf("state %u next %x\n", load_u16(rdram, thread + 16), load_u16(rdram, thread + 18));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "state 2 next 7777\n");
    EXPECT_NE(outcome.err.find("[host-stub] __osEnqueueAndYield invoked (call "), std::string::npos) << outcome.err;
}

constexpr uint32_t access_queue = 0x8016E650;
constexpr uint32_t access_buffer = 0x8016E640;
constexpr uint32_t access_created = 0x800B5710;
// The count of messages in the queue: 1 means the access is free, 0 means it is taken.
constexpr uint32_t held_messages = access_queue + 0x08;

// Runs the lock routines directly on the test's own thread, without booting a runtime. A take on
// an empty queue would have nobody to wake it, so each take in the test must find the message
// present.
class AccessQueue : public test_support::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        osrt::set_is_game_thread(true);  // message calls deliver directly
    }
    void TearDown() override {
        // Undoes the mark made in SetUp so that it does not carry over into tests that run later.
        osrt::set_is_game_thread(false);
    }
};

TEST_F(AccessQueue, IsCreatedOnceWithOneMessageThatTakesAndGivesBackMove) {
    // Filling the queue with 0xAB means the values checked below must have been written by the
    // creation and cannot be leftover zeros.
    recomp::fill_console(rdram, access_queue, 0xAB, 0x18);
    call(func_80092EA4);  // creates it, then takes the message
    EXPECT_EQ(load_u32(rdram, access_created), 1u);
    EXPECT_EQ(load_u32(rdram, access_queue + 0x10), 1u);  // capacity
    EXPECT_EQ(load_u32(rdram, access_queue + 0x14), access_buffer);
    EXPECT_EQ(load_u32(rdram, held_messages), 0u);
    call(func_80092F10);
    EXPECT_EQ(load_u32(rdram, held_messages), 1u);
    call(func_80092F10);  // already free: the give-back does not block and changes nothing
    EXPECT_EQ(load_u32(rdram, held_messages), 1u);

    // Once created, a take does not create the queue again.
    store_u32(rdram, access_queue + 0x10, 5);
    // The capacity was just changed to 5 as a marker. Creating the queue again would put it back
    // to 1, so finding 5 after this take shows that the created word was honoured.
    call(func_80092EA4);
    EXPECT_EQ(load_u32(rdram, access_queue + 0x10), 5u);
    EXPECT_EQ(load_u32(rdram, held_messages), 0u);

    recomp::fill_console(rdram, access_queue, 0xAB, 0x18);
    // Called directly, the creation routine does not look at the created word, which is still 1
    // here. It sets the queue up afresh and leaves its one message inside, so the access starts
    // out free.
    call(func_80092E50);
    EXPECT_EQ(load_u32(rdram, held_messages), 1u);
    EXPECT_EQ(load_u32(rdram, access_queue + 0x10), 1u);
}

// --- the manager thread under the runtime -------------------------------------------------------

constexpr uint32_t driver_thread = 0x80600000;
constexpr uint32_t driver_stack_top = 0x80608000;
// The three entry addresses have no console code behind them. The runtime is given a table that
// binds each to a C++ function below, so console code can call them through an address stored in
// memory.
constexpr uint32_t driver_entry = test_routine_base;
constexpr uint32_t dma_entry = test_routine_base + 0x10;
constexpr uint32_t handle_dma_entry = test_routine_base + 0x20;
constexpr uint32_t manager_thread = 0x80500000;
constexpr uint32_t manager_stack_top = 0x80508000;
constexpr uint32_t manager = 0x80510000;
constexpr uint32_t command_queue = 0x80511000;
constexpr uint32_t event_queue = 0x80512000;
constexpr uint32_t return_queue = 0x80513000;
constexpr uint32_t requests = 0x80514000;  // 24 bytes each
constexpr uint32_t plain_handle = 0x80515000;
constexpr uint32_t drive_handle = 0x80515100;
constexpr uint32_t received = 0x80516000;
constexpr uint32_t dma_result_word = 0x80517000;  // what the transfer routines return

// Each line is flushed at once because the last request ends the process from within the manager
// thread, and buffered text could be lost.
void print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The record's transfer routines: print their arguments and return the word the driver chose.
void dma_routine(uint8_t* rdram, recomp_context* ctx) {
    print("dma " + hex(recomp::argument(rdram, ctx, 0)) + " " + hex(recomp::argument(rdram, ctx, 1)) + " " +
          hex(recomp::argument(rdram, ctx, 2)) + " " + hex(recomp::argument(rdram, ctx, 3)));
    recomp::set_result(ctx, load_u32(rdram, dma_result_word));
}
// The fifth argument is the transfer size. The access count is printed from inside the transfer to
// show that the manager already holds the access at that moment: it must be 0.
void handle_dma_routine(uint8_t* rdram, recomp_context* ctx) {
    print("handle dma " + hex(recomp::argument(rdram, ctx, 0)) + " " + hex(recomp::argument(rdram, ctx, 1)) + " " +
          hex(recomp::argument(rdram, ctx, 2)) + " " + hex(recomp::argument(rdram, ctx, 3)) + " " +
          hex(recomp::argument(rdram, ctx, 4)) + ", access messages " +
          std::to_string(load_u32(rdram, access_queue + 0x08)));
    recomp::set_result(ctx, load_u32(rdram, dma_result_word));
}

// Queues request `index` of the given type; the manager (higher priority) handles it at once.
void request(uint8_t* rdram, recomp_context* ctx, uint32_t index, uint16_t type, uint32_t handle_address,
             uint32_t dma_result) {
    // Request 4 lies at 0x80514000 + 96 = 0x80514060. Its address, offset and size fields are
    // derived from the index, so it shows up in the output as 80300004, 4000 and 104, and a
    // mixed-up field or request is visible.
    uint32_t r = requests + 24 * index;
    store_u16(rdram, r, type);
    store_u32(rdram, r + 4, return_queue);
    store_u32(rdram, r + 8, 0x80300000 + index);
    store_u32(rdram, r + 12, 0x1000 * index);
    store_u32(rdram, r + 16, 0x100 + index);
    store_u32(rdram, r + 20, handle_address);
    // The result must be stored and the line printed before the send, since the manager runs the
    // transfer before the send gives control back to the driver.
    store_u32(rdram, dma_result_word, dma_result);
    print("request " + std::to_string(index) + " type " + std::to_string(type));
    send(rdram, ctx, command_queue, r);
}

// Empties the return queue without blocking and lists the requests in the order they came back.
// The index is recovered from the address: (0x80514060 - 0x80514000) / 24 is 4.
std::string returned(uint8_t* rdram, recomp_context* ctx) {
    std::string text;
    while (recomp::call_routine(rdram, ctx, func_80088730, return_queue, received, 0) == 0) {
        text += " " + std::to_string((load_u32(rdram, received) - requests) / 24);
    }
    return "returned:" + (text.empty() ? std::string(" none") : text);
}

void manager_driver(uint8_t* rdram, recomp_context* ctx) {
    start_idle_thread(rdram, ctx);
    make_queue(rdram, ctx, command_queue, 4);
    make_queue(rdram, ctx, event_queue, 4);
    make_queue(rdram, ctx, return_queue, 8);
    // The manager's record. The thread reads its command queue at offset 8, its event queue at 12,
    // and the addresses of the plain and handle transfer routines at 20 and 24.
    recomp::fill_console(rdram, manager, 0, 0x20);
    store_u32(rdram, manager + 8, command_queue);
    store_u32(rdram, manager + 12, event_queue);
    store_u32(rdram, manager + 20, dma_entry);
    store_u32(rdram, manager + 24, handle_dma_entry);
    write_handle(rdram, plain_handle, 1, 0, 0, 0, 0);
    write_handle(rdram, drive_handle, 2, 0, 0, 0, 0);
    store_u32(rdram, drive_handle + 20, 1);
    // Marks the access queue as not yet created, so that it gets set up with its message during
    // the run.
    store_u32(rdram, access_created, 0);
    // The manager runs at priority 20 against the driver's 10, so it preempts the driver on each
    // send and is waiting again, or blocked on an event, when the driver continues.
    start_console_thread(rdram, ctx, manager_thread, 5, 0x80092690, manager, manager_stack_top, 20);

    // Type 10 is sent back at once without any transfer.
    request(rdram, ctx, 0, 10, 0, 0);
    print(returned(rdram, ctx));
    // Types 9, 13 and 17 cause neither a transfer nor a return, yet the manager keeps serving the
    // requests that follow.
    request(rdram, ctx, 1, 9, 0, 0);
    request(rdram, ctx, 2, 13, 0, 0);
    request(rdram, ctx, 3, 17, 0, 0);
    print(returned(rdram, ctx));
    // Type 15 goes to the handle transfer with direction 0. As the transfer reports 0, the manager
    // keeps the request and the access until a message arrives on the event queue.
    request(rdram, ctx, 4, 15, plain_handle, 0);
    print(returned(rdram, ctx) + ", access messages " + std::to_string(load_u32(rdram, access_queue + 0x08)));
    // Stands in for the completion event. Only now does request 4 come back and the access become
    // free again.
    send(rdram, ctx, event_queue, 0);
    print("completed: " + returned(rdram, ctx) + ", access messages " +
          std::to_string(load_u32(rdram, access_queue + 0x08)));
    request(rdram, ctx, 5, 11, 0, 0);
    send(rdram, ctx, event_queue, 0);
    print("completed: " + returned(rdram, ctx));
    // Types 12 and 16 transfer in direction 1, and here both routines report a nonzero result.
    // Request 7 is handled although no event was sent for request 6, so a failed start is not
    // waited for, and neither request is returned.
    request(rdram, ctx, 6, 12, 0, 0xFFFFFFFF);
    request(rdram, ctx, 7, 16, plain_handle, 0xFFFFFFFF);
    print(returned(rdram, ctx) + ", access messages " + std::to_string(load_u32(rdram, access_queue + 0x08)));
    // A device of type 2 that is not on the drive's selectors goes the ordinary way.
    store_u32(rdram, drive_handle + 20, 2);
    request(rdram, ctx, 8, 10, drive_handle, 0);
    print(returned(rdram, ctx));
    store_u32(rdram, drive_handle + 20, 1);
    request(rdram, ctx, 9, 10, drive_handle, 0);
    // Must not be reached: the expected output stops at request 9, so this line appearing would
    // fail the test.
    print("the drive request came back");
}

TEST(CartridgeManager, HandlesEachRequestTypeAndEndsTheProgramOnADriveRequest) {
    auto outcome = test_support::run_in_child([] {
        // Allocated and never deleted, so the runtime stays alive until the child process ends
        // from one of its own threads.
        GameRuntime& runtime = *new GameRuntime(
            {.routines = {
                 {driver_entry, manager_driver}, {dma_entry, dma_routine}, {handle_dma_entry, handle_dma_routine}}});
        runtime.boot(driver_thread, driver_entry, 10, driver_stack_top);
        runtime.wait_finished(std::chrono::seconds(30));
    });
    EXPECT_EQ(outcome.exit_status, 1);
    // The exact text also fixes the order of events between driver and manager, such as each
    // transfer line coming before the driver's next line.
    EXPECT_EQ(outcome.out,
              "request 0 type 10\n"
              "returned: 0\n"
              "request 1 type 9\n"
              "request 2 type 13\n"
              "request 3 type 17\n"
              "returned: none\n"
              "request 4 type 15\n"
              "handle dma 80515000 0 4000 80300004 104, access messages 0\n"
              "returned: none, access messages 0\n"
              "completed: returned: 4, access messages 1\n"
              "request 5 type 11\n"
              "dma 0 5000 80300005 105\n"
              "completed: returned: 5\n"
              "request 6 type 12\n"
              "dma 1 6000 80300006 106\n"
              "request 7 type 16\n"
              "handle dma 80515000 1 7000 80300007 107, access messages 0\n"
              "returned: none, access messages 0\n"
              "request 8 type 10\n"
              "returned: 8\n"
              "request 9 type 10\n");
    // The address is that of request 9: 0x80514000 + 24 * 9 = 0x805140D8.
    EXPECT_NE(outcome.err.find("[recomp] func_80092690 was given the drive request 0x805140D8;"), std::string::npos)
        << outcome.err;
}

}  // namespace

}  // namespace cartridge_manager_test
