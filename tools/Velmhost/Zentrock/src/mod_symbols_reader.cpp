// The mod symbol file's reader. Every table is checked to lie inside the file before anything
// is sized or read from it, every sum of file values is taken in 64 bits, and every index a
// record gives is checked against the table it selects from, so that no file, however damaged,
// makes the reader (or a later user of the context) read out of bounds or allocate more than
// the file's own size allows.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "mod_symbols_format.h"
#include "zentrock/mod_symbols.h"

namespace Zentrock {

namespace {

using namespace symbol_file;

// Walks the file once from front to back with a single cursor, offset_, filling the caller's
// context as it goes. Later tables hold indices into earlier ones, so the tables must be read in
// file order. A table's size is checked before any of its records are fetched, and the cursor
// therefore never passes the end of the file.
class RecordReader {
public:
    RecordReader(std::span<const uint8_t> bytes, const SectionAddressMap& section_map, Context& context)
        : bytes_(bytes), section_map_(section_map), context_(context) {}

    // The && chain stops at the first step that fails, leaving the context partly filled.
    // Functions come with the sections, so they are known before replacements, exports, callbacks
    // and hooks refer to them. The last test demands that the tables end exactly at the end of the
    // file, so even one trailing byte makes the read fail.
    bool read() {
        return read_header() && read_sections() && read_dependencies() && read_imports() && read_dependency_events() &&
               read_replacements() && read_exports() && read_callbacks() && read_events() && read_hooks() &&
               relocation_symbols_exist() && offset_ == bytes_.size();
    }

    // The words each function read so far has, in function order.
    const std::vector<uint32_t>& word_counts() const {
        // Entry i belongs to context.functions[i]. The reference points into the reader, so it is
        // valid only while the reader lives.
        return word_counts_;
    }

private:
    // Does no bounds check of its own: a table_fits call must already have covered these four
    // bytes.
    uint32_t word_at(std::size_t offset) const {
        return load_le32(bytes_.data() + offset);
    }

    // Whether `count` records of `record_size` bytes lie inside the file from the cursor on.
    bool table_fits(uint64_t count, uint64_t record_size) const {
        // The product cannot overflow, as a 32-bit count times a record size of at most 28 stays
        // far below 64 bits. The subtraction cannot wrap, because offset_ never exceeds the file
        // size. With 100 bytes left, 12 records of 8 bytes (96) fit and 13 (104) do not.
        return count * record_size <= bytes_.size() - offset_;
    }

    // The name of `size` bytes at `start` of the string data, when it lies inside it.
    std::optional<std::string> name_at(uint32_t start, uint32_t size) const {
        // The sum is widened first, because a start near the top of the 32-bit range could wrap
        // round to a small value and pass. With 16 bytes of string data, start 12 and size 4 is
        // accepted and size 5 is not. An empty name may start right at the end.
        if (uint64_t{start} + size > header_.string_size) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(bytes_.data()) + header_size + start, size);
    }

    // Leaves the cursor on the first section header. The size test has to come first, since
    // read_header_fields fetches all 52 bytes (8 of magic and 11 words) without checking.
    bool read_header() {
        if (bytes_.size() < header_size) {
            return false;
        }
        header_ = read_header_fields(bytes_.data());
        if (header_.string_size % 4 != 0) {
            std::printf("String data size of %zu is not a multiple of 4\n", std::size_t{header_.string_size});
            return false;
        }
        if (uint64_t{header_size} + header_.string_size > bytes_.size()) {
            return false;
        }
        // The string data sits between the header and the first section. Both sizes are multiples
        // of 4, so the records start at a multiple of 4 as well: 20 bytes of strings put the first
        // section at 72.
        offset_ = header_size + header_.string_size;
        return true;
    }

    bool read_sections() {
        // A relocation may name a section that comes later in the file, so every section is
        // there from the start; a count the file cannot hold has a header past its end.
        if (!table_fits(header_.sections, section_header_size)) {
            return false;
        }
        // Sized once and not changed again, so the Section references held by read_section and
        // read_relocs stay valid, and sections.size() is already the final count when relocations
        // are checked against it.
        context_.sections.resize(header_.sections);
        for (std::size_t index = 0; index < header_.sections; ++index) {
            if (!read_section(index)) {
                return false;
            }
        }
        return true;
    }

