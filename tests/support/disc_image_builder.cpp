/*
 * Turns a DiscNode tree into an ISO9660 volume and serialises it in a chosen sector format.
 * lay_out reserves the first 18 sectors, lets Layout append directories and files behind them, and
 * writes the volume descriptor last, once the sector count is known. image_bytes then wraps each
 * 2048-byte sector through stored_sector, and write_image puts the result on disk and extends the
 * file. Layout's methods share one LaidOutDisc, whose sector list only grows, so its current
 * length is the next free sector number. Filler comes from a seeded generator, which makes images
 * reproducible.
 */
#include "support/disc_image_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace test_support::disc {
namespace {

constexpr uint32_t sector_bytes = 2048;
constexpr uint32_t descriptor_sector = 16;
constexpr uint32_t first_free_sector = 18;  // after the descriptor and the set terminator

// ISO9660 stores these numbers twice, little-endian then big-endian: 0x12345678 becomes 78 56 34
// 12 12 34 56 78. The eight bytes must already exist.
void put_both_endian_32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        bytes[at + 7 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void put_both_endian_16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    bytes[at + 2] = static_cast<uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<uint8_t>(value);
}

// Rounds up: 0 bytes need 0 sectors, 2048 need 1 and 2049 need 2.
uint32_t sectors_for(std::size_t bytes) {
    return static_cast<uint32_t>((bytes + sector_bytes - 1) / sector_bytes);
}

// One directory record: length, extent, data length, flags, volume sequence 1, identifier,
// padded to an even length.
std::vector<uint8_t> directory_record(const std::string& identifier, uint32_t extent, uint32_t size,
                                      bool is_directory) {
    // A 12-character identifier gives 45, padded to 46; a 3-character one gives 36 and needs no
    // padding. The length is stored in one byte, so an identifier may have at most 221 characters.
    std::size_t length = 33 + identifier.size();
    length += length % 2;
    std::vector<uint8_t> record(length, 0);
    record[0] = static_cast<uint8_t>(length);
    put_both_endian_32(record, 2, extent);
    put_both_endian_32(record, 10, size);
    record[25] = is_directory ? 0x02 : 0x00;
    put_both_endian_16(record, 28, 1);
    record[32] = static_cast<uint8_t>(identifier.size());
    std::memcpy(record.data() + 33, identifier.data(), identifier.size());
    return record;
}

// Records placed in sectors; a record never crosses a sector's end.
std::vector<uint8_t> pack_records(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> extent;
    for (const auto& record : records) {
        std::size_t used = extent.size() % sector_bytes;
        // With 2040 bytes used, a 46-byte record would cross the boundary, so 8 zero bytes are
        // added and it starts the next sector. A record that ends exactly at the boundary needs no
        // filler.
        if (used + record.size() > sector_bytes) {
            extent.resize(extent.size() + (sector_bytes - used), 0);
        }
        extent.insert(extent.end(), record.begin(), record.end());
    }
    // The extent is filled up to whole sectors, and even an empty record list takes one.
    extent.resize(std::max<std::size_t>(1, sectors_for(extent.size())) * sector_bytes, 0);
    return extent;
}

uint32_t recorded_size(const DiscNode& node) {
    return node.recorded_size != 0 ? node.recorded_size : static_cast<uint32_t>(node.content.size());
}

std::string reader_name(const std::string& identifier) {
    // Without a semicolon, find returns npos and substr keeps the whole identifier.
    return identifier.substr(0, identifier.find(';'));
}

// Assigns sectors by appending to the disc it was given, so the order of calls decides where
// everything lands. It keeps a reference, so the disc must outlive it.
class Layout {
public:
    explicit Layout(LaidOutDisc& disc) : disc_(disc) {}

