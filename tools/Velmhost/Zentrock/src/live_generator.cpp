// The live generator's operations on control flow: function frames, labels and gotos, conditional blocks,
// calls, returns, hooks, jump-table dispatch, coprocessor 0 status, traps and events.
#include "zentrock/live_generator.h"

#include <fmt/format.h>

#include "live_generator_operands.h"

namespace Zentrock {
namespace {

using jit::Condition;
using jit::Reg;
using live::rdram_bias;
using live::register_slot;
// Provisional targets of calls written after generation.
constexpr uint64_t provisional_import_target = ~uint64_t{0};
// One below the import value, so a slot that still holds 0xFFFFFFFFFFFFFFFE belongs to a reference
// symbol call and one that holds 0xFFFFFFFFFFFFFFFF to an import call.
constexpr uint64_t provisional_reference_target = ~uint64_t{0} - 1;

const void* routine_address(auto* routine) {
    return reinterpret_cast<const void*>(routine);
}

// The condition under which the jump over a conditional block is taken: the inverse of the
// block's comparison.
std::optional<Condition> skip_condition(BinaryOpType comparison, bool is_signed) {
    // Signedness matters for the four ordered comparisons and not for equality. With a = −1 and b
    // = 0, a signed Less skips on GreaterEqual, which is false, so the block runs; an unsigned one
    // skips on AboveEqual, which is true because −1 reads as the largest 64-bit value. Types with
    // no inverse here give nullopt, which emit_branch_open turns into an error.
    switch (comparison) {
        case BinaryOpType::Equal:
            return Condition::NotEqual;
        case BinaryOpType::NotEqual:
            return Condition::Equal;
        case BinaryOpType::Less:
            return is_signed ? Condition::GreaterEqual : Condition::AboveEqual;
        case BinaryOpType::LessEq:
            return is_signed ? Condition::Greater : Condition::Above;
        case BinaryOpType::Greater:
            return is_signed ? Condition::LessEqual : Condition::BelowEqual;
        case BinaryOpType::GreaterEq:
            return is_signed ? Condition::Less : Condition::Below;
        default:
            return std::nullopt;
    }
}

}  // namespace

// Every function gets its label before any code is emitted, so a call can name a function whose
// code comes later. The label's position in the list is the function index that
// emit_function_start and emit_call_function use. The executable memory is held by address, not
// copied.
LiveGenerator::LiveGenerator(std::size_t function_count, const LiveGeneratorInputs& inputs_,
                             jit::ExecutableMemory& memory_)
    : compiler(std::make_unique<jit::CodeBuilder>()), inputs(inputs_), memory(&memory_) {
    state.function_labels.reserve(function_count);
    for (std::size_t i = 0; i < function_count; ++i) {
        state.function_labels.push_back(compiler->new_label());
    }
}

// Sets the first two arguments of a runtime or recompiled function: R0 = the unbiased start of
// console memory, R1 = the context. S0 holds that start minus rdram_bias, so the bias is added
// back here. Whatever R0 and R1 held is lost, so a caller must first move a value it still needs
// to another register.
void LiveGenerator::load_rdram_and_context() {
    compiler->move_address(Reg::R0, Reg::S0, rdram_bias);
    compiler->move(Reg::R1, Reg::S1);
}

// Emits the load of one side of a branch comparison and returns false, with nothing emitted, for
// an operand it can't supply. Registers come from the context, while the float condition, hi and
// lo live in S2, S3 and S4 for the whole function. The two immediates differ in extension: 0xFFFF
// becomes 65535 as ImmU16 and −1 as ImmS16.
bool LiveGenerator::load_operand(Reg destination, Operand operand, const InstructionContext& ctx) {
    switch (operand) {
        case Operand::Rd:
            live::load_register(*compiler, destination, ctx.rd);
            return true;
        case Operand::Rs:
            live::load_register(*compiler, destination, ctx.rs);
            return true;
        case Operand::Rt:
            live::load_register(*compiler, destination, ctx.rt);
            return true;
        case Operand::ImmU16:
            compiler->move_immediate(destination, ctx.imm16);
            return true;
        case Operand::ImmS16:
            compiler->move_immediate(destination, static_cast<int16_t>(ctx.imm16));
            return true;
        case Operand::Sa:
            compiler->move_immediate(destination, ctx.sa);
            return true;
        case Operand::Sa32:
            compiler->move_immediate(destination, ctx.sa + 32);
            return true;
        case Operand::Zero:
            compiler->move_immediate(destination, 0);
            return true;
        case Operand::Cop1cs:
            compiler->move(destination, Reg::S2);
            return true;
        case Operand::Hi:
            compiler->move(destination, Reg::S3);
            return true;
        case Operand::Lo:
            compiler->move(destination, Reg::S4);
            return true;
        default:
            return false;  // float and u32 views are no comparison operands
    }
}

// Emits a call to run_hook if the map has an entry for this function, and nothing otherwise. The
// hook's own number goes in R2, after the memory and context arguments. It relies on S0 being
// biased already, so it can't run before emit_function_start has adjusted S0.
void LiveGenerator::call_hook(const std::unordered_map<std::size_t, std::size_t>& hooks, std::size_t function_index) {
    auto hook = hooks.find(function_index);
    if (hook == hooks.end()) {
        return;
    }
    load_rdram_and_context();
    compiler->move_immediate(Reg::R2, static_cast<int64_t>(hook->second));
    compiler->call(routine_address(inputs.run_hook));
}

void LiveGenerator::emit_function_start(const std::string& function_name, std::size_t func_index) {
    state.function_name = function_name;
    // A label can be bound once, so a second start for the same index is refused, as is an index
    // past the function count given to the constructor.
    if (func_index >= state.function_labels.size() || compiler->is_bound(state.function_labels[func_index])) {
        errored = true;
        return;
    }
    // The label comes before the frame is set up, so calls from other generated functions also run
    // enter_function and the bias step.
    compiler->bind(state.function_labels[func_index]);
    compiler->enter_function();
    // From here on a sign-extended console address can be added to S0 directly. The entry hook
    // comes after this because load_rdram_and_context adds the bias back.
    compiler->subtract_immediate(Reg::S0, rdram_bias);
    call_hook(inputs.entry_hooks, func_index);
}

void LiveGenerator::emit_function_end() {
    // emit_label removes a name from pending_jumps when it defines it, so whatever is left is a
    // goto to a label this function never had.
    if (!state.pending_jumps.empty()) {
        errored = true;
    }
    // Case labels can be defined after the switch that uses them, so the names are turned into
    // labels here, once the whole function has been emitted. pending_jump_tables and
    // jump_table_arrays run in parallel: entry i of both comes from the same emit_switch_open
    // call.
    for (std::size_t i = 0; i < state.pending_jump_tables.size(); ++i) {
        std::vector<jit::Label> case_labels;
        for (const std::string& name : state.pending_jump_tables[i]) {
            auto label = state.labels.find(name);
            if (label == state.labels.end()) {
                errored = true;
                break;
            }
            case_labels.push_back(label->second);
        }
        // Moving the array's owner leaves the array where it is. That matters because its address
        // is already an immediate in the code emitted by emit_switch_open.
        state.filled_jump_tables.emplace_back(std::move(case_labels), std::move(state.jump_table_arrays[i]));
    }
    state.pending_jump_tables.clear();
    state.jump_table_arrays.clear();
    // Label names hold within one function, so the next function starts with none and can't jump
    // into this one.
    state.labels.clear();
    // Gotos never resolved stay unbound; the errored generator produces no code from them.
    state.pending_jumps.clear();
}

// get_function takes the sign-extended console address and returns the host routine in R0. That
// result moves to R3 at once, because setting up the arguments overwrites R0 and R1.
void LiveGenerator::emit_call_by_address(uint32_t target_vram) {
    compiler->move_immediate(Reg::R0, static_cast<int32_t>(target_vram));
    compiler->call(routine_address(inputs.get_function));
    compiler->move(Reg::R3, Reg::R0);
    load_rdram_and_context();
    compiler->call(Reg::R3);
}

// Like emit_call_by_address, but the target is read from a register while the code runs. Register
// 0 reads as zero, so its value is an immediate instead of a load from the context.
void LiveGenerator::emit_call_by_register(int reg) {
    if (reg == 0) {
        compiler->move_immediate(Reg::R0, 0);
    } else {
        compiler->load_s32(Reg::R0, Reg::S1, register_slot(reg));  // the low word
    }
    compiler->call(routine_address(inputs.get_function));
    compiler->move(Reg::R3, Reg::R0);
    load_rdram_and_context();
    compiler->call(Reg::R3);
}

// The target isn't known yet, so the call goes through a slot holding a provisional value, and the
// slot is recorded for the real address to be written later. Imports are recorded by symbol index,
// other symbols by section and offset within it.
void LiveGenerator::emit_call_reference_symbol(const Context&, uint16_t section_index, std::size_t symbol_index,
                                               uint32_t target_section_offset) {
    load_rdram_and_context();
    if (section_index == SECTION_IMPORT) {
        state.import_jumps_by_index.emplace(symbol_index, compiler->call_through_slot(provisional_import_target));
    } else {
        state.reference_symbol_jumps.emplace_back(ReferenceJumpTarget{section_index, target_section_offset},
                                                  compiler->call_through_slot(provisional_reference_target));
    }
}

// Calls the function's label directly, with no lookup at run time. The label may still be unbound,
// as when a function calls one with a higher index that is emitted later. The index is also
// recorded in function_call_jumps.
void LiveGenerator::emit_call_function(const Context&, std::size_t function_index) {
    if (function_index >= state.function_labels.size()) {
        errored = true;
        return;
    }
    load_rdram_and_context();
    compiler->call(state.function_labels[function_index]);
    state.function_call_jumps.push_back(function_index);
}

// Calls by name can't be generated here, so one marks the whole generation as failed.
void LiveGenerator::emit_call_named(const std::string&) {
    errored = true;
}

// A label already emitted is jumped to directly. For one still to come, the first goto creates an
// unbound label under that name and later gotos share it, so a single bind in emit_label resolves
// them all.
void LiveGenerator::emit_goto(const std::string& target) {
    if (auto label = state.labels.find(target); label != state.labels.end()) {
        compiler->jump(label->second);
        return;
    }
    auto [pending, inserted] = state.pending_jumps.try_emplace(target);
    if (inserted) {
        pending->second = compiler->new_label();
    }
    compiler->jump(pending->second);
}

// Takes over the label that earlier gotos created for this name, if there is one, and otherwise
// makes a new one. Either way it is bound at the current position and entered in labels for gotos
// that follow.
void LiveGenerator::emit_label(const std::string& label_name) {
    jit::Label label;
    if (auto pending = state.pending_jumps.find(label_name); pending != state.pending_jumps.end()) {
        label = pending->second;
        state.pending_jumps.erase(pending);
    } else {
        label = compiler->new_label();
    }
    compiler->bind(label);
    // A second definition leaves the gotos of the name at the first.
    state.labels.try_emplace(label_name, label);
}

// No code is needed: emit_switch_open works out the table offset from the register itself.
void LiveGenerator::emit_jump_table_addend(const JumpTable&, int) {}

// Opens a block that runs when the comparison holds, by jumping over it when the inverse holds. A
// ToS64 conversion on the first operand selects signed comparison and no conversion selects
// unsigned; other conversions are refused. For a signed Rs < 0, Rs goes to R0, 0 to R1, and the
// jump is taken on GreaterEqual.
void LiveGenerator::emit_branch_open(const ConditionalBranchOp& op, const InstructionContext& ctx) {
    const UnaryOpType first_conversion = op.operands.operand_operations[0];
    const bool is_signed = first_conversion == UnaryOpType::ToS64;
    const std::optional<Condition> skip = skip_condition(op.comparison, is_signed);
    // One label is remembered at a time, so a second open before the close is an error. The
    // operand loads stand last because they emit code, which the earlier tests can still prevent.
    if (state.current_branch_jump || (first_conversion != UnaryOpType::None && !is_signed) ||
        op.operands.operand_operations[1] != UnaryOpType::None || !skip || ctx.reloc_type != 0 ||
        !load_operand(Reg::R0, op.operands.operands[0], ctx) || !load_operand(Reg::R1, op.operands.operands[1], ctx)) {
        errored = true;
        return;
    }
    jit::Label block_end = compiler->new_label();
    compiler->jump_if(*skip, Reg::R0, Reg::R1, block_end);
    state.current_branch_jump = block_end;
}

// Ends the block by binding the label its opening jump goes to. Clearing it allows the next branch
// to open.
void LiveGenerator::emit_branch_close() {
    if (!state.current_branch_jump) {
        errored = true;
        return;
    }
    compiler->bind(*state.current_branch_jump);
    state.current_branch_jump.reset();
}

// Emits a whole jump-table dispatch from a register that holds the address of a table entry. For a
// fixed table at 0x80100000 with 5 targets, a register of 0x80100008 gives offset 8, which is
// below the limit of 20; doubled to 16, it picks entry 2 of the host table. The host table itself
// is filled later from the labels collected in emit_function_end.
void LiveGenerator::emit_switch_open(const Context& context, const JumpTable& jtbl, int reg) {
    const Section* section =
        jtbl.section_index < context.sections.size() ? &context.sections[jtbl.section_index] : nullptr;
    const bool relocatable = section != nullptr && section->relocatable;
    // The entry of local_section_addresses that holds a relocatable table's section.
    std::size_t runtime_index = jtbl.section_index;
    // If an index map is given it must cover the table's section, and the low 16 bits of its entry
    // are used. Without a map the section index is used unchanged.
    if (relocatable && !inputs.runtime_section_indices.empty()) {
        if (runtime_index >= inputs.runtime_section_indices.size()) {
            errored = true;
            return;
        }
        runtime_index = inputs.runtime_section_indices[runtime_index] & 0xFFFF;
    }
    if (relocatable && inputs.local_section_addresses == nullptr) {
        errored = true;
        return;
    }

    std::vector<std::string> case_labels;
    for (uint32_t target : jtbl.targets)
        case_labels.push_back(fmt::format("L_{:08X}", target));
    // The names must match those passed to emit_label exactly: L_ and eight uppercase hex digits,
    // such as L_8010ABCD.
    state.pending_jump_tables.push_back(std::move(case_labels));
    HostJumpTable host_table = std::make_unique<uint64_t[]>(jtbl.targets.size());

    // R0 = the entry's offset from the table's start where it is loaded.
    live::load_register(*compiler, Reg::R0, reg);
    // The section's load address is read when the code runs, so the dispatch follows a section
    // that has moved since generation. For a section linked at 0x80100000 with its table at
    // 0x80100040, loaded at 0x80200000, a register of 0x80200048 gives 0x48, and taking off the
    // table's 0x40 leaves 8.
    if (relocatable) {
        compiler->move_immediate(
            Reg::R1, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&inputs.local_section_addresses[runtime_index])));
        compiler->load_s32(Reg::R1, Reg::R1, 0);
        compiler->subtract(Reg::R0, Reg::R1);
        if (jtbl.address != section->vram) {
            compiler->subtract_immediate(Reg::R0, static_cast<int32_t>(jtbl.address - section->vram));
        }
    } else {
        compiler->move_immediate(Reg::R1, static_cast<int32_t>(jtbl.address));
        compiler->subtract(Reg::R0, Reg::R1);
    }
    jit::Label out_of_range = compiler->new_label();
    // The comparison is unsigned, so an address below the table, whose offset is negative, also
    // counts as out of range. An empty table has a limit of 0 and every value takes the error
    // jump.
    compiler->move_immediate(Reg::R1, static_cast<int64_t>(4 * jtbl.targets.size()));
    compiler->jump_if(Condition::AboveEqual, Reg::R0, Reg::R1, out_of_range);
    // The jump, the table and the function's name are kept with the label so that an out-of-range
    // jump can be reported with its origin.
    state.switch_error_jumps.push_back({jtbl.jump_vram, jtbl.address, out_of_range, state.function_name});
    compiler->add(Reg::R0, Reg::R0);  // MIPS entries are 4 bytes, host entries 8
    compiler->move_immediate(Reg::R1, static_cast<int64_t>(reinterpret_cast<uintptr_t>(host_table.get())));
    compiler->load_u64_indexed(Reg::R0, Reg::R1, Reg::R0);
    compiler->jump_to(Reg::R0);
    state.jump_table_arrays.push_back(std::move(host_table));
}

