// The host's microcode lookup and its two microcode functions, and the game's audio tasks
// through the runtime's task runner. The task counter is process-wide and never reset, so each
// case runs in a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "generated/audio_game_data.h"
#include "host/counters.h"
#include "host/rsp_microcode.h"
#include "osrt/event_threads.h"
#include "osrt/os_task.h"
#include "recomp/console_memory.h"
#include "recomp/memory.h"
#include "recomp/rsp.h"
#include "support/audio_game_data.h"
#include "support/child_process.h"
#include "support/event_fixture.h"

namespace rsp_microcode_test {

namespace {

using test_support::run_in_child;

// The braces zero the other fields, so a test sets only what it relies on.
osrt::OSTask task_of(uint32_t type, uint32_t ucode) {
    osrt::OSTask task{};
    task.type = type;
    task.ucode = ucode;
    return task;
}

TEST(SelectRspMicrocode, OnlyTheGamesAudioMicrocodeRunsEveryOtherTaskIsSkipped) {
    auto outcome = run_in_child([] {
        struct Case {
            uint32_t type;
            uint32_t ucode;
        };
        // The first case is the match; each of the others changes a single field, either the type
        // or the microcode address (by 4 bytes). A lookup that compared only one of the two would
        // therefore print "audio" too often.
        for (Case c : {Case{2, 0x800753E0}, Case{2, 0x800753E4}, Case{3, 0x800753E0}, Case{1, 0x800753E0}}) {
            osrt::OSTask task = task_of(c.type, c.ucode);
            // The choice is recognised by comparing function pointers, without running the
            // microcode.
            recomp::RspUcodeFunc* chosen = host::select_rsp_microcode(&task);
            std::printf("%s ", chosen == host::run_audio_task ? "audio" : chosen == host::skip_rsp_task ? "skip" : "?");
        }
        std::printf("\n");
    });
    EXPECT_EQ(outcome.out, "audio skip skip skip \n");
}

TEST(SelectRspMicrocode, LogsAboutTheFirstEightTasksAndSkippedTasksCountAndEndNormally) {
    auto outcome = run_in_child([] {
        for (uint32_t i = 0; i < 9; ++i) {
            // The address grows by one per task, which ties each logged line to its own task and
            // would reveal a lost or repeated one.
            osrt::OSTask task = task_of(4, 0x80001000 + i);
            task.ucode_size = 0x80;
            task.ucode_data = 0x80002000;
            task.ucode_data_size = 0x40;
            task.data_ptr = 0x80003000;
            task.data_size = 0x20;
            recomp::RspUcodeFunc* microcode = host::select_rsp_microcode(&task);
            // Null stands in for console memory, so the skipping function must return without
            // reading it.
            std::printf("%d ", microcode(nullptr, task.ucode));
        }
        std::printf("\ncounted %u\n", host::rsp_task_count.load());
    });
    // The ninth task is still counted and still returns 1; only its log lines are left out.
    EXPECT_EQ(outcome.out, "1 1 1 1 1 1 1 1 1 \ncounted 9\n");
    std::string expected;
    for (uint32_t i = 0; i < 8; ++i) {
        char lines[240];
        // Two lines are expected per task. Addresses appear in hex but sizes in decimal: 0x80
        // becomes 128, 0x40 becomes 64 and 0x20 becomes 32.
        std::snprintf(lines, sizeof(lines),
                      "[rsp] task type=4 ucode=0x%08X size=128 data=0x80002000 data_size=64 list=0x80003000 "
                      "list_size=32\n[rsp] diagnostic task #%u ucode=0x%08X (not executed)\n",
                      0x80001000 + i, i + 1, 0x80001000 + i);
        expected += lines;
    }
    EXPECT_EQ(outcome.err, expected);
}

// An audio task of the game in console memory: its microcode data's dispatch table leads
// opcode 14 (SETRATE2LO) to `entry`, and its list is two such commands.
constexpr uint32_t audio_task = 0x80100000;
// Lies 0x100 bytes past the task, so the task structure must stay within that size or the two
// would overlap.
constexpr uint32_t audio_list = 0x80100100;

// release() gives up ownership, so the memory outlives this function and the returned base stays
// valid until the child process exits.
uint8_t* console_memory_with_audio_task(uint16_t entry) {
    uint8_t* rdram = recomp::ConsoleMemory::reserve().release()->base();
    test_support::audio_game_data::plant_dispatch_entry(rdram, 14, entry);
    // Each command is two words, with the opcode in the top byte of the first: 0x0E is 14. The two
    // values differ so that finding 0x1234 afterwards shows the second command ran as well.
    const uint32_t list[] = {0x0E000000, 0x1111, 0x0E000000, 0x1234};
    for (uint32_t i = 0; i < 4; ++i) {
        recomp::store_u32(rdram, audio_list + 4 * i, list[i]);
    }
    osrt::OSTask task = task_of(osrt::audio_task_type, host::audio_ucode_address);
    task.ucode_data = generated::audio::microcode_data;
    task.ucode_data_size = 2048;
    task.data_ptr = audio_list;
    task.data_size = sizeof(list);
    std::memcpy(recomp::host_address(rdram, audio_task), &task, sizeof(task));  // console words are in host order
    return rdram;
}

// The big-endian halfword at data-memory address `address`.
uint16_t dmem_halfword(uint32_t address) {
    // Bytes are stored reversed within each 32-bit word, hence the ^ 3. For 0xFEA the high byte is
    // read from index 0xFE9 and the low byte from 0xFE8.
    return static_cast<uint16_t>(recomp::rsp_dmem()[address ^ 3] << 8 | recomp::rsp_dmem()[(address + 1) ^ 3]);
}

TEST(RunAudioTask, ATaskOfTheGamesAudioMicrocodeRunsThroughTheRunnerToItsEnd) {
    auto outcome = run_in_child([] {
        uint8_t* rdram = console_memory_with_audio_task(0x12B0);
        // Must precede the run, because the runner asks this lookup which function to call for the
        // task.
        recomp::set_rsp_ucode_lookup(host::select_rsp_microcode);
        bool succeeded =
            recomp::run_rsp_task(rdram, reinterpret_cast<const osrt::OSTask*>(recomp::host_address(rdram, audio_task)));
        std::printf("%d, %u counted, second rate low %04X\n", succeeded, host::rsp_task_count.load(),
                    dmem_halfword(0xFEA));
    });
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "1, 1 counted, second rate low 1234\n");
}

TEST(RunAudioTask, AnUnhandledJumpFailsTheTaskAndTheTaskThreadEndsTheProgram) {
    auto outcome = run_in_child([] {
        // The planted entry 0x0ABC shows up in the expected message as 0x1ABC, that is with 0x1000
        // set.
        uint8_t* rdram = console_memory_with_audio_task(0x0ABC);
        // The runner and the lookup are installed before the task is submitted, since another
        // thread picks it up and may do so at once.
        test_support::install_test_callbacks({.run_task = recomp::run_rsp_task});
        recomp::set_rsp_ucode_lookup(host::select_rsp_microcode);
        osrt::init_events(rdram, {});
        osrt::submit_rsp_task(rdram, audio_task);
        // The 20 seconds are only an upper bound. If the process survives them, the line printed
        // next makes the parent's check fail instead of letting the test hang.
        std::this_thread::sleep_for(std::chrono::seconds(20));  // the task thread ends the process first
        std::printf("still running\n");
    });
    EXPECT_EQ(outcome.exit_status, 1);
    // Only the start is compared, up to the colon, so the rest of the source position may change
    // when the microcode is regenerated.
    EXPECT_TRUE(
        outcome.out.starts_with("Unhandled jump target 0x1ABC in microcode korvel_audio_ucode, coming from "
                                "[source/generated/audio_microcode/audio_ucode:"))
        << outcome.out;
    EXPECT_EQ(outcome.out.find("still running"), std::string::npos);
    // Searched for rather than compared whole, as other lines may share the error output.
    EXPECT_NE(outcome.err.find("RSP ucode 2 exited unexpectedly. exit_reason: 3\nFailed to execute task type: 2\n"),
              std::string::npos)
        << outcome.err;
}

}  // namespace

}  // namespace rsp_microcode_test
