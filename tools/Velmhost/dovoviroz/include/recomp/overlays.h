#pragma once
// The table of recompiled routines grouped in sections as they lie in the cartridge, the
// function map that resolves indirect calls (its lookup is in recomp/function_lookup.h), and the
// lookups mod loading uses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "recomp/context.h"
#include "recomp/function_lookup.h"

namespace recomp::overlays {

struct FunctionTableEntry {
    recomp_func_t* func;
    uint32_t offset;  // of the MIPS routine from its section's start
    uint32_t size;    // of its MIPS code in bytes; 0 when unknown
};

struct RelocEntry {
    uint32_t offset;                 // of the relocated instruction in its section
    uint32_t target_section_offset;  // of the target in its section
    uint16_t target_section;         // position of the target's section
    uint8_t type;                    // MIPS relocation type
};

struct SectionTableEntry {
    uint32_t rom_addr;  // cartridge address
    uint32_t ram_addr;  // default console address
    uint32_t size;      // bytes
    FunctionTableEntry* funcs;
    std::size_t num_funcs;
    RelocEntry* relocs;
    std::size_t num_relocs;
    std::size_t index;  // slot in the section address table
};

// A section table: the sections and the total number of code sections (section address slots).
struct SectionTable {
    SectionTableEntry* sections;
    std::size_t count;
    std::size_t total_sections;
};

// One section position per overlay id (0xFFFFFFFF: none).
struct OverlayTable {
    uint32_t* positions;
    std::size_t count;
};

struct ManualPatchSymbol {
    uint32_t address;
    recomp_func_t* func;  // null ends the list
};

struct BaseExport {
    const char* name;  // null ends the list
    uint32_t address;
};

using ModIndexExportFunc = void(uint8_t* rdram, recomp_context* ctx, std::size_t mod_index);

inline constexpr uint32_t manual_patch_section = 0xFFFE;
inline constexpr uint32_t no_address = 0xFFFFFFFF;

// Registration (the host owns the tables for the whole run).
void register_overlays(const SectionTable& sections, const OverlayTable& overlays);
void register_patches(const uint8_t* data, std::size_t size, SectionTableEntry* sections, std::size_t count);
// False, after printing the address, when an address is listed twice or already registered:
// then none of the list is registered.
bool register_manual_patch_symbols(const ManualPatchSymbol* symbols);
void register_base_events(const char* const* names);
std::size_t get_base_event_count();
std::optional<std::size_t> find_base_event(const std::string& name);
void register_base_exports(const BaseExport* exports);
void register_base_export(const std::string& name, recomp_func_t* func);
void register_base_export_with_mod_index(const std::string& name, ModIndexExportFunc* func);
recomp_func_t* find_base_export(const std::string& name);
ModIndexExportFunc* find_base_export_with_mod_index(const std::string& name);

// Game start: rebuild the function map and load the sections of a cartridge range.
void init_overlays();
void load_overlays(uint32_t rom, uint32_t ram, uint32_t size);
void load_overlay(std::size_t position, uint32_t ram);
void load_patch_data(uint8_t* rdram, uint32_t address);

// Remembers console memory for the dump written when an indirect call cannot be resolved.
void set_lookup_dump_memory(const uint8_t* rdram);

// Makes calls to `address` reach `function`, in place of a routine already there (a game
// routine's or another mod's). Valid until the next init_overlays.
void register_function_address(uint32_t address, recomp_func_t* function);

// The load address of every section, indexed by section index (SectionTableEntry::index): one
// entry per code section, filled by init_overlays and updated by load_overlay. The array moves
// only when init_overlays runs. A section's index is its position in cartridge order, the number
// the lookups below take and relocations name; init_overlays ends the program for a table
// where the two differ.
const int32_t* base_section_addresses();

// Lookups for mod loading.
recomp_func_t* get_section_function(std::size_t position, uint32_t offset);
recomp_func_t* get_function_by_section_address(uint32_t rom, uint32_t address);
bool find_section_function(std::size_t position, uint32_t offset, FunctionTableEntry& out);
uint32_t get_section_ram_address(std::size_t position);
std::span<const RelocEntry> get_section_relocs(std::size_t position);
const std::unordered_map<uint32_t, std::size_t>& get_section_address_map();
const std::unordered_map<uint32_t, std::size_t>& get_patch_section_map();
bool find_patch_section_function(std::size_t position, uint32_t offset, FunctionTableEntry& out);
const FunctionTableEntry* get_patch_section_function(std::size_t section, std::size_t n);
uint32_t get_patch_section_ram_address(std::size_t n);
uint32_t get_patch_section_rom_address(std::size_t n);
std::span<const RelocEntry> get_patch_section_relocs(std::size_t n);
std::span<const uint8_t> get_patch_data_span();
// Game routines that patches replace: host function -> (patch section, function index).
std::unordered_map<recomp_func_t*, std::pair<std::size_t, std::size_t>> build_section_lookup();

}  // namespace recomp::overlays
