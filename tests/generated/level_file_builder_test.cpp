// The test tool that builds synthetic level files and the level-data overlay's data: what it
// writes reads back as described, through an independent reading of the layout and through
// the game's own stream decoder, name-size look-up, chunk search and file directory.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "generated/routines.h"
#include "support/cartridge_files.h"
#include "support/console_fixture.h"
#include "support/level_file.h"

namespace level_file_builder_test {

namespace {

using namespace test_support;
using recomp::load_u32;

constexpr uint32_t scratch = 0x80300000;
constexpr uint32_t unpacked = 0x80400000;
constexpr uint32_t cursor_word = 0x80100000;

// A level whose every field and chunk differs from the others'.
LevelDescription sample_level(uint32_t seed, std::size_t body_padding) {
    LevelDescription level;
    level.header.name = "Marsh Gate " + std::to_string(seed);
    level.header.opening_length = 300 + seed;
    level.header.far_distance = 9000.5f + static_cast<float>(seed);
    level.header.record_word_4c = 0x4C00 + seed;
    level.header.tint_scale = 1.25f;
    level.header.bounds = {-100.0f, -5.0f, -200.0f, 100.0f, 50.0f, 200.0f};
    level.header.world_tint = {10, 20, static_cast<uint8_t>(seed)};
    level.header.node_draw_bits = 2;
    level.header.tint_offsets = {0.5f, -0.5f, 2.0f};
    level.header.world_tint_enable = 1;
    level.header.list_base_size = 0x400 + seed;
    level.body = empty_level_body(body_padding);
    level.body[5] = static_cast<uint8_t>(seed);  // unread padding, but part of the body
    for (std::size_t k = 0; k < level_chunk_count; ++k) {
        // Chunks get 0, 1, 2, 3, 0, ... words, so empty ones occur between filled ones and a
        // reader that mishandles a size of 0 loses its place. With seed 2, chunk index 5 holds the
        // single word 0x00020500.
        std::vector<uint32_t> words(k % 4, 0);
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] = static_cast<uint32_t>(0x00010000 * seed + 0x100 * k + i);
        }
        level.chunks[k].data = big_endian_words(words);
    }
    return level;
}

uint32_t float_bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

class LevelFileBuilder : public ConsoleTest {
protected:
    // The bytes the game's decoder unpacks from `stream`.
    std::vector<uint8_t> unpack(const std::vector<uint8_t>& stream) {
        // The decoder works on console memory, so the stream is copied in and the result copied
        // out. The stream's first big-endian word gives the unpacked size, which is how many bytes
        // are taken back; filler may follow the stream, as it can in a packed body's place.
        recomp::copy_to_console(rdram, scratch, stream.data(), static_cast<uint32_t>(stream.size()));
        uint32_t size = big_endian_word_at(stream, 0);
        EXPECT_EQ(call(func_80019D40, {static_cast<uint32_t>(stream.size()), scratch, 100000, unpacked}), 0u);
        std::vector<uint8_t> bytes(size);
        recomp::copy_from_console(bytes.data(), rdram, unpacked, size);
        return bytes;
    }

