// The parts of function translation that do not depend on the generator: labels, comments,
// decoding, relocation state, and the resolution of call targets.
#include "zentrock/function_translation.h"

#include <algorithm>

namespace Zentrock::translation {

// The address is padded to eight digits, so 0x80001234 becomes L_80001234 and each address has
// exactly one label.
std::string address_label(uint32_t vram) {
    return fmt::format("L_{:08X}", vram);
}
std::string after_label(int link_branch_index) {
    return fmt::format("after_{}", link_branch_index);
}
std::string skip_label(int likely_index) {
    return fmt::format("skip_{}", likely_index);
}

// Branch and j targets are shown with the names address_label gives them, so the comment can be
// matched with the labels. A jal target appears as a bare address, since decode_function collects
// no label for it.
std::string instruction_comment(const Instruction& instruction) {
    std::string disassembly;
    if (instruction.is_branch()) {
        disassembly = instruction.disassemble(address_label(instruction.branch_target()));
    } else if (instruction.id() == InstrId::j) {
        disassembly = instruction.disassemble(address_label(instruction.jump_target()));
    } else if (instruction.id() == InstrId::jal) {
        disassembly = instruction.disassemble(fmt::format("0x{:08X}", instruction.jump_target()));
    } else {
        disassembly = instruction.disassemble();
    }
    return fmt::format("0x{:08X}: {}", instruction.vram(), disassembly);
}

// Decodes all words and collects the targets of branches and j instructions. Targets are taken as
// they come, including those outside the function, for which lies_in_function gives the test.
DecodedFunction decode_function(const Function& function) {
    DecodedFunction decoded;
    decoded.instructions.reserve(function.words.size());
    for (std::size_t i = 0; i < function.words.size(); ++i) {
        // Words are kept as stored: big-endian MIPS code read as host words.
        const Instruction& instruction = decoded.instructions.emplace_back(
            __builtin_bswap32(function.words[i]), function.vram + static_cast<uint32_t>(4 * i));
        if (instruction.is_branch()) {
            decoded.labels.insert(instruction.branch_target());
        } else if (instruction.id() == InstrId::j) {
            decoded.labels.insert(instruction.jump_target());
        }
    }
    return decoded;
}

// The size is multiplied in 64 bits so it cannot overflow, and a function without words contains
// no address. Three words at 0x80000000 cover 0x80000000 to 0x8000000B.
bool lies_in_function(const Function& function, uint32_t vram) {
    return vram >= function.vram && uint64_t{vram} - function.vram < 4 * uint64_t{function.words.size()};
}

// Describes the relocation at `vram`, or returns a default state if the one at reloc_index belongs
// to another address. If the section has relocations, reloc_index must be a valid index, as
// advance_reloc_index keeps it.
RelocationState relocation_state(const Context& context, const Section& section, std::size_t reloc_index,
                                 uint32_t vram) {
    RelocationState state;
    if (section.relocs.empty() || section.relocs[reloc_index].vram != vram) {
        return state;
    }
    const Reloc& reloc = section.relocs[reloc_index];
    // The flag and section are set even when the type below stays unset, because choose_own_call
    // uses the section to look for the call's target.
    state.has_reloc = true;
    state.section = reloc.target_section;
    // The range check keeps reserved section numbers and those of the base program from indexing
    // the context's own sections.
    bool own_relocatable_section = reloc.target_section != SECTION_ABSOLUTE &&
                                   reloc.target_section < context.sections.size() &&
                                   context.sections[reloc.target_section].relocatable;
    if (reloc.is_reference || own_relocatable_section) {
        state.type = reloc.type;
        state.target_offset = reloc.target_section_offset;
        bool addresses_symbol = reloc.type == R_MIPS_26 || reloc.type == R_MIPS_HI16 || reloc.type == R_MIPS_LO16;
        if (addresses_symbol && reloc.is_reference) {
            state.reference_symbol = reloc.symbol_index;
        }
    }
    // A half of an address in a base-program section that never moves is already final.
    bool address_half = state.type == R_MIPS_HI16 || state.type == R_MIPS_LO16;
    if (state.reference_symbol && address_half && state.section != SECTION_IMPORT && state.section != SECTION_EVENT &&
        !context.is_reference_section_relocatable(state.section)) {
        state.type = 0;
        state.reference_symbol.reset();
    }
    // The remap comes last because the relocatability check above needs the section number as the
    // relocation gives it.
    if (auto remapped = context.ref_section_remap.find(state.section); remapped != context.ref_section_remap.end()) {
        state.section = remapped->second;
    }
    return state;
}

// Moves to the first relocation at or after `vram`, but stops on the last one so the index stays
// valid. With relocations at 0x100 and 0x108, index 0 and vram 0x104 give index 1. It only moves
// forward, so relocations must be sorted by address and instructions visited in ascending order.
// The caller still has to compare addresses, as relocation_state does.
std::size_t advance_reloc_index(const Section& section, std::size_t reloc_index, uint32_t vram) {
    while (reloc_index + 1 < section.relocs.size() && section.relocs[reloc_index].vram < vram) {
        ++reloc_index;
    }
    return reloc_index;
}

// Looks ahead to the instruction at vram + 4 and leaves the caller's own index alone. One step is
// enough if reloc_index was already advanced to `vram` and no two relocations share an address.
std::size_t delay_slot_reloc_index(const Section& section, std::size_t reloc_index, uint32_t vram) {
    bool passed = reloc_index + 1 < section.relocs.size() && section.relocs[reloc_index].vram < vram + 4;
    return passed ? reloc_index + 1 : reloc_index;
}

// Without a relocation the reloc fields keep their defaults. The reference tag needs both a
// reference symbol and the caller's consent through tag_reference_relocs.
InstructionContext instruction_context(const Instruction& instruction, const RelocationState& reloc,
                                       bool tag_reference_relocs) {
    InstructionContext ctx;
    ctx.rd = instruction.rd();
    ctx.rs = instruction.rs();
    ctx.rt = instruction.rt();
    ctx.sa = instruction.sa();
    ctx.fd = instruction.fd();
    ctx.fs = instruction.fs();
    ctx.ft = instruction.ft();
    ctx.cop1_cs = instruction.cop1_cs();
    ctx.imm16 = instruction.imm16();
    ctx.reloc_tag_as_reference = reloc.reference_symbol.has_value() && tag_reference_relocs;
    if (reloc.has_reloc) {
        ctx.reloc_type = reloc.type;
        ctx.reloc_section_index = reloc.section;
        ctx.reloc_target_section_offset = reloc.target_offset;
    }
    return ctx;
}

namespace {

// A default CallChoice stands for failure; the callers here print the reason to stderr first.
CallChoice failed_call() {
    return {};
}

// A call without a reference symbol: a function of the context, found by its address in the
// section of the call (or of its relocation).
CallChoice choose_own_call(const Context& context, const Function& function, const RelocationState& reloc,
                           uint32_t target, StaticFunctionLists& static_funcs_out) {
    uint16_t section = function.section_index;
    // Reserved section numbers do not index the context's sections, so such a call is looked up
    // from the section of the calling function.
    if (reloc.has_reloc && reloc.section < first_reserved_section) {
        if (reloc.section >= context.sections.size()) {
            // A base-program section, but the relocation's type names no symbol a call can use.
            fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc.type, function.name);
            return failed_call();
        }
        section = reloc.section;
    }
    JalTarget found = context.find_jal_target(section, target);
    CallChoice call;
    switch (found.kind) {
        case JalTargetKind::not_found:
            fmt::print(stderr, "No function found for jal target: 0x{:08X}\n", target);
            return failed_call();
        case JalTargetKind::found:
            call.kind = CallChoice::Kind::function;
            call.function_index = found.function_index;
            return call;
        case JalTargetKind::unknown_in_section:
            if (function.section_index >= static_funcs_out.size()) {
                fmt::print(stderr, "No list of static functions for section {} in {} (jal target 0x{:08X})\n",
                           function.section_index, function.name, target);
                return failed_call();
            }
            // The target lies in the section but no function is known there, so it is queued under
            // the name built below; target 0x80001234 in section 3 becomes static_3_80001234. A
            // target called twice is added twice.
            static_funcs_out[function.section_index].push_back(target);
            call.kind = CallChoice::Kind::named;
            call.name = fmt::format("static_{}_{:08X}", function.section_index, target);
            return call;
        case JalTargetKind::ambiguous:
            // With always_lookup_calls set, find_jal_target reports every call as ambiguous, so
            // the message would appear for each jal and say nothing.
            if (!context.always_lookup_calls) {
                fmt::print(stderr,
                           "[Info] Ambiguous jal target 0x{:08X} in function {}, falling back to function lookup\n",
                           target, function.name);
            }
            call.kind = CallChoice::Kind::address;
            call.address = target;
            return call;
    }
    // Reached only if the kind is none of the four values handled above.
    fmt::print(stderr,
               "Internal error when resolving jal to address 0x{:08X} in function {}. Please report this issue.\n",
               target, function.name);
    return failed_call();
}

}  // namespace

