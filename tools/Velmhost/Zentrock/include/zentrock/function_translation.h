#pragma once
// Function translation: turns one MIPS function of a context into operations on a code
// generator. The words are decoded, the function analysis finds the jump tables, every branch
// and table target gets a label "L_XXXXXXXX", and the instructions are walked in address order:
// most go through the operation tables, the rest (jumps, branches, calls, returns, jump tables,
// multiply and divide, coprocessor moves, syscall, break, nop) are handled here.
//
// MIPS runs the instruction after a jump or branch (its delay slot) before the jump takes
// effect. The translation therefore translates the delay slot twice: once in place before the
// jump, call or goto (inside the branch block for conditional branches), and once in its own
// place, where it runs when the branch is not taken or when a branch targets it. Labels keep the
// second copy from running twice: after a call that returns, a goto to "after_N" skips it; after
// a branch-likely (whose delay slot runs only when taken) the own copy is wrapped between a goto
// to "skip_M" and the label "skip_M".
//
// Besides generator operations the translation writes indentation and a few lines to an output
// text stream; only a generator that writes text to the same stream makes use of them.
// Diagnostics go to standard error, informational lines to standard output.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "zentrock/context.h"
#include "zentrock/function_analysis.h"
#include "zentrock/generator.h"
#include "zentrock/mips_decoder.h"
#include "zentrock/operation_tables.h"

namespace Zentrock {

// Addresses of calls into a section where no function starts, one list per section of the
// context (indexed by section index). A translation that may meet none passes an empty sequence.
using StaticFunctionLists = std::vector<std::vector<uint32_t>>;

// Translates function `function_index` of `context`. True when the whole function was
// translated; on false the generator holds the operations up to the failing instruction and the
// caller discards its result. `tag_reference_relocs` marks relocations of reference symbols in
// the instruction contexts.
template <typename GeneratorType>
bool translate_function(GeneratorType& generator, const Context& context, std::size_t function_index,
                        std::ostream& output, StaticFunctionLists& static_funcs_out, bool tag_reference_relocs);

// Translates instruction `instruction_index` of `function`, with the function's jump tables and
// the addresses of their entry loads. `indent` only indents the text; `emit_link_branch` asks for
// the label "after_N" (N = link_branch_index) after the instruction. `reloc_index` is the first
// relocation of the function's section not below the instruction. Sets `needs_link_branch` after
// a call that returns and `is_branch_likely` after a branch-likely.
template <typename GeneratorType>
bool translate_instruction(GeneratorType& generator, const Context& context, const Function& function,
                           std::size_t function_index, const std::vector<JumpTable>& jump_tables,
                           const std::unordered_set<uint32_t>& jump_table_loads, std::size_t instruction_index,
                           const std::vector<Instruction>& instructions, std::ostream& output, bool indent,
                           bool emit_link_branch, int link_branch_index, std::size_t reloc_index,
                           bool& needs_link_branch, bool& is_branch_likely, bool tag_reference_relocs,
                           StaticFunctionLists& static_funcs_out);

namespace translation {

std::string address_label(uint32_t vram);  // "L_XXXXXXXX"
std::string after_label(int link_branch_index);
std::string skip_label(int likely_index);

// "0xXXXXXXXX: " and the disassembly, with a branch's target as its label and a jal's as an address.
std::string instruction_comment(const Instruction& instruction);

// The instructions of a function, decoded at their addresses, and the targets of its branches
// and jumps.
struct DecodedFunction {
    std::vector<Instruction> instructions;
    std::set<uint32_t> labels;
};
DecodedFunction decode_function(const Function& function);

// Whether `vram` lies within the function's words.
bool lies_in_function(const Function& function, uint32_t vram);

// What the relocation at an instruction (if any) does to it.
struct RelocationState {
    bool has_reloc = false;
    uint8_t type = 0;  // 0 when no relocation applies
    uint16_t section = 0;
    uint32_t target_offset = 0;
    std::optional<uint32_t> reference_symbol;
};
RelocationState relocation_state(const Context& context, const Section& section, std::size_t reloc_index,
                                 uint32_t vram);
// The reloc index the walk holds at `vram`: advanced past relocations below it.
std::size_t advance_reloc_index(const Section& section, std::size_t reloc_index, uint32_t vram);
// The reloc index for the delay slot of the instruction at `vram`.
std::size_t delay_slot_reloc_index(const Section& section, std::size_t reloc_index, uint32_t vram);

InstructionContext instruction_context(const Instruction& instruction, const RelocationState& reloc,
                                       bool tag_reference_relocs);

// How a call to a fixed target is made; `failed` after the reason was printed.
struct CallChoice {
    enum class Kind {
        failed,
        function,
        named,
        address,
        reference
    } kind = Kind::failed;
    std::size_t function_index = 0;
    std::string name;
    uint32_t address = 0;
    uint16_t section = 0;
    uint32_t symbol = 0;
    uint32_t target_offset = 0;
};
CallChoice choose_call(const Context& context, const Function& function, const RelocationState& reloc, uint32_t target,
                       StaticFunctionLists& static_funcs_out);

const JumpTable* table_jumping_at(const std::vector<JumpTable>& jump_tables, uint32_t vram);
const JumpTable* table_summing_at(const std::vector<JumpTable>& jump_tables, uint32_t vram);

// The FP register an operand names (std::nullopt for other operands), and whether it is a view
// a NaN check applies to (single or double, the double views flagged).
std::optional<int> fp_register_of(Operand operand, const InstructionContext& ctx);
std::optional<bool> nan_check_view(Operand operand);

// One instruction's translation: the local operations share its state.
template <typename GeneratorType>
class InstructionTranslation {
public:
    InstructionTranslation(GeneratorType& generator, const Context& context, const Function& function,
                           std::size_t function_index, const std::vector<JumpTable>& jump_tables,
                           const std::unordered_set<uint32_t>& jump_table_loads, std::size_t instruction_index,
                           const std::vector<Instruction>& instructions, std::ostream& output, int link_branch_index,
                           std::size_t reloc_index, bool& needs_link_branch, bool& is_branch_likely,
                           bool tag_reference_relocs, StaticFunctionLists& static_funcs_out)
        : generator_(generator),
          context_(context),
          function_(function),
          function_index_(function_index),
          jump_tables_(jump_tables),
          jump_table_loads_(jump_table_loads),
          index_(instruction_index),
          instructions_(instructions),
          instruction_(instructions[instruction_index]),
          output_(output),
          link_branch_index_(link_branch_index),
          reloc_index_(reloc_index),
          needs_link_branch_(needs_link_branch),
          is_branch_likely_(is_branch_likely),
          tag_reference_relocs_(tag_reference_relocs),
          static_funcs_out_(static_funcs_out) {}

