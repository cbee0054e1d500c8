// The fix-ups of a level's second section: the chunks store indices and offsets, which these
// routines turn into addresses in place once the section is in memory. Every word they read
// or write is checked against the chunk that the level build names (level_file_fault.h).
#include "generated/routines.h"
#include "levels/level_file_fault.h"
#include "levels/level_layout.h"
#include "recomp/recomp.h"

using namespace recomp;
using namespace generated::levels;

namespace {

// The word at `address` of the chunk being fixed up.
uint32_t chunk_word(const uint8_t* rdram, uint32_t address) {
    check_chunk_bytes(rdram, address, 4);
    return load_u32(rdram, address);
}

// Adds `base` to the word at `address`.
void relocate_word(uint8_t* rdram, uint32_t address, uint32_t base) {
    store_u32(rdram, address, base + chunk_word(rdram, address));
}

// Relocates the word at `word_offset` of each of `count` records of `record_size` bytes from
// `first` (a count below 1 relocates none).
void relocate_records(uint8_t* rdram, uint32_t first, uint32_t count, uint32_t record_size, uint32_t word_offset,
                      uint32_t base) {
    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
        relocate_word(rdram, first + static_cast<uint32_t>(i) * record_size + word_offset, base);
    }
}

// The routine's a0 first of a1 elements of `element_size` bytes: each one's word at `list_word`
// becomes a2 + word, and the `count_word` elements of the list it points to are handed, with a2,
// to `relocate_list`.
void relocate_nested_lists(uint8_t* rdram, recomp_context* ctx, uint32_t element_size, uint32_t list_word,
                           uint32_t count_word, recomp_func_t* relocate_list) {
    uint32_t first = argument(rdram, ctx, 0);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t base = argument(rdram, ctx, 2);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t element = first + element_size * static_cast<uint32_t>(i);
        relocate_word(rdram, element + list_word, base);
        call_routine(rdram, ctx, relocate_list, load_u32(rdram, element + list_word),
                     chunk_word(rdram, element + count_word), base);
    }
}

// Group relocation: the group entries' 16-byte records.
namespace group_entry {
constexpr uint32_t size_of = 16;
constexpr uint32_t address = 0x0;
constexpr uint32_t element_count = 0x4;
constexpr uint32_t element_size = 12;
}  // namespace group_entry

// Trigger data: the words that are offsets from the chunk's start, and its two tables of
// offsets with their counts.
constexpr uint32_t trigger_offset_words[] = {0x00, 0x08, 0x10, 0x14, 0x1C, 0x28};
constexpr uint32_t trigger_tables[][2] = {{0x08, 0x0C}, {0x14, 0x18}};  // {table, count}

// Scene directory: the scene count, up to 16 offsets, then the scene records from +0x44.
namespace scene_directory {
constexpr uint32_t count = 0x00;
constexpr uint32_t offsets = 0x04;
constexpr uint32_t records = 0x44;
}  // namespace scene_directory
// A scene record's offsets from its own start: lists relocated as a whole, and three lists of
// elements {count, list}.
constexpr uint32_t scene_offset_words[] = {0x24, 0x2C, 0x34, 0x40, 0x48, 0x50};
namespace scene_record {
constexpr uint32_t track_count = 0x08;
constexpr uint32_t tracks = 0x0C;  // 8-byte elements
constexpr uint32_t actor_count = 0x10;
constexpr uint32_t actors = 0x14;  // 32-byte elements
constexpr uint32_t unit_track_count = 0x18;
constexpr uint32_t unit_tracks = 0x1C;  // 12-byte elements
}  // namespace scene_record

// Relocates the offset word at `word` of a scene record by `base`, then has `routine` relocate
// the `count_word` elements it now points to.
void relocate_scene_list(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t list_word, uint32_t count_word,
                         recomp_func_t* routine) {
    relocate_word(rdram, record + list_word, record);
    call_routine(rdram, ctx, routine, load_u32(rdram, record + list_word), chunk_word(rdram, record + count_word),
                 record);
}

// The arguments of an index fix-up: word `replaced` of each record from `first` (a0 less the
// second stack word), stepping by the record size rounded down to a multiple of 4, while its
// word `ends` is not 0; `table` is the first stack word (the table's address, or the value
// added).
struct IndexFixUp {
    uint32_t first;
    uint32_t stride;
    uint32_t replaced;
    uint32_t ends;
    uint32_t table;
};
IndexFixUp read_index_fix_up(uint8_t* rdram, recomp_context* ctx) {
    auto [records, record_size, replaced, ends, table, back] =
        read_arguments<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    return {records - back, record_size & ~3u, 4 * replaced, 4 * ends, table};
}

}  // namespace

// Node index fix-up: a0 first record, a1 record size, a2 index of the word to replace, a3
// index of the word that ends the list, stack words: the table's address, an offset taken
// from a0. Each record's word a2 becomes the table's entry at that index.
extern "C" void func_801FA838(uint8_t* rdram, recomp_context* ctx) {
    IndexFixUp fix_up = read_index_fix_up(rdram, ctx);
    for (uint32_t record = fix_up.first; chunk_word(rdram, record + fix_up.ends) != 0; record += fix_up.stride) {
        uint32_t index = chunk_word(rdram, record + fix_up.replaced);
        check_chunk_index(rdram, index);
        store_u32(rdram, record + fix_up.replaced, load_u32(rdram, fix_up.table + 4 * index));
    }
}

