#pragma once
// Code mods for tests: recompiler contexts built from sections, functions, relocations and
// linkage records, and through the symbol-file writer the "mod_syms.bin" / "mod_binary.bin"
// pair a code mod carries. Each test passes its own map of base-program sections (rom address
// to section index); relocations to the base program name a section by its rom address.
// Also: raw symbol files for tests of damaged input, a text of every field the symbol file
// carries (to compare contexts), and the mod-symbols fuzz target's input format and seeds.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zentrock/context.h"
#include "zentrock/mod_symbols.h"

namespace test_support::mod_code {

// A code mod's two files.
struct ModCodeFiles {
    std::vector<uint8_t> symbols;  // "mod_syms.bin"
    std::vector<uint8_t> binary;   // "mod_binary.bin"
};

// Builds a context as the symbol-file reader would fill it. Sections lie one after the other in
// the binary, in the order added, each holding its functions' instructions in the order added.
class ModCodeBuilder {
public:
    explicit ModCodeBuilder(Zentrock::SectionAddressMap base_sections = {});

    // A section linked at `vram`; `fixed` sets both the fixed-address and globally-loaded flags.
    uint16_t add_section(uint32_t vram, uint32_t bss_size = 0, bool fixed = false);
    // A function of these MIPS instructions at the end of the section's contents (stored
    // big-endian, as on the console); its index.
    uint64_t add_function(uint16_t section, const std::vector<uint32_t>& instructions);

    // Relocations at `offset` in `section`, to: one of its own sections, the base-program section
    // at `base_rom` (which the builder's map must hold), an import or a declared event.
    void add_local_reloc(uint16_t section, uint32_t offset, uint8_t type, uint16_t target, uint32_t target_offset);
    void add_base_reloc(uint16_t section, uint32_t offset, uint8_t type, uint32_t base_rom, uint32_t target_offset);
    void add_import_reloc(uint16_t section, uint32_t offset, uint8_t type, uint32_t import);
    void add_event_reloc(uint16_t section, uint32_t offset, uint8_t type, uint32_t event);

    // Linkage records; each returns its index. A repeated dependency name returns the first one's.
    uint64_t add_dependency(const std::string& name);
    uint64_t add_import(const std::string& name, uint64_t dependency);
    uint64_t add_dependency_event(uint64_t dependency, const std::string& name);
    void add_export(uint64_t function, const std::string& name);
    void add_callback(uint64_t function, uint64_t dependency_event);
    uint64_t add_event(const std::string& name);
    void add_replacement(const Zentrock::FunctionReplacement& replacement);
    void add_hook(const Zentrock::FunctionHook& hook);

    // The context (with its reference sections taken from the map, so that it can be written)
    // and the files written from it.
    Zentrock::Context context() const;
    std::vector<uint8_t> binary() const;
    ModCodeFiles files() const;

private:
    Zentrock::SectionAddressMap base_sections_;
    Zentrock::Context context_;
    std::vector<std::vector<uint8_t>> contents_;  // per section
};

// Reference sections for every base section of `base_sections`, at their rom addresses: what
// the writer needs for relocations to the base program.
void fill_ref_sections(Zentrock::Context& context, const Zentrock::SectionAddressMap& base_sections);

// Every field the symbol file carries, one line each, maps in key order: two contexts with the
// same text read back the same. Replacement and hook flags show their one carried bit.
std::string carried_fields(const Zentrock::Context& context);

// Writes the pair as "mod_syms.bin" and "mod_binary.bin" into `folder` (made when missing).
void write_mod_code_files(const std::filesystem::path& folder, const ModCodeFiles& files);

// A symbol file written field by field: the magic, the header and the string data, then
// `records` as little-endian words.
struct RawHeader {
    uint32_t version = 1;
    uint32_t sections = 0;
    uint32_t dependencies = 0;
    uint32_t imports = 0;
    uint32_t dependency_events = 0;
    uint32_t replacements = 0;
    uint32_t exports = 0;
    uint32_t callbacks = 0;
    uint32_t events = 0;
    uint32_t hooks = 0;
    uint32_t string_size = 0;
};
std::vector<uint8_t> raw_symbol_file(const RawHeader& header, std::string_view strings = {},
                                     const std::vector<uint32_t>& records = {});

// The mod-symbols fuzz target's input: the symbol file's length (a little-endian word), the
// symbol file, then the binary. Shorter inputs are a symbol file alone.
std::vector<uint8_t> fuzz_input(const ModCodeFiles& files);
std::pair<std::span<const uint8_t>, std::span<const uint8_t>> split_fuzz_input(std::span<const uint8_t> input);
// The base sections the fuzz target reads with, and its committed seeds (file name, input).
const Zentrock::SectionAddressMap& fuzz_base_sections();
std::vector<std::pair<std::string, std::vector<uint8_t>>> mod_symbols_fuzz_seeds();

}  // namespace test_support::mod_code