    bool run(bool indent, bool emit_link_branch) {
        needs_link_branch_ = false;
        is_branch_likely_ = false;
        uint32_t vram = instruction_.vram();
        if (auto text = function_.inserted_text.find(static_cast<int32_t>(index_));
            text != function_.inserted_text.end()) {
            output_ << "    " << text->second << "\n";
            if (indent) {
                output_ << "    ";
            }
        }
        output_ << "    ";
        generator_.emit_comment(instruction_comment(instruction_));

        // The load of a jump-table entry becomes the computation of the entry's address, which the
        // jump register then holds for the dispatch.
        InstrId id = jump_table_loads_.contains(vram) ? InstrId::addiu : instruction_.id();
        reloc_ = relocation_state(context_, context_.sections[function_.section_index], reloc_index_, vram);
        if (indent) {
            output_ << "    ";
        }

        std::optional<bool> handled = translate_special(id);
        if (handled == false) {
            return false;
        }
        InstructionContext ctx = instruction_context(instruction_, reloc_, tag_reference_relocs_);
        std::optional<bool> from_tables = translate_from_tables(id, ctx);
        if (from_tables == false) {
            return false;
        }
        if (!handled && !from_tables) {
            fmt::print(stderr, "Unhandled instruction: {}\n", instruction_.mnemonic());
            return false;
        }
        if (emit_link_branch) {
            write_indent();
            generator_.emit_label(after_label(link_branch_index_));
        }
        return true;
    }

private:
    void write_indent() {
        output_ << "    ";
    }

