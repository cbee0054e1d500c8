// The level build, the level-data overlay's entry: reads the level file's index block, the
// level's header and body, its nodes and its second section of tagged chunks, turns the
// chunks' offsets into addresses and returns the LevelRecord that tells the game where
// everything is.
//
// Where the game would go on from a level file it cannot build from, this build ends the program
// with a message naming the file and the fault instead (level_file_fault.h): a chunk tag missing
// from the second section (the game's search has no end), a chunk's fix-up that would reach outside
// the chunk, as an empty group chunk's does (the game follows the chunk's offsets, counts and
// indices wherever they lead, over the tags of the chunks after it and past the section), a packed
// stream the decoder refuses (the game builds from whatever the destination held), stored lengths
// larger than the input buffer, the level block or the list buffer they are read into (the game
// reads that much into them, past their ends), heap blocks that are missing or would overlap the
// index block (the game reads into them regardless), and more node entries than the build's table
// of node lists holds (the game writes past the table). Level numbers of 64 or more lie outside the
// index tables and count as absent (the game reads past the tables). A valid cartridge sees none of
// this.
#include <algorithm>
#include <iterator>

#include "generated/routines.h"
#include "levels/level_file_calls.h"
#include "levels/level_file_fault.h"
#include "levels/level_layout.h"
#include "levels/level_nodes.h"
#include "levels/level_resources.h"
#include "oslib/float_matrix.h"
#include "recomp/recomp.h"
#include "rendering/display_list_layout.h"
#include "system/file_layer_layout.h"
#include "system/records.h"
#include "system/video_layout.h"
#include "world/world_layout.h"

using namespace recomp;
using namespace generated::levels;
using generated::oslib::float_matrix_size;
using generated::system::game_heap;
namespace file_handle = generated::system::file_handle;
namespace scene_settings = generated::rendering::scene_settings;
namespace world_cell = generated::world::world_cell;
namespace cell_packed = generated::world::cell_packed;