    // Each section header is followed directly by that section's own functions and then its
    // relocations, so the next header's position is known only after this section has been read.
    bool read_section(std::size_t index) {
        // The check in read_sections covers the headers alone. The functions and relocations of
        // earlier sections have used up part of that space since, so each header is checked again.
        if (!table_fits(1, section_header_size)) {
            return false;
        }
        const std::size_t at = offset_;
        uint32_t flags = word_at(at);
        Section& section = context_.sections[index];
        section.rom_offset = word_at(at + 4);
        section.vram = word_at(at + 8);
        section.size = word_at(at + 12);
        section.bss_size = word_at(at + 16);
        section.name = "mod_section_" + std::to_string(index);
        section.relocatable = true;
        section.fixed_address = (flags & section_fixed_address) != 0;
        section.globally_loaded = (flags & section_globally_loaded) != 0;
        uint32_t function_count = word_at(at + 20);
        uint32_t reloc_count = word_at(at + 24);
        offset_ += section_header_size;
        // Together with the next test this accepts only flag pairs that agree: both bits set (3)
        // or neither (0). A value of 1 or 2 ends the read.
        if (section.globally_loaded && !section.fixed_address) {
            std::printf("A globally loaded section must have a fixed address\n");
            return false;
        }
        if (section.fixed_address && !section.globally_loaded) {
            std::printf("Fixed address sections that aren't globally loaded aren't currently supported\n");
            return false;
        }
        if (!table_fits(function_count, function_record_size)) {
            std::printf("Failed to read funcs (count: %d)\n", static_cast<int>(function_count));
            return false;
        }
        // The cursor still stands before the function table, so both tables are measured together.
        // With 100 bytes left, 5 functions (40) and 4 relocations (64) would each fit alone but
        // need 104, and are refused. Once this passes, read_functions and read_relocs need no size
        // checks of their own.
        if (!table_fits(uint64_t{function_count} * function_record_size + uint64_t{reloc_count} * reloc_record_size,
                        1)) {
            std::printf("Failed to read relocs (count: %d)\n", static_cast<int>(reloc_count));
            return false;
        }
        return read_functions(index, function_count) && read_relocs(index, reloc_count);
    }

    // Appends the section's functions to the one list shared by all sections. A function's index
    // is thus its position in the whole file, and that is the number replacements, exports,
    // callbacks and hooks use.
    bool read_functions(std::size_t section_index, uint32_t count) {
        const Section& section = context_.sections[section_index];
        for (std::size_t record = 0; record < count; ++record) {
            uint32_t offset = word_at(offset_);
            uint32_t size = word_at(offset_ + 4);
            offset_ += function_record_size;
            // A sum that wraps at 32 bits still gives the right remainder, because 2^32 is itself
            // a multiple of 4. Whether the offset lies inside the binary is left to
            // binary_holds_code.
            if ((section.rom_offset + offset) % 4 != 0) {
                std::printf("Function %zu in section %zu file offset is not a multiple of 4\n", record, section_index);
                return false;
            }
            if (size % 4 != 0) {
                std::printf("Function %zu in section %zu size is not a multiple of 4\n", record, section_index);
                return false;
            }
            // Taken before the append, so it is the index the new function is about to get.
            uint64_t index = context_.functions.size();
            Function& function = context_.functions.emplace_back();
            function.vram = section.vram + offset;
            function.rom_offset = section.rom_offset + offset;
            function.section_index = static_cast<uint16_t>(section_index);
            // Only the count is kept here, 3 for a size of 12 bytes. The size is unproven until
            // binary_holds_code has compared it with the binary, and allocating the words now
            // would let a damaged size claim a huge block.
            word_counts_.push_back(size / 4);
            // Several functions may share an address; the list under it keeps the index of each in
            // file order.
            context_.function_indices_by_vram[function.vram].push_back(index);
        }
        return true;
    }