    bool translate_delay_slot(bool indent) {
        if (index_ + 1 >= instructions_.size()) {
            return true;  // the function's last instruction has no delay slot
        }
        // A jump or branch in a delay slot has no defined effect on the console, and translating
        // its own delay slot in turn would nest as deep as such a chain is long.
        const Instruction& slot = instructions_[index_ + 1];
        if (slot.is_branch() || slot.is_jump() || slot.id() == InstrId::jr || slot.id() == InstrId::jalr) {
            fmt::print(stderr, "Jump or branch in the delay slot at 0x{:08X} in {}\n", slot.vram(), function_.name);
            return false;
        }
        const Section& section = context_.sections[function_.section_index];
        std::size_t slot_reloc_index = delay_slot_reloc_index(section, reloc_index_, instruction_.vram());
        bool slot_needs_link_branch = false;
        bool slot_is_branch_likely = false;
        return translate_instruction(generator_, context_, function_, function_index_, jump_tables_, jump_table_loads_,
                                     index_ + 1, instructions_, output_, indent, false, link_branch_index_,
                                     slot_reloc_index, slot_needs_link_branch, slot_is_branch_likely,
                                     tag_reference_relocs_, static_funcs_out_);
    }

    void emit_link_branch_goto() {
        if (needs_link_branch_) {
            write_indent();
            generator_.emit_goto(after_label(link_branch_index_));
        }
    }

    bool emit_call_through_register(int reg) {
        if (!translate_delay_slot(false)) {
            return false;
        }
        write_indent();
        generator_.emit_call_by_register(reg);
        emit_link_branch_goto();
        return true;
    }

    bool emit_return_after_slot() {
        if (!translate_delay_slot(false)) {
            return false;
        }
        write_indent();
        generator_.emit_return(context_, function_index_);
        emit_link_branch_goto();
        return true;
    }

    bool emit_direct_call(uint32_t target, bool tail_call, bool indent) {
        if (reloc_.has_reloc && reloc_.section == SECTION_EVENT) {
            if (!reloc_.reference_symbol) {
                fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc_.type, function_.name);
                return false;
            }
            return emit_call_sequence(tail_call, indent, [&] {
                generator_.emit_trigger_event(*reloc_.reference_symbol);
            });
        }
        CallChoice call = choose_call(context_, function_, reloc_, target, static_funcs_out_);
        switch (call.kind) {
            case CallChoice::Kind::failed:
                return false;
            case CallChoice::Kind::function:
                return emit_call_sequence(tail_call, indent, [&] {
                    generator_.emit_call_function(context_, call.function_index);
                });
            case CallChoice::Kind::named:
                return emit_call_sequence(tail_call, indent, [&] {
                    generator_.emit_call_named(call.name);
                });
            case CallChoice::Kind::address:
                return emit_call_sequence(tail_call, indent, [&] {
                    generator_.emit_call_by_address(call.address);
                });
            case CallChoice::Kind::reference:
                return emit_call_sequence(tail_call, indent, [&] {
                    generator_.emit_call_reference_symbol(context_, call.section, call.symbol, call.target_offset);
                });
        }
        return false;
    }

    // The delay slot, the call, and after a call that returns the goto past the slot's own copy.
    template <typename EmitCall>
    bool emit_call_sequence(bool tail_call, bool indent, EmitCall emit_call) {
        needs_link_branch_ = !tail_call;
        if (indent) {
            write_indent();
        }
        if (!translate_delay_slot(false)) {
            return false;
        }
        write_indent();
        emit_call();
        emit_link_branch_goto();
        return true;
    }

    // The taken path of a conditional branch.
    bool emit_branch_to(uint32_t target) {
        if (!lies_in_function(function_, target)) {
            if (context_.function_indices_by_vram.contains(target)) {
                fmt::print(stdout, "Tail call in {} to 0x{:08X}\n", function_.name, target);
                if (!emit_direct_call(target, true, true)) {
                    return false;
                }
                write_indent();
                generator_.emit_return(context_, function_index_);
                return true;
            }
            // The goto stays; its label is never defined, which generators treat as an error.
            fmt::print(stderr, "[Warn] Function {} is branching outside of the function (to 0x{:08X})\n",
                       function_.name, target);
        }
        if (!translate_delay_slot(true)) {
            return false;
        }
        output_ << "        ";
        generator_.emit_goto(address_label(target));
        return true;
    }

