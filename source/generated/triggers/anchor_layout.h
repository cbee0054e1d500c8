#pragma once
// The level's anchor tables: points (with a direction or size) where the level's effects
// appear, built from the anchor records at level load and read, and used up, by the anchored
// effect variants. Single-record anchors have a presence word (−1 none; it counts the records
// of its type minus one); multi-entry tables hold 40-byte entries and a last-index halfword
// (−1 none). Entries and records start with their point (three floats).
#include <cstdint>

namespace generated::triggers {

inline constexpr uint32_t anchor_entry_size = 40;
namespace anchor_entry {
inline constexpr uint32_t point = 0x00;      // three floats
inline constexpr uint32_t direction = 0x0C;  // three floats
inline constexpr uint32_t extent = 0x18;     // three floats (the tables of type 27)
inline constexpr uint32_t tag = 0x24;        // word: the record index (type 24), −1 or 5656
}  // namespace anchor_entry

inline constexpr uint32_t effect_anchor_22 = 0x8014E4D0;
inline constexpr uint32_t effect_anchor_22_presence = 0x8014E4F4;  // word
inline constexpr uint32_t effect_anchor_25 = 0x8014E500;
inline constexpr uint32_t effect_anchor_25_presence = 0x8014E524;  // word
inline constexpr uint32_t effect_anchor_28 = 0x8014E538;
inline constexpr uint32_t effect_anchor_28_presence = 0x8014E55C;  // word
inline constexpr uint32_t effect_anchor_28_point = 0x8014E220;     // three floats

inline constexpr uint32_t effect_points_24 = 0x8014E560;
inline constexpr uint32_t effect_points_24_last = 0x8014E52A;     // halfword
inline constexpr uint32_t effect_points_24_spawned = 0x8014E4F8;  // halfword
inline constexpr int32_t effect_points_24_capacity = 6;
inline constexpr uint32_t effect_points_26 = 0x8014E180;
inline constexpr uint32_t effect_points_26_last = 0x8014E52E;     // halfword
inline constexpr uint32_t effect_points_26_spawned = 0x8014E4FA;  // halfword
inline constexpr int32_t effect_points_26_capacity = 4;
inline constexpr uint32_t effect_points_27 = 0x8014E248;
inline constexpr uint32_t effect_points_27_last = 0x8014E530;  // halfword
inline constexpr uint32_t effect_points_27_next = 0x8014E4FC;  // halfword
inline constexpr int32_t effect_points_27_capacity = 16;

inline constexpr int32_t no_anchor = -1;

}  // namespace generated::triggers
