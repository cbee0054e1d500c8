/*
 * Writes each operation a code generator is asked to emit as one line of text, which a test can
 * compare with the lines it expects. Enumerators are spelled out through tables built from the
 * ZENTROCK lists. Operations that come with an InstructionContext also store it in contexts_,
 * which therefore grows only with binary, unary, store and branch-open operations, so its indices
 * don't match those of lines_.
 */
#include "support/recording_generator.h"

#include <array>

#include <fmt/format.h>

namespace test_support {

using namespace Zentrock;

namespace {

// Turns a list entry into a quoted string and a comma. The trailing comma is allowed inside the
// braces, and each array's size follows from its list.
#define ZENTROCK_NAME(name) #name,
// The lookups below use an enumerator's numeric value as the index, so each list must give its
// names in the order of those values, starting at 0 with no gaps.
constexpr std::array operand_names = {ZENTROCK_OPERANDS(ZENTROCK_NAME)};
constexpr std::array unary_op_names = {ZENTROCK_UNARY_OP_TYPES(ZENTROCK_NAME)};
constexpr std::array binary_op_names = {ZENTROCK_BINARY_OP_TYPES(ZENTROCK_NAME)};
constexpr std::array store_op_names = {ZENTROCK_STORE_OP_TYPES(ZENTROCK_NAME)};
#undef ZENTROCK_NAME

// Shared by binary operations and branches, so both write their inputs alike, as
// "conversion(operand), conversion(operand)". operand_operations[i] belongs to operands[i].
std::string converted_inputs(const BinaryOperands& operands) {
    return fmt::format("{}({}), {}({})", unary_op_name(operands.operand_operations[0]),
                       operand_name(operands.operands[0]), unary_op_name(operands.operand_operations[1]),
                       operand_name(operands.operands[1]));
}

}  // namespace

// Here and in the three lookups below, at throws std::out_of_range for a value past the end of the
// table instead of reading beyond it. The view points at a string literal, so it stays valid for
// the whole run.
std::string_view operand_name(Operand operand) {
    return operand_names.at(static_cast<std::size_t>(operand));
}
std::string_view unary_op_name(UnaryOpType type) {
    return unary_op_names.at(static_cast<std::size_t>(type));
}
std::string_view binary_op_name(BinaryOpType type) {
    return binary_op_names.at(static_cast<std::size_t>(type));
}
std::string_view store_op_name(StoreOpType type) {
    return store_op_names.at(static_cast<std::size_t>(type));
}

std::vector<std::string> RecordingGenerator::operations() const {
    std::vector<std::string> operations;
    for (const std::string& line : lines_) {
        // The space is part of the prefix emit_comment writes, so even an empty comment is
        // dropped; the two must change together.
        if (!line.starts_with("comment ")) {
            operations.push_back(line);
        }
    }
    return operations;
}

// Stores the context even when there is no relocation, one entry per call. A reloc_type of 0
// leaves the line unchanged; type 5, section 2, offset 0x1A4 with the reference tag set appends "
// [reloc 5 section 2 offset 0x1A4 reference]".
std::string RecordingGenerator::with_relocation(std::string line, const InstructionContext& ctx) {
    contexts_.push_back(ctx);
    if (ctx.reloc_type != 0) {
        line += fmt::format(" [reloc {} section {} offset 0x{:X}{}]", ctx.reloc_type, ctx.reloc_section_index,
                            ctx.reloc_target_section_offset, ctx.reloc_tag_as_reference ? " reference" : "");
    }
    return line;
}

void RecordingGenerator::emit_binary_op(const BinaryOp& op, const InstructionContext& ctx) {
    record(with_relocation(fmt::format("binary {} {} = {}", binary_op_name(op.type), operand_name(op.output),
                                       converted_inputs(op.operands)),
                           ctx));
}

void RecordingGenerator::emit_unary_op(const UnaryOp& op, const InstructionContext& ctx) {
    record(with_relocation(
        fmt::format("unary {} {} = {}", unary_op_name(op.operation), operand_name(op.output), operand_name(op.input)),
        ctx));
}

void RecordingGenerator::emit_store_op(const StoreOp& op, const InstructionContext& ctx) {
    record(with_relocation(fmt::format("store {} {}", store_op_name(op.type), operand_name(op.value_input)), ctx));
}

void RecordingGenerator::emit_function_start(const std::string& function_name, std::size_t func_index) {
    record(fmt::format("start {} {}", function_name, func_index));
}

void RecordingGenerator::emit_function_end() {
    record("end");
}

// Full addresses are padded to eight digits, as in 0x0000001C, while section offsets are not, as
// in 0x1C; expected text must follow the same format.
void RecordingGenerator::emit_call_by_address(uint32_t target_vram) {
    record(fmt::format("call address 0x{:08X}", target_vram));
}

void RecordingGenerator::emit_call_by_register(int reg) {
    record(fmt::format("call register {}", reg));
}

void RecordingGenerator::emit_call_reference_symbol(const Context&, uint16_t section_index, std::size_t symbol_index,
                                                    uint32_t target_section_offset) {
    record(fmt::format("call reference {} {} 0x{:X}", section_index, symbol_index, target_section_offset));
}

void RecordingGenerator::emit_call_function(const Context&, std::size_t function_index) {
    record(fmt::format("call function {}", function_index));
}

void RecordingGenerator::emit_call_named(const std::string& function_name) {
    record(fmt::format("call named {}", function_name));
}

void RecordingGenerator::emit_goto(const std::string& target) {
    record(fmt::format("goto {}", target));
}

void RecordingGenerator::emit_label(const std::string& label_name) {
    record(fmt::format("label {}", label_name));
}

void RecordingGenerator::emit_jump_table_addend(const JumpTable& jtbl, int reg) {
    record(fmt::format("jump table addend 0x{:08X} {}", jtbl.address, reg));
}

// Stores the context itself instead of calling with_relocation, so a relocation on a branch
// doesn't show in the line and has to be checked through contexts_.
void RecordingGenerator::emit_branch_open(const ConditionalBranchOp& op, const InstructionContext& ctx) {
    contexts_.push_back(ctx);
    record(fmt::format("branch open {} {}", binary_op_name(op.comparison), converted_inputs(op.operands)));
}

void RecordingGenerator::emit_branch_close() {
    record("branch close");
}

// The table is identified by its address alone. Its entries are not logged here; cases get their
// own lines through emit_switch_case.
void RecordingGenerator::emit_switch_open(const Context&, const JumpTable& jtbl, int reg) {
    record(fmt::format("switch open 0x{:08X} {}", jtbl.address, reg));
}

void RecordingGenerator::emit_switch_case(int case_index, const std::string& target_label) {
    record(fmt::format("switch case {} {}", case_index, target_label));
}

void RecordingGenerator::emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) {
    record(fmt::format("switch error 0x{:08X} 0x{:08X}", instr_vram, jtbl_vram));
}

