#pragma once
// The host's microcode lookup, used in every run: the game's audio tasks go to the recompiled
// audio microcode; every other non-graphics task is answered by a placeholder that logs it
// and reports a normal end. Both count the tasks they receive in rsp_task_count.
#include <cstdint>

#include "generated/audio_game_data.h"
#include "recomp/rsp.h"

namespace osrt {
struct OSTask;
}

namespace host {

// Console address of the game's audio microcode.
inline constexpr uint32_t audio_ucode_address = generated::audio::microcode_text;

// The StartConfig's microcode lookup; never null. Logs about the first eight tasks.
recomp::RspUcodeFunc* select_rsp_microcode(const osrt::OSTask* task);

// Counts the task, then runs the audio microcode and returns its exit reason.
int32_t run_audio_task(uint8_t* rdram, uint32_t ucode_address);
// Counts the task, logs the first eight, and returns a normal end without running anything.
int32_t skip_rsp_task(uint8_t* rdram, uint32_t ucode_address);

}  // namespace host
