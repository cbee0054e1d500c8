#pragma once
// Cartridge DMA: the console's peripheral-interface transfers between console memory and the
// cartridge, served from the cartridge image (reads only) and from the save memory
// (recomp/saves.h).
//
// Physical address map: 0x10000000 and above is the cartridge (image offset = address −
// 0x10000000), 0x08000000-0x0FFFFFFF the save memory (offset = address − 0x08000000), anything
// lower is no known region. The console side of a transfer must lie inside the writable
// window of console memory (console 0x80000000-0x9FFFFFFF).
//
// A transfer that would leave its buffer (past the end of the cartridge image or of the save
// memory, or outside the writable window) is refused with a "[WARN] PI DMA ..." line on
// standard error and copies nothing; so is one to or from an unknown region. Every transfer
// ends with its completion message, refused or not, so the game never waits forever.
#include <cstdint>

namespace recomp {

inline constexpr uint32_t cartridge_physical_base = 0x10000000;
inline constexpr uint32_t save_physical_base = 0x08000000;
inline constexpr uint32_t dma_direction_read = 0;  // into console memory; any other value writes from it

// Console memory of the cartridge handle the game is given (just past the game's 8 MiB).
inline constexpr uint32_t cart_handle_address = 0x80800000;

// One transfer of `size` bytes, then message 0 to `queue`: sent directly from a game thread,
// posted (kind cartridge) from any other host thread. `console_address` is sign-extended.
// Reaching the save memory with a save type that has none ends the process (status 1); a
// write to the cartridge raises std::runtime_error "ROM DMA write unimplemented".
void do_dma(uint8_t* rdram, uint32_t queue, uint64_t console_address, uint32_t physical, uint32_t size,
            uint32_t direction);

// The cartridge read of do_dma without a completion message (the boot load at game start).
void load_rom_to_ram(uint8_t* rdram, uint64_t console_address, uint32_t physical, uint32_t size);

}  // namespace recomp
