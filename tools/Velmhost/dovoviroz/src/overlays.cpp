/*
 * Keeps the tables of the game's and the patches' functions and answers which function belongs to
 * a section offset, an address or an export name. The register functions fill the tables first.
 * Then init_overlays sorts the game's sections, records their addresses and enters the patch
 * functions in the function map. Later load_overlays and load_overlay add game functions at the
 * addresses they are loaded to. Exports given by address are looked up in the patch sections, so
 * the patches must be registered before them.
 */
#include "recomp/overlays.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "lookup_failure.h"
#include "osrt/errors.h"
#include "recomp/memory.h"

namespace recomp::overlays {
namespace {

// The section entries stay in the caller's table, which init_overlays sorts in place, so that
// table must be writable and outlive its use here.
struct GameSections {
    SectionTable table{};
    OverlayTable overlays{};
    // Console address each section is loaded at, by section index; generated code and mod code
    // read the entries in place.
    std::vector<int32_t> section_addresses;
    std::unordered_map<uint32_t, std::size_t> section_lookup;       // cartridge address -> position
    std::vector<std::pair<uint32_t, std::size_t>> loaded_sections;  // {console address, position}
};

// The patch bytes are copied, but the section entries are only pointed to and must stay alive.
// Unlike the game's sections they keep the order they were registered in.
struct PatchSections {
    std::vector<uint8_t> data;
    SectionTableEntry* sections = nullptr;
    std::size_t count = 0;
    std::unordered_map<uint32_t, std::size_t> lookup;  // cartridge address -> position
    std::unordered_map<uint32_t, recomp_func_t*> manual_symbols;
};

// The names are added with emplace, so a name registered a second time in the same map keeps its
// first value.
struct Exports {
    std::unordered_map<std::string, std::size_t> base_events;
    std::unordered_map<std::string, recomp_func_t*> base;
    std::unordered_map<std::string, ModIndexExportFunc*> with_mod_index;
};

// Written while the game start prepares the game, before any console thread runs; read
// without a lock afterwards.
GameSections game;
PatchSections patches;
Exports exports;

std::span<const SectionTableEntry> game_sections() {
    return {game.table.sections, game.table.count};
}
std::span<const SectionTableEntry> patch_sections() {
    return {patches.sections, patches.count};
}

// Only the exact start of a function matches: for one starting at 0x40, offset 0x44 finds nothing
// unless another function starts there. The functions are searched one by one, so they need no
// order.
const FunctionTableEntry* function_at_offset(const SectionTableEntry& section, uint32_t offset) {
    if (offset >= section.size) {
        return nullptr;
    }
    std::span<const FunctionTableEntry> funcs(section.funcs, section.num_funcs);
    auto found = std::find_if(funcs.begin(), funcs.end(), [offset](const auto& f) {
        return f.offset == offset;
    });
    return found == funcs.end() ? nullptr : &*found;
}

// A section is named by one number everywhere: the lookups take its position in cartridge order,
// and mod relocations, regenerated code and its jump tables read the section address table at
// that same number. So a table whose slots do not follow cartridge order cannot be served.
void require_slot_at_position(const SectionTableEntry& section, std::size_t position) {
    // An entry with slot 3 that lands at position 2 after sorting ends the program here, before
    // any address is written for it.
    if (section.index == position) {
        return;
    }
    std::printf(
        "Section at cartridge address 0x%X has slot %zu of the section address table but position %zu in "
        "cartridge order\n",
        section.rom_addr, section.index, position);
    osrt::show_error_message("The game's section table does not list its sections in cartridge order.");
    osrt::quick_exit_with_location(__FILE__, __LINE__, __func__, 1);
}

}  // namespace

FunctionMap function_map;

void report_failed_lookup(uint32_t address) {
    report_lookup_failure(address);
}

void register_overlays(const SectionTable& sections, const OverlayTable& overlays) {
    game.table = sections;
    game.overlays = overlays;
}

void register_patches(const uint8_t* data, std::size_t size, SectionTableEntry* sections, std::size_t count) {
    patches.data.assign(data, data + size);
    patches.sections = sections;
    patches.count = count;
    patches.lookup.clear();
    for (std::size_t i = 0; i < count; ++i) {
        patches.lookup.emplace(sections[i].rom_addr, i);  // an address already present keeps its first position
    }
}

// The whole list or nothing: an address listed twice, or already registered, refuses it.
bool register_manual_patch_symbols(const ManualPatchSymbol* symbols) {
    // The new symbols are gathered apart, so a refusal halfway through the list leaves the
    // registered ones as they were. An entry with a null function ends the list.
    std::unordered_map<uint32_t, recomp_func_t*> added;
    for (const ManualPatchSymbol* symbol = symbols; symbol->func != nullptr; ++symbol) {
        if (patches.manual_symbols.contains(symbol->address) || !added.emplace(symbol->address, symbol->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", symbol->address);
            return false;
        }
    }
    // The loop has shown that no address is in both maps, so the merge leaves nothing behind.
    patches.manual_symbols.merge(added);
    return true;
}

void register_base_events(const char* const* names) {
    for (std::size_t position = 0; names[position] != nullptr; ++position) {
        exports.base_events.emplace(names[position], position);
    }
}

std::size_t get_base_event_count() {
    return exports.base_events.size();
}

std::optional<std::size_t> find_base_event(const std::string& name) {
    auto found = exports.base_events.find(name);
    return found == exports.base_events.end() ? std::nullopt : std::optional(found->second);
}

// An address at which no patch function starts is passed over without a message, and an entry with
// a null name ends the list.
void register_base_exports(const BaseExport* list) {
    for (const BaseExport* entry = list; entry->name != nullptr; ++entry) {
        for (const SectionTableEntry& section : patch_sections()) {
            // Without this test the unsigned subtraction below would wrap round to a huge offset.
            if (entry->address < section.ram_addr) {
                continue;
            }
            if (const FunctionTableEntry* f = function_at_offset(section, entry->address - section.ram_addr)) {
                exports.base.emplace(entry->name, f->func);
                break;
            }
        }
    }
}

void register_base_export(const std::string& name, recomp_func_t* func) {
    exports.base.emplace(name, func);
}

void register_base_export_with_mod_index(const std::string& name, ModIndexExportFunc* func) {
    exports.with_mod_index.emplace(name, func);
}

recomp_func_t* find_base_export(const std::string& name) {
    auto found = exports.base.find(name);
    return found == exports.base.end() ? nullptr : found->second;
}

ModIndexExportFunc* find_base_export_with_mod_index(const std::string& name) {
    auto found = exports.with_mod_index.find(name);
    return found == exports.with_mod_index.end() ? nullptr : found->second;
}

void init_overlays() {
    function_map.clear();
    game.loaded_sections.clear();
    // The table is sized by total_sections, not by the number of entries. A slot beyond it makes
    // the at() calls throw instead of writing outside.
    game.section_addresses.assign(game.table.total_sections, 0);
    // load_overlays searches by cartridge address and needs this order. The sort must also come
    // before the positions are recorded, because it moves the entries.
    std::sort(game.table.sections, game.table.sections + game.table.count,
              [](const SectionTableEntry& a, const SectionTableEntry& b) {
                  return a.rom_addr < b.rom_addr;
              });
    game.section_lookup.clear();
    for (std::size_t position = 0; position < game.table.count; ++position) {
        const SectionTableEntry& section = game.table.sections[position];
        require_slot_at_position(section, position);
        game.section_addresses.at(section.index) = static_cast<int32_t>(section.ram_addr);
        // Should two sections share a cartridge address, the later position replaces the earlier
        // one, whereas the patch lookup keeps the first.
        game.section_lookup[section.rom_addr] = position;
    }
    // Patch functions are callable at their fixed addresses from the start. Game functions are not
    // entered here; they wait for load_overlay.
    for (const SectionTableEntry& section : patch_sections()) {
        for (std::size_t i = 0; i < section.num_funcs; ++i) {
            function_map.insert(section.ram_addr + section.funcs[i].offset, section.funcs[i].func);
        }
    }
}

// Loads the sections that lie wholly inside the copied cartridge range. For rom 0x1000, ram
// 0x80200000 and size 0x300, sections at 0x1000 (size 0x100) and 0x1100 (size 0x200) are loaded,
// the second at 0x80200100. One at 0x1300 with size 0x100 ends at 0x1400 and is left out.
void load_overlays(uint32_t rom, uint32_t ram, uint32_t size) {
    auto sections = game_sections();
    auto first =
        std::lower_bound(sections.begin(), sections.end(), rom, [](const SectionTableEntry& s, uint32_t address) {
            return s.rom_addr < address;
        });
    // The partition search needs the section ends to rise along with their starts, which holds as
    // long as sections do not overlap.
    auto last = std::partition_point(first, sections.end(), [rom, size](const SectionTableEntry& s) {
        // The sums are made in 64 bits, since a range near the top of the 32-bit space would
        // otherwise wrap to a small end.
        return uint64_t{s.rom_addr} + s.size <= uint64_t{rom} + size;
    });
    for (auto it = first; it != last; ++it) {
        load_overlay(static_cast<std::size_t>(it - sections.begin()), it->rom_addr + ram - rom);
    }
}

// The position must be below the section count, which is not checked here. The address slot is
// updated along with the function map, so code that reads the table in place sees the new
// location.
void load_overlay(std::size_t position, uint32_t ram) {
    const SectionTableEntry& section = game.table.sections[position];
    for (std::size_t i = 0; i < section.num_funcs; ++i) {
        function_map.insert(ram + section.funcs[i].offset, section.funcs[i].func);
    }
    game.loaded_sections.emplace_back(ram, position);
    game.section_addresses.at(section.index) = static_cast<int32_t>(ram);
}

void register_function_address(uint32_t address, recomp_func_t* function) {
    function_map.insert(address, function);
}

// The pointer leads into a vector that init_overlays assigns anew, so it should be fetched after
// that call. Later loads change the entries without moving them.
const int32_t* base_section_addresses() {
    return game.section_addresses.data();
}

void load_patch_data(uint8_t* rdram, uint32_t address) {
    copy_to_console(rdram, address, patches.data.data(), static_cast<uint32_t>(patches.data.size()));
}

recomp_func_t* get_section_function(std::size_t position, uint32_t offset) {
    // For this special position the offset is a whole address, looked up among the manual patch
    // symbols instead of in a section.
    if (position == manual_patch_section) {
        if (offset < 0x8F000000 || offset > 0x8FFFFFFF) {
            return nullptr;
        }
        auto found = patches.manual_symbols.find(offset);
        return found == patches.manual_symbols.end() ? nullptr : found->second;
    }
    if (position >= game.table.count) {
        return nullptr;
    }
    const FunctionTableEntry* f = function_at_offset(game.table.sections[position], offset);
    return f == nullptr ? nullptr : f->func;
}

recomp_func_t* get_function_by_section_address(uint32_t rom, uint32_t address) {
    auto found = game.section_lookup.find(rom);
    if (found == game.section_lookup.end()) {
        return nullptr;
    }
    // The address is measured from the section's address in the table, not from where it is loaded
    // now. One below that start wraps: 0x80000FF0 in a section at 0x80001000 gives 0xFFFFFFF0,
    // which fails the size test for any smaller section.
    return get_section_function(found->second, address - game.table.sections[found->second].ram_addr);
}

// On failure out is left untouched, so the caller must look at the result first.
bool find_section_function(std::size_t position, uint32_t offset, FunctionTableEntry& out) {
    if (position >= game.table.count) {
        return false;
    }
    const FunctionTableEntry* f = function_at_offset(game.table.sections[position], offset);
    if (f == nullptr) {
        return false;
    }
    out = *f;
    return true;
}

uint32_t get_section_ram_address(std::size_t position) {
    if (position >= game.table.count) {
        return no_address;
    }
    std::size_t index = game.table.sections[position].index;
    // Gives the address of the latest load. Before init_overlays has sized the table there is no
    // slot, and the section's own address is used.
    return index < game.section_addresses.size() ? static_cast<uint32_t>(game.section_addresses[index])
                                                 : game.table.sections[position].ram_addr;
}

std::span<const RelocEntry> get_section_relocs(std::size_t position) {
    if (position >= game.table.count) {
        return {};
    }
    const SectionTableEntry& section = game.table.sections[position];
    return {section.relocs, section.num_relocs};
}

const std::unordered_map<uint32_t, std::size_t>& get_section_address_map() {
    return game.section_lookup;
}
const std::unordered_map<uint32_t, std::size_t>& get_patch_section_map() {
    return patches.lookup;
}

bool find_patch_section_function(std::size_t position, uint32_t offset, FunctionTableEntry& out) {
    if (position >= patches.count) {
        return false;
    }
    const FunctionTableEntry* f = function_at_offset(patches.sections[position], offset);
    if (f == nullptr) {
        return false;
    }
    out = *f;
    return true;
}

const FunctionTableEntry* get_patch_section_function(std::size_t section, std::size_t n) {
    if (section >= patches.count || n >= patches.sections[section].num_funcs) {
        return nullptr;
    }
    return &patches.sections[section].funcs[n];
}

uint32_t get_patch_section_ram_address(std::size_t n) {
    return n < patches.count ? patches.sections[n].ram_addr : no_address;
}

uint32_t get_patch_section_rom_address(std::size_t n) {
    return n < patches.count ? patches.sections[n].rom_addr : no_address;
}

std::span<const RelocEntry> get_patch_section_relocs(std::size_t n) {
    if (n >= patches.count) {
        return {};
    }
    return {patches.sections[n].relocs, patches.sections[n].num_relocs};
}

// The view covers the stored copy and is valid until patches are registered again.
std::span<const uint8_t> get_patch_data_span() {
    return patches.data;
}

// Maps a function to its patch section and its number there, but only if the game's own table
// lists the same function pointer too. The patch functions are indexed first, so the game's
// functions need one lookup each.
std::unordered_map<recomp_func_t*, std::pair<std::size_t, std::size_t>> build_section_lookup() {
    std::unordered_map<recomp_func_t*, std::pair<std::size_t, std::size_t>> patched;
    for (std::size_t s = 0; s < patches.count; ++s) {
        for (std::size_t i = 0; i < patches.sections[s].num_funcs; ++i) {
            patched.emplace(patches.sections[s].funcs[i].func, std::pair(s, i));
        }
    }
    std::unordered_map<recomp_func_t*, std::pair<std::size_t, std::size_t>> result;
    for (const SectionTableEntry& section : game_sections()) {
        for (std::size_t i = 0; i < section.num_funcs; ++i) {
            auto found = patched.find(section.funcs[i].func);
            if (found != patched.end()) {
                result.emplace(found->first, found->second);
            }
        }
    }
    return result;
}

}  // namespace recomp::overlays
