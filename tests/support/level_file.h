#pragma once
// Synthetic level data for tests of the level build: the level file (its index block, each
// level's header and body, and the level's second section of tagged chunks, plain or packed)
// and the data of the level-data overlay that reads it (the file's path, the chunk tags and
// the level-name table), placed in a synthetic cartridge image with a file directory.
//
// The level file as built here (every word big-endian):
//   0               index block, level_index_block_size bytes: L[64] at 0x000, S[64] at 0x100,
//                   then the resource tables (any word settable, see index_words)
//   L               one level part per described level, in level order, each at a multiple of 8:
//                   the 136-byte header, then the body; S = 136 + the unpacked body's size. In a
//                   packed file the body is stored as a packed stream inside those S - 136 bytes
//                   (the stream must fit there: give small bodies some padding)
//   align8(L + S)   the level's second section. Plain: the count word K (the section's bytes,
//                   the count word included), then the chunks. Packed: K (the packed stream's
//                   bytes), then the packed stream of the chunks
//   then            the resource sections, each at a multiple of 8, their offsets in the index
//                   block: part entries (4 bytes per part id up to the largest), geometry lists,
//                   materials, textures, palettes (each resource at a multiple of 8 in its
//                   section; the table entry is its offset there, the size table its stored
//                   size) and transforms (64 bytes per id in a plain file, 16 in a packed one,
//                   up to the largest id)
// Each chunk is its size word, its tag word (a string of up to 3 characters) and its data, in
// the order of the overlay's tag table.
//
// Use:
//   LevelFileDescription description;           // plain unless description.packed
//   description.levels[3].header.name = "Marsh Gate";
//   description.levels[3].chunks[7].data = big_endian_words({1, 2});
//   description.levels[3].body = level_body({{.transform = 2, .has_node = true, .sub_lists = {{5}}}});
//   description.resources.parts[5] = {.material = 1, .geometry = 4};
//   description.resources.materials[1] = {.texture = 0, .list = {0xFD100000, 0, 0xF3000000, 0, 0xDF000000, 0}};
//   LevelFile file = build_level_file(description);
//   LevelOverlayData overlay;
//   overlay.level_names = {{"Marsh Gate", 0x400}};
//   std::vector<uint8_t> cartridge = make_level_cartridge(overlay, file);
// file.placements tells where each level landed, for checks and for corrupting the bytes.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

inline constexpr uint32_t level_index_block_size = 0x1AE18;
inline constexpr uint32_t level_header_size = 0x88;
inline constexpr uint32_t level_slot_count = 64;
inline constexpr std::size_t level_chunk_count = 16;

// Offsets of the index block's tables (words).
namespace level_index_offsets {
inline constexpr uint32_t level_offsets = 0x00000;
inline constexpr uint32_t level_sizes = 0x00100;
inline constexpr uint32_t part_section = 0x00200;
inline constexpr uint32_t part_table = 0x00204;
inline constexpr uint32_t geometry_section = 0x06524;
inline constexpr uint32_t geometry_table = 0x06528;
inline constexpr uint32_t geometry_sizes = 0x0B228;
inline constexpr uint32_t material_section = 0x0FF28;
inline constexpr uint32_t material_table = 0x0FF2C;
inline constexpr uint32_t material_sizes = 0x109AC;
inline constexpr uint32_t texture_section = 0x1142C;
inline constexpr uint32_t texture_table = 0x11430;
inline constexpr uint32_t texture_sizes = 0x11A70;
inline constexpr uint32_t palette_section = 0x120B0;
inline constexpr uint32_t palette_table = 0x120B4;
inline constexpr uint32_t palette_sizes = 0x126B4;
inline constexpr uint32_t transform_section = 0x12CB4;
inline constexpr uint32_t transform_table = 0x12CB8;
}  // namespace level_index_offsets
// The number of entries of each resource table.
inline constexpr uint32_t level_part_count = 6344;
inline constexpr uint32_t level_geometry_count = 4928;
inline constexpr uint32_t level_material_count = 672;
inline constexpr uint32_t level_texture_count = 400;
inline constexpr uint32_t level_palette_count = 384;
inline constexpr uint32_t level_transform_count = 8280;

// The level-data overlay: loaded from cartridge offset level_overlay_offset to
// level_overlay_address, level_overlay_size bytes.
inline constexpr uint32_t level_overlay_offset = 0x1355F0;
inline constexpr uint32_t level_overlay_address = 0x801F9870;
inline constexpr uint32_t level_overlay_size = 0x2E00;
// Where make_level_cartridge puts the level file unless told otherwise.
inline constexpr uint32_t default_level_file_offset = 0x400000;

