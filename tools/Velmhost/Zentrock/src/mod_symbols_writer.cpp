// The mod symbol file's writer: the inverse of the reader for everything the format carries.
#include <cstdio>
#include <optional>
#include <string>

#include "mod_symbols_format.h"
#include "zentrock/mod_symbols.h"

namespace Zentrock {

namespace {

using namespace symbol_file;

// Where one name lies in the string data.
struct NameSpan {
    // Byte offset from the start of the string data, not from the start of the file. With "abc"
    // added first, the next name starts at 3.
    uint32_t start;
    // Length in bytes. Names lie back to back with no terminator, so this is the only thing that
    // marks where one ends.
    uint32_t size;
};

// Builds one file in memory and is good for a single write(), which moves the buffer out and
// leaves the collected names behind.
class SymbolFileWriter {
public:
    // Only a reference is kept, so the context must outlive the writer and stay unchanged until
    // write() returns.
    explicit SymbolFileWriter(const Context& context) : context_(context) {}

    // Index checks come first, then header, string data, sections and linkage records. The order
    // is fixed: the string step patches the header and collects the name spans that the linkage
    // records need. Any failure gives nullopt.
    std::optional<std::vector<uint8_t>> write() {
        std::optional<std::vector<std::vector<uint64_t>>> functions_of_section = section_function_lists();
        // Exports must be checked before write_string_data, which uses them as indexes into the
        // function list without a check of its own.
        if (!functions_of_section || !exports_exist()) {
            return std::nullopt;
        }
        write_header();
        write_string_data();
        for (std::size_t index = 0; index < context_.sections.size(); ++index) {
            // A failure here comes after bytes have been put, so the partial buffer is dropped
            // with the writer and never returned.
            if (!write_section(index, (*functions_of_section)[index])) {
                return std::nullopt;
            }
        }
        write_linkage_records();
        // The buffer is a member, so without the move it would be copied into the result.
        return std::move(out_);
    }

private:
    // Appends the value least significant byte first whatever the host's byte order: 0x11223344
    // becomes 44 33 22 11.
    void put(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            out_.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    void put(NameSpan name) {
        put(name.start);
        put(name.size);
    }

    // Each section's functions in file order: the context's own lists, or, when it has none,
    // every function under the section its section_index names.
    std::optional<std::vector<std::vector<uint64_t>>> section_function_lists() const {
        const std::size_t section_count = context_.sections.size();
        const std::size_t function_count = context_.functions.size();
        if (!context_.functions_of_section.empty()) {
            // The counts must agree because write() looks up one list for each section by the same
            // index.
            if (context_.functions_of_section.size() != section_count) {
                std::printf(
                    "Internal error: the context lists the functions of %zu sections, but has %zu sections. "
                    "Please report this issue.\n",
                    context_.functions_of_section.size(), section_count);
                return std::nullopt;
            }
            for (std::size_t section = 0; section < section_count; ++section) {
                for (uint64_t function : context_.functions_of_section[section]) {
                    // write_section indexes the function list with these values unchecked, so each
                    // is checked here. Order and repeats are kept: a function listed twice gets
                    // two records.
                    if (function >= function_count) {
                        std::printf(
                            "Internal error: section %zu lists function %zu, but only %zu exist. Please "
                            "report this issue.\n",
                            section, static_cast<std::size_t>(function), function_count);
                        return std::nullopt;
                    }
                }
            }
            return context_.functions_of_section;
        }
        // Every section gets a list, even if it stays empty, so that the result can be indexed by
        // section.
        std::vector<std::vector<uint64_t>> lists(section_count);
        for (std::size_t function = 0; function < function_count; ++function) {
            uint16_t section = context_.functions[function].section_index;
            if (section >= section_count) {
                std::printf(
                    "Internal error: function %zu is in section %u, but only %zu exist. Please report this "
                    "issue.\n",
                    function, unsigned{section}, section_count);
                return std::nullopt;
            }
            // Functions are visited by rising index, so each list comes out in that order and not
            // sorted by address.
            lists[section].push_back(function);
        }
        return lists;
    }

    // Reports the first export that is no valid function index and stops there. An empty export
    // list passes.
    bool exports_exist() const {
        for (std::size_t record = 0; record < context_.exports.size(); ++record) {
            if (context_.exports[record] >= context_.functions.size()) {
                std::printf(
                    "Internal error: export %zu is function %zu, but only %zu exist. Please report this "
                    "issue.\n",
                    record, static_cast<std::size_t>(context_.exports[record]), context_.functions.size());
                return false;
            }
        }
        return true;
    }

    // The counts stand in the order in which the records follow, and a reader has nothing else to
    // tell where one list ends. The size word must stay last, since write_string_data finds it by
    // its distance from the header's end.
    void write_header() {
        out_.insert(out_.end(), magic.begin(), magic.end());
        put(format_version);
        put(static_cast<uint32_t>(context_.sections.size()));
        put(static_cast<uint32_t>(context_.dependency_names.size()));
        put(static_cast<uint32_t>(context_.imports.size()));
        put(static_cast<uint32_t>(context_.dependency_events.size()));
        put(static_cast<uint32_t>(context_.replacements.size()));
        put(static_cast<uint32_t>(context_.exports.size()));
        put(static_cast<uint32_t>(context_.callbacks.size()));
        put(static_cast<uint32_t>(context_.events.size()));
        put(static_cast<uint32_t>(context_.hooks.size()));
        put(0);  // the string data's size, once it is known
    }

    // The span is taken before appending, so start is the old length. Equal names are not merged;
    // each call stores its own copy.
    NameSpan add_name(const std::string& name) {
        NameSpan span{static_cast<uint32_t>(strings_.size()), static_cast<uint32_t>(name.size())};
        strings_ += name;
        return span;
    }

    // Must run directly after write_header, because the strings go at the current end of the
    // buffer. Each span list matches its context list index for index, which write_linkage_records
    // relies on.
    void write_string_data() {
        for (const std::string& name : context_.dependency_names) {
            dependency_names_.push_back(add_name(name));
        }
        for (const ImportSymbol& import : context_.imports) {
            import_names_.push_back(add_name(import.name));
        }
        for (const DependencyEvent& event : context_.dependency_events) {
            dependency_event_names_.push_back(add_name(event.event_name));
        }
        for (uint64_t function : context_.exports) {
            export_names_.push_back(add_name(context_.functions[function].name));
        }
        for (const ReferenceSymbol& event : context_.events) {
            event_names_.push_back(add_name(event.name));
        }
        // Rounds the length up to a multiple of 4 with zero bytes: 10 becomes 13 / 4 * 4 = 12,
        // while 12 stays 12. The padding counts in the stored size but belongs to no name.
        strings_.resize((strings_.size() + 3) / 4 * 4, '\0');
        uint32_t size = static_cast<uint32_t>(strings_.size());
        for (int byte = 0; byte < 4; ++byte) {
            // Overwrites the placeholder in the header's last four bytes, in the same byte order
            // as put.
            out_[header_size - 4 + byte] = static_cast<uint8_t>(size >> (8 * byte));
        }
        out_.insert(out_.end(), strings_.begin(), strings_.end());
    }

    // Writes seven fixed words, then two words for each function, then the relocs.
    bool write_section(std::size_t index, const std::vector<uint64_t>& functions) {
        const Section& section = context_.sections[index];
        put((section.fixed_address ? section_fixed_address : 0) |
            (section.globally_loaded ? section_globally_loaded : 0));
        put(section.rom_offset);
        put(section.vram);
        put(section.size);
        put(section.bss_size);
        put(static_cast<uint32_t>(functions.size()));
        put(static_cast<uint32_t>(section.relocs.size()));
        for (uint64_t function_index : functions) {
            const Function& function = context_.functions[function_index];
            // Stored relative to the section: 0x80001040 in a section at 0x80001000 gives 0x40.
            put(function.vram - section.vram);
            // The size is in bytes, so five instruction words give 20.
            put(static_cast<uint32_t>(function.words.size() * 4));
        }
        for (std::size_t record = 0; record < section.relocs.size(); ++record) {
            if (!write_reloc(index, record)) {
                return false;
            }
        }
        return true;
    }

    // Writes four words: offset in the section, type, and two for the target, whose meaning
    // depends on the last one.
    bool write_reloc(std::size_t section_index, std::size_t record) {
        const Section& section = context_.sections[section_index];
        const Reloc& reloc = section.relocs[record];
        put(reloc.vram - section.vram);
        put(reloc.type);
        // These two are markers and not section indexes, so they must be handled before the range
        // checks below. They carry a symbol index where other relocs carry an offset.
        if (reloc.target_section == SECTION_IMPORT || reloc.target_section == SECTION_EVENT) {
            put(reloc.symbol_index);
            put(reloc.target_section == SECTION_IMPORT ? import_target : event_target);
        } else if (reloc.target_section == SECTION_ABSOLUTE) {
            std::printf(
                "Internal error: reloc %zu in section %zu references an absolute symbol and should have been "
                "relocated already. Please report this issue.\n",
                record, section_index);
            return false;
        } else if (reloc.is_reference) {
            if (reloc.target_section >= context_.ref_sections.size()) {
                std::printf(
                    "Internal error: reloc %zu in section %zu references reference section %u, but only %zu "
                    "exist. Please report this issue.\n",
                    record, section_index, unsigned{reloc.target_section}, context_.ref_sections.size());
                return false;
            }
            put(reloc.target_section_offset);
            // A reference section is identified by its ROM offset, not by its index in
            // ref_sections.
            put(context_.ref_sections[reloc.target_section].rom_offset);
        } else {
            if (reloc.target_section >= context_.sections.size()) {
                std::printf(
                    "Internal error: reloc %zu in section %zu references section %u, but only %zu exist. "
                    "Please report this issue.\n",
                    record, section_index, unsigned{reloc.target_section}, context_.sections.size());
                return false;
            }
            put(reloc.target_section_offset);
            // The added bit tells a local section index apart from a ROM offset, which uses the
            // same word.
            put(local_target_bit + reloc.target_section);
        }
        return true;
    }

    // The lists must follow the order of the header's counts, as nothing separates them.
    void write_linkage_records() {
        for (const NameSpan& name : dependency_names_) {
            put(0);
            put(name);
        }
        for (std::size_t index = 0; index < context_.imports.size(); ++index) {
            put(import_names_[index]);
            put(static_cast<uint32_t>(context_.imports[index].dependency_index));
        }
        for (std::size_t index = 0; index < context_.dependency_events.size(); ++index) {
            put(dependency_event_names_[index]);
            put(static_cast<uint32_t>(context_.dependency_events[index].dependency_index));
        }
        for (const FunctionReplacement& replacement : context_.replacements) {
            put(replacement.func_index);
            put(replacement.base_section_rom);
            put(replacement.base_vram);
            // Only the lowest flag bit is stored: 3 is written as 1, and 2 as 0.
            put(replacement.flags & 1);
        }
        for (std::size_t index = 0; index < context_.exports.size(); ++index) {
            // Here the index comes before the name, the reverse of the import records.
            put(static_cast<uint32_t>(context_.exports[index]));
            put(export_names_[index]);
        }
        for (const Callback& callback : context_.callbacks) {
            put(static_cast<uint32_t>(callback.dependency_event_index));
            put(static_cast<uint32_t>(callback.function_index));
        }
        for (const NameSpan& name : event_names_) {
            put(name);
        }
        for (const FunctionHook& hook : context_.hooks) {
            put(hook.func_index);
            put(hook.base_section_rom);
            put(hook.base_vram);
            put(hook.flags & 1);
        }
    }

    const Context& context_;
    std::vector<uint8_t> out_;
    std::string strings_;
    // Filled by write_string_data and read by write_linkage_records.
    std::vector<NameSpan> dependency_names_, import_names_, dependency_event_names_, export_names_, event_names_;
};

}  // namespace

std::vector<uint8_t> write_mod_symbols(const Context& context) {
    // Failure becomes an empty vector. A successful result always holds at least the header, so
    // callers can test for emptiness.
    return SymbolFileWriter(context).write().value_or(std::vector<uint8_t>{});
}

}  // namespace Zentrock
