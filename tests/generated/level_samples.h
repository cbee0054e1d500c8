#pragma once
// Sample level files for the level build and level preparation tests: chunk data of every kind
// the build fixes up, two levels (a full one and a bare one) and the overlay data that names
// them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/level_file.h"

namespace level_testing::samples {

// Chunk data of every kind the build fixes up, with offsets that only make sense from the
// chunk's own start.
namespace chunk_data {
// Groups of 2 and 1 twelve-byte elements from D + 4; the entry table at D + 36 + 4.
extern const std::vector<uint8_t> groups;
inline constexpr uint32_t group_entries = 40;
// A level's array of 60-byte group entries (the record's +0x24) that ends at once.
extern const std::vector<uint8_t> no_group_entries;
// Lists of 28-byte records that end at once (the node index fix-up changes nothing).
extern const std::vector<uint8_t> empty_node_records;
// Records of `size` bytes naming `part`, then the end record.
std::vector<uint8_t> part_records(uint32_t size, uint32_t part);
// Trigger data: offset words at +0, +8 (a table of 2 at +0x30), +0x10, +0x14 (a table of 1 at
// +0x38), +0x1C and +0x28.
extern const std::vector<uint8_t> triggers;
// One scene at D + 0x44, its lists empty.
std::vector<uint8_t> scenes();
}  // namespace chunk_data

// The chunk of a level's group entry array (the level record's +0x24), which the object set-up
// walks.
inline constexpr std::size_t group_entry_chunk = 6;

// "Marsh Gate": every chunk filled (records naming parts 3, 0 and 6343), trigger data and a
// scene, no nodes.
test_support::LevelDescription marsh_gate();
// "Tamsk Pass": a bare level whose last two chunks (triggers and scenes) are empty.
test_support::LevelDescription tamsk_pass();
// What the players' creation reads of a level, for four players: in the chunk of the record's
// +0x1C the player starts (72-byte records: player n's start word at +0x00, its unit id at
// +0x0C), in the chunk of +0x20 the unit placements (64-byte entries of unit type 2, player n's
// at (10 n, 10 n + 1, 10 n + 2) with state word 0x80001234, then an entry whose first word ends
// the table). Players 0 and 1 are listed the other way round, so that a look-up is seen to use
// the id; every player stays among the first `player_count` entries, which the multiplayer
// choices' step leaves in the table.
namespace player_starts {
inline constexpr uint32_t players = 4;
inline constexpr uint32_t record_size = 72;
inline constexpr uint32_t placement_size = 64;
inline uint32_t start_word(uint32_t player) {
    return 0x5A00 + player;
}
inline uint32_t unit_id(uint32_t player) {
    return 0x100 + player;
}
// The offset of player n's placement in the table.
inline uint32_t placement_offset(uint32_t player) {
    return placement_size * (player < 2 ? 1 - player : player);
}
}  // namespace player_starts
// `level` with the player starts and unit placements above in its chunks, its list buffer grown
// to hold them.
test_support::LevelDescription with_player_starts(test_support::LevelDescription level);

// The level-name table of both.
test_support::LevelOverlayData overlay_data();
// Level 0 is Tamsk Pass, level 3 Marsh Gate; the part table holds the parts Marsh Gate names.
test_support::LevelFileDescription two_levels(bool packed);

}  // namespace level_testing::samples
