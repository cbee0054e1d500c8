#include "disc_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "disc_bytes.h"

namespace host::disc_media {
namespace {

// A primary volume descriptor starts with type 1, the standard identifier "CD001" and version 1.
constexpr std::array<uint8_t, 7> primary_descriptor_start = {0x01, 'C', 'D', '0', '0', '1', 0x01};
constexpr int64_t descriptor_sector = 16;

// Fields of the primary volume descriptor.
namespace descriptor {
constexpr std::size_t volume_identifier = 40;
constexpr std::size_t volume_identifier_size = 32;
constexpr std::size_t root_record_length = 156;  // the root directory record, 34 bytes
constexpr std::size_t root_record_body = 158;    // after its length and extended-attribute bytes
constexpr std::size_t root_record_body_size = 32;
constexpr std::size_t root_sector = 158;  // little-endian halves of the both-endian fields
constexpr std::size_t root_size = 166;
constexpr uint8_t expected_root_record_length = 34;
}  // namespace descriptor

// Fields of a directory record.
namespace record {
constexpr std::size_t extent = 2;
constexpr std::size_t data_length = 10;
constexpr std::size_t flags = 25;
constexpr std::size_t name_length = 32;
constexpr std::size_t name = 33;
constexpr uint32_t smallest = 34;
constexpr uint8_t directory_flag = 0x02;
}  // namespace record

// Byte 15 of a raw sector is its mode.
constexpr std::size_t raw_mode_byte = 15;
constexpr uint32_t mode_2_user_data_offset = 24;

constexpr const char* could_not_open = "could not open image";
constexpr const char* size_out_of_bounds = "image size is outside bounded disc limits";
constexpr const char* invalid_tree = "invalid or empty ISO9660 directory tree";
constexpr const char* no_layout = "no self-consistent supported ISO9660 layout found";
constexpr const char* asset_too_large = "disc asset exceeds the configured size limit";
constexpr const char* image_changed = "disc image is missing or changed since indexing";
constexpr const char* extent_unreadable = "could not read the complete disc asset extent";
constexpr const char* no_raw_extent = "disc asset has no raw-sector extent";
constexpr const char* raw_asset_too_large = "raw disc asset exceeds the configured size limit";
constexpr const char* raw_extent_outside = "raw disc asset extent is outside the image";
constexpr const char* raw_extent_unreadable = "could not read the complete raw disc asset extent";

std::string trimmed_volume_identifier(std::span<const uint8_t> descriptor_bytes) {
    auto field = descriptor_bytes.subspan(descriptor::volume_identifier, descriptor::volume_identifier_size);
    std::string identifier(field.begin(), field.end());
    std::size_t end = identifier.find_last_not_of(std::string_view(" \0", 2));
    identifier.erase(end == std::string::npos ? 0 : end + 1);
    return identifier;
}

bool raw_sector_marks_fit(std::span<const uint8_t> stored, const SectorLayout& layout) {
    if (layout.sector_size != raw_sector_size) {
        return true;
    }
    uint8_t mode = layout.user_data_offset == mode_2_user_data_offset ? 2 : 1;
    return std::equal(raw_sector_sync.begin(), raw_sector_sync.end(), stored.begin()) && stored[raw_mode_byte] == mode;
}

// The candidate layouts of one descriptor hit, in the order they are tried: every layout at the
// start that puts the descriptor at sector 16, then every layout at the starts that put the root
// directory's "." record where one of the root-record hits lies (each start once per layout).
//
// All four descriptor-placed layouts go first because a root-record start fits any sector size
// to the root sector alone: a Mode 2 image of 2336-byte sectors, tried as user data at its
// root-record start, finds its root directory there, and its other directories, read 288 bytes
// per sector off, often land in a file's zero padding and walk as empty ones, so the image
// would be indexed with every file in the wrong place before its own layout were tried.
std::vector<SectorLayout> candidate_layouts(int64_t descriptor_hit, uint32_t root_sector,
                                            const std::vector<int64_t>& root_record_hits) {
    auto descriptor_placed = [&](const LayoutShape& shape) {
        return descriptor_hit - descriptor_sector * shape.sector_size - shape.user_data_offset;
    };
    std::vector<SectorLayout> layouts;
    for (const LayoutShape& shape : layout_shapes) {
        layouts.push_back({shape.sector_size, shape.user_data_offset, descriptor_placed(shape)});
    }
    for (const LayoutShape& shape : layout_shapes) {
        std::vector<int64_t> starts{descriptor_placed(shape)};  // each start once per layout
        for (int64_t hit : root_record_hits) {
            // The hit is the record's body, 2 bytes into the record at the start of the root sector.
            int64_t start = hit - 2 - static_cast<int64_t>(root_sector) * shape.sector_size - shape.user_data_offset;
            if (std::find(starts.begin(), starts.end(), start) == starts.end()) {
                starts.push_back(start);
                layouts.push_back({shape.sector_size, shape.user_data_offset, start});
            }
        }
    }
    return layouts;
}

// The offsets of up to `limit` occurrences of `pattern` lying whole in `bytes`, each search
// going on one byte after an occurrence's start. The first byte is looked for with memchr,
// which passes over the long runs of zeros of a disc image quickly.
std::vector<int64_t> occurrences(std::span<const uint8_t> bytes, std::span<const uint8_t> pattern, std::size_t limit) {
    std::vector<int64_t> found;
    if (bytes.size() < pattern.size()) {
        return found;
    }
    const uint8_t* first = bytes.data();
    const uint8_t* last_start = first + (bytes.size() - pattern.size());
    for (const uint8_t* at = first; at <= last_start && found.size() < limit; ++at) {
        at = static_cast<const uint8_t*>(std::memchr(at, pattern[0], static_cast<std::size_t>(last_start - at) + 1));
        if (at == nullptr) {
            break;
        }
        if (std::memcmp(at, pattern.data(), pattern.size()) == 0) {
            found.push_back(at - first);
        }
    }
    return found;
}

// An image file reopened for a read of an indexed image, which must still have its size.
bool reopen_unchanged(const DiscImage& image, ImageReader& reader, std::string& error) {
    if (!reader.is_open() || reader.size() != image.image_size) {
        error = image_changed;
        return false;
    }
    return true;
}

}  // namespace

// ---- ImageReader

ImageReader::ImageReader(const std::filesystem::path& path) : stream_(path, std::ios::binary) {
    if (!stream_.is_open()) {
        return;
    }
    stream_.seekg(0, std::ios::end);
    std::streamoff end = stream_.tellg();
    if (end < 0) {
        return;
    }
    size_ = static_cast<uint64_t>(end);
    open_ = true;
}

bool ImageReader::read_at(int64_t offset, std::span<uint8_t> out) {
    if (!open_ || offset < 0 || static_cast<uint64_t>(offset) > size_ ||
        size_ - static_cast<uint64_t>(offset) < out.size()) {
        return false;
    }
    stream_.clear();  // a failed read must not poison the next one
    stream_.seekg(offset);
    stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return stream_.gcount() == static_cast<std::streamsize>(out.size());
}

bool ImageReader::read_sector(const SectorLayout& layout, int64_t sector, std::span<uint8_t, user_data_size> out) {
    if (layout.sector_size < layout.user_data_offset + user_data_size) {
        return false;
    }
    int64_t position = sector * static_cast<int64_t>(layout.sector_size) + layout.image_start;
    stored_sector_.resize(layout.sector_size);
    if (!read_at(position, stored_sector_) || !raw_sector_marks_fit(stored_sector_, layout)) {
        return false;
    }
    std::memcpy(out.data(), stored_sector_.data() + layout.user_data_offset, user_data_size);
    return true;
}

bool ImageReader::read_extent(const SectorLayout& layout, uint32_t first_sector, uint32_t length,
                              std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(length);
    std::array<uint8_t, user_data_size> sector_data;
    for (int64_t sector = first_sector; out.size() < length; ++sector) {
        if (!read_sector(layout, sector, sector_data)) {
            out.clear();
            return false;
        }
        std::size_t take = std::min<std::size_t>(length - out.size(), user_data_size);
        out.insert(out.end(), sector_data.begin(), sector_data.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return true;
}

std::vector<int64_t> ImageReader::find_pattern(std::span<const uint8_t> pattern, int64_t start, std::size_t hit_limit) {
    std::vector<int64_t> hits;
    if (!open_ || pattern.empty() || start < 0 || static_cast<uint64_t>(start) >= size_ || hit_limit == 0) {
        return hits;
    }
    int64_t window_end = start + std::min<int64_t>(static_cast<int64_t>(size_) - start, limits::search_window);
    int64_t overlap = static_cast<int64_t>(pattern.size()) - 1;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min(limits::search_buffer, window_end - start)));
    for (int64_t position = start; position < window_end;) {
        int64_t wanted = std::min<int64_t>(static_cast<int64_t>(buffer.size()), window_end - position);
        stream_.clear();
        stream_.seekg(position);
        stream_.read(reinterpret_cast<char*>(buffer.data()), wanted);
        int64_t got = stream_.gcount();
        if (got <= overlap) {
            break;
        }
        // Every occurrence that lies whole in the buffer; one reaching past it is found by the
        // next read, which starts pattern length - 1 bytes before this one's end.
        for (int64_t at : occurrences(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)), pattern,
                                      hit_limit - hits.size())) {
            hits.push_back(position + at);
        }
        if (hits.size() == hit_limit) {
            return hits;
        }
        if (got < wanted) {
            break;
        }
        position += got - overlap;
    }
    return hits;
}

