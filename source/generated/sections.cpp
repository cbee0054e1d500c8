#include "generated/sections.h"

#include <array>
#include <vector>

#include "generated/routines.h"
#include "levels/level_layout.h"
#include "system/boot_layout.h"

namespace generated {
namespace {

using recomp::overlays::FunctionTableEntry;
using recomp::overlays::SectionTableEntry;

struct SectionBounds {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
};

// The boot routine, the main code, and the code that stays resident after the level-data overlay.
constexpr std::array<SectionBounds, 3> section_bounds = {{
    {0x00001000, system::boot_code, 0x00000098},
    {0x00001098, system::main_code, 0x000B5358},
    {0x001355F0, levels::level_overlay, 0x00002E00},
}};

// A routine runs to the next listed routine (the size the routine table gives) or to its
// section's end, whichever comes first; the last routine of the lists has no next one.
uint32_t size_in_section(const recomp::RoutineInfo& routine, uint32_t room) {
    return routine.size == 0 || routine.size > room ? room : routine.size;
}

struct GameSectionTables {
    std::array<std::vector<FunctionTableEntry>, section_bounds.size()> functions;
    std::array<SectionTableEntry, section_bounds.size()> sections{};
    std::array<uint32_t, 1> overlay_positions = {0xFFFFFFFF};  // no overlay id names a section

    GameSectionTables() {
        for (const recomp::RoutineInfo& routine : game_routines()) {
            for (std::size_t i = 0; i < section_bounds.size(); ++i) {
                const SectionBounds& bounds = section_bounds[i];
                if (routine.address >= bounds.ram_addr && routine.address - bounds.ram_addr < bounds.size) {
                    const uint32_t offset = routine.address - bounds.ram_addr;
                    functions[i].push_back({routine.function, offset, size_in_section(routine, bounds.size - offset)});
                }
            }
        }
        for (std::size_t i = 0; i < section_bounds.size(); ++i) {
            const SectionBounds& bounds = section_bounds[i];
            sections[i] = {bounds.rom_addr,     bounds.ram_addr, bounds.size, functions[i].data(),
                           functions[i].size(), nullptr,         0,           i};
        }
    }
};

GameSectionTables& tables() {
    static GameSectionTables instance;
    return instance;
}

}  // namespace

recomp::overlays::SectionTable game_section_table() {
    return {tables().sections.data(), tables().sections.size(), section_bounds.size()};
}

recomp::overlays::OverlayTable game_overlay_table() {
    return {tables().overlay_positions.data(), tables().overlay_positions.size()};
}

}  // namespace generated
