/*
 * Builds big-endian test data as byte vectors: a level file, the overlay image that describes it,
 * and a cartridge image holding both. build_level_file starts from a zeroed index block, appends
 * the levels in ascending number, then the resource sections, and applies the caller's index words
 * last. Each append step works at the current end of the same vector and stores the resulting
 * offset back in the index block, so that block must exist before anything follows it. Input that
 * does not fit a field or a table throws std::invalid_argument rather than spilling into the
 * neighbouring one. The small writers come in two sorts: the put functions for words, floats and
 * strings overwrite existing bytes, while put_halfword and append grow the vector.
 */
#include "support/level_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>

#include "support/cartridge_files.h"
#include "support/stream_encoder.h"
#include "support/synthetic_cartridge.h"

namespace test_support {
namespace {

// Offsets in the overlay image.
constexpr uint32_t overlay_path = 0x00;
// The room ends where the tag table starts, at 0x18 = 24, so a longer path would run into the
// first tag.
constexpr uint32_t overlay_path_room = 24;
constexpr uint32_t overlay_tags = 0x18;
constexpr uint32_t overlay_tag_room = 4;
constexpr uint32_t overlay_end_marker = 0x88;
constexpr uint32_t overlay_end_marker_room = 8;
constexpr uint32_t overlay_name_table = 0x27C4;
constexpr uint32_t name_entry_size = 44;
constexpr uint32_t name_room = 40;
// Equal to name_room: the size word directly follows the 40 name bytes, and 40 + 4 gives the entry
// size of 44.
constexpr uint32_t name_entry_size_word = 0x28;
// 0x27C4 + 31 * 44 = 0x2D18, which is exactly overlay_blender_table.
constexpr uint32_t name_table_entries = 31;  // up to the table that follows, the end marker included
constexpr uint32_t overlay_position_step = 0x60;
constexpr uint32_t overlay_position_offset = 0x68;
constexpr uint32_t overlay_scale_step = 0x70;
constexpr uint32_t overlay_angle_step = 0x78;
constexpr uint32_t overlay_angle_offset = 0x80;
constexpr uint32_t overlay_angle_numerator = 0x90;
constexpr uint32_t overlay_angle_denominator = 0x98;
constexpr uint32_t overlay_matrix_corner = 0xA0;
constexpr uint32_t overlay_tint_divisor = 0xA8;
constexpr uint32_t overlay_tint_limit = 0xB0;
constexpr uint32_t overlay_tint_at_limit = 0xB8;
constexpr uint32_t overlay_tint_unsigned_bound = 0xBC;
constexpr uint32_t overlay_blender_table = 0x2D18;
// Eleven entries end at 0x2D18 + 11 * 16 = 0x2DC8. The 16 bytes after them are not written, so the
// end entry is all zero.
constexpr uint32_t overlay_blender_entries = 11;  // before the end entry
constexpr uint32_t overlay_combiner_table = 0x2DE0;
// One entry ends at 0x2DF0, which leaves 16 zero bytes up to the overlay's end at 0x2E00.
constexpr uint32_t overlay_combiner_entries = 1;
constexpr uint32_t replacement_size = 16;

// LevelHeader offsets.
constexpr uint32_t header_name = 0x20;
// 0x20 + 32 = 0x40, where the opening length begins.
constexpr uint32_t header_name_room = 32;
constexpr uint32_t header_packed = 0x7C;

// Rounds up to a multiple of 8: 0x89 becomes 0x90, and 0x90 stays as it is.
constexpr uint32_t align8(uint32_t value) {
    return (value + 7) & ~7u;
}

// Writes `text` and its NUL at `offset`, which has `room` bytes.
void put_string(std::vector<uint8_t>& bytes, std::size_t offset, const std::string& text, std::size_t room,
                const char* what) {
    // The NUL counts, so 24 bytes of room take at most 23 characters. The check covers only the
    // room; the caller must make sure that `offset` + `room` lies inside `bytes`, because memcpy
    // does not check it.
    if (text.size() + 1 > room) {
        throw std::invalid_argument(std::string(what) + " \"" + text + "\" does not fit its " + std::to_string(room) +
                                    " bytes");
    }
    std::memcpy(bytes.data() + offset, text.c_str(), text.size() + 1);
}

// Stores the IEEE bit pattern, not a converted number: 1.0f gives the bytes 3F 80 00 00.
void put_float(std::vector<uint8_t>& bytes, std::size_t offset, float value) {
    put_big_endian_word(bytes, offset, std::bit_cast<uint32_t>(value));
}

// The high word goes first, so the eight bytes form one big-endian double: 1.0 gives the words
// 0x3FF00000 and 0.
void put_double(std::vector<uint8_t>& bytes, std::size_t offset, double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    put_big_endian_word(bytes, offset, static_cast<uint32_t>(bits >> 32));
    put_big_endian_word(bytes, offset + 4, static_cast<uint32_t>(bits));
}

// Fills the table from its first row. Rows beyond the given entries keep the image's zeros, so
// `room` must leave out the end entry.
void put_replacements(std::vector<uint8_t>& image, uint32_t table, uint32_t room,
                      const std::vector<CommandReplacement>& entries, const char* what) {
    if (entries.size() > room) {
        throw std::invalid_argument(std::string("the ") + what + " table holds at most " + std::to_string(room) +
                                    " entries");
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CommandReplacement& entry = entries[i];
        std::size_t at = table + replacement_size * i;
        put_big_endian_word(image, at, entry.match_first);
        put_big_endian_word(image, at + 4, entry.match_second);
        put_big_endian_word(image, at + 8, entry.first);
        put_big_endian_word(image, at + 12, entry.second);
    }
}

// Appends at the end, unlike put_big_endian_word, which overwrites bytes that are already there.
void put_halfword(std::vector<uint8_t>& bytes, uint16_t halfword) {
    bytes.push_back(static_cast<uint8_t>(halfword >> 8));
    bytes.push_back(static_cast<uint8_t>(halfword));
}

// `more` must be a different vector from `bytes`, since inserting a vector's own range into itself
// is not allowed.
void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// Bytes that no field covers, such as the first 32 and the last 4, stay 0. The packed flag comes
// from the whole file's setting, so the levels of one file cannot differ in it.
std::vector<uint8_t> level_header(const LevelHeaderFields& fields, bool packed) {
    std::vector<uint8_t> header(level_header_size, 0);
    put_string(header, header_name, fields.name, header_name_room, "a level name");
    put_big_endian_word(header, 0x40, fields.opening_length);
    put_float(header, 0x44, fields.far_distance);
    put_big_endian_word(header, 0x48, fields.record_word_4c);
    put_float(header, 0x4C, fields.tint_scale);
    // Six floats fill 0x50 to 0x67, right up to the tint bytes at 0x68.
    for (std::size_t i = 0; i < fields.bounds.size(); ++i) {
        put_float(header, 0x50 + 4 * i, fields.bounds[i]);
    }
    for (std::size_t i = 0; i < fields.world_tint.size(); ++i) {
        header[0x68 + i] = fields.world_tint[i];
    }
    header[0x6B] = fields.node_draw_bits;
    for (std::size_t i = 0; i < fields.tint_offsets.size(); ++i) {
        put_float(header, 0x6C + 4 * i, fields.tint_offsets[i]);
    }
    put_big_endian_word(header, 0x78, fields.world_tint_enable);
    put_big_endian_word(header, header_packed, packed ? 1 : 0);
    put_big_endian_word(header, 0x80, fields.list_base_size);
    return header;
}

// The chunks one after the other; the offset of each one's data within them.
std::vector<uint8_t> chunk_sequence(const LevelDescription& level, const ChunkTags& tags,
                                    std::array<uint32_t, level_chunk_count>& data_offsets) {
    std::vector<uint8_t> chunks;
    for (std::size_t k = 0; k < level_chunk_count; ++k) {
        const LevelChunk& chunk = level.chunks[k];
        std::vector<uint8_t> lead(8, 0);
        // An explicit size word changes only what the chunk claims; all of its data is still
        // appended, and the data offsets follow the real bytes.
        put_big_endian_word(lead, 0, chunk.size_word.value_or(static_cast<uint32_t>(chunk.data.size())));
        // With the NUL included, the tag has at most 3 characters. A shorter one leaves zero bytes
        // in its word.
        put_string(lead, 4, chunk.tag.value_or(tags[k]), 4, "a chunk tag");
        append(chunks, lead);
        // Taken after the 8-byte lead, so it points at the data itself. If the first chunk holds
        // 12 bytes, its data is at 8 and the second chunk's at 20 + 8 = 28. Nothing aligns the
        // chunks.
        data_offsets[k] = static_cast<uint32_t>(chunks.size());
        append(chunks, chunk.data);
    }
    return chunks;
}

// Appends the level's part and second section to the file at the next multiple of 8.
LevelPlacement append_level(std::vector<uint8_t>& file, uint32_t number, const LevelDescription& level, bool packed,
                            const ChunkTags& tags) {
    LevelPlacement placement;
    file.resize(align8(static_cast<uint32_t>(file.size())), 0);
    placement.part_offset = static_cast<uint32_t>(file.size());
    // Counts the unpacked body in both forms. The default body of 64 bytes gives 136 + 64 = 200.
    placement.block_size = level_header_size + static_cast<uint32_t>(level.body.size());
    append(file, level_header(level.header, packed));
    if (!packed) {
        append(file, level.body);
    } else {
        std::vector<uint8_t> stream = pack_stream(level.body).bytes;
        // The stream has to fit in the unpacked body's place, because block_size and the section
        // offset are worked out from that size. Very small bodies may pack to something larger,
        // hence the advice to pad.
        if (stream.size() > level.body.size()) {
            throw std::invalid_argument("the packed body of level " + std::to_string(number) + " (" +
                                        std::to_string(stream.size()) + " bytes) does not fit the " +
                                        std::to_string(level.body.size()) + " bytes of its place: pad the body");
        }
        // Fills the rest of the body's place with zeros, so the file ends at part_offset +
        // block_size just as in the plain form.
        stream.resize(level.body.size(), 0);
        append(file, stream);
    }

    // For a first level at 0x1AE18 with a block of 200 bytes, this is 0x1AEE0, already a multiple
    // of 8.
    placement.section_offset = align8(placement.part_offset + placement.block_size);
    file.resize(placement.section_offset, 0);
    std::vector<uint8_t> chunks = chunk_sequence(level, tags, placement.chunk_data_offsets);
    if (!packed) {
        // The plain count includes its own 4 bytes: sixteen empty chunks take 128 bytes, so the
        // count is 132.
        placement.section_count = 4 + static_cast<uint32_t>(chunks.size());
        placement.section_data = big_endian_words({placement.section_count});
        append(placement.section_data, chunks);
        // section_data starts with the count word here, so offsets measured within the chunks
        // alone move by 4; the first chunk's data is then at 12.
        for (uint32_t& offset : placement.chunk_data_offsets) {
            offset += 4;
        }
        append(file, placement.section_data);
    } else {
        std::vector<uint8_t> stream = pack_stream(chunks).bytes;
        // The packed count is the stream's size without the count word.
        placement.section_count = static_cast<uint32_t>(stream.size());
        // Holds the unpacked chunks without a count word, so chunk_data_offsets are already right
        // and need no shift.
        placement.section_data = chunks;
        append(file, big_endian_words({placement.section_count}));
        append(file, stream);
    }
    return placement;
}

// Where a kind of resource goes in the index block.
struct ResourceIndex {
    // Used only in check_id's message.
    const char* kind;
    // Offset in the index block of the word that receives the section's file offset. `table` and
    // `sizes` are also index-block offsets, each of an array of `count` words.
    uint32_t section;
    uint32_t table;
    uint32_t sizes;
    uint32_t count;
};
// The arrays lie back to back: 0x06528 + 4 * 4928 = 0x0B228, where the sizes begin.
constexpr ResourceIndex geometry_index{"geometry", level_index_offsets::geometry_section,
                                       level_index_offsets::geometry_table, level_index_offsets::geometry_sizes,
                                       level_geometry_count};
constexpr ResourceIndex material_index{"material", level_index_offsets::material_section,
                                       level_index_offsets::material_table, level_index_offsets::material_sizes,
                                       level_material_count};
constexpr ResourceIndex texture_index{"texture", level_index_offsets::texture_section,
                                      level_index_offsets::texture_table, level_index_offsets::texture_sizes,
                                      level_texture_count};
constexpr ResourceIndex palette_index{"palette", level_index_offsets::palette_section,
                                      level_index_offsets::palette_table, level_index_offsets::palette_sizes,
                                      level_palette_count};

// Valid ids run from 0 to count - 1. Without this check, geometry 4928 would put its offset over
// the size of geometry 0.
void check_id(uint32_t id, uint32_t count, const char* kind) {
    if (id >= count) {
        throw std::invalid_argument(std::string(kind) + " " + std::to_string(id) + " has no entry in its table");
    }
}

// Starts a section at the next multiple of 8 of the file and stores its offset in the index.
uint32_t start_section(std::vector<uint8_t>& file, uint32_t section_word) {
    // The index block must already be in the file, since the section word is written into it
    // below.
    file.resize(align8(static_cast<uint32_t>(file.size())), 0);
    uint32_t start = static_cast<uint32_t>(file.size());
    put_big_endian_word(file, section_word, start);
    return start;
}

// A section of resources, each at a multiple of 8 from the section's start, with their offsets
// and stored sizes in the index. Returns the file offset of each.
std::map<uint32_t, uint32_t> append_resources(std::vector<uint8_t>& file, const ResourceIndex& index,
                                              const std::map<uint32_t, std::vector<uint8_t>>& resources) {
    std::map<uint32_t, uint32_t> offsets;
    // The section's offset is stored even when there are no resources; it then points at the place
    // where the next section may start.
    uint32_t section = start_section(file, index.section);
    for (const auto& [id, bytes] : resources) {
        check_id(id, index.count, index.kind);
        // The section itself starts at a multiple of 8, so aligning in the file also aligns within
        // the section. Resources of 12 and 20 bytes land at section offsets 0 and 16.
        file.resize(align8(static_cast<uint32_t>(file.size())), 0);
        offsets[id] = static_cast<uint32_t>(file.size());
        // The table entry is relative to the section, while the returned offset is relative to the
        // file. Ids without a resource keep 0 in both tables.
        put_big_endian_word(file, index.table + 4 * id, offsets[id] - section);
        // The size is that of the bytes as stored, without alignment padding.
        put_big_endian_word(file, index.sizes + 4 * id, static_cast<uint32_t>(bytes.size()));
        append(file, bytes);
    }
    return offsets;
}

// A section of fixed-size records by id, from id 0 up to the largest.
template <typename Record>
void append_records(std::vector<uint8_t>& file, uint32_t section_word, uint32_t count, const char* kind,
                    const std::map<uint32_t, Record>& records, uint32_t record_size,
                    const std::function<std::vector<uint8_t>(const Record&)>& bytes_of) {
    // Only the section's offset goes into the index; a record's place follows from its id times
    // `record_size`.
    uint32_t section = start_section(file, section_word);
    if (records.empty()) {
        return;
    }
    // The map is ordered by id, so checking the last key covers every record.
    check_id(records.rbegin()->first, count, kind);
    // Makes room for all records at once. With a largest id of 5 and 4-byte records this adds 24
    // bytes, and ids that are not given stay zero.
    file.resize(section + record_size * (records.rbegin()->first + 1), 0);
    for (const auto& [id, record] : records) {
        std::vector<uint8_t> bytes = bytes_of(record);
        // A record of another size would spill into the next one or past the end of the file, or
        // leave part of its own place unset.
        if (bytes.size() != record_size) {
            throw std::invalid_argument(std::string(kind) + " " + std::to_string(id) + " is not " +
                                        std::to_string(record_size) + " bytes");
        }
        std::copy(bytes.begin(), bytes.end(), file.begin() + section + record_size * id);
    }
}

std::vector<uint8_t> material_bytes(const LevelMaterial& material) {
    // The casts turn an id of -1 into the word 0xFFFFFFFF.
    std::vector<uint32_t> words = {static_cast<uint32_t>(material.texture), static_cast<uint32_t>(material.palette)};
    words.insert(words.end(), material.list.begin(), material.list.end());
    return big_endian_words(words);
}

void append_resource_sections(LevelFile& file, const LevelResources& resources, bool packed) {
    append_records<LevelPart>(file.bytes, level_index_offsets::part_section, level_part_count, "part", resources.parts,
                              4, [](const LevelPart& part) {
                                  // Material 1 with geometry 4 becomes 0x00010004; a material of
                                  // 0xFFFF fills the high halfword.
                                  return big_endian_words({static_cast<uint32_t>(part.material) << 16 | part.geometry});
                              });
    append_resources(file.bytes, geometry_index, resources.geometries);
    // Turned into bytes first, so that append_resources can treat materials like the other kinds.
    std::map<uint32_t, std::vector<uint8_t>> materials;
    for (const auto& [id, material] : resources.materials) {
        materials[id] = material_bytes(material);
    }
    append_resources(file.bytes, material_index, materials);
    // Works on a copy, so packing leaves the caller's images unchanged. The size table then gets
    // the size of each packed stream.
    std::map<uint32_t, std::vector<uint8_t>> textures = resources.textures;
    if (packed) {
        for (auto& [id, image] : textures) {
            image = pack_stream(image).bytes;
        }
    }
    // Of the four kinds placed by append_resources, only the textures' file offsets are kept for
    // the caller.
    file.texture_offsets = append_resources(file.bytes, texture_index, textures);
    append_resources(file.bytes, palette_index, resources.palettes);
    // Transforms are not converted: each must already have the size that the file's form asks for,
    // or append_records throws.
    append_records<std::vector<uint8_t>>(file.bytes, level_index_offsets::transform_section, level_transform_count,
                                         "transform", resources.transforms, packed ? 16 : 64,
                                         [](const std::vector<uint8_t>& bytes) {
                                             return bytes;
                                         });
}

// A position delta from `from` to `to` as the packed word, when it fits and its high halfword
// is not 0 (which would make it an absolute position).
std::optional<uint32_t> position_delta(const LevelVertex& from, const LevelVertex& to) {
    // The biases make the fields unsigned: x may change by -1024 to 1023, y by -256 to 255 and z
    // by -2048 to 2047. The int16_t coordinates are promoted to int, so the differences cannot
    // overflow.
    int dx = to.x - from.x + 0x400;
    int dy = to.y - from.y + 0x100;
    int dz = to.z - from.z + 0x800;
    if (dx < 0 || dx > 0x7FF || dy < 0 || dy > 0x1FF || dz < 0 || dz > 0xFFF) {
        return std::nullopt;
    }
    // x takes the top 11 bits, y the next 9 and z the low 12. No movement at all gives 0x80100800.
    uint32_t word = static_cast<uint32_t>(dx) << 21 | static_cast<uint32_t>(dy) << 12 | static_cast<uint32_t>(dz);
    // Happens when x changes by -1024 and y by -256 to -241: the x field is 0 and the y field is
    // below 16, so bits 16 to 31 are all clear.
    if ((word >> 16) == 0) {
        return std::nullopt;
    }
    return word;
}

}  // namespace

std::vector<uint8_t> level_body(const std::vector<LevelNodeEntry>& entries, std::size_t padding) {
    std::vector<uint32_t> words = {static_cast<uint32_t>(entries.size())};
    for (const LevelNodeEntry& entry : entries) {
        // The number of sub-lists has only the low 7 bits of the entry's first word; bit 7 is the
        // has_node flag.
        if (entry.sub_lists.size() > 0x7F) {
            throw std::invalid_argument("a node entry has at most 127 sub-lists");
        }
        // Transform 2 with a node, no node bits and one sub-list gives 0x00020081.
        words.push_back(static_cast<uint32_t>(entry.transform) << 16 | static_cast<uint32_t>(entry.node_bits) << 8 |
                        (entry.has_node ? 0x80u : 0u) | static_cast<uint32_t>(entry.sub_lists.size()));
        words.push_back(entry.word1);
        for (const std::vector<uint16_t>& parts : entry.sub_lists) {
            for (std::size_t j = 0; j < parts.size(); ++j) {
                // Only a sub-list's first word carries the count, in its high halfword: parts 5
                // and 6 become 0x00010005 and 0x00000006.
                uint32_t count = j == 0 ? static_cast<uint32_t>(parts.size()) << 16 : 0;
                words.push_back(count | parts[j]);
            }
        }
    }
    std::vector<uint8_t> body = big_endian_words(words);
    body.resize(body.size() + padding, 0);
    return body;
}

uint16_t packed_triangle(unsigned a, unsigned b, unsigned c) {
    // Each slot has 5 bits; a larger value would run into the next slot's bits.
    if (a > 31 || b > 31 || c > 31) {
        throw std::invalid_argument("a packed triangle's vertex slots are below 32");
    }
    // Slots 1, 2 and 3 give 1 + 0x40 + 0xC00 = 0x0C41. Bit 15 stays clear, so a triangle cannot
    // equal the end halfword 0xFFFF.
    return static_cast<uint16_t>(a | b << 5 | c << 10);
}

std::vector<uint8_t> pack_geometry(const std::vector<uint16_t>& commands, const std::vector<LevelVertex>& vertices) {
    std::vector<uint8_t> bytes;
    for (uint16_t halfword : commands) {
        put_halfword(bytes, halfword);
    }
    put_halfword(bytes, 0xFFFF);
    // Starts at 0, 0, 0, the point from which the first vertex's delta is measured.
    LevelVertex previous;
    for (const LevelVertex& vertex : vertices) {
        if (std::optional<uint32_t> delta = position_delta(previous, vertex)) {
            append(bytes, big_endian_words({*delta}));
        } else {
            // The zero halfword marks an absolute position, which is why position_delta refuses
            // words whose high halfword is 0.
            put_halfword(bytes, 0);
            for (int16_t coordinate : {vertex.x, vertex.y, vertex.z}) {
                put_halfword(bytes, static_cast<uint16_t>(coordinate));
            }
        }
        bytes.insert(bytes.end(), vertex.texture.begin(), vertex.texture.end());
        const std::array<uint8_t, 3>& colour = vertex.colour;
        bool grey = colour[0] == colour[1] && colour[1] == colour[2];
        // An odd first byte stands for the one-byte form, so a colour like 3, 4, 5 cannot be
        // stored: its first byte would be taken for a whole grey.
        if ((colour[0] & 1) != 0 && !grey) {
            throw std::invalid_argument("a colour whose red byte is odd must be grey in a packed geometry");
        }
        // Grey 5, 5, 5 is stored as the single byte 5, while the even grey 4, 4, 4 still takes
        // three bytes.
        if ((colour[0] & 1) != 0) {
            bytes.push_back(colour[0]);
        } else {
            bytes.insert(bytes.end(), colour.begin(), colour.end());
        }
        // Updated after absolute positions too, so the next delta is always measured from the
        // vertex just before it.
        previous = vertex;
    }
    return bytes;
}

std::vector<uint8_t> vertex_bytes(const LevelVertex& vertex) {
    std::vector<uint8_t> bytes;
    // The int16_t{0} keeps the list of one type and fills the fourth halfword. The record is 8 + 4
    // + 3 + 1 = 16 bytes.
    for (int16_t coordinate : {vertex.x, vertex.y, vertex.z, int16_t{0}}) {
        put_halfword(bytes, static_cast<uint16_t>(coordinate));
    }
    bytes.insert(bytes.end(), vertex.texture.begin(), vertex.texture.end());
    bytes.insert(bytes.end(), vertex.colour.begin(), vertex.colour.end());
    bytes.push_back(0);
    return bytes;
}

std::vector<uint8_t> empty_level_body(std::size_t padding) {
    // The first 4 zero bytes are the node count, so the result equals level_body with no entries
    // and the same padding.
    std::vector<uint8_t> body(4 + padding, 0);
    return body;
}

std::vector<uint8_t> build_level_overlay(const LevelOverlayData& data) {
    std::vector<uint8_t> image(level_overlay_size, 0);
    put_string(image, overlay_path, data.level_file_path, overlay_path_room, "the level file path");
    for (std::size_t k = 0; k < level_chunk_count; ++k) {
        put_string(image, overlay_tags + overlay_tag_room * k, data.chunk_tags[k], overlay_tag_room, "a chunk tag");
    }
    put_string(image, overlay_end_marker, data.end_marker, overlay_end_marker_room, "the end marker");
    // The end marker takes one of the 31 rows, which leaves 30 for names.
    if (data.level_names.size() + 1 > name_table_entries) {
        throw std::invalid_argument("the level-name table holds at most 30 names");
    }
    uint32_t entry = overlay_name_table;
    for (const LevelNameSize& name : data.level_names) {
        put_string(image, entry, name.name, name_room, "a level name");
        put_big_endian_word(image, entry + name_entry_size_word, name.size);
        entry += name_entry_size;
    }
    // `entry` now points at the first free row. The marker's size word stays 0, and its length was
    // already limited to 7 characters by the 8-byte copy above.
    put_string(image, entry, data.end_marker, name_room, "the end marker");
    put_double(image, overlay_position_step, data.position_step);
    put_double(image, overlay_position_offset, data.position_offset);
    put_double(image, overlay_scale_step, data.scale_step);
    put_double(image, overlay_angle_step, data.angle_step);
    put_double(image, overlay_angle_offset, data.angle_offset);
    put_double(image, overlay_angle_numerator, data.angle_numerator);
    put_double(image, overlay_angle_denominator, data.angle_denominator);
    // A float in an 8-byte slot: the 4 bytes after it stay zero, and the next double starts at
    // 0xA8.
    put_float(image, overlay_matrix_corner, data.matrix_corner);
    put_double(image, overlay_tint_divisor, data.tint_divisor);
    put_double(image, overlay_tint_limit, data.tint_limit);
    put_float(image, overlay_tint_at_limit, data.tint_at_limit);
    put_float(image, overlay_tint_unsigned_bound, data.tint_unsigned_bound);
    put_replacements(image, overlay_blender_table, overlay_blender_entries, data.blender_replacements, "blender");
    put_replacements(image, overlay_combiner_table, overlay_combiner_entries, data.combiner_replacements, "combiner");
    return image;
}

LevelFile build_level_file(const LevelFileDescription& description, const ChunkTags& tags) {
    LevelFile file;
    // The zeroed index block comes first, so the first level starts right behind it and levels
    // that are not described keep an offset and a size of 0.
    file.bytes.assign(level_index_block_size, 0);
    for (const auto& [number, level] : description.levels) {
        if (number >= level_slot_count) {
            throw std::invalid_argument("level " + std::to_string(number) + " has no slot in the index block");
        }
        LevelPlacement placement = append_level(file.bytes, number, level, description.packed, tags);
        // Level 3 has its offset word at 0x00C and its size word at 0x10C.
        put_big_endian_word(file.bytes, level_index_offsets::level_offsets + 4 * number, placement.part_offset);
        put_big_endian_word(file.bytes, level_index_offsets::level_sizes + 4 * number, placement.block_size);
        // Moved only after the index words have been written from it.
        file.placements[number] = std::move(placement);
    }
    append_resource_sections(file, description.resources, description.packed);
    // Must stay last: these words replace whatever the steps above stored at the same offsets.
    for (const auto& [offset, word] : description.index_words) {
        // The block size is a multiple of 4, so an aligned offset below it leaves room for a whole
        // word; the last one is 0x1AE14.
        if (offset % 4 != 0 || offset >= level_index_block_size) {
            throw std::invalid_argument("index word offset " + std::to_string(offset) + " is not in the index block");
        }
        put_big_endian_word(file.bytes, offset, word);
    }
    return file;
}

std::vector<uint8_t> make_level_cartridge(const LevelOverlayData& overlay, const LevelFile& file, uint32_t file_offset,
                                          uint32_t seed) {
    if (file_offset % 8 != 0) {
        throw std::invalid_argument("the level file must lie at a multiple of 8");
    }
    std::vector<uint8_t> image = make_cartridge_image("Korvel Dunmere", seed);
    std::vector<uint8_t> overlay_image = build_level_overlay(overlay);
    // This copy is unchecked: the cartridge image must reach at least 0x1355F0 + 0x2E00 =
    // 0x1383F0.
    std::memcpy(image.data() + level_overlay_offset, overlay_image.data(), overlay_image.size());
    std::string path = overlay.level_file_path;
    // "rom:data/levels.bin" is entered in the directory as "data/levels.bin", while the overlay
    // keeps the full path. A path without a colon is used whole.
    if (std::size_t colon = path.find(':'); colon != std::string::npos) {
        path = path.substr(colon + 1);
    }
    add_file_directory(image, {{path, file.bytes, file_offset}});
    return image;
}

std::vector<uint8_t> big_endian_words(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        put_big_endian_word(bytes, 4 * i, words[i]);
    }
    return bytes;
}

// Overwrites four existing bytes and never grows the vector. at() throws std::out_of_range if the
// word runs past the end, possibly after its first bytes were written.
void put_big_endian_word(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<uint8_t>(word >> (24 - 8 * i));
    }
}

// The inverse of put_big_endian_word: each step shifts the earlier bytes up by 8, so the first
// byte ends up highest. It also throws std::out_of_range past the end.
uint32_t big_endian_word_at(const std::vector<uint8_t>& bytes, std::size_t offset) {
    uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word = (word << 8) | bytes.at(offset + i);
    }
    return word;
}

}  // namespace test_support