    // Reads the level back from the file and checks it against its description.
    void expect_level(const LevelFile& file, uint32_t number, const LevelDescription& level, bool packed) {
        SCOPED_TRACE("level " + std::to_string(number));
        const std::vector<uint8_t>& bytes = file.bytes;
        const LevelPlacement& placement = file.placements.at(number);
        // The index opens with 64 part offsets, then 64 sizes from 0x100; level 3 has its words at
        // 0x0C and 0x10C.
        uint32_t part = big_endian_word_at(bytes, 4 * number);
        uint32_t size = big_endian_word_at(bytes, 0x100 + 4 * number);
        EXPECT_EQ(part, placement.part_offset);
        EXPECT_EQ(part % 8, 0u);
        // The size counts the unpacked body even in a packed file, where the stream only has to
        // fit into that room; a 64-byte body gives 0xC8.
        EXPECT_EQ(size, 0x88 + level.body.size());
        EXPECT_EQ(size, placement.block_size);

        // The header's fields at their offsets.
        std::string name(reinterpret_cast<const char*>(bytes.data() + part + 0x20));
        EXPECT_EQ(name, level.header.name);
        EXPECT_EQ(big_endian_word_at(bytes, part + 0x40), level.header.opening_length);
        EXPECT_EQ(big_endian_word_at(bytes, part + 0x44), float_bits(level.header.far_distance));
        EXPECT_EQ(big_endian_word_at(bytes, part + 0x48), level.header.record_word_4c);
        EXPECT_EQ(big_endian_word_at(bytes, part + 0x4C), float_bits(level.header.tint_scale));
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(big_endian_word_at(bytes, part + 0x50 + 4 * i), float_bits(level.header.bounds[i]));
        }
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(bytes[part + 0x68 + i], level.header.world_tint[i]);
            EXPECT_EQ(big_endian_word_at(bytes, part + 0x6C + 4 * i), float_bits(level.header.tint_offsets[i]));
        }
        EXPECT_EQ(bytes[part + 0x6B], level.header.node_draw_bits);
        EXPECT_EQ(big_endian_word_at(bytes, part + 0x78), level.header.world_tint_enable);
        EXPECT_EQ(big_endian_word_at(bytes, part + 0x7C), packed ? 1u : 0u);
        EXPECT_EQ(big_endian_word_at(bytes, part + 0x80), level.header.list_base_size);

        // The body, stored plain or as a stream inside the body's place.
        std::vector<uint8_t> stored(bytes.begin() + part + 0x88, bytes.begin() + part + size);
        EXPECT_EQ(packed ? unpack(stored) : stored, level.body);

        // The second section at the next multiple of 8, and its chunks.
        uint32_t section = (part + size + 7) & ~7u;
        // Adding 7 and clearing the low three bits rounds up: a block ending at 0x1AEE1 has its
        // section at 0x1AEE8, one ending at 0x1AEE0 has it right there.
        EXPECT_EQ(section, placement.section_offset);
        uint32_t count = big_endian_word_at(bytes, section);
        EXPECT_EQ(count, placement.section_count);
        std::vector<uint8_t> data;
        // The count word means two things. In a packed file it is the length of the stream that
        // follows it; in a plain file it is the length of the whole section, the count word
        // included.
        if (packed) {
            data = unpack(std::vector<uint8_t>(bytes.begin() + section + 4, bytes.begin() + section + 4 + count));
        } else {
            data.assign(bytes.begin() + section, bytes.begin() + section + count);
        }
        EXPECT_EQ(data, placement.section_data);
        // Plain data still begins with the count word, so the first chunk is at 4 there and at 0
        // in unpacked data.
        uint32_t at = packed ? 0 : 4;
        for (std::size_t k = 0; k < level_chunk_count; ++k) {
            const LevelChunk& chunk = level.chunks[k];
            // A chunk is a size word, a four-byte tag ending in zero and the data. In a plain
            // sample level chunk 1 is empty and has its data offset at 12; chunk 2 starts there,
            // has its data offset at 20 and ends at 24.
            EXPECT_EQ(big_endian_word_at(data, at), chunk.data.size()) << "chunk " << k + 1;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data() + at + 4)), default_chunk_tags[k]);
            EXPECT_EQ(placement.chunk_data_offsets[k], at + 8);
            EXPECT_EQ(std::vector<uint8_t>(data.begin() + at + 8, data.begin() + at + 8 + chunk.data.size()),
                      chunk.data);
            at += 8 + static_cast<uint32_t>(chunk.data.size());
        }
        EXPECT_EQ(at, data.size());
    }
};

