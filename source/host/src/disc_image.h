#pragma once
// Disc images of the game's PlayStation and Dreamcast editions, which the user may keep beside
// the cartridge dump: an image file is opened, the way its sectors are stored is worked out,
// its ISO9660 directory tree is walked once into a table of every file, and later reads of a
// file go back to the image through that table. Only the enhancement-disc media use it (the
// disc discovery, the external music, the cinematics); the reader's internals are declared here
// so that tests can reach them.
//
// Images are raw files of a whole disc in one of four sector layouts; no cue sheet or track
// list is read. Nothing here throws or prints: failures carry a message for the caller.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace host::disc_media {

// How a sector is stored in the image file. Sector N lies at image_start + N x sector_size; its
// 2048 bytes of user data begin user_data_offset later. The start is negative when the image
// lacks its leading sectors, which are then unreadable.
struct SectorLayout {
    uint32_t sector_size = 0;
    uint32_t user_data_offset = 0;
    int64_t image_start = 0;
};

inline constexpr uint32_t user_data_size = 2048;

// The four layouts an image may have, in the order they are tried: raw Mode 2 sectors (sync,
// header, subheader), raw Mode 1 sectors (sync, header), user data only, and Mode 2 sectors
// without sync and header.
struct LayoutShape {
    uint32_t sector_size;
    uint32_t user_data_offset;
};
inline constexpr LayoutShape layout_shapes[] = {{2352, 24}, {2352, 16}, {2048, 0}, {2336, 8}};

// The bounds of everything read from an image.
namespace limits {
inline constexpr uint64_t smallest_image = 32ull << 20;
inline constexpr uint64_t largest_image = 2ull << 30;
inline constexpr std::size_t descriptor_hits = 32;
inline constexpr std::size_t root_record_hits = 8;
inline constexpr int64_t search_window = 64ll << 20;
inline constexpr int64_t search_buffer = 4ll << 20;
inline constexpr int directory_depth = 64;
inline constexpr uint32_t directory_extent = 16u << 20;
inline constexpr std::size_t directories = 2048;
inline constexpr std::size_t files = 100000;
}  // namespace limits

// One file of the disc. The path is absolute, "/" before every component, with the names as
// the disc stores them (case kept, version suffix dropped), e.g. "/AXA/MUSIC1.XA". The head
// holds the file's first min(size, 24) bytes, for signature checks without further reads.
struct DiscEntry {
    std::string path;
    uint32_t first_sector = 0;
    uint32_t size = 0;
    std::vector<uint8_t> head;
};

inline constexpr std::size_t entry_head_size = 24;

// A validated, indexed image; unchanged after indexing and moved, never shared, so any number of
// threads may read from it at once (each read opens the file on its own).
struct DiscImage {
    std::filesystem::path image_path;
    uint64_t image_size = 0;  // when indexed: later reads insist on the same size
    std::string volume_identifier;
    SectorLayout layout;
    std::vector<DiscEntry> files;  // depth first, directory records in disc order

    // The entry whose path equals `path` byte for byte (no case folding, no separator or
    // version-suffix handling), the first in table order; null when none.
    const DiscEntry* find_file(std::string_view path) const;
    // The entry's `size` bytes of user data, 2048 per sector from its first sector on.
    bool read_file(const DiscEntry& entry, uint64_t byte_limit, std::vector<uint8_t>& out, std::string& error) const;
    // The entry's stored sectors as the image holds them (ceil(size / 2048) sectors of the
    // layout's size, sync, header and subheader included for raw layouts).
    bool read_raw_extent(const DiscEntry& entry, uint64_t byte_limit, std::vector<uint8_t>& out,
                         std::string& error) const;
};

// Opens, finds the layout and indexes the tree; on failure nothing, with `error` set.
std::optional<DiscImage> open_disc_image(const std::filesystem::path& image_path, std::string& error);

// ---- The reader's internals.

// An image file open for one operation, with its size taken at opening.
class ImageReader {
public:
    explicit ImageReader(const std::filesystem::path& path);

    bool is_open() const {
        return open_;
    }
    uint64_t size() const {
        return size_;
    }

    // Exactly out.size() bytes at `offset`; false for a negative offset, one past the end or
    // too few bytes left.
    bool read_at(int64_t offset, std::span<uint8_t> out);
    // The 2048 user-data bytes of `sector`; raw 2352-byte sectors must carry the sync pattern
    // and the layout's mode byte.
    bool read_sector(const SectorLayout& layout, int64_t sector, std::span<uint8_t, user_data_size> out);
    // `length` bytes of user data from `first_sector` on; a failed sector leaves `out` empty.
    bool read_extent(const SectorLayout& layout, uint32_t first_sector, uint32_t length, std::vector<uint8_t>& out);
    // The file offsets of up to `hit_limit` occurrences of `pattern` within 64 MiB from `start`,
    // in file order.
    std::vector<int64_t> find_pattern(std::span<const uint8_t> pattern, int64_t start, std::size_t hit_limit);

private:
    std::ifstream stream_;
    bool open_ = false;
    uint64_t size_ = 0;
    std::vector<uint8_t> stored_sector_;  // read_sector's buffer, kept between calls
};

// The walk of one candidate layout's directory tree into `image`.
struct DirectoryWalk {
    ImageReader& reader;
    DiscImage& image;
    std::unordered_set<uint32_t> visited;  // directory sectors
};

// Walks the directory at `sector` of `size` bytes, appending its files (and those of its
// subdirectories, where their records stand) to the walk's image. False ends the whole walk:
// a bound exceeded, a directory reached twice, a malformed record, an unreadable sector.
bool walk_directory(DirectoryWalk& walk, uint32_t sector, uint32_t size, const std::string& parent_path, int depth);

// The image the layout gives, when its root directory is where the descriptor says and its tree
// walks; `error` is set when the walk fails or finds no file.
std::optional<DiscImage> try_layout(const std::filesystem::path& image_path, ImageReader& reader,
                                    std::span<const uint8_t, user_data_size> descriptor, const SectorLayout& layout,
                                    std::string& error);

// A file or directory identifier as a path component: up to the first ';' (the version
// suffix); empty when a byte is not printable ASCII or is '/' or '\'.
std::string iso_file_name(std::span<const uint8_t> identifier);

}  // namespace host::disc_media
