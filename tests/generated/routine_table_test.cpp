#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "osrt/event_threads.h"
#include "osrt/message_queues.h"
#include "osrt/os_task.h"
#include "osrt/threads.h"
#include "osrt/vi.h"
#include "support/child_process.h"
#include "support/console_fixture.h"
#include "support/event_fixture.h"

namespace routine_table_test {

namespace {

using RoutineTableTest = test_support::ConsoleTest;

TEST(RoutineTable, ListsEveryRoutineOnceInAddressOrder) {
    auto routines = generated::game_routines();
    ASSERT_FALSE(routines.empty());
    EXPECT_TRUE(std::is_sorted(routines.begin(), routines.end(), [](const auto& a, const auto& b) {
        return a.address < b.address;
    }));
    EXPECT_EQ(std::adjacent_find(routines.begin(), routines.end(),
                                 [](const auto& a, const auto& b) {
                                     return a.address == b.address;
                                 }),
              routines.end());
    EXPECT_EQ(routines.front().address, 0x80000400u);
    EXPECT_EQ(routines.front().function, &func_80000400);
}

// A mod replacing a routine writes a 12-byte jump over its native entry, so every routine's
// host function starts at a 16-byte-aligned entry of its own: no two routines share code, and
// a patch never reaches the next routine.
TEST(RoutineTable, EveryRoutineHasAHostEntryOfItsOwnAlignedTo16Bytes) {
    std::vector<uintptr_t> entries;
    for (const recomp::RoutineInfo& routine : generated::game_routines()) {
        const uintptr_t entry = reinterpret_cast<uintptr_t>(routine.function);
        EXPECT_EQ(entry % 16, 0u) << std::hex << routine.address;
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(std::adjacent_find(entries.begin(), entries.end(),
                                 [](uintptr_t a, uintptr_t b) {
                                     return b - a < 16;
                                 }),
              entries.end());
}

TEST_F(RoutineTableTest, APendingRoutineEndsTheProgramNamingItsAddress) {
    auto routines = generated::game_routines();
    auto pending = std::find_if(routines.begin(), routines.end(), [](const auto& r) {
        return !r.built;
    });
    if (pending == routines.end()) {
        GTEST_SKIP() << "every routine is built";
    }
    auto outcome = test_support::run_in_child([&] {
        pending->function(rdram, &ctx);
    });
    EXPECT_EQ(outcome.exit_status, 1);
    char expected[80];
    std::snprintf(expected, sizeof(expected), "[recomp] func_%08X was reached but is not built yet\n",
                  pending->address);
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

// The console library's video calls and its task call are bound to the runtime's host versions:
// under the running event threads, what they set shows in the screen updates of the following
// ticks, and a graphics task reaches the renderer.
TEST(RoutineTable, TheVideoAndTaskCallsReachTheirHostVersions) {
    auto outcome = test_support::run_in_child([] {
        // Never unmapped: the event threads started below go on writing retrace messages into
        // it until the child exits.
        uint8_t* rdram = recomp::ConsoleMemory::reserve().release()->base();
        recomp_context ctx{};
        auto call = [&](recomp_func_t* routine, std::vector<uint32_t> arguments) {
            for (unsigned n = 0; n < arguments.size(); ++n) {
                recomp::set_argument(&ctx, n, arguments[n]);
            }
            routine(rdram, &ctx);
            return ctx.r2;
        };
        osrt::set_game_started_query([] {
            return true;
        });
        test_support::install_test_callbacks();
        test_support::record_screen_updates(true);
        osrt::init_events(rdram, {});

        // A mode whose every word names its offset, except its control word 0x3304.
        constexpr uint32_t mode = 0x80110000;
        for (uint32_t offset = 0; offset < osrt::vi_mode_record::size; offset += 4) {
            recomp::store_u32(rdram, mode + offset, 0x1000 + offset);
        }
        recomp::store_u32(rdram, mode + osrt::vi_mode_record::control, 0x3304);
        call(func_8008D8F0, {mode});
        call(func_8008D940, {0x40});   // bits 0x300 off, 0x10000 on
        call(func_8008DDF0, {0x101});  // the low byte: on
        call(func_8008DAB0, {0x80123000});
        std::printf("next framebuffer %llX\n", static_cast<unsigned long long>(call(func_8008D490, {})));

        auto shown = [](uint32_t control, uint32_t h_start) {
            return test_support::wait_for_calls([&](const std::vector<std::string>&) {
                for (const osrt::ViRegisterSnapshot& s : test_support::presented_snapshots()) {
                    if (s.origin == 0x00123000 + 0x1028 && s.control == control && s.h_start == h_start) {
                        return true;
                    }
                }
                return false;
            });
        };
        std::printf("blanked: %d\n", shown(0x13004, 0));
        std::printf("current framebuffer %llX\n", static_cast<unsigned long long>(call(func_8008D340, {})));
        call(func_8008DDF0, {0x100});  // the low byte: off
        std::printf("unblanked: %d\n", shown(0x13004, 0x101C));

        test_support::PostedMessages retraces(rdram, 0x80200000);
        call(func_8008D890, {retraces.queue(), 0x7E, 2});
        // Retraces go on while the test collects: more than two may have arrived by then.
        std::vector<uint32_t> messages = retraces.collect(2);
        bool all_retraces = std::all_of(messages.begin(), messages.end(), [](uint32_t m) {
            return m == 0x7E;
        });
        std::printf("retrace messages: %s, %s\n", messages.size() >= 2 ? "two or more" : "fewer than two",
                    all_retraces ? "all 0x7E" : "not all 0x7E");

        constexpr uint32_t task = 0x80140000;
        recomp::store_u32(rdram, task + offsetof(osrt::OSTask, type), osrt::graphics_task_type);
        recomp::store_u32(rdram, task + offsetof(osrt::OSTask, data_ptr), 0x80130000);
        call(func_8008D12C, {task});
        std::printf("task drawn: %d\n", test_support::wait_for_calls([](const std::vector<std::string>& calls) {
                        return std::find(calls.begin(), calls.end(), "send_dl type=1 list=0x80130000") != calls.end();
                    }));
    });
    EXPECT_EQ(outcome.exit_status, 0) << "signal " << outcome.signal << "\n" << outcome.err;
    EXPECT_EQ(outcome.out,
              "next framebuffer FFFFFFFF80123000\n"
              "blanked: 1\n"
              "current framebuffer FFFFFFFF80123000\n"
              "unblanked: 1\n"
              "retrace messages: two or more, all 0x7E\n"
              "task drawn: 1\n");
}

}  // namespace

}  // namespace routine_table_test
