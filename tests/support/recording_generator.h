#pragma once
// A code generator for tests of the live recompiler's translation: it logs every operation it
// receives, with its arguments, as one line of text. The native and the C text generators are
// checked against the same sequences.
//
// Lines (numbers in decimal, addresses in hex):
//   binary <type> <output> = <conversion>(<input>), <conversion>(<input>)[ <relocation>]
//   unary <type> <output> = <input>[ <relocation>]      store <type> <value>[ <relocation>]
//   branch open <comparison> <conversion>(<input>), <conversion>(<input>)   branch close
//   start <name> <index>   end   comment <text>   label <name>   goto <name>
//   call function <index>   call named <name>   call address 0x<addr>   call register <reg>
//   call reference <section> <symbol> 0x<offset>   trigger event <index>
//   jump table addend 0x<table> <reg>   switch open 0x<table> <reg>   switch case <index> <label>
//   switch error 0x<jr> 0x<table>   switch close   return <index>
//   check fr <reg>   check nan <reg> single|double
//   cop0 status read|write <reg>   cop1 cs read|write <reg>   muldiv <mnemonic> <rs> <rt>
//   syscall 0x<addr>   break 0x<addr>   pause self
// where <relocation> is "[reloc <type> section <index> offset 0x<offset>]", with " reference"
// before the bracket when the context tags the relocation as a reference.
#include <string>
#include <string_view>
#include <vector>

#include "zentrock/generator.h"

namespace test_support {

std::string_view operand_name(Zentrock::Operand operand);
std::string_view unary_op_name(Zentrock::UnaryOpType type);
std::string_view binary_op_name(Zentrock::BinaryOpType type);
std::string_view store_op_name(Zentrock::StoreOpType type);

class RecordingGenerator final : public Zentrock::Generator {
public:
    // Every line received, comments included.
    const std::vector<std::string>& lines() const {
        return lines_;
    }
    // The lines without the comments: the operations that produce code.
    std::vector<std::string> operations() const;
    // The instruction contexts of the binary, unary, store and branch-open operations, in order.
    const std::vector<Zentrock::InstructionContext>& contexts() const {
        return contexts_;
    }

    void emit_binary_op(const Zentrock::BinaryOp& op, const Zentrock::InstructionContext& ctx) override;
    void emit_unary_op(const Zentrock::UnaryOp& op, const Zentrock::InstructionContext& ctx) override;
    void emit_store_op(const Zentrock::StoreOp& op, const Zentrock::InstructionContext& ctx) override;
    void emit_function_start(const std::string& function_name, std::size_t func_index) override;
    void emit_function_end() override;
    void emit_call_by_address(uint32_t target_vram) override;
    void emit_call_by_register(int reg) override;
    void emit_call_reference_symbol(const Zentrock::Context& context, uint16_t section_index, std::size_t symbol_index,
                                    uint32_t target_section_offset) override;
    void emit_call_function(const Zentrock::Context& context, std::size_t function_index) override;
    void emit_call_named(const std::string& function_name) override;
    void emit_goto(const std::string& target) override;
    void emit_label(const std::string& label_name) override;
    void emit_jump_table_addend(const Zentrock::JumpTable& jtbl, int reg) override;
    void emit_branch_open(const Zentrock::ConditionalBranchOp& op, const Zentrock::InstructionContext& ctx) override;
    void emit_branch_close() override;
    void emit_switch_open(const Zentrock::Context& context, const Zentrock::JumpTable& jtbl, int reg) override;
    void emit_switch_case(int case_index, const std::string& target_label) override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) override;
    void emit_switch_close() override;
    void emit_return(const Zentrock::Context& context, std::size_t func_index) override;
    void emit_check_fr(int fpr) override;
    void emit_check_nan(int fpr, bool is_double) override;
    void emit_cop0_status_read(int reg) override;
    void emit_cop0_status_write(int reg) override;
    void emit_cop1_cs_read(int reg) override;
    void emit_cop1_cs_write(int reg) override;
    void emit_muldiv(Zentrock::InstrId instr_id, int reg1, int reg2) override;
    void emit_syscall(uint32_t instr_vram) override;
    void emit_break(uint32_t instr_vram) override;
    void emit_pause_self() override;
    void emit_trigger_event(uint32_t event_index) override;
    void emit_comment(const std::string& comment) override;

private:
    void record(std::string line) {
        lines_.push_back(std::move(line));
    }
    std::string with_relocation(std::string line, const Zentrock::InstructionContext& ctx);

    std::vector<std::string> lines_;
    std::vector<Zentrock::InstructionContext> contexts_;
};

}  // namespace test_support