    // Sizes every directory (its extent depends only on its records), then places directories
    // and files in the order of a depth-first walk.
    uint32_t place_directory(const DiscNode& node, uint32_t parent_sector, uint32_t parent_size,
                             const std::string& path) {
        // The directory takes its sectors before its children are placed, because their parent
        // records need its position. Its own records are written last, when the children's extents
        // are known.
        uint32_t size = static_cast<uint32_t>(directory_extent_size(node));
        uint32_t sector = allocate(size);
        std::vector<std::vector<uint8_t>> records;
        // Single bytes 0 and 1 are the ISO9660 identifiers for the directory itself and its
        // parent. The count constructor is needed because a string built from the literal "\0"
        // would be empty.
        records.push_back(directory_record(std::string(1, '\0'), sector, size, true));
        // Parent sector 0 marks the root, which is its own parent. No real directory can have that
        // number, since allocation starts at sector 18.
        records.push_back(directory_record(std::string(1, '\1'), parent_sector == 0 ? sector : parent_sector,
                                           parent_sector == 0 ? size : parent_size, true));
        // Gets one entry for each child, files included, so that its indexes match positions in
        // node.children.
        std::vector<std::pair<uint32_t, uint32_t>> child_extents;
        for (const DiscNode& child : node.children) {
            std::string child_path = path + "/" + reader_name(child.identifier);
            uint32_t child_sector = 0;
            uint32_t child_size = 0;
            if (child.directory && child.same_extent_as_sibling >= 0) {
                // Reuses the earlier sibling's extent without allocating anything or walking the
                // child's own children. An index that names this child or a later one makes at()
                // throw std::out_of_range.
                std::tie(child_sector, child_size) =
                    child_extents.at(static_cast<std::size_t>(child.same_extent_as_sibling));
            } else if (child.directory) {
                child_size = static_cast<uint32_t>(directory_extent_size(child));
                child_sector = place_directory(child, sector, size, child_path);
            } else {
                child_size = recorded_size(child);
                child_sector = place_file(child, child_path);
            }
            child_extents.emplace_back(child_sector, child_size);
            records.push_back(directory_record(child.identifier, child_sector, child_size, child.directory));
        }
        // The packed records fill exactly the sectors allocated above, because extents and sizes
        // are fixed-width fields and do not change a record's length.
        write(sector, pack_records(records));
        return sector;
    }

    // Packs placeholder records with zero extents and sizes; only the identifiers affect the
    // result, so this works before anything is placed. It must build the same record list as
    // place_directory.
    std::size_t directory_extent_size(const DiscNode& node) const {
        std::vector<std::vector<uint8_t>> records{directory_record(std::string(1, '\0'), 0, 0, true),
                                                  directory_record(std::string(1, '\1'), 0, 0, true)};
        for (const DiscNode& child : node.children) {
            records.push_back(directory_record(child.identifier, 0, 0, child.directory));
        }
        return pack_records(records).size();
    }

private:
    uint32_t allocate(std::size_t bytes) {
        uint32_t sector = static_cast<uint32_t>(disc_.sectors.size());
        // New sectors are zero-filled, so whatever write leaves uncovered reads as 0. Growing the
        // list may move its elements, so references to sectors must not be held across this call.
        disc_.sectors.resize(disc_.sectors.size() + sectors_for(bytes), std::vector<uint8_t>(sector_bytes, 0));
        return sector;
    }

    // Splits the bytes over consecutive sectors that must already be allocated; at() throws if
    // they run past the end.
    void write(uint32_t sector, const std::vector<uint8_t>& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += sector_bytes) {
            auto& target = disc_.sectors.at(sector + at / sector_bytes);
            std::size_t take = std::min<std::size_t>(sector_bytes, bytes.size() - at);
            std::memcpy(target.data(), bytes.data() + at, take);
        }
    }

    uint32_t place_file(const DiscNode& node, const std::string& path) {
        // An empty file takes no sector; its extent names the next free one.
        uint32_t sector = static_cast<uint32_t>(disc_.sectors.size());
        if (!node.content.empty()) {
            // Only the stored content takes space, not the recorded size. A sized file's record
            // can therefore cover sectors that belong to later files or lie past the end of the
            // disc.
            sector = allocate(node.content.size());
            write(sector, node.content);
        }
        disc_.files.push_back({path, sector, recorded_size(node)});
        return sector;
    }

    LaidOutDisc& disc_;
};

std::vector<uint8_t> primary_volume_descriptor(const std::string& volume_identifier,
                                               const std::vector<uint8_t>& root_record, uint32_t sector_count) {
    std::vector<uint8_t> descriptor(sector_bytes, 0);
    const uint8_t start[] = {0x01, 'C', 'D', '0', '0', '1', 0x01};
    std::memcpy(descriptor.data(), start, sizeof(start));
    // Both identifier fields are padded with spaces rather than zeros. A volume identifier longer
    // than 32 characters is cut.
    std::memset(descriptor.data() + 8, ' ', 32);
    std::memset(descriptor.data() + 40, ' ', 32);
    std::memcpy(descriptor.data() + 40, volume_identifier.data(), std::min<std::size_t>(32, volume_identifier.size()));
    // These fields are the volume's size in sectors, the set size, the sequence number and the
    // logical block size.
    put_both_endian_32(descriptor, 80, sector_count);
    put_both_endian_16(descriptor, 120, 1);
    put_both_endian_16(descriptor, 124, 1);
    put_both_endian_16(descriptor, 128, static_cast<uint16_t>(sector_bytes));
    // The root's one-byte identifier makes this record 34 bytes long, which fits the field at 156.
    std::memcpy(descriptor.data() + 156, root_record.data(), root_record.size());
    descriptor[881] = 1;
    return descriptor;
}

