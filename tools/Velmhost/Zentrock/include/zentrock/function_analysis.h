#pragma once
// Function analysis: one forward pass over a function's decoded instructions that follows how
// compiled switch statements build a jump-table address in registers (lui, addiu, the addu of
// the scaled index, the lw of the entry, the jr through it), also through words saved to and
// reloaded from the stack frame, and records each table found.
#include <cstdint>
#include <vector>

#include "zentrock/mips_decoder.h"

namespace Zentrock {

// What the analysis knows of one general register or one word of the stack frame.
struct TrackedRegister {
    uint32_t upper_value = 0;       // loaded by lui (immediate << 16)
    uint32_t lower_offset = 0;      // sign-extended immediate of the addiu applied to it
    uint32_t sum_vram = 0;          // the addu that added an index
    uint8_t index_register = 0;     // the register that addu added
    uint32_t got_entry_offset = 0;  // offset from $gp of a global offset table word read
    bool has_upper = false;
    bool has_lower = false;
    bool has_index = false;
    bool has_got_entry = false;
    uint32_t load_vram = 0;           // the lw that read a table word
    uint32_t load_sum_vram = 0;       // sum_vram of the register it read through
    uint32_t table_address = 0;       // the address it read (the lw immediate through the GOT)
    uint8_t load_index_register = 0;  // index_register of the register it read through
    bool holds_table_entry = false;
    bool holds_got_table_entry = false;
};

struct JumpTable {
    uint32_t address = 0;  // vram of the first entry
    uint32_t index_register = 0;
    uint32_t rom_offset = 0;  // position of the table in the context's rom_bytes
    uint32_t load_vram = 0;
    uint32_t sum_vram = 0;
    uint32_t jump_vram = 0;
    uint16_t section_index = 0;
    uint32_t got_entry_offset = 0;
    bool got_relative = false;  // entries are relative to the global pointer
    std::vector<uint32_t> targets;
};

constexpr int gp_register = 28;
constexpr int sp_register = 29;
constexpr int ra_register = 31;

// One step of the pass. False only when a stack store or load uses an offset that is negative or
// not a multiple of 4 (the reason is printed on standard error).
bool analyze_instruction(const Instruction& instruction, TrackedRegister (&registers)[32],
                         std::vector<TrackedRegister>& stack_slots, std::vector<JumpTable>& jump_tables,
                         bool section_has_gp_value);

}  // namespace Zentrock
