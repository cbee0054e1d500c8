#pragma once
// The multiplayer markers (kind 19) and zones (kind 29): each player owns one of each, created
// together at the player's start. The marker routines write the zone's fields at creation and
// clear its registered bytes on a take; the zone writes the marker's mode and position when it
// registers a delivered marker.
#include <cstdint>

namespace generated::triggers {

// Word p: player p's marker, and player p's zone.
inline constexpr uint32_t player_marker_objects = 0x8014E650;
inline constexpr uint32_t player_zone_objects = 0x8014E660;

inline constexpr uint32_t marker_kind = 19;
inline constexpr uint32_t zone_kind = 29;

// PlayerMarker: the kind-19 fields of a GameObject.
namespace marker {
inline constexpr uint32_t previous_clock = 0x0C;  // level_clock at the previous update
inline constexpr uint32_t clock = 0x10;           // level_clock at this update
inline constexpr uint32_t dropped_time = 0x14;    // clock ticks spent dropped
inline constexpr uint32_t home = 0x18;            // floats x, y, z
inline constexpr uint32_t position = 0x24;        // floats x, y, z: where it is drawn and reached
inline constexpr uint32_t rotation = 0x30;        // floats x, y, z
inline constexpr uint32_t rotation_y = rotation + 4;
inline constexpr uint32_t spin = 0x3C;      // halfword, 16-bit angle
inline constexpr uint32_t mode = 0x40;      // word, marker_mode
inline constexpr uint32_t owner_id = 0x44;  // the owner unit's team word; its low byte the owner's player
inline constexpr uint32_t link = 0x48;      // the owner's zone at creation, the carrying unit, or 0
inline constexpr uint32_t model = 0x64;
inline constexpr uint32_t owner_player = 0x68;  // byte: the player who owns it
}  // namespace marker

namespace marker_mode {
inline constexpr uint32_t at_zone = 0;
inline constexpr uint32_t taken = 1;
inline constexpr uint32_t at_other_zone = 2;  // delivered to another player's zone
inline constexpr uint32_t dropped = 3;
}  // namespace marker_mode

// PlayerZone: the kind-29 fields of a GameObject.
namespace zone {
inline constexpr uint32_t previous_clock = 0x0C;
inline constexpr uint32_t clock = 0x10;
inline constexpr uint32_t cleared_word = 0x14;
inline constexpr uint32_t centre = 0x18;    // floats x, y, z
inline constexpr uint32_t rotation = 0x24;  // floats x, y, z
inline constexpr uint32_t angle = 0x30;     // halfword
inline constexpr uint32_t owner_id = 0x34;
inline constexpr uint32_t radius = 0x38;  // float
inline constexpr uint32_t unused_word = 0x3C;
inline constexpr uint32_t registered = 0x40;    // byte j: 1 while player j's marker counts as here
inline constexpr uint32_t owner_player = 0x44;  // signed byte
}  // namespace zone

}  // namespace generated::triggers