namespace {

// The build's frame: the two stack words of the index fix-ups, the file record, the chunk
// cursor, the list buffer's write position, the node list table (the address at which each
// node entry's list starts, in file order), and the node loop's part position and room for a
// packed transform's float matrix and fields.
namespace build_frame {
constexpr uint32_t file_record = 0x18;
constexpr uint32_t chunk_cursor = file_record + file_handle::size_of;
constexpr uint32_t write_position = chunk_cursor + 4;
constexpr uint32_t node_list_table = write_position + 4;
constexpr uint32_t part_position = node_list_table + 4 * node_entry_limit;
constexpr uint32_t float_matrix = part_position + 8;           // 8-byte aligned
constexpr uint32_t angles = float_matrix + float_matrix_size;  // three floats each
constexpr uint32_t translation = angles + 12;
constexpr uint32_t scale = translation + 12;
constexpr uint32_t size = scale + 12;
}  // namespace build_frame

NodeLoopFrame node_loop_frame(const StackFrame& frame) {
    return {frame.address(build_frame::write_position),
            frame.address(build_frame::part_position),
            frame.address(build_frame::node_list_table),
            frame.address(build_frame::float_matrix),
            frame.address(build_frame::angles),
            frame.address(build_frame::translation),
            frame.address(build_frame::scale)};
}

constexpr uint32_t file_handle_word = 0x08;  // of the file record: the cartridge device's file address
constexpr uint32_t colour_buffer_count = 2;
constexpr uint32_t bytes_per_pixel = 2;

// The chunk table: the record field each chunk's data address goes to, and its fix-up. Chunk k
// (from 1) has its tag in word k - 1 of the overlay's tag table.
enum class FixUp {
    none,
    groups,
    node_indices,
    part_indices,
    triggers,
    scenes
};
struct ChunkRow {
    uint32_t field;
    FixUp fix_up;
    uint32_t record_size;  // for the index fix-ups
};
constexpr ChunkRow chunk_rows[] = {
    {0x78, FixUp::groups, 0},        {0x80, FixUp::node_indices, 28}, {0x28, FixUp::node_indices, 28},
    {0x3C, FixUp::none, 0},          {0x20, FixUp::none, 0},          {0x1C, FixUp::none, 0},
    {0x24, FixUp::none, 0},          {0x74, FixUp::none, 0},          {0x40, FixUp::none, 0},
    {0x44, FixUp::none, 0},          {0x48, FixUp::none, 0},          {0x30, FixUp::part_indices, 36},
    {0x2C, FixUp::part_indices, 52}, {0x7C, FixUp::part_indices, 76}, {0x6C, FixUp::triggers, 0},
    {0x70, FixUp::scenes, 0},
};
// The word of a chunk's record that the index fix-ups replace, and the one that ends the list.
constexpr uint32_t fixed_index_word = 1;
constexpr uint32_t list_end_word = 0;
// A chunk's size word lies 8 bytes before its data, just before its tag; the last two chunks
// may be empty.
constexpr uint32_t size_word_before_data = 8;
constexpr uint32_t size_word_before_tag = 4;
bool may_be_empty(const ChunkRow& row) {
    return row.fix_up == FixUp::triggers || row.fix_up == FixUp::scenes;
}

// The record fields the build clears.
constexpr uint32_t cleared_record_fields[] = {
    level_record::zero_18, level_record::zero_38, level_record::zero_50, level_record::zero_54,
    level_record::zero_5c, level_record::zero_68, level_record::zero_84,
};

void clear_colour_buffers(uint8_t* rdram, recomp_context* ctx) {
    using namespace generated::rendering;
    uint32_t length = load_u32(rdram, generated::system::screen_width) *
                      load_u32(rdram, generated::system::screen_height) * bytes_per_pixel;
    for (uint32_t n = 0; n < colour_buffer_count; ++n) {
        call_routine(rdram, ctx, func_801FBD2C, load_u32(rdram, framebuffers + 4 * n), length, 0);
    }
}

// Opens and closes the level file through the file layer, only to learn its cartridge address.
uint32_t find_level_file(uint8_t* rdram, recomp_context* ctx, uint32_t record) {
    if (call_routine(rdram, ctx, func_80076674, record, level_file_path) == 0) {
        end_with_level_file_fault(rdram, "the file cannot be opened");
    }
    uint32_t address = load_u32(rdram, record + file_handle_word);
    store_u32(rdram, level_file_address, address);
    call_routine(rdram, ctx, func_800768DC, record);
    return address;
}

// A block of the game heap for the level. It must not overlap the index block, which is read
// before it and used during the build; the heap may place small blocks in the memory between
// the index block's end and the top (the surplus the screen's buffers gave back), which the
// build leaves alone.
uint32_t allocate_for_level(uint8_t* rdram, recomp_context* ctx, uint32_t size, const char* what, uint32_t level) {
    uint32_t block = call_routine(rdram, ctx, func_800780CC, game_heap, size, level_block_alignment);
    if (block == 0) {
        end_with_level_file_fault(rdram, "the game heap cannot hold the %s of level %u (%u bytes)", what, level, size);
    }
    uint32_t index_block = load_u32(rdram, level_index_block);
    bool below = block < index_block && size <= index_block - block;
    bool above = block >= index_block + index_block_size;
    if (!below && !above) {
        end_with_level_file_fault(rdram,
                                  "the %s of level %u (%u bytes at 0x%08X) would overlap the index block at "
                                  "0x%08X..0x%08X",
                                  what, level, size, block, index_block, index_block + index_block_size);
    }
    return block;
}

// Reads `length` stored bytes into the packed input buffer.
void read_packed(uint8_t* rdram, recomp_context* ctx, uint32_t cartridge, uint32_t length, const char* what,
                 uint32_t level) {
    if (length > packed_input_size) {
        end_with_level_file_fault(rdram, "the %s of level %u is stored in %u bytes, more than the %u-byte input buffer",
                                  what, level, length, packed_input_size);
    }
    generated::levels::read_level_file(rdram, ctx, cartridge, packed_input, length);
}

// Unpacks the stream in the input buffer to `destination`, which has room for `room` bytes.
void unpack_input(uint8_t* rdram, recomp_context* ctx, uint32_t stored, uint32_t destination, uint32_t room,
                  const char* what, uint32_t level) {
    uint32_t unpacked = load_u32(rdram, packed_input);
    if (unpacked <= level_unpack_limit && unpacked > room) {
        end_with_level_file_fault(rdram,
                                  "the %s of level %u unpacks to %u bytes, more than the %u bytes of room for it", what,
                                  level, unpacked, room);
    }
    if (call_routine(rdram, ctx, func_80019D40, stored, packed_input, level_unpack_limit, destination) != 0) {
        end_with_level_file_fault(rdram,
                                  "the stream decoder refuses the %s of level %u: its unpacked size is %u bytes "
                                  "(1 to %u accepted)",
                                  what, level, unpacked, level_unpack_limit);
    }
}

// The level block: the header, then the body, unpacked in a packed file. True for a packed file.
bool read_level_block(uint8_t* rdram, recomp_context* ctx, uint32_t part, uint32_t block, uint32_t block_size,
                      uint32_t level) {
    generated::levels::read_level_file(rdram, ctx, part, block, level_header::size_of);
    uint32_t packed = load_u32(rdram, block + level_header::packed);
    store_u32(rdram, level_packed, packed);
    uint32_t body_size = block_size - level_header::size_of;
    uint32_t body = block + level_header::size_of;
    if (packed == 0) {
        generated::levels::read_level_file(rdram, ctx, part + level_header::size_of, body, body_size);
    } else {
        read_packed(rdram, ctx, part + level_header::size_of, body_size, "level body", level);
        unpack_input(rdram, ctx, body_size, body, body_size, "level body", level);
    }
    return packed != 0;
}

// A list buffer of 0 bytes cannot hold the second section: the level's name is missing from
// the level-name table (or the table's size cancels the header's).
void check_list_size(const uint8_t* rdram, uint32_t list_size, uint32_t block, uint32_t level) {
    if (list_size != 0) {
        return;
    }
    char name[level_header::name_limit + 1] = {};
    for (uint32_t i = 0; i < level_header::name_limit; ++i) {
        name[i] = static_cast<char>(load_u8(rdram, block + level_header::name + i));
    }
    end_with_level_file_fault(rdram,
                              "the list buffer of level %u would have 0 bytes: the level-name table gives no size for "
                              "\"%s\"",
                              level, name);
}

// The node count, which the build's table of node lists bounds.
uint32_t checked_node_count(const uint8_t* rdram, uint32_t block, uint32_t level) {
    uint32_t count = load_u32(rdram, block + level_node_count);
    if (count > node_entry_limit) {
        end_with_level_file_fault(rdram, "level %u has %u node entries, more than the %u the build can hold", level,
                                  count, node_entry_limit);
    }
    return count;
}

// The node that ends the array: no link, no display list, no sub-list drawn. Returns the bytes
// of the array in use, this node included.
uint32_t end_node_array(uint8_t* rdram, uint32_t nodes, uint32_t slot) {
    store_u32(rdram, slot + world_cell::link, 0);
    store_u32(rdram, slot + world_cell::display_list, 0);
    constexpr uint32_t selector_bits = cell_packed::selector_mask << cell_packed::selector_shift;
    store_u32(rdram, slot + world_cell::packed, load_u32(rdram, slot + world_cell::packed) & ~selector_bits);
    return slot + world_cell::size - nodes;
}

// Reads the second section from `section` to the write position W + 8 (its first 8 bytes to
// W), unpacking it in a packed file; the list buffer ends at `list_end`. Returns where the
// section's data ends in memory.
uint32_t read_second_section(uint8_t* rdram, recomp_context* ctx, uint32_t section, uint32_t write, uint32_t list_end,
                             bool packed, uint32_t level) {
    constexpr uint32_t lead = 8;
    if (list_end - write < lead) {
        end_with_level_file_fault(rdram, "the list buffer of level %u has no room left for its second section", level);
    }
    generated::levels::read_level_file(rdram, ctx, section, write, lead);
    uint32_t count = load_u32(rdram, write);
    uint32_t data = write + lead;
    uint32_t room = list_end - data;
    if (!packed) {
        if (count > room) {
            end_with_level_file_fault(rdram,
                                      "the second section of level %u (%u bytes) is larger than the %u bytes left in "
                                      "its list buffer",
                                      level, count, room);
        }
        generated::levels::read_level_file(rdram, ctx, section, data, count);
        return data + count;
    }
    read_packed(rdram, ctx, section + 4, count, "second section", level);
    unpack_input(rdram, ctx, count, data, room, "second section", level);
    return data + load_u32(rdram, packed_input);
}

// Whether the string at `position` equals the tag string at `tag`, as the string compare sees
// it, without reading at or past `end`.
bool tag_at(const uint8_t* rdram, uint32_t position, uint32_t end, uint32_t tag) {
    for (uint32_t i = 0; position + i < end; ++i) {
        uint8_t byte = load_u8(rdram, position + i);
        if (byte != load_u8(rdram, tag + i)) {
            return false;
        }
        if (byte == 0) {
            return true;
        }
    }
    return false;
}

// The tag string of chunk k (from 0), at most its word's four bytes.
struct TagText {
    char text[5] = {};
};
TagText tag_text(const uint8_t* rdram, uint32_t k) {
    TagText tag;
    for (uint32_t i = 0; i < 4; ++i) {
        tag.text[i] = static_cast<char>(load_u8(rdram, chunk_tags + 4 * k + i));
    }
    return tag;
}

// Where the chunk search for chunk k (from 0) will find its tag from `position` on: the first
// word position inside the section, ending at `end`, whose string equals the tag. The search
// itself has no end, so a tag that is not there (missing from the file, or overwritten by the
// fix-up of a chunk before it) ends the build.
uint32_t find_chunk_tag(const uint8_t* rdram, uint32_t position, uint32_t end, uint32_t k, uint32_t level) {
    uint32_t tag = chunk_tags + 4 * k;
    while (position < end && end - position >= 4 && !tag_at(rdram, position, end, tag)) {
        position += 4;
    }
    if (position >= end || end - position < 4) {
        end_with_level_file_fault(rdram, "chunk %u (tag \"%s\") is missing from the second section of level %u", k + 1,
                                  tag_text(rdram, k).text, level);
    }
    return position;
}

const char* chunk_contents(FixUp fix_up) {
    switch (fix_up) {
        case FixUp::groups:
            return "group table";
        case FixUp::node_indices:
            return "node index list";
        case FixUp::part_indices:
            return "part index list";
        case FixUp::triggers:
            return "trigger data";
        case FixUp::scenes:
            return "scene directory";
        case FixUp::none:
            break;
    }
    return "data";
}

// Chunk k (from 0), whose data starts at `data`, as its fix-up may reach it: up to the size
// word before the next chunk's tag, the last one up to the section's end. The index fix-ups
// look their indices up in the build's node list table or the index block's part table.
ChunkInFixUp chunk_in_fix_up(const uint8_t* rdram, uint32_t k, uint32_t data, uint32_t section_end, uint32_t level) {
    const ChunkRow& row = chunk_rows[k];
    ChunkInFixUp chunk{chunk_contents(row.fix_up), k + 1, {}, level, data, section_end, 0};
    std::copy_n(tag_text(rdram, k).text, sizeof(chunk.tag), chunk.tag);
    if (k + 1 < std::size(chunk_rows)) {
        chunk.end = find_chunk_tag(rdram, data, section_end, k + 1, level) - size_word_before_tag;
    }
    if (row.fix_up == FixUp::node_indices) {
        chunk.table_entries = node_entry_limit;
    } else if (row.fix_up == FixUp::part_indices) {
        chunk.table_entries = level_index::part_count;
    }
    return chunk;
}

// Finds each chunk from the cursor, stores its data address in its record field and applies
// its fix-up, which may reach no further than its own chunk.
void take_chunks(uint8_t* rdram, recomp_context* ctx, StackFrame& frame, uint32_t record, uint32_t section_end,
                 uint32_t level) {
    uint32_t cursor = frame.address(build_frame::chunk_cursor);
    for (uint32_t k = 0; k < std::size(chunk_rows); ++k) {
        const ChunkRow& row = chunk_rows[k];
        find_chunk_tag(rdram, load_u32(rdram, cursor), section_end, k, level);
        uint32_t data = call_routine(rdram, ctx, func_801FA7D0, cursor, chunk_tags + 4 * k, 0);
        uint32_t field = record + row.field;
        if (may_be_empty(row) && load_u32(rdram, data - size_word_before_data) == 0) {
            store_u32(rdram, field, 0);
            continue;
        }
        store_u32(rdram, field, data);
        if (row.fix_up == FixUp::none) {
            continue;
        }
        ChunkInFixUp chunk = chunk_in_fix_up(rdram, k, data, section_end, level);
        ChunkFixUpScope scope(chunk);
        switch (row.fix_up) {
            case FixUp::none:
                break;
            case FixUp::groups:
                store_u32(rdram, field, call_routine(rdram, ctx, func_801FA8FC, data, 0));
                break;
            case FixUp::node_indices:
                frame.call(func_801FA838, data, row.record_size, fixed_index_word, list_end_word,
                           frame.address(build_frame::node_list_table), 0);
                break;
            case FixUp::part_indices:
                frame.call(func_801FA894, data, row.record_size, fixed_index_word, list_end_word, 0, 0);
                break;
            case FixUp::triggers:
                call_routine(rdram, ctx, func_801FA954, data, 0);
                break;
            case FixUp::scenes:
                call_routine(rdram, ctx, func_801FAA08, data, 0);
                break;
        }
    }
}

// The record's fields from the header, the cleared ones, the level name and the world tint.
void take_header_fields(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t header) {
    store_u32(rdram, record + level_record::header_word_48, load_u32(rdram, header + level_header::record_word_4c));
    store_u32(rdram, record + level_record::far_distance, load_u32(rdram, header + level_header::far_distance));
    store_u32(rdram, record + level_record::opening_length, load_u32(rdram, header + level_header::opening_length));
    call_routine(rdram, ctx, func_8007B7BC, level_name, header + level_header::name);
    store_u32(rdram, record + level_record::name, level_name);
    for (uint32_t i = 0; i < 6; ++i) {
        store_u32(rdram, record + level_record::bounds + 4 * i, load_u32(rdram, header + level_header::bounds + 4 * i));
    }
    for (uint32_t field : cleared_record_fields) {
        store_u32(rdram, record + field, 0);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        store_u8(rdram, scene_settings::fog_colour + i, load_u8(rdram, header + level_header::world_tint + i));
    }
    store_u32(rdram, scene_settings::fog_enable, load_u32(rdram, header + level_header::world_tint_enable));
}

void tint_loaded_vertices(uint8_t* rdram, recomp_context* ctx, uint32_t header) {
    call_routine(rdram, ctx, func_801FBD4C, load_f32(rdram, header + level_header::tint_scale),
                 load_f32(rdram, header + level_header::tint_offsets),
                 load_f32(rdram, header + level_header::tint_offsets + 4),
                 load_f32(rdram, header + level_header::tint_offsets + 8));
}

}  // namespace