    // Sorts each relocation into one of three kinds by its target word: a symbol of the import or
    // event table, a section of this file, or a base-program section looked up by rom address. The
    // third word is a symbol index for the first kind and an offset into the section for the other
    // two.
    bool read_relocs(std::size_t section_index, uint32_t count) {
        Section& section = context_.sections[section_index];
        section.relocs.resize(count);
        for (std::size_t record = 0; record < count; ++record) {
            Reloc& reloc = section.relocs[record];
            reloc.vram = section.vram + word_at(offset_);
            reloc.type = static_cast<uint8_t>(word_at(offset_ + 4));
            uint32_t offset_or_symbol = word_at(offset_ + 8);
            uint32_t target = word_at(offset_ + 12);
            offset_ += reloc_record_size;
            // These two values also have the top bit set, so they must be tested before
            // local_target_bit; otherwise 0xFFFFFFFE would be taken for local section 0xFFFE. The
            // symbol index cannot be checked yet, as the import and event tables come later in the
            // file. relocation_symbols_exist does that at the end.
            if (target == import_target || target == event_target) {
                reloc.target_section = target == import_target ? SECTION_IMPORT : SECTION_EVENT;
                reloc.symbol_index = offset_or_symbol;
                reloc.is_reference = true;
            } else if ((target & local_target_bit) != 0) {
                // The cast keeps the low 16 bits, so 0x80000003 selects section 3. A section may
                // name itself or one that is still to be read. is_reference is left as it was,
                // unlike in the other two branches, and relocation_symbols_exist relies on that.
                uint16_t local = static_cast<uint16_t>(target);
                if (local >= context_.sections.size()) {
                    std::printf("Reloc %zu in section %zu references local section %u, but only %zu exist\n", record,
                                section_index, unsigned{local}, context_.sections.size());
                    return false;
                }
                reloc.target_section = local;
                reloc.target_section_offset = offset_or_symbol;
            } else {
                auto base = section_map_.find(target);
                if (base == section_map_.end()) {
                    std::printf(
                        "Reloc %zu in section %zu has a target section vrom (%08X) that doesn't match any "
                        "original section\n",
                        record, section_index, target);
                    return false;
                }
                reloc.target_section = static_cast<uint16_t>(base->second);
                reloc.target_section_offset = offset_or_symbol;
                reloc.is_reference = true;
            }
        }
        return true;
    }

    // Keeps each dependency name once, numbered by first appearance. The first word of a record is
    // not used.
    bool read_dependencies() {
        if (!table_fits(header_.dependencies, dependency_record_size)) {
            std::printf("Failed to read dependencies (count: %zu)\n", std::size_t{header_.dependencies});
            return false;
        }
        context_.dependency_names.reserve(header_.dependencies);
        for (std::size_t record = 0; record < header_.dependencies; ++record) {
            uint32_t start = word_at(offset_ + 4);
            uint32_t size = word_at(offset_ + 8);
            offset_ += dependency_record_size;
            std::optional<std::string> name = name_at(start, size);
            if (!name) {
                std::printf(
                    "Dependency %zu has a name start of %u and size of %u, which extend beyond the string "
                    "data's total size of %zu\n",
                    record, start, size, std::size_t{header_.string_size});
                return false;
            }
            // try_emplace adds nothing when the name is already known. For the names a, b, a the
            // list becomes a, b, and the third record gets no index of its own. The key is a copy,
            // which leaves the name free to be moved into the list afterwards.
            auto [entry, added] =
                context_.dependency_index_by_name.try_emplace(*name, context_.dependency_names.size());
            if (added) {
                context_.dependency_names.push_back(std::move(*name));
                // Both lookup tables grow in step with dependency_names, so one dependency index
                // is valid for all three.
                context_.dependency_event_lookup.emplace_back();
                context_.import_lookup.emplace_back();
            }
        }
        return true;
    }

    bool read_imports() {
        if (!table_fits(header_.imports, import_record_size)) {
            std::printf("Failed to read imports (count: %zu)\n", std::size_t{header_.imports});
            return false;
        }
        context_.imports.reserve(header_.imports);
        for (std::size_t record = 0; record < header_.imports; ++record) {
            uint32_t start = word_at(offset_);
            uint32_t size = word_at(offset_ + 4);
            uint32_t dependency = word_at(offset_ + 8);
            offset_ += import_record_size;
            std::optional<std::string> name = name_at(start, size);
            if (!name) {
                std::printf(
                    "Import %zu has a name start of %u and size of %u, which extend beyond the string data's "
                    "total size of %zu\n",
                    record, start, size, std::size_t{header_.string_size});
                return false;
            }
            if (dependency >= header_.dependencies) {
                std::printf("Import %zu belongs to dependency %u, but only %zu dependencies were specified\n", record,
                            dependency, std::size_t{header_.dependencies});
                return false;
            }
            // Repeated dependency names leave fewer dependencies than records.
            if (dependency >= context_.dependency_names.size()) {
                std::printf("Import %zu belongs to dependency %u, but only %zu distinct dependencies were specified\n",
                            record, dependency, context_.dependency_names.size());
                return false;
            }
            // The index must be taken and the name copied before the push_back, which changes the
            // size and moves the name away. If one dependency lists an import twice, the lookup
            // gives the later record, but both stay in the list, so import numbers in relocations
            // still equal record numbers.
            context_.import_lookup[dependency][*name] = context_.imports.size();
            context_.imports.push_back({{std::move(*name), SECTION_IMPORT, 0, true}, dependency});
        }
        return true;
    }

