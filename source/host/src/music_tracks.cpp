/*
 * Holds the format and gain of the music tracks and finds a track's file name in the game's
 * memory. Track numbers start at 1, so both the rows here and the game's table are indexed by
 * track - 1. Bad pointers and unterminated names give a marker text instead of a failure.
 */
#include "host/music_tracks.h"

#include "recomp/console_memory.h"
#include "recomp/memory.h"

namespace host {
namespace {

// Tracks 1..39 in order.
constexpr MusicTrackRow rows[music_track_count] = {
    {"BIN", 0.97f}, {"BIN", 0.95f}, {"BIN", 1.0f},  {"BIN", 0.95f}, {"BIN", 1.0f},  {"BIN", 0.95f}, {"BIN", 1.05f},
    {"BIN", 0.65f}, {"BIN", 0.95f}, {"BIN", 0.8f},  {"BIN", 0.8f},  {"BIN", 0.65f}, {"BIN", 0.88f}, {"BIN", 1.0f},
    {"BIN", 1.0f},  {"BIN", 0.7f},  {"BIN", 1.0f},  {"BIN", 1.05f}, {"BIN", 1.05f}, {"BIN", 1.05f}, {"BIN", 0.9f},
    {"BIN", 1.0f},  {"BIN", 1.05f}, {"BIN", 1.0f},  {"ARI", 0.9f},  {"ARI", 0.95f}, {"ARI", 0.75f}, {"ARI", 0.95f},
    {"ARI", 0.7f},  {"ARI", 0.9f},  {"ARI", 0.7f},  {"ARI", 1.0f},  {"ARI", 1.0f},  {"ARI", 1.05f}, {"ARI", 0.85f},
    {"ARI", 0.82f}, {"ARI", 0.95f}, {"BIN", 0.92f}, {"ARI", 0.95f},
};

constexpr uint32_t game_track_table = 0x8009B9F0;
constexpr uint32_t game_track_entry_size = 12;
constexpr uint32_t game_memory_end = recomp::console_memory_base + recomp::console_memory_size;
constexpr uint32_t longest_path = 128;  // with its terminator
constexpr const char* unreadable = "<unreadable>";

bool is_separator(char c) {
    return c == '/' || c == '\\' || c == ':';
}

}  // namespace

const MusicTrackRow* music_track_row(uint32_t track) {
    return track >= 1 && track <= music_track_count ? &rows[track - 1] : nullptr;
}

std::string music_guest_path(const uint8_t* rdram, uint32_t track) {
    if (music_track_row(track) == nullptr) {
        return unreadable;
    }
    // An entry starts with the address of its path: track 3 reads it at 0x8009B9F0 + 24 =
    // 0x8009BA08.
    uint32_t path = recomp::load_u32(rdram, game_track_table + game_track_entry_size * (track - 1));
    if (path < recomp::console_memory_base || path >= game_memory_end) {
        return unreadable;
    }
    std::string name;
    // Stops at the end of memory or after 128 bytes, so at most 127 characters can precede the
    // terminator.
    for (uint32_t address = path; address < game_memory_end && address - path < longest_path; ++address) {
        char c = static_cast<char>(recomp::load_u8(rdram, address));
        if (c == '\0') {
            return name.empty() ? unreadable : "music\\" + name;
        }
        // Clearing at each separator keeps only the last component: "D:\snd/tune.bin" becomes
        // "music\tune.bin". A path ending in a separator leaves no name and is unreadable.
        if (is_separator(c)) {
            name.clear();
        } else {
            name.push_back(c);
        }
    }
    return unreadable;
}

}  // namespace host
