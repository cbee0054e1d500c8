/*
 * Builds small mods in memory as a symbol file and a code binary, and prints, saves or packs such
 * files. The add methods of ModCodeBuilder fill the tables in context_ and the code bytes in
 * contents_ side by side. The indices they return go into later calls, so a section comes before
 * its functions and a dependency before its imports and events. ROM offsets are settled only in
 * context(), in the order in which binary() joins the sections, and files() pairs the two results.
 * fuzz_input packs that pair into one byte string, which split_fuzz_input takes apart.
 */
#include "support/mod_code_files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace test_support::mod_code {

using namespace Zentrock;

ModCodeBuilder::ModCodeBuilder(SectionAddressMap base_sections) : base_sections_(std::move(base_sections)) {}

// The section and its byte list get the same index, which is what ties context_.sections to
// contents_. A fixed section is marked as globally loaded too.
uint16_t ModCodeBuilder::add_section(uint32_t vram, uint32_t bss_size, bool fixed) {
    uint16_t index = static_cast<uint16_t>(context_.sections.size());
    Section& section = context_.sections.emplace_back();
    section.vram = vram;
    section.bss_size = bss_size;
    section.name = "mod_section_" + std::to_string(index);
    section.relocatable = true;
    section.fixed_address = fixed;
    section.globally_loaded = fixed;
    contents_.emplace_back();
    return index;
}

uint64_t ModCodeBuilder::add_function(uint16_t section, const std::vector<uint32_t>& instructions) {
    // at throws for an unknown section before any table has changed, which also covers the
    // unchecked access to context_.sections below.
    std::vector<uint8_t>& contents = contents_.at(section);
    uint64_t index = context_.functions.size();
    Function& function = context_.functions.emplace_back();
    // Functions follow one another without gaps: after one of four instructions in a section at
    // 0x80000000, the next starts at 0x80000010.
    function.vram = context_.sections[section].vram + static_cast<uint32_t>(contents.size());
    function.section_index = section;
    for (uint32_t instruction : instructions) {
        // Code bytes are stored big-endian, whatever the host.
        uint8_t stored[4] = {static_cast<uint8_t>(instruction >> 24), static_cast<uint8_t>(instruction >> 16),
                             static_cast<uint8_t>(instruction >> 8), static_cast<uint8_t>(instruction)};
        contents.insert(contents.end(), stored, stored + 4);
        uint32_t word = 0;
        // words gets the stored bytes as the host reads them: on a little-endian host 0x0C000004
        // becomes 0x0400000C.
        std::memcpy(&word, stored, 4);
        function.words.push_back(word);
    }
    // An address maps to a list because sections may overlap, and a function without instructions
    // shares its address with the next one.
    context_.function_indices_by_vram[function.vram].push_back(index);
    return index;
}

void ModCodeBuilder::add_local_reloc(uint16_t section, uint32_t offset, uint8_t type, uint16_t target,
                                     uint32_t target_offset) {
    Section& owner = context_.sections.at(section);
    // offset counts from the start of the section, but the full address is stored: 0x10 in a
    // section at 0x80000000 becomes 0x80000010. The closing false marks the target as one of the
    // mod's own sections.
    owner.relocs.push_back({owner.vram + offset, target_offset, 0, target, type, false});
}

void ModCodeBuilder::add_base_reloc(uint16_t section, uint32_t offset, uint8_t type, uint32_t base_rom,
                                    uint32_t target_offset) {
    Section& owner = context_.sections.at(section);
    // The caller names a base section by ROM address, which must be in base_sections_, and the
    // reloc stores its index: with fuzz_base_sections, 0x00020000 becomes 1.
    uint16_t target = static_cast<uint16_t>(base_sections_.at(base_rom));
    owner.relocs.push_back({owner.vram + offset, target_offset, 0, target, type, true});
}

void ModCodeBuilder::add_import_reloc(uint16_t section, uint32_t offset, uint8_t type, uint32_t import) {
    Section& owner = context_.sections.at(section);
    // SECTION_IMPORT takes the place of a real target section, and the symbol index, as returned
    // by add_import, says which import is meant.
    owner.relocs.push_back({owner.vram + offset, 0, import, SECTION_IMPORT, type, true});
}

void ModCodeBuilder::add_event_reloc(uint16_t section, uint32_t offset, uint8_t type, uint32_t event) {
    Section& owner = context_.sections.at(section);
    // event is an index from add_event, among the mod's own events, not one from
    // add_dependency_event.
    owner.relocs.push_back({owner.vram + offset, 0, event, SECTION_EVENT, type, true});
}

