/*
 * Moves a Context's tables between objects and answers three questions about them: which reference
 * symbol a section and index name, whether a reference section can move, and which function a jal
 * reaches. The two reference lookups handle special section numbers such as SECTION_IMPORT first
 * and treat the rest as ordinary sections. The jal lookup works on the context's own sections and
 * functions, and reports what it could not settle through the kind of its result.
 */
#include "zentrock/context.h"

#include <utility>

namespace Zentrock {

// The exchange leaves `other` with newly constructed tables, so its state after the move is known
// rather than whatever a plain move leaves behind.
Context::Context(Context&& other) noexcept
    : ContextTables(std::exchange(static_cast<ContextTables&>(other), ContextTables{})) {}

Context& Context::operator=(Context&& other) noexcept {
    if (this != &other) {
        static_cast<ContextTables&>(*this) = std::exchange(static_cast<ContextTables&>(other), ContextTables{});
    }
    return *this;
}

const ReferenceSymbol* Context::get_reference_symbol(uint16_t section_index, std::size_t symbol_index) const {
    switch (section_index) {
        case SECTION_IMPORT:
            return symbol_index < imports.size() ? &imports[symbol_index] : nullptr;
        case SECTION_EVENT:
            return symbol_index < events.size() ? &events[symbol_index] : nullptr;
        default:
            // Ordinary sections share one symbol table, so the section number has no further part
            // in the lookup.
            return symbol_index < ref_symbols.size() ? &ref_symbols[symbol_index] : nullptr;
    }
}

bool Context::is_reference_section_relocatable(uint16_t section_index) const {
    if (treat_ref_sections_relocatable) {
        return true;
    }
    switch (section_index) {
        case SECTION_ABSOLUTE:
            return false;
        case SECTION_IMPORT:
        case SECTION_EVENT:
            return true;
        default:
            return section_index < ref_sections.size() && ref_sections[section_index].relocatable;
    }
}

namespace {

// The runtime registers the functions of hand-made patches in this range; they have no words
// in any context but are still real call targets.
bool is_manual_patch_address(uint32_t vram) {
    return vram >= 0x8F000000u && vram <= 0x8FFFFFFFu;
}

}  // namespace

JalTarget Context::find_jal_target(uint16_t section_index, uint32_t target_vram) const {
    if (always_lookup_calls) {
        return {JalTargetKind::ambiguous, 0};
    }
    const Section& caller = sections[section_index];
    // Comparing the distance avoids computing vram + size, which could wrap in 32 bits; the first
    // test keeps the subtraction from going below zero.
    bool inside_caller = target_vram >= caller.vram && target_vram - caller.vram < caller.size;

    // Reused from call to call: every jal of every translated function comes through here.
    thread_local std::vector<std::size_t> candidates;
    candidates.clear();
    bool found_in_caller = false;
    if (auto listed = function_indices_by_vram.find(target_vram); listed != function_indices_by_vram.end()) {
        for (uint64_t index : listed->second) {
            const Function& function = functions[index];
            if (function.words.empty() && !is_manual_patch_address(function.vram)) {
                continue;
            }
            if (function.section_index == section_index) {
                // A match in the caller's own section replaces candidates gathered before it, so
                // other sections at the same address cannot make the call ambiguous.
                candidates.assign(1, index);
                found_in_caller = true;
                break;
            }
            if (!sections[function.section_index].relocatable) {
                candidates.push_back(index);
            }
        }
    }

    // A target inside the caller's section is never matched to a function elsewhere. With vram
    // 0x80100000 and size 0x1000, 0x80100FFC is inside and 0x80101000 is not.
    if (inside_caller) {
        return found_in_caller ? JalTarget{JalTargetKind::found, candidates.front()}
                               : JalTarget{JalTargetKind::unknown_in_section, 0};
    }
    switch (candidates.size()) {
        case 0:
            return {JalTargetKind::not_found, 0};
        case 1:
            return {JalTargetKind::found, candidates.front()};
        default:
            return {JalTargetKind::ambiguous, 0};
    }
}

}  // namespace Zentrock