// ---- The tree

std::string iso_file_name(std::span<const uint8_t> identifier) {
    std::string name;
    for (uint8_t byte : identifier) {
        if (byte == ';') {
            break;
        }
        if (byte < 0x20 || byte > 0x7E || byte == '/' || byte == '\\') {
            return {};
        }
        name.push_back(static_cast<char>(byte));
    }
    return name;
}

namespace {

// Appends the file at `path` with its head read from its first sector (no read for an empty
// file).
bool add_file(DirectoryWalk& walk, std::string path, uint32_t sector, uint32_t size) {
    if (walk.image.files.size() >= limits::files) {
        return false;
    }
    DiscEntry entry{std::move(path), sector, size, {}};
    if (size > 0) {
        std::array<uint8_t, user_data_size> first;
        if (!walk.reader.read_sector(walk.image.layout, sector, first)) {
            return false;
        }
        entry.head.assign(first.begin(), first.begin() + std::min<std::size_t>(size, entry_head_size));
    }
    walk.image.files.push_back(std::move(entry));
    return true;
}

// A directory's first record is "." and names the directory's own sector. Checking it keeps a
// wrong layout from passing: one whose reads of a subdirectory land a few hundred bytes off,
// often in a file's zero padding, would otherwise walk it as an empty directory and index every
// file in the wrong place. An empty extent has nothing to check.
bool names_itself(std::span<const uint8_t> extent, uint32_t sector) {
    if (extent.empty()) {
        return true;
    }
    return extent.size() >= record::smallest && extent[0] >= record::smallest && extent[record::name_length] == 1 &&
           extent[record::name] == 0x00 && little_endian_u32(extent, record::extent) == sector;
}

}  // namespace