uint64_t ModCodeBuilder::add_dependency(const std::string& name) {
    // The size is read before the name is added, so a new name gets the next free index. A known
    // name adds nothing and returns its earlier index.
    auto [entry, added] = context_.dependency_index_by_name.try_emplace(name, context_.dependency_names.size());
    if (added) {
        // These three lists grow together, so that one dependency index fits them all.
        context_.dependency_names.push_back(name);
        context_.dependency_event_lookup.emplace_back();
        context_.import_lookup.emplace_back();
    }
    return entry->second;
}

uint64_t ModCodeBuilder::add_import(const std::string& name, uint64_t dependency) {
    uint64_t index = context_.imports.size();
    // Done first, so that an unknown dependency throws before the import is stored. A name
    // repeated under one dependency keeps both imports, but the lookup leads to the later one.
    context_.import_lookup.at(dependency)[name] = index;
    context_.imports.push_back({{name, SECTION_IMPORT, 0, true}, dependency});
    return index;
}

uint64_t ModCodeBuilder::add_dependency_event(uint64_t dependency, const std::string& name) {
    uint64_t index = context_.dependency_events.size();
    // Indices count across all dependencies, while names are looked up within one, so two
    // dependencies can each have an event of the same name.
    context_.dependency_event_lookup.at(dependency)[name] = index;
    context_.dependency_events.push_back({dependency, name});
    return index;
}

void ModCodeBuilder::add_export(uint64_t function, const std::string& name) {
    // A function has a single name, so a second export lists it again and renames it for both.
    context_.functions.at(function).name = name;
    context_.exports.push_back(function);
}

void ModCodeBuilder::add_callback(uint64_t function, uint64_t dependency_event) {
    context_.callbacks.push_back({function, dependency_event});
}

uint64_t ModCodeBuilder::add_event(const std::string& name) {
    uint64_t index = context_.events.size();
    // A repeated name adds another event and turns the lookup to it.
    context_.symbol_index_by_name[name] = {SECTION_EVENT, index};
    context_.events.push_back({name, SECTION_EVENT, 0, true});
    return index;
}

void ModCodeBuilder::add_replacement(const FunctionReplacement& replacement) {
    context_.replacements.push_back(replacement);
}

void ModCodeBuilder::add_hook(const FunctionHook& hook) {
    context_.hooks.push_back(hook);
}

Context ModCodeBuilder::context() const {
    Context context;
    // Only the ContextTables part is copied; anything else in Context starts at its defaults.
    static_cast<ContextTables&>(context) = static_cast<const ContextTables&>(context_);
    uint32_t rom_offset = 0;
    for (std::size_t index = 0; index < context.sections.size(); ++index) {
        // As binary() joins the sections in the same order, this is also the section's position
        // there: code sizes of 0x20 and 0x10 give offsets 0 and 0x20. The bss size takes no room.
        context.sections[index].rom_offset = rom_offset;
        context.sections[index].size = static_cast<uint32_t>(contents_[index].size());
        rom_offset += context.sections[index].size;
    }
    for (Function& function : context.functions) {
        const Section& section = context.sections[function.section_index];
        // Relies on the section offsets set in the loop above.
        function.rom_offset = section.rom_offset + (function.vram - section.vram);
    }
    fill_ref_sections(context, base_sections_);
    return context;
}

std::vector<uint8_t> ModCodeBuilder::binary() const {
    std::vector<uint8_t> binary;
    for (const std::vector<uint8_t>& contents : contents_) {
        binary.insert(binary.end(), contents.begin(), contents.end());
    }
    return binary;
}

ModCodeFiles ModCodeBuilder::files() const {
    ModCodeFiles files{write_mod_symbols(context()), binary()};
    // An empty result is how write_mod_symbols reports a context it cannot write.
    if (files.symbols.empty()) {
        throw std::logic_error("the built mod's context cannot be written");
    }
    return files;
}

void fill_ref_sections(Context& context, const SectionAddressMap& base_sections) {
    for (const auto& [rom, index] : base_sections) {
        // Indices may come in any order: index 2 first makes three entries, and one that the map
        // does not name keeps its default.
        if (index >= context.ref_sections.size()) {
            context.ref_sections.resize(index + 1);
        }
        context.ref_sections[index].rom_offset = rom;
    }
}

namespace {

template <typename Map>
std::map<typename Map::key_type, typename Map::mapped_type> sorted(const Map& map) {
    // Copying into a std::map gives key order, so equal maps print alike whatever order they
    // iterate in.
    return {map.begin(), map.end()};
}

}  // namespace

