#pragma once
// The index block's resource tables as the loaders of a level build use them: each table's
// entries are, by id, the resource's offset in its section while it is not loaded, and its
// address (bit 31 set) once it is. Ids are checked against the table's size: the game does
// not check them, and an id beyond a table would read and write whatever follows it.
#include <cstdint>

#include "generated/routines.h"
#include "levels/level_file_calls.h"
#include "levels/level_file_fault.h"
#include "levels/level_layout.h"
#include "recomp/recomp.h"

namespace generated::levels {

struct ResourceTable {
    const char* kind;
    uint32_t section;  // index-block word: the file offset of the table's section
    uint32_t entries;  // index-block offset of the entries
    uint32_t sizes;    // index-block offset of the stored sizes (0: the table has none)
    uint32_t count;
};

inline constexpr ResourceTable part_resources{"part", level_index::part_entry_section, level_index::part_table, 0,
                                              level_index::part_count};
inline constexpr ResourceTable geometry_resources{"geometry", level_index::geometry_section,
                                                  level_index::geometry_table, level_index::geometry_sizes,
                                                  level_index::geometry_count};
inline constexpr ResourceTable material_resources{"material", level_index::material_section,
                                                  level_index::material_table, level_index::material_sizes,
                                                  level_index::material_count};
inline constexpr ResourceTable texture_resources{"texture", level_index::texture_section, level_index::texture_table,
                                                 level_index::texture_sizes, level_index::texture_count};
inline constexpr ResourceTable palette_resources{"palette", level_index::palette_section, level_index::palette_table,
                                                 level_index::palette_sizes, level_index::palette_count};
inline constexpr ResourceTable transform_resources{"transform", level_index::transform_section,
                                                   level_index::transform_table, 0, level_index::transform_count};

// The console address of the entry of `id`; ends the build when the table has no such entry.
inline uint32_t resource_entry(const uint8_t* rdram, const ResourceTable& table, uint32_t id) {
    if (id >= table.count) {
        end_with_level_file_fault(rdram, "%s %u is beyond the %u entries of its table", table.kind, id, table.count);
    }
    return recomp::load_u32(rdram, level_index_block) + table.entries + 4 * id;
}

// The stored size of resource `id` (whose id resource_entry has checked).
inline uint32_t resource_size(const uint8_t* rdram, const ResourceTable& table, uint32_t id) {
    return recomp::load_u32(rdram, recomp::load_u32(rdram, level_index_block) + table.sizes + 4 * id);
}

// The cartridge address of byte `offset` of the table's section of the level file.
inline uint32_t section_address(const uint8_t* rdram, const ResourceTable& table, uint32_t offset) {
    uint32_t section = recomp::load_u32(rdram, recomp::load_u32(rdram, level_index_block) + table.section);
    return recomp::load_u32(rdram, level_file_address) + section + offset;
}

inline constexpr uint32_t round_up_8(uint32_t value) {
    return (value + 7) & ~7u;
}
inline constexpr uint32_t round_down_8(uint32_t value) {
    return value & ~7u;
}
inline constexpr uint32_t round_down_4(uint32_t value) {
    return value & ~3u;
}

}  // namespace generated::levels