    // More lenient than read_imports: an unknown dependency or a repeated event is passed over
    // instead of failing the file. A name outside the string data still fails it, because the name
    // is checked first.
    bool read_dependency_events() {
        if (!table_fits(header_.dependency_events, dependency_event_record_size)) {
            std::printf("Failed to read dependency events (count: %zu)\n", std::size_t{header_.dependency_events});
            return false;
        }
        context_.dependency_events.reserve(header_.dependency_events);
        for (std::size_t record = 0; record < header_.dependency_events; ++record) {
            uint32_t start = word_at(offset_);
            uint32_t size = word_at(offset_ + 4);
            uint32_t dependency = word_at(offset_ + 8);
            offset_ += dependency_event_record_size;
            std::optional<std::string> name = name_at(start, size);
            if (!name) {
                std::printf(
                    "Dependency event %zu has a name start of %u and size of %u, which extend beyond the "
                    "string data's total size of %zu\n",
                    record, start, size, std::size_t{header_.string_size});
                return false;
            }
            // An event of an unknown dependency, or one already listed, adds nothing.
            if (dependency < context_.dependency_names.size() &&
                context_.dependency_event_lookup[dependency]
                    .try_emplace(*name, context_.dependency_events.size())
                    .second) {
                context_.dependency_events.push_back({dependency, std::move(*name)});
            }
        }
        return true;
    }

    bool function_exists(const char* kind, std::size_t record, uint32_t function) const {
        if (function < context_.functions.size()) {
            return true;
        }
        std::printf("%s %zu uses function %u, but only %zu functions were specified\n", kind, record, function,
                    context_.functions.size());
        return false;
    }

    // Replacements and hooks have the same four fields.
    template <typename Record>
    bool read_base_function_records(std::vector<Record>& records, uint32_t count, const char* kind,
                                    const char* table_name) {
        if (!table_fits(count, base_function_record_size)) {
            std::printf("Failed to read %s (count: %zu)\n", table_name, std::size_t{count});
            return false;
        }
        records.resize(count);
        for (std::size_t record = 0; record < count; ++record) {
            // The four words fill the record by position, so the members of both record types must
            // stay declared in file order.
            records[record] = {word_at(offset_), word_at(offset_ + 4), word_at(offset_ + 8), word_at(offset_ + 12)};
            offset_ += base_function_record_size;
            if (!function_exists(kind, record, records[record].func_index)) {
                return false;
            }
        }
        return true;
    }

    bool read_replacements() {
        return read_base_function_records(context_.replacements, header_.replacements, "Replacement", "replacements");
    }

    bool read_exports() {
        if (!table_fits(header_.exports, export_record_size)) {
            std::printf("Failed to read exports (count: %zu)\n", std::size_t{header_.exports});
            return false;
        }
        context_.exports.resize(header_.exports);
        for (std::size_t record = 0; record < header_.exports; ++record) {
            uint32_t function = word_at(offset_);
            uint32_t start = word_at(offset_ + 4);
            uint32_t size = word_at(offset_ + 8);
            offset_ += export_record_size;
            if (function >= context_.functions.size()) {
                std::printf("Export %zu has a function index of %u, but the symbol file only has %zu functions\n",
                            record, function, context_.functions.size());
                return false;
            }
            std::optional<std::string> name = name_at(start, size);
            if (!name) {
                std::printf(
                    "Export %zu has a name start of %u and size of %u, which extend beyond the string data's "
                    "total size of %zu\n",
                    record, start, size, std::size_t{header_.string_size});
                return false;
            }
            Function& exported = context_.functions[function];
            // read_functions gives functions no name, so a name found here was set by an earlier
            // export record. The test must come before the assignment below, which would otherwise
            // replace the first name without a word.
            if (!exported.name.empty()) {
                std::printf("Function %u is exported twice (%s and %s)\n", function, exported.name.c_str(),
                            name->c_str());
                return false;
            }
            context_.exports[record] = function;
            exported.name = std::move(*name);
        }
        return true;
    }

