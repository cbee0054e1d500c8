#pragma once
// The recompiler context: the recompiler's model of one body of MIPS code to translate (its
// sections with their relocations, its functions with their instruction words) and, for a code
// mod, the tables that link the mod to the rest of the system (dependencies, imported functions,
// dependency events with the callbacks connected to them, declared events, exported functions,
// replaced base functions and hooks). The mod symbol file's reader fills one; mod support builds
// one for the base functions it translates again. A context is built and used on one thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "zentrock/fnv1a_hash.h"
#include "zentrock/function_analysis.h"

namespace Zentrock {

// Section indices are 16-bit: a context's own sections count from 0, indices from 65500 up are
// reserved, and three of them have a fixed meaning.
constexpr uint16_t first_reserved_section = 65500;
constexpr uint16_t SECTION_ABSOLUTE = 0xFFFE;  // an absolute address, in no section
constexpr uint16_t SECTION_IMPORT = 0xFFFD;    // an imported function: the symbol index selects `imports`
constexpr uint16_t SECTION_EVENT = 0xFFFC;     // an event the mod declares: the symbol index selects `events`

// The MIPS ELF relocation types the system gives a meaning to; any other type is carried as is.
constexpr uint8_t R_MIPS_32 = 2;
constexpr uint8_t R_MIPS_26 = 4;
constexpr uint8_t R_MIPS_HI16 = 5;
constexpr uint8_t R_MIPS_LO16 = 6;

struct Reloc {
    uint32_t vram = 0;                   // the relocated instruction or word
    uint32_t target_section_offset = 0;  // 0 for import and event targets
    uint32_t symbol_index = 0;           // the entry of `imports` or `events`; 0 for other targets
    uint16_t target_section = 0;         // own section, or (is_reference) a reference or special section
    uint8_t type = 0;
    bool is_reference = false;  // the target lies outside this context's sections
};

struct Section {
    uint32_t rom_offset = 0;  // where the contents start in `rom_bytes` (for a mod, in its binary)
    uint32_t vram = 0;        // the address the section was linked for
    uint32_t size = 0;
    uint32_t bss_size = 0;      // zero-filled bytes after the contents once loaded
    std::vector<Reloc> relocs;  // in file order; translation expects them in ascending vram
    std::string name;
    bool relocatable = false;      // the section may be placed anywhere: relocations to it count
    bool fixed_address = false;    // loaded at its vram, never moved
    bool globally_loaded = false;  // accepted only together with fixed_address
    uint32_t gp_value = 0;         // the global pointer in the section's code, when has_gp_value
    bool has_gp_value = false;
};

struct Function {
    uint32_t vram = 0;
    uint32_t rom_offset = 0;  // offset of the first instruction in `rom_bytes`
    // One instruction a word, its four bytes in the order stored (big-endian MIPS code read as a
    // host word): consumers swap the bytes before decoding.
    std::vector<uint32_t> words;
    std::string name;  // empty for a mod function the mod does not export
    uint16_t section_index = 0;
    bool stubbed = false;  // translated with an empty body
    // Text written before the instruction of that index; key -1 is before the first one.
    std::map<int32_t, std::string> inserted_text;
};

// A base-program section that relocations may target; symbol files name it by its rom offset.
struct ReferenceSection {
    uint32_t rom_offset = 0;
    bool relocatable = false;
};

struct ReferenceSymbol {
    std::string name;
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    bool is_function = false;
};

// An imported function: section SECTION_IMPORT, offset 0, a function, from `dependency_index`.
struct ImportSymbol : ReferenceSymbol {
    uint64_t dependency_index = 0;  // position in `dependency_names`
};

struct DependencyEvent {
    uint64_t dependency_index = 0;
    std::string event_name;
};

struct FunctionReplacement {
    uint32_t func_index = 0;        // the mod function that takes over
    uint32_t base_section_rom = 0;  // rom address of the base section holding the replaced function
    uint32_t base_vram = 0;         // the replaced function
    uint32_t flags = 0;             // bit 0: force, even where the base program patches it itself
};

struct Callback {
    uint64_t function_index = 0;
    uint64_t dependency_event_index = 0;  // the entry of `dependency_events` it listens to
};

struct FunctionHook {
    uint32_t func_index = 0;  // the mod function to run
    uint32_t base_section_rom = 0;
    uint32_t base_vram = 0;  // the hooked base function
    uint32_t flags = 0;      // bit 0: run at the function's return instead of its entry
};

struct SymbolReference {
    uint16_t section_index = 0;
    uint64_t symbol_index = 0;
};

template <typename Key, typename Value>
using HashMap = std::unordered_map<Key, Value, Fnv1aHash>;

// What `Context::find_jal_target` finds at a call's target.
enum class JalTargetKind : uint8_t {
    not_found = 0,
    found = 1,               // `function_index` is the one function called
    unknown_in_section = 2,  // inside the calling section, but no function of it starts there
    ambiguous = 3,           // call through the runtime's function lookup
};

struct JalTarget {
    JalTargetKind kind = JalTargetKind::not_found;
    std::size_t function_index = 0;
};

// The context's members, with their defaults. Context adds the moves (which leave the source
// as freshly constructed) and the queries.
struct ContextTables {
    std::vector<ReferenceSection> ref_sections;
    std::vector<ReferenceSymbol> ref_symbols;
    HashMap<std::string, SymbolReference> symbol_index_by_name;  // events, as {SECTION_EVENT, index}
    bool treat_ref_sections_relocatable = false;                 // every reference section counts as relocatable
    std::vector<Section> sections;
    std::vector<Function> functions;                          // a function index is a position here
    std::vector<std::vector<uint64_t>> functions_of_section;  // per section; empty after reading a symbol file
    HashMap<uint32_t, std::vector<uint64_t>> function_indices_by_vram;  // every function, in order added
    HashMap<uint16_t, uint16_t> ref_section_remap;                      // target section -> the one translation uses
    std::vector<uint8_t> rom_bytes;                                     // what rom offsets address
    bool skip_jal_addend_check = true;
    bool always_lookup_calls = false;           // every call target counts as ambiguous
    std::vector<std::string> dependency_names;  // each distinct dependency once, in first-seen order
    HashMap<std::string, uint64_t> dependency_index_by_name;
    std::vector<ImportSymbol> imports;
    std::vector<DependencyEvent> dependency_events;
    std::vector<HashMap<std::string, uint64_t>> dependency_event_lookup;  // per dependency: name -> dependency event
    std::vector<HashMap<std::string, uint64_t>> import_lookup;            // per dependency: name -> import
    std::vector<FunctionReplacement> replacements;
    std::vector<uint64_t> exports;  // function indices, in file order
    std::vector<Callback> callbacks;
    std::vector<ReferenceSymbol> events;  // each {name, SECTION_EVENT, 0, true}
    std::vector<FunctionHook> hooks;
    bool trace_output = false;
};

class Context : public ContextTables {
public:
    Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;
    ~Context() = default;

    // The import (SECTION_IMPORT), declared event (SECTION_EVENT) or reference symbol at
    // `symbol_index`; null when its table has no such entry.
    const ReferenceSymbol* get_reference_symbol(uint16_t section_index, std::size_t symbol_index) const;

    // Whether relocations against reference section `section_index` must be honoured. A
    // section that `ref_sections` does not list is not relocatable.
    bool is_reference_section_relocatable(uint16_t section_index) const;

    // The function a jal from section `section_index` to `target_vram` calls.
    JalTarget find_jal_target(uint16_t section_index, uint32_t target_vram) const;

    // Finds the jump tables of `function` (one of this context's, its section one of `sections`)
    // from its decoded instructions, in order, and reads their entries from rom_bytes. True with
    // the tables sorted by address, each with at least one target; false after printing why.
    bool analyze_function(const Function& function, const std::vector<Instruction>& instructions,
                          std::vector<JumpTable>& jump_tables) const;
};

}  // namespace Zentrock
