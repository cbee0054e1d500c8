#pragma once
// The mod symbol file ("mod_syms.bin"): it describes the bytes of a code mod's binary
// ("mod_binary.bin"): its sections with their functions and relocations, and the mod's links
// to the outside (dependencies, imports, dependency events with their callbacks, declared
// events, exports, replaced base functions, hooks). Little-endian 32-bit fields throughout:
// a 52-byte header with the magic "ZTRKSYMS", version 1, nine record counts and the size of the
// string data; the string data; each section's header, function records and relocation records;
// then the dependency, import, dependency-event, replacement, export, callback, event and hook
// records, ending exactly at the end of the file.
//
// The reader and the writer print their diagnostics, one line each, on standard output.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "zentrock/context.h"

namespace Zentrock {

// The runtime's map from each base-program section's rom address to its index in the section
// table: relocations name base sections by their rom address.
using SectionAddressMap = std::unordered_map<uint32_t, std::size_t>;

enum class ModSymbolsResult : uint8_t {
    Ok = 0,
    BadMagic = 1,         // fewer than 12 bytes, or not the magic
    BadVersion = 2,       // a version other than 1
    Malformed = 3,        // the records are damaged
    FunctionPastEnd = 4,  // a function's words, or a section's contents, pass the binary's end
};

// Fills `context` from the symbol file and cuts each function's words out of the binary. On
// any result but Ok the context is left freshly constructed.
ModSymbolsResult parse_mod_symbols(std::span<const uint8_t> symbols, std::span<const uint8_t> binary,
                                   const SectionAddressMap& section_map, Context& context);

// The record reader: fills `context` from the symbol file, each function with as many zero
// words as its size gives, for a binary of `binary_size` bytes, which is not read. False when the
// records are damaged or their functions' words do not all lie in such a binary (then no words
// are given out, so a damaged size allocates nothing); the context then holds what was read.
bool parse_mod_symbol_records(std::span<const uint8_t> symbols, std::size_t binary_size,
                              const SectionAddressMap& section_map, Context& context);

// Whether the bytes start with the symbol file's magic.
bool is_symbol_file(std::span<const uint8_t> bytes);

// The symbol file of `context`, or nothing when the context cannot be written (a relocation
// to an absolute address or to a section that does not exist, a function or export that is not
// there). `functions_of_section` gives each section's functions in file order; when it is
// empty, each function goes to the section its `section_index` names, in function order.
std::vector<uint8_t> write_mod_symbols(const Context& context);

}  // namespace Zentrock