    // Needs both the functions and the dependency events in place. The first event check compares
    // with the record count in the header and the second with the entries actually kept; the
    // second is the one that makes the stored index valid.
    bool read_callbacks() {
        if (!table_fits(header_.callbacks, callback_record_size)) {
            std::printf("Failed to read callbacks (count: %zu)\n", std::size_t{header_.callbacks});
            return false;
        }
        context_.callbacks.reserve(header_.callbacks);
        for (std::size_t record = 0; record < header_.callbacks; ++record) {
            uint32_t event = word_at(offset_);
            uint32_t function = word_at(offset_ + 4);
            offset_ += callback_record_size;
            if (event >= header_.dependency_events) {
                std::printf(
                    "Callback %zu is connected to dependency event %u, but only %zu dependency events were "
                    "specified\n",
                    record, event, std::size_t{header_.dependency_events});
                return false;
            }
            // Repeated or dropped dependency-event records leave fewer events than records.
            if (event >= context_.dependency_events.size()) {
                std::printf(
                    "Callback %zu is connected to dependency event %u, but only %zu distinct dependency "
                    "events were specified\n",
                    record, event, context_.dependency_events.size());
                return false;
            }
            if (function >= context_.functions.size()) {
                std::printf("Callback %zu uses function %u, but only %zu functions were specified\n", record, function,
                            context_.functions.size());
                return false;
            }
            // The file gives the event first and the function second; the stored record has them
            // the other way round.
            context_.callbacks.push_back({function, event});
        }
        return true;
    }

    bool read_events() {
        if (!table_fits(header_.events, event_record_size)) {
            std::printf("Failed to read events (count: %zu)\n", std::size_t{header_.events});
            return false;
        }
        context_.events.reserve(header_.events);
        for (std::size_t record = 0; record < header_.events; ++record) {
            uint32_t start = word_at(offset_);
            uint32_t size = word_at(offset_ + 4);
            offset_ += event_record_size;
            std::optional<std::string> name = name_at(start, size);
            if (!name) {
                std::printf(
                    "Event %zu has a name start of %u and size of %u, which extend beyond the string data's "
                    "total size of %zu\n",
                    record, start, size, std::size_t{header_.string_size});
                return false;
            }
            // The name is copied as the key before the next line moves it. A repeated name makes
            // the lookup point to the later event, while the list keeps both, so an event's index
            // always equals its record number, as event relocations expect.
            context_.symbol_index_by_name[*name] = {SECTION_EVENT, record};
            context_.events.push_back({std::move(*name), SECTION_EVENT, 0, true});
        }
        return true;
    }

    bool read_hooks() {
        return read_base_function_records(context_.hooks, header_.hooks, "Hook", "hooks");
    }

    // Import and event relocations name their symbol by an index into tables read after the
    // sections.
    bool relocation_symbols_exist() const {
        for (std::size_t section_index = 0; section_index < context_.sections.size(); ++section_index) {
            const std::vector<Reloc>& relocs = context_.sections[section_index].relocs;
            for (std::size_t record = 0; record < relocs.size(); ++record) {
                const Reloc& reloc = relocs[record];
                bool is_import = reloc.target_section == SECTION_IMPORT;
                // is_reference is tested as well as the section number, so a relocation against
                // one of the file's own sections is skipped whatever its number is. Those against
                // sections were already checked in read_relocs.
                if (!reloc.is_reference || (!is_import && reloc.target_section != SECTION_EVENT)) {
                    continue;
                }
                // Valid indices run from 0 to one less than the count: with 2 events, 0 and 1 pass
                // and 2 is refused. With an empty table, any relocation that uses it fails the
                // read.
                std::size_t available = is_import ? context_.imports.size() : context_.events.size();
                if (reloc.symbol_index >= available) {
                    std::printf("Reloc %zu in section %zu references %s %u, but only %zu exist\n", record,
                                section_index, is_import ? "import" : "event", reloc.symbol_index, available);
                    return false;
                }
            }
        }
        return true;
    }

