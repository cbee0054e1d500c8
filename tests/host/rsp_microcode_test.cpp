// The host's microcode lookup and its two microcode functions. The task counter is
// process-wide and never reset, so each case runs in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/counters.h"
#include "osrt/os_task.h"
#include "host/rsp_microcode.h"
#include "support/child_process.h"

namespace {

using test_support::run_in_child;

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
        for (Case c : {Case{2, 0x800753E0}, Case{2, 0x800753E4}, Case{3, 0x800753E0}, Case{1, 0x800753E0}}) {
            osrt::OSTask task = task_of(c.type, c.ucode);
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
            osrt::OSTask task = task_of(4, 0x80001000 + i);
            task.ucode_size = 0x80;
            task.ucode_data = 0x80002000;
            task.ucode_data_size = 0x40;
            task.data_ptr = 0x80003000;
            task.data_size = 0x20;
            recomp::RspUcodeFunc* microcode = host::select_rsp_microcode(&task);
            std::printf("%d ", microcode(nullptr, task.ucode));
        }
        std::printf("\ncounted %u\n", host::rsp_task_count.load());
    });
    EXPECT_EQ(outcome.out, "1 1 1 1 1 1 1 1 1 \ncounted 9\n");
    std::string expected;
    for (uint32_t i = 0; i < 8; ++i) {
        char lines[240];
        std::snprintf(lines, sizeof(lines),
                      "[rsp] task type=4 ucode=0x%08X size=128 data=0x80002000 data_size=64 list=0x80003000 "
                      "list_size=32\n[rsp] diagnostic task #%u ucode=0x%08X (not executed)\n",
                      0x80001000 + i, i + 1, 0x80001000 + i);
        expected += lines;
    }
    EXPECT_EQ(outcome.err, expected);
}

TEST(RunAudioTask, ReachesTheAudioMicrocodeWhichIsNotBuiltYet) {
    // The audio microcode is not built yet: reaching it ends the program, naming it.
    auto outcome = run_in_child([] {
        host::run_audio_task(nullptr, host::audio_ucode_address);
        std::printf("returned\n");
    });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "[recomp] the audio microcode (0x800753E0) was reached but is not built yet\n");
}

}  // namespace