// Contexts that agree in the fields listed here give the same text. ref_sections is not among
// them, so a difference there does not show.
std::string carried_fields(const Context& context) {
    std::ostringstream text;
    // Stays in force to the end, so indices and counts are hexadecimal too: index 16 prints as 10.
    text << std::hex;
    for (const Section& section : context.sections) {
        text << "section " << section.name << " rom " << section.rom_offset << " vram " << section.vram << " size "
             << section.size << " bss " << section.bss_size << " relocatable " << section.relocatable << " fixed "
             << section.fixed_address << " global " << section.globally_loaded << "\n";
        for (const Reloc& reloc : section.relocs) {
            // The type is widened first because a stream prints a uint8_t as a character.
            text << "  reloc " << reloc.vram << " type " << unsigned{reloc.type} << " target " << reloc.target_section
                 << " offset " << reloc.target_section_offset << " symbol " << reloc.symbol_index << " reference "
                 << reloc.is_reference << "\n";
        }
    }
    for (const Function& function : context.functions) {
        text << "function " << function.name << " vram " << function.vram << " rom " << function.rom_offset
             << " section " << function.section_index << " words";
        for (uint32_t word : function.words) {
            text << " " << word;
        }
        text << "\n";
    }
    for (const auto& [vram, indices] : sorted(context.function_indices_by_vram)) {
        text << "at " << vram << ":";
        for (uint64_t index : indices) {
            text << " " << index;
        }
        text << "\n";
    }
    for (const std::string& name : context.dependency_names) {
        text << "dependency " << name << " index " << context.dependency_index_by_name.at(name) << "\n";
    }
    // The count shows map entries that the loop over dependency_names does not reach.
    text << "dependency map entries " << context.dependency_index_by_name.size() << "\n";
    for (const ImportSymbol& import : context.imports) {
        text << "import " << import.name << " section " << import.section_index << " offset " << import.section_offset
             << " function " << import.is_function << " dependency " << import.dependency_index << "\n";
    }
    for (std::size_t dependency = 0; dependency < context.import_lookup.size(); ++dependency) {
        for (const auto& [name, index] : sorted(context.import_lookup[dependency])) {
            text << "import lookup " << dependency << " " << name << " " << index << "\n";
        }
    }
    for (const DependencyEvent& event : context.dependency_events) {
        text << "dependency event " << event.event_name << " dependency " << event.dependency_index << "\n";
    }
    for (std::size_t dependency = 0; dependency < context.dependency_event_lookup.size(); ++dependency) {
        for (const auto& [name, index] : sorted(context.dependency_event_lookup[dependency])) {
            text << "dependency event lookup " << dependency << " " << name << " " << index << "\n";
        }
    }
    for (const FunctionReplacement& replacement : context.replacements) {
        // Only the lowest flag bit is printed, so differences in the others do not show.
        text << "replacement " << replacement.func_index << " " << replacement.base_section_rom << " "
             << replacement.base_vram << " flags " << (replacement.flags & 1) << "\n";
    }
    for (uint64_t function : context.exports) {
        text << "export " << function << "\n";
    }
    for (const Callback& callback : context.callbacks) {
        text << "callback " << callback.function_index << " event " << callback.dependency_event_index << "\n";
    }
    for (const ReferenceSymbol& event : context.events) {
        text << "event " << event.name << " section " << event.section_index << " offset " << event.section_offset
             << " function " << event.is_function << "\n";
    }
    for (const auto& [name, reference] : sorted(context.symbol_index_by_name)) {
        text << "symbol " << name << " section " << reference.section_index << " index " << reference.symbol_index
             << "\n";
    }
    for (const FunctionHook& hook : context.hooks) {
        text << "hook " << hook.func_index << " " << hook.base_section_rom << " " << hook.base_vram << " flags "
             << (hook.flags & 1) << "\n";
    }
    return text.str();
}

void write_mod_code_files(const std::filesystem::path& folder, const ModCodeFiles& files) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] :
         {std::pair{"mod_syms.bin", &files.symbols}, std::pair{"mod_binary.bin", &files.binary}}) {
        std::ofstream stream(folder / name, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        // A failed open leaves the stream in a failed state and makes the write do nothing, so
        // this check catches both.
        if (!stream) {
            throw std::runtime_error("could not write " + (folder / name).string());
        }
    }
}