TEST_F(LevelFileBuilder, PlainAndPackedFilesReadBackAsDescribed) {
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        LevelFileDescription description;
        description.packed = packed;
        description.levels[0] = sample_level(1, 60);
        description.levels[3] = sample_level(2, 61);  // L + S of level 3 is not a multiple of 8
        // The keys of index_words are byte offsets in the file, so these two words land outside
        // the level tables; 0x1AE14 is the last word of the index, right before the first level's
        // part.
        description.index_words[0x204 + 4 * 5] = 0x1234;
        description.index_words[0x1AE14] = 0x5678;
        LevelFile file = build_level_file(description);

        for (uint32_t level = 0; level < 64; ++level) {
            if (level != 0 && level != 3) {
                EXPECT_EQ(big_endian_word_at(file.bytes, 4 * level), 0u) << level;
            }
        }
        EXPECT_EQ(big_endian_word_at(file.bytes, 0x204 + 4 * 5), 0x1234u);
        EXPECT_EQ(big_endian_word_at(file.bytes, 0x1AE14), 0x5678u);
        EXPECT_EQ(file.placements.at(0).part_offset, 0x1AE18u);
        // Makes sure the sample really needs the round-up before the second section; with a
        // multiple of 8 the test would pass without it.
        EXPECT_NE((file.placements.at(3).part_offset + file.placements.at(3).block_size) % 8, 0u);
        expect_level(file, 0, description.levels[0], packed);
        expect_level(file, 3, description.levels[3], packed);
    }
}

TEST_F(LevelFileBuilder, ChunkSizeWordsAndTagsCanBeChosen) {
    LevelFileDescription description;
    description.levels[1] = sample_level(3, 60);
    // The second value replaces the size word only. The data is still written, so the chunk claims
    // 0 bytes while 7 and 8 follow its header.
    description.levels[1].chunks[14] = {big_endian_words({7, 8}), 0u, std::nullopt};
    description.levels[1].chunks[6].tag = "ZZ";
    LevelFile file = build_level_file(description);
    const LevelPlacement& placement = file.placements.at(1);
    EXPECT_EQ(big_endian_word_at(placement.section_data, placement.chunk_data_offsets[14] - 8), 0u);
    EXPECT_EQ(big_endian_word_at(placement.section_data, placement.chunk_data_offsets[14]), 7u);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(placement.section_data.data() + placement.chunk_data_offsets[6] - 4)),
        "ZZ");
}

TEST_F(LevelFileBuilder, WhatTheLayoutCannotHoldIsRefused) {
    // Starts from a description that builds and applies one change, so a refusal can only come
    // from that change.
    auto build_with = [](auto change) {
        LevelFileDescription description;
        description.levels[0] = sample_level(1, 60);
        change(description);
        return build_level_file(description);
    };
    EXPECT_THROW(build_with([](LevelFileDescription& d) {
                     d.levels[64] = sample_level(2, 60);
                 }),
                 std::invalid_argument);
    EXPECT_THROW(build_with([](LevelFileDescription& d) {
                     // The name field runs from 0x20 to 0x40, so 32 characters leave no room for
                     // the zero byte.
                     d.levels[0].header.name = std::string(32, 'n');
                 }),
                 std::invalid_argument);
    EXPECT_THROW(build_with([](LevelFileDescription& d) {
                     d.levels[0].chunks[0].tag = "LONG";
                 }),
                 std::invalid_argument);
    EXPECT_THROW(build_with([](LevelFileDescription& d) {
                     d.index_words[0x1AE18] = 1;
                 }),
                 std::invalid_argument);
    EXPECT_THROW(build_with([](LevelFileDescription& d) {  // a 4-byte body cannot hold its stream
                     d.packed = true;
                     d.levels[0].body = empty_level_body(0);
                 }),
                 std::invalid_argument);
    LevelOverlayData overlay;
    overlay.level_names.assign(31, {"name", 1});
    EXPECT_THROW(build_level_overlay(overlay), std::invalid_argument);
    overlay.level_names.clear();
    // 4 + 20 characters plus the zero byte make 25 bytes, one more than the 0x18 in front of the
    // chunk tags.
    overlay.level_file_path = "rom:" + std::string(20, 'p');
    EXPECT_THROW(build_level_overlay(overlay), std::invalid_argument);
}

