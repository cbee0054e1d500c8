#pragma once
// The machine-code builder of the live recompiler: a small set of x86-64 instructions under
// fixed register names, assembled into executable memory.
//
// Registers: S0..S4 are preserved across calls (a function frame saves them), R0..R3 are
// scratch. A function frame receives its two pointer arguments in S0 and S1; calls take their
// first three integer arguments in R0, R1 and R2 and leave their result in R0. A trampoline
// frame keeps its two arguments in R0 and R1. FR0 and FR1 are float scratch registers; a call
// takes its float argument in FR0 and leaves a float result there. Calls change every scratch
// register; no other instruction changes a register it does not name.
//
// Labels and call slots are handles that stay valid after generation: the generated Code
// reports their addresses. A call slot is a 64-bit word placed after the code that holds the
// target of an indirect call; it is written after generation, before the code runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "zentrock/jit/executable_memory.h"

namespace Zentrock::jit {

enum class Reg : uint8_t {
    R0,
    R1,
    R2,
    R3,
    S0,
    S1,
    S2,
    S3,
    S4
};

// Conditions of compare-and-jump: equality, unsigned and signed ordering of the first operand
// against the second.
enum class Condition : uint8_t {
    Equal,
    NotEqual,
    Below,
    BelowEqual,
    Above,
    AboveEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
};

// Memory at base + index + displacement.
struct Address {
    Reg base;
    std::optional<Reg> index;
    int32_t displacement = 0;
};

// How a load reads memory: its width and how the value is extended to 64 bits.
enum class Access : uint8_t {
    U8,
    S8,
    U16,
    S16,
    U32,
    S32,
    U64
};

enum class Alu : uint8_t {
    Add,
    Subtract,
    And,
    Or,
    Xor
};
enum class Shift : uint8_t {
    Left,
    RightLogical,
    RightArithmetic
};

enum class FReg : uint8_t {
    FR0,
    FR1
};
enum class Precision : uint8_t {
    Single,
    Double
};
enum class FloatOp : uint8_t {
    Add,
    Subtract,
    Multiply,
    Divide
};
// Float comparisons of the first operand against the second. Each also holds when either
// operand is NaN (the host's unordered compare sets every flag these conditions test).
enum class FloatCondition : uint8_t {
    Equal,
    Less,
    LessEqual
};

struct Label {
    uint32_t id = 0;
};

struct CallSlot {
    uint32_t label_id = 0;
    uint64_t initial_target = 0;
};

// Generated code in executable memory; frees it when destroyed.
class Code {
public:
    Code() = default;
    Code(ExecutableMemory& memory, ExecutableBlock block, std::size_t size);
    Code(Code&& other) noexcept;
    Code& operator=(Code&& other) noexcept;
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    ~Code();

    bool empty() const {
        return block_.execute == nullptr;
    }
    void* execute_address() const {
        return block_.execute;
    }
    std::size_t size() const {
        return size_;
    }
    // Write address minus execute address.
    std::intptr_t executable_offset() const;
    // Writes a 64-bit word at an execute address inside the code.
    void write_u64(uintptr_t execute_address, uint64_t value);

private:
    void free();

    ExecutableMemory* memory_ = nullptr;
    ExecutableBlock block_{};
    std::size_t size_ = 0;
};

class CodeBuilder {
public:
    CodeBuilder();
    ~CodeBuilder();
    CodeBuilder(const CodeBuilder&) = delete;
    CodeBuilder& operator=(const CodeBuilder&) = delete;

    Label new_label();
    // Binds the label at the current position. A label binds once.
    void bind(Label label);
    bool is_bound(Label label) const;

    // Frame of a function taking two pointers (into S0 and S1) that saves S0..S4.
    void enter_function();
    // Returns from the function frame without a value.
    void return_from_function();