namespace {

void append_word(std::vector<uint8_t>& bytes, uint32_t value) {
    // Low byte first on any host: 0x01020304 gives 04 03 02 01, the reverse of the order used for
    // code.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

}  // namespace

// Nothing is checked or padded: the counts and string_size are written as given, even where they
// disagree with strings and records. With 8 + 11 * 4 = 52 bytes in front of the strings, the
// records start at 52 + strings.size().
std::vector<uint8_t> raw_symbol_file(const RawHeader& header, std::string_view strings,
                                     const std::vector<uint32_t>& records) {
    std::vector<uint8_t> bytes{'Z', 'T', 'R', 'K', 'S', 'Y', 'M', 'S'};
    for (uint32_t field :
         {header.version, header.sections, header.dependencies, header.imports, header.dependency_events,
          header.replacements, header.exports, header.callbacks, header.events, header.hooks, header.string_size}) {
        append_word(bytes, field);
    }
    bytes.insert(bytes.end(), strings.begin(), strings.end());
    for (uint32_t record : records) {
        append_word(bytes, record);
    }
    return bytes;
}

std::vector<uint8_t> fuzz_input(const ModCodeFiles& files) {
    std::vector<uint8_t> input;
    // Tells split_fuzz_input where the symbols end; the binary needs no length, as it runs to the
    // end.
    append_word(input, static_cast<uint32_t>(files.symbols.size()));
    input.insert(input.end(), files.symbols.begin(), files.symbols.end());
    input.insert(input.end(), files.binary.begin(), files.binary.end());
    return input;
}

std::pair<std::span<const uint8_t>, std::span<const uint8_t>> split_fuzz_input(std::span<const uint8_t> input) {
    // Too short for a length, so all of it counts as symbols and the binary is empty. The returned
    // spans point into the input, which must outlive them.
    if (input.size() < 4) {
        return {input, {}};
    }
    // Each byte is widened before its shift; as an int, a byte of 0x80 or more moved by 24 would
    // reach the sign bit.
    std::size_t length =
        uint32_t{input[0]} | uint32_t{input[1]} << 8 | uint32_t{input[2]} << 16 | uint32_t{input[3]} << 24;
    std::span<const uint8_t> rest = input.subspan(4);
    // A length past the end is cut, as first and subspan need one within range: 0xFFFFFFFF before
    // ten bytes gives ten bytes of symbols and no binary.
    length = std::min(length, rest.size());
    return {rest.first(length), rest.subspan(length)};
}

const SectionAddressMap& fuzz_base_sections() {
    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const SectionAddressMap sections{{0x00001000, 0}, {0x00020000, 1}, {0x00100000, 2}};
    return sections;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> mod_symbols_fuzz_seeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    // Even a mod with nothing added must give a symbol file, or files() throws.
    ModCodeBuilder empty(fuzz_base_sections());
    seeds.emplace_back("1-empty.bin", fuzz_input(empty.files()));

    // Two sections (one fixed), functions calling each other, the base program, an import and
    // an event, and every kind of linkage record, names repeated where the format allows it.
    ModCodeBuilder mod(fuzz_base_sections());
    uint16_t code = mod.add_section(0x80000000, 0x10);
    uint16_t fixed = mod.add_section(0x81000000, 0, true);
    // 0x0C000004 is a jal whose target field 4 means 4 * 4 = 0x10, where second starts; the first
    // local reloc below names the same place.
    uint64_t first = mod.add_function(code, {0x0C000004, 0x00000000, 0x03E00008, 0x00000000});
    uint64_t second = mod.add_function(code, {0x3C048000, 0x24840010, 0x03E00008, 0x00000000});
    uint64_t third = mod.add_function(fixed, {0x27BDFFE8, 0xAFBF0014, 0x03E00008, 0x27BD0018});
    uint64_t dependency = mod.add_dependency("*");
    uint64_t other = mod.add_dependency("other_mod");
    uint64_t import = mod.add_import("recomp_printf", dependency);
    mod.add_import("helper", other);
    // This on_start gets event index 0 and the one under the other dependency gets 1, so the
    // callback below belongs to other_mod.
    uint64_t started = mod.add_dependency_event(other, "on_start");
    mod.add_dependency_event(dependency, "on_start");
    uint64_t event = mod.add_event("mod_ready");
    mod.add_local_reloc(code, 0x0, R_MIPS_26, code, 0x10);
    // This reloc and the next cover the first two words of second, a lui at 0x10 and an addiu at
    // 0x14.
    mod.add_local_reloc(code, 0x10, R_MIPS_HI16, fixed, 0x0);
    mod.add_local_reloc(code, 0x14, R_MIPS_LO16, fixed, 0x0);
    mod.add_base_reloc(fixed, 0x0, R_MIPS_32, 0x00020000, 0x40);
    mod.add_import_reloc(fixed, 0x4, R_MIPS_26, static_cast<uint32_t>(import));
    mod.add_event_reloc(fixed, 0x8, R_MIPS_26, static_cast<uint32_t>(event));
    mod.add_export(second, "mod_entry");
    mod.add_callback(third, started);
    // The ROM addresses here and in the hook are keys of fuzz_base_sections, but unlike
    // add_base_reloc these calls look nothing up and store the record as given.
    mod.add_replacement({static_cast<uint32_t>(first), 0x00001000, 0x80001234, 1});
    mod.add_hook({static_cast<uint32_t>(third), 0x00100000, 0x80105678, 0});
    seeds.emplace_back("2-linked-mod.bin", fuzz_input(mod.files()));
    return seeds;
}

}  // namespace test_support::mod_code