TEST_F(LevelFileBuilder, TheOverlayDataIsWhereTheGamesRoutinesLookForIt) {
    LevelOverlayData overlay;
    overlay.level_names = {{"Marsh Gate", 0x1000}, {"Tamsk Pass", 0x2400}, {"", 0x10}};
    std::vector<uint8_t> image = build_level_overlay(overlay);
    // Stops the test on a wrong size, since the copy below reads level_overlay_size bytes from the
    // image whatever its length.
    ASSERT_EQ(image.size(), level_overlay_size);
    recomp::copy_to_console(rdram, level_overlay_address, image.data(), level_overlay_size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), overlay.level_file_path);
    for (std::size_t k = 0; k < level_chunk_count; ++k) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + 0x18 + 4 * k)), overlay.chunk_tags[k]);
    }

    auto place = [&](uint32_t address, const std::string& text) {
        recomp::copy_to_console(rdram, address, text.c_str(), static_cast<uint32_t>(text.size() + 1));
        return address;
    };
    // The look-up returns the size listed for the name plus the second argument: 0x2400 + 5. The
    // last case shows that an empty name is matched like the others, 0x10 + 1.
    EXPECT_EQ(call(func_801FA744, {place(scratch, "Tamsk Pass"), 5}), 0x2405u);
    EXPECT_EQ(call(func_801FA744, {place(scratch, "Marsh Gate"), 0}), 0x1000u);
    EXPECT_EQ(call(func_801FA744, {place(scratch, ""), 1}), 0x11u);

    // The game's chunk search finds every chunk's data where the placement says.
    LevelFileDescription description;
    description.levels[2] = sample_level(4, 60);
    LevelFile file = build_level_file(description, overlay.chunk_tags);
    const LevelPlacement& placement = file.placements.at(2);
    recomp::copy_to_console(rdram, scratch, placement.section_data.data(),
                            static_cast<uint32_t>(placement.section_data.size()));
    // The search is given the address of a word that holds the data's address, not the data's
    // address itself. The file is plain, so that data starts with its count word and the
    // placement's offsets are counted from there.
    recomp::store_u32(rdram, cursor_word, scratch);
    for (std::size_t k = 0; k < level_chunk_count; ++k) {
        uint32_t tag = level_overlay_address + 0x18 + 4 * static_cast<uint32_t>(k);
        EXPECT_EQ(call(func_801FA7D0, {cursor_word, tag, 0}), scratch + placement.chunk_data_offsets[k]) << k + 1;
    }
}

