#pragma once
// The host's table of the game's 39 music tracks (format and gain of each, as the trace and the
// external music take them) and the game's own file name of a track, read from the game's
// track table in console memory.
#include <cstdint>
#include <string>

namespace host {

inline constexpr uint32_t music_track_count = 39;

struct MusicTrackRow {
    const char* format;  // "BIN" or "ARI"
    float gain;
};

// The row of track 1..39; null for any other track.
const MusicTrackRow* music_track_row(uint32_t track);

// The game's file of track 1..39 as "music", a backslash and the file's name, the name taken
// from the path the game's track table (console address 0x8009B9F0, 12 bytes per track) holds
// for the track. The path is read only inside the game's memory and up to a length the game's
// paths never reach; "<unreadable>" when it lies elsewhere, is longer or names no file.
std::string music_guest_path(const uint8_t* rdram, uint32_t track);

}  // namespace host