using ChunkTags = std::array<std::string, level_chunk_count>;
inline const ChunkTags default_chunk_tags = {"GRP", "LKA", "LKB", "TRL", "UNT", "PLY", "GRL", "WOB",
                                             "LSA", "LSB", "LSC", "P36", "P52", "P76", "TRG", "SCN"};

struct LevelNameSize {
    std::string name;  // up to 39 characters
    uint32_t size = 0;
};

// An entry of the material normalisation's replacement tables: both words of the command it
// matches, then the two words that replace it.
struct CommandReplacement {
    uint32_t match_first = 0;
    uint32_t match_second = 0;
    uint32_t first = 0;
    uint32_t second = 0;
};

// The data of the overlay image that the level build reads.
struct LevelOverlayData {
    std::string level_file_path = "rom:data/levels.bin";  // as the file layer opens it; up to 23 characters
    ChunkTags chunk_tags = default_chunk_tags;
    std::string end_marker = "END";          // ends the level-name table; up to 7 characters
    std::vector<LevelNameSize> level_names;  // the table's entries before the end marker; at most 30
    // A packed transform's fields: positions u * Kp - Bp, scales u * Ks, angles u * Ka - Ba.
    double position_step = 0.25;    // Kp
    double position_offset = 1024;  // Bp
    double scale_step = 0.0625;     // Ks
    double angle_step = 0.3515625;  // Ka: 360 / 1024
    double angle_offset = 180;      // Ba
    // The matrix builder: angles times numerator / denominator are radians; the corner element.
    double angle_numerator = 3.14159265358979323846;
    double angle_denominator = 180;
    float matrix_corner = 1.0f;
    // The vertex tint: divisor, limit, value at the limit, bound of the unsigned conversion.
    double tint_divisor = 1.0;
    double tint_limit = 255.0;
    float tint_at_limit = 255.0f;
    float tint_unsigned_bound = 2147483648.0f;
    std::vector<CommandReplacement> blender_replacements;   // at most 11 (the end entry follows)
    std::vector<CommandReplacement> combiner_replacements;  // at most 1
};

// The overlay image: the data above at its addresses, every other byte 0.
std::vector<uint8_t> build_level_overlay(const LevelOverlayData& data);

// A LevelHeader: the fields the game reads. The packed flag (+0x7C) follows the file.
struct LevelHeaderFields {
    std::string name;                     // +0x20: up to 31 characters
    uint32_t opening_length = 0;          // +0x40
    float far_distance = 0.0f;            // +0x44
    uint32_t record_word_4c = 0;          // +0x48, copied to the record's +0x4C
    float tint_scale = 0.0f;              // +0x4C
    std::array<float, 6> bounds{};        // +0x50: first corner x, y, z, second corner x, y, z
    std::array<uint8_t, 3> world_tint{};  // +0x68: r, g, b
    uint8_t node_draw_bits = 0;           // +0x6B
    std::array<float, 3> tint_offsets{};  // +0x6C: r, g, b
    uint32_t world_tint_enable = 0;       // +0x78
    uint32_t list_base_size = 0;          // +0x80
};

struct LevelChunk {
    std::vector<uint8_t> data;
    std::optional<uint32_t> size_word;  // the chunk's size word; by default the data's byte count
    std::optional<std::string> tag;     // by default the tag of the chunk's row
};

// A level body without node entries: the node count 0, then `padding` zero bytes (a packed body
// needs some so that its stream fits in the body's place).
std::vector<uint8_t> empty_level_body(std::size_t padding = 60);

struct LevelDescription {
    LevelHeaderFields header;
    std::vector<uint8_t> body = empty_level_body();    // unpacked: the node count, then the entries
    std::array<LevelChunk, level_chunk_count> chunks;  // chunk 1 first
};

// A node entry of a level body (see level_body).
struct LevelNodeEntry {
    uint16_t transform = 0xFFFF;  // 0xFFFF: none
    bool has_node = false;        // the entry fills a LevelNode
    uint8_t node_bits = 0;        // bits 8-15 of the entry's first word
    uint32_t word1 = 0;           // the entry's second word
    // The part ids of each sub-list. An empty sub-list takes no bytes: it reads the word that
    // follows, which must then have a high halfword of 0 (a zero padding word, or an entry of
    // transform 0), and so do the sub-lists after it.
    std::vector<std::vector<uint16_t>> sub_lists;
};

