#pragma once
// Synthetic images of the game's Dreamcast and PlayStation discs for the disc scan and the
// external music: the identifiers, file names, sizes and header words the recognition looks for,
// with large files recorded at their full size but stored only as far as a test reads them, and
// placeholder names for the Dreamcast character-theme streams. Every byte is the project's own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "enhancement_media.h"
#include "support/disc_audio_builders.h"

namespace test_support::disc {

// The placeholder theme streams "/MTHEMEA.STR" ... "/MTHEMEK.STR", each a whole one-block stream.
std::vector<host::disc_media::DreamcastThemeStream> placeholder_theme_streams();
inline constexpr uint32_t placeholder_theme_size = 18432;

struct DreamcastDisc {
    std::string omitted_file{};  // a disc path left out of the tree
    std::string volume{"KDVOLMRK"};
    uint32_t theme_seed = 3;  // the pattern of the theme streams' blocks
};
// Writes the image (user-data sectors) and returns its path.
void write_dreamcast_image(const std::filesystem::path& path, const DreamcastDisc& disc = {});

struct PlayStationDisc {
    SectorFormat format = SectorFormat::raw_mode_2;
    bool movies = true;
    // The stored sectors at the start of each music file (raw Mode 2 images only); zeros when empty.
    std::vector<XaSector> music1{};
    std::vector<XaSector> music2{};
    // The sectors behind each movie's first (raw Mode 2 images only): its soundtrack.
    std::vector<XaSector> movie_audio{};
};
void write_playstation_image(const std::filesystem::path& path, const PlayStationDisc& disc = {});

// A file of `size` zero bytes that takes no space.
void write_sparse_file(const std::filesystem::path& path, uint64_t size);

}  // namespace test_support::disc