// Cases, the error path and the close need no code at their places, since the dispatch emitted by
// emit_switch_open covers them.
void LiveGenerator::emit_switch_case(int, const std::string&) {}
void LiveGenerator::emit_switch_error(uint32_t, uint32_t) {}
void LiveGenerator::emit_switch_close() {}

// The return hook runs while the frame and the saved registers it needs are still in place.
void LiveGenerator::emit_return(const Context&, std::size_t func_index) {
    call_hook(inputs.return_hooks, func_index);
    compiler->return_from_function();
}

void LiveGenerator::emit_check_fr(int) {}
void LiveGenerator::emit_check_nan(int, bool) {}

// Register 0 can't be written, so a read into it leaves out the call as well.
void LiveGenerator::emit_cop0_status_read(int reg) {
    if (reg == 0) {
        return;
    }
    compiler->move(Reg::R0, Reg::S1);
    compiler->call(routine_address(inputs.cop0_status_read));
    // The routine returns 32 bits; MIPS keeps them sign-extended in the register.
    compiler->sign_extend_32(Reg::R0, Reg::R0);
    compiler->store_u64(Reg::S1, register_slot(reg), Reg::R0);
}

void LiveGenerator::emit_cop0_status_write(int reg) {
    compiler->move(Reg::R0, Reg::S1);
    live::load_register(*compiler, Reg::R1, reg);
    compiler->call(routine_address(inputs.cop0_status_write));
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) {
    // Without a handler the call would go through a null pointer: the function is not generated.
    if (inputs.syscall_handler == nullptr) {
        errored = true;
        return;
    }
    load_rdram_and_context();
    compiler->move_immediate(Reg::R2, static_cast<int32_t>(instr_vram));
    compiler->call(routine_address(inputs.syscall_handler));
}