    bool emit_jump(uint32_t target) {
        uint32_t vram = instruction_.vram();
        if (target == vram) {  // a jump to itself: the thread waits for good
            write_indent();
            generator_.emit_pause_self();
            return true;
        }
        if (lies_in_function(function_, target)) {
            if (!translate_delay_slot(false)) {
                return false;
            }
            write_indent();
            generator_.emit_goto(address_label(target));
            emit_link_branch_goto();
            return true;
        }
        if (context_.function_indices_by_vram.contains(target)) {
            fmt::print(stdout, "[Info] Tail call in {} to 0x{:08X}\n", function_.name, target);
            if (!emit_direct_call(target, true, false)) {
                return false;
            }
            write_indent();
            generator_.emit_return(context_, function_index_);
            return true;
        }
        fmt::print(stderr, "Unhandled branch in {} at 0x{:08X} to 0x{:08X}\n", function_.name, vram, target);
        return false;
    }

    bool emit_register_jump() {
        int rs = instruction_.rs();
        uint32_t vram = instruction_.vram();
        if (rs == ra_register) {
            return emit_return_after_slot();
        }
        if (const JumpTable* table = table_jumping_at(jump_tables_, vram)) {
            if (!translate_delay_slot(false)) {
                return false;
            }
            write_indent();
            generator_.emit_switch_open(context_, *table, rs);
            for (std::size_t entry = 0; entry < table->targets.size(); ++entry) {
                output_ << "        ";
                generator_.emit_switch_case(static_cast<int>(entry), address_label(table->targets[entry]));
            }
            output_ << "        ";
            generator_.emit_switch_error(vram, table->address);
            write_indent();
            generator_.emit_switch_close();
            return true;
        }
        fmt::print(stdout, "[Info] Indirect tail call in {}\n", function_.name);
        if (!emit_call_through_register(rs)) {
            return false;
        }
        write_indent();
        generator_.emit_return(context_, function_index_);
        return true;
    }

    // The instructions translated here rather than through the tables: nullopt for any other,
    // else whether the translation succeeded.
    std::optional<bool> translate_special(InstrId id) {
        using enum InstrId;
        const Instruction& instruction = instruction_;
        switch (id) {
            case j:
                return emit_jump(instruction.jump_target());
            case b:
                return emit_jump(instruction.branch_target());
            case jal:
                return emit_direct_call(instruction.jump_target(), false, false);
            case jr:
                return emit_register_jump();
            case jalr:
                if (instruction.rd() != ra_register) {
                    fmt::print(stderr, "Invalid return address reg for jalr: f{}\n", instruction.rd());
                    return false;
                }
                needs_link_branch_ = true;
                return emit_call_through_register(instruction.rs());
            case mult:
            case multu:
            case dmult:
            case dmultu:
            case div:
            case divu:
            case ddiv:
            case ddivu:
                write_indent();
                generator_.emit_muldiv(id, instruction.rs(), instruction.rt());
                return true;
            case add:
            case addu:
                if (const JumpTable* table = table_summing_at(jump_tables_, instruction.vram())) {
                    write_indent();
                    generator_.emit_jump_table_addend(*table, static_cast<int>(table->index_register));
                }
                return true;  // the addition itself comes from the tables
            case syscall:
                write_indent();
                generator_.emit_syscall(instruction.vram());
                write_indent();
                generator_.emit_return(context_, function_index_);
                return true;
            case break_:
                write_indent();
                generator_.emit_break(instruction.vram());
                return true;
            case nop:
                output_ << "\n";
                return true;
            case mfc0:
            case mtc0:
                return translate_status_move(id == mfc0);
            case cfc1:
            case ctc1:
                return translate_fp_control_move(id == cfc1);
            default:
                return std::nullopt;
        }
    }

