#pragma once
// The code generator interface of the live recompiler. Function translation describes every MIPS
// instruction as a few abstract operations on a Generator; each generator (native code at run
// time, C source text) implements the same 32 operations. Most instructions are described by one
// record of the operation tables (operation_tables.h) built from the types below.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zentrock/function_analysis.h"
#include "zentrock/mips_decoder.h"

namespace Zentrock {

class Context;

// The operation lists keep their rows as written: one row a family.
// clang-format off
// X(kind). Where an operation reads its input or writes its result. The single views (Fd, Fs,
// Ft) are the low 32 bits of the FP slot, the double and 64-bit views the whole slot; only the
// 32-bit word views (…U32L) go through the odd-register view of the floating-point mode.
#define ZENTROCK_OPERANDS(X)                                                                     \
    X(Rd) X(Rs) X(Rt)                                                                            \
    X(Fd) X(Fs) X(Ft)                                                                            \
    X(FdDouble) X(FsDouble) X(FtDouble)                                                          \
    X(FdU32L) X(FsU32L) X(FtU32L)                                                                \
    X(FdU32H) X(FsU32H) X(FtU32H) /* high words: no table uses them */                           \
    X(FdU64) X(FsU64) X(FtU64)                                                                   \
    X(ImmU16) X(ImmS16) X(Sa) X(Sa32)                                                            \
    X(Cop1cs) /* the compare condition, local to the translated function */                      \
    X(Hi) X(Lo) X(Zero)

// X(type). One input to one result; None .. Mask6 are also the input conversions of binary
// operations and branches. Rounding of the plain conversions follows the host's current mode,
// which writes of the FP control register set.
#define ZENTROCK_UNARY_OP_TYPES(X)                                                               \
    X(None) X(ToS32) X(ToU32) X(ToS64) X(ToU64) X(Lui) X(Mask5) X(Mask6) X(ToInt32)              \
    X(NegateFloat) X(NegateDouble) X(AbsFloat) X(AbsDouble) X(SqrtFloat) X(SqrtDouble)           \
    X(ConvertSFromW) X(ConvertWFromS) X(ConvertDFromW) X(ConvertWFromD) X(ConvertDFromS)         \
    X(ConvertSFromD) X(ConvertDFromL) X(ConvertLFromD) X(ConvertSFromL) X(ConvertLFromS)         \
    X(TruncateWFromS) X(TruncateWFromD) X(TruncateLFromS) X(TruncateLFromD)                      \
    X(RoundWFromS) X(RoundWFromD) X(RoundLFromS) X(RoundLFromD)                                  \
    X(CeilWFromS) X(CeilWFromD) X(CeilLFromS) X(CeilLFromD)                                      \
    X(FloorWFromS) X(FloorWFromD) X(FloorLFromS) X(FloorLFromD)

// X(type). Two converted inputs to one result. Less .. GreaterEq compare signed when the first
// input's conversion is ToS64, else unsigned; the float compares yield 0 or 1; the loads read
// console memory at input 1 + input 2.
#define ZENTROCK_BINARY_OP_TYPES(X)                                                              \
    X(Add32) X(Sub32) X(Add64) X(Sub64)                                                          \
    X(AddFloat) X(AddDouble) X(SubFloat) X(SubDouble)                                            \
    X(MulFloat) X(MulDouble) X(DivFloat) X(DivDouble)                                            \
    X(And64) X(Or64) X(Nor64) X(Xor64)                                                           \
    X(Sll32) X(Sll64) X(Srl32) X(Srl64) X(Sra32) X(Sra64)                                        \
    X(Equal) X(NotEqual) X(Less) X(LessEq) X(Greater) X(GreaterEq)                               \
    X(EqualFloat) X(LessFloat) X(LessEqFloat) X(EqualDouble) X(LessDouble) X(LessEqDouble)       \
    X(LD) X(LW) X(LWU) X(LH) X(LHU) X(LB) X(LBU) X(LDL) X(LDR) X(LWL) X(LWR)                     \
    X(True) X(False)

// X(type). What a store writes to rs + the sign-extended immediate.
#define ZENTROCK_STORE_OP_TYPES(X) X(SD) X(SDL) X(SDR) X(SW) X(SWL) X(SWR) X(SH) X(SB) X(SDC1) X(SWC1)
// clang-format on

#define ZENTROCK_ENUMERATOR(name) name,
enum class Operand : uint8_t {
    ZENTROCK_OPERANDS(ZENTROCK_ENUMERATOR)
};
enum class UnaryOpType : uint8_t {
    ZENTROCK_UNARY_OP_TYPES(ZENTROCK_ENUMERATOR)
};
enum class BinaryOpType : uint8_t {
    ZENTROCK_BINARY_OP_TYPES(ZENTROCK_ENUMERATOR)
};
enum class StoreOpType : uint8_t {
    ZENTROCK_STORE_OP_TYPES(ZENTROCK_ENUMERATOR)
};
#undef ZENTROCK_ENUMERATOR

struct UnaryOp {
    UnaryOpType operation;
    Operand output;
    Operand input;
    bool check_fr;   // check the floating-point register mode of every FP operand first
    bool check_nan;  // check every single or double input for a NaN first

