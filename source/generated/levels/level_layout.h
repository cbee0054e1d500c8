#pragma once
// The level-data overlay's memory, the level file's index block and header, and the records
// the level build returns: the addresses and offsets the overlay's routines share.
#include <cstdint>

namespace generated::levels {

// The level that the next level change goes to; 0 goes to the level after the current one.
inline constexpr uint32_t next_level = 0x800B9818;  // also: level_parameter, chosen_level

// The overlay image, loaded from the cartridge to level_overlay before each level build; its
// data is the cartridge's and starts with the level file's path.
inline constexpr uint32_t level_overlay = 0x801F9870;
inline constexpr uint32_t level_file_path = level_overlay;  // NUL-terminated, at most 24 bytes with the NUL
inline constexpr uint32_t level_file_path_limit = 24;
inline constexpr uint32_t chunk_tags = 0x801F9888;  // sixteen words, a tag string of up to 3 characters each
inline constexpr uint32_t level_names_end_marker = 0x801F98F8;  // the name that ends the level-name table

// Doubles that decode a packed file's transforms: positions u * Kp - Bp, scales u * Ks, angles
// u * Ka - Ba.
namespace transform_constants {
inline constexpr uint32_t position_step = 0x801F98D0;    // Kp
inline constexpr uint32_t position_offset = 0x801F98D8;  // Bp
inline constexpr uint32_t scale_step = 0x801F98E0;       // Ks
inline constexpr uint32_t angle_step = 0x801F98E8;       // Ka
inline constexpr uint32_t angle_offset = 0x801F98F0;     // Ba
}  // namespace transform_constants
// The matrix builder's angle factor (the double D1 over the double D2) and the float of its
// corner element.
inline constexpr uint32_t angle_factor_numerator = 0x801F9900;
inline constexpr uint32_t angle_factor_denominator = 0x801F9908;
inline constexpr uint32_t matrix_corner = 0x801F9910;
// The vertex tint: the divisor D and the limit Lim (doubles), the value used at or above the
// limit F and the bound U of the float-to-unsigned conversion (floats).
namespace tint_constants {
inline constexpr uint32_t divisor = 0x801F9918;
inline constexpr uint32_t limit = 0x801F9920;
inline constexpr uint32_t value_at_limit = 0x801F9928;
inline constexpr uint32_t unsigned_bound = 0x801F992C;
}  // namespace tint_constants

// Words of the overlay past its code.
inline constexpr uint32_t level_packed = 0x801FC030;  // the level's header +0x7C: non-zero = packed file
inline constexpr uint32_t level_name_table = 0x801FC034;
inline constexpr uint32_t level_file_address = 0x801FC670;  // the level file's cartridge address
// The end of the level's list buffer. The game leaves this word unused; the build keeps the end
// there so that every loader can make sure that what it writes stays inside the buffer.
inline constexpr uint32_t list_buffer_end = 0x801FC674;

// The material normalisation's replacement tables: 16-byte entries {match first word, match
// second word, replacement first word, replacement second word}, each ending at an entry whose
// first word is 0.
inline constexpr uint32_t blender_replacements = 0x801FC588;
inline constexpr uint32_t combiner_replacements = 0x801FC650;
inline constexpr uint32_t level_index_block = 0x8020EF60;  // the index block's address in memory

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
// A packed texture is read into the input buffer's first 16,008 bytes and unpacks to at most
// 16,000 bytes.
inline constexpr uint32_t texture_input_size = 16008;
inline constexpr uint32_t texture_unpack_limit = 16000;
// A packed geometry list is read into its own buffer of 60,000 bytes.
inline constexpr uint32_t geometry_input = 0x80200500;
inline constexpr uint32_t geometry_input_size = 60000;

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
// The build's table of node list addresses holds 2,048 words: no level has more node entries.
inline constexpr uint32_t node_entry_limit = 2048;

// LevelRecord: 136 bytes, what the build returns.
namespace level_record {
inline constexpr uint32_t size_of = 136;
inline constexpr uint32_t bounds = 0x00;  // six floats
inline constexpr uint32_t zero_18 = 0x18;
inline constexpr uint32_t nodes = 0x34;  // the LevelNode array (world/world_layout.h world_cell)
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

// Where the header's level name is copied; the record keeps its address.
inline constexpr uint32_t level_name = 0x800A58F4;
// The world record's texture scroll, which the level hook sets up and the world pass advances
// every frame: the address of the planted call command (0 = none), the tile offsets s and t
// (10.2 fixed point) and the time accumulated towards the next scroll step.
inline constexpr uint32_t texture_scroll_call = 0x80141E2C;
inline constexpr uint32_t texture_scroll_offsets[] = {0x80141E30, 0x80141E34};
inline constexpr uint32_t texture_scroll_time = 0x80141E38;
// The two-command lists {0xE0000000, 0}, {end} the hook plants: the planted call goes to the
// first.
inline constexpr uint32_t level_hook_list = 0x800DDA80;
inline constexpr uint32_t level_hook_list_copy = 0x801013D0;

// First bytes (opcodes) of the display-list commands the level loaders read and write, and the
// first words they write.
namespace level_command {
inline constexpr uint32_t size = 8;
inline constexpr uint8_t load_vertices = 0x01;
inline constexpr uint8_t call_list = 0xDE;
inline constexpr uint8_t end_list = 0xDF;
inline constexpr uint8_t other_mode_low = 0xE2;
inline constexpr uint8_t other_mode_high = 0xE3;
inline constexpr uint8_t load_palette = 0xF0;
inline constexpr uint8_t load_texture = 0xF3;
inline constexpr uint8_t combine = 0xFC;
inline constexpr uint8_t set_image = 0xFD;
inline constexpr uint32_t matrix_word = 0xDA380003;
inline constexpr uint32_t call_word = 0xDE000000;
inline constexpr uint32_t end_word = 0xDF000000;
inline constexpr uint32_t noop_word = 0xE0000000;
inline constexpr uint8_t opcode(uint32_t first_word) {
    return static_cast<uint8_t>(first_word >> 24);
}
}  // namespace level_command

// Bit 31 of a resource table entry: set once the resource is loaded (the entry is then its
// address), clear while the entry is its offset in its section.
inline constexpr bool is_loaded(uint32_t entry) {
    return (entry & 0x80000000u) != 0;
}

// Heap blocks of a level build are aligned to 8.
inline constexpr uint32_t level_block_alignment = 8;

}  // namespace generated::levels