// Part index fix-up: as the node index fix-up, but each record's word a2 becomes the index
// block's part table entry at that index plus the first stack word; the second is the offset
// taken from a0.
extern "C" void func_801FA894(uint8_t* rdram, recomp_context* ctx) {
    IndexFixUp fix_up = read_index_fix_up(rdram, ctx);
    uint32_t part_table = load_u32(rdram, level_index_block) + level_index::part_table;
    for (uint32_t record = fix_up.first; chunk_word(rdram, record + fix_up.ends) != 0; record += fix_up.stride) {
        uint32_t index = chunk_word(rdram, record + fix_up.replaced);
        check_chunk_index(rdram, index);
        store_u32(rdram, record + fix_up.replaced, load_u32(rdram, part_table + 4 * index) + fix_up.table);
    }
}

// Group relocation of chunk data a0 (a1, the base, is 0): the groups of 12-byte elements lie
// back to back from a0 + 4; the entry table at a0 + the word at a0, + 4, ends at an entry
// whose first word is 0, and each entry's first word becomes its group's address. v0 = the
// entry table.
extern "C" void func_801FA8FC(uint8_t* rdram, recomp_context* ctx) {
    uint32_t data = argument(rdram, ctx, 0);
    uint32_t entries = data + chunk_word(rdram, data) + 4;
    uint32_t group = data + 4;
    for (uint32_t entry = entries; chunk_word(rdram, entry + group_entry::address) != 0;
         entry += group_entry::size_of) {
        store_u32(rdram, entry + group_entry::address, group);
        group += group_entry::element_size * chunk_word(rdram, entry + group_entry::element_count);
    }
    set_result(ctx, entries);
}

// Trigger-data relocation of chunk data a0 (a1, the base, is 0): its offset words and the
// non-zero words of its two tables become addresses.
extern "C" void func_801FA954(uint8_t* rdram, recomp_context* ctx) {
    uint32_t data = argument(rdram, ctx, 0);
    for (uint32_t word : trigger_offset_words) {
        relocate_word(rdram, data + word, data);
    }
    for (const auto& [table, count] : trigger_tables) {
        call_routine(rdram, ctx, func_801FAD18, load_u32(rdram, data + table), chunk_word(rdram, data + count), data);
    }
}

// Scene-directory relocation of chunk data a0 (a1, the base, is 0): each scene's offset
// becomes its record's address, and each record's offsets become addresses from the record.
extern "C" void func_801FAA08(uint8_t* rdram, recomp_context* ctx) {
    uint32_t data = argument(rdram, ctx, 0);
    int32_t scenes = static_cast<int32_t>(chunk_word(rdram, data + scene_directory::count));
    for (int32_t i = 0; i < scenes; ++i) {
        uint32_t offset_word = data + scene_directory::offsets + 4 * static_cast<uint32_t>(i);
        uint32_t record = data + scene_directory::records + chunk_word(rdram, offset_word);
        store_u32(rdram, offset_word, record);
        for (uint32_t word : scene_offset_words) {
            relocate_word(rdram, record + word, record);
        }
        relocate_scene_list(rdram, ctx, record, scene_record::tracks, scene_record::track_count, func_801FAB64);
        relocate_scene_list(rdram, ctx, record, scene_record::actors, scene_record::actor_count, func_801FAB98);
        relocate_scene_list(rdram, ctx, record, scene_record::unit_tracks, scene_record::unit_track_count,
                            func_801FAC58);
    }
}

// A scene's camera tracks: a0 first of a1 8-byte elements, whose word +4 becomes a2 + word.
extern "C" void func_801FAB64(uint8_t* rdram, recomp_context* ctx) {
    relocate_records(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), 8, 4, argument(rdram, ctx, 2));
}

// A scene's actors: a0 first of a1 32-byte elements; each one's word +0x18 becomes a2 + word,
// and the element +0x14 8-byte elements it points to are relocated by func_801FAC24.
extern "C" void func_801FAB98(uint8_t* rdram, recomp_context* ctx) {
    relocate_nested_lists(rdram, ctx, 32, 0x18, 0x14, func_801FAC24);
}

// An actor's keys: a0 first of a1 8-byte elements, whose word +4 becomes a2 + word.
extern "C" void func_801FAC24(uint8_t* rdram, recomp_context* ctx) {
    relocate_records(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), 8, 4, argument(rdram, ctx, 2));
}

// A scene's unit tracks: a0 first of a1 12-byte elements; each one's word +8 becomes a2 + word,
// and the element +4 20-byte elements it points to are relocated by func_801FACE4.
extern "C" void func_801FAC58(uint8_t* rdram, recomp_context* ctx) {
    relocate_nested_lists(rdram, ctx, 12, 8, 4, func_801FACE4);
}

// A unit track's keys: a0 first of a1 20-byte elements, whose word +0x10 becomes a2 + word.
extern "C" void func_801FACE4(uint8_t* rdram, recomp_context* ctx) {
    relocate_records(rdram, argument(rdram, ctx, 0), argument(rdram, ctx, 1), 20, 0x10, argument(rdram, ctx, 2));
}

// a0 table of a1 words: each non-zero word becomes a2 + word.
extern "C" void func_801FAD18(uint8_t* rdram, recomp_context* ctx) {
    uint32_t table = argument(rdram, ctx, 0);
    int32_t count = static_cast<int32_t>(argument(rdram, ctx, 1));
    uint32_t base = argument(rdram, ctx, 2);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t word = table + 4 * static_cast<uint32_t>(i);
        if (chunk_word(rdram, word) != 0) {
            relocate_word(rdram, word, base);
        }
    }
}
