#pragma once
// The console memory block: 4 GiB of address space reserved without access, of which the
// first 512 MiB (console 0x80000000-0x9FFFFFFF) are readable and writable. Every other 32-bit
// console address falls inside the reservation and faults there, never elsewhere in the process.
#include <cstdint>
#include <memory>

namespace recomp {

inline constexpr uint64_t console_reservation_size = 0x100000000ull;  // 4 GiB
inline constexpr uint64_t console_writable_size = 0x20000000ull;      // 512 MiB
inline constexpr uint32_t console_memory_size = 0x00800000;           // what the game sees: 8 MiB

class ConsoleMemory {
public:
    // Reserves the block and makes the writable window accessible. Null when either step
    // fails; what was reserved is released again.
    static std::unique_ptr<ConsoleMemory> reserve();

    ~ConsoleMemory();
    ConsoleMemory(const ConsoleMemory&) = delete;
    ConsoleMemory& operator=(const ConsoleMemory&) = delete;

    // Host address of console 0x80000000: the `rdram` every recompiled routine receives.
    uint8_t* base() const {
        return base_;
    }

    // Returns the block to the system; false when the system refused. Afterwards base() is null.
    bool release();

private:
    explicit ConsoleMemory(uint8_t* base) : base_(base) {}
    uint8_t* base_;
};

// The console address whose bytes would lie at `host_address`, when it lies inside the
// reservation of the block reserved last (and not released yet): crash reports name the console
// address a faulting access reached. Safe inside a signal handler.
bool console_address_at(uint64_t host_address, uint32_t& console_address);

// Boot variables the console's boot code leaves for the game (words at console addresses).
inline constexpr uint32_t tv_type_address = 0x80000300;
inline constexpr uint32_t rom_base_address = 0x80000308;
inline constexpr uint32_t reset_type_address = 0x8000030C;
inline constexpr uint32_t memory_size_address = 0x80000318;

// Writes the boot variables: NTSC television, cartridge base 0xB0000000, cold reset, 8 MiB.
void write_boot_variables(uint8_t* rdram);

}  // namespace recomp