// Picks how a jal is to be emitted. Without a reference symbol the target is searched in the
// context; with one, the call is tied to that symbol and `target` is not used. Failures are
// printed and come back as a default CallChoice.
CallChoice choose_call(const Context& context, const Function& function, const RelocationState& reloc, uint32_t target,
                       StaticFunctionLists& static_funcs_out) {
    if (!reloc.reference_symbol) {
        return choose_own_call(context, function, reloc, target, static_funcs_out);
    }
    if (reloc.type != R_MIPS_26) {
        fmt::print(stderr, "Unsupported reloc type {} on jal instruction in {}\n", reloc.type, function.name);
        return failed_call();
    }
    // Skipping the check also skips the symbol lookup, so the call is then built from the
    // relocation alone.
    if (!context.skip_jal_addend_check) {
        // A relocation may name a symbol its table lacks (a mod's relocations to the base
        // program name none, and a mod's context lists no reference symbols).
        const ReferenceSymbol* symbol = context.get_reference_symbol(reloc.section, *reloc.reference_symbol);
        if (symbol == nullptr) {
            fmt::print(stderr, "Function {} calls reference symbol {} of section {}, which does not exist\n",
                       function.name, *reloc.reference_symbol, reloc.section);
            return failed_call();
        }
        // The call is expressed as a symbol, which can only mean its start. If the symbol is at
        // 0x400 and the relocation points to 0x408, the extra 8 bytes would be lost.
        if (symbol->section_offset != reloc.target_offset) {
            fmt::print(stderr, "Function {} uses a MIPS_R_26 addend, which is not supported yet\n", function.name);
            return failed_call();
        }
    }
    CallChoice call;
    call.kind = CallChoice::Kind::reference;
    call.section = reloc.section;
    call.symbol = *reloc.reference_symbol;
    call.target_offset = reloc.target_offset;
    return call;
}