bool walk_directory(DirectoryWalk& walk, uint32_t sector, uint32_t size, const std::string& parent_path, int depth) {
    if (depth > limits::directory_depth || size > limits::directory_extent ||
        walk.visited.size() >= limits::directories || !walk.visited.insert(sector).second) {
        return false;  // the last: a directory reached twice, loops included
    }
    std::vector<uint8_t> extent;
    if (!walk.reader.read_extent(walk.image.layout, sector, size, extent) || !names_itself(extent, sector)) {
        return false;
    }
    std::span<const uint8_t> bytes(extent);
    for (std::size_t offset = 0; offset < bytes.size();) {
        uint32_t length = bytes[offset];
        if (length == 0) {
            // No record starts in the rest of this sector.
            offset = (offset / user_data_size + 1) * user_data_size;
            continue;
        }
        if (length < record::smallest || offset + length > bytes.size()) {
            return false;
        }
        std::span<const uint8_t> entry = bytes.subspan(offset, length);
        uint32_t name_length = entry[record::name_length];
        if (length < record::name + name_length) {
            return false;
        }
        offset += length;
        std::span<const uint8_t> identifier = entry.subspan(record::name, name_length);
        if (name_length == 1 && (identifier[0] == 0x00 || identifier[0] == 0x01)) {
            continue;  // the directory itself and its parent
        }
        std::string name = iso_file_name(identifier);
        if (name.empty()) {
            return false;
        }
        std::string path = parent_path + "/" + name;
        uint32_t child_sector = little_endian_u32(entry, record::extent);
        uint32_t child_size = little_endian_u32(entry, record::data_length);
        bool child_walked = (entry[record::flags] & record::directory_flag) != 0
                                ? walk_directory(walk, child_sector, child_size, path, depth + 1)
                                : add_file(walk, std::move(path), child_sector, child_size);
        if (!child_walked) {
            return false;
        }
    }
    return true;
}

