#pragma once
// The mod symbol file's layout, shared by its reader and its writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Zentrock::symbol_file {

constexpr std::string_view magic{"ZTRKSYMS", 8};
constexpr uint32_t format_version = 1;
constexpr std::size_t minimum_file_size = 12;  // the magic and the version

constexpr std::size_t header_size = 52;
constexpr std::size_t section_header_size = 28;
constexpr std::size_t function_record_size = 8;
constexpr std::size_t reloc_record_size = 16;
constexpr std::size_t dependency_record_size = 12;
constexpr std::size_t import_record_size = 12;
constexpr std::size_t dependency_event_record_size = 12;
constexpr std::size_t base_function_record_size = 16;  // replacements and hooks
constexpr std::size_t export_record_size = 12;
constexpr std::size_t callback_record_size = 8;
constexpr std::size_t event_record_size = 8;

constexpr uint32_t section_fixed_address = 1;
constexpr uint32_t section_globally_loaded = 2;

// A relocation's target field: an import, an event, a section of the file (its index in the
// low 16 bits), or else the rom address of a base-program section.
constexpr uint32_t import_target = 0xFFFFFFFE;
constexpr uint32_t event_target = 0xFFFFFFFD;
constexpr uint32_t local_target_bit = 0x80000000;

// The header after the magic, in file order.
struct HeaderFields {
    uint32_t version;
    uint32_t sections;
    uint32_t dependencies;
    uint32_t imports;
    uint32_t dependency_events;
    uint32_t replacements;
    uint32_t exports;
    uint32_t callbacks;
    uint32_t events;
    uint32_t hooks;
    uint32_t string_size;
};

inline uint32_t load_le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The header of a file of at least header_size bytes.
inline HeaderFields read_header_fields(const uint8_t* file) {
    const uint8_t* field = file + magic.size();
    auto next = [&field] {
        uint32_t value = load_le32(field);
        field += 4;
        return value;
    };
    HeaderFields header{};
    header.version = next();
    header.sections = next();
    header.dependencies = next();
    header.imports = next();
    header.dependency_events = next();
    header.replacements = next();
    header.exports = next();
    header.callbacks = next();
    header.events = next();
    header.hooks = next();
    header.string_size = next();
    return header;
}

}  // namespace Zentrock::symbol_file
