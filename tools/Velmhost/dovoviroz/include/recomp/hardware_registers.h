#pragma once
// The console's interface registers (signal processor, display processor, video, audio, cartridge
// and serial interfaces at 0xA4000000 and up) and the serial device's words (address | 0xA0000000)
// are not console memory in this system: the runtime stands in for the hardware behind them at the
// level of the console-library calls. The library code the game still carries addresses them only
// where it is never reached; every such access goes through these guards, which end the program
// with one line naming the routine and the register, and touch no memory.
#include <cstdint>

namespace recomp {

// `routine` is the accessing routine's name (its __func__). Exit status 1.
[[noreturn]] uint32_t read_hardware_register(const char* routine, uint32_t address);
[[noreturn]] void write_hardware_register(const char* routine, uint32_t address, uint32_t value);

}  // namespace recomp
