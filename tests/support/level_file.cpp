#include "support/level_file.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include "support/cartridge_files.h"
#include "support/stream_encoder.h"
#include "support/synthetic_cartridge.h"

namespace test_support {
namespace {

// Offsets in the overlay image.
constexpr uint32_t overlay_path = 0x00;
constexpr uint32_t overlay_path_room = 24;
constexpr uint32_t overlay_tags = 0x18;
constexpr uint32_t overlay_tag_room = 4;
constexpr uint32_t overlay_end_marker = 0x88;
constexpr uint32_t overlay_end_marker_room = 8;
constexpr uint32_t overlay_name_table = 0x27C4;
constexpr uint32_t name_entry_size = 44;
constexpr uint32_t name_room = 40;
constexpr uint32_t name_entry_size_word = 0x28;
constexpr uint32_t name_table_entries = 31;  // up to the table that follows, the end marker included

// LevelHeader offsets.
constexpr uint32_t header_name = 0x20;
constexpr uint32_t header_name_room = 32;
constexpr uint32_t header_packed = 0x7C;

constexpr uint32_t align8(uint32_t value) { return (value + 7) & ~7u; }

// Writes `text` and its NUL at `offset`, which has `room` bytes.
void put_string(std::vector<uint8_t>& bytes, std::size_t offset, const std::string& text, std::size_t room,
                const char* what) {
    if (text.size() + 1 > room) {
        throw std::invalid_argument(std::string(what) + " \"" + text + "\" does not fit its " + std::to_string(room) +
                                    " bytes");
    }
    std::memcpy(bytes.data() + offset, text.c_str(), text.size() + 1);
}

void put_float(std::vector<uint8_t>& bytes, std::size_t offset, float value) {
    put_big_endian_word(bytes, offset, std::bit_cast<uint32_t>(value));
}

void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

std::vector<uint8_t> level_header(const LevelHeaderFields& fields, bool packed) {
    std::vector<uint8_t> header(level_header_size, 0);
    put_string(header, header_name, fields.name, header_name_room, "a level name");
    put_big_endian_word(header, 0x40, fields.opening_length);
    put_float(header, 0x44, fields.far_distance);
    put_big_endian_word(header, 0x48, fields.record_word_4c);
    put_float(header, 0x4C, fields.tint_scale);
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
        put_big_endian_word(lead, 0, chunk.size_word.value_or(static_cast<uint32_t>(chunk.data.size())));
        put_string(lead, 4, chunk.tag.value_or(tags[k]), 4, "a chunk tag");
        append(chunks, lead);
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
    placement.block_size = level_header_size + static_cast<uint32_t>(level.body.size());
    append(file, level_header(level.header, packed));
    if (!packed) {
        append(file, level.body);
    } else {
        std::vector<uint8_t> stream = pack_stream(level.body).bytes;
        if (stream.size() > level.body.size()) {
            throw std::invalid_argument("the packed body of level " + std::to_string(number) + " (" +
                                        std::to_string(stream.size()) + " bytes) does not fit the " +
                                        std::to_string(level.body.size()) + " bytes of its place: pad the body");
        }
        stream.resize(level.body.size(), 0);
        append(file, stream);
    }

    placement.section_offset = align8(placement.part_offset + placement.block_size);
    file.resize(placement.section_offset, 0);
    std::vector<uint8_t> chunks = chunk_sequence(level, tags, placement.chunk_data_offsets);
    if (!packed) {
        placement.section_count = 4 + static_cast<uint32_t>(chunks.size());
        placement.section_data = big_endian_words({placement.section_count});
        append(placement.section_data, chunks);
        for (uint32_t& offset : placement.chunk_data_offsets) {
            offset += 4;
        }
        append(file, placement.section_data);
    } else {
        std::vector<uint8_t> stream = pack_stream(chunks).bytes;
        placement.section_count = static_cast<uint32_t>(stream.size());
        placement.section_data = chunks;
        append(file, big_endian_words({placement.section_count}));
        append(file, stream);
    }
    return placement;
}

}  // namespace

std::vector<uint8_t> empty_level_body(std::size_t padding) {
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
    if (data.level_names.size() + 1 > name_table_entries) {
        throw std::invalid_argument("the level-name table holds at most 30 names");
    }
    uint32_t entry = overlay_name_table;
    for (const LevelNameSize& name : data.level_names) {
        put_string(image, entry, name.name, name_room, "a level name");
        put_big_endian_word(image, entry + name_entry_size_word, name.size);
        entry += name_entry_size;
    }
    put_string(image, entry, data.end_marker, name_room, "the end marker");
    return image;
}

LevelFile build_level_file(const LevelFileDescription& description, const ChunkTags& tags) {
    LevelFile file;
    file.bytes.assign(level_index_block_size, 0);
    for (const auto& [offset, word] : description.index_words) {
        if (offset % 4 != 0 || offset >= level_index_block_size) {
            throw std::invalid_argument("index word offset " + std::to_string(offset) + " is not in the index block");
        }
        put_big_endian_word(file.bytes, offset, word);
    }
    for (const auto& [number, level] : description.levels) {
        if (number >= level_slot_count) {
            throw std::invalid_argument("level " + std::to_string(number) + " has no slot in the index block");
        }
        LevelPlacement placement = append_level(file.bytes, number, level, description.packed, tags);
        put_big_endian_word(file.bytes, level_index_offsets::level_offsets + 4 * number, placement.part_offset);
        put_big_endian_word(file.bytes, level_index_offsets::level_sizes + 4 * number, placement.block_size);
        file.placements[number] = std::move(placement);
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
    std::memcpy(image.data() + level_overlay_offset, overlay_image.data(), overlay_image.size());
    std::string path = overlay.level_file_path;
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

void put_big_endian_word(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t word) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<uint8_t>(word >> (24 - 8 * i));
    }
}

uint32_t big_endian_word_at(const std::vector<uint8_t>& bytes, std::size_t offset) {
    uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word = (word << 8) | bytes.at(offset + i);
    }
    return word;
}

}  // namespace test_support
