/*
 * Chooses the function that runs a signal-processor task: the audio microcode for a match on both
 * type and address, otherwise a stub that executes nothing. Each of the two adds one to
 * rsp_task_count when it runs, and that count limits the log lines.
 */
#include "host/rsp_microcode.h"

#include <cstdio>

#include "generated/audio_microcode.h"
#include "host/counters.h"
#include "osrt/os_task.h"

namespace host {
namespace {

constexpr uint32_t logged_tasks = 8;

void log_task(const osrt::OSTask* task) {
    std::fprintf(stderr, "[rsp] task type=%u ucode=0x%08X size=%u data=0x%08X data_size=%u list=0x%08X list_size=%u\n",
                 task->type, task->ucode, task->ucode_size, task->ucode_data, task->ucode_data_size, task->data_ptr,
                 task->data_size);
}

}  // namespace

recomp::RspUcodeFunc* select_rsp_microcode(const osrt::OSTask* task) {
    // The count advances only when the chosen function runs, so this shows about the first eight.
    if (rsp_task_count.load() < logged_tasks) {
        log_task(task);
    }
    if (task->type == osrt::audio_task_type && task->ucode == audio_ucode_address) {
        return run_audio_task;
    }
    return skip_rsp_task;
}

int32_t run_audio_task(uint8_t* rdram, uint32_t ucode_address) {
    rsp_task_count.fetch_add(1);
    return korvel_audio_ucode(rdram, ucode_address);
}

int32_t skip_rsp_task(uint8_t* /*rdram*/, uint32_t ucode_address) {
    // fetch_add returns the value before the addition, so the first task is logged as #1.
    uint32_t count = rsp_task_count.fetch_add(1) + 1;
    if (count <= logged_tasks) {
        std::fprintf(stderr, "[rsp] diagnostic task #%u ucode=0x%08X (not executed)\n", count, ucode_address);
    }
    // The result is that of a normal exit, although no microcode ran.
    return recomp::rsp_exit_normal;
}

}  // namespace host
