// The live generator's result: generating the code with the shared switch-error exits, the
// output that owns it, the writes that link its calls, and hook trampolines.
#include <cstring>

#include "zentrock/live_generator.h"

namespace Zentrock {
namespace {

using jit::Reg;

recomp_func_t* function_at(uintptr_t address) {
    return reinterpret_cast<recomp_func_t*>(address);
}

}  // namespace

LiveGeneratorOutput::LiveGeneratorOutput(LiveGeneratorOutput&& other) noexcept {
    *this = std::move(other);
}

LiveGeneratorOutput& LiveGeneratorOutput::operator=(LiveGeneratorOutput&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    good = std::exchange(other.good, false);
    code = std::move(other.code);
    string_literals = std::exchange(other.string_literals, {});
    jump_tables = std::exchange(other.jump_tables, {});
    functions = std::exchange(other.functions, {});
    reference_symbol_jumps = std::exchange(other.reference_symbol_jumps, {});
    import_jumps_by_index = std::exchange(other.import_jumps_by_index, {});
    return *this;
}

ReferenceJumpTarget LiveGeneratorOutput::get_reference_jump_details(std::size_t index) const {
    return reference_symbol_jumps.at(index).first;
}

void LiveGeneratorOutput::set_reference_jump(std::size_t index, recomp_func_t* function) {
    code.write_u64(reference_symbol_jumps.at(index).second, reinterpret_cast<uintptr_t>(function));
}

void LiveGeneratorOutput::set_import_jumps(std::size_t import_index, recomp_func_t* function) {
    auto [first, last] = import_jumps_by_index.equal_range(import_index);
    for (auto jump = first; jump != last; ++jump) {
        code.write_u64(jump->second, reinterpret_cast<uintptr_t>(function));
    }
}

const char* LiveGenerator::string_literal(LiveGeneratorOutput& output, const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    output.string_literals.push_back(std::move(copy));
    return output.string_literals.back().get();
}

// After the last function: one exit per switch that calls switch_error with the switch's function
// name, jr address and table address, then one shared return.
void LiveGenerator::emit_switch_error_exits(LiveGeneratorOutput& output) {
    if (state.switch_error_jumps.empty()) {
        return;
    }
    std::unordered_map<std::string, const char*> names;
    jit::Label shared_return = compiler->new_label();
    for (const LiveGeneratorState::SwitchErrorExit& exit : state.switch_error_jumps) {
        compiler->bind(exit.exit);
        auto [name, inserted] = names.try_emplace(exit.function_name, nullptr);
        if (inserted) {
            name->second = string_literal(output, exit.function_name);
        }
        compiler->move_immediate(Reg::R0, static_cast<int64_t>(reinterpret_cast<uintptr_t>(name->second)));
        compiler->move_immediate(Reg::R1, exit.jr_vram);
        compiler->move_immediate(Reg::R2, exit.table_vram);
        compiler->call(reinterpret_cast<const void*>(inputs.switch_error));
        compiler->jump(shared_return);
    }
    compiler->bind(shared_return);
    compiler->return_from_function();
}

LiveGeneratorOutput LiveGenerator::finish() {
    if (errored)
        return {};
    for (std::size_t function_index : state.function_call_jumps) {
        if (!compiler->is_bound(state.function_labels[function_index]))
            return {};
    }
    LiveGeneratorOutput output;
    // Code without functions (a mod of data only) needs no executable memory: an empty block
    // cannot be allocated, and there is nothing to run.
    if (state.function_labels.empty()) {
        output.good = true;
        return output;
    }
    emit_switch_error_exits(output);
    // Executable memory can run out: the output then stays not good.
    std::optional<jit::Code> code = compiler->generate(*memory);
    if (!code)
        return {};
    output.good = true;
    output.code = std::move(*code);
    for (jit::Label label : state.function_labels) {
        output.functions.push_back(compiler->is_bound(label) ? function_at(compiler->address_of(label)) : nullptr);
    }
    for (const auto& [target, slot] : state.reference_symbol_jumps) {
        output.reference_symbol_jumps.emplace_back(target, compiler->address_of(slot));
    }
    for (const auto& [import_index, slot] : state.import_jumps_by_index) {
        output.import_jumps_by_index.emplace(import_index, compiler->address_of(slot));
    }
    for (auto& [labels, table] : state.filled_jump_tables) {
        for (std::size_t j = 0; j < labels.size(); ++j) {
            table[j] = compiler->address_of(labels[j]);
        }
        output.jump_tables.push_back(std::move(table));
    }
    compiler = std::make_unique<jit::CodeBuilder>();
    state = {};
    errored = false;
    return output;
}

HookTrampoline create_hook_trampoline(TrampolineTarget* routine, uint64_t value, jit::ExecutableMemory& memory) {
    jit::CodeBuilder compiler;
    jit::Label entry = compiler.new_label();
    compiler.bind(entry);
    // rdram and the context stay in R0 and R1; the routine returns straight to our caller.
    compiler.move_immediate(Reg::R2, static_cast<int64_t>(value));
    compiler.tail_call(reinterpret_cast<const void*>(routine));
    std::optional<jit::Code> code = compiler.generate(memory);
    if (!code)
        return {};
    return {std::move(*code), function_at(compiler.address_of(entry))};
}

void free_hook_trampoline(HookTrampoline& trampoline) {
    trampoline.code = {};
    trampoline.entry = nullptr;
}

}  // namespace Zentrock
