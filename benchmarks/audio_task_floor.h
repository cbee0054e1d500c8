#pragma once
// The audio task's floor: the commands of the game's frame lists computed directly in SIMD C++ at
// the audio microcode library's instruction set (SSE4.1), with none of the signal processor's
// registers, accumulator or dispatch kept, over the project's microcode data (the constants it
// uses are folded into the arithmetic). It handles what frame lists do: buffers on 16-byte
// boundaries, no buffer overlapping another within a command; its results are checked against
// the microcode's before it is measured.
#include <cstdint>

namespace korvel_bench {

// Runs the list the task record names (its address at data memory 0xFF0, its size at 0xFF4) on
// `dmem`, a 4 KiB data memory in the signal processor's layout (byte A at A xor 3), reading and
// writing console memory at `rdram` as the microcode does.
void run_audio_task_floor(uint8_t* rdram, uint8_t* dmem);

}  // namespace korvel_bench
