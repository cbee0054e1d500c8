#pragma once
// A small ISO9660 writer for tests of the disc image reader: a tree of directories and files is
// laid out as 2048-byte user-data sectors (system area, primary volume descriptor, terminator,
// directories, files) and written in one of the four sector layouts a disc image may have,
// optionally without its leading sectors, with bytes inserted or leading padding, and padded as
// a sparse file to the size the reader accepts. Every byte is the project's own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support::disc {

// A directory record's target: a file with its content, or a directory with its records. An
// identifier is stored as given (files usually end with ";1").
struct DiscNode {
    std::string identifier;
    bool directory = false;
    std::vector<uint8_t> content;
    std::vector<DiscNode> children;
    // A directory record that names the extent of the earlier directory at this index among
    // its siblings (a second way into one directory), instead of a directory of its own.
    int same_extent_as_sibling = -1;
    // A file whose directory record gives this size while only `content` is stored (0: the
    // content's size): a large file of which the reader sees the head and the size.
    uint32_t recorded_size = 0;
};

DiscNode file(const std::string& identifier, std::vector<uint8_t> content);
DiscNode directory(const std::string& identifier, std::vector<DiscNode> children);
// A file of `recorded_size` bytes as its record says, of which only `head` is stored.
DiscNode sized_file(const std::string& identifier, uint32_t recorded_size, std::vector<uint8_t> head);
// `size` bytes of a pattern that differs from file to file (its seed).
std::vector<uint8_t> pattern_bytes(std::size_t size, uint32_t seed);

// The disc's user data, sector by sector (2048 bytes each), and where each file landed.
struct LaidOutFile {
    std::string path;  // as the reader spells it: "/" before every component, no version suffix
    uint32_t first_sector = 0;
    uint32_t size = 0;
};
struct LaidOutDisc {
    std::vector<std::vector<uint8_t>> sectors;
    std::vector<LaidOutFile> files;
    uint32_t root_sector = 0;
};
LaidOutDisc lay_out(const std::string& volume_identifier, const DiscNode& root);

enum class SectorFormat {
    raw_mode_2,
    raw_mode_1,
    user_data,
    mode_2_without_sync
};

uint32_t stored_sector_size(SectorFormat format);
uint32_t user_data_offset(SectorFormat format);

struct ImageOptions {
    SectorFormat format = SectorFormat::user_data;
    uint32_t dropped_leading_sectors = 0;  // the image starts at this sector
    uint64_t leading_padding = 0;          // zero bytes before the first stored sector
    // Bytes inserted after this many stored sectors (0 inserts nothing), shifting the rest.
    uint32_t insert_after_sectors = 0;
    uint32_t inserted_bytes = 0;
    uint64_t padded_size = 32ull << 20;  // the file is extended (sparse) to at least this size
};

// The stored form of one sector: sync, header and subheader around the user data as the format
// has them, and filler bytes where a disc has its error-correction codes.
std::vector<uint8_t> stored_sector(SectorFormat format, uint32_t sector, const std::vector<uint8_t>& user_data);

// The image's bytes up to its last stored sector (before any padding).
std::vector<uint8_t> image_bytes(const LaidOutDisc& disc, const ImageOptions& options);
// Writes the image file, extended to the padded size.
void write_image(const std::filesystem::path& path, const LaidOutDisc& disc, const ImageOptions& options);

// A small disc: a text file in the root, the AXA directory with a music file, an empty file and
// a 5,000-byte file.
DiscNode sample_tree();

// The disc image fuzz target's seeds, in file-name order: the small disc's images up to their
// last file (without the padding), as Mode 2 sectors without sync from the descriptor on, as
// raw Mode 2 sectors and as user data; then small discs that the disc scan takes for the game's
// PlayStation (raw Mode 2) and Dreamcast (user data) editions.
struct SeedImage {
    std::string file_name;
    std::vector<uint8_t> bytes;
};
std::vector<SeedImage> fuzz_seeds();

}  // namespace test_support::disc