// Two decimal digits, one per nibble: 59 becomes 0x59. The value must be below 100.
uint8_t bcd(uint32_t value) {
    return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

}  // namespace

DiscNode file(const std::string& identifier, std::vector<uint8_t> content) {
    return {identifier, false, std::move(content), {}, -1};
}

DiscNode sized_file(const std::string& identifier, uint32_t recorded_size, std::vector<uint8_t> head) {
    // A recorded_size of 0 means that the record gives the head's own length.
    return {identifier, false, std::move(head), {}, -1, recorded_size};
}

DiscNode directory(const std::string& identifier, std::vector<DiscNode> children) {
    return {identifier, true, {}, std::move(children), -1};
}

std::vector<uint8_t> pattern_bytes(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23 because the low bits of such a generator repeat after short periods.
        // Unsigned arithmetic wraps, so the sequence is the same on every platform, and a longer
        // request with the same seed starts with the same bytes.
        byte = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

LaidOutDisc lay_out(const std::string& volume_identifier, const DiscNode& root) {
    LaidOutDisc disc;
    // Sectors 0 to 15 stay zero as the system area; 16 and 17 are filled in below. Reserving them
    // first makes the root directory start at sector 18.
    disc.sectors.assign(first_free_sector, std::vector<uint8_t>(sector_bytes, 0));
    Layout layout(disc);
    uint32_t root_size = static_cast<uint32_t>(layout.directory_extent_size(root));
    disc.root_sector = layout.place_directory(root, 0, 0, "");
    std::vector<uint8_t> root_record = directory_record(std::string(1, '\0'), disc.root_sector, root_size, true);
    // Must follow place_directory, which settles the root's sector and the total count stored
    // here.
    disc.sectors[descriptor_sector] =
        primary_volume_descriptor(volume_identifier, root_record, static_cast<uint32_t>(disc.sectors.size()));
    std::vector<uint8_t>& terminator = disc.sectors[descriptor_sector + 1];
    const uint8_t end[] = {0xFF, 'C', 'D', '0', '0', '1', 0x01};
    std::memcpy(terminator.data(), end, sizeof(end));
    return disc;
}

uint32_t stored_sector_size(SectorFormat format) {
    switch (format) {
        case SectorFormat::raw_mode_2:
        case SectorFormat::raw_mode_1:
            return 2352;
        case SectorFormat::user_data:
            return 2048;
        case SectorFormat::mode_2_without_sync:
            return 2336;
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

uint32_t user_data_offset(SectorFormat format) {
    switch (format) {
        case SectorFormat::raw_mode_2:
            // 12 bytes of sync, 4 of header and 8 of subheader. Mode 1 has no subheader, and the
            // layout without sync keeps only the subheader.
            return 24;
        case SectorFormat::raw_mode_1:
            return 16;
        case SectorFormat::user_data:
            return 0;
        case SectorFormat::mode_2_without_sync:
            return 8;
    }
    return 0;
}

std::vector<uint8_t> stored_sector(SectorFormat format, uint32_t sector, const std::vector<uint8_t>& user_data) {
    std::vector<uint8_t> stored(stored_sector_size(format), 0);
    uint32_t offset = user_data_offset(format);
    if (format == SectorFormat::raw_mode_2 || format == SectorFormat::raw_mode_1) {
        std::memset(stored.data() + 1, 0xFF, 10);
        uint32_t address = sector + 150;  // two seconds of lead-in before sector 0
        // The address is minutes, seconds and frames, at 75 frames a second. Sector 16 gives 166,
        // which is 0 minutes, 2 seconds and 16 frames, stored as 00 02 16.
        stored[12] = bcd(address / (75 * 60));
        stored[13] = bcd(address / 75 % 60);
        stored[14] = bcd(address % 75);
        stored[15] = format == SectorFormat::raw_mode_2 ? 2 : 1;
    }
    if (format == SectorFormat::raw_mode_2 || format == SectorFormat::mode_2_without_sync) {
        // Subheader, written twice: file 0, channel 0, submode data, coding 0.
        stored[offset - 8 + 2] = 0x08;
        stored[offset - 4 + 2] = 0x08;
    }
    // Copies a full 2048 bytes whatever the vector's size, so user_data must hold at least that
    // many.
    std::memcpy(stored.data() + offset, user_data.data(), sector_bytes);
    // The error-detection and correction bytes after the user data: not computed, but not zero
    // either, as on a real disc.
    std::vector<uint8_t> tail = pattern_bytes(stored.size() - offset - sector_bytes, 0xECC0 + sector);
    std::copy(tail.begin(), tail.end(), stored.begin() + offset + sector_bytes);
    return stored;
}

std::vector<uint8_t> image_bytes(const LaidOutDisc& disc, const ImageOptions& options) {
    std::vector<uint8_t> bytes(options.leading_padding, 0);
    // Counting starts at the first kept sector but uses the disc's own numbers, so raw headers
    // still carry the original addresses after leading sectors are dropped.
    for (uint32_t sector = options.dropped_leading_sectors; sector < disc.sectors.size(); ++sector) {
        // The check comes before the sector is appended, so the extra bytes land directly in front
        // of it. A number the loop does not reach inserts nothing.
        if (options.inserted_bytes != 0 && sector == options.insert_after_sectors) {
            std::vector<uint8_t> inserted = pattern_bytes(options.inserted_bytes, 0xD15C);
            bytes.insert(bytes.end(), inserted.begin(), inserted.end());
        }
        std::vector<uint8_t> stored = stored_sector(options.format, sector, disc.sectors[sector]);
        bytes.insert(bytes.end(), stored.begin(), stored.end());
    }
    return bytes;
}

void write_image(const std::filesystem::path& path, const LaidOutDisc& disc, const ImageOptions& options) {
    std::vector<uint8_t> bytes = image_bytes(disc, options);
    {
        // The inner scope closes the stream, and so flushes it, before the file is resized below.
        // A failed open also shows up in the check after the write.
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!stream) {
            throw std::runtime_error("could not write the disc image " + path.string());
        }
    }
    // Only ever extends: an image already longer than padded_size keeps its length. The added part
    // reads as zeros.
    if (bytes.size() < options.padded_size) {
        std::filesystem::resize_file(path, options.padded_size);
    }
}

// lay_out puts the root at sector 18, the text file at 19, AXA at 20 and the 6244-byte music file
// at 21 to 24. The empty file names sector 25, where the 5000-byte file also starts, and the disc
// ends up with 28 sectors.
DiscNode sample_tree() {
    std::string readme = "Project test disc: no game data.\n";
    return directory(
        "", {file("README.TXT;1", {readme.begin(), readme.end()}),
             directory("AXA", {file("MUSIC1.XA;1", pattern_bytes(3 * 2048 + 100, 1)), file("EMPTY.DAT;1", {})}),
             file("BIG.BIN;1", pattern_bytes(5000, 2))});
}

namespace {

// Trees with what the disc scan recognises the game's editions by (identifiers, names, recorded
// sizes, signatures), so that fuzzing reaches the recognition: the PlayStation edition with its
// music files and one movie, the Dreamcast edition with its boot file and sound bank.
std::vector<uint8_t> little_endian_word(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

// The recorded sizes add up to about 90 MB, but each file stores at most 64 bytes, so the whole
// disc takes 26 sectors.
LaidOutDisc playstation_edition_seed() {
    const std::vector<uint8_t> executable = {'P', 'S', '-', 'X', ' ', 'E', 'X', 'E'};
    return lay_out(
        "KD_TAMSK",
        directory("", {sized_file("SLUS_000.00;1", 24576, executable), sized_file("TAMSK.EXE;1", 823296, executable),
                       directory("AXA", {sized_file("MUSIC1.XA;1", 51216384, pattern_bytes(64, 3)),
                                         sized_file("MUSIC2.XA;1", 38305792, pattern_bytes(64, 4))}),
                       directory("MOVIES", {file("ACTA1.STR;1", little_endian_word(0x80010160))})}));
}

LaidOutDisc dreamcast_edition_seed() {
    return lay_out("KDVOLMRK", directory("", {sized_file("1ST_READ.BIN;1", 2024780, {9, 0, 9, 0, 9, 0, 9, 0}),
                                              sized_file("SOUNDS.KAT;1", 859104, little_endian_word(70))}));
}

}  // namespace

// Uses image_bytes rather than write_image, so padded_size has no effect and the seeds stay small.
// The first one drops 16 of the 28 sectors and holds 12 x 2336 = 28032 bytes.
std::vector<SeedImage> fuzz_seeds() {
    LaidOutDisc disc = lay_out("KORVEL TEST", sample_tree());
    return {
        {"1-mode-2-without-sync-from-the-descriptor.img",
         image_bytes(disc, {.format = SectorFormat::mode_2_without_sync, .dropped_leading_sectors = 16})},
        {"2-raw-mode-2.img", image_bytes(disc, {.format = SectorFormat::raw_mode_2})},
        {"3-user-data.img", image_bytes(disc, {.format = SectorFormat::user_data})},
        {"4-playstation-edition.img", image_bytes(playstation_edition_seed(), {.format = SectorFormat::raw_mode_2})},
        {"5-dreamcast-edition.img", image_bytes(dreamcast_edition_seed(), {.format = SectorFormat::user_data})}};
}

}  // namespace test_support::disc
