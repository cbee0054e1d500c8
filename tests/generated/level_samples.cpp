/*
 * Builds sample level data for tests: two levels with different chunk contents, a variant step
 * that adds player starts to a given level, and a level file that holds both levels. Word lists
 * are turned into big-endian bytes and stored in numbered chunks of a level description. The file
 * builder then places the finished levels and fills the part table entries for the part indices
 * that the chunks name, so the two must agree.
 */
#include "level_samples.h"

#include <bit>
#include <cstddef>

namespace level_testing::samples {

using namespace test_support;

namespace chunk_data {
const std::vector<uint8_t> groups = big_endian_words(
    {36, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 1, 2, 0xE0, 0xE1, 1, 1, 0xE2, 0xE3, 0, 0, 0, 0});
const std::vector<uint8_t> empty_node_records = big_endian_words({0, 5, 0, 0, 0, 0, 0});
const std::vector<uint8_t> no_group_entries = big_endian_words({0, 0});
// Makes two records of size bytes, the first opening with 1 and the second with 0. For size 36 the
// second starts at word 9, so its index is word 10. The size must be a multiple of 4 and at least
// 8.
std::vector<uint8_t> part_records(uint32_t size, uint32_t part) {
    std::vector<uint32_t> words(2 * size / 4, 0);
    words[0] = 1;
    words[1] = part;
    words[size / 4 + 1] = part;  // the end record keeps its index
    return big_endian_words(words);
}
// Taken as byte offsets from the start, 0x30 and 0x38 land on words 12 and 14, and 0x40 to 0x4C on
// the four closing zeros.
const std::vector<uint8_t> triggers =
    big_endian_words({0x40, 7, 0x30, 2, 0x44, 0x38, 1, 0x48, 9, 9, 0x4C, 9, 0x10, 0, 0x20, 0, 0, 0, 0, 0});
std::vector<uint8_t> scenes() {
    std::vector<uint32_t> words(0x44 / 4 + 0x60 / 4, 0);
    words[0] = 1;
    // The last word set is (0x44 + 0x50) / 4 = 37, so words 38 to 40 stay zero.
    for (uint32_t word : {0x0Cu, 0x14u, 0x1Cu, 0x24u, 0x2Cu, 0x34u, 0x40u, 0x48u, 0x50u}) {
        words[(0x44 + word) / 4] = 0x58;
    }
    return big_endian_words(words);
}
}  // namespace chunk_data

LevelDescription marsh_gate() {
    LevelDescription level;
    LevelHeaderFields& header = level.header;
    header.name = "Marsh Gate";
    header.opening_length = 420;
    header.far_distance = 12000.5f;
    header.record_word_4c = 0x4C4C;
    header.tint_scale = 1.5f;
    header.bounds = {-1000.0f, -20.0f, -3000.0f, 1500.0f, 400.0f, 2500.0f};
    header.world_tint = {0x30, 0x60, 0x90};
    header.tint_offsets = {4.0f, -8.0f, 16.0f};
    header.world_tint_enable = 1;
    header.list_base_size = 0x300;
    level.chunks[0].data = chunk_data::groups;
    level.chunks[1].data = chunk_data::empty_node_records;
    level.chunks[2].data = chunk_data::empty_node_records;
    for (std::size_t k = 3; k < 11; ++k) {
        level.chunks[k].data = big_endian_words({static_cast<uint32_t>(0x1000 * k), 0x22});
    }
    level.chunks[group_entry_chunk].data = chunk_data::no_group_entries;
    level.chunks[11].data = chunk_data::part_records(36, 3);
    level.chunks[12].data = chunk_data::part_records(52, 0);
    level.chunks[13].data = chunk_data::part_records(76, 6343);
    level.chunks[14].data = chunk_data::triggers;
    level.chunks[15].data = chunk_data::scenes();
    return level;
}

LevelDescription tamsk_pass() {
    LevelDescription level;
    level.header.name = "Tamsk Pass";
    level.header.list_base_size = 0x200;
    level.body = empty_level_body(100);
    // Fills every chunk first; the assignments below replace some, so they must come after.
    for (LevelChunk& chunk : level.chunks) {
        chunk.data = big_endian_words({0x33});
    }
    // An empty group table, record lists and a group entry array that end at once, empty last
    // chunks.
    for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{2}, group_entry_chunk, std::size_t{11},
                          std::size_t{12}, std::size_t{13}}) {
        level.chunks[k].data = big_endian_words({0, 0});
    }
    level.chunks[14] = {};
    level.chunks[15] = {};
    return level;
}

// Works on its own copy and replaces chunks 4 and 5 whole. The same unit_id goes into a player's
// start and placement, which ties the two together.
LevelDescription with_player_starts(LevelDescription level) {
    using namespace player_starts;
    constexpr std::size_t unit_chunk = 4, player_chunk = 5;  // the chunks of +0x20 and +0x1C
    std::vector<uint32_t> starts(players * record_size / 4, 0);
    std::vector<uint32_t> placements((players + 1) * placement_size / 4, 0);
    for (uint32_t player = 0; player < players; ++player) {
        starts[player * record_size / 4] = start_word(player);
        starts[(player * record_size + 0x0C) / 4] = unit_id(player);
        uint32_t placement = placement_offset(player) / 4;
        placements[placement] = 2;  // the unit type
        placements[placement + 1] = unit_id(player);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // Floats are stored as their bit patterns; player 2 gets position 20, 21, 22.
            placements[placement + 3 + axis] = std::bit_cast<uint32_t>(static_cast<float>(10 * player + axis));
        }
        placements[placement + 0x38 / 4] = 0x80001234;
    }
    level.chunks[unit_chunk].data = big_endian_words(placements);
    level.chunks[player_chunk].data = big_endian_words(starts);
    // The list buffer holds the second section: room for the larger chunks.
    level.header.list_base_size += static_cast<uint32_t>(4 * (starts.size() + placements.size()));
    return level;
}

LevelOverlayData overlay_data() {
    LevelOverlayData overlay;
    overlay.level_names = {{"Tamsk Pass", 0x100}, {"Marsh Gate", 0x400}};
    return overlay;
}

LevelFileDescription two_levels(bool packed) {
    LevelFileDescription file;
    file.packed = packed;
    file.levels[0] = tamsk_pass();
    file.levels[3] = marsh_gate();
    // Keys are byte offsets, four per part. Parts 3, 0 and 6343 are those named by marsh_gate's
    // chunks 11, 12 and 13; only part 3's entry has bit 31 clear.
    file.index_words[level_index_offsets::part_table + 4 * 0] = 0x80700000;
    file.index_words[level_index_offsets::part_table + 4 * 3] = 0x00000300;
    file.index_words[level_index_offsets::part_table + 4 * 6343] = 0x8076E000;
    return file;
}

}  // namespace level_testing::samples