// Finds the table whose jr is at `vram`. The pointer refers into jump_tables, so it holds only
// while that vector is left unchanged.
const JumpTable* table_jumping_at(const std::vector<JumpTable>& jump_tables, uint32_t vram) {
    auto table = std::ranges::find(jump_tables, vram, &JumpTable::jump_vram);
    return table == jump_tables.end() ? nullptr : &*table;
}

// Finds the table whose index is added at `vram`. If several tables share the addu, the first in
// the list is returned.
const JumpTable* table_summing_at(const std::vector<JumpTable>& jump_tables, uint32_t vram) {
    auto table = std::ranges::find(jump_tables, vram, &JumpTable::sum_vram);
    return table == jump_tables.end() ? nullptr : &*table;
}

// The single, double and integer views of an operand all name the same register field, so they
// give one number. Operands that are not floating-point registers give nothing.
std::optional<int> fp_register_of(Operand operand, const InstructionContext& ctx) {
    using enum Operand;
    switch (operand) {
        case Fd:
        case FdDouble:
        case FdU32L:
        case FdU32H:
        case FdU64:
            return ctx.fd;
        case Fs:
        case FsDouble:
        case FsU32L:
        case FsU32H:
        case FsU64:
            return ctx.fs;
        case Ft:
        case FtDouble:
        case FtU32L:
        case FtU32H:
        case FtU64:
            return ctx.ft;
        default:
            return std::nullopt;
    }
}

// Has three outcomes: false for a single-precision view, true for a double-precision one, and
// nothing if no check applies. Test has_value() before the bool, or a single would look like no
// check.
std::optional<bool> nan_check_view(Operand operand) {
    using enum Operand;
    switch (operand) {
        case Fd:
        case Fs:
        case Ft:
            return false;
        case FdDouble:
        case FsDouble:
        case FtDouble:
            return true;
        default:
            return std::nullopt;  // integer views hold no floating-point value
    }
}

}  // namespace Zentrock::translation