TEST_F(LevelFileBuilder, ResourcesLieAtTheOffsetsTheIndexBlockGives) {
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        LevelFileDescription description;
        description.packed = packed;
        description.levels[0] = sample_level(1, 60);
        LevelResources& r = description.resources;
        r.parts[3] = {0x0007, 0x0105};
        // The ids 6343, 4927, 383 and 8279 are the last of their tables, which checks the far
        // ends: the part table from 0x204 has 6344 words and ends at 0x6524, where the geometry
        // section's offset is.
        r.parts[6343] = {0xFFFF, 2};
        r.materials[7] = {12, -1, {0xFD100000, 0, 0xDF000000, 0}};
        r.textures[12] = std::vector<uint8_t>(40, 0x61);
        r.palettes[383] = {1, 2, 3};
        r.geometries[0x105] = big_endian_words({0xDF000000, 0});
        r.geometries[4927] = {9, 8, 7, 6, 5};
        std::vector<uint8_t> transform(packed ? 16 : 64, 0x77);
        r.transforms[8279] = transform;
        description.index_words[0x109AC + 4 * 7] = 0x1234;  // written last, over the material's size
        LevelFile file = build_level_file(description);
        const std::vector<uint8_t>& bytes = file.bytes;
        auto word = [&](uint32_t offset) {
            return big_endian_word_at(bytes, offset);
        };
        // The resource at `id` of a table: its bytes from section + entry.
        auto stored = [&](uint32_t section, uint32_t table, uint32_t sizes, uint32_t id) {
            // Table entries are relative to the section, whose own file offset is in the index, so
            // the two are added. The size is in bytes and not rounded up: a five-byte geometry
            // reads back as five bytes although resources start at multiples of 8.
            uint32_t at = word(section) + word(table + 4 * id);
            EXPECT_EQ(at % 8, 0u);
            return std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + word(sizes + 4 * id));
        };

        uint32_t parts = word(0x200);
        EXPECT_EQ(word(parts + 4 * 3), 0x00070105u);
        EXPECT_EQ(word(parts + 4 * 6343), 0xFFFF0002u);
        EXPECT_EQ(stored(0x6524, 0x6528, 0xB228, 0x105), big_endian_words({0xDF000000, 0}));
        EXPECT_EQ(stored(0x6524, 0x6528, 0xB228, 4927), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
        EXPECT_EQ(word(0x109AC + 4 * 7), 0x1234u);
        // Read with a fixed length because the size word of material 7 was overwritten above. The
        // 24 bytes are the two leading values, with -1 as 0xFFFFFFFF, and the four words of the
        // list.
        uint32_t material = word(0xFF28) + word(0xFF2C + 4 * 7);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + material, bytes.begin() + material + 24),
                  big_endian_words({12, 0xFFFFFFFF, 0xFD100000, 0, 0xDF000000, 0}));
        std::vector<uint8_t> texture = stored(0x1142C, 0x11430, 0x11A70, 12);
        EXPECT_EQ(file.texture_offsets.at(12), word(0x1142C) + word(0x11430 + 4 * 12));
        EXPECT_EQ(packed ? unpack(texture) : texture, std::vector<uint8_t>(40, 0x61));
        EXPECT_EQ(stored(0x120B0, 0x120B4, 0x126B4, 383), (std::vector<uint8_t>{1, 2, 3}));
        // A transform's position is its id times the record size, 16 bytes packed or 64 plain, so
        // id 8279 lies 132464 bytes into a packed section.
        uint32_t transforms = word(0x12CB4) + static_cast<uint32_t>(transform.size()) * 8279;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + transforms, bytes.begin() + transforms + transform.size()),
                  transform);
        EXPECT_EQ(bytes.size(), transforms + transform.size());
        // Nothing is loaded: the part and transform tables are 0.
        EXPECT_EQ(word(0x204 + 4 * 3), 0u);
        EXPECT_EQ(word(0x12CB8 + 4 * 8279), 0u);
    }
}