void LiveGenerator::emit_break(uint32_t instr_vram) {
    compiler->move_immediate(Reg::R0, static_cast<int32_t>(instr_vram));
    compiler->call(routine_address(inputs.do_break));
}

// This routine takes console memory alone, so R1 isn't set.
void LiveGenerator::emit_pause_self() {
    compiler->move_address(Reg::R0, Reg::S0, rdram_bias);
    compiler->call(routine_address(inputs.pause_self));
}

// base_event_index shifts this code's own event numbers into the runtime's numbering: with a base
// of 10, event 2 is triggered as 12.
void LiveGenerator::emit_trigger_event(uint32_t event_index) {
    load_rdram_and_context();
    compiler->move_immediate(Reg::R2, static_cast<int32_t>(inputs.base_event_index + event_index));
    compiler->call(routine_address(inputs.trigger_event));
}

void LiveGenerator::emit_comment(const std::string&) {}

// translate_function drives the emit methods above. They return nothing and record failure in the
// generator's errored flag; their machine code goes to the generator's CodeBuilder and not to
// output, which is just passed on.
bool recompile_function_live(LiveGenerator& generator, const Context& context, std::size_t function_index,
                             std::ostream& output, StaticFunctionLists& static_funcs_out, bool tag_reference_relocs) {
    return translate_function(generator, context, function_index, output, static_funcs_out, tag_reference_relocs);
}

}  // namespace Zentrock
