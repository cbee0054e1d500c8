#pragma once
// Seeded random MIPS instruction sequences for the differential tests of the generators: integer
// arithmetic, logic, shifts, loads and stores of a data area that the base register (gp) holds,
// multiply and divide, float arithmetic, moves, conversions and compares with branches on them,
// and branches (likely ones included) over a counter step. Each sequence ends with jr ra, nop.
//
// Float values stay bounded so that no operation makes a NaN, an infinity or a conversion out of
// range: there the console traps or leaves the result open.
#include <cstdint>
#include <vector>

namespace test_support::mips_sequences {

// The data area the sequences address from the base register: integers (the stores stay
// there), then finite singles and doubles that the float loads read.
constexpr uint32_t base_register = 28;  // gp: holds the data area's address, never written
constexpr uint32_t data_size = 0x1000;
constexpr uint32_t integer_bytes = 0x800;
constexpr uint32_t singles_offset = 0x800;
constexpr uint32_t doubles_offset = 0x900;
constexpr uint32_t float_values = 32;  // of each kind

struct SequenceRules {
    // Divisions by register 0 or any register: hi and lo of a division by zero are the console's
    // own (which the system gives), and left open by the instruction set.
    bool zero_divisors = true;
    // add, sub, addi and their doubleword forms: an overflow traps on the console (and ends an
    // outside core's process), where the generators wrap as addu does; otherwise the wrapping
    // forms are written in their place.
    bool overflow_traps = true;
    // 32-bit operations whose inputs are not sign-extended words, and the upper half a partial
    // lwr leaves: the 64-bit instruction set leaves their results open. Otherwise such an input
    // is first made a word (sll r, r, 0) and a partial lwr's result is made one after it.
    bool unpredictable_words = true;
};

// About `length` instructions of the seed, then jr ra, nop.
std::vector<uint32_t> random_sequence(uint32_t seed, unsigned length, SequenceRules rules = {});

// A sequence of the seed for the comparison with an outside MIPS core: hi and lo are set to 0
// first (generated code keeps them as locals without a value at entry) and copied to k0 and k1
// (registers the sequences do not use) before the return, so that the registers show them;
// divisors are never zero, no arithmetic traps on overflow and no result is left open.
std::vector<uint32_t> outside_core_sequence(uint32_t seed);
constexpr uint32_t hi_copy_register = 26;
constexpr uint32_t lo_copy_register = 27;
// The sequences compared with the outside core, and the first of them whose C text the build
// writes and compiles.
constexpr uint32_t outside_core_sequences = 10000;
constexpr uint32_t outside_core_text_sequences = 2000;

}  // namespace test_support::mips_sequences
