#pragma once
// A reference interpreter of the console's MIPS CPU and FPU instructions that the live recompiler
// translates, written from the instruction set's definitions: the oracle that generated code is
// compared against. It runs code placed in console memory (the memory layout of
// test_support::ConsoleTest: console address A at rdram + (A − 0x80000000), bytes at A xor 3)
// on a register context, with delay slots, likely branches, calls and jumps through registers.
//
// Where the system defines what the console leaves open, the interpreter follows the system:
// the floating-point control register holds only the rounding mode, which is the host thread's
// own; add, addi, dadd and daddi do not trap on overflow. Division by zero gives the console's
// results. Float compares with a NaN operand follow the console (ordered relations false), which
// the live generator does not.
#include <cstdint>
#include <string>

#include "recomp/context.h"

namespace test_support {

class MipsInterpreter {
public:
    MipsInterpreter(uint8_t* rdram, recomp_context& ctx) : rdram_(rdram), ctx_(ctx) {}

    enum class Stop {
        Returned,
        UnknownInstruction,
        StepLimit
    };

    // Calls the function at `entry` with ra set to a return address of its own and runs until the
    // function returns there. `error` names an instruction the interpreter does not know.
    Stop call(uint32_t entry, uint64_t step_limit = 1'000'000);

    uint64_t hi = 0;
    uint64_t lo = 0;
    bool condition = false;  // the float compare condition
    std::string error;

    // Where `call` places ra; the interpreter stops when control reaches it.
    static constexpr uint32_t return_address = 0x80FFFFF0;

private:
    // One instruction at pc_; false for one it does not know.
    bool step();
    bool execute_special(uint32_t word);
    bool execute_regimm(uint32_t word);
    bool execute_cop1(uint32_t word);
    bool execute_float_arithmetic(uint32_t word, uint32_t fmt);
    bool execute_memory(uint32_t word, uint32_t opcode);

    void branch(bool taken, uint32_t word, bool likely);
    void jump_to(uint32_t target);

    uint64_t& gpr(uint32_t n);
    void set_gpr(uint32_t n, uint64_t value);

    uint8_t load_byte(uint64_t address) const;
    void store_byte(uint64_t address, uint8_t value);
    uint64_t load_big_endian(uint64_t address, unsigned bytes) const;
    void store_big_endian(uint64_t address, uint64_t value, unsigned bytes);

    uint32_t float_word(uint32_t n) const;  // the 32-bit word view, through the FR mode
    void set_float_word(uint32_t n, uint32_t value);
    float single(uint32_t n) const;
    void set_single(uint32_t n, float value);
    double double_value(uint32_t n) const;
    void set_double(uint32_t n, double value);
    bool fr_set() const;

    uint8_t* rdram_;
    recomp_context& ctx_;
    uint32_t pc_ = 0;
    uint32_t next_pc_ = 0;
    uint64_t zero_ = 0;
};

}  // namespace test_support