void RecordingGenerator::emit_switch_close() {
    record("switch close");
}

void RecordingGenerator::emit_return(const Context&, std::size_t func_index) {
    record(fmt::format("return {}", func_index));
}

void RecordingGenerator::emit_check_fr(int fpr) {
    record(fmt::format("check fr {}", fpr));
}

void RecordingGenerator::emit_check_nan(int fpr, bool is_double) {
    record(fmt::format("check nan {} {}", fpr, is_double ? "double" : "single"));
}

void RecordingGenerator::emit_cop0_status_read(int reg) {
    record(fmt::format("cop0 status read {}", reg));
}
void RecordingGenerator::emit_cop0_status_write(int reg) {
    record(fmt::format("cop0 status write {}", reg));
}
void RecordingGenerator::emit_cop1_cs_read(int reg) {
    record(fmt::format("cop1 cs read {}", reg));
}
void RecordingGenerator::emit_cop1_cs_write(int reg) {
    record(fmt::format("cop1 cs write {}", reg));
}

void RecordingGenerator::emit_muldiv(InstrId instr_id, int reg1, int reg2) {
    record(fmt::format("muldiv {} {} {}", mnemonic_of(instr_id), reg1, reg2));
}

void RecordingGenerator::emit_syscall(uint32_t instr_vram) {
    record(fmt::format("syscall 0x{:08X}", instr_vram));
}
void RecordingGenerator::emit_break(uint32_t instr_vram) {
    record(fmt::format("break 0x{:08X}", instr_vram));
}
void RecordingGenerator::emit_pause_self() {
    record("pause self");
}

void RecordingGenerator::emit_trigger_event(uint32_t event_index) {
    record(fmt::format("trigger event {}", event_index));
}

// The other emit methods start their lines with different words, so filtering on this prefix in
// operations drops comments and nothing else.
void RecordingGenerator::emit_comment(const std::string& comment) {
    record(fmt::format("comment {}", comment));
}

}  // namespace test_support
