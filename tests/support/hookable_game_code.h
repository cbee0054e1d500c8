#pragma once
// A small game for the tests of hooked game functions: two sections of MIPS functions, whose
// code goes into a cartridge image, and their native counterparts, host functions written as
// the recompiled code of those functions would behave. Each native function has a 16-byte-aligned
// entry of its own, as every recompiled game function has, so that an entry jump stays inside it.
//
// Both sections lie in the boot segment (cartridge 0x1000 up, loaded at 0x80000400), so the game
// start puts their functions into the function table.
#include <cstdint>
#include <span>

#include "recomp/context.h"

namespace test_support::hookable {

// "calls": cartridge 0x1040, console 0x80000440.
inline constexpr uint32_t calls_rom = 0x1040;
inline constexpr uint32_t calls_ram = 0x80000440;
inline constexpr uint32_t add_offset = calls_ram + 0x00;    // 8 bytes: v0 = a0 + 0x100
inline constexpr uint32_t call_add = calls_ram + 0x10;      // 32 bytes: calls add_offset, then v0 += 0x20
inline constexpr uint32_t size_unknown = calls_ram + 0x30;  // v0 = a0 + 0x300; its size is not listed

// "relocated": cartridge 0x1200, console 0x80000600. Each function gives v0 = the console
// address of a word of the section, built by a lui/addiu pair whose two relocations name it, so
// it follows where the section is loaded. Relocations lie inside each function and in the gaps.
inline constexpr uint32_t relocated_rom = 0x1200;
inline constexpr uint32_t relocated_ram = 0x80000600;
inline constexpr uint32_t relocated_index = 1;                    // its position (and index) in the section table
inline constexpr uint32_t first_address = relocated_ram + 0x00;   // v0 = section + 0x80
inline constexpr uint32_t second_address = relocated_ram + 0x20;  // v0 = section + 0x90
inline constexpr uint32_t third_address = relocated_ram + 0x40;   // v0 = section + 0xA0
inline constexpr uint32_t relocated_function_size = 0x10;

constexpr uint64_t add_offset_result(uint64_t a0) {
    return a0 + 0x100;
}
constexpr uint64_t call_add_result(uint64_t add_offset_v0) {
    return add_offset_v0 + 0x20;
}

// Makes the two sections the runtime's section table (process-wide, in place of any other).
void register_hookable_sections();
// The runtime's table empty again.
void unregister_hookable_sections();
// Writes the sections' MIPS code into `image` as the cartridge stores it (big-endian).
void write_hookable_code(std::span<uint8_t> image);
// The native function standing for the MIPS function at `address`; null for other addresses.
recomp_func_t* native_function(uint32_t address);

}  // namespace test_support::hookable