    // Only the status register of the system coprocessor is reachable from mod code.
    bool translate_status_move(bool read) {
        constexpr int status_register = 12;
        if (instruction_.rd() != status_register) {
            fmt::print(stderr, "Unhandled cop0 register in {}: {}\n", read ? "mfc0" : "mtc0", instruction_.rd());
            return false;
        }
        write_indent();
        if (read) {
            generator_.emit_cop0_status_read(instruction_.rt());
        } else {
            generator_.emit_cop0_status_write(instruction_.rt());
        }
        return true;
    }

    // Register 31 (control and status: the rounding mode) is the only FP control register used.
    bool translate_fp_control_move(bool read) {
        constexpr int control_status_register = 31;
        if (instruction_.cop1_cs() != control_status_register) {
            fmt::print(stderr, "Invalid FP control register for {}: {}\n", read ? "cfc1" : "ctc1",
                       instruction_.cop1_cs());
            return false;
        }
        write_indent();
        if (read) {
            generator_.emit_cop1_cs_read(instruction_.rt());
        } else {
            generator_.emit_cop1_cs_write(instruction_.rt());
        }
        return true;
    }

    void emit_fr_check(Operand operand, const InstructionContext& ctx) {
        if (std::optional<int> fpr = fp_register_of(operand, ctx)) {
            generator_.emit_check_fr(*fpr);
        }
    }

    void emit_nan_check(Operand operand, const InstructionContext& ctx) {
        std::optional<int> fpr = fp_register_of(operand, ctx);
        std::optional<bool> is_double = nan_check_view(operand);
        if (fpr && is_double) {
            generator_.emit_check_nan(*fpr, *is_double);
        }
    }

    void emit_checks(bool check_fr, bool check_nan, Operand output, std::initializer_list<Operand> inputs,
                     const InstructionContext& ctx) {
        if (check_fr) {
            emit_fr_check(output, ctx);
            for (Operand input : inputs) {
                emit_fr_check(input, ctx);
            }
        }
        if (check_nan) {
            for (Operand input : inputs) {
                emit_nan_check(input, ctx);
            }
        }
        if (check_fr || check_nan) {
            output_ << "\n    ";
        }
    }

    // Nullopt when no table has the id, else whether the translation succeeded.
    std::optional<bool> translate_from_tables(InstrId id, const InstructionContext& ctx) {
        if (auto entry = binary_ops.find(id); entry != binary_ops.end()) {
            const BinaryOp& op = entry->second;
            write_indent();
            emit_checks(op.check_fr, op.check_nan, op.output, {op.operands.operands[0], op.operands.operands[1]}, ctx);
            generator_.emit_binary_op(op, ctx);
            return true;
        }
        if (auto entry = unary_ops.find(id); entry != unary_ops.end()) {
            const UnaryOp& op = entry->second;
            write_indent();
            emit_checks(op.check_fr, op.check_nan, op.output, {op.input}, ctx);
            generator_.emit_unary_op(op, ctx);
            return true;
        }
        if (auto entry = conditional_branch_ops.find(id); entry != conditional_branch_ops.end()) {
            const ConditionalBranchOp& op = entry->second;
            write_indent();
            generator_.emit_branch_open(op, ctx);
            write_indent();
            uint32_t target = instruction_.branch_target();
            if (!(op.link ? emit_direct_call(target, false, false) : emit_branch_to(target))) {
                return false;
            }
            write_indent();
            generator_.emit_branch_close();
            is_branch_likely_ = op.likely;
            return true;
        }
        if (auto entry = store_ops.find(id); entry != store_ops.end()) {
            const StoreOp& op = entry->second;
            write_indent();
            if (op.type == StoreOpType::SDC1) {
                emit_fr_check(op.value_input, ctx);
            }
            generator_.emit_store_op(op, ctx);
            return true;
        }
        return std::nullopt;
    }

    GeneratorType& generator_;
    const Context& context_;
    const Function& function_;
    std::size_t function_index_;
    const std::vector<JumpTable>& jump_tables_;
    const std::unordered_set<uint32_t>& jump_table_loads_;
    std::size_t index_;
    const std::vector<Instruction>& instructions_;
    const Instruction& instruction_;
    std::ostream& output_;
    int link_branch_index_;
    std::size_t reloc_index_;
    bool& needs_link_branch_;
    bool& is_branch_likely_;
    bool tag_reference_relocs_;
    StaticFunctionLists& static_funcs_out_;
    RelocationState reloc_;
};

}  // namespace translation

