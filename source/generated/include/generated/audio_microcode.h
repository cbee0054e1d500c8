#pragma once
// The recompiled audio microcode: runs one audio task of the game on the signal processor's
// data memory (the task and the microcode data are already there) and console memory, and
// returns its exit reason (1 for the normal end of the task).
#include <cstdint>

extern "C" int32_t korvel_audio_ucode(uint8_t* rdram, uint32_t ucode_address);