// A level body: the node count, the entries, then `padding` zero bytes.
std::vector<uint8_t> level_body(const std::vector<LevelNodeEntry>& entries, std::size_t padding = 60);

// A part: its material (0xFFFF = none) and its geometry.
struct LevelPart {
    uint16_t material = 0xFFFF;
    uint16_t geometry = 0;
};

// A material record: the texture and palette ids (-1 = none), then its display list (the
// commands' words).
struct LevelMaterial {
    int32_t texture = -1;
    int32_t palette = -1;
    std::vector<uint32_t> list;
};

struct LevelResources {
    std::map<uint32_t, LevelPart> parts;  // by part id
    std::map<uint32_t, LevelMaterial> materials;
    std::map<uint32_t, std::vector<uint8_t>> textures;  // images; a packed file stores them as packed streams
    std::map<uint32_t, std::vector<uint8_t>> palettes;
    // Stored as given: in a plain file the list and its vertices (vertex loads' addresses as
    // offsets from the list's start), in a packed one the packed form (pack_geometry).
    std::map<uint32_t, std::vector<uint8_t>> geometries;
    std::map<uint32_t, std::vector<uint8_t>> transforms;  // 64 bytes in a plain file, 16 in a packed one
};

struct LevelFileDescription {
    bool packed = false;
    std::map<uint32_t, LevelDescription> levels;  // by level number, below 64
    LevelResources resources;
    // Further index-block words, by byte offset, written last (over the tables' own words).
    std::map<uint32_t, uint32_t> index_words;
};

// Where one level lies in the file, and its second section as the build has it in memory.
struct LevelPlacement {
    uint32_t part_offset = 0;     // L
    uint32_t block_size = 0;      // S
    uint32_t section_offset = 0;  // align8(L + S)
    uint32_t section_count = 0;   // K
    // The section's data as read (plain: from its count word on) or unpacked (packed: the
    // chunks), which the build places 8 bytes after the list buffer's write position.
    std::vector<uint8_t> section_data;
    std::array<uint32_t, level_chunk_count> chunk_data_offsets{};  // of each chunk's data in section_data
};

struct LevelFile {
    std::vector<uint8_t> bytes;
    std::map<uint32_t, LevelPlacement> placements;  // by level number
    std::map<uint32_t, uint32_t> texture_offsets;   // file offset of each stored texture
};

// Builds the file with the overlay's tags (a chunk may name another). Throws
// std::invalid_argument for what the layout cannot hold.
LevelFile build_level_file(const LevelFileDescription& description, const ChunkTags& tags = default_chunk_tags);

// A synthetic cartridge image (make_cartridge_image with `seed`) holding the overlay image at
// its cartridge offset and the level file at `file_offset` (a multiple of 8) in the file
// directory, under the overlay's path less its device prefix. The file's cartridge (PI)
// address is cartridge_pi_base + file_offset.
std::vector<uint8_t> make_level_cartridge(const LevelOverlayData& overlay, const LevelFile& file,
                                          uint32_t file_offset = default_level_file_offset, uint32_t seed = 17);

// A vertex of a geometry list as the game draws it.
struct LevelVertex {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    std::array<uint8_t, 4> texture{};
    std::array<uint8_t, 3> colour{};
};

// The command halfword of a triangle of vertex slots a, b, c (below 32).
uint16_t packed_triangle(unsigned a, unsigned b, unsigned c);

// A packed geometry list: the command halfwords as given (triangles; vertex loads, each
// followed by its vertices' offset halfword), the end halfword 0xFFFF, then one record per
// vertex: its position as a 4-byte delta from the one before (from 0, 0, 0) where the delta
// fits and is not mistaken for an absolute position, else as an 8-byte absolute one; its
// texture coordinates; its colour as one byte when r = g = b is odd, else as three bytes
// (throws std::invalid_argument for an odd r that is not grey, which the form cannot hold).
std::vector<uint8_t> pack_geometry(const std::vector<uint16_t>& commands, const std::vector<LevelVertex>& vertices);

// The 16 bytes of a vertex in a display list: x, y, z, 0, texture coordinates, r, g, b, 0.
std::vector<uint8_t> vertex_bytes(const LevelVertex& vertex);

// Big-endian words, for chunk data and bodies.
std::vector<uint8_t> big_endian_words(const std::vector<uint32_t>& words);
void put_big_endian_word(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t word);
uint32_t big_endian_word_at(const std::vector<uint8_t>& bytes, std::size_t offset);

}  // namespace test_support