// Level build: a0 level number, a1 and a2 addresses of words. v0 = the LevelRecord, or 0 when
// the level is not in the level file (nothing written to *a1 and *a2 then). On success *a2 = 0
// and *a1 = the bytes of the node array in use plus the final chunk cursor less the record's
// address.
extern "C" void func_801F9930(uint8_t* rdram, recomp_context* ctx) {
    uint32_t level = argument(rdram, ctx, 0);
    uint32_t count_out = argument(rdram, ctx, 1);
    uint32_t offset_out = argument(rdram, ctx, 2);
    StackFrame frame(rdram, ctx, build_frame::size);

    clear_colour_buffers(rdram, ctx);
    uint32_t index = load_u32(rdram, generated::system::memory_end) - index_block_below_top;
    store_u32(rdram, level_index_block, index);
    uint32_t file = find_level_file(rdram, ctx, frame.address(build_frame::file_record));
    generated::levels::read_level_file(rdram, ctx, file, index, index_block_size);
    if (level >= level_index::level_count || load_u32(rdram, index + level_index::level_offsets + 4 * level) == 0) {
        set_result(ctx, 0);
        return;
    }
    uint32_t part = file + load_u32(rdram, index + level_index::level_offsets + 4 * level);
    uint32_t block_size = load_u32(rdram, index + level_index::level_sizes + 4 * level);
    if (block_size < level_node_entries) {
        end_with_level_file_fault(rdram, "the level block of level %u (%u bytes) cannot hold its header and node count",
                                  level, block_size);
    }

    uint32_t block = allocate_for_level(rdram, ctx, block_size, "level block", level);
    bool packed = read_level_block(rdram, ctx, part, block, block_size, level);
    uint32_t list_size = call_routine(rdram, ctx, func_801FA744, block + level_header::name,
                                      load_u32(rdram, block + level_header::list_base_size));

    check_list_size(rdram, list_size, block, level);
    uint32_t record = allocate_for_level(rdram, ctx, level_record::size_of, "level record", level);
    store_u32(rdram, offset_out, 0);
    uint32_t node_count = checked_node_count(rdram, block, level);
    uint32_t nodes = allocate_for_level(rdram, ctx, (node_count + 1) * world_cell::size, "node array", level);
    uint32_t list = allocate_for_level(rdram, ctx, list_size, "list buffer", level);
    store_u32(rdram, record + level_record::nodes, nodes);
    call_routine(rdram, ctx, func_8002423C);

    store_u32(rdram, list_buffer_end, list + list_size);
    store_u32(rdram, frame.address(build_frame::write_position), list);
    uint32_t next_node = build_level_nodes(rdram, ctx, node_loop_frame(frame), {level, block, block_size}, nodes);
    uint32_t node_bytes = end_node_array(rdram, nodes, next_node);
    uint32_t write = load_u32(rdram, frame.address(build_frame::write_position));

    uint32_t section = round_up_8(part + block_size);
    uint32_t section_end = read_second_section(rdram, ctx, section, write, list + list_size, packed, level);
    uint32_t cursor = frame.address(build_frame::chunk_cursor);
    store_u32(rdram, cursor, write + 8);
    take_chunks(rdram, ctx, frame, record, section_end, level);

    take_header_fields(rdram, ctx, record, block);
    tint_loaded_vertices(rdram, ctx, block);
    store_u32(rdram, count_out, node_bytes + (load_u32(rdram, cursor) - record));
    call_routine(rdram, ctx, func_801FB668, load_u32(rdram, record + level_record::nodes));
    set_result(ctx, record);
}