TEST_F(LevelFileBuilder, NodeEntriesAndPackedGeometryAreEncodedAsTheGameReadsThem) {
    std::vector<uint8_t> body = level_body({{7, true, 0xA9, 0x12345678, {{1, 2}, {}}}, {0xFFFF, false, 0, 0, {}}}, 4);
    // The first word is the node count. In 0x0007A982 the low byte joins the flag, 0x80, with the
    // number of entries, 2, and a word follows for each entry. The second node has none and takes
    // two words; the last zero word is the 4 bytes of padding.
    EXPECT_EQ(body, big_endian_words({2, 0x0007A982, 0x12345678, 0x00020001, 0x2, 0xFFFF0000, 0, 0}));

    // The halfwords, the end, then: an absolute position (a delta of x from 0 beyond -1024
    // does not fit), a delta, an absolute position where the delta's word would have a zero
    // high halfword (x - 1024, y - 256 + 10); grey colours of one byte, others of three.
    std::vector<uint8_t> packed = pack_geometry({packed_triangle(1, 2, 3), 0x8003, 0x0010},
                                                {{-2000, 1, 2, {1, 2, 3, 4}, {0x11, 0x11, 0x11}},
                                                 {-1999, 0, 2, {5, 6, 7, 8}, {0x10, 0x20, 0x30}},
                                                 {-3023, -246, 2, {9, 10, 11, 12}, {0x21, 0x21, 0x21}}});
    // The second vertex differs by 1, -1, 0 from the first and packs into one word as (1 + 1024)
    // << 21, (-1 + 256) << 12 and 0 + 2048, which make 0x802FF800. An absolute position is a zero
    // halfword and three signed halfwords, -2000 being 0xF830. The third vertex's delta would give
    // 0x0000A800, whose zero high half is that same mark, hence the absolute form.
    EXPECT_EQ(packed, (std::vector<uint8_t>{0x0C, 0x41, 0x80, 0x03, 0x00, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0xF8, 0x30,
                                            0x00, 0x01, 0x00, 0x02, 1,    2,    3,    4,    0x11, 0x80, 0x2F, 0xF8,
                                            0x00, 5,    6,    7,    8,    0x10, 0x20, 0x30, 0x00, 0x00, 0xF4, 0x31,
                                            0xFF, 0x0A, 0x00, 0x02, 9,    10,   11,   12,   0x21}));
    // The one-byte greys above, 0x11 and 0x21, are odd and the three-byte colour starts with an
    // even 0x10. A colour that starts odd and is not grey would look like a single byte, so it is
    // refused.
    EXPECT_THROW(pack_geometry({}, {{0, 0, 0, {}, {0x11, 0x12, 0x13}}}), std::invalid_argument);
    // Each index has five bits, the first one lowest: 1, 2, 3 gives 0x0C41. An index of 32 would
    // spill into the next.
    EXPECT_THROW(packed_triangle(32, 0, 0), std::invalid_argument);
}

TEST_F(LevelFileBuilder, TheCartridgeHoldsTheOverlayAndTheFileUnderItsPath) {
    LevelOverlayData overlay;
    overlay.level_file_path = "rom:maps/world.lvl";
    LevelFileDescription description;
    description.levels[0] = sample_level(1, 60);
    LevelFile file = build_level_file(description);
    std::vector<uint8_t> image = make_level_cartridge(overlay, file, 0x500008);

    std::vector<uint8_t> overlay_image = build_level_overlay(overlay);
    EXPECT_TRUE(std::equal(overlay_image.begin(), overlay_image.end(), image.begin() + level_overlay_offset));
    EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), image.begin() + 0x500008));

    // The ROM device finds the file by the path behind the device prefix.
    NameHashTable weights = name_hash_table(image);
    for (uint32_t i = 0; i < weights.size(); ++i) {
        recomp::store_u32(rdram, 0x800B30C0 + 4 * i, weights[i]);
    }
    // The directory copy is kept away from scratch, because the path is written there after the
    // relocation and would overwrite it.
    recomp::copy_to_console(rdram, 0x80200000, image.data() + file_directory_offset, file_directory_size);
    recomp::store_u32(rdram, 0x8016B280, 0x80200000);
    recomp::store_u32(rdram, 0x8016B284, 0x80200000 + file_directory_size);
    call(func_8007A430);
    recomp::copy_to_console(rdram, scratch, "maps/world.lvl", 15);
    // The driver returns the file's address in the cartridge's address range and writes its size
    // to the address given last.
    EXPECT_EQ(call(func_8007B414, {5, 0, scratch, 0, 0x80100010}), cartridge_pi_base + 0x500008);
    EXPECT_EQ(load_u32(rdram, 0x80100010), file.bytes.size());
    EXPECT_THROW(make_level_cartridge(overlay, file, 0x500004), std::invalid_argument);
}

}  // namespace

}  // namespace level_file_builder_test