    // The reader owns neither the bytes nor the map nor the context, so all three must outlive it.
    std::span<const uint8_t> bytes_;
    const SectionAddressMap& section_map_;
    Context& context_;
    HeaderFields header_{};
    std::size_t offset_ = 0;  // the next record to read
    // Parallel to context_.functions: read_functions adds one entry for each function it appends.
    std::vector<uint32_t> word_counts_;
};

// Whether every section's contents and every function's words lie inside the binary. Offsets
// are summed in 64 bits: a function's rom offset is its section's plus its offset in the
// section, which the 32-bit field may have wrapped. Each function gets its own copy of its
// words, so the words of all functions together may not exceed the binary either: a mod's
// functions never overlap, and a small file repeating one binary-sized function would
// otherwise make the copies many times the binary's size.
bool binary_holds_code(const Context& context, const std::vector<uint32_t>& word_counts, std::size_t binary_size) {
    for (const Section& section : context.sections) {
        // A section without contents may have any rom offset, since nothing is read from it
        // directly. Its functions are still checked below.
        if (section.size != 0 && uint64_t{section.rom_offset} + section.size > binary_size) {
            return false;
        }
    }
    uint64_t copied_bytes = 0;
    for (std::size_t index = 0; index < context.functions.size(); ++index) {
        const Function& function = context.functions[index];
        const Section& section = context.sections[function.section_index];
        // The subtraction gives back the offset the function record held. With a section at
        // 0xFFFFFFF0 and an offset of 0x20, the stored rom offset has wrapped to 0x10 and looks
        // harmless, but this sum is 0x100000010 and fails the test.
        uint64_t start = uint64_t{section.rom_offset} + (function.vram - section.vram);
        uint64_t size = uint64_t{word_counts[index]} * 4;
        copied_bytes += size;
        // For a binary of 1000 bytes, two functions of 600 bytes each may both lie inside it, yet
        // their total of 1200 is refused. A function of size 0 must still start no later than the
        // end of the binary.
        if (start + size > binary_size || copied_bytes > binary_size) {
            return false;
        }
    }
    return true;
}

// May run only after binary_holds_code has returned true, as it copies without checking. The bytes
// are taken over unchanged, so the words keep the binary's byte order.
void copy_words(Context& context, const std::vector<uint32_t>& word_counts, std::span<const uint8_t> binary) {
    for (std::size_t index = 0; index < context.functions.size(); ++index) {
        Function& function = context.functions[index];
        function.words.resize(word_counts[index]);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!function.words.empty()) {
            std::memcpy(function.words.data(), binary.data() + function.rom_offset, function.words.size() * 4);
        }
    }
}

}  // namespace

// Null and short inputs give false before memcmp is reached, so any span may be passed. Only the
// magic is compared; the version is left to the caller.
bool is_symbol_file(std::span<const uint8_t> bytes) {
    return bytes.data() != nullptr && bytes.size() >= magic.size() &&
           std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Needs only the binary's size, not its contents. It does not test the magic or the version, and
// it does not clear the context before reading or after a failure. The caller must pass an empty
// context, because the word counts are matched to functions counted from index 0.
bool parse_mod_symbol_records(std::span<const uint8_t> symbols, std::size_t binary_size,
                              const SectionAddressMap& section_map, Context& context) {
    RecordReader reader(symbols, section_map, context);
    if (!reader.read() || !binary_holds_code(context, reader.word_counts(), binary_size)) {
        return false;
    }
    // Each function gets the right number of words, all zero, since there are no contents to copy.
    // The bounds check above comes first, so the total allocated stays within binary_size.
    for (std::size_t index = 0; index < context.functions.size(); ++index) {
        context.functions[index].words.assign(reader.word_counts()[index], 0);
    }
    return true;
}

// Checks from the outside in: magic, version, records, then the code's place in the binary, with a
// separate result for each. On any failure the context ends up empty, so a caller never sees a
// half-read mod.
ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> symbols, std::span<const uint8_t> binary,
                                   const SectionAddressMap& section_map, Context& context) {
    context = Context{};
    // The 12-byte minimum makes the version word readable below. A file too short for that is
    // reported as BadMagic, while one that has a version but not the full header gets as far as
    // the reader and becomes Malformed.
    if (symbols.size() < minimum_file_size || !is_symbol_file(symbols)) {
        return ModSymbolsResult::BadMagic;
    }
    if (load_le32(symbols.data() + magic.size()) != format_version) {
        return ModSymbolsResult::BadVersion;
    }
    // The words are cut out of the binary only once it is known to hold them, so a damaged size
    // allocates nothing.
    RecordReader reader(symbols, section_map, context);
    if (!reader.read()) {
        context = Context{};
        return ModSymbolsResult::Malformed;
    }
    if (!binary_holds_code(context, reader.word_counts(), binary.size())) {
        context = Context{};
        return ModSymbolsResult::FunctionPastEnd;
    }
    copy_words(context, reader.word_counts(), binary);
    return ModSymbolsResult::Ok;
}

}  // namespace Zentrock
