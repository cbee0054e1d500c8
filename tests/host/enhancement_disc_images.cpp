#include "enhancement_disc_images.h"

#include <fstream>
#include <stdexcept>

namespace test_support::disc {
namespace {

constexpr uint32_t raw_sector = 2352;
constexpr uint32_t user_data = 2048;

// Lowest byte first, whatever the host's byte order: 0x80010160 becomes 60 01 01 80.
std::vector<uint8_t> le32_head(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

std::vector<uint8_t> executable_head() {
    return {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E', 0, 0, 0, 0};
}

// The file's name in its directory record, with the version suffix.
std::string record_name(const std::string& disc_path) {
    // Turns "/AXA/MUSIC1.XA" into "MUSIC1.XA;1". Without a slash, rfind gives npos, which wraps to
    // 0 when 1 is added, and the whole name is kept.
    return disc_path.substr(disc_path.rfind('/') + 1) + ";1";
}

void add_unless_omitted(std::vector<DiscNode>& nodes, const DreamcastDisc& disc, const std::string& path,
                        DiscNode node) {
    // The whole path must match, leading slash included. The default empty omitted_file equals
    // none of the paths, so the full tree is built.
    if (path != disc.omitted_file) {
        nodes.push_back(std::move(node));
    }
}

// A music file's stored head: its XA sectors' user-data room, patched with the raw sectors later.
std::vector<uint8_t> music_head(const std::vector<XaSector>& sectors) {
    // At least one sector of zeros is stored, even when there are no sectors to patch in.
    return std::vector<uint8_t>(std::max<std::size_t>(sectors.size(), 1) * user_data, 0);
}

// Writes `sectors` over the file's raw sectors from its sector `first` on.
void patch_raw_sectors(const std::filesystem::path& path, const LaidOutDisc& laid_out, const std::string& file,
                       const std::vector<XaSector>& sectors, uint32_t first = 0) {
    // Comes before the lookup, so an empty list is accepted even for a file that the disc lacks.
    if (sectors.empty()) {
        return;
    }
    for (const LaidOutFile& placed : laid_out.files) {
        if (placed.path == file) {
            // Opening for both input and output keeps the existing image; output alone would
            // truncate it.
            std::fstream stream(path, std::ios::binary | std::ios::in | std::ios::out);
            // Widened before the multiplication, so the byte offset is not computed in 32 bits.
            stream.seekp(static_cast<std::streamoff>(placed.first_sector + first) * raw_sector);
            std::vector<uint8_t> bytes = xa_sectors(sectors);
            stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // A failed open or seek also leaves the stream in a failed state, so this one check
            // covers them and the write.
            if (!stream) {
                throw std::runtime_error("could not patch " + path.string());
            }
            return;
        }
    }
    throw std::runtime_error(file + " is not on the disc");
}

}  // namespace

std::vector<host::disc_media::DreamcastThemeStream> placeholder_theme_streams() {
    std::vector<host::disc_media::DreamcastThemeStream> streams;
    for (char theme : host::disc_media::dreamcast_themes) {
        streams.push_back({theme, std::string("/MTHEME") + theme + ".STR", placeholder_theme_size});
    }
    return streams;
}

void write_dreamcast_image(const std::filesystem::path& path, const DreamcastDisc& disc) {
    std::vector<uint8_t> stream_head = dreamcast_stream({});
    // Cut or zero-filled to exactly one sector of user data, shared as the stored head of every
    // named stream.
    stream_head.resize(user_data);
    std::vector<DiscNode> root;
    add_unless_omitted(root, disc, "/1ST_READ.BIN",
                       sized_file("1ST_READ.BIN;1", 2024780, {9, 0, 9, 0, 9, 0, 9, 0, 0x55, 0x55}));
    add_unless_omitted(root, disc, "/SOUNDS.KAT", sized_file("SOUNDS.KAT;1", 859104, le32_head(70)));
    // The theme streams are stored whole, for the music to play; the named ones only in part.
    for (const host::disc_media::DreamcastMusicFile& music : host::disc_media::dreamcast_music_files()) {
        std::string name = record_name(music.path);
        add_unless_omitted(root, disc, music.path,
                           music.path.starts_with("/MTHEME")
                               ? file(name, dreamcast_stream({.pattern_seed = disc.theme_seed}))
                               : sized_file(name, music.size, stream_head));
    }
    write_image(path, lay_out(disc.volume, directory("", std::move(root))), {});
}

void write_playstation_image(const std::filesystem::path& path, const PlayStationDisc& disc) {
    std::vector<DiscNode> movies;
    std::vector<uint8_t> movie_head = le32_head(0x80010160);
    if (!disc.movie_audio.empty()) {
        // One sector for the header word plus one for each audio sector: three audio sectors give
        // 4 * 2048 = 8192 bytes.
        movie_head.resize((1 + disc.movie_audio.size()) * user_data);  // room for the soundtrack
    }
    for (const char* movie : host::disc_media::playstation_movie_files) {
        movies.push_back(file(record_name(movie), movie_head));
    }
    std::vector<DiscNode> root{
        sized_file("SLUS_000.00;1", 24576, executable_head()),
        sized_file("TAMSK.EXE;1", 823296, executable_head()),
        directory("AXA", {sized_file("MUSIC1.XA;1", 51216384, music_head(disc.music1)),
                          sized_file("MUSIC2.XA;1", 38305792, music_head(disc.music2))}),
    };
    if (disc.movies) {
        root.push_back(directory("MOVIES", std::move(movies)));
    }
    LaidOutDisc laid_out = lay_out("KD_TAMSK", directory("", std::move(root)));
    // Room for the music files' whole raw extents.
    write_image(path, laid_out, {.format = disc.format, .padded_size = 160ull << 20});
    // The patch offsets count 2352 bytes a sector and would land in the wrong place in an image of
    // 2048-byte sectors.
    if (disc.format == SectorFormat::raw_mode_2) {
        patch_raw_sectors(path, laid_out, "/AXA/MUSIC1.XA", disc.music1);
        patch_raw_sectors(path, laid_out, "/AXA/MUSIC2.XA", disc.music2);
        // Without the MOVIES directory the lookup would throw for a non-empty soundtrack.
        if (disc.movies) {
            for (const char* movie : host::disc_media::playstation_movie_files) {
                // Starting at sector 1 leaves the movie's first sector, which holds the header
                // word, as it was written.
                patch_raw_sectors(path, laid_out, movie, disc.movie_audio, 1);
            }
        }
    }
}

void write_sparse_file(const std::filesystem::path& path, uint64_t size) {
    // The temporary stream closes at the end of this statement, so the file exists when
    // resize_file extends it; the added range reads as zeros.
    std::ofstream(path, std::ios::binary).put('\0');
    std::filesystem::resize_file(path, size);
}

}  // namespace test_support::disc
