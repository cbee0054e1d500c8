#pragma once
// The C text generator: the readable twin of the live generator. It writes every operation of
// function translation as C source text in the form of the system's recompiled functions: a
// function opens with the RECOMP_FUNC signature (rdram, ctx), keeps hi, lo, result and the float
// compare condition c1cs as locals, reads and writes the registers as members r0..r31 and
// f0..f31 of the context, reaches memory through the MEM_ and do_ macros and routines, and calls
// other functions by name, through LOOKUP_FUNC, or through the runtime's traps. The text of each
// operation is also the reference for what the live generator's code does.
//
// The text names macros and routines it does not define (S32, MEM_W, do_lwl, RELOC_HI16,
// CVT_W_S, LOOKUP_FUNC, …); whoever compiles it supplies them.
//
// Two inputs cannot be written and throw std::runtime_error: a store type without a text
// ("Unhandled store op") and a relocated immediate whose type is neither R_MIPS_HI16 nor
// R_MIPS_LO16 ("Unexpected reloc type N\n"). The high-word float views (…U32H), which no
// operation table uses, throw as well.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "zentrock/function_translation.h"
#include "zentrock/generator.h"

namespace Zentrock {

// How a binary operation is written: "prefix(a infix b)", "a infix b" or "prefix(a, b)".
struct BinaryOpText {
    std::string_view prefix;
    std::string_view infix;
};

#define ZENTROCK_COUNT(name) +1
inline constexpr std::size_t binary_op_type_count = 0 ZENTROCK_BINARY_OP_TYPES(ZENTROCK_COUNT);
#undef ZENTROCK_COUNT

// One entry per BinaryOpType, by its value.
using BinaryOpTexts = std::array<BinaryOpText, binary_op_type_count>;
BinaryOpTexts build_binary_op_texts();
// The table built once at program start.
const BinaryOpTexts& get_binary_op_texts();

// The text helpers append to `out`.
// "ctx->rN", or "0" for register 0.
void gpr_text(int reg, std::string& out);
// An operand with an operation (or input conversion) applied to it.
void operand_text(Operand operand, UnaryOpType operation, const InstructionContext& ctx, std::string& out);
// The right-hand side of a binary operation, or the condition of a branch (with an empty
// `output_text`). The unaligned loads merge into the output, whose text they take.
void binary_expression_text(BinaryOpType type, const BinaryOperands& operands, const InstructionContext& ctx,
                            std::string_view output_text, std::string& out);
// The relocated immediate: "RELOC_HI16(section, offset)" or "RELOC_LO16(…)", with "REF_" in
// front when the relocation is tagged as a reference.
void reloc_text(const InstructionContext& ctx, std::string& out);
// The same, as a signed 16-bit value: "(int16_t)" followed by reloc_text.
void signed_reloc_text(const InstructionContext& ctx, std::string& out);

class CGenerator final : public Generator {
public:
    explicit CGenerator(std::ostream& output_stream) : output_stream(output_stream) {}
    CGenerator(const CGenerator&) = delete;
    CGenerator& operator=(const CGenerator&) = delete;
    ~CGenerator() = default;

    void emit_binary_op(const BinaryOp& op, const InstructionContext& ctx) override;
    void emit_unary_op(const UnaryOp& op, const InstructionContext& ctx) override;
    void emit_store_op(const StoreOp& op, const InstructionContext& ctx) override;
    void emit_function_start(const std::string& function_name, std::size_t func_index) override;
    void emit_function_end() override;
    void emit_call_by_address(uint32_t target_vram) override;
    void emit_call_by_register(int reg) override;
    void emit_call_reference_symbol(const Context& context, uint16_t section_index, std::size_t symbol_index,
                                    uint32_t target_section_offset) override;
    void emit_call_function(const Context& context, std::size_t function_index) override;
    void emit_call_named(const std::string& function_name) override;
    void emit_goto(const std::string& target) override;
    void emit_label(const std::string& label_name) override;
    void emit_jump_table_addend(const JumpTable& jtbl, int reg) override;
    void emit_branch_open(const ConditionalBranchOp& op, const InstructionContext& ctx) override;
    void emit_branch_close() override;
    void emit_switch_open(const Context& context, const JumpTable& jtbl, int reg) override;
    void emit_switch_case(int case_index, const std::string& target_label) override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) override;
    void emit_switch_close() override;
    void emit_return(const Context& context, std::size_t func_index) override;
    void emit_check_fr(int fpr) override;
    void emit_check_nan(int fpr, bool is_double) override;
    void emit_cop0_status_read(int reg) override;
    void emit_cop0_status_write(int reg) override;
    void emit_cop1_cs_read(int reg) override;
    void emit_cop1_cs_write(int reg) override;
    void emit_muldiv(InstrId instr_id, int reg1, int reg2) override;
    void emit_syscall(uint32_t instr_vram) override;
    void emit_break(uint32_t instr_vram) override;
    void emit_pause_self() override;
    void emit_trigger_event(uint32_t event_index) override;
    void emit_comment(const std::string& comment) override;

private:
    std::ostream& output_stream;  // not owned
};

// Writes function `function_index` of `context` as C text to `output_stream`; false when
// translation fails (the text then ends at the failing instruction). Calls into a section where
// no function starts are written by name and their addresses added to `static_funcs_out`.
bool recompile_function_text(const Context& context, std::size_t function_index, std::ostream& output_stream,
                             StaticFunctionLists& static_funcs_out, bool tag_reference_relocs);

}  // namespace Zentrock
