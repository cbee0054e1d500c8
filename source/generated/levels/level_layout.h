#pragma once
// The level-data overlay's memory, the level file's index block and header, and the records
// the level build returns: the addresses and offsets the overlay's routines share.
#include <cstdint>

namespace generated::levels {

// The overlay image, loaded from the cartridge at 0x801F9870 before each level build; its
// data is the cartridge's.
inline constexpr uint32_t level_file_path = 0x801F9870;  // NUL-terminated, at most 24 bytes with the NUL
inline constexpr uint32_t level_file_path_limit = 24;
inline constexpr uint32_t chunk_tags = 0x801F9888;  // sixteen words, a tag string of up to 3 characters each
inline constexpr uint32_t level_names_end_marker = 0x801F98F8;  // the name that ends the level-name table

// Words of the overlay past its code.
inline constexpr uint32_t level_packed = 0x801FC030;  // the level's header +0x7C: non-zero = packed file
inline constexpr uint32_t level_name_table = 0x801FC034;
inline constexpr uint32_t level_file_address = 0x801FC670;  // the level file's cartridge address
inline constexpr uint32_t level_index_block = 0x8020EF60;   // the index block's address in memory

// LevelNameEntry: 44 bytes, the name string at +0x00 (up to 40 bytes), its size word at +0x28.
namespace level_name_entry {
inline constexpr uint32_t size_of = 44;
inline constexpr uint32_t name = 0x00;
inline constexpr uint32_t size_word = 0x28;
}  // namespace level_name_entry

// The input buffer packed data is read into before it is unpacked: 76,008 bytes for a level
// body or second section (the geometry buffer at 0x80200500 included, unused then).
inline constexpr uint32_t packed_input = 0x801FC678;
inline constexpr uint32_t packed_input_size = 76008;
// The largest unpacked size accepted for a level body or second section.
inline constexpr uint32_t level_unpack_limit = 100000;

// Every cartridge read of the overlay waits on this queue.
inline constexpr uint32_t cart_dma_queue = 0x800B9F38;

// The index block: the first 0x1AE18 bytes of the level file, read to the top 128 KiB of
// memory. Tables of words, by offset from the block's start.
inline constexpr uint32_t index_block_size = 0x1AE18;
inline constexpr uint32_t index_block_below_top = 0x20000;  // memory_top minus this is where it goes
namespace level_index {
inline constexpr uint32_t level_count = 64;
inline constexpr uint32_t level_offsets = 0x00000;  // L[level]: file offset of the level part; 0 = absent
inline constexpr uint32_t level_sizes = 0x00100;    // S[level]: the level block's bytes, header and unpacked body
inline constexpr uint32_t part_entry_section = 0x00200;
inline constexpr uint32_t part_table = 0x00204;  // by part id; the part's list address once loaded
inline constexpr uint32_t part_count = 6344;
inline constexpr uint32_t geometry_section = 0x06524;
inline constexpr uint32_t geometry_table = 0x06528;
inline constexpr uint32_t geometry_sizes = 0x0B228;
inline constexpr uint32_t geometry_count = 4928;
inline constexpr uint32_t material_section = 0x0FF28;
inline constexpr uint32_t material_table = 0x0FF2C;
inline constexpr uint32_t material_sizes = 0x109AC;
inline constexpr uint32_t material_count = 672;
inline constexpr uint32_t texture_section = 0x1142C;
inline constexpr uint32_t texture_table = 0x11430;
inline constexpr uint32_t texture_sizes = 0x11A70;
inline constexpr uint32_t texture_count = 400;
inline constexpr uint32_t palette_section = 0x120B0;
inline constexpr uint32_t palette_table = 0x120B4;
inline constexpr uint32_t palette_sizes = 0x126B4;
inline constexpr uint32_t palette_count = 384;
inline constexpr uint32_t transform_section = 0x12CB4;
inline constexpr uint32_t transform_table = 0x12CB8;
inline constexpr uint32_t transform_count = 8280;
}  // namespace level_index

// LevelHeader: the first 136 bytes of the level block; the body follows.
namespace level_header {
inline constexpr uint32_t size_of = 0x88;
inline constexpr uint32_t name = 0x20;  // up to 32 bytes with the NUL
inline constexpr uint32_t name_limit = 32;
inline constexpr uint32_t opening_length = 0x40;
inline constexpr uint32_t far_distance = 0x44;  // float
inline constexpr uint32_t record_word_4c = 0x48;
inline constexpr uint32_t tint_scale = 0x4C;  // float
inline constexpr uint32_t bounds = 0x50;      // six floats
inline constexpr uint32_t world_tint = 0x68;  // bytes r, g, b
inline constexpr uint32_t node_draw_bits = 0x6B;
inline constexpr uint32_t tint_offsets = 0x6C;  // floats r, g, b
inline constexpr uint32_t world_tint_enable = 0x78;
inline constexpr uint32_t packed = 0x7C;
inline constexpr uint32_t list_base_size = 0x80;
}  // namespace level_header
// The level body after the header: the node count, then the node entries.
inline constexpr uint32_t level_node_count = level_header::size_of;
inline constexpr uint32_t level_node_entries = level_header::size_of + 4;

// LevelRecord: 136 bytes, what the build returns.
namespace level_record {
inline constexpr uint32_t size_of = 136;
inline constexpr uint32_t bounds = 0x00;  // six floats
inline constexpr uint32_t zero_18 = 0x18;
inline constexpr uint32_t nodes = 0x34;  // the LevelNode array
inline constexpr uint32_t zero_38 = 0x38;
inline constexpr uint32_t header_word_48 = 0x4C;
inline constexpr uint32_t zero_50 = 0x50;
inline constexpr uint32_t zero_54 = 0x54;
inline constexpr uint32_t far_distance = 0x58;
inline constexpr uint32_t zero_5c = 0x5C;
inline constexpr uint32_t opening_length = 0x60;
inline constexpr uint32_t name = 0x64;  // the address of level_name
inline constexpr uint32_t zero_68 = 0x68;
inline constexpr uint32_t zero_84 = 0x84;
}  // namespace level_record

// LevelNode: 44 bytes; the array ends with a node whose display list is 0.
namespace level_node {
inline constexpr uint32_t size_of = 44;
inline constexpr uint32_t link = 0x00;
inline constexpr uint32_t display_list = 0x04;
inline constexpr uint32_t word_a = 0x20;
inline constexpr uint32_t draw_sub_list_bits = 0x03000000;  // bits 24-25 of word A
}  // namespace level_node

// Where the header's level name is copied; the record keeps its address.
inline constexpr uint32_t level_name = 0x800A58F4;
// The world record's tint: colour bytes r, g, b and the enable word.
inline constexpr uint32_t world_tint_colour = 0x80141E1C;
inline constexpr uint32_t world_tint_enable = 0x80141E24;

// Heap blocks of a level build are aligned to 8.
inline constexpr uint32_t level_block_alignment = 8;

}  // namespace generated::levels