    void move(Reg destination, Reg source);
    void move_immediate(Reg destination, int64_t value);
    // destination = base + displacement
    void move_address(Reg destination, Reg base, int32_t displacement);
    void load_u64(Reg destination, Reg base, int32_t displacement);
    void load_s32(Reg destination, Reg base, int32_t displacement);
    // destination = 64-bit word at base + index
    void load_u64_indexed(Reg destination, Reg base, Reg index);
    void store_u64(Reg base, int32_t displacement, Reg source);
    // destination = the low 32 bits of source, sign-extended
    void sign_extend_32(Reg destination, Reg source);
    void add(Reg destination, Reg source);
    void subtract(Reg destination, Reg source);
    void subtract_immediate(Reg destination, int32_t value);

    // Loads and stores of 1, 2, 4 or 8 bytes; a store writes the low bytes of source.
    void load(Reg destination, const Address& source, Access access);
    void store(const Address& destination, Reg source, unsigned bytes);
    // destination = destination op source (or value), over 64 bits or, for the 32-bit forms,
    // over the low 32 bits with the upper half cleared.
    void arithmetic(Alu op, Reg destination, Reg source);
    void arithmetic_32(Alu op, Reg destination, Reg source);
    void arithmetic_immediate(Alu op, Reg destination, int64_t value);
    // Shifts of destination by count (taken mod 64, or mod 32 for the 32-bit forms, whose
    // result has its upper half cleared).
    void shift(Shift kind, Reg destination, Reg count, bool bits_32 = false);
    void shift_immediate(Shift kind, Reg destination, uint8_t count, bool bits_32 = false);
    // destination = value shifted by count.
    void shift_constant(Shift kind, Reg destination, uint64_t value, Reg count, bool bits_32 = false);
    // Swaps the two 32-bit halves.
    void rotate_halves(Reg destination);
    // destination = the low 32 bits of source, zero-extended
    void zero_extend_32(Reg destination, Reg source);
    // destination = 1 when `left condition right` holds (64-bit), else 0
    void set_if(Condition condition, Reg destination, Reg left, Reg right);

    // R1:R0 = the 128-bit product of R0 and R1.
    void multiply_long(bool is_signed);
    // R0 = R0 / R1 and R1 = R0 % R1, over 64 or 32 bits (the 32-bit results zero-extended). The
    // caller keeps R1 from 0, and from −1 under a signed 64-bit dividend of INT64_MIN.
    void divide(bool is_signed, bool bits_32);

    void load_float(FReg destination, const Address& source, Precision precision);
    void store_float(const Address& destination, FReg source, Precision precision);
    void float_arithmetic(FloatOp op, FReg destination, FReg source, Precision precision);
    void float_set_if(FloatCondition condition, Reg destination, FReg left, FReg right, Precision precision);
    // destination = the signed integer in source (its low 32 bits, or all 64) in the precision.
    void convert_to_float(FReg destination, Reg source, bool source_64, Precision precision);
    // destination = source converted from the other precision to `precision`.
    void convert_float(FReg destination, FReg source, Precision precision);
    // destination = source rounded toward zero to a signed 32-bit (zero-extended) or 64-bit
    // integer; out of range or NaN gives the lowest integer of the width.
    void truncate_to_integer(Reg destination, FReg source, Precision precision, bool result_64);

    // Jumps: `jump_if` compares two registers or a register with an immediate, 64-bit.
    void jump(Label target);
    void jump_to(Reg target);
    void jump_if(Condition condition, Reg left, Reg right, Label target);
    void jump_if(Condition condition, Reg left, int32_t right, Label target);

    // Calls with the frame's arguments in R0..R2; the result lands in R0.
    void call(const void* routine);
    void call(Reg routine);
    void call(Label routine);
    // An indirect call through a new slot holding `initial_target` until it is rewritten.
    CallSlot call_through_slot(uint64_t initial_target);
    // Jumps to `routine`, which then returns to this frame's caller with R0..R2 as its arguments.
    void tail_call(const void* routine);

    // Assembles everything into memory from `memory`; none when the code has an unbound label,
    // an instruction could not be encoded or the memory could not be allocated.
    std::optional<Code> generate(ExecutableMemory& memory);
    // After a successful generate: the execute address of a label or of a slot's word.
    uintptr_t address_of(Label label) const;
    uintptr_t address_of(CallSlot slot) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Zentrock::jit