std::optional<DiscImage> try_layout(const std::filesystem::path& image_path, ImageReader& reader,
                                    std::span<const uint8_t, user_data_size> descriptor_bytes,
                                    const SectorLayout& layout, std::string& error) {
    uint32_t root_sector = little_endian_u32(descriptor_bytes, descriptor::root_sector);
    uint32_t root_size = little_endian_u32(descriptor_bytes, descriptor::root_size);
    if (root_sector == 0 || root_size == 0 || root_size > limits::directory_extent) {
        return std::nullopt;
    }
    // The root directory's first record (".") repeats the descriptor's root record.
    std::array<uint8_t, user_data_size> root;
    auto expected = descriptor_bytes.subspan(descriptor::root_record_body, descriptor::root_record_body_size);
    if (!reader.read_sector(layout, root_sector, root) ||
        !std::equal(expected.begin(), expected.end(), root.begin() + 2)) {
        return std::nullopt;
    }
    DiscImage image{image_path, reader.size(), trimmed_volume_identifier(descriptor_bytes), layout, {}};
    DirectoryWalk walk{reader, image, {}};
    if (!walk_directory(walk, root_sector, root_size, "", 0) || image.files.empty()) {
        error = invalid_tree;
        return std::nullopt;
    }
    return image;
}

std::optional<DiscImage> open_disc_image(const std::filesystem::path& image_path, std::string& error) {
    ImageReader reader(image_path);
    if (!reader.is_open()) {
        error = could_not_open;
        return std::nullopt;
    }
    if (reader.size() < limits::smallest_image || reader.size() > limits::largest_image) {
        error = size_out_of_bounds;
        return std::nullopt;
    }
    for (int64_t hit : reader.find_pattern(primary_descriptor_start, 0, limits::descriptor_hits)) {
        std::array<uint8_t, user_data_size> descriptor_bytes;
        if (!reader.read_at(hit, descriptor_bytes) ||
            descriptor_bytes[descriptor::root_record_length] != descriptor::expected_root_record_length) {
            continue;
        }
        uint32_t root_sector = little_endian_u32(descriptor_bytes, descriptor::root_sector);
        if (root_sector == 0) {
            continue;
        }
        std::span<const uint8_t> root_record(descriptor_bytes.data() + descriptor::root_record_body,
                                             descriptor::root_record_body_size);
        std::vector<int64_t> root_hits =
            reader.find_pattern(root_record, hit + user_data_size, limits::root_record_hits);
        for (const SectorLayout& layout : candidate_layouts(hit, root_sector, root_hits)) {
            if (std::optional<DiscImage> image = try_layout(image_path, reader, descriptor_bytes, layout, error)) {
                return image;
            }
        }
    }
    error = no_layout;
    return std::nullopt;
}

// ---- Reads of an indexed image

const DiscEntry* DiscImage::find_file(std::string_view path) const {
    for (const DiscEntry& entry : files) {
        if (entry.path == path) {
            return &entry;
        }
    }
    return nullptr;
}

bool DiscImage::read_file(const DiscEntry& entry, uint64_t byte_limit, std::vector<uint8_t>& out,
                          std::string& error) const {
    if (entry.size > byte_limit) {
        error = asset_too_large;
        return false;
    }
    ImageReader reader(image_path);
    if (!reopen_unchanged(*this, reader, error)) {
        return false;
    }
    if (!reader.read_extent(layout, entry.first_sector, entry.size, out)) {
        error = extent_unreadable;
        return false;
    }
    return true;
}

bool DiscImage::read_raw_extent(const DiscEntry& entry, uint64_t byte_limit, std::vector<uint8_t>& out,
                                std::string& error) const {
    out.clear();
    if (entry.size == 0) {
        error = no_raw_extent;
        return false;
    }
    uint64_t sectors = (uint64_t{entry.size} + user_data_size - 1) / user_data_size;
    uint64_t raw_length = uint64_t{layout.sector_size} * sectors;
    if (raw_length > byte_limit) {
        error = raw_asset_too_large;
        return false;
    }
    ImageReader reader(image_path);
    if (!reopen_unchanged(*this, reader, error)) {
        return false;
    }
    int64_t position = static_cast<int64_t>(layout.sector_size) * entry.first_sector + layout.image_start;
    uint64_t room = position < 0 || static_cast<uint64_t>(position) > reader.size()
                        ? 0
                        : reader.size() - static_cast<uint64_t>(position);
    if (position < 0 || room < layout.sector_size || room < raw_length) {
        error = raw_extent_outside;
        return false;
    }
    out.resize(raw_length);
    if (!reader.read_at(position, out)) {
        out.clear();
        error = raw_extent_unreadable;
        return false;
    }
    return true;
}

}  // namespace host::disc_media
