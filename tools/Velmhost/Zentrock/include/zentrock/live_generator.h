#pragma once
// The native code generator of the live recompiler: it turns the operations of function
// translation into x86-64 code at run time, all functions of one context into one block of
// executable code. Generated functions have the signature of recompiled functions
// (rdram, context), keep every MIPS register in the context and reach the rest of the system
// only through the routines of their LiveGeneratorInputs.
//
// Inside a generated function S0 holds rdram + 0x80000000 (so S0 + a sign-extended console
// address is its host address), S1 the context, S2 the float condition flag, S3 hi and S4 lo.
//
// Calls into the base program and into other mods are indirect calls through 64-bit slots that
// the code handle writes after generation (LiveGeneratorOutput::set_reference_jump and
// set_import_jumps); until then they hold the provisional targets −2 (base program) and −1
// (imports), so every slot must be written before any generated function runs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "recomp/context.h"
#include "zentrock/context.h"
#include "zentrock/function_translation.h"
#include "zentrock/generator.h"
#include "zentrock/jit/code_builder.h"

namespace Zentrock {

// A function of the base program called by generated code: a section of the base program and
// the function's offset from that section's start.
struct ReferenceJumpTarget {
    uint16_t section_index = 0;
    uint32_t section_offset = 0;

    bool operator==(const ReferenceJumpTarget&) const = default;
};

// What generated code calls; the code handle fills it.
struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;  // added to the number of every raised event
    void (*cop0_status_write)(recomp_context* ctx, gpr value) = nullptr;
    uint32_t (*cop0_status_read)(recomp_context* ctx) = nullptr;
    void (*switch_error)(const char* function_name, uint32_t jr_vram, uint32_t table_vram) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    recomp_func_t* (*get_function)(uint32_t vram) = nullptr;
    // A mod's syscall instruction: without one a function holding a syscall is not generated.
    void (*syscall_handler)(uint8_t* rdram, recomp_context* ctx, uint32_t vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, recomp_context* ctx, uint32_t event_index) = nullptr;
    const int32_t* reference_section_addresses = nullptr;  // by base-program section index
    const int32_t* local_section_addresses = nullptr;      // by section index of the context
    void (*run_hook)(uint8_t* rdram, recomp_context* ctx, std::size_t hook_slot) = nullptr;
    std::unordered_map<std::size_t, std::size_t> entry_hooks;   // function index -> hook slot
    std::unordered_map<std::size_t, std::size_t> return_hooks;  // function index -> hook slot
    // For rebuilt base functions: the runtime's index of each section of the context (low 16
    // bits used); empty for mods, whose section indices are used as they are.
    std::vector<uint64_t> runtime_section_indices;
};

// A MIPS jump table's targets as host code addresses, one 64-bit entry per MIPS entry.
using HostJumpTable = std::unique_ptr<uint64_t[]>;

// The generated code of one context. Moved, never copied; a moved-from output is not good and
// owns nothing.
struct LiveGeneratorOutput {
    LiveGeneratorOutput() = default;
    LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&& other) noexcept;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;
    ~LiveGeneratorOutput() = default;

    std::size_t code_size() const {
        return code.size();
    }
    std::intptr_t executable_offset() const {
        return code.executable_offset();
    }

    std::size_t num_reference_jumps() const {
        return reference_symbol_jumps.size();
    }
    ReferenceJumpTarget get_reference_jump_details(std::size_t index) const;
    void set_reference_jump(std::size_t index, recomp_func_t* function);
    // Redirects every call of the import; an import without calls changes nothing.
    void set_import_jumps(std::size_t import_index, recomp_func_t* function);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> string_literals;  // function names passed to switch_error
    std::vector<HostJumpTable> jump_tables;
    jit::Code code;
    std::vector<recomp_func_t*> functions;  // by function index; null for a function never started
    std::vector<std::pair<ReferenceJumpTarget, uintptr_t>> reference_symbol_jumps;  // target, slot
    std::multimap<std::size_t, uintptr_t> import_jumps_by_index;                    // import, slot
};

// Labels and jumps of a generator. Gotos and calls target labels that may be bound later.
struct LiveGeneratorState {
    struct SwitchErrorExit {
        uint32_t jr_vram = 0;
        uint32_t table_vram = 0;
        jit::Label exit;
        std::string function_name;
    };

    std::string function_name;
    std::unordered_map<std::string, jit::Label> labels;  // labels defined in the current function
    // Gotos emitted before their label: each name's gotos target one label, bound when the name
    // is emitted.
    std::unordered_map<std::string, jit::Label> pending_jumps;
    std::vector<jit::Label> function_labels;                    // by function index; bound at the function's start
    std::vector<std::size_t> function_call_jumps;               // indices of the functions called directly
    std::vector<std::vector<std::string>> pending_jump_tables;  // case labels of the open function's switches
    std::vector<std::pair<std::vector<jit::Label>, HostJumpTable>> filled_jump_tables;
    std::vector<HostJumpTable> jump_table_arrays;  // one per switch of the current function
    std::vector<std::pair<ReferenceJumpTarget, jit::CallSlot>> reference_symbol_jumps;
    std::multimap<std::size_t, jit::CallSlot> import_jumps_by_index;
    std::vector<SwitchErrorExit> switch_error_jumps;
    std::optional<jit::Label> current_branch_jump;  // the jump over the open conditional block
};

class LiveGenerator final : public Generator {
public:
    LiveGenerator(std::size_t function_count, const LiveGeneratorInputs& inputs,
                  jit::ExecutableMemory& memory = jit::ExecutableMemory::process());
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;
    ~LiveGenerator() = default;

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

    // Generates the code of every function emitted so far; once, after the last function.
    LiveGeneratorOutput finish();

    bool is_errored() const {
        return errored;
    }

private:
    void load_rdram_and_context();
    bool load_operand(jit::Reg destination, Operand operand, const InstructionContext& ctx);
    void call_hook(const std::unordered_map<std::size_t, std::size_t>& hooks, std::size_t function_index);
    void emit_switch_error_exits(LiveGeneratorOutput& output);
    const char* string_literal(LiveGeneratorOutput& output, const std::string& text);

    std::unique_ptr<jit::CodeBuilder> compiler;
    LiveGeneratorInputs inputs;
    LiveGeneratorState state;
    bool errored = false;
    jit::ExecutableMemory* memory;
};

// Translates function `function_index` of `context` into `generator`; false when translation fails.
bool recompile_function_live(LiveGenerator& generator, const Context& context, std::size_t function_index,
                             std::ostream& output, StaticFunctionLists& static_funcs_out, bool tag_reference_relocs);

// A native stub with the signature of a recompiled function that calls
// routine(rdram, context, value): it gives a routine needing one more argument the form of a
// recompiled function.
using TrampolineTarget = void(uint8_t* rdram, recomp_context* ctx, uint64_t value);
struct HookTrampoline {
    jit::Code code;
    recomp_func_t* entry = nullptr;
};
HookTrampoline create_hook_trampoline(TrampolineTarget* routine, uint64_t value,
                                      jit::ExecutableMemory& memory = jit::ExecutableMemory::process());
void free_hook_trampoline(HookTrampoline& trampoline);

}  // namespace Zentrock
