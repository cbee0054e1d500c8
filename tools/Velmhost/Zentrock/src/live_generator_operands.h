#pragma once
// Where the live generator finds the operands of an operation: register and float slots of the
// context, immediates of the instruction, and the registers that hold hi, lo and the float
// condition inside a generated function.
#include <cstdint>
#include <optional>

#include "zentrock/generator.h"
#include "zentrock/jit/code_builder.h"
#include "zentrock/live_generator.h"

namespace Zentrock::live {

// S0 holds rdram + 0x80000000: subtracting this bias gives rdram back.
inline constexpr int32_t rdram_bias = -0x7FFFFFFF - 1;

struct Location {
    enum class Kind : uint8_t {
        Immediate,
        Memory,
        Register
    };
    Kind kind = Kind::Immediate;
    int64_t immediate = 0;
    jit::Address address{jit::Reg::S1, std::nullopt, 0};
    jit::Reg reg = jit::Reg::R0;
    bool word_view = false;  // a 32-bit view of a float register (its word or single view)
};

bool is_word_view(Operand operand);       // FdU32L, FsU32L, FtU32L
bool is_high_word_view(Operand operand);  // FdU32H, FsU32H, FtU32H
bool is_immediate(Operand operand);       // ImmU16, ImmS16, Sa, Sa32, Zero

// The operand's location; none for the high-word views. The odd register of a word view is
// reached through the context's odd-float pointer, which is first loaded into `scratch`, so the
// location is valid until `scratch` changes.
std::optional<Location> locate(jit::CodeBuilder& builder, Operand operand, const InstructionContext& ctx,
                               jit::Reg scratch);

// destination = the value at the location: 64 bits, or a word view's 32 bits sign-extended.
void load_value(jit::CodeBuilder& builder, jit::Reg destination, const Location& location);
// The location = source: 64 bits, or the low 32 bits into a word view.
void store_value(jit::CodeBuilder& builder, const Location& location, jit::Reg source);

// destination = general register n (register 0 reads 0), read as `access`.
void load_register(jit::CodeBuilder& builder, jit::Reg destination, int n, jit::Access access = jit::Access::U64);
int32_t register_slot(int n);

// destination = the load address of a relocated immediate's section plus its offset, from the
// inputs' section address tables; false when the table is missing.
bool load_relocated_address(jit::CodeBuilder& builder, const LiveGeneratorInputs& inputs, const InstructionContext& ctx,
                            jit::Reg destination);

// destination = its own low 16 bits, sign-extended.
void sign_extend_16(jit::CodeBuilder& builder, jit::Reg destination);

}  // namespace Zentrock::live