template <typename GeneratorType>
bool translate_instruction(GeneratorType& generator, const Context& context, const Function& function,
                           std::size_t function_index, const std::vector<JumpTable>& jump_tables,
                           const std::unordered_set<uint32_t>& jump_table_loads, std::size_t instruction_index,
                           const std::vector<Instruction>& instructions, std::ostream& output, bool indent,
                           bool emit_link_branch, int link_branch_index, std::size_t reloc_index,
                           bool& needs_link_branch, bool& is_branch_likely, bool tag_reference_relocs,
                           StaticFunctionLists& static_funcs_out) {
    translation::InstructionTranslation<GeneratorType> translation(
        generator, context, function, function_index, jump_tables, jump_table_loads, instruction_index, instructions,
        output, link_branch_index, reloc_index, needs_link_branch, is_branch_likely, tag_reference_relocs,
        static_funcs_out);
    return translation.run(indent, emit_link_branch);
}

template <typename GeneratorType>
bool translate_function(GeneratorType& generator, const Context& context, std::size_t function_index,
                        std::ostream& output, StaticFunctionLists& static_funcs_out, bool tag_reference_relocs) {
    using namespace translation;
    const Function& function = context.functions[function_index];
    generator.emit_function_start(function.name, function_index);
    if (context.trace_output) {
        output << "    TRACE_ENTRY()\n";
    }
    if (!function.stubbed) {
        if (auto text = function.inserted_text.find(-1); text != function.inserted_text.end()) {
            output << "    " << text->second << "\n";
        }
        DecodedFunction decoded = decode_function(function);
        std::vector<JumpTable> jump_tables;
        if (!context.analyze_function(function, decoded.instructions, jump_tables)) {
            fmt::print(stderr, "Failed to analyze {}\n", function.name);
            output.clear();
            return false;
        }
        std::unordered_set<uint32_t> jump_table_loads;
        for (const JumpTable& table : jump_tables) {
            jump_table_loads.insert(table.load_vram);
            decoded.labels.insert(table.targets.begin(), table.targets.end());
        }

        const Section& section = context.sections[function.section_index];
        // Labels outside the function are never defined: a goto to one (a branch that leaves the
        // function where no function starts) stays unresolved, which generators report.
        auto next_label = decoded.labels.lower_bound(function.vram);
        int link_branch_index = 0;
        int likely_index = 0;
        bool needs_link_branch = false;
        bool in_likely_delay_slot = false;
        std::size_t reloc_index = 0;
        for (std::size_t i = 0; i < decoded.instructions.size(); ++i) {
            uint32_t vram = function.vram + static_cast<uint32_t>(4 * i);
            bool had_link_branch = needs_link_branch;
            bool is_branch_likely = false;
            if (in_likely_delay_slot) {
                generator.emit_goto(skip_label(likely_index));
            }
            for (; next_label != decoded.labels.end() && *next_label <= vram; ++next_label) {
                generator.emit_label(address_label(*next_label));
            }
            reloc_index = advance_reloc_index(section, reloc_index, vram);
            if (!translate_instruction(generator, context, function, function_index, jump_tables, jump_table_loads, i,
                                       decoded.instructions, output, false, needs_link_branch, link_branch_index,
                                       reloc_index, needs_link_branch, is_branch_likely, tag_reference_relocs,
                                       static_funcs_out)) {
                fmt::print(stderr, "Error in recompiling {}, clearing output file\n", function.name);
                output.clear();
                return false;
            }
            if (had_link_branch) {
                ++link_branch_index;
            }
            if (in_likely_delay_slot) {
                output << "    ";
                generator.emit_label(skip_label(likely_index));
                ++likely_index;
            }
            in_likely_delay_slot = is_branch_likely;
        }
        // A call as the last instruction returns past the function's words: its "after" label
        // stands at the end, where the function returns.
        if (needs_link_branch) {
            output << "    ";
            generator.emit_label(after_label(link_branch_index));
        }
    }
    generator.emit_function_end();
    return true;
}

}  // namespace Zentrock
