#pragma once
// A fixed corpus of hand-assembled MIPS functions for the live recompiler's generators, run
// against the reference interpreter: every integer, shift, load and store form, multiply and
// divide, float arithmetic, conversions, compares and rounding modes, every conditional branch
// (likely and linking ones included), calls by name, by register and as tail calls, a loop, a
// jump table, immediates relocated against a second section, and the words an outside MIPS core
// found the generators wrong on (writes to register 0, sltiu of register 0, the doubleword
// conversions, mov.s).
//
// The functions read and write what the random starting states of the live-code tests hold:
// integers from gp (the data area), finite singles at gp + 0x800 and doubles at gp + 0x900, and
// one word at far_data_address. They never divide by zero in 32 bits, never make a NaN, and
// round only values that are not halfway between two integers.
#include <cstdint>
#include <vector>

#include "zentrock/context.h"

namespace test_support::mips_corpus {

// The sum of 1..a0 in a counting loop.
std::vector<uint32_t> sum_loop();
// v1 = one value per case of a1 (0..3) through a jump table at `table` (right after the
// function), -1 otherwise; and the table's four entries for the function at `dispatch`.
std::vector<uint32_t> switch_function(uint32_t table);
std::vector<uint32_t> switch_table(uint32_t dispatch);
// Calls the sum loop at `sum` with a0 + 1, keeps the sum on its stack, counts in s0 and s1
// around a likely branch on it, calls the switch at `dispatch`, and leaves sum + case value in s2.
std::vector<uint32_t> calling_function(uint32_t sum, uint32_t dispatch);

// Where the corpus lies: its code section, and the section its relocations address.
constexpr uint32_t code_address = 0x80200000;
constexpr uint32_t relocated_section_address = 0x80300000;
// The function whose immediates are relocated: t0 = the high half of far_data_address, v0 =
// the word there, t1 and t2 = the address (through daddiu and addiu).
constexpr uint32_t relocated_function_address = code_address + 0xB00;
// The word the relocated function reads; its low half (0x8010) is negative as a signed
// immediate, so the high half of its address is rounded up.
constexpr uint32_t far_data_address = 0x80308010;

// The corpus as a recompiler context: section 0 holds the code (relocatable), section 1 the
// relocated data; each function is named func_XXXXXXXX after its address.
Zentrock::Context corpus_context();
// A function tests call (the others are only called by them). A function that counts loops in
// a0 and selects a switch case by a1 needs both small.
struct Entry {
    uint32_t vram;
    bool needs_small_a0_a1 = false;
};
std::vector<Entry> corpus_entries();

}  // namespace test_support::mips_corpus