    bool operator==(const UnaryOp&) const = default;
};

struct BinaryOperands {
    UnaryOpType operand_operations[2];  // the conversion applied to each input
    Operand operands[2];

    bool operator==(const BinaryOperands&) const = default;
};

struct BinaryOp {
    BinaryOpType type;
    Operand output;
    BinaryOperands operands;
    bool check_fr;
    bool check_nan;

    bool operator==(const BinaryOp&) const = default;
};

struct ConditionalBranchOp {
    BinaryOpType comparison;  // Equal .. GreaterEq
    BinaryOperands operands;
    bool link;    // the branch also calls (bgezal)
    bool likely;  // the delay slot runs only when the branch is taken

    bool operator==(const ConditionalBranchOp&) const = default;
};

struct StoreOp {
    StoreOpType type;
    Operand value_input;

    bool operator==(const StoreOp&) const = default;
};

// The fields of one instruction as the operations read them, and the relocation of its
// immediate. With reloc_type R_MIPS_HI16 or R_MIPS_LO16 an immediate operand stands for that half
// of the final address of (reloc_section_index, reloc_target_section_offset).
struct InstructionContext {
    int rd = 0;
    int rs = 0;
    int rt = 0;
    int sa = 0;
    int fd = 0;
    int fs = 0;
    int ft = 0;
    int cop1_cs = 0;
    uint16_t imm16 = 0;
    bool reloc_tag_as_reference = false;
    uint8_t reloc_type = 0;
    uint16_t reloc_section_index = 0;
    uint32_t reloc_target_section_offset = 0;

    bool operator==(const InstructionContext&) const = default;
};

// True for a general-register operand naming register 0: it reads as zero and takes no writes.
inline bool is_register_zero(Operand operand, const InstructionContext& ctx) {
    return (operand == Operand::Rd && ctx.rd == 0) || (operand == Operand::Rs && ctx.rs == 0) ||
           (operand == Operand::Rt && ctx.rt == 0);
}

// The operations, in the order of the virtual table. A translation calls emit_function_start,
// then per instruction in address order its operations (each instruction's beginning with
// emit_comment), then emit_function_end. Registers are register numbers, addresses 32-bit
// console addresses. Generators are destroyed through their own type.
class Generator {
public:
    virtual void emit_binary_op(const BinaryOp& op, const InstructionContext& ctx) = 0;
    virtual void emit_unary_op(const UnaryOp& op, const InstructionContext& ctx) = 0;
    virtual void emit_store_op(const StoreOp& op, const InstructionContext& ctx) = 0;
    virtual void emit_function_start(const std::string& function_name, std::size_t func_index) = 0;
    virtual void emit_function_end() = 0;
    // Calls through the runtime's function lookup of a constant address or of a register's low word.
    virtual void emit_call_by_address(uint32_t target_vram) = 0;
    virtual void emit_call_by_register(int reg) = 0;
    // Calls an import (SECTION_IMPORT), a declared event (SECTION_EVENT) or a reference symbol.
    virtual void emit_call_reference_symbol(const Context& context, uint16_t section_index, std::size_t symbol_index,
                                            uint32_t target_section_offset) = 0;
    virtual void emit_call_function(const Context& context, std::size_t function_index) = 0;
    virtual void emit_call_named(const std::string& function_name) = 0;
    virtual void emit_goto(const std::string& target) = 0;
    virtual void emit_label(const std::string& label_name) = 0;
    // At the addition of the table base: keeps `reg` (the entry's byte offset) for the dispatch.
    virtual void emit_jump_table_addend(const JumpTable& jtbl, int reg) = 0;
    virtual void emit_branch_open(const ConditionalBranchOp& op, const InstructionContext& ctx) = 0;
    virtual void emit_branch_close() = 0;
    // A dispatch over the table's targets; `reg` holds the address of the selected entry.
    virtual void emit_switch_open(const Context& context, const JumpTable& jtbl, int reg) = 0;
    virtual void emit_switch_case(int case_index, const std::string& target_label) = 0;
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) = 0;
    virtual void emit_switch_close() = 0;
    virtual void emit_return(const Context& context, std::size_t func_index) = 0;
    virtual void emit_check_fr(int fpr) = 0;
    virtual void emit_check_nan(int fpr, bool is_double) = 0;
    virtual void emit_cop0_status_read(int reg) = 0;
    virtual void emit_cop0_status_write(int reg) = 0;
    // The rounding mode in the MIPS encoding (0 nearest, 1 toward zero, 2 up, 3 down).
    virtual void emit_cop1_cs_read(int reg) = 0;
    virtual void emit_cop1_cs_write(int reg) = 0;
    virtual void emit_muldiv(InstrId instr_id, int reg1, int reg2) = 0;
    virtual void emit_syscall(uint32_t instr_vram) = 0;
    virtual void emit_break(uint32_t instr_vram) = 0;
    virtual void emit_pause_self() = 0;
    virtual void emit_trigger_event(uint32_t event_index) = 0;
    virtual void emit_comment(const std::string& comment) = 0;

protected:
    Generator() = default;
    Generator(const Generator&) = default;
    Generator& operator=(const Generator&) = default;
    ~Generator() = default;
};

}  // namespace Zentrock
